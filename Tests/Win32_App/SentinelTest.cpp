// SentinelTest.cpp - the watchdog object in this process: command line, instance tag, the IPC
// vocabulary, the reply hand-over and the configuration, observed through a recording dispatcher.
//
// Win32-only test code.
#include "VorlixSentinel/Sentinel.h"

#include "Foundation/Monopoly.h"
#include "Foundation/SystemInfo.h"
#include "IPC/IPCMessage.h"
#include "IPC/MailSlot.h"
#include "RecordingDispatcher.h"
#include "SentinelTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

using namespace std::chrono_literals;
using SentinelTesting::AppEntry;
using SentinelTesting::Installation;

namespace {

bool contains(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The watchdog's monotonic clock for the lines written at most once a second: only ever moves on,
// far ahead of the system's clock, so that no reading of an earlier test falls within a period.
uint64_t lineTick = 0;

uint64_t lineTickClock()
{
    return lineTick;
}

// Moves on a whole period at each reading: every line of a kind is written.
uint64_t steppingLineTickClock()
{
    return lineTick += 1000;
}

void steerLineTick(uint64_t (*clock)())
{
    if (lineTick == 0) {
        lineTick = GetTickCount64() + 1000000000u;
    }
    lineTick += 1000000;
    Sentinel::tickForTesting = clock;
}

// The watchdog's logging chain delivering into a recording dispatcher, without configure.
class SentinelLogged : public ::testing::Test {
protected:
    void SetUp() override
    {
        Sentinel::resetForTesting();
        Sentinel::injectedDispatcherForTesting = recorderHandle;
        ASSERT_TRUE(Sentinel::buildLoggingChain());
        Sentinel::logger = Sentinel::moduleLogger;
        recorderHandle->clear();
    }

    void TearDown() override { Sentinel::resetForTesting(); }

    std::vector<std::string> lines() const { return recorderHandle->lines(); }

    Vorlix::CountedHandle<TestSupport::RecordingDispatcher> recorderHandle{
        new TestSupport::RecordingDispatcher};
};

} // namespace

TEST(Sentinel, ConstructorDropsThePrefixPair)
{
    struct Case {
        const char* commandLine;
        Vorlix::OptionList expected;
        const char* why;
    };
    const Case cases[] = {
        {"", {}, "empty command line"},
        {"-c C:\\v\\sentinel.conf", {{"c", "C:\\v\\sentinel.conf"}}, "option c with a blank"},
        {"-cC:\\v\\sentinel.conf", {{"c", "C:\\v\\sentinel.conf"}}, "option c without a blank"},
        {" -c \"C:\\a b\\s.conf\" extra",
         {{"c", "C:\\a b\\s.conf"}, {"", "extra"}},
         "quoted value and a loose word"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        Sentinel sentinel(std::string("dummy") + c.commandLine);
        EXPECT_EQ(Sentinel::options, c.expected);
        EXPECT_EQ(Sentinel::programName, "Sentinel");
    }
}

TEST(Sentinel, InstanceTagFromUserNameOrTime)
{
    EXPECT_EQ(SentinelProtocol::instanceTag("John Smith", 0), "John_Smith");
    EXPECT_EQ(SentinelProtocol::instanceTag(" a  b ", 0), "_a__b_");
    EXPECT_EQ(SentinelProtocol::instanceTag(nullptr, 1211180139), "1211180120");
    EXPECT_EQ(SentinelProtocol::instanceTag(nullptr, 40), "40");

    char user[257] = {};
    DWORD size = sizeof user;
    ASSERT_TRUE(GetUserNameA(user, &size));
    Sentinel sentinel("dummy");
    EXPECT_EQ(Sentinel::instanceTag, SentinelProtocol::instanceTag(user, 0));
}

TEST_F(SentinelLogged, CommandVocabulary)
{
    struct Case {
        const char* type;
        const char* id;
        const char* text;
        std::vector<std::string> expected; // after the "Received message" line
        bool quit;
        bool reconfig;
        const char* why;
    };
    const Case cases[] = {
        {"COMMAND",
         "",
         "DIE",
         {"D3 IPC: Received command \"DIE\".", "D3 Quitting."},
         true,
         false,
         "DIE stops"},
        {"COMMAND",
         "x",
         "RECONFIG",
         {"D3 IPC: Received command \"RECONFIG\"."},
         false,
         true,
         "RECONFIG, no log"},
        {"COMMAND",
         "",
         "STATUS_CHECK",
         {"D3 IPC: Received command \"STATUS_CHECK\".", "D3 IPC: Was checked by peer\\x0D\\x0AD1 forged."},
         false,
         false,
         "STATUS_CHECK names the sender, escaped"},
        {"COMMAND",
         "",
         "die",
         {"D3 IPC: Received command \"die\".", "D1 IPC: Received an unknown command."},
         false,
         false,
         "commands are case-sensitive"},
        {"COMMAND",
         "",
         "RUN_PROG",
         {"D3 IPC: Received command \"RUN_PROG\".", "D1 IPC: Received an unknown command."},
         false,
         false,
         "RUN_PROG alone is unknown"},
        {"COMMAND",
         "",
         "RUN_PROGa|b|c",
         {"D3 IPC: Received command \"RUN_PROGa|b|c\".", "D2 IPC: Received run command: \"a|b|c\".",
          "D1 IPC: Cannot run this."},
         false,
         false,
         "three parts are refused"},
        {"RUN_PROG",
         "",
         "no-separator",
         {"D2 IPC: Received run command: \"no-separator\".", "D1 IPC: Cannot run this."},
         false,
         false,
         "a request without separator is refused"},
        {"REPLY",
         "SEND_PROCESS_INFO",
         "12,34",
         {"D2 IPC: Received reply \"12,34\" with id \"SEND_PROCESS_INFO\".",
          "D2 IPC: Cannot store process info."},
         false,
         false,
         "a reply nobody waits for"},
        {"REPLY",
         "OTHER",
         "1",
         {"D2 IPC: Received reply \"1\" with id \"OTHER\"."},
         false,
         false,
         "other replies"},
        {"NOTICE", "", "x", {"D1 IPC: Received an unknown type."}, false, false, "unknown type"},
    };
    steerLineTick(steppingLineTickClock);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        recorderHandle->clear();
        Sentinel::quitRequested = false;
        Sentinel::reconfigureRequested = false;
        const std::string sender =
            std::string(c.why).find("sender") != std::string::npos ? "peer\r\nD1 forged" : "peer";
        Sentinel::onMessage(c.type, c.id, c.text, sender);
        std::vector<std::string> expected = {"D2 IPC from " + SentinelPolicy::escapeForLog(sender) +
                                             ": Received message \"" + c.type + "\"."};
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        EXPECT_EQ(lines(), expected);
        EXPECT_EQ(Sentinel::quitRequested.load(), c.quit);
        EXPECT_EQ(Sentinel::reconfigureRequested.load(), c.reconfig);
    }
}

// A flood of datagrams we cannot use writes one line of each kind a second; the next line written
// says how many were left out. Each kind counts on its own.
TEST_F(SentinelLogged, LinesOfAFloodComeOnceASecondWithTheCountOfTheRest)
{
    steerLineTick(lineTickClock);
    const auto count = [&](const std::string& part) {
        size_t found = 0;
        for (const std::string& line : lines()) {
            found += line.find(part) != std::string::npos ? 1 : 0;
        }
        return found;
    };
    for (int i = 0; i < 50; ++i) {
        Sentinel::onMessage("COMMAND", "", "FLY", "peer");
    }
    EXPECT_EQ(count("D1 IPC: Received an unknown command."), 1u);
    Sentinel::onMessage("PING", "", "", "peer");
    Sentinel::onMessage("RUN_PROG", "", "no-separator", "peer");
    EXPECT_TRUE(contains(lines(), "D1 IPC: Received an unknown type.")) << "another kind is written";
    EXPECT_TRUE(contains(lines(), "D1 IPC: Cannot run this."));

    lineTick += 999;
    Sentinel::onMessage("COMMAND", "", "FLY", "peer");
    EXPECT_EQ(count("unknown command"), 1u) << "still within the second";
    lineTick += 1;
    Sentinel::onMessage("COMMAND", "", "FLY", "peer");
    EXPECT_EQ(count("unknown command"), 2u);
    EXPECT_TRUE(contains(lines(),
                         "D1 IPC: Received an unknown command. (50 more like it in the last 1.0 s were "
                         "not logged)"))
        << ::testing::PrintToString(lines());

    // Replies that no query waits for.
    for (int i = 0; i < 20; ++i) {
        Sentinel::onMessage("REPLY", "SEND_PROCESS_INFO", "999,7", "Flooder");
    }
    EXPECT_EQ(count("D2 IPC: Cannot store process info."), 1u) << "no query waits: one line";
}

TEST_F(SentinelLogged, AfterDieEveryMessageIsIgnoredSilently)
{
    Sentinel::onMessage("COMMAND", "", "DIE", "peer");
    recorderHandle->clear();
    Sentinel::onMessage("COMMAND", "", "DIE", "peer");
    Sentinel::onMessage("COMMAND", "", "RECONFIG", "peer");
    EXPECT_TRUE(lines().empty());
    EXPECT_FALSE(Sentinel::reconfigureRequested.load());
}

// More operator requests than may wait: the listener only notes the ones past the limit, and the
// status monitor answers them as not done, a bounded number a pass; a RECONFIG that wants its
// answer is then not carried out at all.
TEST_F(SentinelLogged, OperatorRequestsPastTheLimitAreAnsweredAsNotDone)
{
    const std::string replies = "FloodReplies_" + Sentinel::instanceTag;
    Vorlix::MailSlot receiver(Vorlix::IPC_RECEIVER, replies);
    for (size_t i = 0; i < OperatorRequests::kMostWaiting; ++i) {
        Sentinel::onMessage("COMMAND", "plain", "STOP_APP", "");
    }
    Sentinel::reconfigureRequested = false;
    Sentinel::onMessage("COMMAND", "ANSWER", "RECONFIG", replies);
    Sentinel::onMessage("COMMAND", "", "REPORT", replies);
    constexpr size_t kUntold = 2;
    for (size_t i = 1; i < OperatorRequests::kMostRefusalsKept + kUntold; ++i) {
        Sentinel::onMessage("COMMAND", "plain", "START_APP", replies);
    }
    EXPECT_FALSE(Sentinel::reconfigureRequested.load()) << "carried out without the answer it asked for";
    std::list<std::string> received;
    receiver.receive(received);
    EXPECT_TRUE(received.empty()) << "an answer went out from the listener";

    MonitorPassState state;
    Sentinel::takeOperatorRequests(state);
    EXPECT_TRUE(Sentinel::sendOperatorAnswers(state)) << "more answers than one pass sends wait";
    receiver.receive(received);
    EXPECT_EQ(received.size(), Sentinel::kMostAnswersPerPass);
    EXPECT_FALSE(Sentinel::sendOperatorAnswers(state));
    received.clear();
    receiver.receive(received);
    const std::string answer = Vorlix::buildMessage(
        "REPLY", "COMMAND_ANSWER", "FAILED|too many operator requests wait; nothing was done, try again",
        "Sentinel_" + Sentinel::instanceTag);
    EXPECT_EQ(received, std::list<std::string>(
                            OperatorRequests::kMostRefusalsKept - Sentinel::kMostAnswersPerPass, answer))
        << "one answer each of those kept, none for the report";
    EXPECT_TRUE(contains(lines(), "D1 Operator: 2 more refused requests are not answered."));
}

TEST_F(SentinelLogged, RunProgramFailureIsLoggedWithTheFullText)
{
    recorderHandle->clear();
    Sentinel::onMessage("COMMAND", "", "RUN_PROG|-x", "peer");
    const auto all = lines();
    ASSERT_EQ(all.size(), 4u) << ::testing::PrintToString(all);
    EXPECT_EQ(all[2], "D2 IPC: Received run command: \"|-x\".");
    EXPECT_EQ(all[3].rfind("D1 ", 0), 0u) << all[3];
    EXPECT_FALSE(Sentinel::quitRequested.load());
}

TEST_F(SentinelLogged, RunProgramStartsTheProgram)
{
    TestSupport::TempDir dir;
    const std::string marker = dir.file("ran.txt");
    // The job helper is not the watchdog's child to monitor: it runs on its own and ends.
    const std::string request =
        TestSupport::programPath("ReferenceApp.exe") + "|--id RunProgProbe --lifetime 20";
    Sentinel::onMessage("RUN_PROG", "", request, "peer");
    SentinelTesting::Probe probe;
    const uint32_t pid = probe.waitForProcess("RunProgProbe", 10s);
    EXPECT_NE(pid, 0u) << "the requested program did not start";
    SentinelTesting::killProcess(pid);
    EXPECT_FALSE(contains(lines(), "D1 IPC: Cannot run this."));
}

namespace {

// The processes of the hand-over tests: 100 runs first.exe, 200 second.exe, 300 a program whose
// name the system does not tell; every other id runs nothing.
bool fakeProcesses(uint32_t processId, std::string& imageName)
{
    switch (processId) {
    case 100:
        imageName = "First.EXE";
        return true;
    case 200:
        imageName = "second.exe";
        return true;
    case 300:
        imageName.clear();
        return true;
    default:
        imageName.clear();
        return false;
    }
}

} // namespace

TEST_F(SentinelLogged, ReplyHandOverTakesOnlyTheReplyToThePendingQuery)
{
    Sentinel::infoHandOver.setProcessCheckForTesting(&fakeProcesses);
    const std::string tag = Sentinel::instanceTag;
    MonitoredApplication second;
    second.name = "second";
    struct Case {
        std::string text;
        std::string sender;
        bool taken;
        const char* line; // the line that says why it was dropped, or nullptr
        const char* why;
    };
    const Case cases[] = {
        {"200,7", "Second_" + tag, true, nullptr, "from the asked server"},
        {"200,7", "sECOND_" + tag, true, nullptr, "from the asked server in another case"},
        {"200,7", "", true, nullptr, "no sender: the process runs the application's program"},
        {"200,7", "SecondService", true, nullptr, "a name of its own: the process runs its program"},
        {"100,7", "", false,
         "D1 IPC: Dropped process info \"100,7\" from : it does not answer the query to second_",
         "no sender: the late answer of the first application"},
        {"100,7", "First_" + tag, false, "D1 IPC: Dropped process info \"100,7\" from First_",
         "the first application's own server"},
        {"999,7", "Second_" + tag, false, "D1 IPC: Dropped process info \"999,7\" from Second_",
         "from the asked server, but no such process runs"},
        {"300,7", "Second_" + tag, true, nullptr, "program not told: the asked server's word is taken"},
        {"300,7", "", false, "D1 IPC: Dropped process info \"300,7\" from : it does not answer",
         "program not told, no sender"},
        // The asked server's reply without usable numbers is its answer: the capture fails with
        // ERROR 5 and no second copy is started (it was once dropped as "no such process runs",
        // and a copy started at every check while the first ran).
        {"1234", "Second_" + tag, true, nullptr, "no comma, from the asked server"},
        {"200", "Second_" + tag, true, nullptr, "no comma, naming a running process"},
        {"1234,", "Second_" + tag, true, nullptr, "empty thread id, from the asked server"},
        {"abc", "Second_" + tag, true, nullptr, "no number at all, from the asked server"},
        {"", "Second_" + tag, true, nullptr, "empty, from the asked server"},
        {"abc,def", "Second_" + tag, true, nullptr,
         "unusable numbers from the asked server: capture says why"},
        {"abc,def", "", false, "D1 IPC: Dropped process info \"abc,def\" from : it does not answer",
         "unusable numbers from anyone else"},
        {"200", "", false, "D1 IPC: Dropped process info \"200\" from : it does not answer",
         "no comma from anyone else, though the process runs the program"},
        {"1234", "First_" + tag, false, "D1 IPC: Dropped process info \"1234\" from First_",
         "no comma, from another application's server"},
    };
    steerLineTick(steppingLineTickClock);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        recorderHandle->clear();
        Sentinel::infoHandOver.begin("Second_" + tag, "second.exe");
        Sentinel::onMessage("REPLY", "SEND_PROCESS_INFO", c.text, c.sender);
        EXPECT_EQ(Sentinel::infoHandOver.answered(), c.taken);
        EXPECT_EQ(Sentinel::infoHandOver.finish(), c.taken ? c.text : "");
        const std::vector<std::string> all = lines();
        if (c.line != nullptr) {
            ASSERT_FALSE(all.empty());
            EXPECT_EQ(all.back().rfind(c.line, 0), 0u) << ::testing::PrintToString(all);
        } else {
            EXPECT_FALSE(contains(all, "D2 IPC: Cannot store process info."))
                << ::testing::PrintToString(all);
        }
    }

    // The first answer counts; a later one while it waits to be picked up does not replace it.
    Sentinel::infoHandOver.begin("Second_" + tag, "second.exe");
    Sentinel::onMessage("REPLY", "SEND_PROCESS_INFO", "200,7", "");
    Sentinel::onMessage("REPLY", "SEND_PROCESS_INFO", "200,8", "");
    EXPECT_EQ(Sentinel::infoHandOver.finish(), "200,7");

    // A reply after the wait ended reaches no record, and the next query starts empty.
    recorderHandle->clear();
    Sentinel::onMessage("REPLY", "SEND_PROCESS_INFO", "200,7", "Second_" + tag);
    EXPECT_TRUE(contains(lines(), "D2 IPC: Cannot store process info."));
    Sentinel::infoHandOver.begin("Second_" + tag, "second.exe");
    EXPECT_FALSE(Sentinel::infoHandOver.answered());
    EXPECT_EQ(Sentinel::infoHandOver.finish(), "");
}

TEST_F(SentinelLogged, CaptureParsesTheProcessInfo)
{
    struct Case {
        const char* info;
        bool captured;
        const char* why;
    };
    const Case cases[] = {
        {"1234", false, "no comma: no thread id"},
        {"0,5", false, "process id 0"},
        {"abc,def", false, "no numbers"},
        {"", false, "empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        recorderHandle->clear();
        MonitoredApplication app;
        app.name = "agent";
        app.processInfo = c.info;
        EXPECT_EQ(Sentinel::captureApplication(app), c.captured);
        EXPECT_TRUE(contains(lines(), "ERROR 5 [agent|UNKNOWN]")) << ::testing::PrintToString(lines());
        EXPECT_TRUE(app.process.isNull());
    }

    // This very process and thread: attached, and the thread id text stays in processInfo.
    MonitoredApplication self;
    self.name = "self";
    self.processInfo = std::to_string(GetCurrentProcessId()) + "," + std::to_string(GetCurrentThreadId());
    EXPECT_TRUE(Sentinel::captureApplication(self));
    ASSERT_FALSE(self.process.isNull());
    EXPECT_EQ(self.process->getStatus(), Vorlix::JOB_RUNNING);
    EXPECT_EQ(self.processInfo, std::to_string(GetCurrentThreadId()));
}

// configure and reconfigure over a configuration file named by the c option.
class SentinelConfigure : public SentinelLogged {
protected:
    // A watchdog object over the configuration file, logging into a fresh recorder: the shutdown
    // sequence destroys the logging chain, the injected dispatcher with it.
    void newSentinel()
    {
        recorderHandle =
            Vorlix::CountedHandle<TestSupport::RecordingDispatcher>(new TestSupport::RecordingDispatcher);
        Sentinel::injectedDispatcherForTesting = recorderHandle;
        sentinel.reset(new Sentinel("dummy -c \"" + install.confFile() + "\""));
    }

    std::vector<std::string> configureWith(const std::string& monitorBody, bool expected)
    {
        const std::string text = "sentinel() = \"\" {\n  log() = \"\" { debug-level(Integer) = 4 {} }\n"
                                 "  monitor() = \"\" {\n" +
                                 monitorBody + "  }\n}\n";
        TestSupport::writeBytes(install.confFile(), text);
        newSentinel();
        EXPECT_EQ(sentinel->configure(), expected);
        return lines();
    }

    void TearDown() override
    {
        sentinel.reset();
        Vorlix::setDebugThreshold(5);
        SentinelLogged::TearDown();
    }

    Installation install;
    std::unique_ptr<Sentinel> sentinel;
};

TEST_F(SentinelConfigure, ReadsTheApplicationTable)
{
    const auto log = configureWith("    a() = \"\" { active(Bool) = true {} id(String) = \"  Alpha \" {} }\n"
                                   "    b() = \"\" { active(Bool) = false {} id(String) = Beta {} }\n"
                                   "    a() = \"\" { active(Bool) = false {} id(String) = Again {} }\n",
                                   true);
    EXPECT_TRUE(contains(log, "D1 Finished configuring.")) << ::testing::PrintToString(log);
    ASSERT_EQ(Sentinel::applications.size(), 2u) << "a listed twice keeps one record";
    const MonitoredApplication& a = Sentinel::applications.front();
    EXPECT_EQ(a.name, "a");
    EXPECT_EQ(a.id, "Alpha") << "blanks trimmed, case kept";
    EXPECT_TRUE(a.active);
    EXPECT_EQ(a.lastStart.seconds(), 0);
    EXPECT_EQ(Sentinel::applications.back().id, "Beta");
    EXPECT_EQ(Vorlix::debugThreshold(), 4);
    EXPECT_TRUE(Sentinel::options.empty()) << "the c option serves the first configuration only";
    EXPECT_EQ(Sentinel::loggerSetup.logFileName, "SentinelDebug(" + SentinelTesting::userTag() + ").log");
    // No version file in the current directory: the version stays 0.
    EXPECT_EQ(Sentinel::productVersion, 0);

    // A later reconfiguration reads the file of ConfigurationDir; records not listed there stay.
    TestSupport::writeBytes(install.confFile(),
                            "log() = \"\" { global() = \"\" { debug-level(Integer) = 5 {} } }\n"
                            "sentinel() = \"\" { monitor() = \"\" {\n"
                            "  c() = \"\" { active(Bool) = true {} id(String) = Gamma {} }\n"
                            "} }\n");
    TestSupport::writeBytes(install.conf() + "version", "5.4");
    Sentinel::reconfigureRequested = true;
    EXPECT_TRUE(Sentinel::reconfigure(false));
    EXPECT_FALSE(Sentinel::reconfigureRequested.load());
    EXPECT_EQ(Sentinel::applications.size(), 3u);
    EXPECT_EQ(Sentinel::productVersion, 54);
    EXPECT_TRUE(contains(lines(), "D1 Finished reconfiguring."));
}

TEST_F(SentinelConfigure, ApplicationsSharingAnIdAreWarnedOf)
{
    // Both were started and took one answer; mailslot names ignore case, so "same" is "Same".
    const auto log = configureWith("    x() = \"\" { active(Bool) = true {} id(String) = Same {} }\n"
                                   "    y() = \"\" { active(Bool) = true {} id(String) = same {} }\n"
                                   "    z() = \"\" { active(Bool) = true {} id(String) = Other {} }\n",
                                   true);
    EXPECT_TRUE(contains(log,
                         "D1 Warning: applications \"x\" and \"y\" have the same id \"Same\"; they share "
                         "one IPC server."))
        << ::testing::PrintToString(log);
    size_t warnings = 0;
    for (const std::string& line : log) {
        warnings += line.find("have the same id") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(warnings, 1u);
}

TEST_F(SentinelConfigure, MissingKeysFailWithFatalThree)
{
    struct Case {
        const char* body;
        const char* expected;
        const char* why;
    };
    const Case cases[] = {
        {"", "FATAL 3 [sentinel.monitor]", "no applications"},
        {"    a() = \"\" { id(String) = A {} }\n", "FATAL 3 [sentinel.monitor.a.active]", "active missing"},
        {"    a() = \"\" { active(Bool) = maybe {} id(String) = A {} }\n",
         "FATAL 3 [sentinel.monitor.a.active]", "active not a Bool"},
        {"    a() = \"\" { active(Bool) = true {} }\n", "FATAL 3 [sentinel.monitor.a.id]", "id missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const auto log = configureWith(c.body, false);
        EXPECT_TRUE(contains(log, c.expected)) << ::testing::PrintToString(log);
        EXPECT_FALSE(contains(log, "D1 Finished configuring."));
        sentinel.reset();
    }
}

// A watchdog that may not keep its marker says so at once and ends with the configuration's exit
// code, not 5 s later without a word; it leaves no marker, no guard and no flag behind.
TEST_F(SentinelConfigure, MarkerKeyThatRefusesARightIsFatalAtTheStart)
{
    struct Case {
        int32_t version; // 54 and later: the markers are under Recorder
        bool refuseQuery;
        bool refuseSet;
        bool refuseCreate;
        const char* key;
        const char* right;
    };
    const Case cases[] = {
        {0, false, true, false, "SOFTWARE\\Vorlix\\Resources", "Set Value"},
        {0, true, false, false, "SOFTWARE\\Vorlix\\Resources", "Query Value"},
        {54, false, false, true, "SOFTWARE\\Vorlix\\Resources\\Recorder",
         "Create Subkey on the key above it (the key is missing)"},
    };
    const std::string marker = SentinelTesting::instanceMarker();
    SentinelTesting::deleteValue(marker);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.right);
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vorlix\\Resources\\Recorder");
        Vorlix::SystemInfo::FaultPlan plan;
        plan.keyPathEndsWith = c.key;
        plan.refuseQueryValue = c.refuseQuery;
        plan.refuseSetValue = c.refuseSet;
        plan.refuseCreateKey = c.refuseCreate;
        // The version file is looked for where the c option puts it; a version found before stays.
        Sentinel::productVersion = c.version;
        Vorlix::SystemInfo::armFaults(plan);
        const auto log =
            configureWith("    a() = \"\" { active(Bool) = true {} id(String) = A {} }\n", false);
        Vorlix::SystemInfo::disarmFaults();
        const std::string expected = "FATAL 15 [" + marker + "|HKEY_LOCAL_MACHINE\\" + c.key + " (" +
                                     std::to_string(8 * sizeof(void*)) + "-bit view)|" + c.right + "|";
        EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const std::string& line) {
            return line.rfind(expected, 0) == 0;
        })) << ::testing::PrintToString(log);
        EXPECT_FALSE(contains(log, "D1 Finished configuring."));
        sentinel.reset();
        EXPECT_EQ(SentinelTesting::readMarker(marker), -999) << "no marker was written";
        HKEY recorder = nullptr;
        EXPECT_NE(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vorlix\\Resources\\Recorder", 0,
                                KEY_QUERY_VALUE, &recorder),
                  ERROR_SUCCESS)
            << "no key was made";
        Vorlix::Monopoly guard;
        guard.setName(SentinelProtocol::guardName(SentinelTesting::userTag()));
        EXPECT_TRUE(guard.acquire()) << "the guard was let go";
        guard.release();
        HANDLE flag = OpenEventA(SYNCHRONIZE, FALSE,
                                 SentinelProtocol::unreachableFlagName(SentinelTesting::userTag()).c_str());
        EXPECT_EQ(flag, nullptr) << "the flag for the tools is down";
        if (flag != nullptr) {
            CloseHandle(flag);
        }
    }
    Sentinel::productVersion = 0;
}

TEST_F(SentinelConfigure, FailedReconfigurationKeepsTheWorkingConfiguration)
{
    // A broken file once replaced the tree and was read again at every pass (a FATAL line each
    // time), while the applications lost the keys they are started with.
    configureWith("    a() = \"\" { active(Bool) = true {} id(String) = A {} }\n", true);
    struct Case {
        std::string text;
        std::string logged;
        const char* why;
    };
    const Case cases[] = {
        {"sentinel() = \"\" { monitor() = \"\" {} }\n", "FATAL 3 [sentinel.monitor]", "no applications"},
        {"sentinel() = \"\" { monitor() = \"\" {\n  b() = \"\" { active(Bool) = true {} }\n} }\n",
         "FATAL 3 [sentinel.monitor.b.id]", "a key missing"},
        {"sentinel() = \"\" { monitor() = \"\" {\n  b() = \"\" { active(Bool) true {} id(String) = B {} }\n} "
         "}\n",
         "sentinel.conf|1.1, line 2]", "a syntax error, with its line"},
        {"sentinel() = \"\" { monitor() = \"\" {} } }\n"
         "sentinel() = \"\" { monitor() = \"\" { b() = \"\" { active(Bool) = true {} id(String) = B {} } } "
         "}\n",
         "sentinel.conf|1.1, line 1]", "a stray closing brace at the top"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        recorderHandle->clear();
        TestSupport::writeBytes(install.confFile(), c.text);
        EXPECT_FALSE(Sentinel::reconfigure(false));
        EXPECT_FALSE(Sentinel::reconfigureRequested.load()) << "not read again at every pass";
        const auto log = lines();
        EXPECT_EQ(
            std::count_if(log.begin(), log.end(),
                          [&](const std::string& line) { return line.find(c.logged) != std::string::npos; }),
            1)
            << ::testing::PrintToString(log);
        EXPECT_TRUE(contains(log, "D1 Reconfiguration failed; the previous configuration stays in use."));
        ASSERT_EQ(Sentinel::applications.size(), 1u);
        EXPECT_EQ(Sentinel::applications.front().id, "A");
        std::list<std::string> names;
        ASSERT_EQ(Sentinel::conf->getSubObjects("sentinel.monitor", names), Vorlix::CONF_OK);
        EXPECT_EQ(names, std::list<std::string>{"a"}) << "the working tree stays";
    }

    // The next good file is applied.
    TestSupport::writeBytes(install.confFile(), "sentinel() = \"\" { monitor() = \"\" { b() = \"\" { "
                                                "active(Bool) = true {} id(String) = B {} } } }\n");
    EXPECT_TRUE(Sentinel::reconfigure(false));
    ASSERT_EQ(Sentinel::applications.size(), 2u);
    EXPECT_EQ(Sentinel::applications.back().id, "B");
}

TEST(SentinelNames, DebugLogNameAndVersion)
{
    EXPECT_EQ(Sentinel::taggedLogName("SentinelDebug.log", "John_Smith"), "SentinelDebug(John_Smith).log");
    EXPECT_EQ(Sentinel::taggedLogName("watch.txt", "t"), "watch(t).txt");
    EXPECT_EQ(Sentinel::taggedLogName("watch", "t"), "watch(t).");
    struct Case {
        const char* text;
        int32_t expected;
    };
    // Decimal fractions that a binary double holds just below their value: the 32-bit build once
    // read 5.3 as 52, 0.7 as 6 and 4.1 as 40.
    const Case cases[] = {{"5.4", 54},
                          {"5.3\n", 53},
                          {"5.3", 53},
                          {"0.7", 7},
                          {"4.1", 41},
                          {"6.3", 63},
                          {"\t 00005.30", 53},
                          {"  6", 60},
                          {"", 0},
                          {"abc", 0},
                          {"5.49", 54},
                          {"5.4.1", 54},
                          {"+5.4", 54},
                          {"-5.35", -53},
                          {"-0.05", 0},
                          {".5", 5},
                          {"5.", 50},
                          {"53e-1", 53},
                          {"0.53E+1", 53},
                          {"5e", 50},
                          {"5e+", 50},
                          {"0x10", 0},
                          {"inf", 0},
                          {"nan", 0},
                          {"1e-99999999999999999999", 0},
                          {"1e99", 0},
                          {"1e99999999999999999999", 0},
                          {"214748364.6", 2147483646},
                          {"214748364.7", 0},
                          {"-214748364.79", -2147483647},
                          {"-214748364.8", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(SentinelProtocol::parseProductVersion(c.text), c.expected);
    }
}

namespace {

// The passes' two clocks: the system clock of the log and the report (seconds since 1970), and the
// monotonic tick of the timers and the restart rule. They run in step unless a test moves one.
int32_t fakeNow = 0;
int32_t fakeClock()
{
    return fakeNow;
}

uint64_t fakeTick = 0;
uint64_t fakeTickClock()
{
    return fakeTick;
}

constexpr int32_t kStart = 1700000000;
constexpr int32_t kWindow = 10800;
// The tick at kStart: past 32 bits, the count of a long uptime.
constexpr uint64_t kStartTick = 4000000000u;

// The tick when the system clock reads `now`, while both run in step.
int64_t tickAt(int32_t now)
{
    return static_cast<int64_t>(kStartTick) + (static_cast<int64_t>(now) - kStart) * 1000;
}

// Both clocks at `now`.
void setClocks(int32_t now)
{
    fakeNow = now;
    fakeTick = static_cast<uint64_t>(tickAt(now));
}

// Both clocks on by `seconds`.
void advanceClocks(int32_t seconds)
{
    fakeNow += seconds;
    fakeTick += static_cast<uint64_t>(seconds) * 1000;
}

} // namespace

// One status monitor pass over a record with a real process, on injected clocks.
class SentinelMonitorPass : public SentinelConfigure {
protected:
    void SetUp() override
    {
        SentinelConfigure::SetUp();
        install.writeConfiguration({{"plain", "PlainPass", true, "", false}});
        ASSERT_NO_FATAL_FAILURE(configureFile());
        Sentinel::clockForTesting = fakeClock;
        Sentinel::tickForTesting = fakeTickClock;
        setClocks(kStart);
    }

    void TearDown() override
    {
        for (auto& app : Sentinel::applications) {
            if (!app.process.isNull()) {
                app.process->terminate(true, 0, 0);
            }
        }
        Sentinel::markerName.clear(); // this test owns no marker to turn to 3
        SentinelConfigure::TearDown();
    }

    // A configured watchdog whose markers let the passes check.
    void configureFile()
    {
        newSentinel();
        ASSERT_TRUE(sentinel->configure());
        ASSERT_EQ(Sentinel::applications.size(), 1u);
        Sentinel::markerKeyPath = SentinelTesting::kResources;
        Sentinel::markerName = SentinelTesting::instanceMarker();
        Vorlix::SystemInfo::setRegNumber(SentinelTesting::kResources, Sentinel::markerName, 1);
        Vorlix::SystemInfo::setRegNumber(SentinelTesting::kResources, "SentinelMarker", 1);
        recorderHandle->clear();
    }

    // Gives the record a process of the job helper in `mode`; waits until an "exit" one ended.
    void giveProcess(const std::string& mode)
    {
        MonitoredApplication& app = Sentinel::applications.front();
        app.process = Vorlix::CountedHandle<Vorlix::ProcessInstance>(
            new Vorlix::ProcessInstance(TestSupport::programPath("JobHelper.exe"), mode, true, false));
        app.process->execute();
        if (mode.rfind("exit", 0) == 0) {
            ASSERT_TRUE(
                TestSupport::waitUntil([&] { return app.process->getStatus() != Vorlix::JOB_RUNNING; }, 10s));
        }
    }
};

TEST_F(SentinelMonitorPass, StoppedApplicationsAreRestartedOrGivenUp)
{
    struct Case {
        bool active;
        int32_t lastStart;
        int32_t restartCount;
        bool kept;
        int32_t countAfter;
        std::vector<std::string> expected;
        const char* why;
    };
    const Case cases[] = {
        {true,
         kStart,
         10,
         true,
         11,
         {"WARNING 7 [plain]", "D2 Attempting to restart application \"plain\"..."},
         "within the window: restarted however often"},
        {true,
         kStart - kWindow - 1,
         3,
         true,
         4,
         {"WARNING 7 [plain]", "D2 Attempting to restart application \"plain\"..."},
         "after the window, counter at the limit: restarted"},
        {true,
         kStart - kWindow - 1,
         4,
         false,
         0,
         {"WARNING 7 [plain]", "ERROR 8 [plain]"},
         "after the window, counter past the limit: given up"},
        {false,
         kStart,
         0,
         false,
         0,
         {"D2 statusMonitor: Application \"plain\" has ended as told."},
         "inactive and ended: neither warned about nor restarted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        if (Sentinel::applications.empty()) {
            sentinel.reset();
            ASSERT_NO_FATAL_FAILURE(configureFile());
        }
        ASSERT_NO_FATAL_FAILURE(giveProcess("exit 3"));
        MonitoredApplication& app = Sentinel::applications.front();
        app.active = c.active;
        app.lastStart = Vorlix::DateTime(c.lastStart);
        app.lastSuccessTick = static_cast<uint64_t>(tickAt(c.lastStart));
        app.restartCount = c.restartCount;
        setClocks(kStart);
        MonitorPassState state;
        state.timers = SentinelPolicy::MonitorTimers::armed(tickAt(kStart));
        recorderHandle->clear();
        EXPECT_TRUE(Sentinel::monitorPass(state));
        std::vector<std::string> log = lines();
        // The failed start's own messages follow; only the decision is compared.
        log.resize(std::min(log.size(), c.expected.size()));
        EXPECT_EQ(log, c.expected);
        ASSERT_EQ(Sentinel::applications.size(), c.kept ? 1u : 0u);
        // One given up is still reported as it was when the rule gave up on it.
        const bool gaveUp = c.active && !c.kept;
        ASSERT_EQ(Sentinel::givenUp.size(), gaveUp ? 1u : 0u);
        if (gaveUp) {
            const SentinelReport::Application& gone = Sentinel::givenUp.front();
            EXPECT_EQ(gone.name, "plain");
            EXPECT_EQ(gone.id, "PlainPass");
            EXPECT_EQ(gone.state, SentinelReport::kGivenUpState);
            EXPECT_EQ(gone.restartCount, c.restartCount);
            EXPECT_EQ(gone.lastStart, c.lastStart);
            EXPECT_TRUE(gone.exited);
            EXPECT_EQ(gone.lastExitCode, 3);
            EXPECT_EQ(gone.processId, 0u);
        }
        if (c.kept) {
            EXPECT_EQ(Sentinel::applications.front().restartCount, c.countAfter);
            const std::vector<std::string> all = lines();
            EXPECT_TRUE(std::any_of(all.begin(), all.end(),
                                    [](const std::string& l) { return l.rfind("ERROR 6 [plain|", 0) == 0; }))
                << "the program is not installed: the restart fails\n"
                << ::testing::PrintToString(all);
        }
    }
}

TEST_F(SentinelMonitorPass, RunningApplications)
{
    ASSERT_NO_FATAL_FAILURE(giveProcess("idle"));
    MonitoredApplication& app = Sentinel::applications.front();
    app.restartCount = 2;
    app.lastStart = Vorlix::DateTime(kStart);
    app.lastSuccessTick = kStartTick;

    // Running more than 3 hours after its start: the counter is cleared; a reporting pass names it.
    setClocks(kStart + kWindow + 1);
    MonitorPassState state;
    state.timers = SentinelPolicy::MonitorTimers::armed(tickAt(fakeNow - 30));
    EXPECT_TRUE(Sentinel::monitorPass(state));
    EXPECT_EQ(app.restartCount, 0);
    EXPECT_TRUE(contains(lines(), "D5 statusMonitor: Application \"plain\" is running normally."));

    // No longer active: told to end at every check while it runs, never restarted.
    app.active = false;
    for (int check = 1; check <= 2; ++check) {
        SCOPED_TRACE(check);
        recorderHandle->clear();
        advanceClocks(5);
        EXPECT_TRUE(Sentinel::monitorPass(state));
        EXPECT_EQ(lines(),
                  std::vector<std::string>{"D2 Application \"plain\" will be signaled to shut down."});
    }
}

// Between checks: the end of a watched process wakes the monitor, which handles that application
// at once; a running one is left for the check; a restart that would come less
// than a check period after the previous start waits for that moment.
TEST_F(SentinelMonitorPass, AnEndIsHandledBetweenChecksAndRestartsAreSpaced)
{
    ASSERT_NO_FATAL_FAILURE(giveProcess("idle"));
    MonitoredApplication& app = Sentinel::applications.front();
    app.lastStartTick = kStartTick;
    app.lastStart = Vorlix::DateTime(kStart);
    app.restartCount = 1;
    app.endWatched = true;

    setClocks(kStart);
    MonitorPassState state;
    // No check due while the test runs.
    state.timers = SentinelPolicy::MonitorTimers{tickAt(kStart + 30), tickAt(kStart + 6), tickAt(kStart + 6)};
    EXPECT_TRUE(Sentinel::monitorPass(state));
    EXPECT_EQ(lines(), std::vector<std::string>{}) << "running: left alone until the check";

    // The process ends 1.2 s after its start: its handle would end the monitor's sleep; the
    // restart waits.
    ASSERT_TRUE(app.process->terminate(true, 3, 0));
    ASSERT_EQ(WaitForSingleObject(static_cast<HANDLE>(app.process->endHandle()), 10000), WAIT_OBJECT_0);
    fakeTick += 1200;
    EXPECT_TRUE(Sentinel::monitorPass(state));
    EXPECT_EQ(lines(), std::vector<std::string>{"D2 statusMonitor: Application \"plain\" ended less than 5 s "
                                                "after its start; it is started again 3800 ms from now."});
    ASSERT_EQ(Sentinel::applications.size(), 1u);
    EXPECT_TRUE(app.restartHeld);
    EXPECT_EQ(app.restartCount, 1) << "not counted before the restart";

    // A pass before the moment changes nothing and says nothing again.
    recorderHandle->clear();
    fakeTick += 3799;
    EXPECT_TRUE(Sentinel::monitorPass(state));
    EXPECT_EQ(lines(), std::vector<std::string>{});

    // At the moment, between checks: the decision of a check, for this application.
    fakeTick += 1;
    EXPECT_TRUE(Sentinel::monitorPass(state));
    std::vector<std::string> log = lines();
    log.resize(std::min<size_t>(log.size(), 2));
    EXPECT_EQ(log, (std::vector<std::string>{"WARNING 7 [plain]",
                                             "D2 Attempting to restart application \"plain\"..."}));
    EXPECT_EQ(app.restartCount, 2);
    EXPECT_FALSE(app.restartHeld);
    EXPECT_EQ(state.timers.nextCheck, tickAt(kStart + 6)) << "the check timer is untouched";
}

// The monitor's sleep ends at a wake from another thread, and a wake that came while it was awake
// ends the next sleep at once.
TEST(SentinelMonitorThread, SleepEndsAtAWakeAndNoWakeIsLost)
{
    MonitorThread monitor;
    monitor.wake();
    auto start = std::chrono::steady_clock::now();
    monitor.sleep(10000);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << "the earlier wake";

    std::thread waker([&] { monitor.wake(); });
    start = std::chrono::steady_clock::now();
    monitor.sleep(10000);
    waker.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

    start = std::chrono::steady_clock::now();
    monitor.sleep(50);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(40))
        << "one wake ends one sleep";

    // A process that ends ends the sleep; a handle past the most that one sleep waits on does not.
    Vorlix::ProcessInstance helper(TestSupport::programPath("JobHelper.exe"), "exit 0", true, false);
    helper.execute();
    start = std::chrono::steady_clock::now();
    monitor.sleep(20000, {helper.endHandle()});
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    std::vector<Vorlix::KernelHandle> never;
    std::vector<void*> tooMany;
    for (size_t i = 0; i < MonitorThread::kMostEndHandles; ++i) {
        never.emplace_back(CreateEventA(nullptr, TRUE, FALSE, nullptr));
        tooMany.push_back(never.back().get());
    }
    tooMany.push_back(helper.endHandle());
    start = std::chrono::steady_clock::now();
    monitor.sleep(100, tooMany);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(90));
}

TEST_F(SentinelMonitorPass, InstanceMarkerOtherThanOneSuspendsEveryCheck)
{
    ASSERT_NO_FATAL_FAILURE(giveProcess("exit 0"));
    Vorlix::SystemInfo::setRegNumber(SentinelTesting::kResources, Sentinel::markerName, 0);
    setClocks(kStart);
    MonitorPassState state;
    // Armed now, as at thread start: the first pass reads the marker before it would check.
    state.timers = SentinelPolicy::MonitorTimers::armed(tickAt(kStart));
    const std::string paused = "D1 statusMonitor: Was going to check if applications were still running, but "
                               "Registry marker prevented it.";
    EXPECT_TRUE(Sentinel::monitorPass(state));
    EXPECT_EQ(lines(), std::vector<std::string>{paused});

    // Half a second later the marker is not read again, and still nothing is checked.
    recorderHandle->clear();
    EXPECT_TRUE(Sentinel::monitorPass(state));
    advanceClocks(4);
    EXPECT_TRUE(Sentinel::monitorPass(state));
    EXPECT_TRUE(lines().empty()) << ::testing::PrintToString(lines());

    // Back to 1: the next marker reading resumes the checks.
    Vorlix::SystemInfo::setRegNumber(SentinelTesting::kResources, Sentinel::markerName, 1);
    advanceClocks(2);
    EXPECT_TRUE(Sentinel::monitorPass(state));
    EXPECT_TRUE(contains(lines(), "WARNING 7 [plain]")) << ::testing::PrintToString(lines());
}

TEST_F(SentinelMonitorPass, MachineMarkerEndsThePasses)
{
    setClocks(kStart);
    MonitorPassState state;
    state.timers = SentinelPolicy::MonitorTimers::armed(tickAt(kStart - 5));
    Vorlix::SystemInfo::setRegNumber(SentinelTesting::kResources, "SentinelMarker", 2);
    EXPECT_FALSE(Sentinel::monitorPass(state));
    Vorlix::SystemInfo::setRegNumber(SentinelTesting::kResources, "SentinelMarker", 1);
    EXPECT_EQ(lines(), std::vector<std::string>{
                           "D1 statusMonitor: Registry marker has shutdown value. Shutting down."});
}

TEST_F(SentinelMonitorPass, StartAndGetApplication)
{
    MonitoredApplication& app = Sentinel::applications.front();
    // Not installed: the start fails and nothing is recorded as started. ERROR 6 says what the
    // system said and of which program, not an error code.
    fakeNow = kStart;
    EXPECT_FALSE(Sentinel::startApplication(app, false));
    EXPECT_EQ(app.lastStart.seconds(), 0);
    const std::vector<std::string> failed = lines();
    const auto report = std::find_if(failed.begin(), failed.end(),
                                     [](const std::string& l) { return l.rfind("ERROR 6 [plain|", 0) == 0; });
    ASSERT_NE(report, failed.end()) << ::testing::PrintToString(failed);
    const std::string tail = ": " + install.bin() + "plain.exe]";
    ASSERT_GT(report->size(), tail.size());
    EXPECT_EQ(report->substr(report->size() - tail.size()), tail);
    EXPECT_EQ(report->find("43."), std::string::npos) << *report;

    // Installed: started hidden from the program directory, lastStart from the clock.
    install.writeConfiguration({{"plain", "PlainPass", true, "", true}});
    recorderHandle->clear();
    EXPECT_TRUE(Sentinel::startApplication(app, true));
    EXPECT_EQ(app.lastStart.seconds(), kStart);
    const auto log = lines();
    EXPECT_TRUE(contains(log, "D2 Attempting to restart application \"plain\"..."));
    EXPECT_TRUE(contains(log, "D2    Successfully restarted application."));
    ASSERT_FALSE(app.process.isNull());
    EXPECT_EQ(app.process->getStatus(), Vorlix::JOB_RUNNING);
    EXPECT_NE(std::string(app.process->getCommandLine()).find(install.bin() + "plain.exe"),
              std::string::npos);

    // It answers the query now: getApplication attaches to it instead of starting another.
    MonitoredApplication again;
    again.name = "plain";
    again.id = "PlainPass";
    again.active = true;
    SentinelTesting::Probe probe;
    ASSERT_NE(probe.waitForProcess("PlainPass", 10s), 0u);
    // The answer goes to the watchdog's own server, which hands it to the waiting query.
    Vorlix::IPCServer server("Sentinel_" + Sentinel::instanceTag, Sentinel::dispatcher, &Sentinel::onMessage);
    ASSERT_TRUE(TestSupport::waitUntil(
        [] {
            return Vorlix::IPCClient("Sentinel_" + Sentinel::instanceTag).send("REPLY", "PING", "", "test");
        },
        10s));
    Sleep(1200); // one listener poll, so the ping is taken before the query starts
    recorderHandle->clear();
    const bool attached = Sentinel::getApplication(again);
    server.stop();
    if (!again.process.isNull() && again.process->getProcessId() != app.process->getProcessId()) {
        again.process->terminate(true, 0, 0);
    }
    EXPECT_TRUE(attached);
    EXPECT_TRUE(contains(lines(), "D3    Captured running application."))
        << ::testing::PrintToString(lines());
    EXPECT_EQ(again.lastStart.seconds(), 0) << "attaching is no start";
    ASSERT_FALSE(again.process.isNull());
    EXPECT_EQ(again.process->getProcessId(), app.process->getProcessId());

    // Inactive and not running: neither started nor signalled.
    MonitoredApplication idle;
    idle.name = "idle";
    idle.id = "NobodyListens";
    recorderHandle->clear();
    EXPECT_FALSE(Sentinel::getApplication(idle));
    EXPECT_TRUE(contains(lines(), "D2 Application \"idle\" is not to be activated."));
    EXPECT_TRUE(idle.process.isNull());
}

// A program missing at its first start (an installer may still be copying it): the record stays,
// the failure is reported once, every check tries again without counting a restart, and the
// program is started at the first check that finds it.
TEST_F(SentinelMonitorPass, ProgramMissingAtItsFirstStartIsTriedAtEveryCheck)
{
    auto reports = [&] {
        size_t count = 0;
        for (const std::string& line : lines()) {
            count += line.rfind("ERROR 6 [plain|", 0) == 0 || line.rfind("WARNING 7", 0) == 0 ? 1 : 0;
        }
        return count;
    };
    setClocks(kStart);
    MonitorPassState state;
    state.timers = SentinelPolicy::MonitorTimers::armed(tickAt(kStart));
    for (int check = 1; check <= 3; ++check) {
        SCOPED_TRACE(check);
        EXPECT_TRUE(Sentinel::monitorPass(state));
        ASSERT_EQ(Sentinel::applications.size(), 1u) << "the record was dropped";
        const MonitoredApplication& app = Sentinel::applications.front();
        EXPECT_TRUE(app.process.isNull());
        EXPECT_EQ(app.restartCount, 0);
        EXPECT_EQ(reports(), 1u) << ::testing::PrintToString(lines());
        advanceClocks(SentinelPolicy::kCheckPeriod);
    }

    install.writeConfiguration({{"plain", "PlainPass", true, "", true}});
    recorderHandle->clear();
    EXPECT_TRUE(Sentinel::monitorPass(state));
    ASSERT_EQ(Sentinel::applications.size(), 1u);
    const MonitoredApplication& app = Sentinel::applications.front();
    ASSERT_FALSE(app.process.isNull());
    EXPECT_EQ(app.process->getStatus(), Vorlix::JOB_RUNNING);
    EXPECT_EQ(app.restartCount, 0);
    EXPECT_EQ(app.lastStart.seconds(), fakeNow);
    EXPECT_TRUE(contains(lines(), "D1 Application \"plain\" is started; its start had failed before."))
        << ::testing::PrintToString(lines());

    // The program goes away while it runs (an upgrade replacing it) and the process ends: one
    // WARNING 7 and one ERROR 6, then quiet tries at every check, never given up, and started
    // once the program is back.
    Sentinel::applications.front().process->terminate(true, 0, 0);
    // Well after its start: the restart is not held back.
    fakeTick = Sentinel::applications.front().lastStartTick + 60000;
    ASSERT_TRUE(DeleteFileA((install.bin() + "plain.exe").c_str()));
    recorderHandle->clear();
    for (int check = 1; check <= 8; ++check) {
        SCOPED_TRACE(check);
        advanceClocks(SentinelPolicy::kCheckPeriod);
        EXPECT_TRUE(Sentinel::monitorPass(state));
        ASSERT_EQ(Sentinel::applications.size(), 1u) << ::testing::PrintToString(lines());
        EXPECT_TRUE(Sentinel::givenUp.empty());
        EXPECT_EQ(reports(), 2u) << ::testing::PrintToString(lines());
    }
    install.writeConfiguration({{"plain", "PlainPass", true, "", true}});
    advanceClocks(SentinelPolicy::kCheckPeriod);
    EXPECT_TRUE(Sentinel::monitorPass(state));
    ASSERT_FALSE(Sentinel::applications.front().process.isNull());
    EXPECT_EQ(Sentinel::applications.front().process->getStatus(), Vorlix::JOB_RUNNING)
        << ::testing::PrintToString(lines());
}

TEST_F(SentinelConfigure, DebugLevelKey)
{
    struct Case {
        const char* value;
        int32_t expected;
        const char* why;
    };
    const Case cases[] = {
        {"0", 0, "0 silences every debug text"}, {"9", 5, "out of range: unchanged"}, {"3", 3, "in range"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // The logging keys come first: the global level 5, then the watchdog's own level.
        const std::string text =
            std::string("log() = \"\" { global() = \"\" { debug-level(Integer) = 5 {} } }\n") +
            "sentinel() = \"\" {\n  log() = \"\" { debug-level(Integer) = " + c.value +
            " {} }\n  monitor() = \"\" { a() = \"\" { active(Bool) = true {} id(String) = A {} } }\n}\n";
        TestSupport::writeBytes(install.confFile(), text);
        newSentinel();
        EXPECT_TRUE(sentinel->configure());
        EXPECT_EQ(Vorlix::debugThreshold(), c.expected);
        sentinel.reset();
    }
}

namespace {

void ignoreEveryMessage(const std::string&, const std::string&, const std::string&, const std::string&) {}

} // namespace

TEST_F(SentinelMonitorPass, StopDuringTheReplyWaitStartsNoProgram)
{
    install.writeConfiguration({{"plain", "PlainPass", true, "", true}});
    // A peer that takes the query but never answers: the wait runs until the stop.
    Vorlix::IPCServer silent("SilentPeer_" + Sentinel::instanceTag,
                             Vorlix::CountedHandle<Vorlix::LogDispatcher>(), &ignoreEveryMessage);
    // The listener makes its mailslot on its own thread: wait until a query can reach it.
    ASSERT_TRUE(TestSupport::waitUntil(
        [] {
            return Vorlix::IPCClient("SilentPeer_" + Sentinel::instanceTag).send("COMMAND", "", "ping", "");
        },
        std::chrono::seconds(5)));
    MonitoredApplication app;
    app.name = "plain";
    app.id = "SilentPeer";
    app.active = true;
    std::thread stopper([] {
        Sleep(500);
        Sentinel::quitRequested = true;
    });
    const bool got = Sentinel::getApplication(app);
    stopper.join();
    silent.stop();
    const bool started = !app.process.isNull() && app.process->getStatus() == Vorlix::JOB_RUNNING;
    if (!app.process.isNull()) {
        app.process->terminate(true, 0, 0);
    }
    EXPECT_FALSE(started) << "a stopping watchdog started a program: " << ::testing::PrintToString(lines());
    EXPECT_FALSE(got);
}

// An application an operator stopped whose process still ends when a start request or a
// reconfiguration brings it back: started again once it has ended, as no crash (no WARNING 7,
// its restart count unchanged).
TEST_F(SentinelMonitorPass, StoppedApplicationBroughtBackWhileItStillEndsIsNoCrash)
{
    // Its IPC server takes the DIE; its process does not end until the test ends it.
    Vorlix::IPCServer server("PlainPass_" + Sentinel::instanceTag,
                             Vorlix::CountedHandle<Vorlix::LogDispatcher>(), &ignoreEveryMessage);
    ASSERT_TRUE(TestSupport::waitUntil(
        [] {
            return Vorlix::IPCClient("PlainPass_" + Sentinel::instanceTag).send("COMMAND", "", "ping", "");
        },
        std::chrono::seconds(5)));
    const char* const ways[] = {"a start request", "a reconfiguration"};
    for (const char* way : ways) {
        SCOPED_TRACE(way);
        ASSERT_NO_FATAL_FAILURE(giveProcess("idle"));
        MonitoredApplication& app = Sentinel::applications.front();
        app.lastStart = Vorlix::DateTime(kStart);
        app.lastSuccessTick = kStartTick;
        app.restartCount = 2;
        setClocks(kStart + 1);
        MonitorPassState state;
        state.timers = SentinelPolicy::MonitorTimers::armed(tickAt(kStart));
        OperatorRequest stop;
        stop.kind = OperatorRequest::STOP;
        stop.name = "plain";
        ASSERT_TRUE(Sentinel::requestForOperator(stop));
        EXPECT_TRUE(Sentinel::monitorPass(state));
        ASSERT_TRUE(app.heldStopped);
        ASSERT_EQ(app.process->getStatus(), Vorlix::JOB_RUNNING);

        if (std::string(way) == "a start request") {
            OperatorRequest start;
            start.kind = OperatorRequest::START;
            start.name = "plain";
            ASSERT_TRUE(Sentinel::requestForOperator(start));
        } else {
            Sentinel::requestReconfigure();
        }
        EXPECT_TRUE(Sentinel::monitorPass(state));
        ASSERT_EQ(Sentinel::applications.size(), 1u);
        EXPECT_FALSE(app.heldStopped);
        EXPECT_TRUE(app.operatorRestart);

        recorderHandle->clear();
        app.process->terminate(true, 0, 0);
        advanceClocks(SentinelPolicy::kCheckPeriod);
        EXPECT_TRUE(Sentinel::monitorPass(state));
        const std::vector<std::string> log = lines();
        EXPECT_TRUE(contains(log,
                             "D1 statusMonitor: Application \"plain\" has ended; it is started again as an "
                             "operator asked."))
            << ::testing::PrintToString(log);
        EXPECT_FALSE(std::any_of(log.begin(), log.end(), [](const std::string& l) {
            return l.rfind("WARNING 7", 0) == 0;
        })) << ::testing::PrintToString(log);
        EXPECT_EQ(app.restartCount, 2);
        if (!app.process.isNull()) {
            app.process->terminate(true, 0, 0);
        }
        app.process.reset();
    }
    server.stop();
}

// The system clock set back an hour between two passes, while the tick runs on: the machine-wide
// stop marker is obeyed within one marker period, as without the step. (With timers on the system
// clock, no marker was read for the hour of the step.)
TEST_F(SentinelMonitorPass, ClockSetBackDelaysNoMarkerReading)
{
    ASSERT_NO_FATAL_FAILURE(giveProcess("idle"));
    setClocks(kStart);
    MonitorPassState state;
    state.timers = SentinelPolicy::MonitorTimers::armed(tickAt(kStart));
    ASSERT_TRUE(Sentinel::monitorPass(state)); // reads the markers, checks the application
    fakeNow -= 3600;
    Vorlix::SystemInfo::setRegNumber(SentinelTesting::kResources, "SentinelMarker", 2);
    const uint64_t markerSet = fakeTick;
    bool stopped = false;
    while (!stopped && fakeTick < markerSet + 2 * SentinelPolicy::kMarkerPeriodMs) {
        fakeTick += 500; // a pass every half second, the system clock in step from its new value
        fakeNow += fakeTick % 1000 == 0 ? 1 : 0;
        stopped = !Sentinel::monitorPass(state);
    }
    Vorlix::SystemInfo::setRegNumber(SentinelTesting::kResources, "SentinelMarker", 1);
    EXPECT_TRUE(stopped) << ::testing::PrintToString(lines());
    EXPECT_LE(fakeTick - markerSet, static_cast<uint64_t>(SentinelPolicy::kMarkerPeriodMs));
    EXPECT_TRUE(contains(lines(), "D1 statusMonitor: Registry marker has shutdown value. Shutting down."));
}

namespace {

std::atomic<int> diesTaken{0};

void countDie(const std::string& /*type*/, const std::string& /*id*/, const std::string& text,
              const std::string& /*sender*/)
{
    if (text == "DIE") {
        ++diesTaken;
    }
}

// The operator's answers as the debug log gives them.
std::vector<std::string> operatorAnswers(const std::vector<std::string>& log)
{
    std::vector<std::string> answers;
    for (const std::string& line : log) {
        if (line.rfind("D2 Operator: ", 0) == 0) {
            answers.push_back(line.substr(13));
        }
    }
    return answers;
}

} // namespace

// A burst of restart requests ends the application once: the first is carried out, each later one
// is answered with what is already happening and changes nothing, also once the process has ended
// and before its start.
TEST_F(SentinelMonitorPass, RestartsAskedWhileOneIsInFlightChangeNothing)
{
    diesTaken = 0;
    Vorlix::IPCServer server("PlainPass_" + Sentinel::instanceTag,
                             Vorlix::CountedHandle<Vorlix::LogDispatcher>(), &countDie);
    ASSERT_TRUE(TestSupport::waitUntil(
        [] {
            return Vorlix::IPCClient("PlainPass_" + Sentinel::instanceTag).send("COMMAND", "", "ping", "");
        },
        5s));
    ASSERT_NO_FATAL_FAILURE(giveProcess("idle"));
    MonitoredApplication& app = Sentinel::applications.front();
    app.endWatched = true; // as a start by the watchdog leaves it
    MonitorPassState state;
    state.timers = SentinelPolicy::MonitorTimers::armed(tickAt(kStart));
    auto ask = [](OperatorRequest::Kind kind, int times) {
        for (int i = 0; i < times; ++i) {
            OperatorRequest request;
            request.kind = kind;
            request.name = "plain";
            ASSERT_TRUE(Sentinel::requestForOperator(request));
        }
    };
    ask(OperatorRequest::RESTART, 20);
    ask(OperatorRequest::STOP, 1);
    EXPECT_TRUE(Sentinel::monitorPass(state));
    std::vector<std::string> answers = operatorAnswers(lines());
    ASSERT_EQ(answers.size(), 21u) << ::testing::PrintToString(lines());
    EXPECT_EQ(answers[0], "told to end (ended by force after 10 s); started again once it has ended");
    for (size_t i = 1; i < answers.size(); ++i) {
        EXPECT_EQ(answers[i], "already restarting: told to end 0.0 s ago; started again once it has ended")
            << i;
    }
    EXPECT_TRUE(app.operatorRestart);
    EXPECT_FALSE(app.heldStopped) << "the stop changed nothing";
    EXPECT_TRUE(TestSupport::waitUntil([] { return diesTaken.load() >= 1; }, 5s));

    // Ended, its end not handled yet: a restart asked now starts no second process.
    ASSERT_TRUE(app.process->terminate(true, 0, 0));
    recorderHandle->clear();
    fakeTick += 1200;
    ask(OperatorRequest::RESTART, 1);
    ask(OperatorRequest::START, 1);
    EXPECT_TRUE(Sentinel::monitorPass(state));
    const std::vector<std::string> log = lines();
    answers = operatorAnswers(log);
    ASSERT_GE(answers.size(), 2u) << ::testing::PrintToString(log);
    EXPECT_EQ(answers[0], "already restarting: it has ended; started again now");
    EXPECT_EQ(answers[1], "already restarting: it has ended; started again now");
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const std::string& l) {
                                return l.find("Attempting to restart application \"plain\"") !=
                                       std::string::npos;
                            }),
              1)
        << "started once, by the end's handling\n"
        << ::testing::PrintToString(log);
    server.stop();
}

// An operator's stop of an application whose server does not exist yet (just started) does not end
// it at once: the DIE is sent again at the passes until the server takes it, and only one that
// never can be told, and still runs at the deadline, is ended by force.
TEST_F(SentinelMonitorPass, StopOfAnApplicationWithoutServerWaitsForItOrTheDeadline)
{
    struct Case {
        bool serverAppears;
        const char* line;
        const char* why;
    };
    const Case cases[] = {
        {true,
         "D2 statusMonitor: Application \"plain\" is told to end now that its IPC server takes the DIE.",
         "the server appears 2 s later: told then"},
        {false,
         "D1 statusMonitor: Application \"plain\" could not be told to end (its IPC server took no DIE); it "
         "is "
         "ended by force.",
         "no server: ended by force at the deadline"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        diesTaken = 0;
        ASSERT_NO_FATAL_FAILURE(giveProcess("idle"));
        MonitoredApplication& app = Sentinel::applications.front();
        app.heldStopped = false;
        setClocks(kStart);
        MonitorPassState state;
        state.timers =
            SentinelPolicy::MonitorTimers{tickAt(kStart + 30), tickAt(kStart + 5), tickAt(kStart + 5)};
        OperatorRequest stop;
        stop.kind = OperatorRequest::STOP;
        stop.name = "plain";
        ASSERT_TRUE(Sentinel::requestForOperator(stop));
        recorderHandle->clear();
        EXPECT_TRUE(Sentinel::monitorPass(state));
        EXPECT_EQ(
            operatorAnswers(lines()),
            std::vector<std::string>{"its IPC server does not take the DIE yet: told again until it does "
                                     "(ended by force after 10 s); it stays stopped until started"});
        EXPECT_EQ(app.process->getStatus(), Vorlix::JOB_RUNNING) << "ended at once";

        std::unique_ptr<Vorlix::IPCServer> server;
        for (int pass = 1; pass <= 25 && app.process->getStatus() == Vorlix::JOB_RUNNING; ++pass) {
            SCOPED_TRACE(pass);
            if (c.serverAppears && pass == 4) {
                server.reset(new Vorlix::IPCServer("PlainPass_" + Sentinel::instanceTag,
                                                   Vorlix::CountedHandle<Vorlix::LogDispatcher>(),
                                                   &countDie));
                ASSERT_TRUE(TestSupport::waitUntil(
                    [] {
                        return Vorlix::IPCClient("PlainPass_" + Sentinel::instanceTag)
                            .send("COMMAND", "", "ping", "");
                    },
                    5s));
            }
            fakeTick += 500;
            EXPECT_TRUE(Sentinel::monitorPass(state));
            if (fakeTick < kStartTick + 10000) {
                EXPECT_EQ(app.process->getStatus(), Vorlix::JOB_RUNNING) << "ended before the deadline";
            }
        }
        EXPECT_TRUE(contains(lines(), c.line)) << ::testing::PrintToString(lines());
        if (c.serverAppears) {
            EXPECT_TRUE(TestSupport::waitUntil([] { return diesTaken.load() >= 1; }, 5s));
            EXPECT_FALSE(app.dieUnsent);
            // The job helper ignores the DIE: the deadline ends it.
            EXPECT_TRUE(contains(
                lines(), "D1 statusMonitor: Application \"plain\" did not end when told to; it is ended "
                         "by force."));
            server->stop();
        }
        EXPECT_NE(app.process->getStatus(), Vorlix::JOB_RUNNING);
        EXPECT_GE(fakeTick, kStartTick + 10000) << "ended by force before the deadline";
        app.process.reset();
    }
}

// Operator starts keep the restart spacing: a start asked less than one check period after the
// previous start waits for that moment, and the answer says so; it is no crash (no WARNING 7).
TEST_F(SentinelMonitorPass, OperatorStartKeepsTheRestartSpacing)
{
    ASSERT_NO_FATAL_FAILURE(giveProcess("exit 0"));
    MonitoredApplication& app = Sentinel::applications.front();
    app.heldStopped = true; // stopped by an operator, ended
    app.lastStartTick = kStartTick;
    app.restartCount = 1;
    setClocks(kStart);
    fakeTick += 1000;
    MonitorPassState state;
    state.timers = SentinelPolicy::MonitorTimers{tickAt(kStart + 30), tickAt(kStart + 6), tickAt(kStart + 6)};
    OperatorRequest start;
    start.kind = OperatorRequest::START;
    start.name = "plain";
    ASSERT_TRUE(Sentinel::requestForOperator(start));
    EXPECT_TRUE(Sentinel::monitorPass(state));
    EXPECT_EQ(operatorAnswers(lines()),
              std::vector<std::string>{"started 4.0 s from now: starts are 5 s apart"});
    EXPECT_TRUE(app.restartHeld);

    recorderHandle->clear();
    fakeTick += 3999;
    EXPECT_TRUE(Sentinel::monitorPass(state));
    EXPECT_FALSE(contains(lines(), "D2 Attempting to restart application \"plain\"..."))
        << ::testing::PrintToString(lines());
    fakeTick += 1;
    EXPECT_TRUE(Sentinel::monitorPass(state));
    const std::vector<std::string> log = lines();
    EXPECT_TRUE(contains(log, "D1 statusMonitor: Application \"plain\" has ended; it is started again as an "
                              "operator asked."))
        << ::testing::PrintToString(log);
    EXPECT_TRUE(contains(log, "D2 Attempting to restart application \"plain\"..."));
    EXPECT_FALSE(std::any_of(log.begin(), log.end(),
                             [](const std::string& l) { return l.rfind("WARNING 7", 0) == 0; }));
    EXPECT_EQ(app.restartCount, 1);
    EXPECT_EQ(state.timers.nextCheck, tickAt(kStart + 6)) << "between checks";
}
