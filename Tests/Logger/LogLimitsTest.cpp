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

TEST(LogArchives, OldestBeyondTheKeptCountOrderedByTimeThenCounter)
{
    const std::vector<std::string> directory = {
        "x.log",
        "x_20080302T140309_10.log",
        "x_20080302T140309_9.log",
        "x_20080301T235959_11.log", // earlier opening time, higher counter: older
        "x_bob_20070101T000000_1.log",
        "x_20090101T000000_1.log",
        "notes.txt",
        "y_20000101T000000_1.log",
    };
    struct Case {
        int32_t keep;
        std::vector<std::string> doomed;
    };
    const Case cases[] = {
        {0, {}},
        {-1, {}},
        {4, {}},
        {5, {}},
        {3, {"x_20080301T235959_11.log"}},
        {2, {"x_20080301T235959_11.log", "x_20080302T140309_9.log"}},
        {1, {"x_20080301T235959_11.log", "x_20080302T140309_9.log", "x_20080302T140309_10.log"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("keep " + std::to_string(c.keep));
        EXPECT_EQ(archivesBeyond(directory, "x", "log", c.keep), c.doomed);
    }
    EXPECT_TRUE(archivesBeyond({}, "x", "log", 1).empty());
}

TEST(LineRateLimiter, OneLineAPeriodAndTheCountOfTheRest)
{
    // Each step asks at a time; a written line gives its note, a left-out one nothing.
    struct Step {
        int64_t at;
        bool written;
        const char* note;
    };
    const Step steps[] = {
        {5000, true, ""},  // the first line of a burst at once
        {5000, false, ""}, // the rest of the period counted
        {5400, false, ""},
        {5999, false, ""},
        {6000, true, " (3 more like it in the last 1.0 s were not logged)"},
        {6500, false, ""},
        {7250, true, " (1 more like it in the last 1.2 s was not logged)"},
        {60000, true, ""},  // after a quiet time: nothing left out
        {59990, false, ""}, // a reading a little behind (another thread's) is within the period
        {61000, true, " (1 more like it in the last 1.0 s was not logged)"},
        {10, true, ""}, // a clock that started again: written at once
        {500, false, ""},
        {900000, true, " (1 more like it in the last 899.9 s was not logged)"},
        {2000, true, ""},
        {2100, false, ""},
        {100, true, " (1 more like it was not logged)"}, // started again: over how long is unknown
    };
    LineRateLimiter limiter;
    int index = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE("step " + std::to_string(index++) + " at " + std::to_string(s.at));
        std::string note = "unchanged";
        EXPECT_EQ(limiter.admit(s.at, note), s.written);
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
