// IPCServer.cpp - the listener thread: mailslot polls, addressee check, handler calls, stop.
//
// Win32-only.
#include "IPC/IPCServer.h"

#include "Foundation/StringUtils.h"

#include "Foundation/Exception.h"
#include "Foundation/UserSecurity.h"
#include "Foundation/Win32.h"
#include "IPC/IPCMessage.h"
#include "IPC/MailSlot.h"
#include "Logger/LineRateLimiter.h"
#include "Time/Timer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <iterator>
#include <list>
#include <memory>
#include <mutex>
#include <new>

namespace Vorlix {

namespace {

std::atomic<IPCHandler> messageHandler{nullptr};
std::atomic<IPCReachabilityHandler> reachabilityHandler{nullptr};
std::atomic<bool> stopRequested{false};
// Set once the listener's message queue exists: before that a destroy message cannot be posted.
std::atomic<bool> listenerQueueReady{false};
// Set by the listener once it has left its loop for good: it ends by itself within moments.
std::atomic<bool> listenerLeaving{false};
// Set while the listener holds its mailslot: only then is a wake datagram sent, never into a
// mailslot of that name that another process serves.
std::atomic<bool> listenerOwnsSlot{false};

// Ends the listener's wait in its mailslot read, when it has one. Called after the stop flag is
// set (or the destroy message posted): a listener that makes its mailslot later sees them.
void wakeListener(const std::string& name)
{
    if (listenerOwnsSlot) {
        MailSlot::wakeReceiver(name);
    }
}

// The pause after a receive that failed, so that a failure that repeats at once costs one try
// a second, not a core.
constexpr uint32_t FAILURE_PAUSE_MS = 1000;
// The listener's keep-alive records come once a minute; an idle listener sleeps until then.
constexpr auto KEEP_ALIVE_PERIOD = std::chrono::minutes(1);
// How often the owner's side looks again while it waits for the listener to start.
constexpr uint32_t WAKE_STEP_MS = 50;
constexpr uint32_t STOP_WAIT_MS = 10000;
// How long a destroyed server waits for its listener to take the destroy message.
constexpr uint32_t DESTROY_WAIT_MS = 1000;
// More than a thread queue holds (10,000 by default), so each look empties it.
constexpr int MAX_QUEUED_PER_POLL = 20000;

// What the listener needs from its server, copied for the thread: the server may be destroyed
// while the listener still runs.
struct ListenerStart {
    CountedHandle<LoggerUnit> logger;
    std::string name;
};

// Writes a debug record; a failing log chain costs the record, never the listener.
void logDebug(const CountedHandle<LoggerUnit>& logger, int32_t level, const std::string& format,
              const ParameterList* parameters = nullptr)
{
    if (logger.isNull()) {
        return;
    }
    try {
        if (parameters != nullptr) {
            logger->debug(level, format, *parameters);
        } else {
            logger->debug(level, format);
        }
    } catch (...) {
    }
}

void logDebug(const CountedHandle<LoggerUnit>& logger, int32_t level, const std::string& format,
              const ParameterList& parameters)
{
    logDebug(logger, level, format, &parameters);
}

// The text of whatever is being handled, for the log: call only inside a catch block.
std::string caughtText()
{
    try {
        throw;
    } catch (Exception& caught) {
        VORLIX_HERE(caught);
        return caught.fullText();
    } catch (const std::exception& caught) {
        return caught.what();
    } catch (...) {
        return "unknown exception";
    }
}

int64_t monotonicMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// `strayLines` limits the line of datagrams that are not ours, which any local process may send at
// will: at most one a second, the rest counted by the next one written, or after a silence by a
// line of their own at the listener's next wake-up.
void deliver(const CountedHandle<LoggerUnit>& logger, LineRateLimiter& strayLines, const std::string& line)
{
    // The line is a peer's: its bytes are escaped so that it stays one line of the log.
    logDebug(logger, 5, "IPC: Received message line \"%s\".", ParameterList().add(escapeControlBytes(line)));
    const IPCFields fields = cutMessage(line);
    if (!isAddressedToUs(fields)) {
        std::string note;
        if (strayLines.admit(monotonicMs(), note)) {
            logDebug(logger, 4, "IPC: The message was not adressed to Vorlix. Ignoring it." + note);
        }
        return;
    }
    const IPCHandler handler = messageHandler.load();
    if (handler != nullptr) {
        handler(fields.type, fields.id, fields.text, fields.sender);
    }
}

// True when the owner asked the thread to end with the destroy message. Everything else queued
// for the thread is taken and ignored, all of it at each poll: one message a second would let a
// stray poster fill the queue until the owner's destroy message could no longer be posted.
bool destroyRequested(const CountedHandle<LoggerUnit>& logger)
{
    bool destroy = false;
    MSG message{};
    for (int taken = 0; taken < MAX_QUEUED_PER_POLL && PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE);
         ++taken) {
        if (message.message == WM_DESTROY && !destroy) {
            destroy = true;
            logDebug(logger, 4, "IPC: Received message to exit IPC listener.");
            PostQuitMessage(0);
        }
    }
    return destroy;
}

// Waits up to `waitMs` for messages and hands them on in arrival order. `lastFailure` is the text
// of the receive failure last logged, empty after a receive that worked: a failure that repeats is
// logged once, and again only once it changed or receiving worked in between. Answers false when
// receiving failed.
bool pollOnce(MailSlot& slot, std::list<std::string>& received, const CountedHandle<LoggerUnit>& logger,
              const std::string& name, std::string& lastFailure, LineRateLimiter& strayLines, uint32_t waitMs)
{
    if (destroyRequested(logger)) {
        stopRequested = true;
    }
    // Looked at after the mailslot exists: a stop asked before is never slept through. A poll
    // that finds the stop still takes what waits, without waiting, as every poll did before.
    const bool stopping = stopRequested;
    bool worked = true;
    try {
        if (stopping) {
            slot.receive(received);
        } else {
            slot.waitAndReceive(received, waitMs);
        }
        lastFailure.clear();
    } catch (...) {
        // What was read before the failure is delivered; only the message being read is lost.
        worked = false;
        const std::string failure = caughtText();
        if (failure != lastFailure) {
            logDebug(logger, 1, "IPC: Server \"%s\": Receiving failed: %s",
                     ParameterList().add(name).add(failure));
            lastFailure = failure;
        }
    }
    // A destroyed server posts its message and then wakes the wait.
    if (destroyRequested(logger)) {
        stopRequested = true;
    }
    if (stopRequested) {
        // The datagram of no bytes that ended the wait for the stop is no message.
        const auto wake = std::find(received.rbegin(), received.rend(), std::string());
        if (wake != received.rend()) {
            received.erase(std::next(wake).base());
        }
    }
    if (received.empty()) {
        return worked;
    }
    logDebug(logger, 4, "IPC: Server \"%s\": Received %i message(s)...",
             ParameterList().add(name).add(static_cast<int32_t>(received.size())));
    for (const std::string& line : received) {
        try {
            deliver(logger, strayLines, line);
        } catch (...) {
            // A handler that throws loses its own message, not the listener.
            logDebug(logger, 1, "IPC: The message handler failed: " + caughtText());
        }
    }
    received.clear();
    return worked;
}

// Wakes the listener from its pause after a failure when a stop is asked for. Made once per
// process, before any listener runs, and kept until the process ends.
HANDLE wakeEvent()
{
    static std::once_flag made;
    static KernelHandle event;
    std::call_once(made, [] { event = KernelHandle(CreateEventA(nullptr, FALSE, FALSE, nullptr)); });
    return event.get();
}

// The pause after a failed receive: ends early when a stop is asked for or a message reaches the
// thread's queue (the next look takes the destroy message, and drops any other).
void pauseAfterFailure()
{
    if (stopRequested) {
        return;
    }
    HANDLE wake = wakeEvent();
    const DWORD count = wake != nullptr ? 1 : 0;
    MsgWaitForMultipleObjectsEx(count, count != 0 ? &wake : nullptr, FAILURE_PAUSE_MS, QS_POSTMESSAGE,
                                MWMO_INPUTAVAILABLE);
}

// Milliseconds from now until `due`, at least 1 (a wait of 0 would not sleep at all).
uint32_t millisecondsUntil(std::chrono::steady_clock::time_point due)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(due - std::chrono::steady_clock::now()).count();
    return left < 1 ? 1u : static_cast<uint32_t>(left);
}

void tellReachability(bool reachable, const std::string& reason)
{
    const IPCReachabilityHandler handler = reachabilityHandler.load();
    if (handler == nullptr) {
        return;
    }
    try {
        handler(reachable, reason);
    } catch (...) {
        // The owner's report of it is lost, not the listener.
    }
}

// Waits `waitMs` before the next try at the mailslot; answers false as soon as a stop is asked for.
bool waitBeforeRetry(const CountedHandle<LoggerUnit>& logger, uint32_t waitMs)
{
    const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        if (destroyRequested(logger)) {
            stopRequested = true;
        }
        if (stopRequested) {
            return false;
        }
        if (std::chrono::steady_clock::now() >= due) {
            return true;
        }
        HANDLE wake = wakeEvent();
        const DWORD count = wake != nullptr ? 1 : 0;
        MsgWaitForMultipleObjectsEx(count, count != 0 ? &wake : nullptr, millisecondsUntil(due),
                                    QS_POSTMESSAGE, MWMO_INPUTAVAILABLE);
    }
}

// The listener's end, after its loop or a stop that came while it had no mailslot.
uint32_t leaveListener(const CountedHandle<LoggerUnit>& logger)
{
    logDebug(logger, 1, "IPC: Exitited IPC listener.");
    listenerOwnsSlot = false;
    listenerLeaving = true;
    stopRequested = false;
    return 0;
}

uint32_t runListener(const CountedHandle<LoggerUnit>& logger, const std::string& name)
{
    logDebug(logger, 2, "IPC: Initializing listener for \"" + name + "\".");
    std::unique_ptr<MailSlot> slot;
    // A name that another process holds is tried again until it is free or a stop comes: the
    // owner is told once, and again when its mailslot is made after all. Any other failure ends
    // the listener, as there is nothing that waiting would change.
    bool nameWasTaken = false;
    while (!slot) {
        try {
            logDebug(logger, 2, "IPC: Creating MailSlot \"" + name + "\".");
            slot = std::make_unique<MailSlot>(IPC_RECEIVER, name);
            listenerOwnsSlot = true;
            logDebug(logger, 2, "IPC: MailSlot created \"" + name + "\".");
        } catch (IPCException& caught) {
            VORLIX_HERE(caught);
            // Taken when the system said so, or when someone serves it now.
            const bool taken = (caught.code() == IC_CANNOT_CREATE_COMM &&
                                caught.text() == std::to_string(ERROR_ALREADY_EXISTS)) ||
                               MailSlot::isServed(name);
            if (!taken) {
                logDebug(logger, 1, caught.fullText());
                tellReachability(false,
                                 caught.describe() + (caught.text().empty() ? "" : ": " + caught.text()));
                return static_cast<uint32_t>(-1);
            }
            if (!nameWasTaken) {
                logDebug(logger, 1, caught.fullText());
                logDebug(
                    logger, 1,
                    "IPC: Server \"%s\": another process holds the mailslot's name; it is tried again "
                    "every %i s.",
                    ParameterList().add(name).add(static_cast<int32_t>(IPCServer::NAME_RETRY_MS / 1000)));
                tellReachability(false, "the mailslot \"" + escapeControlBytes(name) +
                                            "\" is held by another process");
                nameWasTaken = true;
            }
            if (!waitBeforeRetry(logger, IPCServer::NAME_RETRY_MS)) {
                return leaveListener(logger);
            }
        }
    }
    if (nameWasTaken) {
        logDebug(logger, 1, "IPC: Server \"%s\": the mailslot's name is free again; the server listens.",
                 ParameterList().add(name));
    }
    tellReachability(true, std::string());
    // What an operator compares with the lists the system shows for the mailslot.
    logDebug(logger, 3, "IPC: Server \"%s\": access \"%s\".",
             ParameterList().add(name).add(slot->securityText()));

    // The listener sleeps in the system until a datagram arrives, a stop wakes it, or the
    // keep-alive records are due; each wake-up is one poll.
    auto keepAliveDue = std::chrono::steady_clock::now() + KEEP_ALIVE_PERIOD;
    int32_t polls = 0;
    std::list<std::string> received;
    std::string lastFailure;
    LineRateLimiter strayLines;
    while (!stopRequested) {
        bool worked = true;
        try {
            worked = pollOnce(*slot, received, logger, name, lastFailure, strayLines,
                              millisecondsUntil(keepAliveDue));
            ++polls;
            // The count of a flood that silence followed, which no later stray line would name.
            std::string note;
            if (strayLines.flush(monotonicMs(), note)) {
                logDebug(logger, 4, "IPC: The message was not adressed to Vorlix" + note);
            }
            if (std::chrono::steady_clock::now() >= keepAliveDue) {
                logDebug(
                    logger, 5,
                    "IPC: Server \"%s\": Checking for incomming messages. Done so %i times since last debug.",
                    ParameterList().add(name).add(polls));
                logDebug(logger, 5, "IPC: Server \"%s\": Now sleeping for a while.",
                         ParameterList().add(name));
                polls = 0;
                keepAliveDue = std::chrono::steady_clock::now() + KEEP_ALIVE_PERIOD;
            }
        } catch (...) {
            received.clear();
            worked = false;
            logDebug(logger, 1, "IPC: Listener poll failed: " + caughtText());
        }
        if (!worked) {
            pauseAfterFailure();
        }
    }
    listenerOwnsSlot = false;
    slot.reset();
    return leaveListener(logger);
}

uint32_t listen(void* argument)
{
    CountedHandle<LoggerUnit> logger;
    std::string name;
    {
        std::unique_ptr<ListenerStart> start(static_cast<ListenerStart*>(argument));
        logger = start->logger;
        name = start->name;
    }
    // Create the thread's message queue now, so the owner's destroy message can always be posted.
    MSG message{};
    PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE);
    listenerQueueReady = true;
    try {
        return runListener(logger, name);
    } catch (...) {
        const std::string failure = caughtText();
        logDebug(logger, 1, "IPC: Listener failed: " + failure);
        tellReachability(false, "the command listener failed: " + failure);
        return static_cast<uint32_t>(-1);
    }
}

bool listenerEnded(const CountedHandle<ThreadInstance>& listener)
{
    try {
        return listener.isNull() || listener->getStatus() != JOB_RUNNING;
    } catch (const JobException&) {
        return true;
    }
}

} // namespace

IPCServer::IPCServer(const std::string& nameToUse, CountedHandle<LogDispatcher> dispatcher,
                     IPCHandler handler, IPCReachabilityHandler reachability)
    : name(nameToUse)
{
    logger = CountedHandle<LoggerUnit>(new (std::nothrow) LoggerUnit(dispatcher, LOGGER_MODULE));
    if (logger.isNull()) {
        VORLIX_THROW(IPCException, IC_MEM, "");
    }
    messageHandler = handler;
    reachabilityHandler = reachability;
    // The site's writers are read here, on the owner's thread: a look-up of a domain account can
    // take its time, and a listener ended by force in the middle would leave the reading stuck.
    UserSecurity::siteWriters();
    // A stop that timed out before must not make this server's listener end at once, nor a wake
    // left from it cut the first pause short.
    stopRequested = false;
    if (HANDLE wake = wakeEvent()) {
        ResetEvent(wake);
    }
    listenerQueueReady = false;
    listenerLeaving = false;
    listenerOwnsSlot = false;
    try {
        std::unique_ptr<ListenerStart> start(new ListenerStart{logger, name});
        listener = CountedHandle<ThreadInstance>(new ThreadInstance(listen, start.get()));
        listener->execute();
        start.release(); // the listener owns it now
    } catch (JobException& caught) {
        VORLIX_HERE(caught);
        logDebug(logger, 1, caught.fullText());
        throw;
    } catch (...) {
        logDebug(logger, 1, "Unknown error when creating listener.");
        VORLIX_THROW(IPCException, IC_CANNOT_RECEIVE, "");
    }
    logDebug(logger, 1, "IPC: Created server \"" + name + "\".");
}

IPCServer::~IPCServer()
{
    try {
        // A listener that has not yet made its message queue would miss the destroy message and
        // be ended by force, holding whatever it held: give it a bounded moment to get there.
        for (uint32_t waited = 0; waited < STOP_WAIT_MS && !listenerQueueReady && !listenerEnded(listener);
             waited += WAKE_STEP_MS) {
            Timer::sleep(WAKE_STEP_MS);
        }
        // The polite end: the destroy message, then a datagram that ends the listener's wait. A
        // listener that has left its loop is let end by itself: forced while it leaves the
        // system, it could hold the loader's lock, and the process could then never exit.
        if (!listener.isNull() && !listenerEnded(listener)) {
            if (!listenerLeaving) {
                PostThreadMessageA(listener->getThreadId(), WM_DESTROY, 0, 0);
                wakeListener(name);
            }
            listener->waitForEnd(listenerLeaving ? STOP_WAIT_MS : DESTROY_WAIT_MS);
        }
        if (!listener.isNull()) {
            listener->stop(); // a listener that is still there is ended by force
        }
    } catch (...) {
        // The thread job's own destructor ends a listener that is still running.
    }
    listener.reset();
    logDebug(logger, 1, "IPC: Destroyed server \"" + name + "\".");
    logger.reset();
}

void IPCServer::stop()
{
    stopRequested = true;
    if (HANDLE wake = wakeEvent()) {
        SetEvent(wake);
    }
    // Set before the wake: a listener that has not yet made its mailslot sees the flag once it
    // has, and one that sleeps in its read is woken by the datagram.
    wakeListener(name);
    bool ended = true;
    try {
        ended = listener.isNull() || listener->waitForEnd(STOP_WAIT_MS);
    } catch (...) {
        ended = listenerEnded(listener);
    }
    if (stopRequested) {
        // Still set: the listener did not get to its end in time, or it was gone before (its
        // mailslot could not be created) and never saw the request.
        logDebug(logger, 1, "IPC: Stopping server \"%s\" timed out.", ParameterList().add(name));
        if (ended) {
            stopRequested = false;
        }
    } else {
        logDebug(logger, 1, "IPC: Stopped server \"" + name + "\".");
    }
}

} // namespace Vorlix
