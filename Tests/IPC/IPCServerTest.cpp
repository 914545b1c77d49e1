// IPCServerTest.cpp - the listener end to end under Wine, with senders in other processes: refusal
// before the server exists, one poll for a burst, four senders at once, a flood of good and
// malformed datagrams, a throwing handler, stop and destruction.
//
// Win32-only test code.
#include "IPC/IPCServer.h"

#include "Foundation/Exception.h"
#include "IPC/IPCClient.h"
#include "IPC/IPCMessage.h"
#include "IPC/MailSlot.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <list>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using Vorlix::IPCFields;
using Vorlix::IPCServer;

namespace {

const char* const kChildVariable = "VORLIX_IPC_CHILD";

// Keeps every record the server writes.
class RecordingDispatcher : public Vorlix::LogDispatcher {
public:
    RecordingDispatcher() : LogDispatcher(23) {}

    bool deliver(Vorlix::LogRecord record) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        records.push_back(record);
        return true;
    }

    bool has(int32_t level, const std::string& text)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return std::any_of(records.begin(), records.end(), [&](const Vorlix::LogRecord& r) {
            return r.debugLevel == level && r.text == text;
        });
    }

    size_t countContaining(const std::string& part)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return static_cast<size_t>(
            std::count_if(records.begin(), records.end(), [&](const Vorlix::LogRecord& r) {
                return r.text.find(part) != std::string::npos;
            }));
    }

    // The stray datagrams the log tells of: one for each line written, and the ones each line
    // says were left out before it.
    size_t strayLinesAccountedFor()
    {
        std::lock_guard<std::mutex> lock(mutex);
        size_t total = 0;
        for (const auto& r : records) {
            if (r.text.find("was not adressed to Vorlix") == std::string::npos) {
                continue;
            }
            // A stray's own line, perhaps with the count of those left out before it; or, after a
            // quiet second, a line that only counts the ones left out.
            const auto flushed = r.text.find(" ... ");
            if (flushed != std::string::npos) {
                total += static_cast<size_t>(std::strtoul(r.text.c_str() + flushed + 5, nullptr, 10));
                continue;
            }
            ++total;
            const auto at = r.text.find(" (");
            if (at != std::string::npos) {
                total += static_cast<size_t>(std::strtoul(r.text.c_str() + at + 2, nullptr, 10));
            }
        }
        return total;
    }

    // The counts of the "Received N message(s)" records, poll by poll.
    std::vector<int> receivedCounts()
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<int> counts;
        for (const auto& r : records) {
            const auto at = r.text.find("\": Received ");
            if (at != std::string::npos) {
                counts.push_back(std::atoi(r.text.c_str() + at + 12));
            }
        }
        return counts;
    }

private:
    std::mutex mutex;
    std::vector<Vorlix::LogRecord> records;
};

// What the handler saw; the handler is a plain function, so its state is process-wide.
struct Seen {
    std::mutex mutex;
    std::vector<IPCFields> messages;
    std::string throwOnText;
    // The handler keeps the listener busy with this text until `release` is set.
    std::string holdOnText;
    HANDLE release = nullptr;
};
Seen seen;

void recordingHandler(const std::string& type, const std::string& id, const std::string& text,
                      const std::string& sender)
{
    HANDLE hold = nullptr;
    {
        std::lock_guard<std::mutex> lock(seen.mutex);
        if (!seen.throwOnText.empty() && text == seen.throwOnText) {
            throw std::runtime_error("handler refused " + text);
        }
        seen.messages.push_back(IPCFields{"", type, id, text, sender});
        if (!seen.holdOnText.empty() && text == seen.holdOnText) {
            hold = seen.release;
        }
    }
    if (hold != nullptr) {
        WaitForSingleObject(hold, 30000);
    }
}

size_t seenCount()
{
    std::lock_guard<std::mutex> lock(seen.mutex);
    return seen.messages.size();
}

std::vector<IPCFields> seenMessages()
{
    std::lock_guard<std::mutex> lock(seen.mutex);
    return seen.messages;
}

std::string uniqueServer(const char* what)
{
    return std::string("VorlixTest_") + what + "_" + std::to_string(GetCurrentProcessId());
}

// The malformed datagrams of a flood, in turn: none of them is addressed to us.
std::string malformed(int i)
{
    switch (i % 5) {
    case 0:
        return "no separators at all";
    case 1:
        return "vorlix\x1B"
               "COMMAND\x1B"
               "\x1B"
               "DIE\x1B";
    case 2:
        return "";
    case 3:
        return std::string("\x1A\x1B\x1C\x1B\x1B\x1B\x1B\x1B\x1B", 9);
    default:
        return std::string(3000, '\x1B');
    }
}

class ServerFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::lock_guard<std::mutex> lock(seen.mutex);
        seen.messages.clear();
        seen.throwOnText.clear();
        seen.holdOnText.clear();
        seen.release = nullptr;
    }

    void startServer(const std::string& serverName)
    {
        name = serverName;
        recorder = Vorlix::CountedHandle<RecordingDispatcher>(new RecordingDispatcher);
        server = std::make_unique<IPCServer>(name, recorder, recordingHandler);
        // Ready once a probe gets through: the listener creates the mailslot on its own thread.
        Vorlix::IPCClient probe(name);
        ASSERT_TRUE(TestSupport::waitUntil([&] { return probe.send("PROBE", "", "", ""); }, 10s));
        ASSERT_TRUE(TestSupport::waitUntil([&] { return seenCount() == 1; }, 5s));
        std::lock_guard<std::mutex> lock(seen.mutex);
        seen.messages.clear();
    }

    // Senders re-run this test program in the child role; they start at once and wait for "go".
    void startSenders(int count, int messages, bool flood)
    {
        go = Vorlix::KernelHandle(CreateEventA(nullptr, TRUE, FALSE, (name + "-go").c_str()));
        for (int c = 0; c < count; ++c) {
            std::ostringstream role;
            role << name << "|" << c << "|" << messages << "|" << (flood ? 1 : 0);
            const std::string command =
                "\"" + TestSupport::programPath("IPCTests.exe") + "\" --gtest_filter=IPCChild.Send";
            children.push_back(std::make_unique<TestSupport::ChildProcess>());
            ASSERT_TRUE(children.back()->start(command, kChildVariable, role.str()));
        }
    }

    void releaseSendersAndWait(std::chrono::milliseconds deadline)
    {
        SetEvent(go.get());
        for (auto& child : children) {
            uint32_t code = 1;
            ASSERT_TRUE(child->wait(deadline, code));
            EXPECT_EQ(code, 0u) << "every send of the child succeeded";
        }
    }

    // Each child's messages arrived whole and in the order it sent them.
    void expectAllInOrder(int count, int messages)
    {
        std::vector<int> next(static_cast<size_t>(count), 0);
        for (const auto& m : seenMessages()) {
            const int c = std::atoi(m.id.c_str());
            ASSERT_TRUE(c >= 0 && c < count) << m.id;
            EXPECT_EQ(m.type, "COMMAND");
            EXPECT_EQ(m.text,
                      "message " + std::to_string(next[static_cast<size_t>(c)]) + std::string(200, '.'));
            EXPECT_EQ(m.sender, "Sender_" + m.id);
            ++next[static_cast<size_t>(c)];
        }
        EXPECT_EQ(next, std::vector<int>(static_cast<size_t>(count), messages));
    }

    std::string name;
    // Held here too, so the records outlive the server and its listener.
    Vorlix::CountedHandle<RecordingDispatcher> recorder;
    std::unique_ptr<IPCServer> server;
    Vorlix::KernelHandle go;
    std::vector<std::unique_ptr<TestSupport::ChildProcess>> children;
};

} // namespace

// Child role: sends its share to the server named in the environment once "go" is set.
TEST(IPCChild, Send)
{
    const char* role = std::getenv(kChildVariable);
    if (role == nullptr) {
        GTEST_SKIP() << "child role only";
    }
    std::string server, child;
    int messages = 0, flood = 0;
    {
        std::string text = role;
        std::replace(text.begin(), text.end(), '|', ' ');
        std::istringstream fields(text);
        fields >> server >> child >> messages >> flood;
    }
    Vorlix::KernelHandle go(CreateEventA(nullptr, TRUE, FALSE, (server + "-go").c_str()));
    ASSERT_EQ(WaitForSingleObject(go.get(), 30000), WAIT_OBJECT_0);
    Vorlix::IPCClient client(server);
    Vorlix::MailSlot raw(Vorlix::IPC_SENDER, server);
    for (int i = 0; i < messages; ++i) {
        ASSERT_TRUE(client.send("COMMAND", child, "message " + std::to_string(i) + std::string(200, '.'),
                                "Sender_" + child));
        if (flood != 0) {
            ASSERT_TRUE(raw.send(malformed(i)));
        }
    }
}

TEST_F(ServerFixture, RefusedBeforeTheServerExistsThenABurstWhileBusyArrivesInOnePoll)
{
    const std::string serverName = uniqueServer("burst");
    auto early = std::make_unique<Vorlix::IPCClient>(serverName);
    EXPECT_FALSE(early->send("COMMAND", "", "DIE", "")) << "no mailslot yet: refused, not thrown";

    startServer(serverName);
    Vorlix::KernelHandle release(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    {
        std::lock_guard<std::mutex> lock(seen.mutex);
        seen.holdOnText = "MARK";
        seen.release = release.get();
    }
    ASSERT_TRUE(early->send("COMMAND", "", "MARK", "")) << "the same client works now";
    startSenders(1, 3, false);
    // The handler holds the listener on the mark while the three arrive behind it.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return seenCount() == 1; }, 5s));
    releaseSendersAndWait(10s);
    SetEvent(release.get());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return seenCount() == 4; }, 5s));
    {
        std::lock_guard<std::mutex> lock(seen.mutex);
        seen.messages.erase(seen.messages.begin());
    }
    expectAllInOrder(1, 3);
    const auto counts = recorder->receivedCounts();
    EXPECT_NE(std::find(counts.begin(), counts.end(), 3), counts.end()) << "the three came in one poll";

    const auto start = std::chrono::steady_clock::now();
    server->stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2500ms);
    EXPECT_TRUE(recorder->has(1, "IPC: Stopped server \"" + serverName + "\"."));
    EXPECT_TRUE(recorder->has(1, "IPC: Exitited IPC listener."));
    // Wine: the mailslot's name lives on while a writer still has it open, so the writer goes first.
    early.reset();
    EXPECT_FALSE(Vorlix::IPCClient(serverName).send("COMMAND", "", "late", ""))
        << "the mailslot went with the listener";
    server.reset();
    EXPECT_TRUE(recorder->has(1, "IPC: Destroyed server \"" + serverName + "\"."));
}

// The listener sleeps until a message arrives rather than looking once a second: five messages,
// each sent once the one before was handled, take far less than the five seconds of five polls.
TEST_F(ServerFixture, EachMessageIsHandledAsItArrives)
{
    startServer(uniqueServer("prompt"));
    Vorlix::IPCClient client(name);
    const auto start = std::chrono::steady_clock::now();
    for (size_t i = 1; i <= 5; ++i) {
        ASSERT_TRUE(client.send("COMMAND", "", "one of five", ""));
        ASSERT_TRUE(TestSupport::waitUntil([&] { return seenCount() == i; }, 5s, 1ms)) << i;
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s) << "each waited for a poll";
    server->stop();
}

TEST_F(ServerFixture, FourSendingProcessesAtOnce)
{
    startServer(uniqueServer("four"));
    startSenders(4, 150, false);
    releaseSendersAndWait(60s);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return seenCount() == 600; }, 10s)) << seenCount();
    expectAllInOrder(4, 150);
    server->stop();
}

TEST_F(ServerFixture, FloodOfGoodAndMalformedDatagrams)
{
    startServer(uniqueServer("flood"));
    startSenders(2, 2500, true); // 10,000 datagrams, half of them not addressed to us
    releaseSendersAndWait(120s);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return seenCount() == 5000; }, 30s)) << seenCount();
    expectAllInOrder(2, 2500);
    for (int count : recorder->receivedCounts()) {
        EXPECT_LE(count, static_cast<int>(Vorlix::MailSlot::RECEIVE_MESSAGE_LIMIT)) << "bounded per poll";
    }
    // One line a second for the strays, not one each. The next stray's line a second after the
    // last one written names every one left out: one is sent every 1.5 s until the log tells of
    // every one sent.
    EXPECT_LE(recorder->countContaining("was not adressed to Vorlix"), 200u);
    size_t strays = 5000;
    auto lastSent = std::chrono::steady_clock::now();
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] {
            if (recorder->strayLinesAccountedFor() >= strays) {
                return true;
            }
            if (std::chrono::steady_clock::now() - lastSent >= 1500ms) {
                EXPECT_TRUE(Vorlix::MailSlot(Vorlix::IPC_SENDER, name)
                                .send("Other\x1B"
                                      "COMMAND\x1B"));
                ++strays;
                lastSent = std::chrono::steady_clock::now();
            }
            return false;
        },
        30s, 100ms))
        << recorder->strayLinesAccountedFor() << " of " << strays;
    EXPECT_EQ(recorder->strayLinesAccountedFor(), strays) << "every stray is a line or counted by one";

    Vorlix::IPCClient after(name);
    ASSERT_TRUE(after.send("COMMAND", "after", "flood", ""));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return seenCount() == 5001; }, 5s)) << "still polling";
    EXPECT_EQ(seenMessages().back().id, "after");
    server->stop();
}

TEST_F(ServerFixture, AThrowingHandlerDoesNotEndTheListener)
{
    startServer(uniqueServer("throwing"));
    {
        std::lock_guard<std::mutex> lock(seen.mutex);
        seen.throwOnText = "boom";
    }
    Vorlix::IPCClient client(name);
    ASSERT_TRUE(client.send("COMMAND", "", "boom", ""));
    ASSERT_TRUE(client.send("COMMAND", "", "next", ""));
    ASSERT_TRUE(Vorlix::MailSlot(Vorlix::IPC_SENDER, name).send("Vorlix"));
    ASSERT_TRUE(Vorlix::MailSlot(Vorlix::IPC_SENDER, name)
                    .send("Other\x1B"
                          "COMMAND\x1B"));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return seenCount() == 2; }, 5s));
    const auto messages = seenMessages();
    EXPECT_EQ(messages[0].text, "next") << "the message after the failing one is still delivered";
    EXPECT_EQ(messages[1].type, "") << "the addressee alone gives four empty fields";
    EXPECT_EQ(messages[1].id + messages[1].text + messages[1].sender, "");
    EXPECT_EQ(recorder->countContaining("IPC: The message handler failed: "), 1u);
    // Each may come in a wake-up of its own: the last one is seen once it is logged.
    EXPECT_TRUE(TestSupport::waitUntil(
        [&] { return recorder->has(4, "IPC: The message was not adressed to Vorlix. Ignoring it."); }, 5s));

    ASSERT_TRUE(client.send("COMMAND", "", "later", ""));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return seenCount() == 3; }, 5s)) << "still listening";
    server->stop();
}

TEST_F(ServerFixture, DestroyWithoutStopEndsTheListenerPolitely)
{
    const std::string serverName = uniqueServer("destroy");
    startServer(serverName);
    const auto start = std::chrono::steady_clock::now();
    server.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms);
    EXPECT_TRUE(recorder->has(4, "IPC: Received message to exit IPC listener."));
    EXPECT_TRUE(recorder->has(1, "IPC: Exitited IPC listener."));
    EXPECT_FALSE(Vorlix::IPCClient(serverName).send("COMMAND", "", "gone", ""));
}

namespace {

// What the server told its owner about its reachability, in order.
std::mutex reachabilityMutex;
std::vector<std::string> reachabilityReports;

void recordReachability(bool reachable, const std::string& reason)
{
    std::lock_guard<std::mutex> lock(reachabilityMutex);
    reachabilityReports.push_back(reachable ? "reachable" : "unreachable: " + reason);
}

std::vector<std::string> reachability()
{
    std::lock_guard<std::mutex> lock(reachabilityMutex);
    return reachabilityReports;
}

} // namespace

// Another process holds the name: the server says so once, keeps trying, ends at once on a stop,
// and never wakes the other's mailslot.
TEST_F(ServerFixture, NameAlreadyServedElsewhereIsToldAndTheStopIsPrompt)
{
    {
        std::lock_guard<std::mutex> lock(reachabilityMutex);
        reachabilityReports.clear();
    }
    const std::string serverName = uniqueServer("taken");
    Vorlix::MailSlot owner(Vorlix::IPC_RECEIVER, serverName);
    recorder = Vorlix::CountedHandle<RecordingDispatcher>(new RecordingDispatcher);
    server = std::make_unique<IPCServer>(serverName, recorder, recordingHandler, recordReachability);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !reachability().empty(); }, 5s));
    EXPECT_EQ(reachability(), std::vector<std::string>{"unreachable: the mailslot \"" + serverName +
                                                       "\" is held by another process"});
    EXPECT_EQ(recorder->countContaining("Unable to create"), 1u) << "logged once, not at every try";
    const auto start = std::chrono::steady_clock::now();
    server->stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s) << "the retry's wait ends on the stop";
    EXPECT_TRUE(recorder->has(1, "IPC: Stopped server \"" + serverName + "\"."));
    server.reset();
    std::list<std::string> intoTheOwner;
    owner.receive(intoTheOwner);
    EXPECT_TRUE(intoTheOwner.empty()) << "the stop woke a mailslot it does not own";

    // The next server of the process listens normally, and says so once it does.
    {
        std::lock_guard<std::mutex> lock(reachabilityMutex);
        reachabilityReports.clear();
    }
    recorder = Vorlix::CountedHandle<RecordingDispatcher>(new RecordingDispatcher);
    const std::string next = uniqueServer("after_taken");
    server = std::make_unique<IPCServer>(next, recorder, recordingHandler, recordReachability);
    EXPECT_TRUE(
        TestSupport::waitUntil([&] { return reachability() == std::vector<std::string>{"reachable"}; }, 5s))
        << ::testing::PrintToString(reachability());
    server->stop();
    server.reset();
    startServer(uniqueServer("after_taken_2"));
    server->stop();
    EXPECT_TRUE(recorder->has(1, "IPC: Stopped server \"" + name + "\"."));
}

// Once the other process lets the name go, the server makes its mailslot and is reachable.
TEST_F(ServerFixture, NameFreedByItsHolderIsTakenOver)
{
    {
        std::lock_guard<std::mutex> lock(reachabilityMutex);
        reachabilityReports.clear();
    }
    const std::string serverName = uniqueServer("freed");
    auto holder = std::make_unique<Vorlix::MailSlot>(Vorlix::IPC_RECEIVER, serverName);
    recorder = Vorlix::CountedHandle<RecordingDispatcher>(new RecordingDispatcher);
    server = std::make_unique<IPCServer>(serverName, recorder, recordingHandler, recordReachability);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return reachability().size() == 1; }, 5s));
    holder.reset();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return reachability().size() == 2; },
                                       std::chrono::milliseconds(IPCServer::NAME_RETRY_MS) + 10s));
    EXPECT_EQ(reachability().back(), "reachable");
    const size_t before = seenCount();
    ASSERT_TRUE(Vorlix::IPCClient(serverName).send("COMMAND", "", "after", ""));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return seenCount() == before + 1; }, 5s));
    server->stop();
}

// A server destroyed right after it was made: the listener may not have its message queue yet, so
// the destroy message cannot be posted and the thread job ends the listener by force, wherever it
// is (inside the heap, holding a copy of the logger). It must still end politely and let go of
// everything it holds.
TEST_F(ServerFixture, DestroyedRightAfterConstructionStillEndsPolitely)
{
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        const std::string serverName = uniqueServer("quick") + "_" + std::to_string(round);
        recorder = Vorlix::CountedHandle<RecordingDispatcher>(new RecordingDispatcher);
        server = std::make_unique<IPCServer>(serverName, recorder, recordingHandler);
        server.reset();
        EXPECT_TRUE(recorder->has(1, "IPC: Exitited IPC listener.")) << "the listener was ended by force";
        EXPECT_EQ(recorder.useCount(), 1) << "a killed listener leaks its logger unit";
    }
}
