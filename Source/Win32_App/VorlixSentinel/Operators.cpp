// Operators.cpp - what operators ask of the watchdog over IPC: its report, the result of a
// reconfiguration, and starting, stopping and restarting one application.
//
// Win32 program code (runs on the status monitor thread, which owns the applications; answers
// go out through mailslot clients).
#include "Foundation/Exception.h"
#include "Foundation/StringUtils.h"
#include "Foundation/SystemInfo.h"
#include "Foundation/Win32.h"
#include "IPC/IPCClient.h"
#include "VorlixSentinel/Sentinel.h"
#include "VorlixSentinel/SentinelLog.h"
#include "VorlixSentinel/SentinelReport.h"

#include <utility>

using namespace SentinelLog;
using Vorlix::ParameterList;

namespace {

std::string markerText(const char* name)
{
    int32_t value = 0;
    switch (Vorlix::SystemInfo::getRegNumber(Sentinel::markerKeyPath, name, value)) {
    case SentinelProtocol::kRegRead:
        return std::to_string(value);
    case SentinelProtocol::kRegMissing:
        return "missing";
    default:
        return "not a number";
    }
}

bool runs(MonitoredApplication& app)
{
    return Sentinel::processStatus(app) == Vorlix::JOB_RUNNING;
}

std::string stateOf(MonitoredApplication& app)
{
    if (!app.active) {
        return SentinelReport::kInactiveState;
    }
    if (runs(app)) {
        return SentinelReport::kRunningState; // also one told to stop that has not ended yet
    }
    return app.heldStopped ? SentinelReport::kStoppedState : SentinelReport::kStartingState;
}

SentinelReport::Application entryOf(MonitoredApplication& app)
{
    SentinelReport::Application entry;
    entry.name = app.name;
    entry.id = app.id;
    entry.active = app.active;
    entry.state = stateOf(app);
    entry.processId = runs(app) ? app.process->getProcessId() : 0;
    entry.restartCount = app.restartCount;
    entry.lastStart = app.lastStart.seconds();
    entry.exited = app.exited;
    entry.lastExitCode = app.lastExitCode;
    return entry;
}

std::string buildReport()
{
    SentinelReport::Report report;
    report.processId = GetCurrentProcessId();
    report.startTime = Sentinel::startTime;
    report.markerKey = Sentinel::markerKeyPath;
    report.registryView = std::to_string(Vorlix::SystemInfo::viewBits(Vorlix::SystemInfo::View::Own));
    report.machineMarker = markerText(SentinelProtocol::kMachineMarker);
    report.instanceMarker = markerText(Sentinel::markerName.c_str());
    report.configFile = Sentinel::configurationFile;
    for (MonitoredApplication& app : Sentinel::applications) {
        report.applications.push_back(entryOf(app));
    }
    report.applications.insert(report.applications.end(), Sentinel::givenUp.begin(), Sentinel::givenUp.end());
    return SentinelReport::formatReport(report);
}

MonitoredApplication* findApplication(const std::string& name)
{
    for (MonitoredApplication& app : Sentinel::applications) {
        if (app.name == name) {
            return &app;
        }
    }
    return nullptr;
}

// Starts (or attaches to) a stopped application, outside the restart rule: now, or, when its
// previous start is less than one check period ago, at that moment, as a held restart would be.
std::string startNow(MonitoredApplication& app, bool& ok)
{
    const int64_t hold = SentinelPolicy::restartHoldMs(app.lastStartTick, Sentinel::tick());
    if (hold > 0) {
        // Started by the status monitor when the moment comes, as an operator's restart is.
        app.operatorRestart = true;
        app.restartHeld = true;
        ok = true;
        return "started " + SentinelPolicy::secondsText(hold) + " from now: starts are " +
               std::to_string(SentinelPolicy::kCheckPeriod) + " s apart";
    }
    app.restartHeld = false;
    const bool started =
        app.process.isNull() ? Sentinel::getApplication(app) : Sentinel::startApplication(app, true);
    ok = started && runs(app);
    if (!ok) {
        // The reason as the log's ERROR line gave it, without its message number.
        const std::string& failure = app.startFailure;
        const auto colon = failure.find(':');
        return colon == std::string::npos ? "it could not be started (see the log)"
                                          : "it could not be started: " + failure.substr(colon + 1);
    }
    app.operatorStartTick = app.lastStartTick;
    return "running, process " + std::to_string(app.process->getProcessId());
}

// Tells a running application to end for an operator's stop or restart, with the deadline after
// which it is ended by force. One whose server does not exist yet (just started) is told again at
// every pass until the DIE goes through.
std::string tellToEndFor(MonitoredApplication& app, const std::string& after)
{
    const uint64_t now = Sentinel::tick();
    app.endDeadline = now + static_cast<uint64_t>(SentinelPolicy::kOperatorEndWaitMs);
    const bool told = Sentinel::tellToEnd(app);
    const std::string deadline = std::to_string(SentinelPolicy::kOperatorEndWaitMs / 1000) + " s";
    if (!told) {
        return "its IPC server does not take the DIE yet: told again until it does (ended by force after " +
               deadline + "); " + after;
    }
    return "told to end (ended by force after " + deadline + "); " + after;
}

// How long ago an application in flight was told to end, for the answer.
std::string toldAgo(const MonitoredApplication& app)
{
    if (app.endDeadline == 0) {
        return "";
    }
    const uint64_t told = app.endDeadline - static_cast<uint64_t>(SentinelPolicy::kOperatorEndWaitMs);
    const uint64_t now = Sentinel::tick();
    return "told to end " + SentinelPolicy::secondsText(now > told ? static_cast<int64_t>(now - told) : 0) +
           " ago; ";
}

std::string actOn(const OperatorRequest& request, bool checksSuspended, bool& ok)
{
    ok = false;
    if (checksSuspended) {
        // Its end would not be handled until the checks resume: nothing is half done.
        return "the checks are paused (the per-instance marker is not 1; SentinelControl resume)";
    }
    MonitoredApplication* found = findApplication(request.name);
    if (found == nullptr) {
        return Sentinel::findGivenUp(request.name) != nullptr
                   ? "the watchdog gave up on \"" + request.name +
                         "\"; a RECONFIG brings it back if the configuration lists it"
                   : "no application \"" + request.name + "\" is monitored";
    }
    MonitoredApplication& app = *found;
    const char* const verb = request.kind == OperatorRequest::STOP    ? "Stopping"
                             : request.kind == OperatorRequest::START ? "Starting"
                                                                      : "Restarting";
    debug(1, "Operator: %s application \"%s\".", ParameterList().add(verb).add(app.name));
    if (request.kind != OperatorRequest::STOP && !app.active) {
        return "\"" + app.name + "\" is not active in the configuration";
    }
    if (request.kind != OperatorRequest::STOP && request.kind != OperatorRequest::START &&
        request.kind != OperatorRequest::RESTART) {
        return "unknown request";
    }
    SentinelPolicy::OperatorView view;
    view.running = runs(app);
    view.restartInFlight = app.operatorRestart;
    view.stopInFlight = app.heldStopped && (app.endDeadline != 0 || app.dieUnsent);
    const uint64_t now = Sentinel::tick();
    if (view.running && app.operatorStartTick != 0 && app.operatorStartTick == app.lastStartTick) {
        view.sinceOperatorStartMs =
            now >= app.operatorStartTick ? static_cast<int64_t>(now - app.operatorStartTick) : 0;
    }
    const SentinelPolicy::OperatorAsk ask = request.kind == OperatorRequest::STOP ? SentinelPolicy::ASK_STOP
                                            : request.kind == OperatorRequest::START
                                                ? SentinelPolicy::ASK_START
                                                : SentinelPolicy::ASK_RESTART;
    switch (SentinelPolicy::judgeOperator(ask, view)) {
    case SentinelPolicy::OPERATOR_ALREADY_RESTARTING:
        ok = true;
        if (app.restartHeld) {
            return "already restarting: started " +
                   SentinelPolicy::secondsText(SentinelPolicy::restartHoldMs(app.lastStartTick, now)) +
                   " from now";
        }
        if (!view.running) {
            return "already restarting: it has ended; started again now";
        }
        return "already restarting: " + toldAgo(app) + "started again once it has ended";
    case SentinelPolicy::OPERATOR_ALREADY_STOPPING:
        ok = true;
        return "already stopping: " + toldAgo(app) + "it stays stopped until started";
    case SentinelPolicy::OPERATOR_JUST_RESTARTED:
        ok = true;
        return "already restarted " + SentinelPolicy::secondsText(view.sinceOperatorStartMs) +
               " ago: running, process " + std::to_string(app.process->getProcessId());
    case SentinelPolicy::OPERATOR_ALREADY_RUNNING:
        app.heldStopped = false;
        ok = true;
        return "already running, process " + std::to_string(app.process->getProcessId());
    case SentinelPolicy::OPERATOR_START_AFTER_STOP:
        // Told to end and still ending: started again once it has ended, which is no crash.
        app.heldStopped = false;
        app.operatorRestart = true;
        ok = true;
        return "still ending as told; started again once it has ended";
    case SentinelPolicy::OPERATOR_TELL_TO_END:
        ok = true;
        app.restartHeld = false;
        if (request.kind == OperatorRequest::STOP) {
            app.heldStopped = true;
            app.operatorRestart = false;
            return tellToEndFor(app, "it stays stopped until started");
        }
        app.heldStopped = false;
        app.operatorRestart = true;
        return tellToEndFor(app, "started again once it has ended");
    case SentinelPolicy::OPERATOR_START:
        app.heldStopped = false;
        return startNow(app, ok);
    case SentinelPolicy::OPERATOR_STOP_NOW:
        app.heldStopped = true;
        app.operatorRestart = false;
        app.restartHeld = false;
        app.dieUnsent = false;
        app.endDeadline = 0;
        app.process.reset();
        ok = true;
        return "stopped";
    }
    return "unknown request";
}

} // namespace

// static
void Sentinel::answerOperator(MonitorPassState& state, const std::string& replyTo, const std::string& id,
                              const std::string& text)
{
    if (!replyTo.empty()) {
        state.answers.push_back(OperatorAnswer{replyTo, id, text});
    }
}

namespace {

// Answers dropped at a busy write guard are counted in one line at most this often.
constexpr uint64_t kUndeliveredLineMs = 1000;

// Writes the line that counts the answers dropped at a busy write guard, when one is due.
void countUndelivered(MonitorPassState& state)
{
    const uint64_t now = Sentinel::tick();
    if (state.undeliveredAnswers == 0 ||
        (state.undeliveredLineTick != 0 && now - state.undeliveredLineTick < kUndeliveredLineMs)) {
        return;
    }
    const uint64_t seconds = (now - state.firstUndeliveredTick) / 1000 + 1;
    debug(1, "Operator: %i answers were not delivered in the last %i s (the write guard was busy).",
          ParameterList()
              .add(static_cast<int32_t>(state.undeliveredAnswers))
              .add(static_cast<int32_t>(seconds)));
    state.undeliveredAnswers = 0;
    state.undeliveredLineTick = now;
}

} // namespace

// static
bool Sentinel::sendOperatorAnswers(MonitorPassState& state)
{
    for (size_t sent = 0; sent < kMostAnswersPerPass && !state.answers.empty(); ++sent) {
        const OperatorAnswer answer = std::move(state.answers.front());
        state.answers.pop_front();
        Vorlix::IPCClient::Outcome outcome = Vorlix::IPCClient::Outcome::NOT_SENT;
        try {
            Vorlix::IPCClient client(answer.replyTo, kGuardWaitMs);
            outcome = client.trySend(SentinelProtocol::kReply, answer.id, answer.text,
                                     SentinelProtocol::watchdogServer(Sentinel::instanceTag));
        } catch (...) {
            outcome = Vorlix::IPCClient::Outcome::NO_SERVER;
        }
        if (outcome == Vorlix::IPCClient::Outcome::NOT_SENT) {
            if (state.undeliveredAnswers++ == 0) {
                state.firstUndeliveredTick = tick();
            }
        } else if (outcome != Vorlix::IPCClient::Outcome::SENT) {
            debug(2, "Operator: The answer to %s was not delivered.",
                  ParameterList().add(SentinelPolicy::escapeForLog(answer.replyTo)));
        }
    }
    countUndelivered(state);
    return !state.answers.empty();
}

// static
void Sentinel::rememberGivenUp(MonitoredApplication& app)
{
    SentinelReport::Application entry = entryOf(app);
    entry.state = SentinelReport::kGivenUpState;
    entry.processId = 0;
    for (SentinelReport::Application& known : givenUp) {
        if (known.name == app.name) {
            known = entry;
            return;
        }
    }
    givenUp.push_back(entry);
}

// static
const SentinelReport::Application* Sentinel::findGivenUp(const std::string& name)
{
    for (const SentinelReport::Application& known : givenUp) {
        if (known.name == name) {
            return &known;
        }
    }
    return nullptr;
}

// static
void Sentinel::handleOperatorRequests(MonitorPassState& state, bool applied)
{
    {
        const std::string answer = SentinelReport::answerText(
            applied,
            Vorlix::escapeControlBytes(
                applied ? "applied " + configurationFile
                        : (reconfigureFailure.empty() ? std::string("it failed") : reconfigureFailure)));
        for (const std::string& replyTo : state.reconfigureAnswers) {
            Sentinel::answerOperator(state, replyTo, SentinelReport::kCommandAnswer, answer);
        }
        state.reconfigureAnswers.clear();
    }
}

// static
void Sentinel::takeOperatorRequests(MonitorPassState& state)
{
    uint32_t untold = 0;
    for (const std::string& replyTo : operatorRequests.takeRefused(untold)) {
        Sentinel::answerOperator(state, replyTo, SentinelReport::kCommandAnswer,
                                 SentinelReport::answerText(
                                     false, "too many operator requests wait; nothing was done, try again"));
    }
    if (untold > 0) {
        debug(1, "Operator: %i more refused requests are not answered.",
              ParameterList().add(static_cast<int32_t>(untold)));
    }
    if (state.answers.size() >= OperatorRequests::kMostWaiting) {
        return; // taken once the answers have gone out; meanwhile the queue refuses new ones
    }
    for (const OperatorRequest& request : operatorRequests.take()) {
        switch (request.kind) {
        case OperatorRequest::RECONFIGURE_ANSWER:
            // Its own reconfiguration, even when an earlier request's has just run.
            state.reconfigureAnswers.push_back(request.replyTo);
            reconfigureRequested = true;
            break;
        case OperatorRequest::REPORT:
            Sentinel::answerOperator(state, request.replyTo, SentinelReport::kReportReply, buildReport());
            break;
        default: {
            bool ok = false;
            // The marker as it is now, as the report shows it: the monitor reads it only every 5 s.
            int32_t value = 0;
            const int result = Vorlix::SystemInfo::getRegNumber(markerKeyPath, markerName, value);
            const bool paused = !SentinelProtocol::instanceChecksRun(result, value);
            const std::string detail = Vorlix::escapeControlBytes(actOn(request, paused, ok));
            debug(2, "Operator: %s", ParameterList().add(SentinelPolicy::escapeForLog(detail)));
            Sentinel::answerOperator(state, request.replyTo, SentinelReport::kCommandAnswer,
                                     SentinelReport::answerText(ok, detail));
            break;
        }
        }
    }
}
