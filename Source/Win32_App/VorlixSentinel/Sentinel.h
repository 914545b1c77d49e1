// Sentinel.h - the watchdog's application object.
//
// Win32 program code. One Sentinel exists per process; almost all of its state is process-wide
// (static) because the status monitor thread and the IPC message handler reach it without an
// object. The state is grouped by who owns it when; it is defined in SentinelState.cpp. The
// operations live in:
//   Sentinel.cpp          start-up, main loop, shutdown
//   SentinelConfig.cpp    configuration, reconfiguration, the logging chain
//   Applications.cpp      attach, start, restart and signal monitored applications
//   StatusMonitor.cpp     the status monitor thread and the registry markers
//   CommandHandler.cpp    the IPC commands
// What the watchdog shares with its peers (names, markers, messages) is SentinelProtocol.h.
#pragma once

#include "Config/ConfReader.h"
#include "Foundation/CommandLine.h"
#include "Foundation/CountedHandle.h"
#include "Foundation/Monopoly.h"
#include "IPC/IPCServer.h"
#include "Logger/LoggerSetup.h"
#include "Logger/LoggerUnit.h"
#include "Logger/MessageCatalogue.h"
#include "VorlixSentinel/MonitorPolicy.h"
#include "VorlixSentinel/MonitoredApplication.h"
#include "VorlixSentinel/SentinelProtocol.h"
#include "VorlixSentinel/SentinelReport.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

class Sentinel;

// The status monitor thread, its wake-up, and its end for whoever waits for it (the shutdown
// sequence). The end is the thread's own: a wait returns only once the thread has left the system
// too, so the process never exits while the thread is still on its way out.
class MonitorThread {
public:
    MonitorThread();
    ~MonitorThread();
    MonitorThread(const MonitorThread&) = delete;
    MonitorThread& operator=(const MonitorThread&) = delete;

    // Runs `routine` (the status monitor) on a thread of its own; false when it cannot be created.
    bool start(uint32_t (*routine)(Sentinel*), Sentinel* owner);
    // Waits at most `milliseconds` for the thread's end; true when it has ended, or never started.
    bool waitForEnd(uint32_t milliseconds);
    // Forgets the thread (tests): the next wait answers at once.
    void forget();
    // Ends the thread's current or next sleep at once. Safe from any thread.
    void wake();
    // The most process handles one sleep waits on; the ends of further processes are found by the
    // checks.
    static constexpr size_t kMostEndHandles = 63;
    // Sleeps up to `milliseconds`, or until woken, or until one of `ends` (process handles, at most
    // kMostEndHandles of them; the rest are not waited on) is signalled. A wake that came while
    // the thread was awake ends the next sleep at once, so none is lost.
    void sleep(uint32_t milliseconds, const std::vector<void*>& ends = {});

    struct Platform;

private:
    std::unique_ptr<Platform> platform;
};

class Sentinel {
public:
    // `commandText` is "dummy" followed directly by the program's command line.
    explicit Sentinel(const std::string& commandText);
    virtual ~Sentinel();

    Sentinel(const Sentinel&) = delete;
    Sentinel& operator=(const Sentinel&) = delete;

    bool configure();
    bool run();

    // Configuration (SentinelConfig.cpp).
    static bool reconfigure(bool initial);
    static void loadLogMessages();
    // Builds the watchdog's logging chain (messenger, dispatcher and module logger) from the
    // start-up registry values; false when it cannot.
    static bool buildLoggingChain();
    // A second watchdog of this user is refused: FATAL 2 with the guard's name, offered to the
    // suite's core service only (or to the tests' dispatcher), never written to a log file.
    static void reportRefusal(const std::string& guard);
    // Whether this user may read and set values of the key where the markers are: the watchdog
    // keeps its marker there from its start to its end. FATAL 15 when not.
    static bool markerKeyIsWritable();
    // The debug log file name with the instance tag put before the extension.
    static std::string taggedLogName(std::string name, const std::string& tag);

    // Monitored applications (Applications.cpp).
    static bool getApplication(MonitoredApplication& app);
    // Starts the application's program. A start that made no process (the program is missing,
    // say, while an installer still copies it) leaves the record without one: the next check asks
    // and tries again as at a first start, reported once, and no try counts as a restart. A
    // program that started and ended at once keeps its process for the restart rule.
    static bool startApplication(MonitoredApplication& app, bool restart);
    static bool isApplicationRunning(MonitoredApplication& app);
    static bool captureApplication(MonitoredApplication& app);
    static void signalApplication(MonitoredApplication& app);
    // Sends DIE to the application's server, whatever its flags; false when it was not sent.
    static bool tellToEnd(MonitoredApplication& app);
    // Ends the application's process by force (an operator's stop or restart not obeyed in time).
    static void endByForce(MonitoredApplication& app);
    // The shutdown's end of the applications, once the status monitor has ended: every record
    // whose process runs, started or attached, is told DIE. A DIE that finds no server yet (a
    // program just started) or a busy write guard is sent again until it goes through, within one
    // deadline shared by all of them; a process that could not be told by then is ended by force
    // and named in the log. Nothing waits for an application that was told.
    static void endApplicationsAtShutdown();
    // The status of the record's process (JOB_RUNNING while it runs); one that cannot be read
    // counts as a stopped application, and one that has no process as not started.
    static int32_t processStatus(MonitoredApplication& app);

    // Status monitor and markers (StatusMonitor.cpp).
    static void changeMarker(int32_t oldValue, int32_t newValue);
    static uint32_t statusMonitor(Sentinel* sentinel);
    // One pass body of the status monitor; false when the thread is to end.
    static bool monitorPass(struct MonitorPassState& state);

    // IPC commands (CommandHandler.cpp).
    static void onMessage(const std::string& type, const std::string& id, const std::string& text,
                          const std::string& sender);
    static void runProgram(const std::string& request);
    // The IPC server's word on whether commands reach us; raises or drops the unreachable flag.
    static void onReachability(bool reachable, const std::string& reason);
    // The flag that tells the tools that our mailslot is not ours (yet, or any more): raised from
    // the moment the guard is held until the listener owns the mailslot, and again from the start
    // of the shutdown until the guard is let go. A tool that finds the guard without the flag may
    // trust the mailslot's name to lead to us.
    static void raiseUnreachableFlag();
    static void dropUnreachableFlag();
    // Warns of the site's mailslot writers that open it to every account or name no account.
    static void warnOfMailSlotWriters();

    // How long a send of the status monitor or the listener waits for the machine's write guard,
    // which any local process may hold (tools an operator runs keep the transport's long wait): a
    // busy guard costs a pass this much per send. What was not sent is tried again at the next
    // pass (a query, a DIE) or dropped and counted (an answer, a record for the core service).
    static constexpr uint32_t kGuardWaitMs = 100;
    // The longest the status monitor sleeps while a query or a DIE waits to be sent again.
    static constexpr uint32_t kUnsentRetryMs = 1000;
    // The most operator answers one pass sends: the markers and the checks come first, and the
    // rest go out in the passes that follow at once.
    static constexpr size_t kMostAnswersPerPass = 8;

    // The system clock, seconds since 1970: the time of a start as the report and the log show it.
    static int32_t now();
    // The monotonic millisecond clock of the monitor's timers, the restart spacing, the restart
    // rule's window and the operators' deadlines; never 0.
    static uint64_t tick();

    // Requests from other threads: each sets its flag, then wakes the status monitor.
    static void requestQuit();
    static void requestReconfigure();
    // Hands an operator's request to the status monitor and wakes it; false when it was dropped.
    static bool requestForOperator(OperatorRequest request);

    // Operator requests (Operators.cpp), on the status monitor thread: the waiting ones are
    // carried out (a reconfiguration's answer is kept for it), and after a reconfiguration its
    // result goes to those who asked. The refused ones are answered that they were refused.
    static void takeOperatorRequests(struct MonitorPassState& state);
    // Queues an operator's answer (a REPLY with `id`) to the mailslot `replyTo`; none when empty.
    // The answers go out at the end of the pass (sendOperatorAnswers).
    static void answerOperator(struct MonitorPassState& state, const std::string& replyTo,
                               const std::string& id, const std::string& text);
    // Sends at most kMostAnswersPerPass of the queued answers, oldest first; true when more wait.
    // An answer that cannot be delivered is dropped: one that found no server with a line of its
    // own, those that found the write guard busy counted in one line at most once a second.
    static bool sendOperatorAnswers(struct MonitorPassState& state);
    // Keeps what is known of an application the restart rule gives up on, for the report.
    static void rememberGivenUp(MonitoredApplication& app);
    // The application of that name the restart rule gave up on; null when none.
    static const SentinelReport::Application* findGivenUp(const std::string& name);
    static void handleOperatorRequests(struct MonitorPassState& state, bool applied);

    // --- Fixed once run has started the other threads: set by the constructor, configure and run
    //     on the main thread, only read afterwards, by every thread, until the shutdown sequence.
    static std::string programName;
    static std::string instanceTag;
    static Vorlix::OptionList options;
    static int32_t applicationNumber;
    static int32_t moduleNumber;
    static Vorlix::Monopoly monopoly; // the per-user guard, held from configure to shutdown
    static std::string markerKeyPath; // empty until run chose it: no marker is touched before
    static std::string markerName;    // likewise
    static std::atomic<uint32_t> mainThreadId;
    static int32_t startTime; // seconds since 1970, when run began

    // --- Owned by the main thread until run starts the status monitor, then by the monitor, which
    //     also rebuilds them at a RECONFIG; the shutdown sequence takes them back once the monitor
    //     has ended. The logging handles are shared with every thread that logs.
    // The logging set-up: log file, messenger, dispatcher, module logger and the configuration
    // reader whose logging keys it follows. The handles below share its objects.
    static Vorlix::LoggerSetup loggerSetup;
    static Vorlix::CountedHandle<Vorlix::LogDispatcher> dispatcher;
    static Vorlix::CountedHandle<Vorlix::LoggerUnit> moduleLogger;
    static Vorlix::CountedHandle<Vorlix::LoggerUnit> logger; // the current logger
    static Vorlix::CountedHandle<Vorlix::ConfReader> conf;
    // The texts of the catalogued messages; installed process-wide once loaded.
    static Vorlix::MessageCatalogue messageStore;
    static ApplicationList applications;
    // The applications the restart rule gave up on, as they were then, until a reconfiguration
    // brings them back.
    static std::vector<SentinelReport::Application> givenUp;
    // Why the last reconfiguration failed, for an operator who asked; empty after one that worked.
    static std::string reconfigureFailure;
    static int32_t productVersion;
    static std::string configurationDir;  // empty when the c option named the file
    static std::string configurationFile; // the file the last reconfiguration read

    // --- Shared between the threads.
    static std::atomic<bool> quitRequested;
    static std::atomic<bool> reconfigureRequested;
    static MonitorThread monitorThread;       // the status monitor thread, and its end
    static InfoHandOver infoHandOver;         // a process-information reply, listener -> monitor
    static OperatorRequests operatorRequests; // listener -> monitor

    // --- Test hooks.
    // When not null, buildLoggingChain delivers into this dispatcher (tests observe the log).
    static Vorlix::CountedHandle<Vorlix::LogDispatcher> injectedDispatcherForTesting;
    // When not null, now() asks this clock.
    static int32_t (*clockForTesting)();
    // When not null, tick() asks this clock.
    static uint64_t (*tickForTesting)();
    // The state that configure, run, the threads and the tests change back to what a new process
    // starts with, the hooks included; the guard is given back. What the constructor and
    // configure compute from the machine (program name, tag, logging numbers) and mainThreadId
    // stay as they are: each new Sentinel sets them again.
    static void resetForTesting();

private:
    Vorlix::CountedHandle<Vorlix::IPCServer> ipcServer;
};

// What keeps the watchdog from taking a parsed configuration, one line each, naming the file and
// the key: the monitor object, and each application's active flag and id (a reconfiguration
// stops at the first of them); empty when it would take it.
std::vector<std::string> configurationProblems(const Vorlix::ConfReader& conf, const std::string& fileName);

// An operator's answer waiting to be sent.
struct OperatorAnswer {
    std::string replyTo;
    std::string id;
    std::string text;
};

// The status monitor's timers and its per-pass memory.
struct MonitorPassState {
    SentinelPolicy::MonitorTimers timers;
    bool checksSuspended = false; // the per-instance marker held another value than 1 at its last read
    // Where to send the result of the next reconfiguration: operators who asked for an answer.
    std::vector<std::string> reconfigureAnswers;
    // The answers not sent yet, oldest first. While as many as OperatorRequests::kMostWaiting
    // wait, no new request is taken: the request queue and its refusals bound them.
    std::deque<OperatorAnswer> answers;
    // Answers dropped at a busy write guard and not yet counted in a line, the monotonic time of
    // the first of them, and of the last such line (0: none yet).
    uint32_t undeliveredAnswers = 0;
    uint64_t firstUndeliveredTick = 0;
    uint64_t undeliveredLineTick = 0;
};
