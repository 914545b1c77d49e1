// StatusMonitor.cpp - the status monitor thread: reconfigurations, the registry markers and the
// checks of every monitored application; and the marker changes of start and shutdown.
//
// Win32 program code (registry, posting the quit message). The thread's timers count the
// monotonic millisecond tick; it sleeps until its next timer is due or it is woken: by the end of
// a watched application process, a quit or a reconfiguration request.
#include "Foundation/Exception.h"
#include "Foundation/SystemInfo.h"
#include "Foundation/Win32.h"
#include "VorlixSentinel/Sentinel.h"
#include "VorlixSentinel/SentinelLog.h"

#include <algorithm>
#include <iterator>

using namespace SentinelLog;
using namespace SentinelPolicy;
using Vorlix::ParameterList;

namespace {

// The pause after a pass that failed, or when the next timer cannot be worked out.
constexpr uint32_t kFallbackPauseMs = 500;

// Reads the markers and answers whether the thread goes on; sets `suspended` from the
// per-instance marker.
bool checkMarkers(bool& suspended)
{
    int32_t machineValue = 0;
    int32_t instanceValue = 0;
    const int machine = Vorlix::SystemInfo::getRegNumber(Sentinel::markerKeyPath,
                                                         SentinelProtocol::kMachineMarker, machineValue);
    const int instance =
        machine == kRegMissing
            ? kRegMissing
            : Vorlix::SystemInfo::getRegNumber(Sentinel::markerKeyPath, Sentinel::markerName, instanceValue);
    switch (judgeMarkers(machine, machineValue, instance, instanceValue)) {
    case MARKERS_STOP_MISSING:
        debug(1, "statusMonitor: Registry marker not found. Shutting down.");
        return false;
    case MARKERS_STOP_SHUTDOWN:
        debug(1, "statusMonitor: Registry marker has shutdown value. Shutting down.");
        return false;
    case MARKERS_STOP_RECREATE:
        if (Vorlix::SystemInfo::setRegNumber(Sentinel::markerKeyPath, Sentinel::markerName,
                                             SentinelProtocol::kMarkerRun) != 0) {
            debug(1, "statusMonitor: Failed to set missing Registry marker \"%s\"",
                  ParameterList().add(Sentinel::markerName));
        }
        return false;
    case MARKERS_PAUSE:
        suspended = true;
        return true;
    case MARKERS_RUN:
        suspended = false;
        return true;
    }
    return true;
}

// Keeps the exit code of the record's process once it has ended.
void recordExit(MonitoredApplication& app)
{
    if (app.process.isNull()) {
        return;
    }
    int32_t code = 0;
    try {
        if (app.process->getExitCode(code) == Vorlix::JOB_EXITED) {
            app.exited = true;
            app.lastExitCode = code;
        }
    } catch (...) {
        // No code to keep: the report shows the last one known.
    }
}

// What becomes of a record whose application does not run: let go, given up, or started again,
// the same decision whether a check found it or the system told of its end. A restart that would
// come sooner than one check period after the previous start waits for that moment. Answers the
// next record.
ApplicationList::iterator handleStopped(ApplicationList::iterator it, uint64_t nowTick)
{
    MonitoredApplication& app = *it;
    app.endWatched = false; // its end is handled now: its handle no longer ends the monitor's sleep
    app.endDeadline = 0;    // nothing left to end by force
    app.dieUnsent = false;
    recordExit(app);
    if (app.operatorRestart && app.active) {
        // Ended as an operator asked (or an operator's start waits for its moment): started
        // again, no warning, not counted, but no sooner than a restart of the rule would be.
        const int64_t hold = restartHoldMs(app.lastStartTick, nowTick);
        if (hold > 0) {
            if (!app.restartHeld) {
                debug(2,
                      "statusMonitor: Application \"%s\" is started again as an operator asked, %i ms from "
                      "now: starts are %i s apart.",
                      ParameterList().add(app.name).add(static_cast<int32_t>(hold)).add(kCheckPeriod));
                app.restartHeld = true;
            }
            return std::next(it);
        }
        app.operatorRestart = false;
        app.restartHeld = false;
        debug(1, "statusMonitor: Application \"%s\" has ended; it is started again as an operator asked.",
              ParameterList().add(app.name));
        if (!Sentinel::quitRequested) {
            // One whose process was let go (stopped, and ended) is asked first, as at a first start.
            const bool started =
                app.process.isNull() ? Sentinel::getApplication(app) : Sentinel::startApplication(app, true);
            if (started) {
                app.operatorStartTick = app.lastStartTick;
            }
        }
        return std::next(it);
    }
    app.operatorRestart = false;
    if (app.heldStopped && app.active) {
        debug(2, "statusMonitor: Application \"%s\" has ended; it stays stopped as an operator asked.",
              ParameterList().add(app.name));
        app.restartHeld = false;
        app.process.reset(); // nothing to watch until an operator starts it
        return std::next(it);
    }
    const StoppedVerdict verdict = judgeStopped(app.active, app.lastSuccessTick, app.restartCount, nowTick);
    if (verdict == STOPPED_LET_GO) {
        // Told to end, and it did: nothing to restart. A reconfiguration that activates it
        // again brings the record back.
        debug(2, "statusMonitor: Application \"%s\" has ended as told.", ParameterList().add(app.name));
        return Sentinel::applications.erase(it);
    }
    if (verdict == STOPPED_RESTART) {
        const int64_t hold = restartHoldMs(app.lastStartTick, nowTick);
        if (hold > 0) {
            if (!app.restartHeld) {
                debug(2,
                      "statusMonitor: Application \"%s\" ended less than %i s after its start; it is "
                      "started again %i ms from now.",
                      ParameterList().add(app.name).add(kCheckPeriod).add(static_cast<int32_t>(hold)));
                app.restartHeld = true;
            }
            return std::next(it);
        }
    }
    app.restartHeld = false;
    warning(kMsgStopped, ParameterList().add(app.name));
    if (verdict == STOPPED_GIVE_UP) {
        error(kMsgGivenUp, ParameterList().add(app.name));
        Sentinel::rememberGivenUp(app);
        return Sentinel::applications.erase(it);
    }
    if (Sentinel::quitRequested) {
        return std::next(it); // no restart while stopping
    }
    ++app.restartCount;
    if (!Sentinel::startApplication(app, true)) {
        // WARNING 7 promised a start; ERROR 6 above says why it failed, and this what follows.
        debug(1, "statusMonitor: Application \"%s\" was not started again; the next check tries again.",
              ParameterList().add(app.name));
    }
    return std::next(it);
}

// An application that an operator stopped or restarts and that has not ended by its deadline is
// ended by force; its end is then handled as the operator asked.
void endOverdueRestart(MonitoredApplication& app, uint64_t nowTick)
{
    if ((!app.operatorRestart && !app.heldStopped) || app.endDeadline == 0 || nowTick < app.endDeadline) {
        return;
    }
    app.endDeadline = 0;
    if (app.dieUnsent) {
        app.dieUnsent = false;
        debug(1,
              "statusMonitor: Application \"%s\" could not be told to end (its IPC server took no DIE); it "
              "is ended by force.",
              ParameterList().add(app.name));
    } else {
        debug(1, "statusMonitor: Application \"%s\" did not end when told to; it is ended by force.",
              ParameterList().add(app.name));
    }
    Sentinel::endByForce(app);
}

// Whether a record that getApplication left without a process stays: it is not known whether it
// runs (asked again at the next pass), or its first start failed (a program not yet installed:
// started at the next check).
bool keptWithoutProcess(const MonitoredApplication& app)
{
    return app.queryUnsent || (app.active && !app.startFailure.empty());
}

// A DIE that did not go through (see MonitoredApplication::dieUnsent) is sent again at every pass
// while the application runs; an operator's deadline ends the process by force if it never does.
void tellToEndAgain(MonitoredApplication& app)
{
    if (!app.dieUnsent) {
        return;
    }
    if (Sentinel::tellToEnd(app)) {
        debug(2, "statusMonitor: Application \"%s\" is told to end now that its IPC server takes the DIE.",
              ParameterList().add(app.name));
    }
}

void checkApplications(bool reportingPass, uint64_t nowTick)
{
    for (auto it = Sentinel::applications.begin();
         it != Sentinel::applications.end() && !Sentinel::quitRequested;) {
        MonitoredApplication& app = *it;
        if (app.heldStopped && app.active && app.process.isNull()) {
            ++it; // stopped by an operator, and ended: nothing to do until it is started
            continue;
        }
        // An operator's start that waits for its moment is handled as a stopped application.
        if (app.process.isNull() && !app.restartHeld && !Sentinel::getApplication(app)) {
            if (keptWithoutProcess(app)) {
                ++it;
                continue;
            }
            it = Sentinel::applications.erase(it);
            continue;
        }
        if (Sentinel::processStatus(app) == Vorlix::JOB_RUNNING) {
            if (app.dieUnsent) {
                tellToEndAgain(app);
            } else {
                Sentinel::signalApplication(app);
            }
            endOverdueRestart(app, nowTick);
            app.restartCount = counterWhileRunning(app.lastSuccessTick, app.restartCount, nowTick);
            if (reportingPass) {
                debug(5, "statusMonitor: Application \"%s\" is running normally.",
                      ParameterList().add(app.name));
            }
            ++it;
            continue;
        }
        it = handleStopped(it, nowTick);
    }
}

// Between checks: the applications whose end the system reported, the held restarts that are
// due, and the operators' DIE that wait for a server or a deadline. Running applications are
// otherwise left alone until the next check.
void handleEndedApplications(uint64_t nowTick)
{
    for (auto it = Sentinel::applications.begin();
         it != Sentinel::applications.end() && !Sentinel::quitRequested;) {
        MonitoredApplication& app = *it;
        if (app.restartHeld) {
            if (restartHoldMs(app.lastStartTick, nowTick) == 0) {
                it = handleStopped(it, nowTick);
                continue;
            }
            ++it;
            continue;
        }
        if (app.process.isNull()) {
            ++it;
            continue;
        }
        const bool running = Sentinel::processStatus(app) == Vorlix::JOB_RUNNING;
        if (running) {
            tellToEndAgain(app);
            endOverdueRestart(app, nowTick);
            ++it;
            continue;
        }
        if (app.endWatched) {
            it = handleStopped(it, nowTick);
            continue;
        }
        ++it;
    }
}

// Between checks: a query that a busy write guard held up is tried again at every pass, not only
// at the next check, since its answer decides whether an application runs. (A DIE not sent is
// tried again by handleEndedApplications.)
void retryUnsentQueries()
{
    for (auto it = Sentinel::applications.begin();
         it != Sentinel::applications.end() && !Sentinel::quitRequested;) {
        MonitoredApplication& app = *it;
        if (app.queryUnsent && app.process.isNull() && !Sentinel::getApplication(app) &&
            !keptWithoutProcess(app)) {
            it = Sentinel::applications.erase(it);
            continue;
        }
        ++it;
    }
}

// How often a DIE that did not go through is sent again.
constexpr int64_t kEndRetryMs = 200;

// The earliest of the work between the timers, in milliseconds from now: a held restart, an
// operator's deadline, a DIE or a query to send again; -1 when none waits.
int64_t earliestOtherDueMs(uint64_t nowTick)
{
    int64_t earliest = -1;
    const auto consider = [&earliest](int64_t due) {
        earliest = earliest < 0 || due < earliest ? due : earliest;
    };
    for (const MonitoredApplication& app : Sentinel::applications) {
        if (app.restartHeld) {
            consider(restartHoldMs(app.lastStartTick, nowTick));
        }
        if (app.endDeadline != 0) {
            consider(app.endDeadline > nowTick ? static_cast<int64_t>(app.endDeadline - nowTick) : 0);
        }
        if (app.dieUnsent) {
            consider(kEndRetryMs);
        }
        if (app.queryUnsent && app.process.isNull()) {
            consider(static_cast<int64_t>(Sentinel::kUnsentRetryMs));
        }
    }
    return earliest;
}

// The process handles whose end ends the monitor's sleep: those of the watched applications,
// unless the checks are suspended (an end then waits for them). The first kMostEndHandles are
// waited on; the checks find the ends of any further ones.
std::vector<void*> endHandles(const MonitorPassState& state)
{
    std::vector<void*> ends;
    if (state.checksSuspended) {
        return ends;
    }
    for (const MonitoredApplication& app : Sentinel::applications) {
        if (ends.size() == MonitorThread::kMostEndHandles) {
            break;
        }
        if (app.endWatched && !app.process.isNull()) {
            ends.push_back(app.process->endHandle());
        }
    }
    return ends;
}

// How long the monitor sleeps after a pass: until its next timer or other due work, or a wake-up
// (a process end, a quit or reconfiguration request) comes first.
uint32_t nextWaitMs(const MonitorPassState& state)
{
    const uint64_t nowTick = Sentinel::tick();
    // Nothing but the timers while the checks are suspended: held work waits for them.
    const int64_t wait = monitorWaitMs(state.timers, static_cast<int64_t>(nowTick),
                                       state.checksSuspended ? -1 : earliestOtherDueMs(nowTick));
    return static_cast<uint32_t>(wait);
}

} // namespace

// static
bool Sentinel::monitorPass(MonitorPassState& state)
{
    // The timers run on the monotonic tick: a system clock set back or forward moves none of them.
    const auto tickNow = [] { return static_cast<int64_t>(tick()); };
    const int64_t passTick = tickNow();
    bool reportingPass = false;
    if (fire(state.timers.nextAlive, passTick, tickNow(), kAlivePeriodMs)) {
        debug(5, "statusMonitor: Running as normal.");
        reportingPass = true;
    }
    takeOperatorRequests(state);
    if (reconfigureRequested) {
        const bool applied = reconfigure(false);
        if (!state.reconfigureAnswers.empty()) {
            handleOperatorRequests(state, applied);
        }
        // What the new configuration asks for (a new application, one no longer active) is
        // carried out in this pass, not at the next check; paused checks stay on their timer.
        if (!state.checksSuspended) {
            state.timers.nextCheck = passTick;
        }
    }
    if (fire(state.timers.nextMarker, passTick, tickNow(), kMarkerPeriodMs)) {
        if (!checkMarkers(state.checksSuspended)) {
            return false;
        }
    }
    if (state.checksSuspended) {
        // Checked again when the marker is next read; the checks stay suspended until then.
        if (passTick >= state.timers.nextCheck) {
            debug(1, "statusMonitor: Was going to check if applications were still running, but Registry "
                     "marker prevented it.");
            state.timers.nextCheck = tickNow() + kCheckPeriodMs;
        }
        return true;
    }
    if (fire(state.timers.nextCheck, passTick, tickNow(), kCheckPeriodMs)) {
        checkApplications(reportingPass, static_cast<uint64_t>(passTick));
    } else {
        handleEndedApplications(static_cast<uint64_t>(passTick));
        retryUnsentQueries();
    }
    return true;
}

// static
uint32_t Sentinel::statusMonitor(Sentinel* /*sentinel*/)
{
    debug(1, "START THREAD statusMonitor.");
    MonitorPassState state;
    state.timers = MonitorTimers::armed(static_cast<int64_t>(tick()));
    while (!quitRequested) {
        bool failed = true;
        try {
            if (!monitorPass(state)) {
                break;
            }
            failed = false;
            // The markers and the checks have had their turn; the answers that are left go out in
            // the passes that follow at once.
            if (sendOperatorAnswers(state)) {
                monitorThread.wake();
            }
        } catch (Vorlix::Exception& failure) {
            VORLIX_HERE(failure);
            debug(1, "statusMonitor: " + failure.fullText());
        } catch (std::exception& failure) {
            debug(1, std::string("statusMonitor: unexpected failure: ") + failure.what());
        } catch (...) {
            debug(1, "statusMonitor: unexpected failure.");
        }
        if (quitRequested) {
            break;
        }
        // After a pass that failed, what it left undone may still be due: a pause keeps the
        // next tries from becoming a busy loop.
        uint32_t wait = kFallbackPauseMs;
        std::vector<void*> ends;
        try {
            if (!failed) {
                ends = endHandles(state); // a failed pass's pause is not cut short by an end
                wait = nextWaitMs(state);
            }
        } catch (...) {
            wait = kFallbackPauseMs;
        }
        if (wait > 0) {
            monitorThread.sleep(wait, ends);
        }
    }
    debug(1, "END THREAD statusMonitor.");
    quitRequested = true;
    PostThreadMessageA(mainThreadId, WM_QUIT, 0, 0);
    return 0;
}

// static
void Sentinel::changeMarker(int32_t oldValue, int32_t newValue)
{
    debug(4, "changeMarker Old:%i New:%i", ParameterList().add(oldValue).add(newValue));
    int32_t value = 0;
    const int result = Vorlix::SystemInfo::getRegNumber(markerKeyPath, markerName, value);
    if (result == kRegRead) {
        if (value == oldValue && Vorlix::SystemInfo::setRegNumber(markerKeyPath, markerName, newValue) != 0) {
            debug(1, "Change marker: Failed to change Registry marker \"%s\" from \"%i\" to \"%i\"",
                  ParameterList().add(markerName).add(oldValue).add(newValue));
        }
    } else if (result == kRegMissing) {
        if (Vorlix::SystemInfo::setRegNumber(markerKeyPath, markerName, newValue) != 0) {
            debug(1, "Change marker: Failed to set missing Registry marker \"%s\"",
                  ParameterList().add(markerName));
        }
    } else {
        debug(1, "Failed to change %s", ParameterList().add(markerName));
    }
}
