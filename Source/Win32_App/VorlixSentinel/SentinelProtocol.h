// SentinelProtocol.h - what the watchdog and its peers must agree on: the instance tag and every
// per-instance name, the registry markers (their key, names and values), the IPC vocabulary, and
// the process-information query with its reply.
//
// Portable: no platform headers, so it builds and is tested natively. It lives beside the watchdog
// because the watchdog defines this contract; the operator tool, the reference application, the
// demo and the tests include it instead of writing the names and rules again, so none of them can
// disagree with the watchdog. The mailslot side of the query is SentinelProtocolWin32.h.
#pragma once

#include "IPC/IPCMessage.h"

#include <cstdint>
#include <ctime>
#include <string>

namespace SentinelProtocol {

// --- Per-instance names. Every one ends with the instance tag, so each user's watchdog talks to
//     that user's applications only.

// The user name with every blank as an underscore, or, without a user name (null), the time
// rounded down to 20 seconds.
std::string instanceTag(const char* userName, std::time_t now);
// The watchdog's own IPC server: "Sentinel_" + tag.
std::string watchdogServer(const std::string& tag);
// An application's IPC server: its configured id + "_" + tag.
std::string applicationServer(const std::string& id, const std::string& tag);
// The guard one watchdog per user holds: "Sentinel" + tag.
std::string guardName(const std::string& tag);
// Raised by the watchdog while another process holds its server's mailslot name, so that commands
// cannot reach it: "Sentinel" + tag + "_Unreachable", a named event that exists only then.
std::string unreachableFlagName(const std::string& tag);
// The per-instance marker: "SentinelMarker:" + tag.
std::string instanceMarker(const std::string& tag);
// The machine-wide marker, one for every watchdog of the machine.
constexpr const char* kMachineMarker = "SentinelMarker";

// --- Where the markers live, under the local-machine hive.

// Product version times ten from the text of the version file (5.3 gives 53; 0 when the text
// starts with no number or one far outside any version).
int32_t parseProductVersion(const std::string& text);
// The markers' key: "SOFTWARE\Vorlix\Resources", with the subkey "Recorder" from version 5.4 on.
std::string markerKeyForVersion(int32_t productVersion);
// True when `key` is one of the two keys markerKeyForVersion answers (compared without case, as
// registry keys are); tools write markers nowhere else.
bool isProductMarkerKey(const std::string& key);

// --- Marker values, 32-bit numbers.

// Per-instance: the watchdog checks its applications. Any other value suspends the checks.
constexpr int32_t kMarkerRun = 1;
// Per-instance: what a tool writes to suspend the checks.
constexpr int32_t kMarkerPaused = 0;
// Per-instance: written by the shutdown, turned back to kMarkerRun by the next start.
constexpr int32_t kMarkerStopped = 3;
// Machine-wide: every watchdog stops (as it does when the marker is missing). Any other value,
// kMarkerRun as tools write it, lets them run.
constexpr int32_t kMachineStop = 2;

// The results of a registry number read, as the registry facade answers them.
constexpr int kRegRead = 0;
constexpr int kRegMissing = 2;
constexpr int kRegNotNumber = 3;

// True when the machine-wide marker, read with `result`, stops every watchdog. A value that is
// no 32-bit number is no stop request.
bool machineMarkerStops(int result, int32_t value);
// True when the per-instance marker lets the watchdog check its applications; a marker that is
// unreadable suspends the checks, a missing one is re-created and stops the watchdog.
bool instanceChecksRun(int result, int32_t value);

// --- Messages (the format and the addressee word are IPCMessage.h's).

constexpr const char* kCommand = "COMMAND";
constexpr const char* kReply = "REPLY";
constexpr const char* kRunProg = "RUN_PROG"; // a type of its own, and a command text prefix
constexpr const char* kDie = "DIE";
constexpr const char* kReconfig = "RECONFIG";
constexpr const char* kStatusCheck = "STATUS_CHECK";
// The process-information query's id and text, and its reply's id.
constexpr const char* kProcessInfo = "SEND_PROCESS_INFO";

// A message's fields as a sender hands them to the client.
struct Message {
    std::string type;
    std::string id;
    std::string text;
    std::string sender;
};

// The query, sent to an application's server; the reply goes to `replyServer`.
Message processInfoQuery(const std::string& replyServer);
// True when an application's server received the query (its text is not looked at).
bool isProcessInfoQuery(const std::string& type, const std::string& id);
// The reply of the process `processId` with the primary thread `threadId`, from `ownServer`.
Message processInfoReply(uint32_t processId, uint32_t threadId, const std::string& ownServer);
// True when a received message is a reply to the query.
bool isProcessInfoReply(const Vorlix::IPCFields& fields);

// A reply text, "<process id>,<primary thread id>" in decimal: each part's leading number (blanks
// skipped). False, with the outputs untouched, unless both are above 0: the watchdog attaches to
// no other answer.
bool parseProcessInfo(const std::string& text, uint32_t& processId, uint32_t& threadId);
// The process id of a reply text, the part before its first comma; 0 when it names none.
uint32_t replyProcessId(const std::string& text);
// True when a reply's sender names the asked server. Mailslot names ignore case; an empty sender
// names none.
bool fromAskedServer(const std::string& sender, const std::string& askedServer);
// True when a message received on a reply server answers the query asked of `askedServer`. A
// reply server that serves one query only takes any reply, whatever sender it names, as the
// watchdog attaches to it. One that serves several queries in turn (`reused`) drops a reply that
// names another server: it answers an earlier query.
bool answersQuery(const Vorlix::IPCFields& fields, const std::string& askedServer, bool reused);

} // namespace SentinelProtocol
