// LoggerAgentTest.cpp - the log file agent on a real file system: notes, rotation by the init,
// time and size conditions, archive names and registry values, failed renames, and many threads
// and processes appending to one file.
//
// Win32-only test code. Local time is fixed by TZ ("VLX-2": two hours east, no daylight saving).
#include "Logger/LoggerAgent.h"
#include "Logger/LogRecord.h"

#include "File/FileFaults.h"
#include "File/FileOps.h"
#include "Foundation/StringUtils.h"
#include "Foundation/SystemInfo.h"

#include "LogTestSupport.h"
#include "TempDir.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

using namespace Vorlix;
using namespace std::chrono_literals;

namespace {

const auto* const fixedZone = ::testing::AddGlobalTestEnvironment(new LogTest::FixedZone);

const char* const kChildVariable = "VORLIX_LOGGER_CHILD";
const char* const kApp = "VlxAgentTest";
const std::string kMiB(1 << 20, 'z');
// The local stamp of an archive whose file was opened at 2008-03-02T12:03:09Z.
const char* const kOpenedUtc = "20080302T120309Z";
const char* const kOpenedLocal = "20080302T140309";
const char* const kTimeRe = LogTest::kTimePattern;

using LogTest::readAll;

// A bookkeeping value of the log file x.log ("LogOpened", "LogCounter"), or of `file`, as the agent
// keeps it: in the user's own hive.
std::string product(const std::string& name, const std::string& file = "x.log")
{
    std::string value;
    return SystemInfo::getUserProductString(std::string(kApp) + name + ":" + file, value) == 0
               ? value
               : std::string("<missing>");
}

// The same value in the machine's product key, where earlier versions kept it.
std::string machineProduct(const std::string& name, const std::string& file = "x.log")
{
    std::string value;
    return SystemInfo::getProductString(std::string(kApp) + name + ":" + file, value) == 0
               ? value
               : std::string("<missing>");
}

void deleteProductValues()
{
    LogTest::deleteProductValuesStartingWith(kApp);
}

void resetSettings()
{
    setApplicationName(kApp);
    setRotationScheme(0);
    setRotationPeriod(TimeSpan(0));
    setRotationSizeLimit(10);
    setRotationKeep(DEFAULT_ROTATION_KEEP);
    setInitPending(true);
    forgetSeenRotationSettings();
}

TestSupport::ChildProcess* startChild(const std::string& role)
{
    auto* child = new TestSupport::ChildProcess;
    const std::string command =
        "\"" + TestSupport::programPath("LoggerTests.exe") + "\" --gtest_filter=LoggerChild.Role";
    if (!child->start(command, kChildVariable, role)) {
        delete child;
        return nullptr;
    }
    return child;
}

Vorlix::KernelHandle makeEvent(const std::string& name)
{
    return Vorlix::KernelHandle(CreateEventA(nullptr, TRUE, FALSE, name.c_str()));
}

// Child roles, run only inside processes the tests start:
//   hold|<path>|<event base>                 keeps the file open until told to let go
//   write|<path>|<tag>|<threads>|<lines>|<event base>   appends lines with rotation by size
TEST(LoggerChild, Role)
{
    const char* role = std::getenv(kChildVariable);
    if (role == nullptr) {
        GTEST_SKIP() << "child role only";
    }
    std::string rest = role;
    const std::string kind = cut(rest, '|');
    const std::string path = cut(rest, '|');
    if (kind == "hold") {
        const std::string base = cut(rest, '|');
        auto ready = makeEvent(base + "-ready");
        auto release = makeEvent(base + "-release");
        Vorlix::FileHandle held(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(held);
        SetEvent(ready.get());
        WaitForSingleObject(release.get(), 30000);
        return;
    }
    ASSERT_EQ(kind, "write");
    const std::string tag = cut(rest, '|');
    const int threads = std::atoi(cut(rest, '|').c_str());
    const int lines = std::atoi(cut(rest, '|').c_str());
    const std::string base = cut(rest, '|');
    resetSettings();
    LoggerAgent agent;
    setRotationScheme(ROTATE_SIZE);
    setRotationSizeLimit(1);
    agent.open(path);
    auto go = makeEvent(base + "-go");
    WaitForSingleObject(go.get(), 30000);
    std::atomic<int> failed{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < lines; ++i) {
                std::string line = "L " + tag + "-" + std::to_string(t) + "-" + std::to_string(i) + " ";
                line.append(900, static_cast<char>('a' + (i % 26)));
                line += " E";
                if (!agent.write(line)) {
                    ++failed;
                }
            }
        });
    }
    for (auto& w : workers) {
        w.join();
    }
    EXPECT_EQ(failed.load(), 0);
}

class LoggerAgentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(SystemInfo::selectRoot("HKEY_LOCAL_MACHINE"));
        deleteProductValues();
        resetSettings();
        log = dir.file("x.log");
    }

    void TearDown() override
    {
        deleteProductValues();
        resetSettings();
    }

    static void setProduct(const std::string& name, const std::string& value)
    {
        ASSERT_EQ(SystemInfo::setUserProductString(kApp + name + ":x.log", value), 0);
    }

    // An existing log file opened at kOpenedUtc, with `mebibytes` of content.
    void existingLog(int mebibytes, const std::string& counter = "4")
    {
        std::string content;
        for (int i = 0; i < mebibytes; ++i) {
            content += kMiB;
        }
        TestSupport::writeBytes(log, content.empty() ? std::string("old\r\n") : content);
        setProduct("LogOpened", kOpenedUtc);
        setProduct("LogCounter", counter);
    }

    std::string archive(const std::string& counter) const
    {
        return dir.file(std::string("x_") + kOpenedLocal + "_" + counter + ".log");
    }

    // Each whole MiB of filler reads "<MiB>": the regex engine recurses per character and would
    // overflow the stack on a mebibyte.
    static std::string shrink(std::string text)
    {
        for (size_t at = text.find(kMiB); at != std::string::npos; at = text.find(kMiB, at)) {
            text.replace(at, kMiB.size(), "<MiB>");
        }
        return text;
    }

    static void expectMatch(const std::string& text, const std::string& pattern)
    {
        const std::string small = shrink(text);
        EXPECT_TRUE(std::regex_match(small, std::regex(pattern))) << "text:\n"
                                                                  << small << "\npattern:\n"
                                                                  << pattern;
    }

    static std::string tail(const std::string& text, size_t from)
    {
        return text.size() > from ? text.substr(from) : std::string();
    }

    std::string openedNote() const
    {
        return std::string("\r\nOpened log file \"x.log\"\\. Time: ") + kTimeRe + "\r\n\r\n";
    }

    // What a successful rotation leaves at the end of the old file and at the start of the new one.
    std::string rotatedTail(const std::string& condition, const std::string& target) const
    {
        return condition + "\r\n\nRotation process started\\.\\.\\.\r\nRenaming file from \"" +
               std::regex_replace(log, std::regex("\\\\"), "\\\\") + "\" to \"" +
               std::regex_replace(target, std::regex("\\\\"), "\\\\") +
               "\"\\.\r\n\r\nClosing log file \"x\\.log\"\\. Time: " + kTimeRe +
               "\\. Reason: Rotating log file\\.\r\n\r\n";
    }

    TestSupport::TempDir dir;
    std::string log;
};

TEST_F(LoggerAgentTest, NewFileNotesAndLinesWithoutRotation)
{
    {
        LoggerAgent agent;
        EXPECT_TRUE(agent.open(log));
        EXPECT_FALSE(FileOps::exists(log)) << "nothing reaches the disk before the first line";
        EXPECT_TRUE(agent.open(log)) << "the same path again changes nothing";
        EXPECT_EQ(agent.location(), "file:///" + log);
        EXPECT_TRUE(agent.write("first"));
        EXPECT_TRUE(agent.write(kMiB));
        EXPECT_TRUE(agent.write("last"));
    }
    const std::string text = readAll(log);
    expectMatch(text, openedNote() + "first\r\n<MiB>\r\nlast\r\n\r\nClosing log file \"x\\.log\"\\. Time: " +
                          kTimeRe + "\\. Reason: Quitting Logger Agent\\.\r\n\r\n");
    expectMatch(product("LogOpened"), "\\d{8}T\\d{6}Z");
    EXPECT_EQ(product("LogCounter"), "<missing>")
        << "no rotation with no scheme bit, even past the size limit";
}

TEST_F(LoggerAgentTest, WriteWithoutPathOrAfterFileVanishesFromDirectory)
{
    LoggerAgent agent;
    EXPECT_FALSE(agent.write("no file yet")) << "an agent without a path writes nothing";
    EXPECT_TRUE(agent.open(dir.file("missing\\deeper\\y.log")));
    EXPECT_TRUE(agent.write("parents are created")) << "the log directory is made on first use";
    EXPECT_NE(readAll(dir.file("missing\\deeper\\y.log")).find("parents are created\r\n"), std::string::npos);
}

TEST_F(LoggerAgentTest, AFailedWriteIsReportedAndLoggingGoesOnAfterIt)
{
    LoggerAgent agent;
    agent.open(log);
    ASSERT_TRUE(agent.write("before"));
    {
        FileFaults::Plan full;
        full.pathEndsWith = "x.log";
        full.writeBudget = 0;
        FileFaults::ScopedPlan diskFull(full);
        EXPECT_FALSE(agent.write("lost on a full disk"));
    }
    {
        FileFaults::Plan failingFlush;
        failingFlush.pathEndsWith = "x.log";
        failingFlush.failFlush = true;
        FileFaults::ScopedPlan flushFails(failingFlush);
        EXPECT_FALSE(agent.write("not flushed"));
    }
    EXPECT_TRUE(agent.write("after")) << "a disk that has room again takes lines again";
    EXPECT_TRUE(agent.write("and more"));
    const std::string text = readAll(log);
    EXPECT_NE(text.find("before\r\n"), std::string::npos);
    EXPECT_NE(text.find("after\r\nand more\r\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("lost on a full disk"), std::string::npos);
}

// A line that fails part-way (a disk that fills up) is taken back whole, so the file holds no
// fragment and the next line, of this process or another, starts on a line of its own.
TEST_F(LoggerAgentTest, AFailedLineLeavesNoFragment)
{
    const std::string lost = "lost on a full disk";
    struct Case {
        int64_t budget;
        bool failFlush;
        const char* why;
    } cases[] = {
        {0, false, "nothing of the line reaches the disk"},
        {5, false, "the disk fills up in the middle of the line"},
        {static_cast<int64_t>(lost.size()), false, "the text reaches it, its line end does not"},
        {static_cast<int64_t>(lost.size()) + 1, false, "one byte of the line end"},
        {-1, true, "the flush fails after the whole line was handed over"},
    };
    int run = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string path = dir.file("torn" + std::to_string(++run) + ".log");
        LoggerAgent agent;
        agent.open(path);
        ASSERT_TRUE(agent.write("before"));
        {
            FileFaults::Plan full;
            full.pathEndsWith = FileUtils::fileNamePart(path);
            full.writeBudget = c.budget;
            full.failFlush = c.failFlush;
            FileFaults::ScopedPlan diskFull(full);
            EXPECT_FALSE(agent.write(lost));
        }
        ASSERT_TRUE(agent.write("after"));
        const std::string text = readAll(path);
        EXPECT_EQ(text.find(lost.substr(0, 4)), std::string::npos) << text;
        EXPECT_NE(text.find("before\r\n"), std::string::npos) << text;
        EXPECT_NE(text.find("\nafter\r\n"), std::string::npos) << text;
    }
}

TEST_F(LoggerAgentTest, OpenOnAnotherPathMovesTheLog)
{
    const std::string other = dir.file("y.log");
    {
        LoggerAgent agent;
        agent.open(log);
        agent.write("before");
        agent.open(other);
        agent.write("after");
    }
    expectMatch(readAll(log), openedNote() + "before\r\n\r\nClosing log file \"x\\.log\"\\. Time: " +
                                  kTimeRe + "\\. Reason: Log file moved to \"" +
                                  std::regex_replace(other, std::regex("\\\\"), "\\\\") + "\"\\.\\.\r\n\r\n");
    const std::string moved = readAll(other);
    EXPECT_EQ(moved.find("\r\nOpened log file \"y.log\". Time: "), 0u) << moved;
    EXPECT_NE(moved.find("Log continued from \"" + log + "\".\r\n\r\nafter\r\n"), std::string::npos) << moved;
}

TEST_F(LoggerAgentTest, SizeRotationNotesArchiveNameAndCounter)
{
    existingLog(1);
    LoggerAgent agent;
    setRotationScheme(ROTATE_SIZE);
    setRotationSizeLimit(1);
    agent.open(log);
    ASSERT_TRUE(agent.write("line"));

    const std::string old = readAll(archive("4"));
    ASSERT_GE(old.size(), kMiB.size());
    EXPECT_EQ(old.compare(0, kMiB.size(), kMiB), 0) << "the archive keeps every byte of the old file";
    expectMatch(tail(old, kMiB.size()), rotatedTail("\nRotate condition: Size1 >= 1", archive("4")));
    const std::string fresh = readAll(log);
    expectMatch(fresh, std::string("Log continued from \"x_") + kOpenedLocal + "_4\\.log\"\\.\r\n" +
                           openedNote() + "line\r\n");
    EXPECT_EQ(product("LogCounter"), "5");
    EXPECT_NE(product("LogOpened"), kOpenedUtc) << "the new file's opening time is stored";
    EXPECT_TRUE(agent.write("next")) << "a small new file is not rotated again";
    EXPECT_FALSE(FileOps::exists(archive("5")));
}

TEST_F(LoggerAgentTest, InitRotationOnlyForAnExistingFileAndOncePerProcess)
{
    existingLog(0);
    setRotationScheme(ROTATE_INIT);
    {
        LoggerAgent agent;
        agent.open(log);
        ASSERT_TRUE(agent.write("one"));
    }
    const std::string old = readAll(archive("4"));
    expectMatch(tail(old, 5), rotatedTail("\nRotate condition\\(s\\): Init", archive("4")));
    EXPECT_EQ(product("LogCounter"), "5");
    {
        LoggerAgent again; // the same process: the init condition is spent
        again.open(log);
        ASSERT_TRUE(again.write("two"));
    }
    EXPECT_EQ(product("LogCounter"), "5");

    // A file that did not exist is not rotated at start.
    setInitPending(true);
    const std::string other = dir.file("z.log");
    LoggerAgent fresh;
    fresh.open(other);
    ASSERT_TRUE(fresh.write("three"));
    EXPECT_EQ(product("LogCounter"), "5");
    EXPECT_FALSE(initPending());
}

TEST_F(LoggerAgentTest, ConditionCombinations)
{
    // A period of 30 years: the first boundary after the old opening time still lies ahead (the
    // end of 2029), so the time condition is not due.
    constexpr int32_t kNotYet = 946080000;
    struct Case {
        int32_t scheme;
        int32_t periodSeconds;
        int mebibytes;
        bool rotates;
        std::string note;
        const char* why;
    } cases[] = {
        {ROTATE_INIT | ROTATE_SIZE, 0, 0, false, "", "init and size: a small file is kept at start"},
        {ROTATE_INIT | ROTATE_SIZE, 0, 1, true, "\nRotate condition\\(s\\): Init AND Size 1 >= 1",
         "init and size: a big one rotates"},
        {ROTATE_TIME | ROTATE_SIZE, kNotYet, 1, true, "\nRotate condition\\(s\\): Size 1 >= 1",
         "time and size: big rotates before the time is due"},
        {ROTATE_TIME | ROTATE_SIZE, 0, 1, false, "", "time and size without a period: never"},
        {ROTATE_TIME, kNotYet, 1, false, "", "time only, not due: never, however big"},
        {ROTATE_SIZE, 0, 0, false, "", "size only, small"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        deleteProductValues();
        resetSettings();
        existingLog(c.mebibytes);
        {
            LoggerAgent agent;
            setRotationScheme(c.scheme);
            setRotationPeriod(TimeSpan(c.periodSeconds));
            setRotationSizeLimit(1);
            agent.open(log);
            ASSERT_TRUE(agent.write("line"));
        }
        EXPECT_EQ(FileOps::exists(archive("4")), c.rotates);
        if (c.rotates) {
            const std::string old = readAll(archive("4"));
            expectMatch(tail(old, kMiB.size()), rotatedTail(c.note, archive("4")));
        }
        FileUtils::removeFile(archive("4"), true);
        FileUtils::removeFile(log, true);
    }
}

TEST_F(LoggerAgentTest, TimeScheduleFallsOnLocalMidnight)
{
    LoggerAgent agent;
    setRotationScheme(ROTATE_TIME);
    setRotationPeriod(TimeSpan(86400));
    agent.open(log);
    ASSERT_TRUE(agent.write("line"));
    const int64_t now = DateTime().seconds();
    const int64_t localMidnightAfter = ((now + 7200) / 86400 + 1) * 86400 - 7200;
    EXPECT_EQ(agent.nextRotationTime().seconds(), localMidnightAfter);
    EXPECT_EQ(agent.nextRotationTime().toString(false, false, false).substr(10), "T00:00:00");
}

TEST_F(LoggerAgentTest, EveryAgentNoticesAChangedPeriod)
{
    LoggerAgent first;
    LoggerAgent second;
    setRotationScheme(ROTATE_TIME);
    setRotationPeriod(TimeSpan(86400));
    first.open(log);
    second.open(dir.file("y.log"));
    ASSERT_TRUE(first.write("a"));
    ASSERT_TRUE(second.write("a"));
    const int64_t opened = DateTime().seconds();
    setRotationPeriod(TimeSpan(3600));
    ASSERT_TRUE(first.write("b"));
    ASSERT_TRUE(second.write("b"));
    // Within the hour: the daily boundary is further away, except in the day's last local hour,
    // when both fall on midnight (an inequality with the daily one failed then).
    EXPECT_LE(second.nextRotationTime().seconds() - opened, 3600)
        << "the second agent to write sees the change too";
    EXPECT_EQ((second.nextRotationTime().seconds() + 7200) % 3600, 0);
    EXPECT_EQ(first.nextRotationTime().seconds(), second.nextRotationTime().seconds());
}

TEST_F(LoggerAgentTest, TimeRotationWhenDue)
{
    LoggerAgent agent;
    setRotationScheme(ROTATE_TIME);
    setRotationPeriod(TimeSpan(2));
    agent.open(log);
    ASSERT_TRUE(agent.write("first"));
    EXPECT_EQ(product("LogCounter"), "<missing>") << "a new file is not due";
    const DateTime due = agent.nextRotationTime();
    EXPECT_EQ((due.seconds() + 7200) % 2, 0) << "boundaries at local multiples of the period";
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !(due > currentTime()); }, 5s));
    ASSERT_TRUE(agent.write("second"));
    // Without a stored counter the process's last counter text is used ("0" in a fresh process).
    const auto archives = FileUtils::listDirectory(dir.path, "x_*.log");
    ASSERT_EQ(archives.size(), 1u);
    const std::string name = archives[0].name;
    const std::string counter = name.substr(name.rfind('_') + 1, name.size() - name.rfind('_') - 5);
    EXPECT_EQ(product("LogCounter"), std::to_string(std::atoi(counter.c_str()) + 1));
    const std::string old = readAll(dir.file(archives[0].name));
    expectMatch(
        old.substr(old.find("first\r\n") + 7),
        rotatedTail("\nRotate condition\\(s\\): Time " + due.toString(false, false, false) + " <= " + kTimeRe,
                    dir.file(archives[0].name)));
    const std::string fresh = readAll(log);
    EXPECT_NE(fresh.find("second\r\n"), std::string::npos);
    EXPECT_GT(agent.nextRotationTime().seconds(), due.seconds()) << "the schedule moves on with the new file";
}

TEST_F(LoggerAgentTest, SizeLimitZeroRotatesAtEveryLine)
{
    // Documented behaviour of a configuration without a size limit: kept as it is.
    LoggerAgent agent;
    setRotationScheme(ROTATE_SIZE);
    setRotationSizeLimit(0);
    agent.open(log);
    ASSERT_TRUE(agent.write("a"));
    ASSERT_TRUE(agent.write("b"));
    EXPECT_GE(FileUtils::listDirectory(dir.path, "x_*.log").size(), 2u);
}

TEST_F(LoggerAgentTest, OldOpeningTimeWithAOneSecondPeriodSchedulesAtOnce)
{
    TestSupport::writeBytes(log, "old\r\n");
    setProduct("LogOpened", "19700102T000000Z");
    LoggerAgent agent;
    setRotationScheme(ROTATE_TIME);
    setRotationPeriod(TimeSpan(1));
    agent.open(log);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(agent.write("line"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << "a billion rounds of adding a second";
    EXPECT_GE(agent.nextRotationTime().seconds() + 2, DateTime().seconds());
}

TEST_F(LoggerAgentTest, SpoiltOpeningTimeCountsAsMissing)
{
    existingLog(0);
    setProduct("LogOpened", "not a time");
    setRotationScheme(ROTATE_INIT);
    LoggerAgent agent;
    agent.open(log);
    ASSERT_TRUE(agent.write("line"));
    EXPECT_EQ(FileUtils::listDirectory(dir.path, "x_*_4.log").size(), 1u)
        << "rotated under the present moment";
}

TEST_F(LoggerAgentTest, ArchivesAreNeverOverwritten)
{
    existingLog(1);
    TestSupport::writeBytes(archive("4"), "earlier archive\r\n");
    TestSupport::writeBytes(archive("5"), "another earlier archive\r\n");
    {
        LoggerAgent agent;
        setRotationScheme(ROTATE_SIZE);
        setRotationSizeLimit(1);
        agent.open(log);
        ASSERT_TRUE(agent.write("line"));
    }
    EXPECT_EQ(readAll(archive("4")), "earlier archive\r\n");
    EXPECT_EQ(readAll(archive("5")), "another earlier archive\r\n");
    ASSERT_TRUE(FileOps::exists(archive("6")));
    EXPECT_EQ(readAll(archive("6")).compare(0, kMiB.size(), kMiB), 0);
    EXPECT_EQ(product("LogCounter"), "7");

    // A stale counter (one the registry never took) at the next start: the name comes round again.
    existingLog(1, "4");
    setInitPending(true);
    {
        LoggerAgent agent;
        setRotationScheme(ROTATE_INIT);
        agent.open(log);
        ASSERT_TRUE(agent.write("line"));
    }
    EXPECT_EQ(readAll(archive("4")), "earlier archive\r\n");
    EXPECT_EQ(readAll(archive("6")).compare(0, kMiB.size(), kMiB), 0);
    EXPECT_TRUE(FileOps::exists(archive("7")));
}

TEST_F(LoggerAgentTest, FailedRenameWhileAnotherProcessHoldsTheFile)
{
    existingLog(1);
    const std::string base = "VorlixLogHold-" + std::to_string(GetCurrentProcessId());
    auto ready = makeEvent(base + "-ready");
    auto release = makeEvent(base + "-release");
    std::unique_ptr<TestSupport::ChildProcess> holder(startChild("hold|" + log + "|" + base));
    ASSERT_TRUE(holder);
    ASSERT_EQ(WaitForSingleObject(ready.get(), 20000), WAIT_OBJECT_0);

    LoggerAgent agent;
    setRotationScheme(ROTATE_SIZE);
    setRotationSizeLimit(1);
    agent.open(log);
    ASSERT_TRUE(agent.write("one"));
    EXPECT_FALSE(FileOps::exists(archive("4")));
    EXPECT_EQ(product("LogCounter"), "5") << "the counter has advanced";
    EXPECT_FLOAT_EQ(agent.sizeFactorNow(), 1.25f);
    const std::string text = readAll(log);
    expectMatch(tail(text, kMiB.size()), rotatedTail("\nRotate condition: Size1 >= 1", archive("4")) +
                                             "Log file rotation error\\. \\(\\d+\\)\r\n" + openedNote() +
                                             "one\r\n");

    ASSERT_TRUE(agent.write("two")) << "1 MiB is below 1.25 times the limit: no new attempt";
    EXPECT_EQ(product("LogCounter"), "5");

    SetEvent(release.get());
    uint32_t code = 0;
    ASSERT_TRUE(holder->wait(20s, code));
    ASSERT_TRUE(agent.write(kMiB)) << "the file grows to 2 MiB";
    ASSERT_TRUE(agent.write("three"));
    ASSERT_TRUE(FileOps::exists(archive("5")));
    const std::string rotated = readAll(archive("5"));
    EXPECT_NE(rotated.find("\nRotate condition: Size2 >= 1.25\r\n"), std::string::npos);
    EXPECT_FLOAT_EQ(agent.sizeFactorNow(), 1.0f);
    EXPECT_NE(readAll(log).find("three\r\n"), std::string::npos);
}

// The archives beyond the kept count go after each rotation, oldest first; files of other logs and
// of other shapes stay, whatever their names share with the log's.
TEST_F(LoggerAgentTest, OnlyTheNewestArchivesAreKept)
{
    existingLog(0, "10");
    const std::vector<std::string> foreign = {
        "x_bob_20000101T000000_1.log", // an archive of x_bob.log
        "x_20000101T000000_1.txt",
        "x_20000101T000000_1.log.bak",
        "x_20000101T000000_.log",
        "y_20000101T000000_1.log",
        "x_old.log",
    };
    for (const std::string& name : foreign) {
        TestSupport::writeBytes(dir.file(name), "not an archive of x.log\r\n");
    }
    ASSERT_TRUE(FileOps::createDirectory(dir.file("x_20000101T000000_2.log")));
    const std::string oldest = "x_20000101T000000_1.log";
    TestSupport::writeBytes(dir.file(oldest), "the oldest archive\r\n");

    setRotationKeep(2);
    {
        LoggerAgent agent;
        setRotationScheme(ROTATE_SIZE);
        setRotationSizeLimit(1);
        agent.open(log);
        // Each mebibyte line makes the file big: the next line rotates it. Five rotations (the last
        // one at the last line), the first archive with the stored opening time and counter 10,
        // the others counted on.
        for (int i = 0; i < 5; ++i) {
            ASSERT_TRUE(agent.write(kMiB)) << i;
        }
        ASSERT_TRUE(agent.write("last"));
    }
    std::vector<std::string> archives;
    for (const DirEntry& e : FileUtils::listDirectory(dir.path, "x_*")) {
        if (e.isFile && std::regex_match(e.name, std::regex("x_\\d{8}T\\d{6}_\\d+\\.log"))) {
            archives.push_back(e.name);
        }
    }
    std::sort(archives.begin(), archives.end());
    ASSERT_EQ(archives.size(), 2u) << ::testing::PrintToString(archives);
    EXPECT_TRUE(std::regex_match(archives[0], std::regex("x_\\d{8}T\\d{6}_13\\.log"))) << archives[0];
    EXPECT_TRUE(std::regex_match(archives[1], std::regex("x_\\d{8}T\\d{6}_14\\.log"))) << archives[1];
    EXPECT_NE(readAll(dir.file(archives[1])).find(kMiB), std::string::npos);
    EXPECT_FALSE(FileOps::exists(dir.file(oldest)));
    EXPECT_NE(readAll(log).find("last\r\n"), std::string::npos);
    for (const std::string& name : foreign) {
        EXPECT_EQ(readAll(dir.file(name)), "not an archive of x.log\r\n") << name;
    }
    EXPECT_TRUE(FileOps::exists(dir.file("x_20000101T000000_2.log"))) << "a directory is no archive";

    // Each deletion is noted at the start of the new file of its rotation: the notes of the last
    // two rotations are in the newest archive and the log, each naming the archive made two
    // rotations before.
    const auto noted = [&](const std::string& file, const std::string& pattern) {
        expectMatch(readAll(file),
                    "Log continued from \"x_\\d{8}T\\d{6}_\\d+\\.log\"\\.\r\nDeleted old log archive \"" +
                        pattern + "\" \\(2 kept\\)\\.\r\n[\\s\\S]*");
    };
    noted(dir.file(archives[1]), "x_\\d{8}T\\d{6}_11\\.log");
    noted(log, "x_\\d{8}T\\d{6}_12\\.log");
    noted(dir.file(archives[0]), std::string("x_") + kOpenedLocal + "_10\\.log");
}

// An archive that cannot be deleted (another holder keeps it open without sharing deletion) is
// noted; the rotation and the other deletions go on, and a later rotation takes it.
TEST_F(LoggerAgentTest, AnArchiveThatCannotBeDeletedIsNotedAndTheRotationGoesOn)
{
    existingLog(1, "4");
    const std::string held = "x_20000101T000000_1.log";
    const std::string free = "x_20000101T000000_2.log";
    TestSupport::writeBytes(dir.file(held), "held\r\n");
    TestSupport::writeBytes(dir.file(free), "free\r\n");
    Vorlix::FileHandle holder(CreateFileA(dir.file(held).c_str(), GENERIC_READ,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                          FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(holder);

    setRotationKeep(1);
    LoggerAgent agent;
    setRotationScheme(ROTATE_SIZE);
    setRotationSizeLimit(1);
    agent.open(log);
    ASSERT_TRUE(agent.write("line"));
    EXPECT_TRUE(FileOps::exists(archive("4"))) << "the rotation itself succeeded";
    EXPECT_TRUE(FileOps::exists(dir.file(held)));
    EXPECT_FALSE(FileOps::exists(dir.file(free)));
    const std::string fresh = readAll(log);
    expectMatch(fresh, std::string("Log continued from \"x_") + kOpenedLocal +
                           "_4\\.log\"\\.\r\nOld log archive \"" + held +
                           "\" could not be deleted\\. \\(\\d+\\)\r\nDeleted old log archive \"" + free +
                           "\" \\(1 kept\\)\\.\r\n" + openedNote() + "line\r\n");
    EXPECT_FLOAT_EQ(agent.sizeFactorNow(), 1.0f);

    holder.close();
    ASSERT_TRUE(agent.write(kMiB));
    ASSERT_TRUE(agent.write("after"));
    EXPECT_FALSE(FileOps::exists(dir.file(held))) << "taken at the next rotation";
    EXPECT_FALSE(FileOps::exists(archive("4")));
    EXPECT_EQ(FileUtils::listDirectory(dir.path, "x_*_5.log").size(), 1u) << "the archive of this rotation";
}

// Lines of the form "L <tag>-<thread>-<index> <filler> E" across the log and its archives.
std::map<std::string, int> collectLines(const std::string& dirPath, int& torn)
{
    std::map<std::string, int> seen;
    torn = 0;
    for (const DirEntry& e : FileUtils::listDirectory(dirPath, "x*.log")) {
        std::istringstream in(readAll(dirPath + "\\" + e.name));
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind("L ", 0) != 0) {
                continue;
            }
            if (line.size() < 4 || line.compare(line.size() - 3, 3, " E\r") != 0 || line.size() < 900) {
                ++torn;
                continue;
            }
            ++seen[line.substr(0, line.find(' ', 2))];
        }
    }
    return seen;
}

void expectEveryLineOnce(const std::string& dirPath, const std::vector<std::string>& tags, int threads,
                         int lines)
{
    int torn = 0;
    const auto seen = collectLines(dirPath, torn);
    EXPECT_EQ(torn, 0) << "torn lines";
    int missing = 0;
    int duplicated = 0;
    for (const auto& tag : tags) {
        for (int t = 0; t < threads; ++t) {
            for (int i = 0; i < lines; ++i) {
                const auto it = seen.find("L " + tag + "-" + std::to_string(t) + "-" + std::to_string(i));
                if (it == seen.end()) {
                    ++missing;
                } else if (it->second != 1) {
                    ++duplicated;
                }
            }
        }
    }
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(duplicated, 0);
    EXPECT_EQ(seen.size(), tags.size() * threads * lines) << "no stray lines";
}

TEST_F(LoggerAgentTest, ThreadsOfOneProcessWithRotationBySize)
{
    constexpr int kThreads = 4;
    constexpr int kLines = 800;
    LoggerAgent agent;
    setRotationScheme(ROTATE_SIZE);
    setRotationSizeLimit(1);
    agent.open(log);
    std::atomic<int> failed{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < kLines; ++i) {
                std::string line = "L T-" + std::to_string(t) + "-" + std::to_string(i) + " ";
                line.append(900, 'q');
                if (!agent.write(line + " E")) {
                    ++failed;
                }
            }
        });
    }
    for (auto& w : workers) {
        w.join();
    }
    EXPECT_EQ(failed.load(), 0);
    EXPECT_GE(FileUtils::listDirectory(dir.path, "x_*.log").size(), 2u) << "about 3 MiB at 1 MiB per file";
    expectEveryLineOnce(dir.path, {"T"}, kThreads, kLines);
}

// Four processes write one log with a 1 MiB limit, each rotating it when it finds it big. Every
// rename succeeds while the others hold the file open, every writer goes on in the new file, and
// every line is in the log or an archive exactly once, whole.
TEST_F(LoggerAgentTest, FourProcessesAppendToOneFileAndRotateIt)
{
    constexpr int kProcesses = 4;
    constexpr int kThreads = 3;
    constexpr int kLines = 400;
    const std::string base = "VorlixLogWriters-" + std::to_string(GetCurrentProcessId());
    auto go = makeEvent(base + "-go");
    std::vector<std::unique_ptr<TestSupport::ChildProcess>> children;
    std::vector<std::string> tags;
    for (int p = 0; p < kProcesses; ++p) {
        tags.push_back("P" + std::to_string(p));
        children.emplace_back(startChild("write|" + log + "|" + tags.back() + "|" + std::to_string(kThreads) +
                                         "|" + std::to_string(kLines) + "|" + base));
        ASSERT_TRUE(children.back());
    }
    SetEvent(go.get());
    for (auto& child : children) {
        uint32_t code = 99;
        ASSERT_TRUE(child->wait(120s, code));
        EXPECT_EQ(code, 0u) << "a child dropped lines";
    }
    expectEveryLineOnce(dir.path, tags, kThreads, kLines);
    // About 4.4 MiB at a 1 MiB limit.
    const auto count = [](const std::string& text, const std::string& what) {
        int found = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
            ++found;
        }
        return found;
    };
    int attempts = 0;
    int errors = 0;
    const auto files = FileUtils::listDirectory(dir.path, "x*.log");
    for (const DirEntry& e : files) {
        const std::string text = readAll(dir.file(e.name));
        attempts += count(text, "Rotation process started");
        errors += count(text, "Log file rotation error");
        const std::string end = "Reason: Rotating log file.\r\n\r\n";
        if (e.name != "x.log") {
            EXPECT_TRUE(text.size() >= end.size() &&
                        text.compare(text.size() - end.size(), end.size(), end) == 0)
                << e.name << ": a writer went on in the archive after its rotation";
        }
    }
    EXPECT_EQ(errors, 0) << "a rename failed while other writers held the file";
    EXPECT_GE(attempts, 3);
    EXPECT_EQ(static_cast<int>(files.size()) - 1, attempts) << "every attempt made one archive";
}

// A log file opened two days ago, with the init and time bits and a daily period: its first local
// midnight is long past, so the start of the process finds both conditions met. Computing the
// schedule before the first check moves the boundary into the future, and since the init condition
// is spent after the first line, such a scheme never rotates at all.
TEST_F(LoggerAgentTest, InitAndTimeRotateAnOverdueFileAtStart)
{
    TestSupport::writeBytes(log, "old\r\n");
    const DateTime twoDaysAgo(DateTime().seconds() - 2 * 86400);
    setProduct("LogOpened", twoDaysAgo.toString(true, true, false));
    setProduct("LogCounter", "4");
    LoggerAgent agent;
    setRotationScheme(ROTATE_INIT | ROTATE_TIME);
    setRotationPeriod(TimeSpan(86400));
    agent.open(log);
    ASSERT_TRUE(agent.write("line"));
    EXPECT_EQ(FileUtils::listDirectory(dir.path, "x_*_4.log").size(), 1u)
        << "an overdue file is kept at start: " << readAll(log);
    EXPECT_EQ(product("LogCounter"), "5");
}

// The time bit switched on by a reconfiguration that keeps the period and the size limit: only
// those two are watched for changes, so the schedule of the open file is never computed and the
// file is not rotated by time until it is opened anew.
TEST_F(LoggerAgentTest, TimeBitSwitchedOnLaterStartsTheSchedule)
{
    LoggerAgent agent;
    setRotationScheme(ROTATE_SIZE);
    setRotationPeriod(TimeSpan(2));
    agent.open(log);
    ASSERT_TRUE(agent.write("first"));
    setRotationScheme(ROTATE_TIME); // a reconfiguration switches from "size" to "time"
    setRotationSizeLimit(10);       // unchanged
    ASSERT_TRUE(agent.write("second"));
    const DateTime due = agent.nextRotationTime();
    EXPECT_LT(due.seconds(), DateTime().seconds() + 10) << "no boundary was computed";
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !(due > currentTime()); }, 5s));
    ASSERT_TRUE(agent.write("third"));
    EXPECT_EQ(FileUtils::listDirectory(dir.path, "x_*.log").size(), 1u) << "rotated once the period is over";
}

std::atomic<int32_t> fakeNow{0};

int32_t fakeClock()
{
    return fakeNow;
}

// A daily log in zones with daylight saving, on a fake clock: the file rotates at the first local
// midnight after it was opened, and not before, on the days around a change too.
TEST_F(LoggerAgentTest, DailyRotationAroundDaylightSavingChanges)
{
    struct Case {
        const char* zone;
        const char* opened;
        const char* midnight;
        const char* why;
    } cases[] = {
        {"EST5EDT,M3.2.0,M11.1.0", "2024-03-09T15:00:00Z", "2024-03-10T05:00:00Z", "the day before spring"},
        {"EST5EDT,M3.2.0,M11.1.0", "2024-03-10T14:00:00Z", "2024-03-11T04:00:00Z", "the spring day"},
        {"EST5EDT,M3.2.0,M11.1.0", "2024-11-03T04:30:00Z", "2024-11-04T05:00:00Z", "the long autumn day"},
        {"CET-1CEST,M3.2.0,M11.1.0", "2024-03-09T09:00:00Z", "2024-03-09T23:00:00Z",
         "the day before spring, east of Greenwich"},
    };
    setClockSource(fakeClock);
    struct Restore {
        ~Restore() { setClockSource(nullptr); }
    } restore;
    int run = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + ": " + c.why);
        TestSupport::ScopedZone zone(c.zone);
        deleteProductValues();
        resetSettings();
        const std::string runDir = dir.file("run" + std::to_string(++run));
        const int32_t midnight = DateTime(DateTime::parse(c.midnight)).seconds();
        fakeNow = DateTime(DateTime::parse(c.opened)).seconds();
        LoggerAgent agent;
        setRotationScheme(ROTATE_TIME);
        setRotationPeriod(TimeSpan(86400));
        agent.open(runDir + "\\x.log");
        ASSERT_TRUE(agent.write("opened"));
        EXPECT_EQ(agent.nextRotationTime().seconds(), midnight);
        fakeNow = midnight - 1;
        ASSERT_TRUE(agent.write("before midnight"));
        EXPECT_EQ(FileUtils::listDirectory(runDir, "x_*.log").size(), 0u) << readAll(runDir + "\\x.log");
        fakeNow = midnight;
        ASSERT_TRUE(agent.write("at midnight"));
        EXPECT_EQ(FileUtils::listDirectory(runDir, "x_*.log").size(), 1u);
    }
}

// Two users' watchdogs of one application, each with its own log file in one directory. Each file
// keeps its own opening time and counter; values that an installation of one user stored under
// the application's name alone are still read for a file that has none of its own.
TEST_F(LoggerAgentTest, EachLogFileKeepsItsOwnOpeningTimeAndCounter)
{
    const std::string alice = dir.file("Debug(alice).log");
    const std::string bob = dir.file("Debug(bob).log");
    ASSERT_EQ(SystemInfo::setProductString(std::string(kApp) + "LogOpened", kOpenedUtc), 0);
    ASSERT_EQ(SystemInfo::setProductString(std::string(kApp) + "LogCounter", "4"), 0);
    TestSupport::writeBytes(alice, kMiB); // opened under the earlier version, at kOpenedUtc
    setClockSource(fakeClock);
    struct Restore {
        ~Restore() { setClockSource(nullptr); }
    } restore;
    fakeNow = DateTime(DateTime::parse("2008-03-05T10:00:00Z")).seconds(); // 12:00:00 local

    LoggerAgent bobAgent;
    LoggerAgent aliceAgent;
    setRotationScheme(ROTATE_SIZE);
    setRotationSizeLimit(1);
    bobAgent.open(bob);
    ASSERT_TRUE(bobAgent.write("bob starts a new file"));
    EXPECT_EQ(product("LogOpened", "Debug(bob).log"), "20080305T100000Z");

    aliceAgent.open(alice);
    ASSERT_TRUE(aliceAgent.write("alice's big file is rotated"));
    EXPECT_TRUE(FileOps::exists(dir.file(std::string("Debug(alice)_") + kOpenedLocal + "_4.log")))
        << "stamped with alice's own opening time, not with bob's";
    EXPECT_EQ(product("LogCounter", "Debug(alice).log"), "5");

    fakeNow += 3600;
    ASSERT_TRUE(bobAgent.write(kMiB));
    ASSERT_TRUE(bobAgent.write("bob's file is rotated"));
    EXPECT_TRUE(FileOps::exists(dir.file("Debug(bob)_20080305T120000_4.log")))
        << "bob's opening time, and a counter that alice's rotation did not advance";
    EXPECT_EQ(product("LogCounter", "Debug(bob).log"), "5");
    EXPECT_EQ(product("LogOpened", "Debug(alice).log"), "20080305T100000Z") << "alice's new file";
    EXPECT_EQ(product("LogOpened", "Debug(bob).log"), "20080305T110000Z") << "bob's new file";

    std::string legacy;
    EXPECT_EQ(SystemInfo::getProductString(std::string(kApp) + "LogCounter", legacy), 0);
    EXPECT_EQ(legacy, "4") << "the old values are left for an earlier version";

    // A file of the earlier version that is not rotated takes its own value at once, so that the
    // other user's next file cannot change the time it is stamped with.
    const std::string carol = dir.file("Debug(carol).log");
    TestSupport::writeBytes(carol, "small\r\n");
    LoggerAgent carolAgent;
    carolAgent.open(carol);
    ASSERT_TRUE(carolAgent.write("carol goes on in her file"));
    EXPECT_EQ(product("LogOpened", "Debug(carol).log"), kOpenedUtc);
}

// The values are the user's: an ordinary user cannot write the machine's product key. Those an
// earlier version kept there are read only while the user has none of his own, and never written.
TEST_F(LoggerAgentTest, BookkeepingIsTheUsersOwnWithTheMachinesOnlyAsFallBack)
{
    TestSupport::writeBytes(log, kMiB);
    ASSERT_EQ(SystemInfo::setProductString(std::string(kApp) + "LogOpened:x.log", kOpenedUtc), 0);
    ASSERT_EQ(SystemInfo::setProductString(std::string(kApp) + "LogCounter:x.log", "4"), 0);
    {
        LoggerAgent agent;
        setRotationScheme(ROTATE_SIZE);
        setRotationSizeLimit(1);
        agent.open(log);
        ASSERT_TRUE(agent.write("rotated with the earlier version's values"));
        ASSERT_TRUE(agent.write(kMiB));
    }
    EXPECT_TRUE(FileOps::exists(archive("4"))) << "the opening time and counter of the earlier version";
    EXPECT_EQ(product("LogCounter"), "5");
    EXPECT_NE(product("LogOpened"), "<missing>");
    EXPECT_EQ(machineProduct("LogCounter"), "4") << "the machine's values are never written";
    EXPECT_EQ(machineProduct("LogOpened"), kOpenedUtc);

    // The user's own values win over the machine's.
    ASSERT_EQ(SystemInfo::setProductString(std::string(kApp) + "LogCounter:x.log", "9"), 0);
    LoggerAgent again;
    setRotationScheme(ROTATE_SIZE);
    setRotationSizeLimit(1);
    again.open(log);
    ASSERT_TRUE(again.write("rotated with the user's counter"));
    EXPECT_EQ(FileUtils::listDirectory(dir.path, "x_*_5.log").size(), 1u);
    EXPECT_EQ(FileUtils::listDirectory(dir.path, "x_*_9.log").size(), 0u);
    EXPECT_EQ(product("LogCounter"), "6");
}

TEST_F(LoggerAgentTest, ARenameNobodyCountedIsFollowedWithinASecond)
{
    // A writer of an earlier version, or a tool, moves the log away without counting a rotation:
    // the agent notices within a second and goes on in a new file at the path.
    LoggerAgent agent;
    ASSERT_TRUE(agent.open(log));
    ASSERT_TRUE(agent.write("before"));
    const std::string moved = dir.file("x_moved.log");
    ASSERT_TRUE(MoveFileA(log.c_str(), moved.c_str())) << GetLastError();
    int written = 0;
    EXPECT_TRUE(TestSupport::waitUntil(
        [&] {
            EXPECT_TRUE(agent.write("after " + std::to_string(written++)));
            return FileOps::exists(log);
        },
        5s))
        << "still writing into the moved file";
    const std::string both = readAll(moved) + "\n" + readAll(log);
    for (int i = 0; i < written; ++i) {
        const std::string line = "\nafter " + std::to_string(i) + "\r\n";
        const size_t first = both.find(line);
        EXPECT_NE(first, std::string::npos) << line;
        EXPECT_EQ(both.find(line, first + 1), std::string::npos) << line;
    }
    EXPECT_NE(("\n" + readAll(log)).find("\nafter " + std::to_string(written - 1) + "\r\n"),
              std::string::npos);
}

} // namespace
