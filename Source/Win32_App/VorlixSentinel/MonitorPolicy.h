// MonitorPolicy.h - the status monitor's decisions: its timers, the registry markers, the restart
// rule and the operators' requests, as pure functions of monotonic tick readings the caller
// passes in.
//
// Portable: no platform headers, so the decisions can be tested as tables over any clock.
#pragma once

#include "Foundation/StringUtils.h"
#include "VorlixSentinel/SentinelProtocol.h"

#include <cstdint>
#include <initializer_list>
#include <string>

namespace SentinelPolicy {

constexpr int32_t kAlivePeriod = 30;
constexpr int32_t kMarkerPeriod = 5;
constexpr int32_t kCheckPeriod = 5;
constexpr int32_t kRestartWindow = 10800; // 3 hours after the last successful start
constexpr int32_t kRestartLimit = 3;

// The same periods in milliseconds of the monotonic tick, which the timers count: a system clock
// set back or forward moves no timer.
constexpr int64_t kAlivePeriodMs = int64_t{kAlivePeriod} * 1000;
constexpr int64_t kMarkerPeriodMs = int64_t{kMarkerPeriod} * 1000;
constexpr int64_t kCheckPeriodMs = int64_t{kCheckPeriod} * 1000;
constexpr int64_t kRestartWindowMs = int64_t{kRestartWindow} * 1000;

// Timers of the status monitor, in milliseconds of the monotonic tick.
struct MonitorTimers {
    int64_t nextAlive = 0;
    int64_t nextMarker = 0;
    int64_t nextCheck = 0;

    // Armed at thread start `start`: the first pass reads the markers and then, unless they
    // forbid it, checks the applications at once. A watchdog started while its checks are
    // suspended so checks nothing.
    static MonitorTimers armed(int64_t start)
    {
        return {start + kAlivePeriodMs, start, start - kCheckPeriodMs};
    }
};

// A timer is due once the pass's tick reading has reached it; a due timer is re-armed to a fresh
// reading plus its period. Answers whether it was due.
inline bool fire(int64_t& next, int64_t passTick, int64_t freshTick, int64_t periodMs)
{
    if (passTick < next) {
        return false;
    }
    next = freshTick + periodMs;
    return true;
}

// An application is started again no sooner than one check period after its previous start by
// the watchdog, however soon it ended: a crash loop runs no faster than the checks would find it.
constexpr int64_t kRestartSpacingMs = kCheckPeriodMs;

// Milliseconds until an application that ended may be started again, by the monotonic clock: 0
// once the spacing has passed since its last start, or when the watchdog never started it
// (`lastStartTick` 0).
inline int64_t restartHoldMs(uint64_t lastStartTick, uint64_t nowTick)
{
    if (lastStartTick == 0 || nowTick >= lastStartTick + static_cast<uint64_t>(kRestartSpacingMs)) {
        return 0;
    }
    return static_cast<int64_t>(lastStartTick + static_cast<uint64_t>(kRestartSpacingMs) - nowTick);
}

// The longest the status monitor sleeps: however its timers stand, it looks again within one
// check period.
constexpr int64_t kLongestMonitorWaitMs = kCheckPeriodMs;

// How long the status monitor may sleep at tick `nowTick` before one of its timers is due; some
// other work (a held restart, a deadline, a DIE to try again) is due in `otherDueMs` (negative
// when none is waiting). 0 when something is due now.
inline int64_t monitorWaitMs(const MonitorTimers& timers, int64_t nowTick, int64_t otherDueMs)
{
    int64_t wait = kLongestMonitorWaitMs;
    for (const int64_t next : {timers.nextAlive, timers.nextMarker, timers.nextCheck}) {
        if (next <= nowTick) {
            return 0;
        }
        wait = next - nowTick < wait ? next - nowTick : wait;
    }
    if (otherDueMs >= 0 && otherDueMs < wait) {
        wait = otherDueMs;
    }
    return wait;
}

// The results of a registry number read that the marker decisions tell apart.
using SentinelProtocol::kRegMissing;
using SentinelProtocol::kRegRead;

enum MarkerVerdict {
    MARKERS_RUN,           // check the applications
    MARKERS_PAUSE,         // the per-instance marker suspends application checks
    MARKERS_STOP_MISSING,  // machine-wide marker missing: stop
    MARKERS_STOP_SHUTDOWN, // machine-wide marker holds 2: stop
    MARKERS_STOP_RECREATE, // per-instance marker missing: write it with 1, then stop
};

// `machineResult`/`instanceResult` are the read results, the values count only when read. A marker
// that is present but no 32-bit number is no stop request (machine-wide) and pauses the checks
// (per-instance), the cautious reading of each.
inline MarkerVerdict judgeMarkers(int machineResult, int32_t machineValue, int instanceResult,
                                  int32_t instanceValue)
{
    if (machineResult == kRegMissing) {
        return MARKERS_STOP_MISSING;
    }
    if (SentinelProtocol::machineMarkerStops(machineResult, machineValue)) {
        return MARKERS_STOP_SHUTDOWN;
    }
    if (instanceResult == kRegMissing) {
        return MARKERS_STOP_RECREATE;
    }
    if (!SentinelProtocol::instanceChecksRun(instanceResult, instanceValue)) {
        return MARKERS_PAUSE;
    }
    return MARKERS_RUN;
}

// True when the last successful start, at tick `lastSuccessTick`, lies strictly more than the
// window before `nowTick`; always when the watchdog never started the application successfully
// (`lastSuccessTick` 0, as if at the epoch).
inline bool windowPassed(uint64_t lastSuccessTick, uint64_t nowTick)
{
    return lastSuccessTick == 0 || lastSuccessTick + static_cast<uint64_t>(kRestartWindowMs) < nowTick;
}

// A running application's restart counter after a check.
inline int32_t counterWhileRunning(uint64_t lastSuccessTick, int32_t restartCount, uint64_t nowTick)
{
    return windowPassed(lastSuccessTick, nowTick) ? 0 : restartCount;
}

enum StoppedVerdict {
    STOPPED_RESTART, // WARNING 7, count one more restart and start it again
    STOPPED_GIVE_UP, // WARNING 7, ERROR 8, remove the record
    STOPPED_LET_GO,  // no longer active and ended as told: remove the record, no restart
};

inline StoppedVerdict judgeStopped(bool active, uint64_t lastSuccessTick, int32_t restartCount,
                                   uint64_t nowTick)
{
    if (!active) {
        return STOPPED_LET_GO;
    }
    if (windowPassed(lastSuccessTick, nowTick) && restartCount > kRestartLimit) {
        return STOPPED_GIVE_UP;
    }
    return STOPPED_RESTART;
}

// How long an application told to end by an operator has before it is ended by force.
constexpr int64_t kOperatorEndWaitMs = 10000;

// What an operator asks of one application.
enum OperatorAsk { ASK_START, ASK_STOP, ASK_RESTART };

// Where an application stands, as the operator rules see it.
struct OperatorView {
    bool running = false;         // its process runs (also one told to end that has not ended)
    bool restartInFlight = false; // an operator's restart or start: told to end, ended, or held
    bool stopInFlight = false;    // an operator's stop: told to end, its end not handled yet
    // Milliseconds since the start that an operator's request made of the process that runs now;
    // negative when the running process is no such start.
    int64_t sinceOperatorStartMs = -1;
};

enum OperatorVerdict {
    OPERATOR_ALREADY_RESTARTING, // a restart is in flight: answered with it, nothing changes
    OPERATOR_ALREADY_STOPPING,   // a stop is in flight: answered with it, nothing changes
    OPERATOR_JUST_RESTARTED,     // a restart asked again right after an operator's start: done
    OPERATOR_ALREADY_RUNNING,    // a start of a running application
    OPERATOR_START_AFTER_STOP,   // a start while a stop is in flight: started once it has ended
    OPERATOR_TELL_TO_END,        // a stop or restart of a running application
    OPERATOR_START,              // a start or restart of one that does not run (at its moment)
    OPERATOR_STOP_NOW,           // a stop of one that does not run
};

// At most one operator action per application is in flight: a restart or stop asked while one is
// answered with it, and a burst of restarts (one operator's repeated clicks, a script's loop)
// ends and starts the application once.
inline OperatorVerdict judgeOperator(OperatorAsk ask, const OperatorView& view)
{
    if (ask == ASK_START) {
        if (view.stopInFlight) {
            return OPERATOR_START_AFTER_STOP;
        }
        if (view.restartInFlight) {
            return OPERATOR_ALREADY_RESTARTING;
        }
        return view.running ? OPERATOR_ALREADY_RUNNING : OPERATOR_START;
    }
    if (view.restartInFlight) {
        return OPERATOR_ALREADY_RESTARTING;
    }
    if (view.stopInFlight) {
        return OPERATOR_ALREADY_STOPPING;
    }
    if (!view.running) {
        return ask == ASK_STOP ? OPERATOR_STOP_NOW : OPERATOR_START;
    }
    if (ask == ASK_RESTART && view.sinceOperatorStartMs >= 0 &&
        view.sinceOperatorStartMs < kRestartSpacingMs) {
        return OPERATOR_JUST_RESTARTED;
    }
    return OPERATOR_TELL_TO_END;
}

// Milliseconds as seconds with one decimal, for an operator's answer: "1.2 s".
inline std::string secondsText(int64_t milliseconds)
{
    const int64_t tenths = (milliseconds < 0 ? 0 : milliseconds) / 100;
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " s";
}

// A peer's text made safe for one debug line (see escapeControlBytes).
inline std::string escapeForLog(const std::string& text)
{
    return Vorlix::escapeControlBytes(text);
}

} // namespace SentinelPolicy
