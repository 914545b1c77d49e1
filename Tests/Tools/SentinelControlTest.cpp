// SentinelControlTest.cpp - SentinelControl.exe run with exact command lines against a real
// watchdog, its applications, the registry markers, a mailslot the test owns and prepared debug
// logs: what the tool sent, what it printed and its exit code.
//
// Win32-only test code.
#include "CapturedRun.h"
#include "File/FileOps.h"
#include "FlatJson.h"
#include "Foundation/Exception.h"
#include "Foundation/Monopoly.h"
#include "Foundation/StringUtils.h"
#include "IPC/IPCMessage.h"
#include "IPC/MailSlot.h"
#include "Logger/LogRecord.h"
#include "Logger/LoggerAgent.h"
#include "SecurityProbe.h"
#include "SentinelControl/ControlText.h"
#include "SentinelTestSupport.h"
#include "VersionResource.h"
#include "VorlixSentinel/SentinelReport.h"

#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <functional>
#include <set>

using namespace std::chrono_literals;
using namespace SentinelTesting;
using SentinelControl::lastLines;
using TestSupport::CapturedRun;

namespace {

const char* const kRecorderKey = "SOFTWARE\\Vorlix\\Resources\\Recorder";

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// The line of a table whose first cell is `name`; empty when there is none.
std::string rowOf(const std::string& output, const std::string& name)
{
    size_t start = 0;
    while (start < output.size()) {
        const size_t end = output.find('\n', start);
        const std::string line =
            output.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (line.compare(0, name.size() + 1, name + " ") == 0) {
            return line + "  ";
        }
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return "";
}

void appendBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << bytes;
}

// The 32 lower-case hex digits after "SentinelControl_<processId>_" in a reply mailslot name of
// the tool's process `processId`; empty when the name has another form.
std::string randomPartOf(const std::string& name, uint32_t processId)
{
    const std::string prefix = "SentinelControl_" + std::to_string(processId) + "_";
    if (name.compare(0, prefix.size(), prefix) != 0 || name.size() != prefix.size() + 32 ||
        name.find_first_not_of("0123456789abcdef", prefix.size()) != std::string::npos) {
        return "";
    }
    return name.substr(prefix.size());
}

// A watchdog's report as the watchdog formats it, with no applications.
std::string reportText(uint32_t processId, const std::string& markerKey, const std::string& configFile,
                       const std::string& registryView = std::string())
{
    SentinelReport::Report report;
    report.processId = processId;
    report.registryView = registryView;
    report.startTime = static_cast<int32_t>(std::time(nullptr));
    report.markerKey = markerKey;
    report.machineMarker = "1";
    report.instanceMarker = "1";
    report.configFile = configFile;
    return SentinelReport::formatReport(report);
}

// Writes one datagram as it is; false when it could not be written (no such mailslot).
bool sendRaw(const std::string& mailslot, const std::string& datagram)
{
    try {
        return Vorlix::MailSlot(Vorlix::IPC_SENDER, mailslot).send(datagram);
    } catch (const Vorlix::Exception&) {
        return false;
    }
}

bool keyExists(const char* key)
{
    HKEY opened = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &opened) != ERROR_SUCCESS) {
        return false;
    }
    RegCloseKey(opened);
    return true;
}

// The test plays a watchdog of a tag of its own: it holds the guard "Sentinel"+tag and owns the
// mailslot "Sentinel_"+tag, so it reads every command the tool sends there and answers as it likes.
class FakeWatchdog {
public:
    explicit FakeWatchdog(const std::string& tag)
        : guard(SentinelProtocol::guardName(tag)),
          slot(Vorlix::IPC_RECEIVER, SentinelProtocol::watchdogServer(tag))
    {
        held = guard.acquire();
    }

    // The next command that arrived; false when none came within `deadline`.
    bool next(Vorlix::IPCFields& command, std::chrono::milliseconds deadline)
    {
        if (!TestSupport::waitUntil(
                [&] {
                    slot.receive(pending);
                    return !pending.empty();
                },
                deadline)) {
            return false;
        }
        command = Vorlix::cutMessage(pending.front());
        pending.pop_front();
        return true;
    }

    bool held = false;

private:
    Vorlix::Monopoly guard;
    Vorlix::MailSlot slot;
    std::list<std::string> pending;
};

class ControlTool : public ::testing::Test {
protected:
    void TearDown() override
    {
        watchdog.kill();
        for (const char* id : {"Recorder", "Launched", "Stubborn"}) {
            if (const uint32_t pid = probe.processId(id, 300ms)) {
                killProcess(pid);
            }
        }
        // mute never tells its process id, but it ends on DIE like every application.
        Vorlix::IPCClient("Mute_" + userTag()).send("COMMAND", "", "DIE", "");
        Vorlix::SystemInfo::setRegNumber(kResources, "SentinelMarker", 1);
        deleteValue("StartupLogDir");
        deleteValue("SentinelDebugLog");
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, kRecorderKey);
    }

    CapturedRun control(const std::string& arguments, std::chrono::milliseconds deadline = 40s)
    {
        CapturedRun run = TestSupport::runCaptured(
            install.dir.path, "\"" + TestSupport::programPath("SentinelControl.exe") + "\" " + arguments,
            deadline);
        run.output = TestSupport::CapturedChild::withoutCarriageReturns(run.output);
        run.errors = TestSupport::CapturedChild::withoutCarriageReturns(run.errors);
        return run;
    }

    // The tool started in the background, for the commands that run until a limit.
    bool startControl(TestSupport::CapturedChild& child, const std::string& arguments)
    {
        return child.start(install.dir.path,
                           "\"" + TestSupport::programPath("SentinelControl.exe") + "\" " + arguments);
    }

    // The tool run in the background against `fake`: `answer` gets the command that reached the
    // fake and the tool's process id, and replies as it likes; then the tool runs to its end.
    CapturedRun answeredBy(FakeWatchdog& fake, const std::string& arguments,
                           const std::function<void(const Vorlix::IPCFields&, uint32_t)>& answer)
    {
        CapturedRun run;
        TestSupport::CapturedChild child;
        if (!startControl(child, arguments)) {
            ADD_FAILURE() << "cannot start SentinelControl " << arguments;
            return run;
        }
        Vorlix::IPCFields command;
        if (fake.next(command, 20s)) {
            answer(command, child.processId);
        } else {
            ADD_FAILURE() << "no command reached the fake watchdog";
        }
        if (!child.wait(40s, run.exitCode)) {
            run.exitCode = 0xDEAD;
        }
        run.output = child.outputLines();
        run.errors = child.errorLines();
        return run;
    }

    uint32_t waitExit(std::chrono::milliseconds deadline = 25s)
    {
        uint32_t code = 12345;
        EXPECT_TRUE(watchdog.wait(deadline, code)) << "watchdog did not stop";
        return code;
    }

    Installation install;
    TestSupport::ChildProcess watchdog;
    Probe probe{"ControlProbe"};
};

TEST_F(ControlTool, SendsTheSuitesMessagesToTheTaggedMailslot)
{
    // The test owns the mailslot and the guard of a made-up tag: every field the tool sent can be
    // read back.
    Vorlix::MailSlot slot(Vorlix::IPC_RECEIVER, "Sentinel_ControlFake");
    Vorlix::Monopoly guard(SentinelProtocol::guardName("ControlFake"));
    ASSERT_TRUE(guard.acquire());
    struct Case {
        std::string arguments;
        std::string type;
        std::string id;
        std::string text;
        bool answerWanted; // the sender is a mailslot of the tool's own, and nobody answers here
    };
    const Case cases[] = {
        {"die", "COMMAND", "", "DIE", false},
        {"reconfig --wait 300", "COMMAND", "ANSWER", "RECONFIG", true},
        {"restart recorder --wait 300", "COMMAND", "recorder", "RESTART_APP", true},
        {"status-check", "COMMAND", "", "STATUS_CHECK", false},
        {"run \"C:\\a dir\\p.exe\" -x \"b c\"", "RUN_PROG", "", "C:\\a dir\\p.exe|-x \"b c\"", false},
        {"run C:\\p.exe", "RUN_PROG", "", "C:\\p.exe| ", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const CapturedRun run = control("--tag ControlFake " + c.arguments);
        EXPECT_EQ(run.exitCode, c.answerWanted ? 4u : 0u) << run.errors;
        EXPECT_TRUE(contains(c.answerWanted ? run.errors : run.output,
                             c.answerWanted ? "did not answer" : "sent " + c.type))
            << run.output << run.errors;
        std::list<std::string> received;
        TestSupport::waitUntil(
            [&] {
                slot.receive(received);
                return !received.empty();
            },
            5s);
        ASSERT_EQ(received.size(), 1u);
        const Vorlix::IPCFields fields = Vorlix::cutMessage(received.front());
        if (!c.answerWanted) {
            EXPECT_EQ(received.front(), Vorlix::buildMessage(c.type, c.id, c.text, "SentinelControl"));
        }
        EXPECT_EQ(fields.type, c.type);
        EXPECT_EQ(fields.id, c.id);
        EXPECT_EQ(fields.text, c.text);
        EXPECT_EQ(fields.sender.rfind(c.answerWanted ? "SentinelControl_" : "SentinelControl", 0), 0u)
            << fields.sender;
    }
    // A request the watchdog would refuse is not sent at all.
    const CapturedRun refused = control("--tag ControlFake run \"a|b.exe\"");
    EXPECT_EQ(refused.exitCode, 2u);
    std::list<std::string> received;
    slot.receive(received);
    EXPECT_TRUE(received.empty());
}

TEST_F(ControlTool, WithoutAWatchdogCommandsAndStatusSayItDoesNotRun)
{
    install.writeConfiguration({{"recorder", "Recorder", true, "", false}});
    for (const char* command : {"die", "reconfig", "status-check", "run C:\\p.exe"}) {
        SCOPED_TRACE(command);
        const CapturedRun run = control(command);
        EXPECT_EQ(run.exitCode, 3u);
        EXPECT_TRUE(contains(run.errors, "no watchdog runs (its guard \"Sentinel" + userTag() +
                                             "\" does not exist): nothing sent"))
            << run.errors;
    }
    const CapturedRun status = control("status --wait 300");
    EXPECT_EQ(status.exitCode, 3u);
    EXPECT_TRUE(contains(status.output, "not running (no guard \"Sentinel" + userTag() + "\")"))
        << status.output;
    EXPECT_TRUE(contains(status.output, "recorder")) << "the configuration is still shown";

    const CapturedRun usage = control("frobnicate");
    EXPECT_EQ(usage.exitCode, 2u);
    EXPECT_TRUE(contains(usage.errors, "unknown command \"frobnicate\"")) << usage.errors;
    const CapturedRun help = control("--help");
    EXPECT_EQ(help.exitCode, 0u);
    EXPECT_TRUE(contains(help.output, "Exit codes:"));

    // The version of the version resource, through a pipe as a script reads it.
    const std::string program = TestSupport::programPath("SentinelControl.exe");
    const std::string version = TestSupport::productVersionOf(program);
    ASSERT_FALSE(version.empty()) << "SentinelControl.exe carries a version resource";
    const CapturedRun piped = TestSupport::runPiped("\"" + program + "\" --version", 40s);
    EXPECT_EQ(piped.exitCode, 0u);
    EXPECT_EQ(TestSupport::CapturedChild::withoutCarriageReturns(piped.output),
              "SentinelControl " + version + "\n");
}

TEST_F(ControlTool, DrivesARunningWatchdog)
{
    // recorder answers; mute runs but never answers; plain has no program at all.
    install.writeConfiguration({{"recorder", "Recorder", true, "", true},
                                {"mute", "Mute", true, "silent=1\n", true},
                                {"plain", "Plain", true, "", false}});
    // The records the watchdog forwards to the core service: its start notice and the failed
    // start of plain, in either order.
    TestSupport::CapturedChild listener;
    ASSERT_TRUE(startControl(listener, "listen --count 2 --seconds 40"));
    ASSERT_TRUE(
        TestSupport::waitUntil([&] { return contains(listener.outputLines(), "listening on"); }, 15s));
    ASSERT_TRUE(install.start(watchdog));
    const uint32_t recorder = probe.waitForProcess("Recorder", 20s);
    ASSERT_NE(recorder, 0u);
    ASSERT_TRUE(TestSupport::waitUntil(
        [] { return Vorlix::IPCClient("Mute_" + userTag()).send("COMMAND", "", "STATUS_CHECK", ""); }, 20s))
        << "mute was not started";

    // The status is the watchdog's own: its process, and each record's state and process.
    const CapturedRun status = control("status");
    const std::string tag = userTag();
    EXPECT_TRUE(contains(status.output, "Watchdog \"Sentinel_" + tag + "\": running, process " +
                                            std::to_string(watchdog.processId)))
        << status.output;
    EXPECT_TRUE(contains(status.output, "\"SentinelMarker:" + tag + "\" = 1")) << status.output;
    const std::string recorderRow = rowOf(status.output, "recorder");
    EXPECT_TRUE(contains(recorderRow, " running ") &&
                contains(recorderRow, "  " + std::to_string(recorder) + "  "))
        << status.output;
    EXPECT_TRUE(contains(rowOf(status.output, "mute"), " running ")) << "the watchdog started it\n"
                                                                     << status.output;

    // Checks paused and resumed through the per-instance marker.
    EXPECT_EQ(control("pause").exitCode, 0u);
    EXPECT_EQ(readMarker(instanceMarker()), 0);
    const CapturedRun paused = control("markers");
    EXPECT_TRUE(contains(paused.output, instanceMarker() + "  0  ")) << paused.output;
    EXPECT_TRUE(contains(paused.output, "application checks suspended")) << paused.output;
    EXPECT_EQ(control("resume").exitCode, 0u);
    EXPECT_EQ(readMarker(instanceMarker()), 1);

    // Another tag's watchdog does not run; this one is not touched.
    EXPECT_EQ(control("--tag SomeoneElse die").exitCode, 3u);
    const CapturedRun other = control("--tag SomeoneElse status --wait 300");
    EXPECT_EQ(other.exitCode, 3u);
    EXPECT_TRUE(contains(other.output, "\"Sentinel_SomeoneElse\": not running")) << other.output;

    // The liveness check is only logged: the debug log, read with tail, shows it arrived.
    EXPECT_EQ(control("status-check").exitCode, 0u);
    EXPECT_TRUE(TestSupport::waitUntil(
        [&] { return contains(control("tail -n 500").output, "IPC: Was checked by SentinelControl."); }, 10s,
        300ms))
        << control("tail -n 20").output;

    // RUN_PROG: the watchdog starts the program as this user; it answers under its own name.
    const CapturedRun launched =
        control("run \"" + TestSupport::programPath("ReferenceApp.exe") + "\" --id Launched --lifetime 30");
    EXPECT_EQ(launched.exitCode, 0u) << launched.errors;
    EXPECT_NE(probe.waitForProcess("Launched", 15s), 0u) << "the watchdog did not run the program";
    EXPECT_TRUE(watchdog.running()) << "the other tag's DIE reached this watchdog";

    // RECONFIG: the re-read configuration deactivates recorder, which is told to end.
    install.writeConfiguration(
        {{"recorder", "Recorder", false, "", true}, {"mute", "Mute", true, "silent=1\n", true}});
    EXPECT_EQ(control("reconfig").exitCode, 0u);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !processAlive(recorder); }, 20s))
        << "no DIE after reconfig";

    uint32_t listened = 12345;
    ASSERT_TRUE(listener.wait(40s, listened));
    EXPECT_EQ(listened, 0u);
    const std::string records = listener.outputLines();
    EXPECT_TRUE(contains(records, "Sentinel: NOTICE   ")) << records;
    EXPECT_TRUE(contains(records, "(20.23.01) Sentinel started.")) << records;
    EXPECT_TRUE(contains(records, "(20.23.06) Cannot start application \"plain\"")) << records;

    const CapturedRun die = control("die");
    EXPECT_EQ(die.exitCode, 0u) << die.errors;
    EXPECT_EQ(waitExit(), 0u);
    EXPECT_EQ(readMarker(instanceMarker()), 3);
    EXPECT_EQ(control("die").exitCode, 3u) << "nobody listens any more";
    const CapturedRun after = control("status --wait 300");
    EXPECT_EQ(after.exitCode, 3u);
    EXPECT_TRUE(contains(after.output, instanceMarker() + "  3  ")) << after.output;
}

// What only the watchdog knows, through the tool: restart counts and exit codes after a kill, the
// report as JSON, one application stopped, started and restarted, the pause said plainly, a
// RECONFIG's result with the line of a broken file, check-config, and die --wait.
TEST_F(ControlTool, StatusFromTheWatchdogAndOneApplicationAtATime)
{
    install.writeConfiguration(
        {{"recorder", "Recorder", true, "", true}, {"collector", "Collector", true, "", true}});
    ASSERT_TRUE(install.start(watchdog));
    const uint32_t recorder = probe.waitForProcess("Recorder", 20s);
    uint32_t collector = probe.waitForProcess("Collector", 20s);
    ASSERT_NE(recorder * collector, 0u);

    // A kill: the watchdog restarts it and tells the count and the exit code (7, see killProcess).
    killProcess(recorder);
    const uint32_t restarted = probe.waitForProcess("Recorder", 20s, recorder);
    ASSERT_NE(restarted, 0u);
    const CapturedRun json = control("status --json");
    EXPECT_EQ(json.exitCode, 0u) << json.output << json.errors;
    TestSupport::FlatJson report;
    ASSERT_TRUE(report.parse(json.output)) << json.output;
    EXPECT_EQ(report["source"], "watchdog");
    EXPECT_EQ(report["watchdog.pid"], std::to_string(watchdog.processId));
    EXPECT_EQ(report["watchdog.paused"], "false");
    EXPECT_EQ(report["watchdog.registryView"], std::to_string(8 * sizeof(void*)))
        << "the watchdog's own view";
    EXPECT_EQ(report["watchdog.configFile"], install.confFile());
    EXPECT_EQ(report["applications[0].name"], "recorder");
    EXPECT_EQ(report["applications[0].state"], "running");
    EXPECT_EQ(report["applications[0].pid"], std::to_string(restarted));
    EXPECT_EQ(report["applications[0].restartCount"], "1");
    EXPECT_EQ(report["applications[0].lastExitCode"], "7");
    EXPECT_EQ(report["applications[1].name"], "collector");
    EXPECT_EQ(report["applications[1].lastExitCode"], "null");

    // stop holds it stopped; start brings it back.
    const CapturedRun stop = control("stop collector");
    EXPECT_EQ(stop.exitCode, 0u) << stop.errors;
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !processAlive(collector); }, 15s)) << "not told to end";
    EXPECT_EQ(probe.waitForProcess("Collector", 6s), 0u) << "started again although stopped";
    EXPECT_TRUE(contains(rowOf(control("status").output, "collector"), " stopped "));
    // A start that fails says why; with the program back, it starts.
    const std::string program = install.bin() + "collector.exe";
    ASSERT_TRUE(MoveFileA(program.c_str(), (program + ".away").c_str()));
    const CapturedRun failed = control("start collector");
    EXPECT_EQ(failed.exitCode, 1u) << failed.output;
    EXPECT_TRUE(contains(failed.errors, "could not be started: ") && contains(failed.errors, program))
        << failed.errors;
    ASSERT_TRUE(MoveFileA((program + ".away").c_str(), program.c_str()));
    const CapturedRun start = control("start collector");
    EXPECT_EQ(start.exitCode, 0u) << start.errors;
    collector = probe.waitForProcess("Collector", 15s);
    EXPECT_NE(collector, 0u);

    // restart: ended and started again, neither warned about nor counted as a crash.
    const CapturedRun restart = control("restart recorder");
    EXPECT_EQ(restart.exitCode, 0u) << restart.errors;
    EXPECT_NE(probe.waitForProcess("Recorder", 20s, restarted), 0u);
    ASSERT_TRUE(report.parse(control("status --json").output));
    EXPECT_EQ(report["applications[0].restartCount"], "1") << "an operator's restart is no crash";
    const auto logged = TestSupport::readBytes(install.debugLog());
    EXPECT_NE(logged.find("Application \"recorder\" has ended; it is started again as an operator asked."),
              std::string::npos);
    size_t warnings = 0;
    for (size_t at = logged.find("\"recorder\" has stopped; it is started again."); at != std::string::npos;
         at = logged.find("\"recorder\" has stopped; it is started again.", at + 1)) {
        ++warnings;
    }
    EXPECT_EQ(warnings, 1u) << "one WARNING 7, for the kill; none for the operator's restart";
    EXPECT_EQ(control("restart nobody").exitCode, 1u);

    // The pause, said plainly, and a status exit code that tells it. A version file changed since
    // the watchdog started does not send the marker to a key it does not read.
    TestSupport::writeBytes(install.conf() + "version", "5.4\n");
    const CapturedRun pause = control("pause");
    EXPECT_EQ(pause.exitCode, 0u);
    EXPECT_TRUE(contains(pause.errors, "using its key")) << pause.errors;
    EXPECT_EQ(readMarker(instanceMarker()), 0) << "the marker under the key the watchdog reads";
    HKEY recorderKey = nullptr;
    EXPECT_NE(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kRecorderKey, 0, KEY_READ, &recorderKey), ERROR_SUCCESS);
    if (recorderKey != nullptr) {
        RegCloseKey(recorderKey);
    }
    const CapturedRun paused = control("status");
    EXPECT_EQ(paused.exitCode, 4u);
    EXPECT_TRUE(contains(paused.output, "Checks: PAUSED")) << paused.output;
    const CapturedRun refused = control("restart recorder");
    EXPECT_EQ(refused.exitCode, 1u) << "its end would not be handled while paused";
    EXPECT_TRUE(contains(refused.errors, "the checks are paused")) << refused.errors;
    EXPECT_EQ(control("resume").exitCode, 0u);

    // A broken file: refused with its line and reason; the working configuration stays.
    const std::string good = TestSupport::readBytes(install.confFile());
    TestSupport::writeBytes(install.confFile(), "Vorlix() = \"\" {\n  directories ( = \"\" {}\n}\n");
    const CapturedRun broken = control("reconfig");
    EXPECT_EQ(broken.exitCode, 1u) << broken.output;
    EXPECT_TRUE(contains(broken.errors, install.confFile() + ", line 2: ")) << broken.errors;
    const CapturedRun checked = control("check-config");
    EXPECT_EQ(checked.exitCode, 1u);
    EXPECT_TRUE(contains(checked.errors, install.confFile() + ", line 2: ")) << checked.errors;
    // A missing key is named with the line of its object.
    TestSupport::writeBytes(install.confFile(),
                            "sentinel() = \"\" {\n  monitor() = \"\" {\n    collector() = \"\" {\n"
                            "      active(Bool) = true {}\n    }\n  }\n}\n");
    const CapturedRun noId = control("check-config");
    EXPECT_EQ(noId.exitCode, 1u);
    EXPECT_TRUE(
        contains(noId.errors, install.confFile() + ", line 3: \"sentinel.monitor.collector.id\" is missing"))
        << noId.errors;
    TestSupport::writeBytes(install.confFile(), good);
    EXPECT_EQ(control("check-config \"" + install.confFile() + "\"").exitCode, 0u);
    const CapturedRun applied = control("reconfig");
    EXPECT_EQ(applied.exitCode, 0u) << applied.errors;
    EXPECT_TRUE(contains(applied.output, "reconfigured: applied " + install.confFile())) << applied.output;

    const CapturedRun die = control("die --wait");
    EXPECT_EQ(die.exitCode, 0u) << die.errors;
    uint32_t code = 12345;
    EXPECT_TRUE(watchdog.wait(0ms, code)) << "die --wait returned before the watchdog ended";
}

// die --wait returns 0 only once the watchdog and the applications it had started have ended: an
// application that takes its time to end is waited for, and one that ignores DIE fails the wait
// (exit code 5), named with its process.
TEST_F(ControlTool, DieWaitWaitsForTheStartedApplications)
{
    struct Case {
        std::vector<AppEntry> apps;
        const char* arguments;
        uint32_t exitCode;
        const char* stillRunning; // the application named as still running; empty when none
        const char* why;
    };
    const Case cases[] = {
        {{{"recorder", "Recorder", true, "die-delay=1500\n", true}},
         "die --wait",
         0u,
         "",
         "an application that ends 1.5 s after its DIE is waited for"},
        {{{"recorder", "Recorder", true, "", true}, {"stubborn", "Stubborn", true, "die-delay=-1\n", true}},
         "die --wait --seconds \"5\"",
         5u,
         "stubborn",
         "an application that ignores DIE fails the wait"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        install.writeConfiguration(c.apps);
        TestSupport::ChildProcess started;
        ASSERT_TRUE(install.start(started));
        std::vector<uint32_t> pids;
        for (const AppEntry& app : c.apps) {
            pids.push_back(probe.waitForProcess(app.id, 20s));
            ASSERT_NE(pids.back(), 0u) << app.name << " was not started";
        }

        const CapturedRun die = control(c.arguments);
        EXPECT_EQ(die.exitCode, c.exitCode) << die.output << die.errors;
        uint32_t code = 12345;
        EXPECT_TRUE(started.wait(5s, code)) << "the watchdog did not end";
        for (size_t i = 0; i < c.apps.size(); ++i) {
            const bool named =
                contains(die.errors, c.apps[i].name + " (process " + std::to_string(pids[i]) + ")");
            if (c.apps[i].name == c.stillRunning) {
                EXPECT_TRUE(named) << die.errors;
                EXPECT_TRUE(processAlive(pids[i])) << "it ignores DIE";
                killProcess(pids[i]);
            } else {
                EXPECT_FALSE(named) << die.errors;
                EXPECT_FALSE(processAlive(pids[i]))
                    << c.apps[i].name << " still ran when die --wait returned";
            }
        }
    }
}

TEST_F(ControlTool, StatusTakesAnAnswerWhateverSenderItNames)
{
    // The watchdog attaches to whatever an application answers, whatever sender the reply names
    // (its own server name in another case, without the tag, or none at all); status must see
    // the same answer. The test plays the application on a mailslot of its own.
    install.writeConfiguration({{"echo", "Echo", true, "", false}});
    const std::string server = "Echo_" + userTag();
    Vorlix::MailSlot slot(Vorlix::IPC_RECEIVER, server);
    for (const std::string& sender : {std::string(""), Vorlix::lowerCopy(server), std::string("Echo")}) {
        SCOPED_TRACE("reply sender \"" + sender + "\"");
        TestSupport::CapturedChild status;
        ASSERT_TRUE(startControl(status, "status --wait 5000"));
        std::list<std::string> received;
        ASSERT_TRUE(TestSupport::waitUntil(
            [&] {
                slot.receive(received);
                return !received.empty();
            },
            15s))
            << "no query arrived";
        const Vorlix::IPCFields query = Vorlix::cutMessage(received.front());
        EXPECT_EQ(query.type, "COMMAND");
        EXPECT_EQ(query.id, "SEND_PROCESS_INFO");
        EXPECT_EQ(query.text, "SEND_PROCESS_INFO");
        EXPECT_NE(randomPartOf(query.sender, status.processId), "") << query.sender;
        ASSERT_TRUE(Vorlix::IPCClient(query.sender).send("REPLY", "SEND_PROCESS_INFO", "4242,4343", sender));
        uint32_t code = 12345;
        ASSERT_TRUE(status.wait(20s, code));
        EXPECT_EQ(code, 3u) << "no watchdog runs, the answer is seen all the same";
        const std::string output = status.outputLines();
        const size_t row = output.find("\necho ");
        ASSERT_NE(row, std::string::npos) << output;
        const std::string line = output.substr(row + 1, output.find('\n', row + 1) - row - 1);
        const size_t cell = line.find_first_not_of(' ', line.find(server) + server.size());
        EXPECT_EQ(line.compare(cell, 4, "yes "), 0) << line;
        EXPECT_TRUE(contains(line, "  4242  ")) << line;
    }
}

TEST_F(ControlTool, TakesOnlyTheAwaitedReplyOnAMailslotNobodyCanGuess)
{
    // A process that watches the process list used to create the tool's reply mailslot (named
    // after its process id and a counter) first, or write into it first, and status printed the
    // forged report. The name now carries 128 random bits, and on it only the first REPLY with the
    // awaited id counts.
    const std::string tag = "ControlReplyName";
    FakeWatchdog fake(tag);
    ASSERT_TRUE(fake.held);
    const std::string forged = reportText(6666, kResources, "C:\\forged\\sentinel.conf");
    struct Ignored {
        std::string datagram;
        const char* why;
    };
    std::string otherAddressee = Vorlix::buildMessage("REPLY", "SENTINEL_REPORT", forged, "x");
    otherAddressee.replace(0, 6, "Vorlyx");
    const Ignored ignored[] = {
        {Vorlix::buildMessage("REPLY", "COMMAND_ANSWER", forged, "Sentinel_" + tag), "another reply id"},
        {Vorlix::buildMessage("COMMAND", "SENTINEL_REPORT", forged, "Sentinel_" + tag), "not a reply"},
        {otherAddressee, "not addressed to the suite"},
        {"not a message at all", "no fields"},
    };
    std::set<std::string> randomParts;
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        const CapturedRun status = answeredBy(
            fake, "--tag " + tag + " status --wait 20000",
            [&](const Vorlix::IPCFields& command, uint32_t pid) {
                EXPECT_EQ(command.type, "COMMAND");
                EXPECT_EQ(command.text, "REPORT");
                const std::string randomPart = randomPartOf(command.sender, pid);
                EXPECT_NE(randomPart, "") << command.sender;
                randomParts.insert(randomPart);
                // The reply mailslot, read back from the tool while it waits: its user's alone.
                const std::string access = TestSupport::mailSlotAccessOf(pid);
                std::vector<TestSupport::AccessEntry> entries;
                std::string owner;
                EXPECT_TRUE(TestSupport::readEntries(access, entries, &owner))
                    << "no access list: " << access;
                EXPECT_EQ(owner, TestSupport::currentUserSid()) << access;
                EXPECT_EQ(TestSupport::allowedTo(entries, TestSupport::currentUserSid()), FILE_ALL_ACCESS)
                    << access;
                for (const std::string& broad : TestSupport::broadGroups()) {
                    EXPECT_EQ(TestSupport::allowedTo(entries, broad) & TestSupport::kAnyWrite, 0u) << access;
                }
                EXPECT_EQ(TestSupport::grantedTo(access, TestSupport::otherUserOfThisMachine()), 0u)
                    << access;
                // The name the tool once took for its first question: nobody owns it.
                EXPECT_EQ(Vorlix::IPCClient("SentinelControl_" + std::to_string(pid) + "_r1")
                              .trySend("REPLY", "SENTINEL_REPORT", forged, "Sentinel_" + tag),
                          Vorlix::IPCClient::Outcome::NO_SERVER);
                for (const Ignored& c : ignored) {
                    EXPECT_TRUE(sendRaw(command.sender, c.datagram))
                        << "the tool had ended before: " << c.why;
                }
                EXPECT_TRUE(
                    sendRaw(command.sender,
                            Vorlix::buildMessage("REPLY", "SENTINEL_REPORT",
                                                 reportText(4711, kResources, "C:\\real\\sentinel.conf"),
                                                 "Sentinel_" + tag)));
                // A second reply is no answer either; the mailslot may already be gone.
                sendRaw(command.sender,
                        Vorlix::buildMessage("REPLY", "SENTINEL_REPORT", forged, "Sentinel_" + tag));
            });
        EXPECT_EQ(status.exitCode, 0u) << status.output << status.errors;
        EXPECT_TRUE(contains(status.output, "running, process 4711,")) << status.output;
        EXPECT_TRUE(contains(status.output, "Configuration: C:\\real\\sentinel.conf")) << status.output;
        EXPECT_FALSE(contains(status.output, "forged")) << status.output;
    }
    EXPECT_EQ(randomParts.size(), 2u) << "two runs, two random parts";
}

TEST_F(ControlTool, NoCommandGoesToAWatchdogWhoseMailslotNameIsHeldByAnother)
{
    // The watchdog runs (the test holds its guard) and has raised the flag that another process
    // holds its mailslot name; the test is that process too, and must receive nothing.
    const std::string tag = "ControlSquatted";
    install.writeConfiguration({{"plain", "Plain", true, "", false}});
    FakeWatchdog squatter(tag);
    ASSERT_TRUE(squatter.held);
    Vorlix::KernelHandle flag(
        CreateEventA(nullptr, TRUE, FALSE, SentinelProtocol::unreachableFlagName(tag).c_str()));
    ASSERT_TRUE(flag);
    const std::string reason = "commands cannot reach this watchdog: its mailslot name \"Sentinel_" + tag +
                               "\" is held by another process, or the mailslot could not be made";
    struct Case {
        std::string arguments;
        uint32_t exitCode;
        bool onOutput; // the reason is part of the status report, else a complaint on stderr
    };
    const Case cases[] = {
        {"status --wait 300", 4, true},
        {"status --json --wait 300", 4, false},
        {"reconfig --wait 300", 4, false},
        {"restart plain --wait 300", 4, false},
        {"die", 4, false},
        {"run C:\\p.exe", 4, false},
        {"markers --wait 300", 0, false}, // the markers are shown from the version file's key
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const CapturedRun run = control("--tag " + tag + " " + c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.output << run.errors;
        EXPECT_TRUE(contains(c.onOutput ? run.output : run.errors, reason)) << run.output << run.errors;
    }
    Vorlix::IPCFields command;
    EXPECT_FALSE(squatter.next(command, 0ms)) << "sent: " << command.type << " " << command.text;

    // With the flag down the same status asks the watchdog again.
    flag.close();
    const CapturedRun asked = control("--tag " + tag + " status --wait 300");
    EXPECT_EQ(asked.exitCode, 4u) << asked.output << asked.errors;
    EXPECT_FALSE(contains(asked.output, reason)) << asked.output;
    ASSERT_TRUE(squatter.next(command, 5s));
    EXPECT_EQ(command.text, "REPORT");
}

// Whoever holds the mailslot name while the user's watchdog does not run, or while its flag's name
// is taken by another kind of object, gets nothing: no command, no reply mailslot's name.
TEST_F(ControlTool, NothingGoesToTheNameWithoutTheUsersReachableWatchdog)
{
    const std::string tag = "ControlNoGuard";
    install.writeConfiguration({{"plain", "Plain", true, "", false}});
    Vorlix::MailSlot holder(Vorlix::IPC_RECEIVER, SentinelProtocol::watchdogServer(tag));
    const char* const commands[] = {"die",
                                    "run C:\\p.exe secret",
                                    "status-check",
                                    "reconfig --wait 300",
                                    "restart plain --wait 300",
                                    "status --wait 300"};
    for (const char* arguments : commands) {
        SCOPED_TRACE(arguments);
        const CapturedRun run = control("--tag " + tag + " " + arguments);
        EXPECT_EQ(run.exitCode, 3u) << run.output << run.errors;
    }
    std::list<std::string> received;
    holder.receive(received);
    EXPECT_TRUE(received.empty()) << ::testing::PrintToString(received);

    // The guard is there, but the flag's name is a mutex: the watchdog could not raise its flag,
    // and the tool takes the name for the flag.
    Vorlix::Monopoly guard(SentinelProtocol::guardName(tag));
    ASSERT_TRUE(guard.acquire());
    Vorlix::KernelHandle impostor(
        CreateMutexA(nullptr, FALSE, SentinelProtocol::unreachableFlagName(tag).c_str()));
    ASSERT_TRUE(impostor);
    for (const char* arguments : {"die", "status --wait 300"}) {
        SCOPED_TRACE(arguments);
        const CapturedRun run = control("--tag " + tag + " " + arguments);
        EXPECT_EQ(run.exitCode, 4u) << run.output << run.errors;
        EXPECT_TRUE(contains(run.output + run.errors, "commands cannot reach this watchdog")) << run.errors;
    }
    holder.receive(received);
    EXPECT_TRUE(received.empty()) << ::testing::PrintToString(received);
}

TEST_F(ControlTool, StopMarkerEndsTheWatchdogAndClearStopAllowsItAgain)
{
    install.writeConfiguration({{"plain", "Plain", true, "", false}});
    ASSERT_TRUE(install.start(watchdog));
    ASSERT_TRUE(TestSupport::waitUntil([] { return readMarker(instanceMarker()) == 1; }, 10s));

    // A forgotten name, or an empty variable in a script, stops nothing; nor does stop-all where
    // nobody can be asked.
    for (const char* arguments : {"stop", "stop \"\"", "stop-all"}) {
        SCOPED_TRACE(arguments);
        const CapturedRun refused = control(arguments);
        EXPECT_EQ(refused.exitCode, 2u) << refused.output << refused.errors;
        EXPECT_EQ(readMarker("SentinelMarker"), 1) << "nothing written";
    }
    EXPECT_TRUE(contains(control("stop-all").errors, "give --yes"));
    EXPECT_TRUE(contains(control("stop").errors, "stop needs the application's name"));

    const CapturedRun stop = control("stop-all --yes");
    EXPECT_EQ(stop.exitCode, 0u) << stop.errors;
    EXPECT_TRUE(contains(stop.output, "the watchdog of every user of this machine stops")) << stop.output;
    EXPECT_EQ(readMarker("SentinelMarker"), 2);
    EXPECT_EQ(waitExit(15s), 0u);

    EXPECT_EQ(control("clear-stop").exitCode, 0u);
    EXPECT_EQ(readMarker("SentinelMarker"), 1);
}

TEST_F(ControlTool, MarkerKeyFollowsTheVersionFileOrTheOption)
{
    TestSupport::writeBytes(install.conf() + "version", "5.4\n");
    EXPECT_EQ(control("pause").exitCode, 0u);
    int32_t value = -1;
    EXPECT_EQ(Vorlix::SystemInfo::getRegNumber(kRecorderKey, instanceMarker(), value), 0);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(readMarker(instanceMarker()), -999) << "5.4 keeps the markers out of the plain key";
    EXPECT_TRUE(contains(control("markers").output, std::string("HKEY_LOCAL_MACHINE\\") + kRecorderKey +
                                                        " (" + std::to_string(8 * sizeof(void*)) +
                                                        "-bit view, this tool's own):"));

    TestSupport::writeBytes(install.conf() + "version", "5.3\n");
    EXPECT_EQ(control("--marker-key SOFTWARE\\Vorlix\\Resources\\Recorder resume").exitCode, 0u);
    EXPECT_EQ(Vorlix::SystemInfo::getRegNumber(kRecorderKey, instanceMarker(), value), 0);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(control("stop-all --yes --marker-key SOFTWARE\\Vorlix\\Resources\\Recorder").exitCode, 0u);
    EXPECT_EQ(Vorlix::SystemInfo::getRegNumber(kRecorderKey, "SentinelMarker", value), 0);
    EXPECT_EQ(value, 2);
    EXPECT_EQ(readMarker("SentinelMarker"), 1) << "the plain key's stop marker is untouched";
}

TEST_F(ControlTool, MarkersAreWrittenOnlyUnderTheProductsKeys)
{
    // A fake watchdog's report named a key of its choosing, and stop wrote the machine-wide stop
    // marker there. An answer is followed to the product's other marker key only.
    const char* const evilKey = "SOFTWARE\\Evil\\Key";
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, evilKey);
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Evil");
    ASSERT_FALSE(keyExists(evilKey));
    const std::string tag = "ControlMarkerKey";
    const std::string marker = SentinelProtocol::instanceMarker(tag);
    FakeWatchdog fake(tag);
    ASSERT_TRUE(fake.held);
    struct Case {
        std::string command;
        std::string answeredKey;
        std::string writtenKey;
        std::string marker;
        int32_t value;
    };
    const Case cases[] = {
        {"stop-all --yes", evilKey, kResources, "SentinelMarker", 2},
        {"pause", evilKey, kResources, marker, 0},
        {"pause", kRecorderKey, kRecorderKey, marker, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command + " answered with " + c.answeredKey);
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, kRecorderKey);
        Vorlix::SystemInfo::setRegNumber(kResources, "SentinelMarker", 1);
        deleteValue(marker);
        const CapturedRun run =
            answeredBy(fake, "--tag " + tag + " --wait 20000 " + c.command,
                       [&](const Vorlix::IPCFields& command, uint32_t) {
                           EXPECT_EQ(command.text, "REPORT");
                           Vorlix::IPCClient(command.sender)
                               .send("REPLY", "SENTINEL_REPORT",
                                     reportText(4711, c.answeredKey, "C:\\s.conf"), "Sentinel_" + tag);
                       });
        EXPECT_EQ(run.exitCode, 0u) << run.errors;
        int32_t value = -1;
        EXPECT_EQ(Vorlix::SystemInfo::getRegNumber(c.writtenKey, c.marker, value), 0);
        EXPECT_EQ(value, c.value);
        EXPECT_FALSE(keyExists(evilKey));
        EXPECT_EQ(contains(run.errors, "a key that holds no markers of the product"),
                  c.answeredKey == evilKey)
            << run.errors;
    }

    const CapturedRun usage = control("--tag " + tag + " --marker-key " + evilKey + " pause");
    EXPECT_EQ(usage.exitCode, 2u);
    EXPECT_TRUE(contains(usage.errors, "holds no markers of the product")) << usage.errors;
    EXPECT_FALSE(keyExists(evilKey));
    Vorlix::IPCFields command;
    EXPECT_FALSE(fake.next(command, 0ms)) << "a usage error asks nothing";
    deleteValue(marker);
}

// A 64-bit tool pausing a 32-bit watchdog wrote the 64-bit view: it said "paused", and nothing was.
// The markers go to the view of the watchdog that answered, and the tool says which.
TEST_F(ControlTool, MarkersGoToTheRegistryViewOfTheWatchdogThatAnswered)
{
    const std::string tag = "ControlMarkerView";
    const std::string marker = SentinelProtocol::instanceMarker(tag);
    FakeWatchdog fake(tag);
    ASSERT_TRUE(fake.held);
    const int ownBits = static_cast<int>(8 * sizeof(void*));
    const int otherBits = ownBits == 32 ? 64 : 32;
    const auto viewOf = [](int bits) {
        return bits == 32 ? Vorlix::SystemInfo::View::Bits32 : Vorlix::SystemInfo::View::Bits64;
    };
    const auto otherFlag = static_cast<REGSAM>(otherBits == 32 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY);
    HKEY existing = nullptr;
    const bool otherKeyExisted = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kResources, 0, KEY_QUERY_VALUE | otherFlag,
                                               &existing) == ERROR_SUCCESS;
    if (existing != nullptr) {
        RegCloseKey(existing);
    }
    // The value in a view, or -999.
    const auto valueIn = [&](int bits) {
        Vorlix::SystemInfo::selectView(viewOf(bits));
        int32_t value = -999;
        if (Vorlix::SystemInfo::getRegNumber(kResources, marker, value) != 0) {
            value = -999;
        }
        Vorlix::SystemInfo::selectView(Vorlix::SystemInfo::View::Own);
        return value;
    };
    struct Case {
        std::string answeredView;
        bool productInOtherView; // the other view holds the product's key
        int writtenBits;         // 0: nothing written anywhere
        const char* note;
    };
    const Case cases[] = {
        // Someone answered in the watchdog's place: the product is not in the view it names.
        {std::to_string(otherBits), false, 0,
         "which holds no HKEY_LOCAL_MACHINE\\SOFTWARE\\Vorlix\\Resources"},
        {std::to_string(otherBits), true, otherBits, "-bit registry view, not this tool's"},
        {std::to_string(ownBits), true, ownBits, ""},
        {"", true, ownBits, "did not tell its registry view: using this tool's own"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("answered view \"" + c.answeredView + "\"");
        if (!c.productInOtherView && otherKeyExisted) {
            continue; // not this machine's state to change
        }
        if (c.productInOtherView) {
            HKEY made = nullptr;
            ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kResources, 0, nullptr, 0,
                                      KEY_SET_VALUE | otherFlag, nullptr, &made, nullptr),
                      ERROR_SUCCESS);
            RegDeleteValueA(made, marker.c_str());
            RegCloseKey(made);
        }
        deleteValue(marker);
        const CapturedRun run = answeredBy(
            fake, "--tag " + tag + " --wait 20000 pause", [&](const Vorlix::IPCFields& command, uint32_t) {
                EXPECT_EQ(command.text, "REPORT");
                Vorlix::IPCClient(command.sender)
                    .send("REPLY", "SENTINEL_REPORT",
                          reportText(4711, kResources, "C:\\s.conf", c.answeredView), "Sentinel_" + tag);
            });
        EXPECT_TRUE(contains(run.errors, c.note)) << run.errors;
        if (c.writtenBits == 0) {
            EXPECT_EQ(run.exitCode, 1u) << run.output << run.errors;
            EXPECT_EQ(valueIn(32), -999);
            EXPECT_EQ(valueIn(64), -999);
            HKEY made = nullptr;
            EXPECT_NE(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kResources, 0, KEY_QUERY_VALUE | otherFlag, &made),
                      ERROR_SUCCESS)
                << "no key was made in the other view";
            continue;
        }
        EXPECT_EQ(run.exitCode, 0u) << run.errors;
        EXPECT_EQ(valueIn(c.writtenBits), 0) << run.output << run.errors;
        EXPECT_EQ(valueIn(c.writtenBits == 32 ? 64 : 32), -999) << "the other view is untouched";
        EXPECT_TRUE(contains(run.output, std::to_string(c.writtenBits) + "-bit view")) << run.output;
    }
    HKEY other = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kResources, 0, KEY_SET_VALUE | otherFlag, &other) ==
        ERROR_SUCCESS) {
        RegDeleteValueA(other, marker.c_str());
        RegCloseKey(other);
    }
    if (!otherKeyExisted) {
        RegDeleteKeyExA(HKEY_LOCAL_MACHINE, kResources, otherFlag, 0);
    }
    deleteValue(marker);
}

TEST_F(ControlTool, ListenPrintsForwardedRecords)
{
    install.writeConfiguration({{"plain", "Plain", true, "", false}});
    CreateDirectoryA((install.conf() + "LogMessages").c_str(), nullptr);
    TestSupport::writeBytes(install.conf() + "LogMessages\\sentinel.mess",
                            "7: Application \"%s\" stopped.\n");

    TestSupport::CapturedChild listener;
    ASSERT_TRUE(startControl(listener, "listen --count 2 --seconds 30"));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return contains(listener.outputLines(), "listening on"); }, 15s))
        << listener.errorLines();

    Vorlix::LogRecord warning;
    warning.kind = Vorlix::RECORD_CATALOGUED;
    warning.application = 20;
    warning.module = 23;
    warning.time = Vorlix::currentTime();
    warning.severity = Vorlix::SEV_WARNING;
    warning.messageNumber = 7;
    warning.text = "srecorder\x1A";
    Vorlix::LogRecord debug;
    debug.application = 20;
    debug.module = 6;
    debug.time = Vorlix::currentTime();
    debug.debugLevel = 2;
    debug.text = "IPC: hello";
    Vorlix::IPCClient core("Vorlix_Core");
    ASSERT_TRUE(core.send("COMMAND", "", "DIE", "")) << "not a LOGMSG: shown as ignored, not counted";
    ASSERT_TRUE(core.send("LOGMSG", "", Vorlix::serialiseRecord(warning), ""));
    ASSERT_TRUE(core.send("LOGMSG", "", Vorlix::serialiseRecord(debug), ""));

    uint32_t code = 12345;
    ASSERT_TRUE(listener.wait(20s, code));
    EXPECT_EQ(code, 0u);
    const std::vector<std::string> lines = lastLines(listener.outputLines(), 3);
    ASSERT_EQ(lines.size(), 3u) << listener.outputLines();
    EXPECT_EQ(lines[1].rfind("Sentinel: WARNING  ", 0), 0u) << lines[1];
    EXPECT_TRUE(contains(lines[1], "(20.23.07) Application \"recorder\" stopped.")) << lines[1];
    EXPECT_EQ(lines[2].rfind("Sentinel: debug-2  ", 0), 0u) << lines[2];
    EXPECT_TRUE(contains(lines[2], "(20.06)    IPC: hello")) << lines[2];
    EXPECT_TRUE(contains(listener.errorLines(), "ignored message: Vorlix<1B>COMMAND"))
        << listener.errorLines();
}

TEST_F(ControlTool, ListenLimitsAndATakenMailslot)
{
    EXPECT_EQ(control("listen --count 1 --seconds 1").exitCode, 5u) << "the count was not reached in time";
    EXPECT_EQ(control("listen --seconds 1").exitCode, 0u);

    Vorlix::MailSlot core(Vorlix::IPC_RECEIVER, "Vorlix_Core");
    const CapturedRun taken = control("listen --seconds 1");
    EXPECT_EQ(taken.exitCode, 1u);
    EXPECT_TRUE(contains(taken.errors, "cannot own the mailslot \"Vorlix_Core\"")) << taken.errors;
}

TEST_F(ControlTool, TailFindsTheDebugLogAndFollowsIt)
{
    TestSupport::TempDir logs;
    std::string lines;
    for (int i = 1; i <= 15; ++i) {
        lines += "line " + std::to_string(i) + "\r\n";
    }
    const std::string tagged = logs.file("SentinelDebug(" + userTag() + ").log");
    TestSupport::writeBytes(tagged, lines);
    TestSupport::writeBytes(logs.file("watch(" + userTag() + ").txt"), "watch 1\nwatch 2\n");
    TestSupport::writeBytes(logs.file("SentinelDebug(Other).log"), "other\n");

    deleteValue("StartupLogDir");
    EXPECT_EQ(control("tail").exitCode, 1u) << "no StartupLogDir, no log";
    ASSERT_EQ(Vorlix::SystemInfo::setRegString(kResources, "StartupLogDir", logs.path), 0);

    const CapturedRun three = control("tail -n 3");
    EXPECT_EQ(three.exitCode, 0u) << three.errors;
    EXPECT_EQ(three.output, "line 13\nline 14\nline 15\n");
    EXPECT_EQ(control("tail").output.rfind("line 6\n", 0), 0u) << "ten lines by default";
    EXPECT_EQ(control("--tag Other tail").output, "other\n");
    EXPECT_EQ(control("tail -n 1 -f \"" + logs.file("watch(" + userTag() + ").txt") + "\"").output,
              "watch 2\n");

    ASSERT_EQ(Vorlix::SystemInfo::setRegString(kResources, "SentinelDebugLog", "watch.txt"), 0);
    EXPECT_EQ(control("tail -n 5").output, "watch 1\nwatch 2\n") << "the registry's log name, tagged";
    deleteValue("SentinelDebugLog");

    // The configuration's log directory comes first: the log moves there.
    TestSupport::TempDir moved;
    TestSupport::writeBytes(moved.file("SentinelDebug(" + userTag() + ").log"), "moved\n");
    const std::string conf = install.dir.file("logdir.conf");
    TestSupport::writeBytes(conf, "Vorlix() = \"\" {\n  directories() = \"\" {\n    log(DirName) = \"" +
                                      confPath(moved.path) + "\" {}\n  }\n}\n");
    EXPECT_EQ(control("-c \"" + conf + "\" tail").output, "moved\n");

    const CapturedRun missing = control("tail -f \"" + logs.file("none.log") + "\"");
    EXPECT_EQ(missing.exitCode, 1u);
    EXPECT_TRUE(contains(missing.errors, "none.log")) << missing.errors;

    // --follow prints the lines written after it started, a line only once it is complete, and
    // starts again on a file that was rotated away.
    TestSupport::CapturedChild follower;
    ASSERT_TRUE(startControl(follower, "tail -n 1 --follow --seconds 6"));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return follower.outputLines() == "line 15\n"; }, 10s))
        << follower.outputLines();
    appendBytes(tagged, "line 16\r\nline 1");
    ASSERT_TRUE(TestSupport::waitUntil([&] { return contains(follower.outputLines(), "line 16\n"); }, 5s));
    EXPECT_FALSE(contains(follower.outputLines(), "line 1\n")) << "half a line was printed";
    appendBytes(tagged, "7\r\n");
    ASSERT_TRUE(TestSupport::waitUntil([&] { return contains(follower.outputLines(), "line 17\n"); }, 5s));
    TestSupport::writeBytes(tagged, "fresh\r\n");
    ASSERT_TRUE(TestSupport::waitUntil([&] { return contains(follower.outputLines(), "fresh\n"); }, 5s))
        << follower.outputLines();
    uint32_t code = 12345;
    ASSERT_TRUE(follower.wait(10s, code)) << "--seconds did not end it";
    EXPECT_EQ(code, 0u);
    EXPECT_TRUE(contains(follower.outputLines(), "started again")) << follower.outputLines();
}

TEST_F(ControlTool, TailFollowSeesARotatedLogThatGrewPastTheOldSize)
{
    // A rotation at start-up leaves a short old log; the new one may already be longer at the
    // next poll. Its lines are printed from its start, not from the old file's length on.
    TestSupport::TempDir logs;
    const std::string log = logs.file("SentinelDebug(" + userTag() + ").log");
    TestSupport::writeBytes(log, "old\r\n");
    ASSERT_EQ(Vorlix::SystemInfo::setRegString(kResources, "StartupLogDir", logs.path), 0);

    TestSupport::CapturedChild follower;
    ASSERT_TRUE(startControl(follower, "tail --follow --seconds 5"));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return follower.outputLines() == "old\n"; }, 10s))
        << follower.outputLines();
    ASSERT_TRUE(MoveFileA(log.c_str(), logs.file("SentinelDebug_old.log").c_str()));
    TestSupport::writeBytes(log, "continued 1\r\ncontinued 2\r\n");
    uint32_t code = 12345;
    ASSERT_TRUE(follower.wait(15s, code));
    EXPECT_EQ(code, 0u);
    EXPECT_TRUE(contains(follower.outputLines(), "\ncontinued 1\ncontinued 2\n")) << follower.outputLines();
}

TEST_F(ControlTool, TailFollowNeverBlocksTheRotationOfTheLogItFollows)
{
    // The watchdog's log agent rotates its file every MiB while tail --follow reads it five times
    // a second. Every rename must succeed (a follower that held the file without delete sharing
    // made it fail), the follower must go on in each new file, and no line may be lost or doubled.
    TestSupport::TempDir logs;
    const std::string log = logs.file("SentinelDebug(" + userTag() + ").log");
    ASSERT_EQ(Vorlix::SystemInfo::setRegString(kResources, "StartupLogDir", logs.path), 0);
    const std::string app = "VlxTailRotation";
    for (const char* name : {"LogOpened", "LogCounter"}) {
        const std::string perFile = app + name + ":" + Vorlix::FileUtils::fileNamePart(log);
        RegDeleteKeyValueA(HKEY_LOCAL_MACHINE, Vorlix::SystemInfo::productKey, perFile.c_str());
    }
    Vorlix::setApplicationName(app);
    Vorlix::forgetSeenRotationSettings();
    Vorlix::LoggerAgent agent;
    Vorlix::setRotationScheme(Vorlix::ROTATE_SIZE);
    Vorlix::setRotationSizeLimit(1);
    ASSERT_TRUE(agent.open(log));
    ASSERT_TRUE(agent.write("first"));

    TestSupport::CapturedChild follower;
    ASSERT_TRUE(startControl(follower, "tail -n 1 --follow --seconds 60"));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return contains(follower.outputLines(), "first\n"); }, 10s))
        << follower.outputLines();

    // About 4.5 MiB in bursts, so that the follower's reads fall among the renames.
    const int lines = 4600;
    const std::string padding(1000, 'r');
    for (int i = 0; i < lines; ++i) {
        ASSERT_TRUE(agent.write("tail line " + std::to_string(i) + " " + padding));
        if (i % 40 == 0) {
            std::this_thread::sleep_for(5ms);
        }
    }
    const std::string last = "tail line " + std::to_string(lines - 1) + " ";
    EXPECT_TRUE(TestSupport::waitUntil([&] { return contains(follower.outputLines(), last); }, 20s))
        << "the follower did not reach the last line";
    agent.close("test over");
    Vorlix::setRotationScheme(0);
    Vorlix::setRotationSizeLimit(10);
    Vorlix::setApplicationName("");

    std::string all;
    int files = 0;
    for (const Vorlix::DirEntry& entry : Vorlix::FileOps::listDirectory(logs.path, "*")) {
        if (entry.isFile) {
            ++files;
            all += TestSupport::readBytes(logs.file(entry.name));
        }
    }
    EXPECT_EQ(all.find("rotation error"), std::string::npos) << "a rename failed while tail followed the log";
    EXPECT_GE(files, 4) << "four rotations or more";
    EXPECT_TRUE(contains(follower.outputLines(), "started again")) << "the follower went on in the new file";
    std::multiset<std::string> seen;
    size_t at = 0;
    while ((at = all.find("tail line ", at)) != std::string::npos) {
        const size_t end = all.find(' ', at + 10);
        seen.insert(all.substr(at, end - at));
        at = end;
    }
    for (int i = 0; i < lines; ++i) {
        EXPECT_EQ(seen.count("tail line " + std::to_string(i)), 1u) << i;
    }
}

} // namespace
