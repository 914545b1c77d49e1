// Sentinel.cpp - watchdog start-up, main loop and shutdown.
//
// Win32 program code: the user name, the message loop and the thread identifiers come from the
// platform here.
#include "VorlixSentinel/Sentinel.h"

#include "Foundation/Exception.h"
#include "Foundation/StringUtils.h"
#include "Foundation/SystemInfo.h"
#include "Foundation/UserSecurity.h"
#include "Foundation/Win32.h"
#include "VorlixSentinel/SentinelLog.h"
#include "VorlixSentinel/SentinelProtocolWin32.h"

#include <atomic>
#include <ctime>
#include <new>

namespace {

// How long the shutdown waits for the status monitor to leave its loop: one pass, a reply wait
// that ends early on quit, and a start of a program, with room to spare.
constexpr uint32_t kMonitorEndWaitMs = 15000;

// The named event that tells tools that commands cannot reach us; held only while that is so.
// Handed over atomically, never under a lock: the listener that raises it may be ended by force.
std::atomic<HANDLE> unreachableFlag{nullptr};
// Set once ERROR 11 was logged, so that the way back is logged too.
std::atomic<bool> unreachableReported{false};

} // namespace

Sentinel::Sentinel(const std::string& commandText)
{
    instanceTag = SentinelProtocol::currentInstanceTag();

    programName = "Sentinel";

    // One Sentinel per process: a new one starts from fresh state.
    options.clear();
    markerKeyPath.clear();
    markerName.clear();
    quitRequested = false;
    reconfigureRequested = false;
    loggerSetup = Vorlix::LoggerSetup();
    messageStore = Vorlix::MessageCatalogue();
    Vorlix::splitCommandLine(commandText, options);
    // The text starts with "dummy", which is never an option, so the first pair is always
    // ("", "dummy") and the rest are exactly the real options.
    if (!options.empty()) {
        options.erase(options.begin());
    }
}

bool Sentinel::run()
{
    using namespace SentinelLog;
    startTime = now();
    markerKeyPath = SentinelProtocol::markerKeyForVersion(productVersion);
    markerName = SentinelProtocol::instanceMarker(instanceTag);
    changeMarker(SentinelProtocol::kMarkerStopped, SentinelProtocol::kMarkerRun);

    warnOfMailSlotWriters();
    try {
        ipcServer = Vorlix::CountedHandle<Vorlix::IPCServer>(
            new (std::nothrow) Vorlix::IPCServer(SentinelProtocol::watchdogServer(instanceTag), dispatcher,
                                                 &Sentinel::onMessage, &Sentinel::onReachability));
        if (ipcServer.isNull()) {
            fatal(kMsgNoIpcServer, Vorlix::ParameterList().add("MEMORY"));
            return false;
        }
    } catch (Vorlix::Exception& failure) {
        VORLIX_HERE(failure);
        fatal(kMsgNoIpcServer, Vorlix::ParameterList().add(failure.codeText()));
        debug(1, failure.text());
        return false;
    }

    Sleep(100);

    debug(1, "Creating statusMonitor thread");
    // The monitor ends the main loop with a message to this thread: the thread's queue must exist
    // before the monitor runs, or that message would be lost.
    MSG probe{};
    PeekMessageA(&probe, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
    mainThreadId = GetCurrentThreadId();
    if (!monitorThread.start(&Sentinel::statusMonitor, this)) {
        debug(3, "Failed to create statusMonitor.");
        return false;
    }
    debug(5, "Created statusMonitor.");
    notice(kMsgStarted);

    MSG msg{};
    // GetMessageA answers 0 for the quit message and -1 on an error; both end the loop.
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        const UINT number = msg.message;
        if (number == WM_DESTROY || number == WM_CLOSE || number == WM_QUERYENDSESSION ||
            number == WM_ENDSESSION) {
            debug(5, "Main loop: Got Windows message to shut down.");
            break;
        }
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
        if (quitRequested) {
            break;
        }
    }
    // However the loop ended (a quit posted by the window procedure among them), the other
    // threads are told to stop before the shutdown sequence tears their state down.
    requestQuit();

    debug(1, "Main loop has exited.");
    return true;
}

// static
void Sentinel::raiseUnreachableFlag()
{
    using namespace SentinelLog;
    if (unreachableFlag.load() != nullptr) {
        return;
    }
    // The default security of our token: the flag is ours, other accounts may only see it. A name
    // held by another kind of object fails the creation; the tools take that for a raised flag.
    const std::string name = SentinelProtocol::unreachableFlagName(instanceTag);
    Vorlix::KernelHandle raised(CreateEventA(nullptr, TRUE, TRUE, name.c_str()));
    if (!raised) {
        const DWORD failure = GetLastError();
        debug(1, "Cannot raise the flag \"" + name +
                     "\" for the tools: " + Vorlix::SystemInfo::errorText(failure));
        return;
    }
    HANDLE none = nullptr;
    if (unreachableFlag.compare_exchange_strong(none, raised.get())) {
        raised.release();
    }
}

// static
void Sentinel::dropUnreachableFlag()
{
    Vorlix::KernelHandle dropped(unreachableFlag.exchange(nullptr));
}

// static
void Sentinel::onReachability(bool reachable, const std::string& reason)
{
    using namespace SentinelLog;
    if (reachable) {
        dropUnreachableFlag();
        if (unreachableReported.exchange(false)) {
            debug(1, "Commands reach this watchdog again.");
        }
        return;
    }
    raiseUnreachableFlag();
    unreachableReported = true;
    error(kMsgUnreachable, Vorlix::ParameterList().add(reason));
}

// static
void Sentinel::warnOfMailSlotWriters()
{
    using namespace SentinelLog;
    const Vorlix::SiteWriters& site = Vorlix::UserSecurity::siteWriters();
    if (!site.ignoredBecause.empty()) {
        warning(kMsgWritersIgnored, Vorlix::ParameterList().add(site.ignoredBecause));
    }
    for (const Vorlix::MailSlotWriter& writer : site.writers) {
        const std::string entry = Vorlix::escapeControlBytes(writer.entry);
        if (writer.sid.empty()) {
            warning(kMsgUnknownWriter, Vorlix::ParameterList().add(entry));
        } else if (writer.broad) {
            warning(kMsgOpenToAll, Vorlix::ParameterList().add(entry));
        } else {
            debug(1, "Accounts of \"" + entry + "\" (" + writer.sid.text() + ") may send commands.");
        }
    }
}

Sentinel::~Sentinel()
{
    using namespace SentinelLog;
    requestQuit();
    debug(1, "Shutting down the Sentinel...");
    // The status monitor reads the applications, the configuration and the logger: it must have
    // left its loop before any of them goes.
    const bool monitorEnded = monitorThread.waitForEnd(kMonitorEndWaitMs);
    if (!monitorEnded) {
        debug(1, "statusMonitor did not end in time.");
    }
    // Only an instance that ran owns its marker; a refused second watchdog of the same user must
    // leave the running one's marker alone.
    if (!markerName.empty()) {
        changeMarker(SentinelProtocol::kMarkerRun, SentinelProtocol::kMarkerStopped);
    }

    // A monitor thread that is still inside a pass owns the application list: it is neither walked
    // nor freed then, and the objects it reads stay alive until the process ends.
    if (monitorEnded) {
        debug(1, "   Terminating applications...");
        // Every process the records hold is told DIE, or ended by force when it cannot be told
        // within a few seconds; a command in a mailslot is obeyed without us, so nothing more is
        // waited for. The monitor has ended: no process is made after this list was taken.
        endApplicationsAtShutdown();
    }

    debug(1, "   Terminating IPC server.");
    // From here on the mailslot goes away while the guard is still held.
    raiseUnreachableFlag();
    if (!ipcServer.isNull()) {
        ipcServer->stop();
    }
    ipcServer.destroyNow();

    if (monitorEnded) {
        applications.clear();
        logger.reset();
        // Configuration reader, module logger, messenger, dispatcher: every handle that shares
        // one of them reads as null afterwards.
        loggerSetup.configuration.destroyNow();
        loggerSetup.unit.destroyNow();
        loggerSetup.messenger.destroyNow();
        loggerSetup.dispatcher.destroyNow();
        conf.reset();
        moduleLogger.reset();
        dispatcher.reset();
        Vorlix::setMessageCatalogue(nullptr);
    }
    monopoly.release();
    dropUnreachableFlag();
}
