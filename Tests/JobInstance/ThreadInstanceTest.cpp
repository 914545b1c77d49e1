// ThreadInstanceTest.cpp - thread jobs: exit codes, suspend and resume counts, polite and forced
// stop, destruction of a running job.
//
// Win32-only test code.
#include "JobInstance/ThreadInstance.h"

#include "Foundation/Exception.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>

using namespace std::chrono_literals;
using Vorlix::JobException;
using Vorlix::ThreadInstance;

namespace {

uint32_t returnSeven(void*)
{
    return 7;
}

uint32_t returnStillActive(void*)
{
    // 259 is the Win32 still-active value, returned here as a real result.
    return 259;
}

uint32_t throwSomething(void*)
{
    throw std::runtime_error("escaped");
}

// Counts up until told to stop through the flag it is given; never reads a message queue.
uint32_t countUp(void* parameter)
{
    // A negative counter ends the loop; the tests store -1000000 to stop it, and Sleep(5) paces
    // the count.
    auto* counter = static_cast<std::atomic<int32_t>*>(parameter);
    while (counter->load() >= 0) {
        counter->fetch_add(1);
        Sleep(5);
    }
    return 0;
}

// Runs a message loop; ends on the destroy message unless `ignore` is set.
struct LoopState {
    bool ignore = false;
    // Set only once the loop has its message queue, so a test that waits for it knows a post can
    // no longer fail for want of a queue.
    std::atomic<bool> ready{false};
};

uint32_t messageLoop(void* parameter)
{
    auto* state = static_cast<LoopState*>(parameter);
    MSG message{};
    // Peeking without removing makes the system create this thread's message queue before ready is
    // set.
    PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE);
    state->ready = true;
    // 600 rounds of 10 ms bound the loop to about 6 s: 5 after WM_DESTROY, 6 if time runs out;
    // PoliteStop's expected 5 shows that the close request arrives as WM_DESTROY.
    for (int i = 0; i < 600; ++i) {
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_DESTROY && !state->ignore) {
                return 5;
            }
        }
        Sleep(10);
    }
    return 6;
}

// Answers the code of the JobException that action throws, or -1 if it throws none.
template <typename F> int32_t jobErrorOf(F&& action)
{
    try {
        action();
    } catch (const JobException& caught) {
        return caught.code();
    }
    return -1;
}

} // namespace

// An exception escaping the routine must end only its thread with code -1; a finished thread
// answers 0 to suspend and false to stop.
TEST(ThreadJob, ExitCodesAndStatus)
{
    struct Case {
        Vorlix::ThreadRoutine routine;
        int32_t expected;
        const char* why;
    } cases[] = {
        {returnSeven, 7, "the routine's result"},
        {returnStillActive, 259, "the still-active value as a real result still means finished"},
        {throwSomething, -1, "an exception ends the thread, not the process"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        ThreadInstance job(c.routine, nullptr);
        EXPECT_EQ(job.getStatus(), Vorlix::JOB_NOT_STARTED);
        job.execute();
        EXPECT_NE(job.getThreadId(), 0u);
        ASSERT_TRUE(TestSupport::waitUntil([&] { return job.getStatus() == Vorlix::JOB_FINISHED; }, 5s));
        int32_t code = -12345;
        EXPECT_EQ(job.getExitCode(code), Vorlix::JOB_EXITED);
        EXPECT_EQ(code, c.expected);
        EXPECT_EQ(job.suspend(), 0) << "a finished thread is not suspended";
        EXPECT_FALSE(job.stop());
    }
}

TEST(ThreadJob, SuspendAndResumeCounts)
{
    std::atomic<int32_t> counter{0};
    ThreadInstance job(countUp, &counter);
    job.execute();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return counter.load() > 0; },
                                       20s)); // a loaded machine starts threads late
    // suspend answers the count after the call (1, then 2); resume answers the count before it (2,
    // 1, then 0 when not suspended).
    EXPECT_EQ(job.suspend(), 1);
    EXPECT_EQ(job.suspend(), 2);
    const int32_t frozen = counter.load();
    Sleep(100);
    EXPECT_EQ(counter.load(), frozen) << "a suspended thread does not run";
    EXPECT_EQ(job.resume(), 2);
    EXPECT_EQ(job.resume(), 1);
    EXPECT_EQ(job.resume(), 0) << "resuming a thread that is not suspended";
    EXPECT_TRUE(TestSupport::waitUntil([&] { return counter.load() > frozen; }, 5s));
    // A negative value ends countUp, so the job can reach JOB_FINISHED.
    counter = -1000000;
    EXPECT_TRUE(TestSupport::waitUntil([&] { return job.getStatus() == Vorlix::JOB_FINISHED; }, 5s));
}

TEST(ThreadJob, PoliteStop)
{
    LoopState state;
    ThreadInstance job(messageLoop, &state);
    job.execute();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return state.ready.load(); }, 5s));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(job.stop());
    // With a queue that honours WM_DESTROY, stop must return within 900 ms, leave JOB_CLOSED, and
    // give the routine's own result, 5.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 900ms);
    EXPECT_EQ(job.getStatus(), Vorlix::JOB_CLOSED);
    int32_t code = 0;
    EXPECT_EQ(job.getExitCode(code), Vorlix::JOB_EXITED);
    EXPECT_EQ(code, 5);
}

TEST(ThreadJob, ForcedStop)
{
    LoopState state;
    state.ignore = true;
    ThreadInstance ignoring(messageLoop, &state);
    ignoring.execute();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return state.ready.load(); }, 5s));
    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(ignoring.stop());
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, 950ms) << "waits the whole second in 50 ms steps";
    EXPECT_LT(took, 2500ms);
    EXPECT_EQ(ignoring.getStatus(), Vorlix::JOB_TERMINATED);
    int32_t code = 0;
    EXPECT_EQ(ignoring.getExitCode(code), Vorlix::JOB_EXITED);
    EXPECT_EQ(code, -1);

    // Not forced before its routine runs: a thread ended while it still starts up (in the
    // loader, holding its lock) leaves that lock taken, and every later thread of the process
    // then hangs in its own start-up.
    std::atomic<int32_t> counter{0};
    ThreadInstance noQueue(countUp, &counter);
    noQueue.execute();
    // Waiting for the first count ensures the routine runs before the thread is forced; countUp
    // has no queue, so the post fails and terminate forces at once with code 9 despite the 1000 ms
    // wait.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return counter.load() > 0; }, 20s));
    start = std::chrono::steady_clock::now();
    EXPECT_TRUE(noQueue.terminate(false, 9, 1000));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 900ms) << "no queue: the post fails, forced at once";
    EXPECT_EQ(noQueue.getStatus(), Vorlix::JOB_TERMINATED);
    EXPECT_EQ(noQueue.getExitCode(code), Vorlix::JOB_EXITED);
    EXPECT_EQ(code, 9);
    EXPECT_FALSE(noQueue.terminate(true, 0, 0)) << "terminated jobs are not running";
}

TEST(ThreadJob, NeverExecuted)
{
    auto job = std::make_unique<ThreadInstance>(returnSeven, nullptr);
    EXPECT_EQ(job->getStatus(), Vorlix::JOB_NOT_STARTED);
    int32_t code = -12345;
    EXPECT_EQ(job->getExitCode(code), Vorlix::JOB_NOT_STARTED);
    EXPECT_EQ(code, -12345);
    // Before execute, suspend and resume throw JB_NEVER_STARTED, while stop answers false.
    EXPECT_EQ(jobErrorOf([&] { job->suspend(); }), Vorlix::JB_NEVER_STARTED);
    EXPECT_EQ(jobErrorOf([&] { job->resume(); }), Vorlix::JB_NEVER_STARTED);
    EXPECT_FALSE(job->stop());
    job.reset(); // destroying a job that never ran does nothing
}

TEST(ThreadJob, DestroyingARunningJobEndsTheThread)
{
    std::atomic<int32_t> counter{0};
    auto job = std::make_unique<ThreadInstance>(countUp, &counter);
    job->execute();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return counter.load() > 0; },
                                       20s)); // a loaded machine starts threads late
    job.reset();
    // The 50 ms pause lets any last increment land before the sample; after that the counter must
    // not move.
    Sleep(50);
    const int32_t after = counter.load();
    Sleep(200);
    EXPECT_EQ(counter.load(), after) << "the thread was ended with its job";
}
