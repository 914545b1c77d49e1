// ProcessInstanceTest.cpp - process jobs against the JobHelper program: start, status, exit codes,
// attach, polite and forced stop, and the limits of the command-line buffer.
//
// Win32-only test code.
#include "JobInstance/ProcessInstance.h"

#include "Foundation/Exception.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

using namespace std::chrono_literals;
using Vorlix::JobException;
using Vorlix::ProcessInstance;

namespace {

// Every test runs this helper program, choosing its behaviour with the first argument: exit N,
// loop, ignore, idle or window.
std::string helperPath()
{
    return TestSupport::programPath("JobHelper.exe");
}

// Polls getStatus through TestSupport::waitUntil until it equals status or the deadline passes, 10
// s by default; answers whether the status was reached.
bool waitForStatus(ProcessInstance& job, int32_t status, std::chrono::milliseconds deadline = 10s)
{
    return TestSupport::waitUntil([&] { return job.getStatus() == status; }, deadline);
}

// Runs the helper in `mode` as a new job and waits for it to end; answers its exit code.
int32_t runToEnd(const std::string& arguments, bool hidden = true)
{
    ProcessInstance job(helperPath(), arguments, hidden, false);
    job.execute();
    EXPECT_TRUE(waitForStatus(job, Vorlix::JOB_FINISHED)) << arguments;
    // The sentinel -12345 makes a getExitCode that leaves the code untouched show up as a wrong
    // value rather than a chance match.
    int32_t code = -12345;
    EXPECT_EQ(job.getExitCode(code), Vorlix::JOB_EXITED) << arguments;
    return code;
}

// Runs action and hands back the JobException it throws, so the test can check its code and text;
// if nothing is thrown it records a non-fatal failure and returns a JB_NONE exception so the
// caller's checks still run.
template <typename F> JobException catchJob(F&& action)
{
    try {
        action();
    } catch (const JobException& caught) {
        return caught;
    }
    ADD_FAILURE() << "no JobException";
    return JobException(Vorlix::JB_NONE);
}

} // namespace

// A path with a blank is wrapped in double quotes, and the path is always followed by one blank
// and then the arguments as given, so empty arguments leave a trailing blank; the constructor must
// store the same string that composeCommandLine returns.
TEST(ProcessCommandLine, Composition)
{
    struct Case {
        std::string path, arguments, expected;
        const char* why;
    } cases[] = {
        {"C:\\Program Files\\app.exe", "", "\"C:\\Program Files\\app.exe\" ",
         "blank in path: quoted, blank kept"},
        {"C:\\Program Files\\app.exe", "-c x", "\"C:\\Program Files\\app.exe\" -c x",
         "quoted with arguments"},
        {"C:\\bin\\app.exe", "", "C:\\bin\\app.exe ", "no blank: plain, one trailing blank"},
        {"app.exe", "a b", "app.exe a b", "arguments passed as given"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(ProcessInstance::composeCommandLine(c.path, c.arguments), c.expected);
        ProcessInstance job(c.path, c.arguments, true, false);
        EXPECT_STREQ(job.getCommandLine(), c.expected.c_str());
    }
}

TEST(ProcessCommandLine, LongestFitsAndOneMoreIsRefusedByExecute)
{
    // Composing with the fixed "exit 7 " part measures the prefix; the padding then fills the line
    // to COMMAND_LINE_SIZE - 1 characters, the longest that fits beside the terminating zero.
    const std::string start = ProcessInstance::composeCommandLine(helperPath(), "exit 7 ");
    ASSERT_LT(start.size(), ProcessInstance::COMMAND_LINE_SIZE - 1);
    const std::string padding(ProcessInstance::COMMAND_LINE_SIZE - 1 - start.size(), 'x');

    ProcessInstance longest(helperPath(), "exit 7 " + padding, true, false);
    EXPECT_EQ(std::string(longest.getCommandLine()).size(), ProcessInstance::COMMAND_LINE_SIZE - 1);
    longest.execute();
    ASSERT_TRUE(waitForStatus(longest, Vorlix::JOB_FINISHED));
    int32_t code = 0;
    EXPECT_EQ(longest.getExitCode(code), Vorlix::JOB_EXITED);
    EXPECT_EQ(code, 7) << "a 779-character command line runs whole";

    // One character over and 5000 over: the constructor stores an empty command line instead of
    // throwing, and execute refuses with JB_UNABLE_TO_START, naming the 779 limit; the job stays
    // not started, and getStartRefusal stays empty because no process start was attempted.
    for (size_t extra : {size_t{1}, size_t{5000}}) {
        SCOPED_TRACE(extra);
        std::unique_ptr<ProcessInstance> tooLong;
        ASSERT_NO_THROW(tooLong = std::make_unique<ProcessInstance>(
                            helperPath(), "exit 7 " + padding + std::string(extra, 'y'), true, false))
            << "the constructor never throws; callers catch start failures around execute";
        EXPECT_STREQ(tooLong->getCommandLine(), "");
        const JobException refused = catchJob([&] { tooLong->execute(); });
        EXPECT_EQ(refused.code(), Vorlix::JB_UNABLE_TO_START);
        EXPECT_NE(refused.text().find("779"), std::string::npos) << refused.text();
        EXPECT_EQ(tooLong->getStatus(), Vorlix::JOB_NOT_STARTED);
        EXPECT_EQ(tooLong->getStartRefusal(), "") << "refused before the system was asked";
    }
}

TEST(ProcessJob, StatusAndExitCodes)
{
    ProcessInstance job(helperPath(), "exit 3", true, false);
    EXPECT_EQ(job.getStatus(), Vorlix::JOB_NOT_STARTED);
    job.execute();
    // Once execute returns, both ids must already be known, nonzero, before the process ends.
    EXPECT_NE(job.getProcessId(), 0u);
    EXPECT_NE(job.getThreadId(), 0u);
    ASSERT_TRUE(waitForStatus(job, Vorlix::JOB_FINISHED));
    int32_t code = -12345;
    EXPECT_EQ(job.getExitCode(code), Vorlix::JOB_EXITED);
    EXPECT_EQ(code, 3);

    // 259 is the value Win32 reports for a process still running; the test expects JOB_FINISHED
    // all the same, so status must not be read from the exit code alone; -1 must come back signed
    // and 2147483647 is the int32_t maximum.
    struct Case {
        const char* arguments;
        int32_t expected;
        const char* why;
    } cases[] = {
        {"exit 0", 0, "zero"},
        {"exit -1", -1, "negative codes come back signed"},
        {"exit 259", 259, "the still-active value as a real exit code still means finished"},
        {"exit 2147483647", 2147483647, "largest"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(runToEnd(c.arguments), c.expected);
    }
}

TEST(ProcessJob, RunningUntilClosedPolitely)
{
    ProcessInstance job(helperPath(), "loop", true, false);
    job.execute();
    EXPECT_EQ(job.getStatus(), Vorlix::JOB_RUNNING);
    int32_t code = -12345;
    EXPECT_EQ(job.getExitCode(code), Vorlix::JOB_RUNNING);
    // While the job runs, getExitCode answers JOB_RUNNING and leaves the code untouched.
    EXPECT_EQ(code, -12345) << "a running job leaves the exit code alone";

    // The helper's message queue exists shortly after start; until then the post fails and the
    // job would be forced, so wait for the queue by trying a harmless post first.
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return PostThreadMessageA(job.getThreadId(), WM_NULL, 0, 0) != FALSE; }, 10s));
    // A polite stop must end within 1.5 s, leave JOB_CLOSED and give exit code -1; a second stop
    // answers false because nothing runs any more.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(job.stop());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms);
    EXPECT_EQ(job.getStatus(), Vorlix::JOB_CLOSED);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return job.getExitCode(code) == Vorlix::JOB_EXITED; }, 5s));
    EXPECT_EQ(code, -1) << "the close request carries the exit code";
    EXPECT_FALSE(job.stop()) << "a closed job is not running any more";
}

TEST(ProcessJob, ForcedWhenThePoliteStopIsIgnored)
{
    struct Case {
        const char* mode;
        std::chrono::milliseconds atLeast, atMost;
        const char* why;
    } cases[] = {
        {"ignore", 900ms, 3000ms, "queue but ignores close: waits about a second, then forces"},
        {"idle", 0ms, 900ms, "no queue: the post fails and the job is forced at once"},
    };
    // "ignore" has a queue but ignores the close request, so stop waits about a second and then
    // forces; "idle" has no queue, so the post fails and the job is forced at once; both end
    // JOB_TERMINATED with exit code -1.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        ProcessInstance job(helperPath(), c.mode, true, false);
        job.execute();
        // Only "ignore" waits for the queue; "idle" never makes one, so waiting for it would run
        // out the 10 s.
        if (std::string(c.mode) == "ignore") {
            ASSERT_TRUE(TestSupport::waitUntil(
                [&] { return PostThreadMessageA(job.getThreadId(), WM_NULL, 0, 0) != FALSE; }, 10s));
        }
        const auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(job.stop());
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_GE(took, c.atLeast);
        EXPECT_LE(took, c.atMost);
        EXPECT_EQ(job.getStatus(), Vorlix::JOB_TERMINATED);
        int32_t code = 0;
        EXPECT_TRUE(TestSupport::waitUntil([&] { return job.getExitCode(code) == Vorlix::JOB_EXITED; }, 5s));
        EXPECT_EQ(code, -1);
    }

    ProcessInstance forced(helperPath(), "loop", true, false);
    forced.execute();
    // Terminating with 42 makes 42 the exit code and leaves the status JOB_TERMINATED.
    EXPECT_TRUE(forced.terminate(true, 42, 0));
    EXPECT_EQ(forced.getStatus(), Vorlix::JOB_TERMINATED);
    int32_t code = 0;
    EXPECT_TRUE(TestSupport::waitUntil([&] { return forced.getExitCode(code) == Vorlix::JOB_EXITED; }, 5s));
    EXPECT_EQ(code, 42);
}

TEST(ProcessJob, HiddenOrShownWindow)
{
    // The helper exits with what it was given: 100 + SW_HIDE when the window is hidden, 99 when it
    // is shown with the system default.
    EXPECT_EQ(runToEnd("window", true), 100 + SW_HIDE) << "hidden: show flag set, show command hide";
    EXPECT_EQ(runToEnd("window", false), 99) << "shown: the system's default display";
}

// A job never executed reports JOB_NOT_STARTED, leaves the code untouched, refuses terminate, and
// answers 0 from suspend and resume rather than throwing as ThreadInstance does.
TEST(ProcessJob, NeverExecuted)
{
    ProcessInstance job(helperPath(), "loop", true, false);
    EXPECT_EQ(job.getStatus(), Vorlix::JOB_NOT_STARTED);
    int32_t code = -12345;
    EXPECT_EQ(job.getExitCode(code), Vorlix::JOB_NOT_STARTED);
    EXPECT_EQ(code, -12345);
    EXPECT_FALSE(job.terminate(true, 1, 0));
    EXPECT_EQ(job.suspend(), 0);
    EXPECT_EQ(job.resume(), 0);
}

TEST(ProcessJob, StartFailureNamesTheCommandLine)
{
    // Win32 error 2 means the file was not found; the exception text must quote the composed
    // command line and give that code, and carry a non-empty trace.
    ProcessInstance job(TestSupport::binaryDirectory() + "NoSuchProgram.exe", "x", true, false);
    const JobException failed = catchJob([&] { job.execute(); });
    EXPECT_EQ(failed.code(), Vorlix::JB_UNABLE_TO_START);
    EXPECT_EQ(failed.text(), "\"" + std::string(job.getCommandLine()) + "\", Win32 error code is : 2");
    EXPECT_FALSE(failed.trace().empty());
    EXPECT_EQ(job.getStatus(), Vorlix::JOB_NOT_STARTED);
    // The system's own words for the refusal, for a message an operator reads: one line, not the
    // number alone.
    const std::string refusal = job.getStartRefusal();
    EXPECT_FALSE(refusal.empty());
    EXPECT_EQ(refusal.find_first_of("\r\n"), std::string::npos) << refusal;
    EXPECT_NE(refusal, "Error 2");
}

TEST(ProcessJob, AttachByIds)
{
    // The child is started apart from any ProcessInstance, so the two-id constructor must attach
    // to a process it did not start; stop sends the close request to the given primary thread.
    TestSupport::ChildProcess child;
    ASSERT_TRUE(child.start("\"" + helperPath() + "\" loop"));
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return PostThreadMessageA(child.threadId, WM_NULL, 0, 0) != FALSE; }, 10s));

    ProcessInstance attached(child.processId, child.threadId);
    EXPECT_EQ(attached.getStatus(), Vorlix::JOB_RUNNING);
    EXPECT_TRUE(attached.stop()) << "the close request goes to the given primary thread";
    EXPECT_EQ(attached.getStatus(), Vorlix::JOB_CLOSED);
    uint32_t code = 0;
    ASSERT_TRUE(child.wait(5s, code));
    // 0xFFFFFFFF is the -1 of the close request, read as unsigned.
    EXPECT_EQ(code, 0xFFFFFFFFu);

    // An ended process that is still referenced attaches as finished.
    ProcessInstance ended(child.processId, child.threadId);
    EXPECT_EQ(ended.getStatus(), Vorlix::JOB_FINISHED);
    EXPECT_FALSE(ended.stop());

    // An id that names no process makes the constructor throw JB_PROCESS; the rfind at position 0
    // checks that the text begins with the prefix.
    const JobException refused = catchJob([] { ProcessInstance bad(0xFFFFFFF0u, 1u); });
    EXPECT_EQ(refused.code(), Vorlix::JB_PROCESS);
    EXPECT_EQ(refused.text().rfind("Unable to access process. Error code ", 0), 0u) << refused.text();
}

// Leaving the scope destroys the job; reattaching by its ids must find the process still running,
// and the final terminate ends it so no helper outlives the test.
TEST(ProcessJob, DestroyingTheJobLeavesTheProcessRunning)
{
    uint32_t processId = 0;
    uint32_t threadId = 0;
    {
        ProcessInstance job(helperPath(), "loop", true, false);
        job.execute();
        processId = job.getProcessId();
        threadId = job.getThreadId();
    }
    ProcessInstance again(processId, threadId);
    EXPECT_EQ(again.getStatus(), Vorlix::JOB_RUNNING);
    EXPECT_TRUE(again.terminate(true, 0, 0));
}
