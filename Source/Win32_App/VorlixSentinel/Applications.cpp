// Applications.cpp - the monitored applications: asking one whether it runs, attaching to it,
// starting and restarting its program, and telling it to end.
//
// Win32 program code (process jobs, mailslot clients, sleeping).
#include "File/FileOps.h"
#include "Foundation/Exception.h"
#include "Foundation/StringUtils.h"
#include "Foundation/Win32.h"
#include "IPC/IPCClient.h"
#include "VorlixSentinel/Sentinel.h"
#include "VorlixSentinel/SentinelLog.h"

#include <new>
#include <vector>

using namespace SentinelLog;
using Vorlix::ParameterList;

namespace {

// The reply wait: 50 steps of 100 ms, about five seconds.
constexpr int kReplyPolls = 50;
constexpr uint32_t kReplyPollMs = 100;

std::string applicationServer(const MonitoredApplication& app)
{
    return SentinelProtocol::applicationServer(app.id, Sentinel::instanceTag);
}

std::string ownServer()
{
    return SentinelProtocol::watchdogServer(Sentinel::instanceTag);
}

// The debug level of the steps of a start that is tried again for the same failure at every
// check, or of a query asked again at every pass while the write guard stays busy: the operator
// has been told once.
constexpr int32_t kRetryLevel = 4;

int32_t stepLevel(const MonitoredApplication& app, int32_t level)
{
    return (app.startFailure.empty() && !app.queryUnsent) || level > kRetryLevel ? level : kRetryLevel;
}

// Reports why a start failed (ERROR 3 for the program directory's key, ERROR 6 otherwise) and
// keeps the reason on the record. A first start that fails as the one before it did is only
// noted at the retry level; a restart reports every time, as its WARNING 7 does. Answers whether
// the failure was reported.
bool reportStartFailure(MonitoredApplication& app, bool restart, int32_t number, const std::string& reason)
{
    const std::string failure = std::to_string(number) + ":" + reason;
    const bool repeated = !restart && failure == app.startFailure;
    app.startFailure = failure;
    if (repeated) {
        debug(kRetryLevel, "   \"%s\" still cannot be started: %s",
              ParameterList().add(app.name).add(reason));
        return false;
    }
    if (number == kMsgMissingKey) {
        error(kMsgMissingKey, ParameterList().add(reason));
    } else {
        error(number, ParameterList().add(app.name).add(reason));
    }
    return true;
}

// How long the shutdown keeps sending DIE to applications that cannot be told yet, all of them
// together, and the step between tries: a program started just before the shutdown needs a moment
// to open its server, and a write guard held by another process may be let go.
constexpr uint64_t kShutdownTellMs = 3000;
constexpr uint32_t kShutdownTellStepMs = 50;

// Sends DIE to the application's server once, with the short wait for the write guard: a busy
// guard is tried again by the caller (the shutdown within its deadline, the monitor at its next
// pass). `failure` gets what went wrong when the client could not even be made (the outcome is
// then NOT_SENT).
Vorlix::IPCClient::Outcome sendDie(const MonitoredApplication& app, std::string& failure)
{
    try {
        Vorlix::IPCClient client(applicationServer(app), Sentinel::kGuardWaitMs);
        return client.trySend(SentinelProtocol::kCommand, "", SentinelProtocol::kDie, ownServer());
    } catch (Vorlix::IPCException& caught) {
        VORLIX_HERE(caught);
        failure = caught.codeText();
        debug(1, caught.fullText());
    } catch (...) {
        // Also called by the shutdown sequence on the main thread: nothing may escape.
        failure = "UNKNOWN";
    }
    return Vorlix::IPCClient::Outcome::NOT_SENT;
}

// The status monitor's sleep ends when the record's process ends; without its handle, the end is
// found at the next check.
void watchEnd(MonitoredApplication& app)
{
    app.endWatched = !app.process.isNull() && app.process->endHandle() != nullptr;
    if (!app.endWatched) {
        debug(2, "   The end of \"%s\" is noticed at the checks only.", ParameterList().add(app.name));
    }
}

} // namespace

bool Sentinel::getApplication(MonitoredApplication& app)
{
    debug(stepLevel(app, 2), "Getting application \"%s\"...", ParameterList().add(app.name));
    if (isApplicationRunning(app)) {
        debug(3, "   Application is running.");
        app.startFailure.clear(); // whoever started it, it runs now
        return captureApplication(app);
    }
    if (app.queryUnsent) {
        // Not knowing is not "not running": starting it now could make a second copy.
        return false;
    }
    debug(stepLevel(app, 3), "   Application is not running.");
    if (quitRequested) {
        return false; // a stopping watchdog starts nothing it could no longer tell to end
    }
    if (!app.active) {
        debug(2, "Application \"%s\" is not to be activated.", ParameterList().add(app.name));
        app.startFailure.clear();
        return false;
    }
    if (!startApplication(app, false)) {
        return false;
    }
    app.restartCount = 0;
    return true;
}

bool Sentinel::isApplicationRunning(MonitoredApplication& app)
{
    debug(stepLevel(app, 3), "   Trying to find out if \"%s\" is already running...",
          ParameterList().add(app.name));
    // A reply meant for an earlier query (or another record) must not count for this one.
    app.processInfo.clear();
    infoHandOver.begin(applicationServer(app), app.name + ".exe");
    Vorlix::IPCClient::Outcome outcome = Vorlix::IPCClient::Outcome::NOT_SENT;
    try {
        Vorlix::IPCClient client(applicationServer(app), kGuardWaitMs);
        const SentinelProtocol::Message query = SentinelProtocol::processInfoQuery(ownServer());
        outcome = client.trySend(query.type, query.id, query.text, query.sender);
    } catch (...) {
        outcome = Vorlix::IPCClient::Outcome::NOT_SENT;
    }
    // No server of that name: the application does not run (or is a plain program). A server
    // that could not be written to may well run: that is only known once a query gets through.
    const bool unsent = outcome == Vorlix::IPCClient::Outcome::NOT_SENT;
    if (unsent && !app.queryUnsent) {
        debug(1,
              "   Cannot ask \"%s\" whether it is running: the query was not sent. Asking again at the "
              "next pass.",
              ParameterList().add(app.name));
    } else if (!unsent && app.queryUnsent) {
        debug(1, "   Asking \"%s\" whether it is running works again.", ParameterList().add(app.name));
    }
    app.queryUnsent = unsent;
    if (outcome == Vorlix::IPCClient::Outcome::SENT) {
        // The wait ends as soon as the answer is handed over; a quit is seen within one step.
        for (int poll = 0; poll < kReplyPolls && !quitRequested; ++poll) {
            if (infoHandOver.waitForAnswer(kReplyPollMs)) {
                break;
            }
        }
    }
    // The wait is over: a late reply finds nothing pending and is dropped by the handler. The
    // asked server's answer counts whatever it says: capturing then says whether it can be used.
    return infoHandOver.finish(app.processInfo);
}

bool Sentinel::captureApplication(MonitoredApplication& app)
{
    debug(3, "Trying to capture running application \"%s\"...", ParameterList().add(app.name));
    uint32_t processId = 0;
    uint32_t threadId = 0;
    const bool usable = SentinelProtocol::parseProcessInfo(app.processInfo, processId, threadId);
    // The record keeps what follows the process id and its comma: the thread id's text.
    const auto comma = app.processInfo.find(',');
    if (comma != std::string::npos) {
        app.processInfo.erase(0, comma + 1);
    }
    if (!usable) {
        debug(3, "   Failed to capture application.");
        error(kMsgCannotCapture, ParameterList().add(app.name).add("UNKNOWN"));
        return false;
    }
    try {
        app.process = Vorlix::CountedHandle<Vorlix::ProcessInstance>(
            new (std::nothrow) Vorlix::ProcessInstance(processId, threadId));
    } catch (Vorlix::JobException& failure) {
        VORLIX_HERE(failure);
        debug(1, failure.fullText());
        error(kMsgCannotCapture, ParameterList().add(app.name).add(failure.codeText()));
        return false;
    }
    if (app.process.isNull()) {
        error(kMsgCannotCapture, ParameterList().add(app.name).add("OUT OF MEMORY"));
        return false;
    }
    debug(3, "   Captured running application.");
    watchEnd(app);
    return true;
}

bool Sentinel::startApplication(MonitoredApplication& app, bool restart)
{
    debug(restart ? 2 : stepLevel(app, 2),
          restart ? "Attempting to restart application \"%s\"..."
                  : "Attempting to start application \"%s\"...",
          ParameterList().add(app.name));
    if (quitRequested) {
        // The shutdown tells only the processes it finds on the records once the monitor has
        // ended: one made now might be left running.
        debug(2, "   Not started: the watchdog is stopping.");
        return false;
    }
    std::string directory;
    if (conf.isNull() || conf->getDirName("Vorlix.directories.bin", directory) != Vorlix::CONF_OK) {
        reportStartFailure(app, restart, kMsgMissingKey, "Vorlix.directories.bin");
        return false;
    }
    Vorlix::FileUtils::addTrailingSeparator(directory);
    const std::string programPath = directory + app.name + ".exe";

    app.endWatched = false;
    app.restartHeld = false;
    app.process = Vorlix::CountedHandle<Vorlix::ProcessInstance>(
        new (std::nothrow) Vorlix::ProcessInstance(programPath, "", true, false));
    if (app.process.isNull()) {
        reportStartFailure(app, restart, kMsgCannotStart, "OUT OF MEMORY");
        return false;
    }
    try {
        app.process->execute();
        // A process was made: the restart spacing counts from here, even when it has ended
        // before the look below (then the record keeps its last successful start for the rule).
        app.lastStartTick = tick();
    } catch (Vorlix::JobException& failure) {
        VORLIX_HERE(failure);
        // The operator needs the reason: what the system said, and of which program. The path
        // comes from the configuration: its control bytes are escaped, so that it stays one line
        // of the log and one field of the forwarded record.
        const std::string& refusal = app.process->getStartRefusal();
        const std::string reason =
            !refusal.empty()         ? SentinelMessages::startFailureReason(refusal, programPath)
            : failure.text().empty() ? failure.codeText()
                                     : failure.codeText() + ": " + Vorlix::escapeControlBytes(failure.text());
        if (reportStartFailure(app, restart, kMsgCannotStart, reason)) {
            debug(1, failure.fullText());
        }
        app.process.reset();
        return false;
    } catch (...) {
        reportStartFailure(app, restart, kMsgCannotStart, "UNKNOWN");
        app.process.reset();
        return false;
    }
    if (app.process->getStatus() != Vorlix::JOB_RUNNING) {
        reportStartFailure(app, restart, kMsgCannotStart, "WONT START");
        return false;
    }
    debug(2, restart ? "   Successfully restarted application." : "   Successfully started application.");
    if (!app.startFailure.empty()) {
        debug(1, "Application \"%s\" is started; its start had failed before.",
              ParameterList().add(app.name));
        app.startFailure.clear();
    }
    app.lastStart = Vorlix::DateTime(now()); // for the report and the log
    app.lastSuccessTick = app.lastStartTick; // for the restart rule's window
    watchEnd(app);
    return true;
}

void Sentinel::signalApplication(MonitoredApplication& app)
{
    // Told to end: an application no longer active, one an operator stopped, and one an operator
    // restarts, at every check until it has ended.
    if (app.process.isNull() || (app.active && !app.heldStopped && !app.operatorRestart)) {
        return;
    }
    debug(2, "Application \"%s\" will be signaled to shut down.", ParameterList().add(app.name));
    tellToEnd(app);
}

bool Sentinel::tellToEnd(MonitoredApplication& app)
{
    const bool wasUnsent = app.dieUnsent;
    std::string failure;
    const Vorlix::IPCClient::Outcome outcome = sendDie(app, failure);
    if (!failure.empty()) {
        error(kMsgCannotSignal, ParameterList().add(app.name).add(failure));
    }
    // Told again at the next pass: a server that exists while another writer held the guard, and
    // the server of an application an operator stops or restarts that does not exist yet.
    const bool guardBusy = outcome == Vorlix::IPCClient::Outcome::NOT_SENT && failure.empty();
    const bool noServerYet =
        outcome == Vorlix::IPCClient::Outcome::NO_SERVER && (app.operatorRestart || app.heldStopped);
    app.dieUnsent = guardBusy || noServerYet;
    if (app.dieUnsent && !wasUnsent) {
        debug(2,
              guardBusy ? "Application \"%s\" was not told to end: the write guard was busy."
                        : "Application \"%s\" was not told to end: its IPC server does not exist yet.",
              ParameterList().add(app.name));
    }
    return outcome == Vorlix::IPCClient::Outcome::SENT;
}

void Sentinel::endApplicationsAtShutdown()
{
    struct Untold {
        MonitoredApplication* app;
        Vorlix::IPCClient::Outcome outcome;
        std::string failure;
    };
    std::vector<Untold> untold;
    for (MonitoredApplication& app : applications) {
        app.active = false;
        if (processStatus(app) == Vorlix::JOB_RUNNING) {
            // Not tried yet counts as a busy guard: only the sends to the others can have used up
            // the time before its first try.
            untold.push_back({&app, Vorlix::IPCClient::Outcome::NOT_SENT, std::string()});
        }
    }
    // The system's tick, never the test hook: this wait must end whatever a test's clock says.
    // The deadline is looked at before every send too, so a send that waits long for the write
    // guard cannot stretch it by one wait per application.
    const uint64_t deadline = GetTickCount64() + kShutdownTellMs;
    while (!untold.empty()) {
        for (auto it = untold.begin(); it != untold.end() && GetTickCount64() < deadline;) {
            MonitoredApplication& app = *it->app;
            if (processStatus(app) != Vorlix::JOB_RUNNING) {
                it = untold.erase(it); // ended meanwhile: nothing to tell
                continue;
            }
            it->outcome = sendDie(app, it->failure);
            if (it->outcome == Vorlix::IPCClient::Outcome::SENT) {
                debug(2, "   \"%s\" was told to end.", ParameterList().add(app.name));
                it = untold.erase(it);
                continue;
            }
            ++it;
        }
        if (untold.empty() || GetTickCount64() >= deadline) {
            break;
        }
        Sleep(kShutdownTellStepMs);
    }
    const std::string within = std::to_string(kShutdownTellMs / 1000) + " s";
    for (Untold& left : untold) {
        MonitoredApplication& app = *left.app;
        if (processStatus(app) != Vorlix::JOB_RUNNING) {
            continue;
        }
        const std::string why = !left.failure.empty() ? "the DIE could not be sent (" + left.failure + ")"
                                : left.outcome == Vorlix::IPCClient::Outcome::NO_SERVER
                                    ? "no IPC server appeared within " + within
                                    : "the write guard stayed busy for " + within;
        debug(1, "Application \"%s\" (process %i) could not be told to end: %s. It is ended by force.",
              ParameterList().add(app.name).add(app.process->getProcessId()).add(why));
        endByForce(app);
    }
}

int32_t Sentinel::processStatus(MonitoredApplication& app)
{
    if (app.process.isNull()) {
        return Vorlix::JOB_NOT_STARTED;
    }
    try {
        return app.process->getStatus();
    } catch (Vorlix::Exception& failure) {
        VORLIX_HERE(failure);
        debug(1, failure.fullText());
        return Vorlix::JOB_UNKNOWN;
    }
}

void Sentinel::endByForce(MonitoredApplication& app)
{
    if (app.process.isNull()) {
        return;
    }
    try {
        app.process->terminate(true, 1, 1000);
    } catch (Vorlix::Exception& failure) {
        VORLIX_HERE(failure);
        debug(1, failure.fullText());
    }
}
