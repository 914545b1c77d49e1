// SentinelProtocolTest.cpp - the names, marker rules and messages the watchdog shares with the
// operator tool, the reference application and the tests, as one table per part of the contract.
//
// Portable test code: runs natively and under Wine.
#include "VorlixSentinel/SentinelProtocol.h"

#include <gtest/gtest.h>

#include <string>

using namespace SentinelProtocol;

TEST(SentinelProtocol, ContractTable)
{
    const std::string base = "SOFTWARE\\Vorlix\\Resources";
    const std::string recorder = base + "\\Recorder";

    struct NameCase {
        const char* user; // null: no user name, the tag comes from the time
        std::string tag;
        std::string watchdog;
        std::string application; // of the id "Recorder"
        std::string guard;
        std::string marker;
    };
    const NameCase names[] = {
        {"John Smith", "John_Smith", "Sentinel_John_Smith", "Recorder_John_Smith", "SentinelJohn_Smith",
         "SentinelMarker:John_Smith"},
        {" a  b ", "_a__b_", "Sentinel__a__b_", "Recorder__a__b_", "Sentinel_a__b_", "SentinelMarker:_a__b_"},
        {nullptr, "1211180120", "Sentinel_1211180120", "Recorder_1211180120", "Sentinel1211180120",
         "SentinelMarker:1211180120"},
    };
    for (const NameCase& c : names) {
        SCOPED_TRACE(c.tag);
        const std::string tag = instanceTag(c.user, 1211180139);
        EXPECT_EQ(tag, c.tag);
        EXPECT_EQ(watchdogServer(tag), c.watchdog);
        EXPECT_EQ(applicationServer("Recorder", tag), c.application);
        EXPECT_EQ(guardName(tag), c.guard);
        EXPECT_EQ(instanceMarker(tag), c.marker);
    }
    EXPECT_EQ(std::string(kMachineMarker), "SentinelMarker");

    struct KeyCase {
        const char* versionText;
        std::string key;
    };
    const KeyCase keys[] = {
        {"5.3\n", base},    {"5.39", base}, {"5.4", recorder}, {"5.4.1\r\n", recorder}, {" 6", recorder},
        {"10.0", recorder}, {"", base},     {"abc", base},     {"-5.4", base},          {"54e-1", recorder},
    };
    for (const KeyCase& c : keys) {
        SCOPED_TRACE(c.versionText);
        EXPECT_EQ(markerKeyForVersion(parseProductVersion(c.versionText)), c.key);
    }

    // The values installers and tools write, and what each read means to a watchdog.
    EXPECT_EQ(kMarkerRun, 1);
    EXPECT_EQ(kMarkerPaused, 0);
    EXPECT_EQ(kMachineStop, 2);
    EXPECT_EQ(kMarkerStopped, 3);
    // Per reading of a marker (result, value): does the machine-wide one stop every watchdog, does
    // the per-instance one let the checks run. 0, 3 (written at shutdown) and any other number
    // but 1 pause the checks; a value that is no number is no stop request.
    const struct {
        int result;
        int32_t value;
        bool machineStops;
        bool checksRun;
    } markers[] = {{kRegRead, 1, false, true},      {kRegRead, 0, false, false},
                   {kRegRead, 2, true, false},      {kRegRead, 3, false, false},
                   {kRegRead, -1, false, false},    {kRegMissing, 0, true, false},
                   {kRegNotNumber, 2, false, false}};
    for (const auto& c : markers) {
        SCOPED_TRACE(::testing::Message() << "result " << c.result << ", value " << c.value);
        EXPECT_EQ(machineMarkerStops(c.result, c.value), c.machineStops);
        EXPECT_EQ(instanceChecksRun(c.result, c.value), c.checksRun);
    }

    // Replies the watchdog attaches to, and the process and thread they name.
    struct Usable {
        std::string text;
        uint32_t process;
        uint32_t thread;
    };
    const Usable usable[] = {
        {"1234,5678", 1234, 5678}, {" 12, 34", 12, 34}, {"12x,34y", 12, 34}, {"7,8,9", 7, 8}};
    for (const Usable& c : usable) {
        SCOPED_TRACE("reply \"" + c.text + "\"");
        uint32_t process = 0;
        uint32_t thread = 0;
        EXPECT_TRUE(parseProcessInfo(c.text, process, thread));
        EXPECT_EQ(process, c.process);
        EXPECT_EQ(thread, c.thread);
        EXPECT_EQ(replyProcessId(c.text), c.process);
    }
    // Malformed replies: refused, outputs untouched; the process id part alone is what the
    // watchdog checks before it takes one.
    struct Malformed {
        std::string text;
        uint32_t replyProcess;
    };
    const Malformed malformed[] = {{"1234", 1234}, {"1234,", 1234}, {",5", 0},   {"0,5", 0}, {"5,0", 5},
                                   {"abc,1", 0},   {"-4,5", 0},     {"4,-5", 4}, {"", 0}};
    for (const Malformed& c : malformed) {
        SCOPED_TRACE("reply \"" + c.text + "\"");
        uint32_t process = 999;
        uint32_t thread = 999;
        EXPECT_FALSE(parseProcessInfo(c.text, process, thread));
        EXPECT_EQ(process, 999u);
        EXPECT_EQ(thread, 999u);
        EXPECT_EQ(replyProcessId(c.text), c.replyProcess);
    }

    // The query and the reply on the wire, and which received message answers a query asked of
    // "Recorder_t".
    const Message query = processInfoQuery("Control_1");
    EXPECT_EQ(Vorlix::buildMessage(query.type, query.id, query.text, query.sender),
              "Vorlix\x1B"
              "COMMAND\x1BSEND_PROCESS_INFO\x1BSEND_PROCESS_INFO\x1B"
              "Control_1\x1B");
    EXPECT_TRUE(isProcessInfoQuery(query.type, query.id));
    EXPECT_FALSE(isProcessInfoQuery("REPLY", query.id));
    EXPECT_FALSE(isProcessInfoQuery(query.type, ""));
    const Message reply = processInfoReply(1234, 5678, "Recorder_t");
    EXPECT_EQ(Vorlix::buildMessage(reply.type, reply.id, reply.text, reply.sender),
              "Vorlix\x1BREPLY\x1BSEND_PROCESS_INFO\x1B"
              "1234,5678\x1BRecorder_t\x1B");

    struct MatchCase {
        std::string received;
        bool fromAsked;     // the watchdog's test of the sender
        bool answersOne;    // on a reply server that serves one query
        bool answersReused; // on one that serves several in turn
        const char* why;
    };
    const auto replyFrom = [](const std::string& sender) {
        return Vorlix::buildMessage("REPLY", "SEND_PROCESS_INFO", "1,2", sender);
    };
    const MatchCase matches[] = {
        {replyFrom("Recorder_t"), true, true, true, "the asked server"},
        {replyFrom("recorder_T"), true, true, true, "mailslot names ignore case"},
        {replyFrom(""), false, true, true, "no sender"},
        {replyFrom("Recorder"), false, true, false, "another name"},
        {replyFrom("Collector_t"), false, true, false, "another application: a late answer"},
        {Vorlix::buildMessage("REPLY", "PING", "1,2", "Recorder_t"), true, false, false, "another reply id"},
        {Vorlix::buildMessage("COMMAND", "SEND_PROCESS_INFO", "1,2", "Recorder_t"), true, false, false,
         "a query, not a reply"},
        {"Other\x1BREPLY\x1BSEND_PROCESS_INFO\x1B"
         "1,2\x1BRecorder_t\x1B",
         true, false, false, "addressed to another product"},
    };
    for (const MatchCase& c : matches) {
        SCOPED_TRACE(c.why);
        const Vorlix::IPCFields fields = Vorlix::cutMessage(c.received);
        EXPECT_EQ(fromAskedServer(fields.sender, "Recorder_t"), c.fromAsked);
        EXPECT_EQ(answersQuery(fields, "Recorder_t", false), c.answersOne);
        EXPECT_EQ(answersQuery(fields, "Recorder_t", true), c.answersReused);
    }
}
