// SentinelProtocolWin32.h - the platform side of the watchdog's protocol: the tag of the user that
// runs this process, and the process-information query over a reply mailslot of the asker's own.
//
// Win32 code. The names, the message layout and the rules for taking a reply are
// SentinelProtocol.h's; this file only sends, waits and receives. The watchdog answers its own
// queries on its server (see InfoHandOver); the operator tool, the reference application's probe
// and the tests ask through ProcessInfoQuery.
#pragma once

#include "IPC/MailSlot.h"
#include "VorlixSentinel/SentinelProtocol.h"

#include <chrono>
#include <string>

namespace SentinelProtocol {

// The instance tag of the user that runs this process, as the watchdog computes it.
std::string currentInstanceTag();

// A reply mailslot of our own, from which applications are asked for their process.
class ProcessInfoQuery {
public:
    enum Outcome {
        ANSWERED,  // a reply arrived; its text is handed back, usable or not
        NO_ANSWER, // the query went out, but no reply came in time
        NO_SERVER  // the query could not be sent: no server of that name
    };

    // Creates the mailslot `replyServer` (throws IPCException when it cannot). `servesSeveral`: the
    // mailslot serves several queries in turn, so a reply naming another server is dropped.
    ProcessInfoQuery(const std::string& replyServer, bool servesSeveral);

    // Asks the application server `server` and waits up to `wait` for its reply. Replies that
    // arrived before the query are dropped.
    Outcome ask(const std::string& server, std::chrono::milliseconds wait, std::string& replyText);

    const std::string& replyServer() const { return replies.getName(); }

private:
    Vorlix::MailSlot replies;
    bool reused;
};

} // namespace SentinelProtocol
