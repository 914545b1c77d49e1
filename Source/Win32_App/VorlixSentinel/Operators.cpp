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

// Starts (or attaches to) a stopped application now, outside the restart rule.
std::string startNow(MonitoredApplication& app, bool& ok)
{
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
    return "running, process " + std::to_string(app.process->getProcessId());
}

// How long an application told to end by an operator has before it is ended by force.
constexpr uint64_t kEndWaitMs = 10000;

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
    switch (request.kind) {
    case OperatorRequest::STOP:
        debug(1, "Operator: Stopping application \"%s\".", ParameterList().add(app.name));
        app.heldStopped = true;
        app.operatorRestart = false;
        app.restartHeld = false;
        ok = true;
        if (runs(app)) {
            app.endDeadline = Sentinel::tick() + kEndWaitMs;
            if (!Sentinel::tellToEnd(app)) {
                Sentinel::endByForce(app);
                return "it has no IPC server to tell: ended by force; it stays stopped until started";
            }
            return "told to end (ended by force after 10 s); it stays stopped until started";
        }
        app.process.reset();
        return "stopped";
    case OperatorRequest::START:
        debug(1, "Operator: Starting application \"%s\".", ParameterList().add(app.name));
        if (!app.active) {
            return "\"" + app.name + "\" is not active in the configuration";
        }
        if (runs(app) && (app.heldStopped || app.operatorRestart)) {
            // Told to end and still ending: started again once it has ended, which is no crash.
            app.heldStopped = false;
            app.operatorRestart = true;
            ok = true;
            return "still ending as told; started again once it has ended";
        }
        app.heldStopped = false;
        if (runs(app)) {
            ok = true;
            return "already running, process " + std::to_string(app.process->getProcessId());
        }
        return startNow(app, ok);
    case OperatorRequest::RESTART:
        debug(1, "Operator: Restarting application \"%s\".", ParameterList().add(app.name));
        if (!app.active) {
            return "\"" + app.name + "\" is not active in the configuration";
        }
        app.heldStopped = false;
        if (runs(app)) {
            app.operatorRestart = true;
            app.endDeadline = Sentinel::tick() + kEndWaitMs;
            ok = true;
            if (!Sentinel::tellToEnd(app)) {
                Sentinel::endByForce(app);
                return "it has no IPC server to tell: ended by force; started again once it has ended";
            }
            return "told to end; started again once it has ended";
        }
        return startNow(app, ok);
    default:
        return "unknown request";
    }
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
