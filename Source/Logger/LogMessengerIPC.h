// LogMessengerIPC.h - the messenger that writes every record to its log file and also offers
// catalogued records to the suite's core service as "LOGMSG" messages (or only offers them).
//
// No platform headers here; the client's transport is the IPC layer's.
#pragma once

#include "IPC/IPCClient.h"
#include "Logger/LogMessenger.h"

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

private:
    const bool localLines;
    std::mutex clientLock; // threads that forward their first records together make one client
    std::unique_ptr<IPCClient> client;
};

} // namespace Vorlix
