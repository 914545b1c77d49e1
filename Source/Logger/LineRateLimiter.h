// LineRateLimiter.h - at most one line of a kind per period, the ones left out counted and named
// by the next line that is written, or by a line of their own once the period has passed.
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
    // that started again: that line is written. Any thread may ask.
    bool admit(int64_t nowMs, std::string& note);

    // Whether the lines left out since the last written one are to be named now, by a line of
    // their own: true when some were left out and a whole period has passed since the last
    // written line (or the clock started again, as for admit). Then `note` is the text to append
    // to the line's own text: " ... N more like it in the last S s were not logged." (without the
    // span after a clock that started again), and the named line counts as a written one, so
    // that the next line of the kind keeps to the period. Otherwise false, and nothing changes.
    // Called now and then by the writer of the lines (there is no timer here), so that a
    // flood followed by silence still leaves its count in the log.
    bool flush(int64_t nowMs, std::string& note);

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

// The same count as flush writes it, after the text of the line left out.
std::string leftOutFlushNote(uint64_t count, int64_t elapsedMs);

} // namespace Vorlix
