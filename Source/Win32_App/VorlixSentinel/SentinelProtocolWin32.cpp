// SentinelProtocolWin32.cpp - the user's instance tag and the process-information query.
//
// Win32 code (the user name, mailslots).
#include "VorlixSentinel/SentinelProtocolWin32.h"

#include "Foundation/Exception.h"
#include "Foundation/Win32.h"
#include "IPC/IPCClient.h"
#include "IPC/IPCMessage.h"

#include <ctime>
#include <list>
#include <thread>

namespace SentinelProtocol {

namespace {

// UNLEN + 1: the longest user name the system hands out.
constexpr DWORD kUserNameCapacity = 257;

constexpr auto kReplyPoll = std::chrono::milliseconds(50);

} // namespace

std::string currentInstanceTag()
{
    char userName[kUserNameCapacity] = {};
    DWORD size = kUserNameCapacity;
    const bool haveUser = GetUserNameA(userName, &size) != FALSE;
    return instanceTag(haveUser ? userName : nullptr, std::time(nullptr));
}

ProcessInfoQuery::ProcessInfoQuery(const std::string& replyServer, bool servesSeveral)
    : replies(Vorlix::IPC_RECEIVER, replyServer, Vorlix::MailSlot::NO_OTHERS), reused(servesSeveral)
{
}

ProcessInfoQuery::Outcome ProcessInfoQuery::ask(const std::string& server, std::chrono::milliseconds wait,
                                                std::string& replyText)
{
    std::list<std::string> stale;
    replies.receive(stale);
    const Message query = processInfoQuery(replies.getName());
    try {
        Vorlix::IPCClient client(server);
        if (!client.send(query.type, query.id, query.text, query.sender)) {
            return NO_SERVER;
        }
    } catch (const Vorlix::Exception&) {
        return NO_SERVER;
    }
    const auto end = std::chrono::steady_clock::now() + wait;
    for (;;) {
        std::list<std::string> received;
        replies.receive(received);
        for (const std::string& message : received) {
            const Vorlix::IPCFields fields = Vorlix::cutMessage(message);
            if (answersQuery(fields, server, reused)) {
                replyText = fields.text;
                return ANSWERED;
            }
        }
        if (std::chrono::steady_clock::now() >= end) {
            return NO_ANSWER;
        }
        std::this_thread::sleep_for(kReplyPoll);
    }
}

} // namespace SentinelProtocol
