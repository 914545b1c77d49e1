// LineRateLimiter.h - at most one line of a kind per period, the ones left out counted and named
// by the next line that is written.
//
// Portable: the caller passes the time, a monotonic count of milliseconds, so nothing here asks a
// clock. Made for the lines a peer can make us write at will (a flood of unusable datagrams), so
// that such a flood costs the log one line a second, not one line a datagram.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace Vorlix {

class LineRateLimiter {
public:
    static constexpr int64_t kDefaultPeriodMs = 1000;

    explicit LineRateLimiter(int64_t periodMs = kDefaultPeriodMs) : period(periodMs) {}

    LineRateLimiter(const LineRateLimiter&) = delete;
    LineRateLimiter& operator=(const LineRateLimiter&) = delete;

    // Whether a line asked for at `nowMs` is written. The first line is, and after it the first
    // one a whole period after the last written line; the others are counted. When the line is
    // written, `note` is the text to append to it: empty when nothing was left out since the last
    // written line, else " (N more like it in the last S s were not logged)" with S the time since
    // that line. A time a whole period or more before the last written line is taken for a clock
    // that started again: that line is written. Lines left out at the end of a burst are named only
    // by the next line of the kind: nothing writes them by itself when all is quiet (there is no
    // timer). Any thread may ask.
    bool admit(int64_t nowMs, std::string& note);

private:
    const int64_t period;
    // Guards the three below: taken for a few instructions, so a spin suffices, and unlike a mutex
    // it needs no destructor (see the .cpp).
    std::atomic_flag busy = ATOMIC_FLAG_INIT;
    bool written = false;
    int64_t lastWrittenMs = 0;
    uint64_t leftOut = 0;
};

// The note of `count` lines left out over `elapsedMs` milliseconds, as admit writes it; a negative
// time leaves the span out.
std::string leftOutNote(uint64_t count, int64_t elapsedMs);

} // namespace Vorlix
