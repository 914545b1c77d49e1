// MailSlot.h - one Windows mailslot, as the owning reader or as a writer to another's mailslot.
//
// Win32 layer; the platform types stay in win32/MailSlot.cpp, the handle is held opaquely. Every
// write on the machine goes through the guard "Vorlix_MailSlot".
#pragma once

#include "Foundation/Monopoly.h"
#include "IPC/IPC.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>

namespace Vorlix {

class MailSlot : public IPC {
public:
    static const char* const WRITE_GUARD_NAME; // "Vorlix_MailSlot"
    // One receive takes at most this many messages, or stops once it has this many bytes; the rest
    // wait in the mailslot for the next call, so a fast sender cannot grow the caller's list.
    static constexpr size_t RECEIVE_MESSAGE_LIMIT = 2000;
    static constexpr size_t RECEIVE_BYTE_LIMIT = 4u * 1024u * 1024u;
    // How long a send waits for another writer of the machine to give the guard back.
    static constexpr uint32_t DEFAULT_GUARD_WAIT_MS = 10000;
    // The buffer of a waiting read: larger than any datagram a mailslot of this machine carries.
    static constexpr size_t WAIT_BUFFER_SIZE = 64u * 1024u + 1024u;

    // Who may write to a receiver's mailslot besides the user, SYSTEM and Administrators.
    enum Writers : int32_t {
        PEERS = 0, // services and the site's writers: a server that peers command
        NO_OTHERS  // nobody: a reply mailslot, answered by the user's own programs only
    };

    // A receiver creates its mailslot at once (IC_CANNOT_CREATE_COMM when the name is taken);
    // senders open theirs at the first send.
    MailSlot(int32_t mode, const std::string& name, Writers writers = PEERS);
    ~MailSlot() override;

    // True when written; false only when the guard could not be given back. Other failures throw
    // IC_NOT_SENDER or IC_CANNOT_SEND. Safe to call from several threads at once.
    bool send(const std::string& text) override;
    // As send; when it throws IC_CANNOT_SEND, `receiverMissing` tells whether the mailslot could not
    // be opened (none of that name exists: nobody reads it) or it was opened but could not be
    // written (a busy write guard, a failed write).
    bool send(const std::string& text, bool& receiverMissing);
    void receive(std::list<std::string>& messages) override;
    // Sleeps in the system until a datagram arrives or `timeoutMs` has passed, then takes it and
    // the ones behind it as receive does (the waited one counts toward the limits). Answers false
    // when the time ran out with nothing received. A datagram longer than WAIT_BUFFER_SIZE is cut
    // there on systems whose mailslot reads cut (Wine), and taken whole elsewhere.
    bool waitAndReceive(std::list<std::string>& messages, uint32_t timeoutMs);
    // Ends the wait of the reader of mailslot `name` on this machine with a datagram of no bytes.
    // The write guard is not taken: nothing can come between the bytes of an empty datagram, and a
    // stop must not wait for another process's sends. False when there is no such mailslot.
    static bool wakeReceiver(const std::string& name);
    // True when a process of this machine serves the mailslot `name`, whether or not it lets us
    // write to it. Nothing is written.
    static bool isServed(const std::string& name);
    // A receiver's owner and access list as SDDL, read back from its mailslot; empty for a sender
    // or when they cannot be read.
    std::string securityText() const;

    const std::string& getName() const { return name; }
    std::string path() const;
    void setGuardWait(uint32_t milliseconds) { guardWaitMs = milliseconds; }
    // Lowers (or restores) the per-call message cap; at least one message is taken per call.
    void setReceiveLimit(size_t messages) { receiveLimit = messages > 0 ? messages : 1; }

private:
    void openForWriting(bool& receiverMissing);
    void acquireWriteGuard();
    uint32_t takeEmptyDatagram();
    void drain(std::list<std::string>& messages, size_t taken, size_t bytes);

    struct Platform; // the mailslot's handle: the reader's for ever, a writer's for one send
    std::unique_ptr<Platform> platform;
    std::string name;
    std::unique_ptr<Monopoly> writeLock;
    // The guard object and the handle are per object; threads sending through one object take
    // turns here before they take the machine-wide guard.
    std::mutex sendLock;
    std::atomic<uint32_t> guardWaitMs{DEFAULT_GUARD_WAIT_MS};
    size_t receiveLimit = RECEIVE_MESSAGE_LIMIT;
    std::string waitBuffer;               // the waiting read's, made at its first use
    uint32_t readTimeoutMs = 0xFFFFFFFFu; // the mailslot's own, as the waiting read last set it
};

} // namespace Vorlix
