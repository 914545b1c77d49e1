// LoggerFrontTest.cpp - logger units, the dispatcher, the file and forwarding messengers, and
// setupLogger from the registry and the configuration.
//
// Win32-only test code: real log files, the product registry key and the machine-wide mailslot
// "Vorlix_Core" (a listener tool owns it during the forwarding test).
#include "Logger/LogMessengerIPC.h"
#include "Logger/LogRecord.h"
#include "Logger/LoggerSetup.h"
#include "Logger/LoggerUnit.h"

#include "Config/ConfReader.h"
#include "File/FileOps.h"
#include "Foundation/SystemInfo.h"
#include "IPC/IPCMessage.h"

#include "LogTestSupport.h"
#include "MailSlotListener.h"
#include "TempDir.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

using namespace Vorlix;
using namespace std::chrono_literals;

namespace {

// The pointer is never read; initialising it at namespace scope registers the environment with
// gtest before any test runs, and gtest takes ownership of the object.
const auto* const fixedZone = ::testing::AddGlobalTestEnvironment(new LogTest::FixedZone);

// A regular-expression fragment for the time stamp, pasted between escaped literal parts of the
// expected lines below, so the stamp itself is never compared as literal text.
const char* const kStamp = LogTest::kTimePattern;

using LogTest::readAll;

// The log lines of a file, without the agent's notes.
std::vector<std::string> recordLines(const std::string& path)
{
    std::vector<std::string> lines;
    std::istringstream in(readAll(path));
    std::string line;
    while (std::getline(in, line)) {
        // Files may end lines with CR LF; getline leaves the CR in place, and it would break the
        // exact regex matches and find calls below.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        // rfind with position 0 only tests for a prefix: a line is kept only if it opens with one
        // of the five level words, so any other line in the file is left out and the counts stay
        // exact.
        if (line.rfind("debug-", 0) == 0 || line.rfind("NOTICE", 0) == 0 || line.rfind("WARNING", 0) == 0 ||
            line.rfind("ERROR", 0) == 0 || line.rfind("FATAL", 0) == 0) {
            lines.push_back(line);
        }
    }
    return lines;
}

using LogTest::deleteProductValues;

// Logger settings are process-wide, so they are reset before and after each case; debug threshold
// 5 and severity threshold 0 let every level through, as the ThresholdsFilter table shows.
void resetProcessSettings()
{
    setDebugThreshold(5);
    setSeverityThreshold(0);
    setThreadIdFlag(false);
    setMessageCatalogue(nullptr);
    setBuiltInMessages(nullptr);
    setRotationScheme(0);
    setRotationPeriod(TimeSpan(0));
    setInitPending(true);
    setApplicationName("VlxFrontTest");
}

// Each case gets a fresh log file in its own temporary directory and a dispatcher for application
// 20 writing to it; that 20 is the first number in every "(20.xx)" tag checked below.
class LoggerFrontTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetProcessSettings();
        log = dir.file("front.log");
        messenger = CountedHandle<LogMessenger>(new LogMessenger);
        messenger->open(log);
        dispatcher = CountedHandle<LogDispatcher>(new LogDispatcher(20, messenger));
    }

    void TearDown() override
    {
        // Both handles are dropped before the settings are reset, so nothing in the chain outlives
        // the case.
        dispatcher.reset();
        messenger.reset();
        resetProcessSettings();
        // Registry values under the test application's name prefix are removed, so a later case
        // does not start with them.
        LogTest::deleteProductValuesStartingWith("VlxFrontTestLog");
    }

    TestSupport::TempDir dir;
    std::string log;
    CountedHandle<LogMessenger> messenger;
    CountedHandle<LogDispatcher> dispatcher;
};

TEST_F(LoggerFrontTest, UnitAnnouncesItselfAndWritesEachKindOfLine)
{
    {
        // The unit lives only inside this block: construction and destruction each write a level-1
        // debug line, so seven calls yield nine expected lines, the last written before the file
        // is read.
        LoggerUnit unit(dispatcher, 6);
        EXPECT_TRUE(unit.debug(4, "IPC: plain"));
        // The %s is filled from the parameter list; the catalogued calls below carry no text, so
        // with no catalogue installed they print a not-found note, then each parameter followed by
        // two spaces.
        EXPECT_TRUE(unit.debug(5, std::string("IPC: Server \"%s\": Now sleeping for a while."),
                               ParameterList().add("Sentinel_x")));
        EXPECT_TRUE(unit.notice(1));
        EXPECT_TRUE(unit.warning(7, ParameterList().add("App").add(int32_t{3})));
        EXPECT_TRUE(unit.error(15));
        EXPECT_TRUE(unit.error(5, ParameterList().add("App")));
        EXPECT_TRUE(unit.fatal(9, ParameterList().add("MEMORY")));
    }
    const std::string s = kStamp;
    // Module 6 shows as "IPC" on debug lines and as "06" in the tags; message numbers are padded
    // to two digits, so notice 1 prints as "20.06.01".
    const std::vector<std::string> expected = {
        "debug-1  " + s + " \\(20\\.06\\)    LoggerUnit: Created logger for the IPC module\\.",
        "debug-4  " + s + " \\(20\\.06\\)    IPC: plain",
        "debug-5  " + s + " \\(20\\.06\\)    IPC: Server \"Sentinel_x\": Now sleeping for a while\\.",
        "NOTICE   " + s + " \\(20\\.06\\.01\\) \\(Message not found\\.\\)",
        "WARNING  " + s + " \\(20\\.06\\.07\\) \\(Message not found\\.\\) Parameters: App  3  ",
        "ERROR    " + s + " \\(20\\.06\\.15\\) \\(Message not found\\.\\)",
        "ERROR    " + s + " \\(20\\.06\\.05\\) \\(Message not found\\.\\) Parameters: App  ",
        "FATAL    " + s + " \\(20\\.06\\.09\\) \\(Message not found\\.\\) Parameters: MEMORY  ",
        "debug-1  " + s + " \\(20\\.06\\)    LoggerUnit: Destroyed logger for the IPC module\\.",
    };
    const auto lines = recordLines(log);
    ASSERT_EQ(lines.size(), expected.size()) << readAll(log);
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_TRUE(std::regex_match(lines[i], std::regex(expected[i]))) << lines[i];
    }
}

TEST_F(LoggerFrontTest, ThresholdsFilter)
{
    // Severities as forwarded later: warning 1, error 2, fatal 4. A debug line passes when its
    // level is at most the debug threshold, a catalogued line when its severity is at least the
    // severity threshold, so fatal passes threshold 4 but not 5.
    struct Case {
        int32_t debugThreshold;
        int32_t severityThreshold;
        int32_t call; // 0 debug level 1, 1 warning, 2 error, 3 fatal, 4 debug level 5
        bool written;
        const char* why;
    } cases[] = {
        {0, 0, 0, false, "debug threshold 0 silences level 1"},
        {1, 0, 0, true, "level 1 passes threshold 1"},
        {4, 0, 4, false, "level 5 above threshold 4"},
        {5, 2, 1, false, "warning below severity threshold 2"},
        {5, 2, 2, true, "error at threshold 2"},
        {5, 5, 3, false, "threshold 5 silences all, fatal too"},
        {5, 4, 3, true, "fatal at threshold 4"},
    };
    LoggerUnit unit(dispatcher, 23);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        setDebugThreshold(c.debugThreshold);
        setSeverityThreshold(c.severityThreshold);
        // The file keeps growing across cases, so each case compares against the count taken just
        // before its own call.
        const size_t before = recordLines(log).size();
        bool answer = false;
        switch (c.call) {
        case 0:
            answer = unit.debug(1, "d1");
            break;
        case 1:
            answer = unit.warning(7, ParameterList().add("x"));
            break;
        case 2:
            answer = unit.error(8, ParameterList().add("x"));
            break;
        case 3:
            answer = unit.fatal(9, ParameterList().add("x"));
            break;
        default:
            answer = unit.debug(5, "d5");
            break;
        }
        EXPECT_TRUE(answer) << "filtered and delivered records both answer true";
        EXPECT_EQ(recordLines(log).size(), before + (c.written ? 1 : 0));
    }
    // An out-of-range call leaves the last accepted value rather than a clamped one: 3 survives
    // both 6 and -1, and severity 2 survives 6.
    setDebugThreshold(3);
    setDebugThreshold(6);
    setDebugThreshold(-1);
    EXPECT_EQ(debugThreshold(), 3) << "values outside 0 to 5 are ignored";
    setSeverityThreshold(2);
    setSeverityThreshold(6);
    EXPECT_EQ(severityThreshold(), 2);
}

TEST_F(LoggerFrontTest, FailuresAnswerFalse)
{
    // A unit over a null dispatcher has nowhere to deliver, so any record that passes the
    // thresholds answers false.
    LoggerUnit none(CountedHandle<LogDispatcher>(), 23);
    EXPECT_FALSE(none.debug(1, "x"));
    EXPECT_FALSE(none.warning(7, ParameterList()));
    // With threshold 0 the debug line is dropped by the unit itself, which answers true before the
    // missing dispatcher matters.
    setDebugThreshold(0);
    EXPECT_TRUE(none.debug(1, "x")) << "filtered before the dispatcher is asked";

    setDebugThreshold(5);
    // A dispatcher built without a messenger also fails delivery.
    LoggerUnit noMessenger(CountedHandle<LogDispatcher>(new LogDispatcher(20)), 23);
    EXPECT_FALSE(noMessenger.error(3));

    CountedHandle<LogMessenger> nowhere(new LogMessenger);
    // Opening a path on a drive that does not exist raises nothing here; the failure only shows
    // when a line is written.
    nowhere->open("Q:\\no-such-drive\\x.log");
    LoggerUnit unwritable(CountedHandle<LogDispatcher>(new LogDispatcher(20, nowhere)), 23);
    EXPECT_FALSE(unwritable.debug(1, "x")) << "a line that cannot be written";
    EXPECT_FALSE(unwritable.error(3));

    // Text handed straight to the messenger must parse as a record; a string that does not, or a
    // header with no fields after it, is refused with false.
    EXPECT_FALSE(messenger->deliver("not a record"));
    EXPECT_FALSE(messenger->deliver(std::string("Vorlix \x1CLOG\x1C")));
    // Here the failure is not turned into false: the exception leaves deliver, so any caller of
    // deliver must be ready for it.
    EXPECT_THROW(messenger->deliver(std::string("Vorlix\x1C"
                                                "DEBUG\x1C"
                                                "1\x1C"
                                                "1\x1C-4\x1C"
                                                "1\x1Ct\x1C")),
                 TimeException)
        << "a negative time passes on to the caller";
}

TEST_F(LoggerFrontTest, ThreadIdsOnDebugLinesOnly)
{
    LoggerUnit unit(dispatcher, 23);
    setThreadIdFlag(true);
    unit.debug(2, "statusMonitor: pass");
    unit.warning(7, ParameterList().add("App"));
    setThreadIdFlag(false);
    const auto lines = recordLines(log);
    // lines[0] is the unit's Created line, written before the flag was set, so the flagged debug
    // line is lines[1] and the warning lines[2].
    ASSERT_EQ(lines.size(), 3u);
    // The thread id follows the padding after the tag and precedes the text, separated from it by
    // a colon and a space.
    EXPECT_NE(lines[1].find(")    " + std::to_string(GetCurrentThreadId()) + ": statusMonitor: pass"),
              std::string::npos)
        << lines[1];
    EXPECT_EQ(lines[2].find(std::to_string(GetCurrentThreadId()) + ": "), std::string::npos) << lines[2];
}

TEST_F(LoggerFrontTest, InstalledCatalogueResolvesMessages)
{
    // The catalogue loads from a LogMessages subdirectory of the given path; the file holds one
    // numbered text whose %s and %i are filled in order from the parameters.
    CreateDirectoryA(dir.file("LogMessages").c_str(), nullptr);
    TestSupport::writeBytes(dir.file("LogMessages\\sentinel.mess"),
                            "7: Application \"%s\" stopped (%i times).\r\n");
    MessageCatalogue catalogue;
    ASSERT_TRUE(catalogue.load(dir.path, "all").ok);
    setMessageCatalogue(&catalogue);
    LoggerUnit unit(dispatcher, 23);
    unit.warning(7, ParameterList().add("App").add(int32_t{3}));
    unit.warning(8, ParameterList().add("App"));
    LoggerUnit other(dispatcher, 6);
    other.warning(7, ParameterList().add("App"));
    setMessageCatalogue(nullptr);
    const auto lines = recordLines(log);
    // Module 6 gets its own unit and Created line, so the five lines are: Created 23, warning 7,
    // warning 8, Created 6, and warning 7 of module 6.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_NE(lines[1].find("(20.23.07) Application \"App\" stopped (3 times)."), std::string::npos)
        << lines[1];
    EXPECT_NE(lines[2].find("(20.23.08) (Message not found.) Parameters: App  "), std::string::npos)
        << lines[2];
    // The loaded text resolves only for module 23; module 6's message 7 stays unresolved.
    EXPECT_NE(lines[4].find("(20.06.07) (Message not found.)"), std::string::npos)
        << "another module's catalogue";
}

// A program's built-in texts stand in where no catalogue is installed yet, and for a message the
// installed one lacks; a catalogue text wins over them.
TEST_F(LoggerFrontTest, BuiltInTextsStandInForMissingCatalogueTexts)
{
    MessageCatalogue builtIn;
    // addLine takes the module number and a line in the same "number: text" form as a catalogue
    // file.
    builtIn.addLine(23, "7: Built-in: \"%s\" stopped.");
    builtIn.addLine(23, "8: Built-in: \"%s\" given up.");
    MessageCatalogue loaded;
    loaded.addLine(23, "7: Loaded: \"%s\" stopped.");
    LoggerUnit unit(dispatcher, 23);
    setBuiltInMessages(&builtIn);
    unit.warning(7, ParameterList().add("App")); // no catalogue installed yet
    setMessageCatalogue(&loaded);
    unit.warning(7, ParameterList().add("App"));
    unit.error(8, ParameterList().add("App"));
    // Message 9 is in neither catalogue, so the not-found form with its parameters appears.
    unit.error(9, ParameterList().add("App"));
    setMessageCatalogue(nullptr);
    setBuiltInMessages(nullptr);
    const auto lines = recordLines(log);
    ASSERT_EQ(lines.size(), 5u) << readAll(log);
    const char* const expected[] = {
        "(20.23.07) Built-in: \"App\" stopped.",
        "(20.23.07) Loaded: \"App\" stopped.",
        "(20.23.08) Built-in: \"App\" given up.",
        "(20.23.09) (Message not found.) Parameters: App  ",
    };
    // lines[0] is the Created line, hence the offset of one.
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_NE(lines[i + 1].find(expected[i]), std::string::npos) << lines[i + 1];
    }
}

TEST_F(LoggerFrontTest, UnopenedMessengerWritesIntoTheCurrentDirectory)
{
    // The current directory is process-wide; it is saved and restored so later cases resolve
    // relative paths as before.
    char previous[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, previous);
    ASSERT_TRUE(SetCurrentDirectoryA(dir.path.c_str()));
    {
        // A messenger never opened writes to a default file name in the current directory; the
        // block ends the chain before the directory is switched back.
        CountedHandle<LogMessenger> plain(new LogMessenger);
        LoggerUnit unit(CountedHandle<LogDispatcher>(new LogDispatcher(20, plain)), 23);
        EXPECT_TRUE(unit.debug(1, "here"));
    }
    SetCurrentDirectoryA(previous);
    EXPECT_NE(readAll(dir.file("Vorlix_Debug.log")).find("here"), std::string::npos);
}

TEST_F(LoggerFrontTest, ManyThreadsThroughOneUnit)
{
    LoggerUnit unit(dispatcher, 23);
    std::vector<std::thread> workers;
    std::atomic<int> failed{0};
    // Four workers each log 100 lines through the same unit at the same time.
    for (int t = 0; t < 4; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < 100; ++i) {
                if (!unit.debug(3, "worker %i line %i", ParameterList().add(int32_t{t}).add(int32_t{i}))) {
                    ++failed;
                }
            }
        });
    }
    for (auto& w : workers) {
        w.join();
    }
    EXPECT_EQ(failed.load(), 0);
    const auto lines = recordLines(log);
    // 400 worker lines plus the Created line; the Destroyed line comes only when the unit leaves
    // scope, after this read.
    EXPECT_EQ(lines.size(), 401u);
    // Each worker line differs in its thread and line numbers, so 400 distinct texts show that no
    // line was lost, repeated or merged with another.
    std::set<std::string> distinct(lines.begin() + 1, lines.end());
    EXPECT_EQ(distinct.size(), 400u);
}

TEST_F(LoggerFrontTest, ForwardingReachesTheCoreServiceByteExact)
{
    const std::string output = dir.file("listener.txt");
    TestSupport::Listener listener;
    // The listener owns the machine-wide mailslot and prints what it receives into the output
    // file.
    ASSERT_TRUE(listener.start("Vorlix_Core 3 30", output));
    // Records sent before the mailslot exists would be lost, so sending waits until the listener
    // reports that it is listening.
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return readAll(output).find("listening on") != std::string::npos; }, 20s));

    CountedHandle<LogMessengerIPC> forwarding(new LogMessengerIPC);
    forwarding->open(dir.file("forward.log"));
    // Seconds taken before and after the sends bound the time stamp of each forwarded record.
    const int32_t before = DateTime().seconds();
    {
        LoggerUnit unit(CountedHandle<LogDispatcher>(new LogDispatcher(20, forwarding)), 23);
        // Debug lines stay local: of this unit's records only the warning and the error are
        // forwarded.
        EXPECT_TRUE(unit.debug(1, "never forwarded"));
        EXPECT_TRUE(unit.warning(7, ParameterList().add("App")));
        EXPECT_TRUE(unit.error(15));
    }
    // A record whose local line cannot be written is still offered.
    CountedHandle<LogMessengerIPC> unwritable(new LogMessengerIPC);
    unwritable->open("Q:\\no-such-drive\\x.log");
    LoggerUnit lost(CountedHandle<LogDispatcher>(new LogDispatcher(4, unwritable)), 1);
    // fatal answers false because the local write fails, yet the record is still forwarded, giving
    // the third datagram with application 4 and module 1.
    EXPECT_FALSE(lost.fatal(2, ParameterList().add("f.conf").add("FL_OPEN")));
    const int32_t after = DateTime().seconds();

    ASSERT_TRUE(listener.wait(30000)) << readAll(output);
    const auto datagrams = TestSupport::printedDatagrams(readAll(output));
    ASSERT_EQ(datagrams.size(), 3u) << readAll(output);
    struct Expect {
        int32_t application;
        int32_t module;
        int32_t severity;
        int32_t number;
        std::string parameters;
    } expected[] = {
        {20, 23, 1, 7, "sApp\x1A"},
        {20, 23, 2, 15, ""},
        {4, 1, 4, 2, "sf.conf\x1AsFL_OPEN\x1A"},
    };
    for (size_t i = 0; i < datagrams.size(); ++i) {
        SCOPED_TRACE(i);
        const IPCFields fields = cutMessage(datagrams[i]);
        LogRecord record;
        ASSERT_TRUE(parseRecord(fields.text, record));
        EXPECT_EQ(record.kind, RECORD_CATALOGUED);
        EXPECT_EQ(record.application, expected[i].application);
        EXPECT_EQ(record.module, expected[i].module);
        EXPECT_EQ(record.severity, expected[i].severity);
        EXPECT_EQ(record.messageNumber, expected[i].number);
        EXPECT_EQ(record.text, expected[i].parameters);
        EXPECT_GE(record.time.seconds(), before);
        EXPECT_LE(record.time.seconds(), after);
        // Parsing the datagram and serialising the record again must give the same bytes, so the
        // wire form carries nothing the parsed record drops.
        EXPECT_EQ(datagrams[i], buildMessage("LOGMSG", "", serialiseRecord(record), "")) << "byte-exact";
    }
    // Created, debug, warning, error and Destroyed make the five local lines.
    EXPECT_EQ(recordLines(dir.file("forward.log")).size(), 5u)
        << "every record, the unit's own included, lands in the local log";
}

TEST_F(LoggerFrontTest, ForwardingWithoutCoreServiceKeepsTheLocalLog)
{
    CountedHandle<LogMessengerIPC> forwarding(new LogMessengerIPC);
    forwarding->open(dir.file("alone.log"));
    LoggerUnit unit(CountedHandle<LogDispatcher>(new LogDispatcher(20, forwarding)), 23);
    // Without a listener forwarding fails quietly: the call still answers true, and the local file
    // holds the Created line and the warning.
    EXPECT_TRUE(unit.warning(7, ParameterList().add("App")));
    EXPECT_EQ(recordLines(dir.file("alone.log")).size(), 2u);
}

class LoggerSetupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetProcessSettings();
        // Clears the registry values setupLogger reads, before and after each case, so values left
        // by an earlier run cannot leak in.
        clearRegistry();
    }
    void TearDown() override
    {
        clearRegistry();
        resetProcessSettings();
        // The size limit and the count of kept archives are not covered by resetProcessSettings,
        // so they are restored here separately.
        setRotationSizeLimit(10);
        setRotationKeep(DEFAULT_ROTATION_KEEP);
    }
    static void clearRegistry()
    {
        deleteProductValues({"StartupLogDir", "StartupDebugLevel", "LogFileRotationScheme"});
        LogTest::deleteProductValuesStartingWith("SentinelLog");
    }

    CountedHandle<ConfReader> reader(const std::string& text)
    {
        const std::string path = dir.file("test.conf");
        TestSupport::writeBytes(path, text);
        // Each call overwrites the same test.conf and parses it into a new reader with a null
        // dispatcher.
        CountedHandle<ConfReader> conf(new ConfReader(CountedHandle<LogDispatcher>()));
        conf->buildTree(path);
        return conf;
    }

    TestSupport::TempDir dir;
};

// The clock of the logging chain, moved by the tests: 2008-03-02T12:03:09Z, 14:03:09 local.
constexpr int32_t kClockStart = 1204459389;
// Read through fakeClock by the logging chain once setClockSource installs it; the cases move it
// forward by hand.
std::atomic<int32_t> fakeNow{kClockStart};

int32_t fakeClock()
{
    return fakeNow;
}

// A configuration of the rotation keys alone.
std::string rotationKeys(const std::string& scheme, const std::string& period)
{
    // Every configuration built here also sets a size limit of 5, so only the scheme and the
    // period differ between calls.
    return "log() = \"\" {\n  rotation() = \"\" {\n    scheme(String) = \"" + scheme +
           "\" {}\n    time(TimeSpan) = " + period + " {}\n    size(Integer) = 5 {}\n  }\n}\n";
}

// The watchdog's logging chain over a file in a fresh directory, on the fake clock.
class ScheduleTest : public LoggerSetupTest {
protected:
    void SetUp() override
    {
        LoggerSetupTest::SetUp();
        fakeNow = kClockStart;
        // The clock is installed before setupLogger, so the file's opening time and its first
        // boundary come from the fake clock.
        setClockSource(fakeClock);
        // runs grows with each SetUp, which the case table calls again per case, so every case
        // opens its file in a new directory.
        logDirectory = dir.path + "\\run" + std::to_string(++runs);
        setup.logDirectory = logDirectory;
        setup.logFileName = "Sentinel.log";
        setup.applicationNumber = 20;
        setup.moduleNumber = 23;
        ASSERT_TRUE(setupLogger(setup));
    }
    void TearDown() override
    {
        // Releases the chain's handles before the clock source is removed.
        setup = LoggerSetup();
        setClockSource(nullptr);
        LoggerSetupTest::TearDown();
    }

    // Reads `keys` as the configuration, as a RECONFIG does, and writes a line after it.
    void reconfigure(const std::string& keys)
    {
        // An ASSERT inside this helper only ends the helper; the calling case goes on, and gtest
        // still records the failure.
        setup.configuration = reader(keys);
        ASSERT_TRUE(setupLogger(setup));
        ASSERT_TRUE(agent().write("line"));
    }

    LoggerAgent& agent() { return setup.messenger->logAgent(); }
    std::string boundary() { return agent().nextRotationTime().toString(false, false, false); }
    // Archives are the files named Sentinel_*.log beside the live Sentinel.log.
    size_t archives() { return FileUtils::listDirectory(logDirectory, "Sentinel_*.log").size(); }

    LoggerSetup setup;
    std::string logDirectory; // one per run: a file left by an earlier case would be rotated at start
    int runs = 0;
};

TEST_F(ScheduleTest, ReadingTheSameSettingsAgainKeepsTheBoundary)
{
    struct Case {
        std::string first;
        std::string again;
        const char* boundary;
        const char* why;
    } cases[] = {
        {rotationKeys("time", "PT1M"), rotationKeys("time", "PT1M"), "2008-03-02T14:04:00",
         "a minute, read again"},
        {rotationKeys("time", "P1D"), rotationKeys("time", "P1D"), "2008-03-03T00:00:00",
         "daily, read again"},
        {rotationKeys("time,size", "P1D"), rotationKeys("time,size", "P1D"), "2008-03-03T00:00:00",
         "time and size, read again"},
        {rotationKeys("init,time", "P1D"), rotationKeys("init,time", "P1D"), "2008-03-03T00:00:00",
         "init and time, read again"},
        {rotationKeys("time", "P1D"), rotationKeys("time", "PT1H"), "2008-03-02T15:00:00",
         "a shorter period: its first boundary after the opening time"},
        {rotationKeys("time", "PT1H"), rotationKeys("time", "P1D"), "2008-03-03T00:00:00",
         "a longer period: its first boundary after the opening time"},
        {rotationKeys("size", "P1D"), rotationKeys("time", "P1D"), "2008-03-03T00:00:00",
         "the time bit switched on"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // TearDown then SetUp gives each case a new chain, clock and directory; gtest's own SetUp
        // already ran once, so the first case drops that chain.
        TearDown();
        SetUp();
        reconfigure(c.first);
        const std::string first = boundary();
        for (int reading = 0; reading < 3; ++reading) {
            // Three readings 3 seconds apart add 9 seconds, which in every case stays short of the
            // boundary.
            fakeNow += 3;
            reconfigure(c.again);
        }
        // Reading the same settings again must not push the boundary to a period after the reading
        // time; a changed period is measured from the opening time, not from the reading.
        EXPECT_EQ(boundary(), c.boundary) << "first computed: " << first;
        // Since no boundary is passed, no archive may appear.
        EXPECT_EQ(archives(), 0u);
    }
}

// The configuration read every 3 seconds with a period of 10: every boundary still rotates.
TEST_F(ScheduleTest, FrequentReconfigurationsDoNotPostponeTheRotation)
{
    const std::string keys = rotationKeys("time", "PT10S");
    reconfigure(keys);
    for (int reading = 0; reading < 12; ++reading) {
        fakeNow += 3;
        reconfigure(keys);
    }
    // 36 seconds from 14:03:09: the boundaries 14:03:10, :20, :30 and :40 are behind.
    EXPECT_EQ(archives(), 4u) << readAll(logDirectory + "\\Sentinel.log");
    // The next boundary after 14:03:45 is 14:03:50, a whole multiple of ten seconds, not ten
    // seconds after the last reading.
    EXPECT_EQ(boundary(), "2008-03-02T14:03:50");
}

TEST_F(LoggerSetupTest, StartUpFromTheRegistry)
{
    // The directory is stored with a forward slash; setupLogger gives it back with backslashes and
    // a trailing one.
    ASSERT_EQ(SystemInfo::setProductString("StartupLogDir", dir.path + "/logs"), 0);
    ASSERT_EQ(SystemInfo::setRegNumber(SystemInfo::productKey, "StartupDebugLevel", 2), 0);
    // In "init,none,size" the none clears the init bit set before it, leaving size alone.
    ASSERT_EQ(SystemInfo::setProductString("LogFileRotationScheme", "init,none,size"), 0);
    LoggerSetup setup;
    setup.logFileName = "Sentinel.log";
    setup.applicationNumber = 20;
    setup.moduleNumber = 23;
    // No logDirectory is set, so setupLogger takes it from StartupLogDir.
    ASSERT_TRUE(setupLogger(setup));
    EXPECT_FALSE(setup.messenger.isNull());
    EXPECT_FALSE(setup.dispatcher.isNull());
    EXPECT_FALSE(setup.unit.isNull());
    EXPECT_EQ(setup.logDirectory, dir.path + "\\logs\\");
    EXPECT_EQ(debugThreshold(), 2);
    EXPECT_EQ(rotationScheme(), ROTATE_SIZE);
    EXPECT_EQ(applicationName(), "Sentinel");
    EXPECT_EQ(setup.messenger->logAgent().path(), dir.path + "\\logs\\Sentinel.log");
    // Releasing the unit writes its Destroyed line, so the file then holds the two level-1 lines.
    setup.unit.reset();
    const auto lines = recordLines(dir.file("logs\\Sentinel.log"));
    ASSERT_EQ(lines.size(), 2u) << "created and destroyed, both level 1";
    EXPECT_NE(lines[0].find("(20.23)    LoggerUnit: Created logger for the Sentinel module."),
              std::string::npos);
}

TEST_F(LoggerSetupTest, SchemeWordsAndMissingRegistryValues)
{
    struct Case {
        const char* words;
        int32_t start;
        int32_t scheme;
    } cases[] = {
        {"size,time", 0, 6}, {"init,none,size", 0, 4}, {"time", 1, 3}, {"Size, time", 0, 0},
        {"", 4, 4},          {"none", 7, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words);
        setRotationScheme(c.start);
        applyRotationWords(c.words);
        EXPECT_EQ(rotationScheme(), c.scheme);
    }

    setRotationScheme(0);
    LoggerSetup setup;
    setup.logDirectory = dir.path;
    setup.logFileName = "a.log";
    setup.applicationNumber = 20;
    // With no registry values and no configuration, setupLogger still succeeds, taking debug
    // threshold 0 and no rotation.
    ASSERT_TRUE(setupLogger(setup));
    EXPECT_EQ(debugThreshold(), 0) << "a missing StartupDebugLevel counts as 0";
    EXPECT_EQ(rotationScheme(), 0);
    // A second call on a chain already set up is a reconfiguration and needs setup.configuration;
    // without it setupLogger answers false.
    EXPECT_FALSE(setupLogger(setup)) << "reconfiguration without a configuration";
}

TEST_F(LoggerSetupTest, ReconfigurationFollowsTheKeys)
{
    LoggerSetup setup;
    setup.logDirectory = dir.path;
    setup.logFileName = "Sentinel.log";
    setup.applicationNumber = 20;
    setup.moduleNumber = 23;
    ASSERT_TRUE(setupLogger(setup));
    // The start-up call took debug threshold 0 from the empty registry, which would silence this
    // level-1 line.
    setDebugThreshold(5);
    ASSERT_TRUE(setup.unit->debug(1, "before the move"));

    const std::string moved = dir.path + "\\moved";
    // Backslashes in the path are doubled for the configuration's string syntax.
    setup.configuration =
        reader("Vorlix() = \"\" {\n  directories() = \"\" {\n    log(DirName) = \"" +
               std::regex_replace(moved, std::regex("\\\\"), "\\\\") +
               "\" {}\n  }\n}\n"
               "log() = \"\" {\n  time(String) = zulu {}\n  rotation() = \"\" {\n"
               "    scheme(String) = \"init,size\" {}\n    time(TimeSpan) = P1D {}\n"
               "    size(Integer) = 12 {}\n    keep(Integer) = 3 {}\n  }\n  global() = \"\" {\n"
               "    severity(String) = WARNING {}\n    debug-level(Integer) = 3 {}\n  }\n}\n");
    // Cleared first so the reading is seen to set it: init was not in the old scheme and is in the
    // new one.
    setInitPending(false);
    ASSERT_TRUE(setupLogger(setup));
    EXPECT_EQ(setup.logFileName, moved + "\\Sentinel.log");
    EXPECT_EQ(rotationScheme(), ROTATE_INIT | ROTATE_SIZE);
    // P1D reads as 86400 seconds.
    EXPECT_EQ(rotationPeriod().seconds(), 86400);
    EXPECT_EQ(rotationSizeLimit(), 12u);
    EXPECT_EQ(rotationKeep(), 3);
    EXPECT_TRUE(initPending()) << "init newly switched on";
    // Severity WARNING gives threshold 1, the warning severity seen in forwarded records.
    EXPECT_EQ(severityThreshold(), 1);
    EXPECT_EQ(debugThreshold(), 3);
    setup.unit->debug(1, "after the move");
    // The old file ends with a note naming the new place; later lines go only to the moved file.
    EXPECT_NE(readAll(dir.file("Sentinel.log")).find("Reason: Log file moved to"), std::string::npos);
    EXPECT_NE(readAll(moved + "\\Sentinel.log").find("after the move"), std::string::npos);

    // The same keys again: init stays on and is not pending anew.
    setInitPending(false);
    ASSERT_TRUE(setupLogger(setup));
    EXPECT_FALSE(initPending());

    struct Case {
        std::string body;
        int32_t severity;
        int32_t debug;
        uint32_t size;
        const char* why;
        // Only cases that set keep give a value; the rest expect the default, even after keep was
        // 3.
        int32_t keep = DEFAULT_ROTATION_KEEP;
    } cases[] = {
        // A limit of 0 once made every line an archive of its own.
        {"", 0, 0, DEFAULT_ROTATION_SIZE_MIB, "missing keys: thresholds 0, the default size limit"},
        {"log() = \"\" { global() = \"\" { severity(String) = warning {} debug-level(Integer) = 9 {} } }\n",
         2, 3, DEFAULT_ROTATION_SIZE_MIB, "lower-case severity and level 9 leave both thresholds"},
        {"log() = \"\" { global() = \"\" { severity(String) = NOTHING {} } }\n", 5, 0,
         DEFAULT_ROTATION_SIZE_MIB, "NOTHING silences all"},
        {"log() = \"\" { rotation() = \"\" { size(Integer) = 0 {} } }\n", 0, 0, DEFAULT_ROTATION_SIZE_MIB,
         "a limit of 0 keeps the default"},
        {"log() = \"\" { rotation() = \"\" { size(Integer) = -3 {} } }\n", 0, 0, DEFAULT_ROTATION_SIZE_MIB,
         "a negative limit keeps the default"},
        {"log() = \"\" { rotation() = \"\" { size(Integer) = 1 {} } }\n", 0, 0, 1u, "the smallest limit"},
        {"log() = \"\" { rotation() = \"\" { size(Integer) = 1 {} keep(Integer) = 1 {} } }\n", 0, 0, 1u,
         "one archive kept", 1},
        {"log() = \"\" { rotation() = \"\" { size(Integer) = 1 {} keep(Integer) = 0 {} } }\n", 0, 0, 1u,
         "0 keeps every archive", 0},
        {"log() = \"\" { rotation() = \"\" { size(Integer) = 1 {} keep(String) = many {} } }\n", 0, 0, 1u,
         "a value of another type counts as missing"},
    };
    const std::string warning = "Warning: \"log.rotation.size\" is missing, 0 or negative";
    const auto warnings = [&] {
        const std::string log = readAll(moved + "\\Sentinel.log");
        size_t count = 0;
        // Counts each occurrence of the size warning in the moved file; the search resumes one
        // past the last hit.
        for (size_t at = log.find(warning); at != std::string::npos; at = log.find(warning, at + 1)) {
            ++count;
        }
        return count;
    };
    // The readings so far gave a size of 12, so no warning was written yet.
    EXPECT_EQ(warnings(), 0u) << "a limit was given";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Each reading starts from thresholds 2 and 3, so a case that leaves them is told apart
        // from one that resets them to 0.
        setSeverityThreshold(2);
        setDebugThreshold(3);
        setup.configuration = reader(c.body);
        const size_t warnedBefore = warnings();
        ASSERT_TRUE(setupLogger(setup));
        EXPECT_EQ(severityThreshold(), c.severity);
        EXPECT_EQ(debugThreshold(), c.debug);
        EXPECT_EQ(rotationSizeLimit(), c.size);
        EXPECT_EQ(rotationKeep(), c.keep);
        EXPECT_EQ(rotationScheme(), ROTATE_INIT | ROTATE_SIZE) << "no scheme key: scheme unchanged";
        // The warning is written exactly when the limit falls back to the default; a given limit
        // of 1 writes none.
        EXPECT_EQ(warnings() - warnedBefore, c.size == DEFAULT_ROTATION_SIZE_MIB ? 1u : 0u)
            << "one warning line a reading";
    }
}

} // namespace
