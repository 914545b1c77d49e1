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
    struct MarkerCase {
        int result;
        int32_t value;
        bool machineStops;
        bool checksRun;
        const char* why;
    };
    const MarkerCase markers[] = {
        {kRegRead, 1, false, true, "1 runs"},
        {kRegRead, 0, false, false, "0 pauses the checks, not the watchdogs"},
        {kRegRead, 2, true, false, "2 stops every watchdog"},
        {kRegRead, 3, false, false, "3, written at shutdown, pauses the checks"},
        {kRegRead, -1, false, false, "any other number pauses the checks"},
        {kRegMissing, 0, true, false, "missing stops the watchdogs"},
        {kRegNotNumber, 2, false, false, "no number is no stop request, and pauses the checks"},
    };
    for (const MarkerCase& c : markers) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(machineMarkerStops(c.result, c.value), c.machineStops);
        EXPECT_EQ(instanceChecksRun(c.result, c.value), c.checksRun);
    }

    struct ReplyCase {
        std::string text;
        bool usable;
        uint32_t process; // when usable
        uint32_t thread;
        uint32_t replyProcess; // the process id part alone
    };
    const ReplyCase replies[] = {
        {"1234,5678", true, 1234, 5678, 1234},
        {" 12, 34", true, 12, 34, 12},
        {"12x,34y", true, 12, 34, 12},
        {"7,8,9", true, 7, 8, 7},
        {"1234", false, 0, 0, 1234},
        {"1234,", false, 0, 0, 1234},
        {",5", false, 0, 0, 0},
        {"0,5", false, 0, 0, 0},
        {"5,0", false, 0, 0, 5},
        {"abc,1", false, 0, 0, 0},
        {"-4,5", false, 0, 0, 0},
        {"4,-5", false, 0, 0, 4},
        {"", false, 0, 0, 0},
    };
    for (const ReplyCase& c : replies) {
        SCOPED_TRACE("reply \"" + c.text + "\"");
        uint32_t process = 999;
        uint32_t thread = 999;
        EXPECT_EQ(parseProcessInfo(c.text, process, thread), c.usable);
        EXPECT_EQ(process, c.usable ? c.process : 999u);
        EXPECT_EQ(thread, c.usable ? c.thread : 999u);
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
