// LineRateLimiter.cpp - the once-a-period rule of the lines a peer can make us write.
//
// Portable: no platform headers; must stay so (built natively with the sanitizers).
#include "Logger/LineRateLimiter.h"

#include <thread>
#include <type_traits>

namespace Vorlix {

// The limiters are objects of namespace scope in the programs: none may need a destructor that
// could run while another thread still logs at the process's end.
static_assert(std::is_trivially_destructible<LineRateLimiter>::value,
              "a rate limiter must be trivially destructible");

namespace {

// Holds a limiter's spin flag for the scope.
class Hold {
public:
    explicit Hold(std::atomic_flag& f) : flag(f)
    {
        while (flag.test_and_set(std::memory_order_acquire)) {
            std::this_thread::yield();
        }
    }
    ~Hold() { flag.clear(std::memory_order_release); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

private:
    std::atomic_flag& flag;
};

// The span of a note: the time since the last written line, or -1 when unknown (a clock that
// started again).
int64_t spanOf(bool written, int64_t since)
{
    return written && since >= 0 ? since : -1;
}

// "N more like it in the last S s were not logged", the words both notes share.
std::string leftOutWords(uint64_t count, int64_t elapsedMs)
{
    const std::string verb = count == 1 ? " was" : " were";
    if (elapsedMs < 0) {
        return std::to_string(count) + " more like it" + verb + " not logged";
    }
    // Tenths of a second, rounded down: "1.0 s" for a burst that a period ended.
    const int64_t tenths = elapsedMs / 100;
    return std::to_string(count) + " more like it in the last " + std::to_string(tenths / 10) + "." +
           std::to_string(tenths % 10) + " s" + verb + " not logged";
}

} // namespace

bool LineRateLimiter::admit(int64_t nowMs, std::string& note)
{
    uint64_t count = 0;
    int64_t elapsed = 0;
    {
        const Hold hold(busy);
        // A time a little before the last written line (two threads' readings, taken in the other
        // order) counts as within the period. One a whole period or more before it comes from a
        // clock that started again (another clock, a test's): the line is written, and its note
        // cannot say over how long.
        const int64_t since = nowMs - lastWrittenMs;
        if (written && since < period && since > -period) {
            ++leftOut;
            return false;
        }
        count = leftOut;
        elapsed = spanOf(written, since);
        written = true;
        lastWrittenMs = nowMs;
        leftOut = 0;
    }
    note = count == 0 ? std::string() : leftOutNote(count, elapsed);
    return true;
}

bool LineRateLimiter::flush(int64_t nowMs, std::string& note)
{
    uint64_t count = 0;
    int64_t elapsed = 0;
    {
        const Hold hold(busy);
        // Lines are left out only after a written one, so `written` holds whenever some wait.
        const int64_t since = nowMs - lastWrittenMs;
        if (leftOut == 0 || (since < period && since > -period)) {
            return false;
        }
        count = leftOut;
        elapsed = spanOf(written, since);
        lastWrittenMs = nowMs;
        leftOut = 0;
    }
    note = leftOutFlushNote(count, elapsed);
    return true;
}

std::string leftOutNote(uint64_t count, int64_t elapsedMs)
{
    return " (" + leftOutWords(count, elapsedMs) + ")";
}

std::string leftOutFlushNote(uint64_t count, int64_t elapsedMs)
{
    return " ... " + leftOutWords(count, elapsedMs) + ".";
}

} // namespace Vorlix
