// MailSlot.cpp - creating, opening, writing and draining Windows mailslots.
//
// Win32-only.
#include "IPC/MailSlot.h"

#include "Foundation/Exception.h"
#include "Foundation/StringUtils.h"
#include "Foundation/SystemInfo.h"
#include "Foundation/UserSecurity.h"
#include "Foundation/Win32.h"
#include "IPC/IPCMessage.h"

#include <new>
#include <utility>
#include <vector>

namespace Vorlix {

const char* const MailSlot::WRITE_GUARD_NAME = "Vorlix_MailSlot";

namespace {

// Empty datagrams whose read failed, in a row, before receive gives up for this call.
constexpr size_t kEmptyFailuresPerCall = 64;

// A mailslot we read belongs to the user that runs us (see UserSecurity.h).
void buildSecurity(UserSecurity& security, UserSecurity::Audience audience)
{
    DWORD error = 0;
    switch (security.buildForMailSlot(error, audience)) {
    case UserSecurity::SECURITY_OK:
        return;
    case UserSecurity::SECURITY_NO_MEMORY:
        VORLIX_THROW(IPCException, IC_MEM, "Error code " + std::to_string(error));
    default:
        VORLIX_THROW(IPCException, IC_CANNOT_CREATE_COMM, "Error code " + std::to_string(error));
    }
}

// Allocation failures of the parts a mailslot object holds are reported as IC_MEM.
template <typename T, typename... Args> std::unique_ptr<T> makeOrThrow(Args&&... args)
{
    std::unique_ptr<T> made(new (std::nothrow) T(std::forward<Args>(args)...));
    if (!made) {
        VORLIX_THROW(IPCException, IC_MEM, "");
    }
    return made;
}

} // namespace

struct MailSlot::Platform {
    FileHandle handle;
};

MailSlot::MailSlot(int32_t modeToUse, const std::string& nameToUse, Writers writers)
    : IPC(modeToUse), platform(makeOrThrow<Platform>()), name(nameToUse),
      writeLock(makeOrThrow<Monopoly>(WRITE_GUARD_NAME))
{
    if (mode != IPC_RECEIVER) {
        return;
    }
    UserSecurity security;
    buildSecurity(security, writers == NO_OTHERS ? UserSecurity::USER_ONLY : UserSecurity::USER_AND_PEERS);
    // The read time-out never matters: receive reads only when the mailslot says a message waits.
    FileHandle created(CreateMailslotA(path().c_str(), 0, MAILSLOT_WAIT_FOREVER, security.attributes()));
    if (!created) {
        const DWORD error = GetLastError();
        VORLIX_THROW(IPCException, IC_CANNOT_CREATE_COMM, std::to_string(error));
    }
    platform->handle = std::move(created);
}

MailSlot::~MailSlot()
{
    writeLock.reset();
    platform.reset();
}

std::string MailSlot::path() const
{
    return std::string(mode == IPC_BROADCAST ? "\\\\*\\mailslot\\" : "\\\\.\\mailslot\\") + name;
}

void MailSlot::openForWriting(bool& receiverMissing)
{
    if (!isMailslotName(name)) {
        // Not opened at all: the name could lead out of the mailslots to a file or a pipe.
        receiverMissing = true;
        VORLIX_THROW(IPCException, IC_CANNOT_SEND,
                     "not a mailslot name: \"" + escapeControlBytes(name) + "\"");
    }
    // The receiver's access list decides who may write; the writer's handle is not inherited.
    FileHandle opened(CreateFileA(path().c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!opened) {
        const DWORD error = GetLastError();
        // Whatever the reason (no such mailslot, a name no mailslot can have), nobody can read what
        // would be written: only a busy guard or a failed write leaves the receiver's state open.
        receiverMissing = true;
        VORLIX_THROW(IPCException, IC_CANNOT_SEND, SystemInfo::errorText(error));
    }
    platform->handle = std::move(opened);
}

void MailSlot::acquireWriteGuard()
{
    // The guard is a refusing lock, not a waiting one. A few quick tries catch a writer that is
    // just finishing; after that each try yields the processor for a millisecond, and a holder that
    // never lets go costs this sender a bounded wait instead of a core for ever.
    const ULONGLONG deadline = GetTickCount64() + guardWaitMs.load();
    for (uint32_t attempt = 0;; ++attempt) {
        if (writeLock->acquire()) {
            return;
        }
        if (GetTickCount64() >= deadline) {
            VORLIX_THROW(IPCException, IC_CANNOT_SEND,
                         std::string("Timed out waiting for the write guard ") + WRITE_GUARD_NAME);
        }
        Sleep(attempt < 16 ? 0 : 1);
    }
}

bool MailSlot::send(const std::string& text)
{
    bool receiverMissing = false;
    return send(text, receiverMissing);
}

bool MailSlot::send(const std::string& text, bool& receiverMissing)
{
    receiverMissing = false;
    if (mode == IPC_RECEIVER) {
        VORLIX_THROW(IPCException, IC_NOT_SENDER, "");
    }
    if (text.size() >= MAXDWORD) {
        VORLIX_THROW(IPCException, IC_CANNOT_SEND, "Error " + std::to_string(ERROR_INVALID_PARAMETER));
    }
    const DWORD length = static_cast<DWORD>(text.size() + 1); // the terminating NUL travels too

    std::lock_guard<std::mutex> turn(sendLock);
    if (!platform->handle) {
        openForWriting(receiverMissing);
    }
    acquireWriteGuard();
    DWORD written = 0;
    const BOOL ok = WriteFile(platform->handle.get(), text.c_str(), length, &written, nullptr);
    DWORD error = ok ? ERROR_SUCCESS : GetLastError();
    if (ok && written != length) {
        error = ERROR_WRITE_FAULT;
    }
    const bool released = writeLock->release();
    // Wine: an open writer handle keeps a mailslot and its name alive after its server closed it,
    // so a kept handle would write into a mailslot that no one reads and make the server's
    // restart fail with "already exists". Every send opens the mailslot anew.
    platform->handle.close();
    if (error != ERROR_SUCCESS) {
        std::string detail = "Error " + std::to_string(error);
        if (error == ERROR_NETWORK_UNREACHABLE) {
            detail += " - No network";
        }
        VORLIX_THROW(IPCException, IC_CANNOT_SEND, detail);
    }
    return released;
}

// A datagram of no bytes at all (ours always carry their closing NUL), as a peer's WriteFile of
// nothing leaves it. A read of 0 bytes does not take it off the queue, so it would stay in front
// of every later datagram; a read with room for one byte takes it: Windows answers 0 bytes read,
// Wine answers ERROR_BROKEN_PIPE but removes it all the same, and both count as taken. Answers
// the error of any other failed read, 0 when the datagram was taken.
uint32_t MailSlot::takeEmptyDatagram()
{
    char byte = 0;
    DWORD read = 0;
    if (ReadFile(platform->handle.get(), &byte, 1, &read, nullptr)) {
        return 0;
    }
    const DWORD error = GetLastError();
    return error == ERROR_BROKEN_PIPE ? 0 : error;
}

void MailSlot::receive(std::list<std::string>& messages)
{
    if (mode != IPC_RECEIVER) {
        VORLIX_THROW(IPCException, IC_NOT_RECEIVER, "");
    }
    drain(messages, 0, 0);
}

bool MailSlot::waitAndReceive(std::list<std::string>& messages, uint32_t timeoutMs)
{
    if (mode != IPC_RECEIVER) {
        VORLIX_THROW(IPCException, IC_NOT_RECEIVER, "");
    }
    if (waitBuffer.empty()) {
        try {
            waitBuffer.resize(WAIT_BUFFER_SIZE);
        } catch (const std::bad_alloc&) {
            VORLIX_THROW(IPCException, IC_MEM, "");
        }
    }
    // The wait is the mailslot's read time-out: the read sleeps in the system until a datagram
    // arrives. Its handle cannot be read asynchronously everywhere (Wine's read blocks even with
    // an overlapped structure), so a stop ends the wait with a datagram (wakeReceiver).
    if (timeoutMs != readTimeoutMs) {
        if (!SetMailslotInfo(platform->handle.get(), timeoutMs)) {
            // No wait then: what waits is still taken, and the caller learns of the failure.
            const DWORD error = GetLastError();
            drain(messages, 0, 0);
            VORLIX_THROW(IPCException, IC_CANNOT_RECEIVE, SystemInfo::errorText(error));
        }
        readTimeoutMs = timeoutMs;
    }
    DWORD read = 0;
    if (ReadFile(platform->handle.get(), &waitBuffer[0], static_cast<DWORD>(waitBuffer.size()), &read,
                 nullptr)) {
        const size_t length = read < waitBuffer.size() ? read : waitBuffer.size();
        messages.push_back(datagramText(waitBuffer.data(), length));
        drain(messages, 1, length);
        return true;
    }
    const DWORD error = GetLastError();
    switch (error) {
    case ERROR_SEM_TIMEOUT:
        return false;
    case ERROR_BROKEN_PIPE:
        // Wine's answer to a datagram of no bytes, which the read has taken (see takeEmptyDatagram).
        messages.emplace_back();
        drain(messages, 1, 0);
        return true;
    case ERROR_INSUFFICIENT_BUFFER:
        // Longer than the buffer, and still waiting (Windows): taken whole with its own size.
        drain(messages, 0, 0);
        return true;
    default:
        VORLIX_THROW(IPCException, IC_CANNOT_RECEIVE, SystemInfo::errorText(error));
    }
}

// static
bool MailSlot::isServed(const std::string& name)
{
    if (!isMailslotName(name)) {
        return false;
    }
    const std::string path = "\\\\.\\mailslot\\" + name;
    FileHandle opened(CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    // Another account's mailslot may refuse us; it is served all the same.
    return opened.valid() || GetLastError() == ERROR_ACCESS_DENIED;
}

std::string MailSlot::securityText() const
{
    return mode == IPC_RECEIVER ? UserSecurity::objectText(platform->handle.get()) : std::string();
}

// static
bool MailSlot::wakeReceiver(const std::string& name)
{
    const std::string path = "\\\\.\\mailslot\\" + name;
    FileHandle opened(CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!opened) {
        return false;
    }
    DWORD written = 0;
    return WriteFile(opened.get(), "", 0, &written, nullptr) != FALSE;
}

void MailSlot::drain(std::list<std::string>& messages, size_t taken, size_t bytes)
{
    size_t emptyFailures = 0;
    while (taken < receiveLimit && bytes < RECEIVE_BYTE_LIMIT) {
        DWORD nextSize = 0;
        if (!GetMailslotInfo(platform->handle.get(), nullptr, &nextSize, nullptr, nullptr)) {
            VORLIX_THROW(IPCException, IC_CANNOT_RECEIVE, "");
        }
        if (nextSize == MAILSLOT_NO_MESSAGE) {
            return;
        }
        if (nextSize == 0) {
            // A failed read cannot be told from a taken datagram followed by another empty one;
            // a run of such failures ends the call, so that a datagram that can neither be read
            // nor dropped costs one failure a call, not an endless stream of empty messages.
            const uint32_t error = takeEmptyDatagram();
            emptyFailures = error == 0 ? 0 : emptyFailures + 1;
            if (emptyFailures > kEmptyFailuresPerCall) {
                VORLIX_THROW(IPCException, IC_CANNOT_RECEIVE,
                             "empty datagrams cannot be read: " + SystemInfo::errorText(error));
            }
            messages.emplace_back();
            ++taken;
            continue;
        }
        std::vector<char> buffer;
        try {
            buffer.resize(static_cast<size_t>(nextSize) + 1);
        } catch (const std::bad_alloc&) {
            VORLIX_THROW(IPCException, IC_MEM, "");
        }
        DWORD read = 0;
        if (!ReadFile(platform->handle.get(), buffer.data(), nextSize, &read, nullptr)) {
            VORLIX_THROW(IPCException, IC_CANNOT_RECEIVE, "");
        }
        messages.push_back(datagramText(buffer.data(), read < nextSize ? read : nextSize));
        ++taken;
        bytes += read;
    }
}

} // namespace Vorlix
