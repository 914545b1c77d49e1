// SentinelProgramTest.cpp - the watchdog program end to end under Wine: a real installation tree,
// real registry markers, copies of the reference application as monitored applications, and
// exit codes.
//
// Win32-only test code.
#include "CapturedRun.h"
#include "MailSlotListener.h"
#include "SecurityProbe.h"
#include "SentinelTestSupport.h"
#include "VersionResource.h"

#include "File/FileOps.h"
#include "Foundation/SystemInfo.h"
#include "Foundation/UserSecurity.h"
#include "IPC/IPCMessage.h"
#include "Logger/LogRecord.h"
#include "VorlixSentinel/MonitorPolicy.h"
#include "VorlixSentinel/SentinelProtocol.h"
#include "VorlixSentinel/SentinelUsage.h"

#include <gtest/gtest.h>
#include <sddl.h>
#include <tlhelp32.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <sstream>
#include <thread>

using namespace std::chrono_literals;
using namespace SentinelTesting;

namespace {

constexpr uint32_t kConfigureFailed = 0xFFFFFFFFu; // exit code -1

std::vector<std::string> logLines(const std::string& path)
{
    std::vector<std::string> lines;
    std::istringstream in(TestSupport::readBytes(path));
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
    }
    return lines;
}

// The index of the first line at or after `from` that holds `text`, or -1.
long findLine(const std::vector<std::string>& lines, const std::string& text, size_t from = 0)
{
    for (size_t i = from; i < lines.size(); ++i) {
        if (lines[i].find(text) != std::string::npos) {
            return static_cast<long>(i);
        }
    }
    return -1;
}

size_t countLines(const std::vector<std::string>& lines, const std::string& text)
{
    size_t count = 0;
    for (const std::string& line : lines) {
        count += line.find(text) != std::string::npos ? 1 : 0;
    }
    return count;
}

class SentinelProgram : public ::testing::Test {
protected:
    void TearDown() override
    {
        watchdog.kill();
        for (const char* id : {"Recorder", "Collector", "Analyser", "Quitter", "Launched", "Next", "Early1",
                               "Early2", "Early3"}) {
            // A loaded machine answers late: an application left running would answer the next test.
            if (const uint32_t pid = probe.processId(id, 1500ms)) {
                killProcess(pid);
            }
        }
        Vorlix::SystemInfo::setRegNumber(kResources, "SentinelMarker", 1);
    }

    // Posts a close message to the watchdog's main thread and answers its exit code.
    uint32_t closeWatchdog()
    {
        EXPECT_TRUE(TestSupport::waitUntil(
            [&] { return PostThreadMessageA(watchdog.threadId, WM_CLOSE, 0, 0) != FALSE; }, 20s));
        return waitExit();
    }

    uint32_t waitExit(std::chrono::milliseconds deadline = 25s)
    {
        uint32_t code = 12345;
        EXPECT_TRUE(watchdog.wait(deadline, code))
            << "watchdog did not stop (" << threadsOf(watchdog.processId)
            << " threads left); the end of its log:\n"
            << logTail(60);
        return code;
    }

    // How many threads a process still has, for the report of one that does not end.
    static size_t threadsOf(uint32_t pid)
    {
        Vorlix::FileHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
        THREADENTRY32 entry{};
        entry.dwSize = sizeof entry;
        size_t count = 0;
        for (BOOL more = snapshot && Thread32First(snapshot.get(), &entry); more;
             more = Thread32Next(snapshot.get(), &entry)) {
            count += entry.th32OwnerProcessID == pid ? 1 : 0;
        }
        return count;
    }

    // The last `count` lines of the debug log below the most detailed level, for a failure report.
    std::string logTail(size_t count)
    {
        std::vector<std::string> kept;
        for (const std::string& line : logLines(install.debugLog())) {
            if (line.rfind("debug-5", 0) != 0) {
                kept.push_back(line);
            }
        }
        std::string text;
        for (size_t i = kept.size() > count ? kept.size() - count : 0; i < kept.size(); ++i) {
            text += kept[i] + "\n";
        }
        return text;
    }

    // Polls the debug log until a line holds `text`.
    bool waitForLog(const std::string& text, std::chrono::milliseconds deadline = 20s)
    {
        return TestSupport::waitUntil([&] { return findLine(logLines(install.debugLog()), text) >= 0; },
                                      deadline);
    }

    Installation install;
    TestSupport::ChildProcess watchdog;
    Probe probe;
};

TEST_F(SentinelProgram, StartsAttachesRestartsPausesAndStops)
{
    // Collector already runs when the watchdog starts: it is attached, not started again.
    install.writeConfiguration(
        {{"recorder", "Recorder", true, "", true}, {"collector", "Collector", true, "", true}});
    TestSupport::ChildProcess collector;
    ASSERT_TRUE(collector.start("\"" + TestSupport::programPath("ReferenceApp.exe") +
                                "\" --id Collector --lifetime 90"));
    ASSERT_NE(probe.waitForProcess("Collector", 10s), 0u);

    ASSERT_TRUE(install.start(watchdog));
    const uint32_t first = probe.waitForProcess("Recorder", 20s);
    ASSERT_NE(first, 0u) << "recorder was not started";
    EXPECT_EQ(readMarker(instanceMarker()), 1) << "a missing marker is created with 1 at start";
    EXPECT_EQ(probe.processId("Collector"), collector.processId);

    // A crash is noticed at the next check and the program started again.
    killProcess(first);
    const uint32_t second = probe.waitForProcess("Recorder", 15s, first);
    ASSERT_NE(second, 0u) << "recorder was not restarted";

    // The per-instance marker at 0 suspends the checks: no restart while it holds.
    Vorlix::SystemInfo::setRegNumber(kResources, instanceMarker(), 0);
    Sleep(5500); // one marker period, so the watchdog has read the new value
    killProcess(second);
    EXPECT_EQ(probe.waitForProcess("Recorder", 8s), 0u) << "restarted although the checks were suspended";

    // Back to 1: the checks resume at the next marker reading.
    Vorlix::SystemInfo::setRegNumber(kResources, instanceMarker(), 1);
    const uint32_t third = probe.waitForProcess("Recorder", 20s);
    EXPECT_NE(third, 0u) << "checks did not resume";

    EXPECT_EQ(closeWatchdog(), 0u);
    EXPECT_EQ(readMarker(instanceMarker()), 3);
    // The shutdown sent DIE to both, the attached one too; they end by themselves.
    uint32_t collectorExit = 12345;
    EXPECT_TRUE(collector.wait(10s, collectorExit)) << "attached application got no DIE";
    EXPECT_EQ(collectorExit, 0u);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !processAlive(third); }, 10s));
}

TEST_F(SentinelProgram, DeactivatedByReconfigGetsDieAndIsNotRestarted)
{
    install.writeConfiguration({{"recorder", "Recorder", true, "", true}});
    ASSERT_TRUE(install.start(watchdog));
    const uint32_t pid = probe.waitForProcess("Recorder", 20s);
    ASSERT_NE(pid, 0u);

    install.writeConfiguration({{"recorder", "Recorder", false, "", true}});
    ASSERT_TRUE(sendCommand("RECONFIG"));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !processAlive(pid); }, 15s))
        << "no DIE after deactivation";
    EXPECT_EQ(probe.waitForProcess("Recorder", 8s), 0u) << "a deactivated application was restarted";

    ASSERT_TRUE(sendCommand("DIE"));
    EXPECT_EQ(waitExit(), 0u);
    EXPECT_EQ(readMarker(instanceMarker()), 3);
}

TEST_F(SentinelProgram, MarkersStopTheWatchdog)
{
    struct Case {
        const char* why;
        void (*act)();
    };
    const Case cases[] = {
        {"machine-wide marker deleted", [] { deleteValue("SentinelMarker"); }},
        {"machine-wide marker at 2",
         [] { Vorlix::SystemInfo::setRegNumber(kResources, "SentinelMarker", 2); }},
        {"per-instance marker deleted", [] { deleteValue(instanceMarker()); }},
    };
    install.writeConfiguration(
        {{"plain", "Plain", true, "", false}}); // no program: start fails, record dropped
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Vorlix::SystemInfo::setRegNumber(kResources, "SentinelMarker", 1);
        TestSupport::ChildProcess child;
        ASSERT_TRUE(install.start(child));
        ASSERT_TRUE(TestSupport::waitUntil([] { return readMarker(instanceMarker()) == 1; }, 10s));
        c.act();
        uint32_t code = 12345;
        ASSERT_TRUE(child.wait(15s, code)) << "the watchdog did not stop";
        EXPECT_EQ(code, 0u);
        EXPECT_EQ(readMarker(instanceMarker()), 3);
    }
}

TEST_F(SentinelProgram, SecondWatchdogOfTheUserIsRefusedAndLeavesTheMarker)
{
    // The refusal goes to the core service, the only place it can go without touching the running
    // watchdog's files.
    const std::string listened = install.dir.path + "\\core.txt";
    TestSupport::Listener core;
    ASSERT_TRUE(core.start("Vorlix_Core 0 90", listened));
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return TestSupport::readBytes(listened).find("listening on") != std::string::npos; }, 20s));

    install.writeConfiguration({{"plain", "Plain", true, "", false}});
    ASSERT_TRUE(install.start(watchdog));
    ASSERT_TRUE(TestSupport::waitUntil([] { return readMarker(instanceMarker()) == 1; }, 10s));
    ASSERT_TRUE(waitForLog("Finished configuring."));

    TestSupport::ChildProcess second;
    ASSERT_TRUE(install.start(second));
    uint32_t code = 0;
    ASSERT_TRUE(second.wait(20s, code));
    EXPECT_EQ(code, kConfigureFailed);
    EXPECT_EQ(readMarker(instanceMarker()), 1) << "the refused watchdog changed the running one's marker";
    const std::string refusal = "Another watchdog of this user is already running (guard \"Sentinel" +
                                userTag() + "\"); this one stops.";
    // The refused one once built its logging chain before it asked for the guard: it wrote its
    // configuration, the refusal and its whole shutdown into the running one's debug log.
    const std::vector<std::string> lines = logLines(install.debugLog());
    const std::string all = ::testing::PrintToString(lines);
    EXPECT_EQ(findLine(lines, refusal), -1) << all;
    EXPECT_EQ(findLine(lines, ")    " + std::to_string(second.threadId) + ": "), -1)
        << "a line of the refused watchdog's main thread\n"
        << all;
    EXPECT_EQ(countLines(lines, "Finished configuring."), 1u) << all;

    ASSERT_TRUE(TestSupport::waitUntil(
        [&] {
            for (const std::string& datagram :
                 TestSupport::printedDatagrams(TestSupport::readBytes(listened))) {
                Vorlix::LogRecord record;
                if (Vorlix::parseRecord(Vorlix::cutMessage(datagram).text, record) &&
                    record.kind == Vorlix::RECORD_CATALOGUED && record.severity == Vorlix::SEV_FATAL &&
                    record.messageNumber == 2 && record.text == "sSentinel" + userTag() + "\x1A") {
                    return true;
                }
            }
            return false;
        },
        10s))
        << "FATAL 2 was not forwarded: " << TestSupport::readBytes(listened);
    EXPECT_TRUE(watchdog.running());

    EXPECT_EQ(closeWatchdog(), 0u);
}

TEST_F(SentinelProgram, FailedConfigurationExitsMinusOneAndTouchesNoMarker)
{
    TestSupport::writeBytes(install.confFile(), "sentinel() = \"\" { monitor() = \"\" {} }\n");
    Vorlix::SystemInfo::setRegNumber(kResources, instanceMarker(), 1);
    ASSERT_TRUE(install.start(watchdog));
    EXPECT_EQ(waitExit(), kConfigureFailed);
    EXPECT_EQ(readMarker(instanceMarker()), 1);
    // Before the catalogues are read, a record reads as it would with them: the watchdog's own text.
    const std::vector<std::string> lines = logLines(install.debugLog());
    EXPECT_GE(findLine(lines, "FATAL"), 0) << ::testing::PrintToString(lines);
    EXPECT_GE(findLine(lines, "Configuration value \"sentinel.monitor\" is missing or invalid."), 0)
        << ::testing::PrintToString(lines);
    EXPECT_EQ(findLine(lines, "(Message not found.)"), -1) << ::testing::PrintToString(lines);

    // A configuration file named on the command line that does not exist fails the same way.
    TestSupport::ChildProcess missing;
    ASSERT_TRUE(install.start(missing, "-c \"" + install.conf() + "none.conf\""));
    uint32_t code = 0;
    ASSERT_TRUE(missing.wait(20s, code));
    EXPECT_EQ(code, kConfigureFailed);
}

TEST_F(SentinelProgram, SystemMessagesStopCleanly)
{
    struct Case {
        UINT message;
        const char* why;
    };
    // The window procedure answers end of session and destruction with a quit message; the main
    // loop then ends on that message without seeing a shutdown message of its own. Wine here runs
    // without a display, so the messages are posted to the main thread directly.
    const Case cases[] = {
        {WM_QUIT, "quit message, as posted by the window procedure"},
        {WM_QUERYENDSESSION, "end of session asked"},
        {WM_ENDSESSION, "end of session"},
    };
    install.writeConfiguration({{"recorder", "Recorder", true, "", true}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        TestSupport::ChildProcess child;
        ASSERT_TRUE(install.start(child));
        const uint32_t pid = probe.waitForProcess("Recorder", 20s);
        ASSERT_NE(pid, 0u);
        ASSERT_TRUE(TestSupport::waitUntil(
            [&] { return PostThreadMessageA(child.threadId, c.message, 0, 0) != FALSE; }, 10s));
        uint32_t code = 12345;
        ASSERT_TRUE(child.wait(25s, code));
        EXPECT_EQ(code, 0u);
        EXPECT_EQ(readMarker(instanceMarker()), 3);
        EXPECT_TRUE(TestSupport::waitUntil([&] { return !processAlive(pid); }, 10s)) << "no DIE at shutdown";
    }
}

} // namespace

namespace {

TEST_F(SentinelProgram, LogsItsWorkAndForwardsCataloguedRecordsToTheCoreService)
{
    const std::string listened = install.dir.path + "\\core.txt";
    TestSupport::Listener core;
    ASSERT_TRUE(core.start("Vorlix_Core 0 90", listened));
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return TestSupport::readBytes(listened).find("listening on") != std::string::npos; }, 20s));

    install.writeConfiguration({{"recorder", "Recorder", true, "", true}});
    ASSERT_TRUE(install.start(watchdog));
    const uint32_t first = probe.waitForProcess("Recorder", 20s);
    ASSERT_NE(first, 0u);
    killProcess(first);
    ASSERT_NE(probe.waitForProcess("Recorder", 15s, first), 0u);
    ASSERT_TRUE(waitForLog("Successfully restarted application."));
    EXPECT_EQ(closeWatchdog(), 0u);

    const auto lines = logLines(install.debugLog());
    const std::string all = ::testing::PrintToString(lines);
    // Catalogues from the installation, texts filled in, every debug text with its thread.
    EXPECT_GE(findLine(lines, "Loaded 15 messages for module \"sentinel\"."), 0) << all;
    EXPECT_GE(findLine(lines, "Loaded 4 messages for module \"configuration\"."), 0) << all;
    EXPECT_GE(findLine(lines, std::to_string(watchdog.threadId) + ": Finished configuring."), 0) << all;
    EXPECT_GE(findLine(lines, "Sentinel started."), 0) << all;
    EXPECT_GE(findLine(lines, "Application \"recorder\" has stopped; it is started again."), 0) << all;
    EXPECT_EQ(findLine(lines, "(Message not found.)"), -1) << all;
    // The monitor has left its loop before the applications are told to end.
    const long threadEnd = findLine(lines, ": END THREAD statusMonitor.");
    const long terminating = findLine(lines, "   Terminating applications...");
    ASSERT_GE(threadEnd, 0) << all;
    EXPECT_LT(threadEnd, terminating) << all;

    // Catalogued records, and only those, reached the core service.
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return TestSupport::printedDatagrams(TestSupport::readBytes(listened)).size() >= 2; }, 10s));
    std::vector<std::string> seen;
    for (const std::string& datagram : TestSupport::printedDatagrams(TestSupport::readBytes(listened))) {
        const Vorlix::IPCFields fields = Vorlix::cutMessage(datagram);
        EXPECT_EQ(fields.type, "LOGMSG");
        Vorlix::LogRecord record;
        ASSERT_TRUE(Vorlix::parseRecord(fields.text, record)) << fields.text;
        EXPECT_EQ(record.kind, Vorlix::RECORD_CATALOGUED);
        EXPECT_EQ(record.application, 20);
        EXPECT_EQ(record.module, 23);
        seen.push_back(std::to_string(record.severity) + "/" + std::to_string(record.messageNumber) + " " +
                       record.text);
    }
    const std::string notice = "0/1 ";
    const std::string stopped = "1/7 srecorder\x1A";
    EXPECT_NE(std::find(seen.begin(), seen.end(), notice), seen.end()) << ::testing::PrintToString(seen);
    EXPECT_NE(std::find(seen.begin(), seen.end(), stopped), seen.end()) << ::testing::PrintToString(seen);
}

TEST_F(SentinelProgram, ProgramThatEndsAtOnceIsNeverTakenForRunning)
{
    install.writeConfiguration({{"quitter", "Quitter", true, "exit-now=1\n", true}});
    ASSERT_TRUE(install.start(watchdog));
    // Ended before the status query: "WONT START", and the next checks restart it under the
    // restart rule. Ended just after it: found stopped at the next check and started again.
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] {
            const auto lines = logLines(install.debugLog());
            return findLine(lines, "\"quitter\": WONT START") >= 0 ||
                   countLines(lines, "Application \"quitter\" has stopped; it is started again.") >= 2;
        },
        30s))
        << ::testing::PrintToString(logLines(install.debugLog()));
    EXPECT_TRUE(watchdog.running());
    EXPECT_EQ(findLine(logLines(install.debugLog()), "is running normally"), -1);
    ASSERT_TRUE(sendCommand("DIE"));
    EXPECT_EQ(waitExit(), 0u);
    // The last start can still be on its way in or out (a start under Wine can take seconds on a
    // loaded machine): once taken for a start of the next test's "quitter", it made the crash loop
    // look twice as fast as it was.
    EXPECT_TRUE(TestSupport::waitUntil(
        [] {
            for (const uint32_t pid : ReferenceApp::processesNamed("quitter.exe")) {
                killProcess(pid);
            }
            return ReferenceApp::processesNamed("quitter.exe").empty();
        },
        20s));
}

// A flood of commands nobody knows adds a line a second to the log, not a line each: every line
// after the first counts the ones left out before it, and the watchdog still obeys DIE after it.
TEST_F(SentinelProgram, AFloodOfUnknownCommandsAddsALineASecond)
{
    install.writeConfiguration({{"recorder", "Recorder", true, "", true}});
    ASSERT_TRUE(install.start(watchdog));
    ASSERT_NE(probe.waitForProcess("Recorder", 20s), 0u);
    const std::string unknown = "IPC: Received an unknown command.";
    // The unknown commands the log tells of: a line each, and the ones each line counts.
    const auto toldOf = [&] {
        size_t total = 0;
        for (const std::string& line : logLines(install.debugLog())) {
            const size_t at = line.find(unknown);
            if (at == std::string::npos) {
                continue;
            }
            ++total;
            const size_t note = line.find(" (", at);
            if (note != std::string::npos) {
                total += static_cast<size_t>(std::strtoul(line.c_str() + note + 2, nullptr, 10));
            }
        }
        return total;
    };

    Vorlix::IPCClient client("Sentinel_" + userTag());
    const auto start = std::chrono::steady_clock::now();
    size_t sent = 0;
    for (; sent < 2000; ++sent) {
        ASSERT_TRUE(client.send("COMMAND", "", "FLY", "Flooder")) << sent;
    }
    // The ones at the end of the flood are counted by the next such line, a second after the last
    // one written: one more is sent every 1.5 s, each then written with the count of the ones before
    // it, until the log tells of every one sent.
    auto lastSent = std::chrono::steady_clock::now();
    EXPECT_TRUE(TestSupport::waitUntil(
        [&] {
            if (toldOf() >= sent) {
                return true;
            }
            if (std::chrono::steady_clock::now() - lastSent >= 1500ms) {
                EXPECT_TRUE(client.send("COMMAND", "", "FLY", "Flooder"));
                ++sent;
                lastSent = std::chrono::steady_clock::now();
            }
            return false;
        },
        90s, 200ms))
        << toldOf() << " of " << sent;
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
    const std::vector<std::string> lines = logLines(install.debugLog());
    const size_t written = countLines(lines, unknown);
    EXPECT_LE(written, static_cast<size_t>(seconds.count()) + 2) << "more than one line a second";
    EXPECT_GE(findLine(lines, unknown + " ("), 0);
    EXPECT_EQ(toldOf(), sent) << "every one is a line or counted by one";

    ASSERT_TRUE(sendCommand("DIE"));
    EXPECT_EQ(waitExit(), 0u);
}

TEST_F(SentinelProgram, EmptyDatagramsLeaveTheWatchdogListening)
{
    // A peer's WriteFile of no bytes once stayed in front of every later datagram for good: DIE,
    // RECONFIG and every reply were never read again.
    install.writeConfiguration({{"recorder", "Recorder", true, "", true}});
    ASSERT_TRUE(install.start(watchdog));
    ASSERT_NE(probe.waitForProcess("Recorder", 20s), 0u);
    const std::string path = "\\\\.\\mailslot\\Sentinel_" + userTag();
    for (int i = 0; i < 3; ++i) {
        Vorlix::FileHandle slot(CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(slot.valid()) << GetLastError();
        DWORD written = 1;
        ASSERT_TRUE(WriteFile(slot.get(), "", 0, &written, nullptr));
    }
    Vorlix::IPCClient client("Sentinel_" + userTag());
    ASSERT_TRUE(client.send("COMMAND", "", "STATUS_CHECK", "AfterEmpty"));
    EXPECT_TRUE(waitForLog("IPC: Was checked by AfterEmpty.")) << "the datagram behind them was not read";
    ASSERT_TRUE(sendCommand("DIE"));
    EXPECT_EQ(waitExit(), 0u);
}

TEST_F(SentinelProgram, SizeRotationWithoutALimitKeepsTheDefault)
{
    // Rotation by size with no limit once made every line an archive: dozens of files a second.
    install.writeConfiguration({{"recorder", "Recorder", true, "", true}}, "",
                               "  rotation() = \"\" {\n    scheme(String) = size {}\n  }\n");
    ASSERT_TRUE(install.start(watchdog));
    ASSERT_NE(probe.waitForProcess("Recorder", 20s), 0u);
    ASSERT_TRUE(sendCommand("RECONFIG"));
    EXPECT_TRUE(waitForLog("Finished reconfiguring."));
    ASSERT_TRUE(sendCommand("DIE"));
    EXPECT_EQ(waitExit(), 0u);
    const std::vector<Vorlix::DirEntry> files = Vorlix::FileOps::listDirectory(install.logs(), "*.log");
    EXPECT_EQ(files.size(), 1u) << "no archives below the default limit";
    const std::vector<std::string> lines = logLines(install.debugLog());
    EXPECT_GT(lines.size(), 50u);
    EXPECT_EQ(countLines(lines,
                         "Warning: \"log.rotation.size\" is missing, 0 or negative; the log rotates at "
                         "the default of 10 MiB."),
              2u)
        << "one line a reading: at start and at the RECONFIG";
}

TEST_F(SentinelProgram, BrokenReconfigurationKeepsTheWorkingOne)
{
    // A RECONFIG of a file with a syntax error once threw the configuration away and failed again
    // at every pass; a crashed application was then never restarted.
    install.writeConfiguration({{"recorder", "Recorder", true, "", true}});
    ASSERT_TRUE(install.start(watchdog));
    const uint32_t first = probe.waitForProcess("Recorder", 20s);
    ASSERT_NE(first, 0u);

    TestSupport::writeBytes(install.confFile(), "Vorlix() = \"\" {\n  directories() \"\" {}\n}\n");
    ASSERT_TRUE(sendCommand("RECONFIG"));
    ASSERT_TRUE(waitForLog("Reconfiguration failed; the previous configuration stays in use."));

    killProcess(first);
    const uint32_t second = probe.waitForProcess("Recorder", 15s, first);
    EXPECT_NE(second, 0u) << "the crashed application was not restarted";
    std::vector<std::string> lines = logLines(install.debugLog());
    EXPECT_EQ(
        countLines(lines, "Syntax error in configuration file \"" + install.confFile() + "\": 1.1, line 2."),
        1u)
        << "one ERROR line with the line number, not one a pass";
    EXPECT_EQ(countLines(lines, "Reconfiguration failed"), 1u);
    EXPECT_EQ(countLines(lines, "FATAL"), 0u);

    // The next good file is applied: a second application appears.
    install.writeConfiguration(
        {{"recorder", "Recorder", true, "", true}, {"collector", "Collector", true, "", true}});
    ASSERT_TRUE(sendCommand("RECONFIG"));
    EXPECT_NE(probe.waitForProcess("Collector", 20s), 0u) << "the good configuration was not applied";
    ASSERT_TRUE(sendCommand("DIE"));
    EXPECT_EQ(waitExit(), 0u);
}

namespace {

// Polls until the server `id` + "_" + tag exists: a started peer is listening.
bool waitForServer(const std::string& id, std::chrono::milliseconds deadline)
{
    const std::string path = "\\\\.\\mailslot\\" + id + "_" + userTag();
    return TestSupport::waitUntil(
        [&] {
            return Vorlix::FileHandle(CreateFileA(path.c_str(), GENERIC_WRITE,
                                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                                  FILE_ATTRIBUTE_NORMAL, nullptr))
                .valid();
        },
        deadline);
}

} // namespace

TEST_F(SentinelProgram, LateReplyIsNotTakenForTheNextApplication)
{
    // Both run before the watchdog. "slow" answers 7 s after it is asked, without a sender: after
    // its own wait, inside the wait for "next", which answers after 3.5 s. Slow's answer was once
    // taken as next's, so next was attached to slow's process: when next then crashed, it was
    // never started again (slow's process still ran).
    install.writeConfiguration({{"slow", "Slow", true, "reply-after=7000\nanonymous=1\n", true},
                                {"next", "Next", true, "reply-after=3500\n", true}});
    TestSupport::ChildProcess slow;
    TestSupport::ChildProcess next;
    ASSERT_TRUE(slow.start("\"" + install.bin() + "slow.exe\""));
    ASSERT_TRUE(next.start("\"" + install.bin() + "next.exe\""));
    ASSERT_TRUE(waitForServer("Slow", 10s));
    ASSERT_TRUE(waitForServer("Next", 10s));

    ASSERT_TRUE(install.start(watchdog));
    EXPECT_TRUE(waitForLog("IPC: Dropped process info \"" + std::to_string(slow.processId) + ",", 30s));
    EXPECT_TRUE(TestSupport::waitUntil(
        [&] { return countLines(logLines(install.debugLog()), "Captured running application.") == 1; }, 20s));
    next.kill();
    EXPECT_NE(probe.waitForProcess("Next", 30s, next.processId), 0u)
        << "the crashed next was not started again";
    ASSERT_TRUE(sendCommand("DIE"));
    EXPECT_EQ(waitExit(), 0u);
    for (const char* program : {"slow.exe", "next.exe"}) {
        for (const uint32_t pid : ReferenceApp::processesNamed(program)) {
            killProcess(pid);
        }
    }
}

TEST_F(SentinelProgram, BusyWriteGuardStartsNoSecondCopy)
{
    // Both applications run before the watchdog starts, while another process holds the
    // machine's mailslot write guard: no query gets through. That once counted as "not running"
    // and both were started a second time.
    install.writeConfiguration(
        {{"recorder", "Recorder", true, "", true}, {"collector", "Collector", true, "", true}});
    TestSupport::ChildProcess recorder;
    TestSupport::ChildProcess collector;
    ASSERT_TRUE(recorder.start("\"" + install.bin() + "recorder.exe\""));
    ASSERT_TRUE(collector.start("\"" + install.bin() + "collector.exe\""));
    ASSERT_TRUE(waitForServer("Recorder", 10s));
    ASSERT_TRUE(waitForServer("Collector", 10s));

    TestSupport::ChildProcess holder;
    ASSERT_TRUE(holder.start("\"" + TestSupport::programPath("JobHelper.exe") + "\" hold \"" +
                             std::string(Vorlix::MailSlot::WRITE_GUARD_NAME) + "\" 60"));
    ASSERT_TRUE(TestSupport::waitUntil(
        [] {
            Vorlix::Monopoly guard(Vorlix::MailSlot::WRITE_GUARD_NAME);
            if (!guard.acquire()) {
                return true;
            }
            guard.release();
            return false;
        },
        10s));

    ASSERT_TRUE(install.start(watchdog));
    // Each query gives up after a short wait and is asked again at the next pass.
    for (const char* name : {"recorder", "collector"}) {
        EXPECT_TRUE(waitForLog(std::string("Cannot ask \"") + name + "\" whether it is running", 40s))
            << name;
    }
    EXPECT_EQ(ReferenceApp::processesNamed("recorder.exe").size(), 1u) << "a second recorder was started";
    EXPECT_EQ(ReferenceApp::processesNamed("collector.exe").size(), 1u) << "a second collector was started";

    // Once the guard is free, the checks go on: both are attached, and a crash is restarted.
    holder.kill();
    EXPECT_TRUE(TestSupport::waitUntil(
        [&] { return countLines(logLines(install.debugLog()), "Captured running application.") == 2; }, 40s));
    const std::vector<std::string> lines = logLines(install.debugLog());
    EXPECT_EQ(countLines(lines, "whether it is running works again."), 2u) << ::testing::PrintToString(lines);
    EXPECT_EQ(countLines(lines, "Attempting to start application"), 0u) << ::testing::PrintToString(lines);
    EXPECT_EQ(ReferenceApp::processesNamed("recorder.exe").size(), 1u);
    EXPECT_EQ(ReferenceApp::processesNamed("collector.exe").size(), 1u);
    killProcess(recorder.processId);
    EXPECT_NE(probe.waitForProcess("Recorder", 15s, recorder.processId), 0u) << "the crash was not restarted";
    ASSERT_TRUE(sendCommand("DIE"));
    EXPECT_EQ(waitExit(), 0u);
}

// Takes the machine's mailslot write guard in another process for as long as the object lives, as
// any local process may.
class GuardHolder {
public:
    bool start()
    {
        return holder.start("\"" + TestSupport::programPath("JobHelper.exe") + "\" hold \"" +
                            std::string(Vorlix::MailSlot::WRITE_GUARD_NAME) + "\" 300") &&
               TestSupport::waitUntil(
                   [] {
                       Vorlix::Monopoly guard(Vorlix::MailSlot::WRITE_GUARD_NAME);
                       if (!guard.acquire()) {
                           return true;
                       }
                       guard.release();
                       return false;
                   },
                   10s);
    }
    ~GuardHolder() { holder.kill(); }

private:
    TestSupport::ChildProcess holder;
};

// Writes each text as one datagram straight into the watchdog's mailslot, as any local process
// can: no write guard is taken.
void writeRaw(const std::vector<std::string>& texts)
{
    const std::string path = "\\\\.\\mailslot\\Sentinel_" + userTag();
    Vorlix::FileHandle slot(CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(slot.valid()) << GetLastError();
    for (const std::string& text : texts) {
        DWORD written = 0;
        ASSERT_TRUE(
            WriteFile(slot.get(), text.c_str(), static_cast<DWORD>(text.size() + 1), &written, nullptr));
    }
}

// The one process of that program that is not `old`; 0 when there is none.
uint32_t otherProcessNamed(const std::string& program, uint32_t old)
{
    for (const uint32_t pid : ReferenceApp::processesNamed(program)) {
        if (pid != old) {
            return pid;
        }
    }
    return 0;
}

TEST_F(SentinelProgram, HeldWriteGuardStallsNoSupervision)
{
    // Another process holds the machine's write guard for the whole test, and 64 operators wait
    // for answers that cannot be written. Every send once waited 10 s for the guard: crashes were
    // restarted seconds late, the stop marker was obeyed minutes late and DIE took longer than
    // the shutdown's wait for the monitor.
    install.writeConfiguration(
        {{"recorder", "Recorder", true, "", true}, {"collector", "Collector", true, "", true}});
    // The answers and the forwarded records find their mailslots, and the guard busy.
    Vorlix::MailSlot answers(Vorlix::IPC_RECEIVER, "GuardAnswers_" + userTag());
    Vorlix::MailSlot coreService(Vorlix::IPC_RECEIVER, "Vorlix_Core");
    const std::vector<std::string> reports(
        64, Vorlix::buildMessage("COMMAND", "", "REPORT", "GuardAnswers_" + userTag()));

    // Round one: applications started while the guard was free, then a crash and the stop marker.
    ASSERT_TRUE(install.start(watchdog));
    const uint32_t recorder = probe.waitForProcess("Recorder", 20s);
    ASSERT_NE(recorder, 0u);
    // A restart waits for one check period after the start: the crash comes later than that.
    const auto crashAllowed =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(SentinelPolicy::kRestartSpacingMs);
    ASSERT_NE(probe.waitForProcess("Collector", 20s), 0u);
    GuardHolder guard;
    ASSERT_TRUE(guard.start());
    ASSERT_NO_FATAL_FAILURE(writeRaw(reports));
    ASSERT_TRUE(waitForLog("IPC: Server \"Sentinel_" + userTag() + "\": Received ", 10s));
    std::this_thread::sleep_until(crashAllowed);
    killProcess(recorder);
    const auto killed = std::chrono::steady_clock::now();
    uint32_t restarted = 0;
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return (restarted = otherProcessNamed("recorder.exe", recorder)) != 0; }, 20s))
        << logTail(60);
    EXPECT_LT(std::chrono::steady_clock::now() - killed, 2500ms) << "the crash was restarted late";

    // The monitor's end is when the marker was obeyed; the shutdown that follows may take its own
    // bounded time to tell the applications, which cannot be told while the guard is held.
    auto monitorEnds = [&] { return countLines(logLines(install.debugLog()), "END THREAD statusMonitor."); };
    Vorlix::SystemInfo::setRegNumber(kResources, "SentinelMarker", 2);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return monitorEnds() > 0; },
                                       std::chrono::seconds(SentinelPolicy::kMarkerPeriod) + 2s))
        << "the stop marker was obeyed late";
    EXPECT_EQ(waitExit(), 0u);
    std::vector<std::string> lines = logLines(install.debugLog());
    EXPECT_GE(findLine(lines, "answers were not delivered in the last"), 0) << logTail(60);
    EXPECT_GE(findLine(lines, "records were not offered to the core service in the last"), 0)
        << "the restart's WARNING 7 found the guard busy";
    for (const char* program : {"recorder.exe", "collector.exe"}) {
        for (const uint32_t pid : ReferenceApp::processesNamed(program)) {
            killProcess(pid);
        }
    }

    // Round two: started under the held guard (no server answers: nothing runs), then a DIE
    // written past the guard with the operators' requests before it.
    Vorlix::SystemInfo::setRegNumber(kResources, "SentinelMarker", 1);
    ASSERT_TRUE(install.start(watchdog));
    ASSERT_TRUE(TestSupport::waitUntil(
        [] {
            return ReferenceApp::processesNamed("recorder.exe").size() == 1 &&
                   ReferenceApp::processesNamed("collector.exe").size() == 1;
        },
        20s))
        << logTail(60);
    ASSERT_TRUE(waitForServer("Recorder", 10s));
    ASSERT_TRUE(waitForServer("Collector", 10s));
    ASSERT_NO_FATAL_FAILURE(writeRaw(reports));
    const size_t endsBefore = monitorEnds();
    ASSERT_NO_FATAL_FAILURE(writeRaw({Vorlix::buildMessage("COMMAND", "", "DIE", "SentinelTest")}));
    const auto told = std::chrono::steady_clock::now();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return monitorEnds() > endsBefore; }, 2s))
        << "DIE was obeyed late";
    EXPECT_EQ(waitExit(), 0u);
    // The shutdown then tells the applications, within its own bounded time, or ends them by force.
    EXPECT_LT(std::chrono::steady_clock::now() - told, 8s) << "the shutdown took long";
    EXPECT_TRUE(TestSupport::waitUntil(
        [] {
            return ReferenceApp::processesNamed("recorder.exe").empty() &&
                   ReferenceApp::processesNamed("collector.exe").empty();
        },
        10s))
        << "applications left running after the shutdown\n"
        << logTail(40);
}

TEST_F(SentinelProgram, CommandVocabularyAndMalformedForms)
{
    install.writeConfiguration({{"recorder", "Recorder", true, "", true}});
    ASSERT_TRUE(install.start(watchdog));
    ASSERT_NE(probe.waitForProcess("Recorder", 20s), 0u);

    const std::string helper = TestSupport::programPath("ReferenceApp.exe");
    struct Case {
        const char* type;
        std::string text;
        const char* id;
        const char* sender;
        std::string logged;
    };
    const Case cases[] = {
        {"COMMAND", "STATUS_CHECK", "", "Checker", "IPC: Was checked by Checker."},
        {"COMMAND", "FLY", "", "SentinelTest", "IPC: Received an unknown command."},
        {"PING", "", "", "SentinelTest", "IPC: Received an unknown type."},
        {"COMMAND", "RUN_PROGnothing-to-split", "", "SentinelTest", "IPC: Cannot run this."},
        {"RUN_PROG", "a|b|c", "", "SentinelTest", "IPC: Cannot run this."},
        {"RUN_PROG", "Z:\\no\\such.exe|-x", "", "SentinelTest", "Win32 error code is : "},
        {"COMMAND", "RUN_PROG" + helper + "| --id Launched --lifetime 20", "", "SentinelTest",
         "IPC: Received run command"},
        // A reply nobody waits for is dropped.
        {"REPLY", "1,2", "SEND_PROCESS_INFO", "Stranger", "IPC: Cannot store process info."},
        // Line breaks from a peer cannot forge a line of their own.
        {"COMMAND", "STATUS_CHECK", "", "evil\r\nFATAL forged",
         "IPC: Was checked by evil\\x0D\\x0AFATAL forged."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logged);
        Vorlix::IPCClient client("Sentinel_" + userTag());
        ASSERT_TRUE(client.send(c.type, c.id, c.text, c.sender));
        EXPECT_TRUE(waitForLog(c.logged)) << ::testing::PrintToString(logLines(install.debugLog()));
    }
    for (const std::string& line : logLines(install.debugLog())) {
        EXPECT_NE(line.rfind("FATAL forged", 0), 0u) << "a forged line";
    }
    const uint32_t launched = probe.waitForProcess("Launched", 15s);
    EXPECT_NE(launched, 0u) << "RUN_PROG did not start the program";
    if (launched != 0) {
        killProcess(launched);
    }

    ASSERT_TRUE(sendCommand("RECONFIG"));
    EXPECT_TRUE(waitForLog("Finished reconfiguring."));
    ASSERT_TRUE(sendCommand("DIE"));
    EXPECT_EQ(waitExit(), 0u);
    EXPECT_GE(findLine(logLines(install.debugLog()), "Quitting."), 0);
}

} // namespace

namespace {

TEST_F(SentinelProgram, StartedWhileSuspendedStartsNothingUntilResumed)
{
    install.writeConfiguration({{"recorder", "Recorder", true, "", true}});
    Vorlix::SystemInfo::setRegNumber(kResources, instanceMarker(), 0);
    ASSERT_TRUE(install.start(watchdog));
    ASSERT_TRUE(waitForLog("but Registry marker prevented it."));
    Sleep(2000);
    EXPECT_EQ(findLine(logLines(install.debugLog()), "Attempting to start application \"recorder\""), -1)
        << "started although the checks were suspended";
    EXPECT_EQ(readMarker(instanceMarker()), 0) << "the start turns only a 3 into 1";

    Vorlix::SystemInfo::setRegNumber(kResources, instanceMarker(), 1);
    EXPECT_NE(probe.waitForProcess("Recorder", 20s), 0u);
    EXPECT_EQ(closeWatchdog(), 0u);
}

} // namespace

namespace {

int64_t systemMs()
{
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    return static_cast<int64_t>((static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime) /
           10000;
}

} // namespace

// The end of a process the watchdog started is handled when it happens, not at the next check:
// each crash, at a moment of its own, is followed by the restart well inside one check period.
TEST_F(SentinelProgram, CrashIsRestartedWellInsideOneCheckPeriod)
{
    install.writeConfiguration({{"recorder", "Recorder", true, "", true}});
    const std::vector<uint32_t> before = ReferenceApp::processesNamed("recorder.exe"); // an earlier test's
    ASSERT_TRUE(install.start(watchdog));
    uint32_t pid = probe.waitForProcess("Recorder", 20s);
    ASSERT_NE(pid, 0u);
    for (int crash = 0; crash < 3; ++crash) {
        SCOPED_TRACE(crash);
        // A crash after a run longer than the check period restarts at once.
        ASSERT_TRUE(TestSupport::waitUntil(
            [&] { return systemMs() - ReferenceApp::processCreationMs(pid) >= 5200; }, 10s));
        const auto killed = std::chrono::steady_clock::now();
        killProcess(pid);
        uint32_t next = 0;
        ASSERT_TRUE(TestSupport::waitUntil(
            [&] {
                for (const uint32_t id : ReferenceApp::processesNamed("recorder.exe")) {
                    if (id != pid && std::find(before.begin(), before.end(), id) == before.end()) {
                        next = id;
                    }
                }
                return next != 0;
            },
            15s, 10ms));
        EXPECT_LT(std::chrono::steady_clock::now() - killed, 2500ms) << "restarted only at a check";
        ASSERT_NE(probe.waitForProcess("Recorder", 20s, pid), 0u);
        pid = next;
    }
    const auto lines = logLines(install.debugLog());
    EXPECT_EQ(countLines(lines, "Application \"recorder\" has stopped; it is started again."), 3u);
    ASSERT_TRUE(sendCommand("DIE"));
    EXPECT_EQ(waitExit(), 0u);
}

// A program that crashes a second after every start is started again one check period after its
// previous start, never sooner, with the restart rule's warning before each restart.
TEST_F(SentinelProgram, CrashLoopIsSpacedByTheCheckPeriod)
{
    install.writeConfiguration({{"quitter", "Quitter", true, "crash-after=1\n", true}});
    // A process of that name left by an earlier test (still listed while anything holds it) is
    // none of this watchdog's starts.
    const std::vector<uint32_t> before = ReferenceApp::processesNamed("quitter.exe");
    ASSERT_TRUE(install.start(watchdog));
    // Each start's creation time is read while it runs: an ended process cannot be asked.
    std::vector<uint32_t> starts;
    std::vector<int64_t> created;
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] {
            for (const uint32_t id : ReferenceApp::processesNamed("quitter.exe")) {
                if (std::find(starts.begin(), starts.end(), id) == starts.end() &&
                    std::find(before.begin(), before.end(), id) == before.end()) {
                    starts.push_back(id);
                    created.push_back(ReferenceApp::processCreationMs(id));
                }
            }
            return starts.size() >= 4;
        },
        40s, 20ms))
        << starts.size() << " starts";
    ASSERT_TRUE(sendCommand("DIE"));
    EXPECT_EQ(waitExit(), 0u);
    for (size_t i = 1; i < created.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_NE(created[i] * created[i - 1], 0) << "a start's creation time was not read";
        const int64_t gap = created[i] - created[i - 1];
        EXPECT_GE(gap, 4950) << "started again sooner than one check period";
        EXPECT_LE(gap, 7500) << "the held restart came late";
    }
    const auto lines = logLines(install.debugLog());
    EXPECT_GE(countLines(lines, "Application \"quitter\" has stopped; it is started again."), 3u);
    EXPECT_GE(
        countLines(lines, "Application \"quitter\" ended less than 5 s after its start; it is started again"),
        3u);
    const long held = findLine(lines, "ended less than 5 s after its start");
    ASSERT_GE(held, 0);
    EXPECT_GT(findLine(lines, "has stopped; it is started again.", static_cast<size_t>(held)), held)
        << "the warning comes with the restart, after the wait";
}

// Commands are taken as they arrive: status checks answered one after another, a RECONFIG that
// adds an application started at once, and a DIE that ends the watchdog, none of them waiting
// for a poll or a check.
TEST_F(SentinelProgram, CommandsTakeEffectAtOnce)
{
    install.writeConfiguration({{"recorder", "Recorder", true, "", true}});
    ASSERT_TRUE(install.start(watchdog));
    ASSERT_NE(probe.waitForProcess("Recorder", 20s), 0u);
    ASSERT_TRUE(waitForLog("IPC: MailSlot created \"Sentinel_"));

    Vorlix::IPCClient client("Sentinel_" + userTag());
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 5; ++i) {
        const std::string sender = "Prompt" + std::to_string(i);
        ASSERT_TRUE(client.send("COMMAND", "", "STATUS_CHECK", sender));
        ASSERT_TRUE(waitForLog("IPC: Was checked by " + sender + ".", 5s)) << sender;
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s) << "five checks, each waiting for a poll";

    install.writeConfiguration(
        {{"recorder", "Recorder", true, "", true}, {"analyser", "Analyser", true, "", true}});
    start = std::chrono::steady_clock::now();
    ASSERT_TRUE(sendCommand("RECONFIG"));
    EXPECT_NE(probe.waitForProcess("Analyser", 20s), 0u);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 4s) << "the new application waited for a check";

    start = std::chrono::steady_clock::now();
    ASSERT_TRUE(sendCommand("DIE"));
    EXPECT_EQ(waitExit(), 0u);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2500ms) << "the stop waited for polls and pauses";
}

// A burst of commands from several senders at once: every one is handled, each sender's in the
// order it sent them.
TEST_F(SentinelProgram, BurstOfCommandsIsNeitherLostNorReordered)
{
    install.writeConfiguration({{"recorder", "Recorder", true, "", true}});
    ASSERT_TRUE(install.start(watchdog));
    ASSERT_NE(probe.waitForProcess("Recorder", 20s), 0u);
    constexpr int kSenders = 3;
    constexpr int kEach = 100;
    std::vector<std::thread> senders;
    std::atomic<int> refused{0};
    for (int s = 0; s < kSenders; ++s) {
        senders.emplace_back([s, &refused] {
            Vorlix::IPCClient client("Sentinel_" + userTag());
            for (int i = 0; i < kEach; ++i) {
                if (!client.send("COMMAND", "", "STATUS_CHECK",
                                 "Burst" + std::to_string(s) + "_" + std::to_string(i))) {
                    ++refused;
                }
            }
        });
    }
    for (std::thread& sender : senders) {
        sender.join();
    }
    EXPECT_EQ(refused.load(), 0);
    ASSERT_TRUE(waitForLog("IPC: Was checked by Burst0_99.", 20s));
    ASSERT_TRUE(waitForLog("IPC: Was checked by Burst1_99.", 20s));
    ASSERT_TRUE(waitForLog("IPC: Was checked by Burst2_99.", 20s));
    const auto lines = logLines(install.debugLog());
    for (int s = 0; s < kSenders; ++s) {
        SCOPED_TRACE(s);
        long at = -1;
        for (int i = 0; i < kEach; ++i) {
            const long next = findLine(
                lines, "IPC: Was checked by Burst" + std::to_string(s) + "_" + std::to_string(i) + ".",
                static_cast<size_t>(at + 1));
            ASSERT_GT(next, at) << "lost or out of order: " << i;
            at = next;
        }
    }
    ASSERT_TRUE(sendCommand("DIE"));
    EXPECT_EQ(waitExit(), 0u);
}

// An installer may still be copying a program when the watchdog starts: the start fails with the
// system's reason and the program's path, said once, and a following check starts the program
// once it is there. The failed tries are no restarts.
TEST_F(SentinelProgram, ProgramThatAppearsAfterTheStartIsStartedAtAFollowingCheck)
{
    install.writeConfiguration({{"late", "Late", true, "", false}});
    ASSERT_TRUE(install.start(watchdog));
    const std::string cannotStart = "Cannot start application \"late\": ";
    ASSERT_TRUE(waitForLog(cannotStart));
    // At least one more check that fails in the same way, which is not reported again.
    ASSERT_TRUE(waitForLog("\"late\" still cannot be started: "));
    std::vector<std::string> lines = logLines(install.debugLog());
    const long at = findLine(lines, cannotStart);
    ASSERT_GE(at, 0);
    const std::string& line = lines[static_cast<size_t>(at)];
    // The system's words for a missing file, then the program; not an error code.
    const std::string program = install.bin() + "late.exe";
    const std::string tail = ": " + program + ".";
    ASSERT_GE(line.size(), tail.size());
    EXPECT_EQ(line.substr(line.size() - tail.size()), tail) << line;
    EXPECT_TRUE(line.find("not found") != std::string::npos || line.find("cannot find") != std::string::npos)
        << line;
    EXPECT_EQ(line.find("43."), std::string::npos) << line;

    // Put in place as an installer does: whole, under its name at once.
    TestSupport::writeBytes(install.bin() + "late.settings", "id=Late\nlifetime=90\n");
    ASSERT_TRUE(
        CopyFileA(TestSupport::programPath("ReferenceApp.exe").c_str(), (program + ".part").c_str(), FALSE));
    ASSERT_TRUE(MoveFileA((program + ".part").c_str(), program.c_str()));
    const uint32_t pid = probe.waitForProcess("Late", 20s);
    EXPECT_NE(pid, 0u) << "the program that appeared was not started";
    ASSERT_TRUE(waitForLog("Application \"late\" is started; its start had failed before."));
    lines = logLines(install.debugLog());
    const std::string all = ::testing::PrintToString(lines);
    EXPECT_EQ(countLines(lines, cannotStart), 1u) << "reported at every check\n" << all;
    EXPECT_EQ(countLines(lines, "Application \"late\" has stopped"), 0u) << all;
    EXPECT_EQ(countLines(lines, "Attempting to restart application \"late\""), 0u) << all;
    EXPECT_TRUE(watchdog.running());
    ASSERT_TRUE(sendCommand("DIE"));
    EXPECT_EQ(waitExit(), 0u);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !processAlive(pid); }, 10s)) << "no DIE at shutdown";
}

// Help and version through a pipe, as a script reads them: nothing else happens, no log or
// marker is written and no application started.
TEST_F(SentinelProgram, HelpAndVersionReachAPipeAndStartNothing)
{
    const std::string program = TestSupport::programPath("VorlixSentinel.exe");
    const std::string version = TestSupport::productVersionOf(program);
    ASSERT_FALSE(version.empty()) << "VorlixSentinel.exe carries a version resource";
    install.writeConfiguration({{"recorder", "Recorder", true, "", true}});
    struct Case {
        const char* arguments;
        std::string output;
        const char* why;
    };
    const Case cases[] = {
        {"--help", SentinelUsage::usageText(version), "help"},
        {"-h", SentinelUsage::usageText(version), "its short form"},
        {"/?", SentinelUsage::usageText(version), "and the Windows form"},
        {"-c \"Z:\\none.conf\" --version", "VorlixSentinel " + version + "\n",
         "the version, after an option"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const TestSupport::CapturedRun run = TestSupport::runPiped("\"" + program + "\" " + c.arguments, 30s);
        EXPECT_EQ(run.exitCode, 0u);
        EXPECT_EQ(run.output, c.output);
        EXPECT_FALSE(Vorlix::FileOps::exists(install.debugLog())) << "a log was written";
        EXPECT_EQ(readMarker(instanceMarker()), -999) << "a marker was written";
    }
    EXPECT_EQ(probe.processId("Recorder", 1000ms), 0u) << "an application was started";

    // The shipped tools answer --version too.
    for (const char* tool : {"ReferenceApp", "MailSlotPeer"}) {
        SCOPED_TRACE(tool);
        const TestSupport::CapturedRun run = TestSupport::runPiped(
            "\"" + TestSupport::programPath(std::string(tool) + ".exe") + "\" --version", 30s);
        EXPECT_EQ(run.exitCode, 0u);
        EXPECT_EQ(TestSupport::CapturedChild::withoutCarriageReturns(run.output),
                  std::string(tool) + " " + version + "\n");
    }
}

namespace {

// An ordinary account of another user, and an account that runs a service, by their SID and the
// groups their tokens hold.
const std::vector<std::string> kOtherUser = {
    "S-1-5-21-9-9-9-1002", "S-1-1-0", "S-1-2-0", "S-1-5-4", "S-1-5-11", "S-1-5-32-545"};
const std::vector<std::string> kServicePeer = {"S-1-5-21-9-9-9-1003", "S-1-5-6", "S-1-1-0", "S-1-5-11",
                                               "S-1-5-32-545"};

bool unreachableFlagRaised()
{
    Vorlix::KernelHandle flag(
        OpenEventA(SYNCHRONIZE, FALSE, SentinelProtocol::unreachableFlagName(userTag()).c_str()));
    return flag.valid();
}

} // namespace

// Another account on the machine can neither write to the watchdog's mailslot nor open the
// applications it started; the user's own programs and services still reach it.
TEST_F(SentinelProgram, MailslotAndStartedApplicationsBelongToTheUser)
{
    install.writeConfiguration({{"recorder", "Recorder", true, "", true}});
    ASSERT_TRUE(install.start(watchdog));
    const uint32_t recorder = probe.waitForProcess("Recorder", 20s);
    ASSERT_NE(recorder, 0u) << "the user's own application reached the watchdog";

    std::string slot;
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return !(slot = TestSupport::mailSlotAccessOf(watchdog.processId)).empty(); }, 10s));
    std::vector<TestSupport::AccessEntry> entries;
    std::string owner;
    ASSERT_TRUE(TestSupport::readEntries(slot, entries, &owner)) << "no access list: " << slot;
    EXPECT_EQ(owner, TestSupport::currentUserSid()) << slot;
    EXPECT_EQ(TestSupport::allowedTo(entries, TestSupport::currentUserSid()), FILE_ALL_ACCESS) << slot;
    for (const std::string& broad : TestSupport::broadGroups()) {
        EXPECT_EQ(TestSupport::allowedTo(entries, broad) & TestSupport::kAnyWrite, 0u)
            << broad << ": " << slot;
    }
    EXPECT_EQ(TestSupport::grantedTo(slot, kOtherUser), 0u) << slot;
    EXPECT_EQ(TestSupport::grantedTo(slot, kServicePeer) & (FILE_WRITE_DATA | FILE_READ_DATA),
              FILE_WRITE_DATA)
        << slot;
    EXPECT_TRUE(waitForLog("access \"" + slot + "\"", 5s))
        << "the log names the list an operator can compare";

    // The application's own server (the reference application's) carries the same list.
    std::string appSlot;
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return !(appSlot = TestSupport::mailSlotAccessOf(recorder)).empty(); }, 10s));
    ASSERT_TRUE(TestSupport::readEntries(appSlot, entries, &owner)) << "no access list: " << appSlot;
    EXPECT_EQ(owner, TestSupport::currentUserSid()) << appSlot;
    EXPECT_EQ(TestSupport::grantedTo(appSlot, kOtherUser), 0u) << appSlot;

    const std::string process = TestSupport::processAccessOf(recorder);
    ASSERT_TRUE(TestSupport::readEntries(process, entries)) << "no access list: " << process;
    EXPECT_NE(TestSupport::grantedTo(process, TestSupport::currentPrincipals()) & PROCESS_TERMINATE, 0u)
        << process;
    for (const std::string& broad : TestSupport::broadGroups()) {
        EXPECT_EQ(TestSupport::allowedTo(entries, broad) &
                      (PROCESS_VM_WRITE | PROCESS_CREATE_THREAD | PROCESS_TERMINATE | WRITE_DAC),
                  0u)
            << broad << ": " << process;
    }
    EXPECT_EQ(TestSupport::grantedTo(process, kOtherUser), 0u) << process;

    ASSERT_TRUE(sendCommand("DIE"));
    EXPECT_EQ(waitExit(), 0u);
    EXPECT_FALSE(unreachableFlagRaised()) << "the flag goes with the watchdog";
}

// A process that holds the watchdog's mailslot name before it starts: the watchdog says so, keeps
// its applications running, raises the flag the tools read, and takes the name once it is free.
TEST_F(SentinelProgram, SquattedMailslotIsReportedAndTakenOnceFree)
{
    const std::string path = "\\\\.\\mailslot\\" + SentinelProtocol::watchdogServer(userTag());
    Vorlix::FileHandle squatter(CreateMailslotA(path.c_str(), 0, 0, nullptr));
    ASSERT_TRUE(squatter.valid()) << GetLastError();
    install.writeConfiguration({{"recorder", "Recorder", true, "", true}});
    ASSERT_TRUE(install.start(watchdog));
    EXPECT_TRUE(waitForLog("Commands cannot reach this watchdog: the mailslot \"" +
                           SentinelProtocol::watchdogServer(userTag()) + "\" is held by another process."))
        << logTail(40);
    EXPECT_TRUE(TestSupport::waitUntil(unreachableFlagRaised, 10s));
    EXPECT_NE(probe.waitForProcess("Recorder", 20s), 0u) << "the applications are kept all the same";
    EXPECT_TRUE(watchdog.running());

    squatter.close();
    EXPECT_TRUE(waitForLog("Commands reach this watchdog again.", 20s)) << logTail(40);
    EXPECT_FALSE(unreachableFlagRaised());
    const auto lines = logLines(install.debugLog());
    EXPECT_EQ(countLines(lines, "Commands cannot reach this watchdog"), 1u) << "said once, not at every try";
    ASSERT_TRUE(sendCommand("DIE"));
    EXPECT_EQ(waitExit(), 0u);
}

// DIE while the watchdog is still starting its applications: their servers do not exist yet, so
// the shutdown's DIE must be sent again until they do, or the process ended by force. Each round
// sends DIE at another moment up to 300 ms after the watchdog's mailslot exists; no round may leave
// an application running, and one ended by force is named in the log with its process id.
TEST_F(SentinelProgram, EarlyDieLeavesNoApplicationRunning)
{
    const std::vector<std::string> programs = {"early1", "early2", "early3"};
    install.writeConfiguration({{"early1", "Early1", true, "", true},
                                {"early2", "Early2", true, "", true},
                                {"early3", "Early3", true, "", true}});
    const std::string server = SentinelProtocol::watchdogServer(userTag());
    // Twelve rounds: a shutdown that left an application behind in 40 % of them passes all twelve
    // in 0.2 % of the runs.
    constexpr int kRounds = 12;
    std::mt19937 random(20240611);
    std::uniform_int_distribution<int> delayMs(0, 300);
    for (int round = 0; round < kRounds; ++round) {
        const int delay = delayMs(random);
        SCOPED_TRACE("round " + std::to_string(round) + ", DIE " + std::to_string(delay) +
                     " ms after the mailslot appeared");
        TestSupport::ChildProcess child;
        ASSERT_TRUE(install.start(child));
        ASSERT_TRUE(TestSupport::waitUntil(
            [&] {
                return Vorlix::IPCClient(server).trySend("COMMAND", "", "STATUS_CHECK", "SentinelTest") ==
                       Vorlix::IPCClient::Outcome::SENT;
            },
            20s, 5ms))
            << "the watchdog's mailslot did not appear";
        std::this_thread::sleep_for(std::chrono::milliseconds(delay)); // the moment of the DIE, not a wait
        ASSERT_TRUE(sendCommand("DIE"));

        // Every application process seen from now on is held open, to read how it ended.
        struct Seen {
            std::string program;
            Vorlix::KernelHandle process;
        };
        std::map<uint32_t, Seen> seen;
        auto look = [&] {
            bool any = false;
            for (const std::string& program : programs) {
                for (const uint32_t pid : ReferenceApp::processesNamed(program + ".exe")) {
                    any = true;
                    if (seen.count(pid) == 0) {
                        seen[pid] = {program,
                                     Vorlix::KernelHandle(OpenProcess(
                                         SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid))};
                    }
                }
            }
            return any;
        };
        uint32_t code = 12345;
        ASSERT_TRUE(TestSupport::waitUntil(
            [&] {
                look();
                return child.wait(0ms, code);
            },
            25s))
            << "the watchdog did not end; its log:\n"
            << logTail(40);
        EXPECT_EQ(code, 0u);
        const bool noneLeft = TestSupport::waitUntil([&] { return !look(); }, 10s);
        EXPECT_TRUE(noneLeft) << "an application outlived the watchdog; its log:\n" << logTail(40);
        for (const std::string& program : programs) {
            for (const uint32_t pid : ReferenceApp::processesNamed(program + ".exe")) {
                killProcess(pid);
            }
        }
        if (!noneLeft) {
            break;
        }
        // The reference application ends with 0 on DIE; the watchdog's forced end gives 1.
        const std::string log = TestSupport::readBytes(install.debugLog());
        for (const auto& entry : seen) {
            DWORD exitCode = 0;
            if (entry.second.process && GetExitCodeProcess(entry.second.process.get(), &exitCode) &&
                exitCode == 1) {
                EXPECT_NE(log.find("Application \"" + entry.second.program + "\" (process " +
                                   std::to_string(entry.first) + ") could not be told to end: "),
                          std::string::npos)
                    << "ended by force without a line naming it";
            }
        }
    }
}

// An administrator names extra writers; the watchdog warns at every start of those that open it
// to all or name no account, and its mailslot lets the others write, and no more.
TEST_F(SentinelProgram, SiteWritersAreWarnedOfAndWriteOnly)
{
    struct RemoveKey {
        ~RemoveKey() { RegDeleteTreeA(HKEY_LOCAL_MACHINE, Vorlix::UserSecurity::WRITERS_KEY); }
    } removeKey;
    const std::string service = TestSupport::otherUserOfThisMachine("1003")[0];
    ASSERT_EQ(Vorlix::SystemInfo::setRegString(Vorlix::UserSecurity::WRITERS_KEY,
                                               Vorlix::UserSecurity::WRITERS_SETTING,
                                               " Users ; NoSuchAccount_4711;" + service + ";"),
              0);
    install.writeConfiguration({{"recorder", "Recorder", true, "", true}});
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        ASSERT_TRUE(install.start(watchdog));
        ASSERT_TRUE(waitForLog("Sentinel started.")) << logTail(40);
        std::string slot;
        ASSERT_TRUE(TestSupport::waitUntil(
            [&] { return !(slot = TestSupport::mailSlotAccessOf(watchdog.processId)).empty(); }, 10s));
        ASSERT_TRUE(sendCommand("DIE"));
        EXPECT_EQ(waitExit(), 0u);

        const auto lines = logLines(install.debugLog());
        EXPECT_EQ(countLines(lines,
                             "The setting \"MailSlotWriters\" names \"Users\", a group that every account "
                             "may belong to"),
                  static_cast<size_t>(start + 1))
            << "warned at every start";
        EXPECT_EQ(countLines(lines,
                             "The setting \"MailSlotWriters\" names \"NoSuchAccount_4711\", which is no "
                             "account of this machine; it is left out."),
                  static_cast<size_t>(start + 1));
        std::vector<TestSupport::AccessEntry> entries;
        ASSERT_TRUE(TestSupport::readEntries(slot, entries)) << slot;
        EXPECT_EQ(TestSupport::allowedTo(entries, "S-1-5-32-545"), Vorlix::UserSecurity::WRITE_ACCESS)
            << slot;
        EXPECT_EQ(TestSupport::allowedTo(entries, service), Vorlix::UserSecurity::WRITE_ACCESS) << slot;
        EXPECT_EQ(TestSupport::grantedTo(slot, TestSupport::otherUserOfThisMachine()),
                  Vorlix::UserSecurity::WRITE_ACCESS)
            << "Users opens it to every user: " << slot;
    }

    // Once Users may set values in the key, any user could name himself: the value is not taken.
    PSECURITY_DESCRIPTOR open = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA(
        "O:BAD:P(A;;KA;;;SY)(A;;KA;;;BA)(A;;0x3;;;BU)", SDDL_REVISION_1, &open, nullptr));
    Vorlix::LocalMemory ownedOpen(open);
    HKEY rawKey = nullptr;
    ASSERT_EQ(
        RegOpenKeyExA(HKEY_LOCAL_MACHINE, Vorlix::UserSecurity::WRITERS_KEY, 0, KEY_ALL_ACCESS, &rawKey),
        ERROR_SUCCESS);
    Vorlix::RegKey key(rawKey);
    ASSERT_EQ(RegSetKeySecurity(key.get(), OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, open),
              ERROR_SUCCESS);
    ASSERT_TRUE(install.start(watchdog));
    ASSERT_TRUE(
        waitForLog("The setting \"MailSlotWriters\" is ignored: not only administrators may change its "
                   "key, but also \"S-1-5-32-545\"."))
        << logTail(40);
    std::string slot;
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return !(slot = TestSupport::mailSlotAccessOf(watchdog.processId)).empty(); }, 10s));
    std::vector<TestSupport::AccessEntry> entries;
    ASSERT_TRUE(TestSupport::readEntries(slot, entries)) << slot;
    EXPECT_EQ(entries.size(), 4u) << "the user, SYSTEM, Administrators and services only: " << slot;
    EXPECT_EQ(TestSupport::grantedTo(slot, TestSupport::otherUserOfThisMachine()), 0u) << slot;
    ASSERT_TRUE(sendCommand("DIE"));
    EXPECT_EQ(waitExit(), 0u);
}

namespace {

// The processes of `program` that are not in `known`, seen by polling the process table every
// 20 ms for `span` (what is to be shown is that no further one appears).
std::vector<uint32_t> newProcessesOver(const std::string& program, const std::vector<uint32_t>& known,
                                       std::chrono::milliseconds span)
{
    std::vector<uint32_t> seen;
    const auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) {
        for (const uint32_t id : ReferenceApp::processesNamed(program)) {
            if (std::find(known.begin(), known.end(), id) == known.end() &&
                std::find(seen.begin(), seen.end(), id) == seen.end()) {
                seen.push_back(id);
            }
        }
        Sleep(20);
    }
    return seen;
}

} // namespace

// An application whose server answers the process query with text that names no process and
// thread ("1234", no comma) is not attached: ERROR 5, and no second copy is started. (The reply
// was once dropped as "no such process runs", and a copy started at every check while the first
// ran.)
TEST_F(SentinelProgram, UnusableProcessInfoReplyFailsTheCaptureAndStartsNoCopy)
{
    install.writeConfiguration({{"odd", "Odd", true, "reply-text=1234\n", true}});
    TestSupport::ChildProcess odd;
    ASSERT_TRUE(odd.start("\"" + install.bin() + "odd.exe\""));
    ASSERT_TRUE(waitForServer("Odd", 10s));
    const std::vector<uint32_t> before = ReferenceApp::processesNamed("odd.exe");

    ASSERT_TRUE(install.start(watchdog));
    EXPECT_TRUE(waitForLog("Cannot attach to application \"odd\": UNKNOWN.", 20s)) << logTail(40);
    const std::vector<uint32_t> copies = newProcessesOver("odd.exe", before, 12s);
    EXPECT_TRUE(copies.empty()) << copies.size() << " copies started\n" << logTail(40);
    EXPECT_EQ(countLines(logLines(install.debugLog()), "Attempting to start application \"odd\""), 0u);
    EXPECT_TRUE(odd.running());
    ASSERT_TRUE(sendCommand("DIE"));
    EXPECT_EQ(waitExit(), 0u);
    for (const uint32_t pid : copies) {
        killProcess(pid);
    }
}

// 200 RESTART_APP datagrams in one burst end the application once and start one new process:
// every request while the restart is in flight, or just after it, is answered with it. (Each
// once ended the application by force and started it again: 34 new processes in 0.7 s.)
TEST_F(SentinelProgram, BurstOfRestartRequestsStartsAtMostOneNewProcess)
{
    install.writeConfiguration({{"recorder", "Recorder", true, "", true}});
    const std::vector<uint32_t> earlier = ReferenceApp::processesNamed("recorder.exe"); // an earlier test's
    ASSERT_TRUE(install.start(watchdog));
    const uint32_t pid = probe.waitForProcess("Recorder", 20s);
    ASSERT_NE(pid, 0u);
    // Older than the restart spacing, so the restart's start is not held back.
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return systemMs() - ReferenceApp::processCreationMs(pid) >= 5200; }, 10s));
    std::vector<uint32_t> known = earlier;
    known.push_back(pid);

    Vorlix::IPCClient client("Sentinel_" + userTag());
    int sent = 0;
    for (int i = 0; i < 200; ++i) {
        sent += client.send("COMMAND", "recorder", "RESTART_APP", "") ? 1 : 0;
    }
    EXPECT_EQ(sent, 200);
    const std::vector<uint32_t> started = newProcessesOver("recorder.exe", known, 8s);
    EXPECT_EQ(started.size(), 1u) << "new processes of recorder\n" << logTail(60);
    EXPECT_FALSE(processAlive(pid));
    const std::vector<std::string> lines = logLines(install.debugLog());
    EXPECT_EQ(countLines(lines, "it is ended by force"), 0u) << logTail(60);
    EXPECT_EQ(
        countLines(lines, "Application \"recorder\" has ended; it is started again as an operator asked."),
        1u);
    EXPECT_GT(countLines(lines, "Operator: already restart"), 0u) << logTail(60);
    ASSERT_TRUE(sendCommand("DIE"));
    EXPECT_EQ(waitExit(), 0u);
}

// A STOP_APP sent right after the watchdog started the application, before its server exists, does
// not end it by force: it is told again until its server takes the DIE, and ends by itself. Three
// rounds (each started again by a START_APP): the stop once found no server in most of them.
TEST_F(SentinelProgram, StopRightAfterTheStartLetsTheApplicationEndByItself)
{
    install.writeConfiguration({{"recorder", "Recorder", true, "", true}});
    std::vector<uint32_t> known = ReferenceApp::processesNamed("recorder.exe"); // an earlier test's
    ASSERT_TRUE(install.start(watchdog));
    Vorlix::IPCClient client("Sentinel_" + userTag());
    for (size_t round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        uint32_t pid = 0;
        ASSERT_TRUE(TestSupport::waitUntil(
            [&] {
                for (const uint32_t id : ReferenceApp::processesNamed("recorder.exe")) {
                    if (std::find(known.begin(), known.end(), id) == known.end()) {
                        pid = id;
                    }
                }
                return pid != 0;
            },
            20s, 5ms));
        known.push_back(pid);
        Vorlix::KernelHandle process(
            OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
        ASSERT_TRUE(process.valid());
        ASSERT_TRUE(client.send("COMMAND", "recorder", "STOP_APP", ""));

        ASSERT_EQ(WaitForSingleObject(process.get(), 20000), WAIT_OBJECT_0) << "not ended\n" << logTail(40);
        DWORD code = 12345;
        ASSERT_TRUE(GetExitCodeProcess(process.get(), &code));
        EXPECT_EQ(code, 0u) << "ended by force, not by its DIE\n" << logTail(40);
        EXPECT_TRUE(TestSupport::waitUntil(
            [&] {
                return countLines(
                           logLines(install.debugLog()),
                           "Application \"recorder\" has ended; it stays stopped as an operator asked.") ==
                       round;
            },
            10s));
        ASSERT_TRUE(client.send("COMMAND", "recorder", "START_APP", ""));
    }
    EXPECT_EQ(countLines(logLines(install.debugLog()), "it is ended by force"), 0u) << logTail(40);
    ASSERT_TRUE(sendCommand("DIE"));
    EXPECT_EQ(waitExit(), 0u);
}
