// MonitorPolicyTest.cpp - the status monitor's timers, marker decisions, restart rule and operator
// rules, as tables over monotonic tick readings.
//
// Portable test code.
#include "VorlixSentinel/MonitorPolicy.h"

#include <gtest/gtest.h>

#include <vector>

using namespace SentinelPolicy;

namespace {

// A tick past 32 bits (the millisecond count of a long uptime).
constexpr int64_t T0 = 5000000000;
constexpr int64_t kSecond = 1000;
constexpr int64_t kHour = 3600 * kSecond;

} // namespace

TEST(MonitorPolicy, TimersArmAndFire)
{
    MonitorTimers timers = MonitorTimers::armed(T0);
    EXPECT_EQ(timers.nextAlive, T0 + 30 * kSecond);
    EXPECT_EQ(timers.nextMarker, T0) << "the markers are read before the first check";

    // The first pass checks the applications at once; the next check is a period after a fresh
    // reading of the tick, not after the pass's reading.
    EXPECT_TRUE(fire(timers.nextCheck, T0, T0 + 2000, kCheckPeriodMs));
    EXPECT_EQ(timers.nextCheck, T0 + 7000);
    EXPECT_FALSE(fire(timers.nextCheck, T0 + 6999, T0 + 6999, kCheckPeriodMs));
    EXPECT_EQ(timers.nextCheck, T0 + 7000);
    EXPECT_TRUE(fire(timers.nextCheck, T0 + 7000, T0 + 7000, kCheckPeriodMs)) << "due once reached";
    EXPECT_TRUE(fire(timers.nextMarker, T0, T0, kMarkerPeriodMs));
    EXPECT_FALSE(fire(timers.nextMarker, T0 + 4999, T0 + 4999, kMarkerPeriodMs));
    EXPECT_TRUE(fire(timers.nextMarker, T0 + 9000, T0 + 9000, kMarkerPeriodMs));
    EXPECT_EQ(timers.nextMarker, T0 + 14000);
}

TEST(MonitorPolicy, MarkerDecisions)
{
    struct Case {
        int machineResult;
        int32_t machineValue;
        int instanceResult;
        int32_t instanceValue;
        MarkerVerdict expected;
        const char* why;
    };
    const Case cases[] = {
        {kRegRead, 1, kRegRead, 1, MARKERS_RUN, "both markers at 1"},
        {kRegRead, 0, kRegRead, 1, MARKERS_RUN, "machine-wide marker at any value but 2 runs on"},
        {kRegMissing, 0, kRegRead, 1, MARKERS_STOP_MISSING, "machine-wide marker deleted"},
        {kRegRead, 2, kRegRead, 1, MARKERS_STOP_SHUTDOWN, "machine-wide marker at 2"},
        {kRegRead, 2, kRegMissing, 0, MARKERS_STOP_SHUTDOWN, "the machine-wide marker is read first"},
        {3, 0, kRegRead, 1, MARKERS_RUN, "machine-wide marker not a number: no stop request"},
        {kRegRead, 1, kRegMissing, 0, MARKERS_STOP_RECREATE, "per-instance marker deleted"},
        {kRegRead, 1, kRegRead, 0, MARKERS_PAUSE, "per-instance marker 0 pauses"},
        {kRegRead, 1, kRegRead, 3, MARKERS_PAUSE, "per-instance marker 3 pauses"},
        {kRegRead, 1, kRegRead, -1, MARKERS_PAUSE, "per-instance marker -1 pauses"},
        {kRegRead, 1, 3, 0, MARKERS_PAUSE, "per-instance marker not a number pauses"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(judgeMarkers(c.machineResult, c.machineValue, c.instanceResult, c.instanceValue),
                  c.expected);
    }
}

TEST(MonitorPolicy, RestartRule)
{
    struct Case {
        bool active;
        int64_t lastSuccess; // tick of the last successful start; 0: never
        int32_t restartCount;
        int64_t now;
        StoppedVerdict expected;
        const char* why;
    };
    const Case cases[] = {
        {true, T0, 0, T0 + 5 * kSecond, STOPPED_RESTART, "first crash"},
        {true, T0, 10, T0 + kHour, STOPPED_RESTART, "within the window every crash is restarted"},
        {true, T0, 100, T0 + 3 * kHour, STOPPED_RESTART, "exactly at the window's end is still within"},
        {true, T0, 3, T0 + 3 * kHour + 1, STOPPED_RESTART, "after the window, a counter of 3 is restarted"},
        {true, T0, 4, T0 + 3 * kHour + 1, STOPPED_GIVE_UP, "after the window, a counter above 3 gives up"},
        {true, 0, 4, T0, STOPPED_GIVE_UP, "never started successfully: as if at the epoch"},
        {true, 0, 4, 1000, STOPPED_GIVE_UP, "never started, early in the uptime"},
        {false, T0, 0, T0 + 5 * kSecond, STOPPED_LET_GO, "inactive and ended as told: not restarted"},
        {false, T0, 9, T0 + 4 * kHour, STOPPED_LET_GO, "inactive beats the give-up rule"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(judgeStopped(c.active, static_cast<uint64_t>(c.lastSuccess), c.restartCount,
                               static_cast<uint64_t>(c.now)),
                  c.expected);
    }
}

TEST(MonitorPolicy, CounterClearedAfterThreeHoursOfRunning)
{
    EXPECT_EQ(counterWhileRunning(T0, 5, T0 + 3 * kHour), 5);
    EXPECT_EQ(counterWhileRunning(T0, 5, T0 + 3 * kHour + 1), 0);
    EXPECT_EQ(counterWhileRunning(0, 5, 1), 0) << "attached, never started: the window lies far back";
}

TEST(MonitorPolicy, EscapesPeerTextForOneLogLine)
{
    struct Case {
        const char* text;
        const char* expected;
        const char* why;
    };
    const Case cases[] = {
        {"Vorlix_Core", "Vorlix_Core", "plain text stays"},
        {"C:\\bin\\x.exe|-a", "C:\\bin\\x.exe|-a", "paths and the request separator stay"},
        {"a\r\nFATAL forged", "a\\x0D\\x0AFATAL forged", "CR and LF cannot start a new line"},
        {"p\x1A"
         "q\x1B",
         "p\\x1Aq\\x1B", "parameter and field separators"},
        {"\x7F", "\\x7F", "DEL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(escapeForLog(c.text), c.expected);
    }
}

TEST(MonitorPolicy, RestartSpacing)
{
    constexpr uint64_t kStartTick = 4000000000u; // past 32 bits: the tick count of a long uptime
    struct Case {
        uint64_t lastStartTick;
        uint64_t now;
        int64_t expected;
        const char* why;
    };
    const Case cases[] = {
        {0, 10, 0, "never started by the watchdog (attached): at once"},
        {kStartTick, kStartTick, 5000, "ended at its start: a whole check period"},
        {kStartTick, kStartTick + 1200, 3800, "ended after 1.2 s"},
        {kStartTick, kStartTick + 4999, 1, "a millisecond short"},
        {kStartTick, kStartTick + 5000, 0, "exactly one period: at once"},
        {kStartTick, kStartTick + 3600000, 0, "after a long run: at once"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(restartHoldMs(c.lastStartTick, c.now), c.expected);
    }
}

TEST(MonitorPolicy, MonitorSleepsUntilItsNextTimer)
{
    const MonitorTimers timers{T0 + 30000, T0 + 5000, T0 + 5000};
    struct Case {
        int64_t now;
        int64_t otherDue;
        int64_t expected;
        const char* why;
    };
    const Case cases[] = {
        {T0, -1, 5000, "the checks 5 s away"},
        {T0 + 400, -1, 4600, "part of a second has passed"},
        {T0 + 4999, -1, 1, "a millisecond before: never 0 while nothing is due"},
        {T0 + 5000, -1, 0, "due now"},
        {T0 + 7000, -1, 0, "overdue"},
        {T0, 1200, 1200, "a held restart or a deadline comes first"},
        {T0, 0, 0, "other work due now"},
        {T0, 9000, 5000, "other work later than the timers"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(monitorWaitMs(timers, c.now, c.otherDue), c.expected);
    }
    // The alive report alone is due first once the checks have moved on.
    EXPECT_EQ(monitorWaitMs(MonitorTimers{T0 + 2000, T0 + 5000, T0 + 5000}, T0, -1), 2000);
}

// The monitor's passes simulated over a minute of the tick, each pass at the moment the previous
// one's wait ended, while the system clock is set back or forward an hour part way through: the
// timers take tick readings only, so the markers are read every 5 s, the checks run every 5 s, a
// held restart comes at its moment and the restart window counts three hours of the tick. The
// wall clock only stamps what the passes log. (Timers on the system clock read no marker for an
// hour after the clock was set back.)
TEST(MonitorPolicy, ClockSetBackOrForwardMovesNoTimer)
{
    struct Case {
        int64_t stepMs;                    // the system clock's step, 12.3 s into the run
        std::vector<int64_t> markerStamps; // the wall clock's seconds at the marker reads, from 0
        const char* why;
    };
    const Case cases[] = {
        {-kHour,
         {0, 5, 10, -3585, -3580, -3575, -3570, -3565, -3560, -3555, -3550, -3545},
         "set back an hour"},
        {kHour, {0, 5, 10, 3615, 3620, 3625, 3630, 3635, 3640, 3645, 3650, 3655}, "set forward an hour"},
        {0, {0, 5, 10, 15, 20, 25, 30, 35, 40, 45, 50, 55}, "left alone"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const auto wallSecondsAt = [&](int64_t tick) {
            return ((tick - T0) + (tick - T0 >= 12300 ? c.stepMs : 0)) / 1000;
        };
        MonitorTimers timers = MonitorTimers::armed(T0);
        std::vector<int64_t> markers;
        std::vector<int64_t> stamps;
        std::vector<int64_t> checks;
        // An application started at 22.5 s ends 1.2 s later (its end wakes the monitor): its
        // restart is held until 27.5 s, between two checks.
        const uint64_t started = static_cast<uint64_t>(T0 + 22500);
        const int64_t endedAt = T0 + 23700;
        int64_t heldRestartAt = -1;
        int64_t tick = T0;
        while (tick < T0 + 60000) {
            if (fire(timers.nextMarker, tick, tick, kMarkerPeriodMs)) {
                markers.push_back(tick - T0);
                stamps.push_back(wallSecondsAt(tick));
            }
            if (fire(timers.nextCheck, tick, tick, kCheckPeriodMs)) {
                checks.push_back(tick - T0);
            }
            fire(timers.nextAlive, tick, tick, kAlivePeriodMs);
            int64_t held = -1;
            if (tick >= endedAt && heldRestartAt < 0) {
                held = restartHoldMs(started, static_cast<uint64_t>(tick));
                if (held == 0) {
                    heldRestartAt = tick - T0;
                    held = -1;
                }
            }
            int64_t wait = monitorWaitMs(timers, tick, held);
            ASSERT_GT(wait, 0) << "nothing is due right after a pass";
            if (tick < endedAt && tick + wait > endedAt) {
                wait = endedAt - tick; // the process's end ends the sleep
            }
            tick += wait;
        }
        std::vector<int64_t> every5s;
        for (int64_t at = 0; at < 60000; at += 5000) {
            every5s.push_back(at);
        }
        EXPECT_EQ(markers, every5s);
        EXPECT_EQ(checks, every5s);
        EXPECT_EQ(stamps, c.markerStamps) << "the log keeps the wall clock";
        EXPECT_EQ(heldRestartAt, 27500) << "one check period after the start";
        // Three hours of the tick after the last successful start, whatever the wall clock said.
        EXPECT_EQ(judgeStopped(true, started, 4, started + static_cast<uint64_t>(3 * kHour)),
                  STOPPED_RESTART);
        EXPECT_EQ(judgeStopped(true, started, 4, started + static_cast<uint64_t>(3 * kHour + 1)),
                  STOPPED_GIVE_UP);
    }
}

TEST(MonitorPolicy, OperatorRequestsOnePerApplicationInFlight)
{
    struct Case {
        OperatorAsk ask;
        bool running;
        bool restartInFlight;
        bool stopInFlight;
        int64_t sinceOperatorStart;
        OperatorVerdict expected;
        const char* why;
    };
    const Case cases[] = {
        {ASK_RESTART, true, false, false, -1, OPERATOR_TELL_TO_END, "restart of a running application"},
        {ASK_STOP, true, false, false, -1, OPERATOR_TELL_TO_END, "stop of a running application"},
        {ASK_RESTART, true, true, false, -1, OPERATOR_ALREADY_RESTARTING, "restart while restarting"},
        {ASK_STOP, true, true, false, -1, OPERATOR_ALREADY_RESTARTING, "stop while restarting"},
        {ASK_RESTART, false, true, false, -1, OPERATOR_ALREADY_RESTARTING,
         "ended, its restart not yet made: no second start"},
        {ASK_START, false, true, false, -1, OPERATOR_ALREADY_RESTARTING, "start while a restart is held"},
        {ASK_START, true, true, false, -1, OPERATOR_ALREADY_RESTARTING, "start while restarting"},
        {ASK_RESTART, true, false, true, -1, OPERATOR_ALREADY_STOPPING, "restart while stopping"},
        {ASK_STOP, true, false, true, -1, OPERATOR_ALREADY_STOPPING, "stop while stopping"},
        {ASK_START, true, false, true, -1, OPERATOR_START_AFTER_STOP, "start while stopping: after its end"},
        {ASK_RESTART, true, false, false, 300, OPERATOR_JUST_RESTARTED,
         "restart 0.3 s after an operator's start: the same burst"},
        {ASK_RESTART, true, false, false, 4999, OPERATOR_JUST_RESTARTED, "a millisecond inside the spacing"},
        {ASK_RESTART, true, false, false, 5000, OPERATOR_TELL_TO_END, "one check period later: restarted"},
        {ASK_STOP, true, false, false, 300, OPERATOR_TELL_TO_END, "a stop right after a start is obeyed"},
        {ASK_START, true, false, false, -1, OPERATOR_ALREADY_RUNNING, "start of a running application"},
        {ASK_START, false, false, false, -1, OPERATOR_START, "start of a stopped application"},
        {ASK_RESTART, false, false, false, -1, OPERATOR_START, "restart of a stopped application"},
        {ASK_STOP, false, false, false, -1, OPERATOR_STOP_NOW, "stop of one that does not run"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        OperatorView view;
        view.running = c.running;
        view.restartInFlight = c.restartInFlight;
        view.stopInFlight = c.stopInFlight;
        view.sinceOperatorStartMs = c.sinceOperatorStart;
        EXPECT_EQ(judgeOperator(c.ask, view), c.expected);
    }
    EXPECT_EQ(secondsText(1234), "1.2 s");
    EXPECT_EQ(secondsText(0), "0.0 s");
    EXPECT_EQ(secondsText(10000), "10.0 s");
}
