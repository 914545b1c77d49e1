// IPCServer.h - makes this process reachable under a name: a listener thread sleeps until a message
// reaches the mailslot of that name and hands each one addressed to the suite to a handler.
//
// Win32 layer; the platform calls stay in win32/IPCServer.cpp. The handler and the stop flag are
// process-wide, so a process runs one server at a time.
#pragma once

#include "Foundation/CountedHandle.h"
#include "JobInstance/ThreadInstance.h"
#include "Logger/LoggerUnit.h"

#include <string>

namespace Vorlix {

using IPCHandler = void (*)(const std::string& type, const std::string& id, const std::string& text,
                            const std::string& sender);

// Told on the listener's thread when messages cannot reach the server (false, with the reason: its
// mailslot could not be made, for instance because another process holds the name, or the
// listener failed) and when the listener owns its mailslot (true, with an empty reason), at its
// start and again after the name was taken.
using IPCReachabilityHandler = void (*)(bool reachable, const std::string& reason);

class IPCServer {
public:
    static constexpr int32_t LOGGER_MODULE = 6; // "IPC"
    // While another process holds the name, the listener tries to make its mailslot this often.
    static constexpr uint32_t NAME_RETRY_MS = 5000;

    // Starts the listener and returns without waiting for the mailslot to exist.
    IPCServer(const std::string& name, CountedHandle<LogDispatcher> dispatcher, IPCHandler handler,
              IPCReachabilityHandler reachability = nullptr);
    virtual ~IPCServer();

    IPCServer(const IPCServer&) = delete;
    IPCServer& operator=(const IPCServer&) = delete;

    // Asks the listener to end and waits for it, up to 10 seconds.
    void stop();

    const std::string& getName() const { return name; }

private:
    CountedHandle<ThreadInstance> listener;
    CountedHandle<LoggerUnit> logger;
    std::string name;
};

} // namespace Vorlix
