// LogMessengerIPC.h - the messenger that writes every record to its log file and also offers
// catalogued records to the suite's core service as "LOGMSG" messages (or only offers them).
//
// No platform headers here; the client's transport is the IPC layer's.
#pragma once

#include "IPC/IPCClient.h"
#include "Logger/LogMessenger.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace Vorlix {

class LogMessengerIPC : public LogMessenger {
public:
    static constexpr const char* kCoreServer = "Vorlix_Core";

    // Without `writeLines` the messenger only offers catalogued records to the core service and
    // writes nothing, for a process that must leave the log file alone (a watchdog refused because
    // another one of its user runs and writes that file).
    explicit LogMessengerIPC(bool writeLines = true) : localLines(writeLines) {}
    ~LogMessengerIPC() override = default;

    // The local write's result (true when there is none to make); false also when a catalogued
    // record cannot be offered (no client could be made). A core service that is not running
    // changes nothing.
    bool deliver(const std::string& recordText) override;

    // How long one forwarding waits for the machine's write guard (see MailSlot). A record that
    // could not be forwarded because another writer held the guard that long is dropped and
    // counted; the count goes to the local log at most once a second. Takes effect for the client
    // made by the next forwarding, so it is set before the first record.
    void setGuardWait(uint32_t milliseconds) { guardWaitMs = milliseconds; }

private:
    // Counts a record dropped at a busy guard (`droppedRecord`, null when none was) and writes the
    // note of the count when one is due.
    void noteDropped(const std::string* droppedRecord);

    const bool localLines;
    std::atomic<uint32_t> guardWaitMs{MailSlot::DEFAULT_GUARD_WAIT_MS};
    std::mutex clientLock; // threads that forward their first records together make one client
    std::unique_ptr<IPCClient> client;
    // The records dropped since the last note, the time of the first of them and of that note.
    std::mutex droppedLock;
    uint32_t droppedCount = 0;
    int32_t noteApplication = 0;
    int32_t noteModule = 0;
    std::chrono::steady_clock::time_point firstDropped;
    std::chrono::steady_clock::time_point lastNote;
    bool noted = false; // a note was written: lastNote holds its time
};

} // namespace Vorlix
