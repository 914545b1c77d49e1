// ProcessInfoProbe.h - asks a monitored application for its process id the way the watchdog
// does (the watchdog's process-information query, from a mailslot of the caller's own); the user
// tag that every per-user IPC name ends with; and the processes that run a given program.
//
// Win32 tool code, shared by the reference application, the demo and the watchdog's tests.
#pragma once

#include "Foundation/Win32.h"
#include "VorlixSentinel/SentinelProtocolWin32.h"

#include <tlhelp32.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace ReferenceApp {

// The user's instance tag, as the watchdog computes it.
inline std::string userTag()
{
    return SentinelProtocol::currentInstanceTag();
}

// The ids of the processes whose program file is named `exeName` (any case), from the system's
// process table: what the watchdog started or attached, whether or not it answers queries.
inline std::vector<uint32_t> processesNamed(const std::string& exeName)
{
    std::vector<uint32_t> ids;
    Vorlix::FileHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) {
        return ids;
    }
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot.get(), &entry); more;
         more = Process32Next(snapshot.get(), &entry)) {
        if (_stricmp(entry.szExeFile, exeName.c_str()) == 0) {
            ids.push_back(entry.th32ProcessID);
        }
    }
    return ids;
}

// Asks the application with IPC name `id` for its process id; 0 when it does not answer in time.
// One mailslot serves every query of the probe: a late answer of an application asked before
// names that application and is not taken for another one's.
// When the process was created, in milliseconds of the system clock; 0 when it cannot be asked
// (an ended process whose id is gone among them).
inline int64_t processCreationMs(uint32_t pid)
{
    Vorlix::KernelHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!process || !GetProcessTimes(process.get(), &created, &exited, &kernel, &user)) {
        return 0;
    }
    return static_cast<int64_t>((static_cast<uint64_t>(created.dwHighDateTime) << 32) |
                                created.dwLowDateTime) /
           10000;
}

class Probe {
public:
    explicit Probe(const std::string& prefix = "SentinelProbe")
        : query(prefix + std::to_string(GetCurrentProcessId()), true)
    {
    }

    uint32_t processId(const std::string& id,
                       std::chrono::milliseconds wait = std::chrono::milliseconds(2000))
    {
        std::string reply;
        uint32_t pid = 0;
        uint32_t tid = 0;
        if (query.ask(SentinelProtocol::applicationServer(id, userTag()), wait, reply) !=
                SentinelProtocol::ProcessInfoQuery::ANSWERED ||
            !SentinelProtocol::parseProcessInfo(reply, pid, tid)) {
            return 0;
        }
        return pid;
    }

    // Polls until the application answers with a process id other than `other`.
    uint32_t waitForProcess(const std::string& id, std::chrono::milliseconds deadline, uint32_t other = 0)
    {
        const auto end = std::chrono::steady_clock::now() + deadline;
        for (;;) {
            const uint32_t pid = processId(id, std::chrono::milliseconds(700));
            if (pid != 0 && pid != other) {
                return pid;
            }
            if (std::chrono::steady_clock::now() >= end) {
                return 0;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }

private:
    SentinelProtocol::ProcessInfoQuery query;
};

} // namespace ReferenceApp
