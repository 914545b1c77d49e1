// IPCClient.h - sends the suite's messages to one named server.
//
// Portable header and source (the mailslot's platform calls stay in win32/MailSlot.cpp). A client
// may be shared by several threads and kept across restarts of its server.
#pragma once

#include "IPC/MailSlot.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace Vorlix {

class IPCClient {
public:
    // `guardWaitMs` bounds how long one send waits for the machine's write guard (see MailSlot):
    // a program that must not stall for another process's writes passes a short one.
    explicit IPCClient(const std::string& serverName, uint32_t guardWaitMs = MailSlot::DEFAULT_GUARD_WAIT_MS);
    virtual ~IPCClient();

    IPCClient(const IPCClient&) = delete;
    IPCClient& operator=(const IPCClient&) = delete;

    enum class Outcome {
        SENT,      // the datagram was written
        NO_SERVER, // no server of that name exists: nobody would read it
        NOT_SENT   // the server exists, but the datagram could not be written (a busy write guard)
    };

    // True when the datagram was written; false when the mailslot cannot be opened or written.
    // Throws IPCException only when the transport cannot be created.
    bool send(const std::string& type, const std::string& id, const std::string& text,
              const std::string& sender);
    // As send, telling a server that does not exist from one that could not be written to.
    Outcome trySend(const std::string& type, const std::string& id, const std::string& text,
                    const std::string& sender);

    const std::string& getServerName() const { return serverName; }

private:
    std::unique_ptr<MailSlot> transport;
    std::string serverName;
    uint32_t guardWaitMs;
    std::mutex transportLock;
};

} // namespace Vorlix
