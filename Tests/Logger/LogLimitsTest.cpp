// LogLimitsTest.cpp - what bounds the log: the choice of the archives to delete beyond the kept
// count, and the once-a-second rule of the lines a peer can make us write.
//
// Pure logic; runs under Wine and in the native sanitizer build.
#include "Logger/LineRateLimiter.h"
#include "Logger/LogArchives.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace Vorlix;

namespace {

TEST(LogArchives, NamesOfThisLogsArchivesOnly)
{
    struct Case {
        const char* name;
        const char* stem;
        const char* extension;
        bool matches;
        const char* stamp;
        uint64_t counter;
    };
    const Case cases[] = {
        {"sentinel_20080302T140309_4.log", "sentinel", "log", true, "20080302T140309", 4},
        {"sentinel_20080302T140309_2147483647.log", "sentinel", "log", true, "20080302T140309", 2147483647},
        {"SENTINEL_20080302T140309_12.LOG", "sentinel", "log", true, "20080302T140309", 12},
        {"sentinel_20080302T140309_7", "sentinel", "", true, "20080302T140309", 7},
        {"my.app_20080302T140309_0.txt", "my.app", "txt", true, "20080302T140309", 0},
        // Another log whose name begins with this one's, and this log's name inside another's.
        {"sentinel_bob_20080302T140309_4.log", "sentinel", "log", false, "", 0},
        {"sentinel_20080302T140309_4.log", "sentinel_bob", "log", false, "", 0},
        {"xsentinel_20080302T140309_4.log", "sentinel", "log", false, "", 0},
        // The live log, and names that are not of the shape.
        {"sentinel.log", "sentinel", "log", false, "", 0},
        {"sentinel_20080302T140309_.log", "sentinel", "log", false, "", 0},
        {"sentinel_20080302T140309_4a.log", "sentinel", "log", false, "", 0},
        {"sentinel_20080302T140309_-4.log", "sentinel", "log", false, "", 0},
        {"sentinel_20080302-140309_4.log", "sentinel", "log", false, "", 0},
        {"sentinel_2008030T2140309_4.log", "sentinel", "log", false, "", 0},
        {"sentinel_20080302T14030_4.log", "sentinel", "log", false, "", 0},
        {"sentinel_20080302T140309_4.log.bak", "sentinel", "log", false, "", 0},
        {"sentinel_20080302T140309_4.txt", "sentinel", "log", false, "", 0},
        {"sentinel_20080302T140309_4", "sentinel", "log", false, "", 0},
        {"sentinel_20080302T140309_4.log", "sentinel", "", false, "", 0},
        {"sentinel_20080302T140309_1234567890123456789.log", "sentinel", "log", false, "", 0},
        {"_20080302T140309_4.log", "", "log", false, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + std::string(" for ") + c.stem + "." + c.extension);
        std::string stamp = "unchanged";
        uint64_t counter = 99;
        EXPECT_EQ(parseArchiveName(c.name, c.stem, c.extension, stamp, counter), c.matches);
        if (c.matches) {
            EXPECT_EQ(stamp, c.stamp);
            EXPECT_EQ(counter, c.counter);
        }
    }
}

TEST(LogArchives, OldestBeyondTheKeptCountOrderedByCounterThenTime)
{
    // Each case is a directory after a rotation that made `justMade`.
    struct Case {
        const char* what;
        std::vector<std::string> directory;
        const char* justMade;
        int32_t keep;
        std::vector<std::string> doomed;
    };
    // The counter went up all along; one opening time is shared, so 10 must come after 9 as numbers.
    const std::vector<std::string> counted = {
        "x.log",
        "x_20080301T235959_8.log",
        "x_20080302T140309_10.log",
        "x_20080302T140309_9.log",
        "x_20080303T000000_11.log",
        "x_bob_20070101T000000_1.log",
        "notes.txt",
        "y_20000101T000000_1.log",
    };
    // A system clock set back (a wrong time corrected, an autumn change of the local time) gives
    // the archives made after it earlier opening times than those made before.
    const std::vector<std::string> setBack = {
        "x.log",
        "x_20261214T100000_5.log",
        "x_20261214T110000_6.log",
        "x_20261214T120000_7.log",
        "x_20261213T120500_8.log",
    };
    // The counter started again (its stored value was lost): it says nothing about age, and the
    // opening time orders the archives.
    const std::vector<std::string> reset = {
        "x.log",
        "x_20261210T100000_41.log",
        "x_20261211T100000_42.log",
        "x_20261212T100000_0.log",
        "x_20261213T100000_1.log",
    };
    const Case cases[] = {
        {"counted, every archive kept", counted, "x_20080303T000000_11.log", 0, {}},
        {"counted, every archive kept", counted, "x_20080303T000000_11.log", -1, {}},
        {"counted, all within the count", counted, "x_20080303T000000_11.log", 4, {}},
        {"counted, all within the count", counted, "x_20080303T000000_11.log", 5, {}},
        {"counted", counted, "x_20080303T000000_11.log", 3, {"x_20080301T235959_8.log"}},
        {"counted",
         counted,
         "x_20080303T000000_11.log",
         2,
         {"x_20080301T235959_8.log", "x_20080302T140309_9.log"}},
        {"counted",
         counted,
         "x_20080303T000000_11.log",
         1,
         {"x_20080301T235959_8.log", "x_20080302T140309_9.log", "x_20080302T140309_10.log"}},
        {"counted, the listing spells the name otherwise",
         counted,
         "X_20080303T000000_11.LOG",
         1,
         {"x_20080301T235959_8.log", "x_20080302T140309_9.log", "x_20080302T140309_10.log"}},
        {"clock set back",
         setBack,
         "x_20261213T120500_8.log",
         1,
         {"x_20261214T100000_5.log", "x_20261214T110000_6.log", "x_20261214T120000_7.log"}},
        {"counter reset", reset, "x_20261213T100000_1.log", 3, {"x_20261210T100000_41.log"}},
        {"counter reset",
         reset,
         "x_20261213T100000_1.log",
         2,
         {"x_20261210T100000_41.log", "x_20261211T100000_42.log"}},
        // Both at once: the stamps and the counter call the just-made archive the oldest; it is
        // kept all the same, and the next oldest go.
        {"counter reset and clock set back",
         reset,
         "x_20261210T100000_41.log",
         2,
         {"x_20261211T100000_42.log", "x_20261212T100000_0.log"}},
        // Without the just-made archive among the names, the counter is not trusted.
        {"just-made archive not listed", setBack, "x_20261215T000000_9.log", 3, {"x_20261213T120500_8.log"}},
        {"just-made archive not named", setBack, "", 3, {"x_20261213T120500_8.log"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ", keep " + std::to_string(c.keep));
        EXPECT_EQ(archivesBeyond(c.directory, "x", "log", c.keep, c.justMade), c.doomed);
    }
    EXPECT_TRUE(archivesBeyond({}, "x", "log", 1, "").empty());
}

// A system clock set back (a wrong time corrected, a step of the time service) gives the next
// archives opening times earlier than those of the archives made before the step. The archive a
// rotation has just made must not be the one its own clean-up deletes: the counter, which every
// rotation raises, says it is the newest.
TEST(LogArchives, ArchiveMadeAfterAClockSetBackIsNotTheOneDeleted)
{
    const std::vector<std::string> directory = {
        "x.log",
        "x_20261214T100000_5.log",
        "x_20261214T110000_6.log",
        "x_20261214T120000_7.log",
        "x_20261213T120500_8.log", // made just now, after the clock went back a day
    };
    EXPECT_EQ(archivesBeyond(directory, "x", "log", 3, "x_20261213T120500_8.log"),
              std::vector<std::string>{"x_20261214T100000_5.log"});
}

TEST(LineRateLimiter, OneLineAPeriodAndTheCountOfTheRest)
{
    // Each step asks at a time, for a line (admit) or for the count of the left-out ones (flush);
    // a true answer gives its note, a false one leaves the note alone.
    enum Ask { ADMIT, FLUSH };
    struct Step {
        Ask ask;
        int64_t at;
        bool written;
        const char* note;
    };
    const Step steps[] = {
        {FLUSH, 0, false, ""},    // nothing written, nothing left out
        {ADMIT, 5000, true, ""},  // the first line of a burst at once
        {FLUSH, 9000, false, ""}, // nothing left out: nothing to name
        {ADMIT, 5000, false, ""}, // the rest of the period counted
        {ADMIT, 5400, false, ""},
        {ADMIT, 5999, false, ""},
        {FLUSH, 5999, false, ""}, // left out, but the period has not passed
        {ADMIT, 6000, true, " (3 more like it in the last 1.0 s were not logged)"},
        {ADMIT, 6500, false, ""},
        {ADMIT, 7250, true, " (1 more like it in the last 1.2 s was not logged)"},
        {ADMIT, 60000, true, ""},  // after a quiet time: nothing left out
        {ADMIT, 59990, false, ""}, // a reading a little behind (another thread's) is within the period
        {ADMIT, 61000, true, " (1 more like it in the last 1.0 s was not logged)"},
        // A flood, then silence: the count is written once its period has passed, and only once.
        {ADMIT, 61500, false, ""},
        {ADMIT, 61600, false, ""},
        {FLUSH, 61999, false, ""},
        {FLUSH, 64250, true, " ... 2 more like it in the last 3.2 s were not logged."},
        {FLUSH, 70000, false, ""},
        // The named count keeps to the period like a written line: the next line within it waits.
        {ADMIT, 64300, false, ""},
        {FLUSH, 65000, false, ""},
        {ADMIT, 65250, true, " (1 more like it in the last 1.0 s was not logged)"},
        {ADMIT, 10, true, ""}, // a clock that started again: written at once
        {ADMIT, 500, false, ""},
        {ADMIT, 900000, true, " (1 more like it in the last 899.9 s was not logged)"},
        {ADMIT, 2000, true, ""},
        {ADMIT, 2100, false, ""},
        {ADMIT, 100, true, " (1 more like it was not logged)"}, // started again: over how long is unknown
        {ADMIT, 200, false, ""},
        {FLUSH, 150, false, ""}, // a reading a little behind
        {FLUSH, 50000, true, " ... 1 more like it in the last 49.9 s was not logged."},
        {ADMIT, 50100, false, ""},
        {FLUSH, 20, true, " ... 1 more like it was not logged."}, // started again
        {ADMIT, 30, false, ""},
    };
    LineRateLimiter limiter;
    int index = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE("step " + std::to_string(index++) + (s.ask == ADMIT ? ": admit at " : ": flush at ") +
                     std::to_string(s.at));
        std::string note = "unchanged";
        EXPECT_EQ(s.ask == ADMIT ? limiter.admit(s.at, note) : limiter.flush(s.at, note), s.written);
        EXPECT_EQ(note, s.written ? s.note : "unchanged");
    }
}

TEST(LineRateLimiter, ThreadsLoseNoCount)
{
    // Four threads ask 2,500 times each within one period, then one line after it: exactly one of
    // the burst is written, and the next line counts every other.
    LineRateLimiter limiter;
    std::atomic<int> written{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 2500; ++i) {
                std::string note;
                if (limiter.admit(100 + i % 500, note)) {
                    ++written;
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(written.load(), 1);
    std::string note;
    ASSERT_TRUE(limiter.admit(5000, note));
    EXPECT_EQ(note.substr(0, 30), " (9999 more like it in the las");
}

} // namespace
