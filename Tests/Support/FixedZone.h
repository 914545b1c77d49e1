// FixedZone.h - the local zone of the tests that print or parse local time.
//
// Portable test code. "VLX-2" is two hours east of Greenwich, without daylight saving; it is set
// in TZ before the first DateTime initialises the runtime's zone. Register once per test program
// with AddGlobalTestEnvironment.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace TestSupport {

// Sets TZ and makes the runtime read it again.
inline void setZone(const std::string& zone)
{
#ifdef _WIN32
    _putenv(("TZ=" + zone).c_str());
    _tzset();
#else
    setenv("TZ", zone.c_str(), 1);
    tzset();
#endif
}

class FixedZone : public ::testing::Environment {
public:
    void SetUp() override { setZone("VLX-2"); }
};

// Another zone for the lifetime of the object, then the fixed one again.
class ScopedZone {
public:
    explicit ScopedZone(const std::string& zone) { setZone(zone); }
    ~ScopedZone() { setZone("VLX-2"); }
    ScopedZone(const ScopedZone&) = delete;
    ScopedZone& operator=(const ScopedZone&) = delete;
};

} // namespace TestSupport
