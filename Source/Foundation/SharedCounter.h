// SharedCounter.h - a 32-bit counter that every process opening the same name shares.
//
// Win32 layer (the platform types stay in SharedCounter.cpp). The counter lives in a named
// mapping of the system's paging file, so reading it costs a memory access and no system call: the
// writers of one log file read it before every line to learn of a rotation made by another
// process. It exists while some process holds it open and starts at 0.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace Vorlix {

class SharedCounter {
public:
    // Opens the counter of `name`, creating it when no process holds it; isOpen() tells whether
    // that worked (slashes and backslashes in the name become underscores).
    explicit SharedCounter(const std::string& name);
    ~SharedCounter();

    SharedCounter(const SharedCounter&) = delete;
    SharedCounter& operator=(const SharedCounter&) = delete;

    bool isOpen() const;
    // 0 when the counter could not be opened.
    uint32_t value() const;
    void increment();

private:
    struct Platform;
    std::unique_ptr<Platform> platform;
};

} // namespace Vorlix
