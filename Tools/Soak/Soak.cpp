// Soak.cpp - fault and load runs against the real programs, each bounded in time and ending with
// one "PASS name: ..." or "FAIL name: ..." line.
//
// Win32 tool (run by `make soak`, not a test). Usage:
//   Soak kills <runs> <example installation dir>   random kills of Sedrin and of a file writer
//   Soak datagrams <count>                          malformed and well-formed datagrams at a watchdog
//   Soak storm <seconds>                            an application that exits at once, figures sampled
//   Soak logging <lines per process>                four processes logging to one rotating file
//   Soak faults <seconds>                           mixed mishaps at a watchdog with 5 applications
//   Soak reconfig-die <runs>                        RECONFIG then DIE, each run's exit bounded
// Roles started by the runs themselves: Soak writer <path>, Soak logger <path> <id> <lines>.
#include "File/FileBase.h"
#include "Foundation/Exception.h"
#include "IPC/IPCClient.h"
#include "IPC/IPCMessage.h"
#include "IPC/MailSlot.h"
#include "Logger/LogMessengerIPC.h"
#include "Logger/LogVocabulary.h"
#include "Logger/LoggerAgent.h"
#include "Logger/LoggerUnit.h"
#include "Soak/SedrinInstall.h"
#include "Soak/SoakSupport.h"
#include "Time/TimeSpan.h"
#include "VorlixSentinel/MonitorPolicy.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <list>
#include <map>
#include <random>
#include <set>
#include <thread>

namespace {

using namespace Soak;

// --- Random kills during saves -------------------------------------------------------------

std::string versionContent(int version)
{
    // Big enough that a save takes a while; both ends name the version, so a torn file shows.
    const std::string head = "version " + std::to_string(version) + "\n";
    return head + std::string(80000, static_cast<char>('a' + version % 26)) + "\nend " +
           std::to_string(version) + "\n";
}

int versionOf(const std::string& bytes)
{
    if (bytes.compare(0, 8, "version ") != 0) {
        return -1;
    }
    const int version = std::atoi(bytes.c_str() + 8);
    return bytes == versionContent(version) ? version : -1;
}

int writerRole(const std::string& path)
{
    int version = std::max(versionOf(readAll(path)), 0);
    for (;;) {
        Vorlix::FilePlain file(path);
        file.setLockPeriod(Vorlix::TimeSpan(1));
        try {
            file.open(Vorlix::FILE_WRITE | Vorlix::FILE_TRUNCATE | Vorlix::FILE_CREATE);
            file.write(versionContent(++version));
            file.close();
        } catch (const Vorlix::Exception&) {
            Sleep(20);
        }
    }
}

// Runs Sedrin to its end; its exit code.
uint32_t runSedrin(const std::string& arguments)
{
    Child sedrin;
    uint32_t code = 12345;
    if (sedrin.start("\"" + programDirectory() + "Sedrin.exe\" " + arguments)) {
        sedrin.wait(60000, code);
    }
    return code;
}

int kills(int runs, const std::string& exampleRoot)
{
    std::mt19937 random(static_cast<unsigned>(GetTickCount()));
    std::map<std::string, int> outcomes;
    bool whole = true;
    std::string failure;

    // The initializer: each run sets the value to a new text; the file must afterwards be the
    // whole old or the whole new version, byte for byte.
    SedrinInstallation install(exampleRoot, 200000);
    if (runSedrin("-r \"" + install.root() + "\"") != 0) {
        result(false, "kills", "Sedrin could not set the root");
        return 1;
    }
    std::string current = readAll(install.component());
    const std::string key = "<Value type=\"timespan\">";
    const auto withValue = [&](const std::string& bytes, const std::string& value) {
        std::string out = bytes;
        const size_t at = out.find(key) + key.size();
        out.replace(at, out.find('<', at) - at, value);
        return out;
    };
    // Under Wine a run's save lasts about a millisecond and most runs end within a fixed delay from
    // their start, so such kills rarely hit a save; and a Sleep overshoots it. Each run is killed
    // within 0.4 ms after its lock file appears, timed by spinning.
    const std::string lockPath = install.component() + ".lock";
    const auto lockSeen = [&](const Child& sedrin) {
        while (sedrin.running()) {
            if (GetFileAttributesA(lockPath.c_str()) != INVALID_FILE_ATTRIBUTES) {
                return true;
            }
            Sleep(1);
        }
        return false;
    };
    std::uniform_int_distribution<int> sedrinKill(0, 400); // microseconds
    int sedrinKilled = 0;
    int sedrinInSave = 0;
    for (int run = 0; run < runs / 2; ++run) {
        const std::string value = "PT" + std::to_string(run + 10) + "S";
        const std::string next = withValue(current, value);
        Child sedrin;
        sedrin.start("\"" + programDirectory() + "Sedrin.exe\" -c \"sentinel.checkInterval=" + value + "\"");
        if (lockSeen(sedrin)) {
            const auto at = std::chrono::steady_clock::now() + std::chrono::microseconds(sedrinKill(random));
            while (std::chrono::steady_clock::now() < at) {
            }
        }
        const bool killed = sedrin.running();
        sedrin.kill();
        sedrinKilled += killed ? 1 : 0;
        const std::string found = readAll(install.component());
        if (found == current) {
            outcomes[killed ? "sedrin old" : "sedrin old (ended)"]++;
        } else if (found == next) {
            outcomes[killed ? "sedrin new" : "sedrin new (ended)"]++;
            current = next;
        } else {
            whole = false;
            failure = "Sedrin run " + std::to_string(run) + " left a torn file";
            break;
        }
        // A lock left by a killed run expires after its period; the soak does not wait for that.
        if (DeleteFileA(lockPath.c_str())) {
            outcomes["sedrin lock left"]++;
            sedrinInSave += killed ? 1 : 0;
        }
    }
    // A writer through the file objects, killed at random moments.
    ScratchDir dir("vlxwriter");
    const std::string path = dir.path + "crash.xml";
    writeAll(path, versionContent(0));
    int previous = 0;
    std::uniform_int_distribution<int> writerKill(20, 300);
    for (int run = 0; whole && run < runs - runs / 2; ++run) {
        Child writer;
        writer.start("\"" + programDirectory() + "Soak.exe\" writer \"" + path + "\"");
        Sleep(static_cast<DWORD>(writerKill(random)));
        writer.kill();
        const int found = versionOf(readAll(path));
        if (found < previous) {
            whole = false;
            failure = "writer run " + std::to_string(run) + " left no whole version";
            break;
        }
        outcomes[found == previous ? "writer old" : "writer new"]++;
        previous = found;
        if (DeleteFileA((path + ".lock").c_str())) {
            outcomes["writer lock left"]++;
        }
    }
    // Only kills that ended a running save count: runs that ended first prove nothing.
    const bool enoughKills = !whole || (sedrinKilled * 2 >= runs / 2 && sedrinInSave > 0);
    if (!enoughKills) {
        whole = false;
        failure = "only " + std::to_string(sedrinKilled) + " of " + std::to_string(runs / 2) +
                  " Sedrin runs were killed, " + std::to_string(sedrinInSave) + " of them inside a save";
    }

    std::string details = std::to_string(runs) + " runs; sedrin killed=" + std::to_string(sedrinKilled) + ";";
    for (const auto& outcome : outcomes) {
        details += " " + outcome.first + "=" + std::to_string(outcome.second);
    }
    result(whole, "kills", whole ? details : failure + "; " + details);
    return whole ? 0 : 1;
}

// --- Datagrams at a running watchdog ---------------------------------------------------------

std::string randomBytes(std::mt19937& random, size_t length)
{
    std::uniform_int_distribution<int> byte(0, 255);
    std::string out(length, '\0');
    for (char& c : out) {
        c = static_cast<char>(byte(random));
    }
    return out;
}

bool logHas(const std::string& path, const std::string& text)
{
    return readAll(path).find(text) != std::string::npos;
}

int datagrams(int count)
{
    WatchdogInstallation install({{"recorder", "Recorder", ""}}, 3);
    Child watchdog;
    if (!install.startWatchdog(watchdog)) {
        result(false, "datagrams", "cannot start the watchdog");
        return 1;
    }
    ReferenceApp::Probe probe("SoakProbe");
    const uint32_t first = probe.waitForProcess("Recorder", 20s);
    const std::string server = SentinelProtocol::watchdogServer(ReferenceApp::userTag());
    Vorlix::MailSlot raw(Vorlix::IPC_SENDER, server);
    Vorlix::IPCClient client(server);
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> kind(0, 9);
    std::uniform_int_distribution<int> length(0, 400);
    const char* const types[] = {"COMMAND", "REPLY", "RUN_PROG", "LOGMSG", "", "COMMAND\x1B"};
    const char* const texts[] = {"STATUS_CHECK",
                                 "RUN_PROG",
                                 "RUN_PROG|",
                                 "RUN_PROGa|b|c",
                                 "FLY",
                                 "",
                                 "STATUS_CHECK\r\nFATAL forged",
                                 "1,2",
                                 "x,y",
                                 "99999999999999999999,1"};
    int sent = 0;
    for (int i = 0; i < count; ++i) {
        try {
            switch (kind(random)) {
            case 0:
            case 1:
                raw.send(randomBytes(random, static_cast<size_t>(length(random))));
                break;
            case 2: // the product's word, then garbage
                raw.send("Vorlix" + randomBytes(random, static_cast<size_t>(length(random))));
                break;
            case 3: // well formed but truncated at a random place
            {
                const std::string whole = Vorlix::buildMessage("COMMAND", "", "STATUS_CHECK", "Soak");
                raw.send(whole.substr(0, static_cast<size_t>(length(random)) % (whole.size() + 1)));
                break;
            }
            default: {
                const std::string type = types[random() % (sizeof types / sizeof types[0])];
                const std::string text = texts[random() % (sizeof texts / sizeof texts[0])];
                client.send(type, random() % 2 ? "SEND_PROCESS_INFO" : "", text, "Soak" + std::to_string(i));
                break;
            }
            }
            ++sent;
        } catch (const Vorlix::Exception&) {
            // A full mailslot refuses a write: the sender's problem, not the watchdog's.
        }
        if (i % 200 == 199) {
            Sleep(100); // the watchdog reads once a second; let the mailslot drain now and then
        }
    }
    // Afterwards every command is obeyed: a check, a reconfiguration, a restart and DIE.
    const bool alive = watchdog.running();
    client.send("COMMAND", "", "STATUS_CHECK", "SoakAfter");
    const bool checked =
        waitUntil([&] { return logHas(install.debugLog(), "Was checked by SoakAfter."); }, 60s);
    client.send("COMMAND", "", "RECONFIG", "SoakAfter");
    const bool reconfigured =
        waitUntil([&] { return logHas(install.debugLog(), "Finished reconfiguring."); }, 60s);
    const uint32_t now = probe.processId("Recorder", 3s);
    bool restarted = false;
    if (now != 0) {
        killProcess(now);
        restarted = probe.waitForProcess("Recorder", 30s, now) != 0;
    }
    const uint32_t code = stopWatchdog(watchdog);
    const bool passed = first != 0 && alive && checked && reconfigured && restarted && code == 0;
    result(passed, "datagrams",
           std::to_string(sent) + " of " + std::to_string(count) + " datagrams sent; alive " +
               (alive ? "yes" : "no") + ", STATUS_CHECK " + (checked ? "obeyed" : "lost") + ", RECONFIG " +
               (reconfigured ? "obeyed" : "lost") + ", restart " + (restarted ? "done" : "missing") +
               ", DIE exit code " + std::to_string(static_cast<int32_t>(code)));
    for (const char* app : {"Recorder"}) {
        if (const uint32_t pid = probe.processId(app, 500ms)) {
            killProcess(pid);
        }
    }
    return passed ? 0 : 1;
}

// --- Mixed mishaps at a watchdog --------------------------------------------------------------

// What the sampler sees of the applications: no program ever runs twice, and a killed one is back
// within one check period.
class FaultSampler {
public:
    explicit FaultSampler(const std::vector<std::string>& watched) : programs(watched) {}

    void kill(const std::string& program, uint32_t pid)
    {
        std::lock_guard<std::mutex> hold(lock);
        killed[program] = {pid, std::chrono::steady_clock::now()};
        killProcess(pid);
        ++kills;
    }

    bool awaiting(const std::string& program)
    {
        std::lock_guard<std::mutex> hold(lock);
        return killed.count(program) != 0;
    }

    // While the run stops and starts the watchdog on purpose, nothing is judged: the kills still
    // awaited are forgotten (no watchdog runs to bring them back), and the ends and starts of
    // the applications around the restart are not taken for late returns or doubles.
    void pause()
    {
        std::lock_guard<std::mutex> hold(lock);
        paused = true;
        killed.clear();
    }

    void resume()
    {
        std::lock_guard<std::mutex> hold(lock);
        paused = false;
    }

    void sample()
    {
        std::lock_guard<std::mutex> hold(lock);
        if (paused) {
            return;
        }
        ++samples;
        const auto now = std::chrono::steady_clock::now();
        for (const std::string& program : programs) {
            const std::vector<uint32_t> running = ReferenceApp::processesNamed(program + ".exe");
            if (running.size() > 1) {
                ++doubled;
                if (firstDoubled.empty()) {
                    firstDoubled = program + " ran " + std::to_string(running.size()) + " times";
                }
            }
            const auto it = killed.find(program);
            if (it == killed.end()) {
                continue;
            }
            const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(now - it->second.at);
            const bool back = !running.empty() && running.front() != it->second.pid;
            if (back) {
                worstReturn = std::max(worstReturn, waited);
                killed.erase(it);
            } else if (waited > kReturnDeadline) {
                ++late;
                if (firstLate.empty()) {
                    firstLate = program + " not back after " + std::to_string(waited.count()) + " ms";
                }
                killed.erase(it);
            }
        }
    }

    // One check period and the time a start takes on a loaded machine.
    static constexpr std::chrono::milliseconds kReturnDeadline{7000};

    std::mutex lock;
    int samples = 0, kills = 0, doubled = 0, late = 0;
    std::chrono::milliseconds worstReturn{0};
    std::string firstDoubled, firstLate;

private:
    struct Kill {
        uint32_t pid;
        std::chrono::steady_clock::time_point at;
    };
    std::vector<std::string> programs;
    std::map<std::string, Kill> killed;
    bool paused = false;
};

// Writes each text as one datagram straight into the mailslot at `slotPath`, as any local process
// can: no write guard is taken. How many were written.
int writeRaw(const std::string& slotPath, const std::vector<std::string>& texts)
{
    Vorlix::FileHandle slot(CreateFileA(slotPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    int written = 0;
    for (const std::string& text : texts) {
        DWORD bytes = 0;
        if (!slot ||
            !WriteFile(slot.get(), text.c_str(), static_cast<DWORD>(text.size() + 1), &bytes, nullptr)) {
            break;
        }
        ++written;
    }
    return written;
}

// True while another process holds the machine's mailslot write guard.
bool guardHeldElsewhere()
{
    Vorlix::Monopoly guard(Vorlix::MailSlot::WRITE_GUARD_NAME);
    if (!guard.acquire()) {
        return true;
    }
    guard.release();
    return false;
}

// Milliseconds of the system clock, as process creation times are given.
int64_t systemMs()
{
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    return static_cast<int64_t>((static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime) /
           10000;
}

int64_t msSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
        .count();
}

// What the mishaps at the edges of the watchdog's promises found: a DIE while it starts its
// applications, a crash while another process holds the write guard and operators' answers wait,
// a burst of restart requests for one application.
struct EdgeFigures {
    int earlyDies = 0, leftRunning = 0, dieHangs = 0, dieCodes = 0;
    int64_t worstDieExitMs = 0;
    int guardRounds = 0, guardLate = 0, requestsWritten = 0;
    int64_t worstGuardRestartMs = 0;
    int floods = 0, floodsChurned = 0, floodsWithoutRestart = 0;
    size_t worstFloodStarts = 0;
    std::string firstProblem;

    void problem(const std::string& what)
    {
        if (firstProblem.empty()) {
            firstProblem = what;
        }
    }

    bool passed() const
    {
        return earlyDies > 0 && leftRunning == 0 && dieHangs == 0 && dieCodes == 0 && guardRounds > 0 &&
               guardLate == 0 && floods > 0 && floodsChurned == 0;
    }

    std::string text() const
    {
        return "; early DIE " + std::to_string(earlyDies) + " rounds: applications left " +
               std::to_string(leftRunning) + ", no exit " + std::to_string(dieHangs) + ", other exit codes " +
               std::to_string(dieCodes) + ", worst exit after DIE " + std::to_string(worstDieExitMs) +
               " ms; held guard with 64 requests " + std::to_string(guardRounds) + " rounds (" +
               std::to_string(requestsWritten) + " written): worst restart " +
               std::to_string(worstGuardRestartMs) + " ms, late " + std::to_string(guardLate) +
               "; RESTART_APP floods " + std::to_string(floods) + ": most new processes " +
               std::to_string(worstFloodStarts) + ", more than one " + std::to_string(floodsChurned) +
               ", none " + std::to_string(floodsWithoutRestart) +
               (firstProblem.empty() ? "" : " (" + firstProblem + ")");
    }
};

// A restart under the held guard must come well inside one check period.
constexpr std::chrono::milliseconds kGuardRestartBound{2500};
// An application that can be told to end has that long after the watchdog's exit to be gone.
constexpr std::chrono::milliseconds kLeftRunningBound{5000};
constexpr DWORD kDieExitMs = 25000;

int faults(int seconds)
{
    // Five applications; the fifth crashes 3 s after each start, so it is restarted at every check.
    const std::vector<WatchdogInstallation::App> apps = {{"alpha", "Alpha", ""},
                                                         {"bravo", "Bravo", ""},
                                                         {"charlie", "Charlie", ""},
                                                         {"delta", "Delta", ""},
                                                         {"looper", "Looper", "crash-after=3\n"}};
    WatchdogInstallation install(apps, 2);
    const std::string confFile = install.conf() + "sentinel.conf";
    const std::string goodConf = readAll(confFile);
    Child watchdog;
    if (!install.startWatchdog(watchdog)) {
        result(false, "faults", "cannot start the watchdog");
        return 1;
    }
    std::vector<std::string> programs;
    for (const auto& app : apps) {
        programs.push_back(app.name);
    }
    FaultSampler sampler(programs);
    // Every application is up before the mishaps start.
    const bool started = waitUntil(
        [&] {
            for (size_t i = 0; i + 1 < programs.size(); ++i) {
                if (ReferenceApp::processesNamed(programs[i] + ".exe").empty()) {
                    return false;
                }
            }
            return true;
        },
        30s);

    std::atomic<bool> done{false};
    std::thread sampling([&] {
        while (!done) {
            sampler.sample();
            std::this_thread::sleep_for(250ms);
        }
    });

    const std::string server = SentinelProtocol::watchdogServer(ReferenceApp::userTag());
    const std::string slotPath = "\\\\.\\mailslot\\" + server;
    std::mt19937 random(4242);
    std::map<std::string, int> mishaps;
    Child holder;
    auto send = [&](const std::string& text) {
        Vorlix::IPCClient client(server);
        return client.send("COMMAND", "", text, "SoakFaults");
    };

    EdgeFigures edges;
    // The watchdog's log as it stood at the first problem of these mishaps, kept outside the
    // installation (which goes at the end), to tell the product's fault from the machine's.
    const auto keepLog = [&]() -> std::string {
        if (!edges.firstProblem.empty()) {
            return "";
        }
        char base[MAX_PATH] = {};
        GetTempPathA(MAX_PATH, base);
        const std::string kept =
            std::string(base) + "SoakFaults" + std::to_string(GetCurrentProcessId()) + ".log";
        return writeAll(kept, readAll(install.debugLog())) ? "; log kept in " + kept : "";
    };
    // The operators' answers find a mailslot of ours, so that they wait for the write guard like
    // any answer does; what arrives is thrown away after each mishap.
    const std::string answersName = "SoakAnswers" + std::to_string(GetCurrentProcessId());
    Vorlix::MailSlot answers(Vorlix::IPC_RECEIVER, answersName);
    const auto dropAnswers = [&] {
        std::list<std::string> taken;
        do {
            taken.clear();
            answers.receive(taken);
        } while (!taken.empty());
    };
    const auto processesLeft = [&] {
        size_t count = 0;
        for (const std::string& program : programs) {
            count += ReferenceApp::processesNamed(program + ".exe").size();
        }
        return count;
    };
    const auto killLeft = [&] {
        for (const std::string& program : programs) {
            for (const uint32_t pid : ReferenceApp::processesNamed(program + ".exe")) {
                killProcess(pid);
            }
        }
    };
    // DIE written past the write guard (another process may hold it), then the watchdog's exit
    // and the end of every application; `what` names the DIE in the figures.
    const auto dieAndCount = [&](const std::string& what, std::chrono::steady_clock::time_point told) {
        uint32_t code = 12345;
        if (!watchdog.wait(kDieExitMs, code)) {
            ++edges.dieHangs;
            edges.problem(what + ": no exit within 25 s");
            watchdog.kill();
        } else {
            edges.worstDieExitMs = std::max(edges.worstDieExitMs, msSince(told));
            if (code != 0) {
                ++edges.dieCodes;
                edges.problem(what + ": exit code " + std::to_string(static_cast<int32_t>(code)));
            }
        }
        if (!waitUntil([&] { return processesLeft() == 0; }, kLeftRunningBound, 20ms)) {
            const size_t left = processesLeft();
            const std::string kept = keepLog();
            edges.leftRunning += static_cast<int>(left);
            edges.problem(what + ": " + std::to_string(left) + " application(s) outlived the watchdog" +
                          kept);
        }
        killLeft();
    };
    const std::string dieText = Vorlix::buildMessage("COMMAND", "", "DIE", "SoakFaults");
    // The running watchdog is told DIE; a new one is started and told DIE 0 to 300 ms after its
    // mailslot appears, while it starts its applications; then one is started for the rest of
    // the run. False when the watchdog cannot be started again.
    const auto earlyDie = [&] {
        sampler.pause();
        const auto told = std::chrono::steady_clock::now();
        if (writeRaw(slotPath, {dieText}) != 1) {
            edges.problem("the DIE before an early DIE could not be written");
        }
        dieAndCount("DIE before an early DIE", told);
        if (!install.startWatchdog(watchdog)) {
            return false;
        }
        if (!waitUntil([&] { return Vorlix::MailSlot::isServed(server); }, 20s, 1ms)) {
            edges.problem("a new watchdog's mailslot did not appear in 20 s");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(random() % 301)); // the moment, not a wait
        const auto early = std::chrono::steady_clock::now();
        if (writeRaw(slotPath, {dieText}) != 1) {
            edges.problem("an early DIE could not be written");
        }
        dieAndCount("early DIE", early);
        ++edges.earlyDies;
        if (!install.startWatchdog(watchdog)) {
            return false;
        }
        const bool up = waitUntil(
            [&] {
                for (const std::string& program : programs) {
                    if (ReferenceApp::processesNamed(program + ".exe").empty()) {
                        return false;
                    }
                }
                return true;
            },
            30s);
        sampler.resume();
        return up;
    };
    // Another process holds the write guard; 64 operators' requests wait for answers that cannot
    // be written; the application that has run longest is killed and must be back well inside a
    // check period. Then the guard is let go.
    const auto heldGuardWithRequests = [&] {
        std::string program;
        uint32_t pid = 0;
        int64_t created = 0;
        for (size_t i = 0; i + 1 < programs.size(); ++i) {
            const std::vector<uint32_t> running = ReferenceApp::processesNamed(programs[i] + ".exe");
            const int64_t at = running.size() == 1 ? ReferenceApp::processCreationMs(running.front()) : 0;
            if (at != 0 && !sampler.awaiting(programs[i]) && (created == 0 || at < created)) {
                program = programs[i];
                pid = running.front();
                created = at;
            }
        }
        if (program.empty()) {
            return;
        }
        holder.kill(); // a shorter hold of another mishap gives way to this one
        if (!holder.start("\"" + programDirectory() + "JobHelper.exe\" hold \"" +
                          Vorlix::MailSlot::WRITE_GUARD_NAME + "\" 120") ||
            !waitUntil(guardHeldElsewhere, 10s)) {
            holder.kill();
            edges.problem("the write guard could not be taken by the holder");
            return;
        }
        edges.requestsWritten += writeRaw(
            slotPath,
            std::vector<std::string>(64, Vorlix::buildMessage("COMMAND", "", "REPORT", answersName)));
        // A restart comes at the earliest one check period after the start.
        const int64_t age = systemMs() - created;
        const int64_t spacing = SentinelPolicy::kRestartSpacingMs + 500;
        if (age < spacing) {
            std::this_thread::sleep_for(std::chrono::milliseconds(spacing - age));
        }
        sampler.kill(program, pid);
        const auto killed = std::chrono::steady_clock::now();
        const bool back = waitUntil(
            [&] {
                for (const uint32_t now : ReferenceApp::processesNamed(program + ".exe")) {
                    if (now != pid) {
                        return true;
                    }
                }
                return false;
            },
            10s, 10ms);
        const int64_t waited = msSince(killed);
        edges.worstGuardRestartMs = std::max(edges.worstGuardRestartMs, waited);
        if (!back || waited > kGuardRestartBound.count()) {
            ++edges.guardLate;
            const std::string kept = keepLog();
            edges.problem("under the held guard " + program + " (process " + std::to_string(pid) +
                          (back ? ") came back after " : ") not back after ") + std::to_string(waited) +
                          " ms" + kept);
        }
        ++edges.guardRounds;
        holder.kill();
        dropAnswers();
    };
    // 200 RESTART_APP for one running application in one burst: at most one new process of it in
    // the next 8 s.
    const auto restartFlood = [&] {
        std::string program;
        uint32_t pid = 0;
        for (size_t i = random() % (programs.size() - 1), tried = 0; tried + 1 < programs.size();
             i = (i + 1) % (programs.size() - 1), ++tried) {
            const std::vector<uint32_t> running = ReferenceApp::processesNamed(programs[i] + ".exe");
            if (running.size() == 1 && !sampler.awaiting(programs[i])) {
                program = programs[i];
                pid = running.front();
                break;
            }
        }
        if (program.empty()) {
            return;
        }
        writeRaw(slotPath, std::vector<std::string>(
                               200, Vorlix::buildMessage("COMMAND", program, "RESTART_APP", answersName)));
        std::set<uint32_t> fresh;
        const auto end = std::chrono::steady_clock::now() + 8s;
        while (std::chrono::steady_clock::now() < end) {
            for (const uint32_t now : ReferenceApp::processesNamed(program + ".exe")) {
                if (now != pid) {
                    fresh.insert(now);
                }
            }
            std::this_thread::sleep_for(20ms);
        }
        ++edges.floods;
        edges.worstFloodStarts = std::max(edges.worstFloodStarts, fresh.size());
        if (fresh.size() > 1) {
            ++edges.floodsChurned;
            const std::string kept = keepLog();
            edges.problem("a flood started " + program + " " + std::to_string(fresh.size()) + " times" +
                          kept);
        } else if (fresh.empty()) {
            ++edges.floodsWithoutRestart;
        }
        dropAnswers();
    };
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    bool restarted = true;
    while (std::chrono::steady_clock::now() < end && watchdog.running() && restarted) {
        switch (random() % 12) {
        case 0: { // datagrams of no bytes at all
            Vorlix::FileHandle slot(CreateFileA(slotPath.c_str(), GENERIC_WRITE,
                                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                                FILE_ATTRIBUTE_NORMAL, nullptr));
            DWORD written = 0;
            for (int i = 0; slot && i < 3; ++i) {
                WriteFile(slot.get(), "", 0, &written, nullptr);
            }
            mishaps["empty datagrams"]++;
            break;
        }
        case 1: { // an oversized datagram of random bytes
            try {
                Vorlix::MailSlot raw(Vorlix::IPC_SENDER, server);
                raw.send(randomBytes(random, 60000 + random() % 5000));
            } catch (const Vorlix::Exception&) {
                // Refused by a full or busy mailslot: the sender's problem.
            }
            mishaps["oversized datagram"]++;
            break;
        }
        case 2: // a configuration with a syntax error, re-read, then put right again
            writeAll(confFile, goodConf.substr(0, goodConf.size() / 2) + "\n}\n}\n");
            send("RECONFIG");
            std::this_thread::sleep_for(1500ms);
            writeAll(confFile, goodConf);
            mishaps["broken RECONFIG"]++;
            break;
        case 3:
            send("RECONFIG");
            mishaps["good RECONFIG"]++;
            break;
        case 4: // another process holds the machine's mailslot write guard for a while
            if (!holder.running()) {
                holder.start("\"" + programDirectory() + "JobHelper.exe\" hold \"" +
                             Vorlix::MailSlot::WRITE_GUARD_NAME + "\" " + std::to_string(8 + random() % 10));
                mishaps["guard held"]++;
            }
            break;
        case 5: // DIE while a new watchdog starts its applications
        case 6:
            restarted = earlyDie();
            break;
        case 7: // a crash while the guard is held and operators' requests wait
            heldGuardWithRequests();
            break;
        case 8: // a burst of restart requests for one application
            restartFlood();
            break;
        default: { // an application killed
            const std::string& program = programs[random() % (programs.size() - 1)];
            const std::vector<uint32_t> running = ReferenceApp::processesNamed(program + ".exe");
            if (running.size() == 1 && !sampler.awaiting(program)) {
                sampler.kill(program, running.front());
                mishaps["kill"]++;
            }
            break;
        }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1000 + random() % 2000));
    }
    // Everything put right; then the last killed ones must come back, and DIE must work.
    holder.kill();
    writeAll(confFile, goodConf);
    std::this_thread::sleep_for(FaultSampler::kReturnDeadline + 1s);
    done = true;
    sampling.join();
    const bool alive = watchdog.running();
    const uint32_t code = stopWatchdog(watchdog);
    for (const std::string& program : programs) {
        for (const uint32_t pid : ReferenceApp::processesNamed(program + ".exe")) {
            killProcess(pid);
        }
    }
    const std::string log = readAll(install.debugLog());
    size_t fatal = 0;
    for (size_t at = log.find("\nFATAL"); at != std::string::npos; at = log.find("\nFATAL", at + 1)) {
        ++fatal;
    }
    const bool passed = started && restarted && alive && sampler.kills > 0 && sampler.doubled == 0 &&
                        sampler.late == 0 && code == 0 && edges.passed();
    std::string details = std::to_string(seconds) + " s, " + std::to_string(sampler.samples) + " samples;";
    for (const auto& mishap : mishaps) {
        details += " " + mishap.first + "=" + std::to_string(mishap.second);
    }
    details += "; two processes seen " + std::to_string(sampler.doubled) + " times" +
               (sampler.firstDoubled.empty() ? "" : " (" + sampler.firstDoubled + ")") +
               "; not back in time " + std::to_string(sampler.late) +
               (sampler.firstLate.empty() ? "" : " (" + sampler.firstLate + ")") + "; worst return " +
               std::to_string(sampler.worstReturn.count()) + " ms; FATAL lines " + std::to_string(fatal) +
               "; DIE exit code " + std::to_string(static_cast<int32_t>(code)) + edges.text() +
               (started ? "" : "; the applications did not all start") +
               (restarted ? "" : "; the watchdog did not start again after an early DIE");
    result(passed, "faults", details);
    return passed ? 0 : 1;
}

// --- RECONFIG then DIE ---------------------------------------------------------------------------

size_t occurrences(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// A watchdog with two applications, started, reconfigured and told DIE, again and again: each run
// must end with exit code 0 within 20 s and leave no application running. The reconfiguration runs
// on the status monitor thread, whose end once hung the process's exit.
int reconfigDie(int runs)
{
    const std::vector<std::string> programs = {"alpha", "bravo"};
    WatchdogInstallation install({{"alpha", "Alpha", ""}, {"bravo", "Bravo", ""}}, 2);
    const std::string server = SentinelProtocol::watchdogServer(ReferenceApp::userTag());
    // How many of the programs have a process now.
    const auto running = [&] {
        size_t count = 0;
        for (const std::string& program : programs) {
            count += ReferenceApp::processesNamed(program + ".exe").empty() ? 0 : 1;
        }
        return count;
    };
    constexpr DWORD kExitDeadlineMs = 20000;
    int hangs = 0, badCodes = 0, orphaned = 0, notReady = 0;
    std::vector<int64_t> exitMs;
    std::string firstProblem;
    const auto problem = [&](int run, const std::string& what) {
        if (firstProblem.empty()) {
            firstProblem = "run " + std::to_string(run) + ": " + what;
        }
    };
    for (int run = 0; run < runs; ++run) {
        Child watchdog;
        if (!install.startWatchdog(watchdog)) {
            result(false, "reconfig-die", "cannot start the watchdog");
            return 1;
        }
        // The RECONFIG comes once both applications run, and DIE once it has been applied.
        const size_t reconfigured = occurrences(readAll(install.debugLog()), "Finished reconfiguring.");
        bool ready = waitUntil([&] { return running() == programs.size(); }, 20s);
        Vorlix::IPCClient client(server);
        ready =
            ready && client.send("COMMAND", "", "RECONFIG", "SoakReconfigDie") &&
            waitUntil(
                [&] {
                    return occurrences(readAll(install.debugLog()), "Finished reconfiguring.") > reconfigured;
                },
                20s);
        if (!ready) {
            ++notReady;
            problem(run, "the applications or the reconfiguration did not come in time");
        }
        const auto told = std::chrono::steady_clock::now();
        client.send("COMMAND", "", "DIE", "SoakReconfigDie");
        uint32_t code = 12345;
        if (!watchdog.wait(kExitDeadlineMs, code)) {
            ++hangs;
            problem(run, "no exit within 20 s");
            watchdog.kill();
        } else {
            exitMs.push_back(
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - told)
                    .count());
            if (code != 0) {
                ++badCodes;
                problem(run, "exit code " + std::to_string(static_cast<int32_t>(code)));
            }
        }
        if (!waitUntil([&] { return running() == 0; }, 10s)) {
            ++orphaned;
            problem(run, "an application outlived the watchdog");
        }
        for (const std::string& program : programs) {
            for (const uint32_t pid : ReferenceApp::processesNamed(program + ".exe")) {
                killProcess(pid);
            }
        }
        if ((run + 1) % 25 == 0) {
            std::printf("  %d runs, %d hangs\n", run + 1, hangs);
            std::fflush(stdout);
        }
    }
    std::sort(exitMs.begin(), exitMs.end());
    const int64_t median = exitMs.empty() ? -1 : exitMs[exitMs.size() / 2];
    const int64_t worst = exitMs.empty() ? -1 : exitMs.back();
    const bool passed = hangs == 0 && badCodes == 0 && orphaned == 0 && notReady == 0;
    result(passed, "reconfig-die",
           std::to_string(runs) + " runs: hangs " + std::to_string(hangs) + ", other exit codes " +
               std::to_string(badCodes) + ", applications left " + std::to_string(orphaned) + ", not ready " +
               std::to_string(notReady) + "; exit after DIE median " + std::to_string(median) +
               " ms, worst " + std::to_string(worst) + " ms" +
               (firstProblem.empty() ? "" : " (" + firstProblem + ")"));
    return passed ? 0 : 1;
}

// --- Restart storm ---------------------------------------------------------------------------

int storm(int seconds)
{
    WatchdogInstallation install({{"quitter", "Quitter", "exit-now=1\n"}}, 1);
    Child watchdog;
    if (!install.startWatchdog(watchdog)) {
        result(false, "storm", "cannot start the watchdog");
        return 1;
    }
    std::vector<ProcessFigures> samples;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end && watchdog.running()) {
        std::this_thread::sleep_for(10s);
        samples.push_back(install.figures(watchdog));
        std::printf("  %3zu: private %llu KiB, handles %u\n", samples.size(),
                    static_cast<unsigned long long>(samples.back().privateBytes / 1024),
                    samples.back().handles);
        std::fflush(stdout);
    }
    const bool alive = watchdog.running();
    const size_t restarts = [&] {
        const std::string log = readAll(install.debugLog());
        size_t n = 0;
        // WARNING 7 of the watchdog's module, whatever its catalogue text.
        for (size_t at = log.find("(20.23.07)"); at != std::string::npos;
             at = log.find("(20.23.07)", at + 1)) {
            ++n;
        }
        return n;
    }();
    const uint32_t code = stopWatchdog(watchdog);
    // Flat: after the first minute's warm-up, the last third of the samples stays within 128 KiB
    // and 4 handles of the level reached at the end of the warm-up.
    bool flat = samples.size() >= 9;
    uint64_t base = 0, peak = 0;
    uint32_t baseHandles = 0, peakHandles = 0;
    if (flat) {
        base = samples[5].privateBytes;
        baseHandles = samples[5].handles;
        for (size_t i = samples.size() * 2 / 3; i < samples.size(); ++i) {
            peak = std::max(peak, samples[i].privateBytes);
            peakHandles = std::max(peakHandles, samples[i].handles);
        }
        // Figures of 0 were not read (no host process, no handle table): nothing was checked.
        flat = base > 0 && baseHandles > 0 && peak <= base + 128 * 1024 && peakHandles <= baseHandles + 4;
    }
    const bool passed = alive && flat && restarts > 0 && code == 0;
    result(passed, "storm",
           std::to_string(seconds) + " s, " + std::to_string(restarts) + " restarts logged; private " +
               std::to_string(base / 1024) + " -> max " + std::to_string(peak / 1024) + " KiB, handles " +
               std::to_string(baseHandles) + " -> max " + std::to_string(peakHandles) + ", exit code " +
               std::to_string(static_cast<int32_t>(code)));
    return passed ? 0 : 1;
}

// --- Several processes logging to one file ---------------------------------------------------

int loggerRole(const std::string& path, const std::string& id, int lines)
{
    Vorlix::setRotationScheme(Vorlix::ROTATE_SIZE);
    Vorlix::setDebugThreshold(5);
    Vorlix::CountedHandle<Vorlix::LogMessengerIPC> messenger(new Vorlix::LogMessengerIPC);
    messenger->open(path);
    // After the agent exists: its construction sets the limit back to 10 MiB.
    Vorlix::setRotationSizeLimit(1); // MiB
    Vorlix::LoggerUnit unit(
        Vorlix::CountedHandle<Vorlix::LogDispatcher>(new Vorlix::LogDispatcher(20, messenger)), 23);
    const std::string filler(150, '.');
    int failed = 0;
    for (int i = 0; i < lines; ++i) {
        if (!unit.debug(3, "soak " + id + " " + std::to_string(i) + " " + filler + " done")) {
            ++failed;
        }
    }
    return failed == 0 ? 0 : 1;
}

int logging(int lines)
{
    ScratchDir dir("vlxlog");
    const std::string path = dir.path + "Shared.log";
    std::vector<std::unique_ptr<Child>> loggers;
    for (int p = 0; p < 4; ++p) {
        loggers.emplace_back(new Child);
        loggers.back()->start("\"" + programDirectory() + "Soak.exe\" logger \"" + path + "\" P" +
                              std::to_string(p) + " " + std::to_string(lines));
    }
    bool ended = true;
    for (auto& logger : loggers) {
        uint32_t code = 12345;
        ended = logger->wait(600000, code) && code == 0 && ended;
    }
    // Every file of the log: the current one and its archives.
    std::map<std::string, int> seen;
    int torn = 0;
    int files = 0;
    WIN32_FIND_DATAA entry{};
    HANDLE find = FindFirstFileA((dir.path + "Shared*.log").c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            ++files;
            std::istringstream in(readAll(dir.path + entry.cFileName));
            std::string line;
            while (std::getline(in, line)) {
                if (!line.empty() && line.back() == '\r') {
                    line.pop_back();
                }
                const size_t at = line.find("soak P");
                if (at == std::string::npos) {
                    continue;
                }
                if (line.size() < 5 || line.compare(line.size() - 5, 5, " done") != 0) {
                    ++torn;
                    continue;
                }
                std::istringstream fields(line.substr(at + 5));
                std::string id;
                int number = -1;
                fields >> id >> number;
                // The whole text as its logger wrote it: a line whose tail is another line's is torn.
                const std::string written =
                    "soak " + id + " " + std::to_string(number) + " " + std::string(150, '.') + " done";
                if (line.compare(at, std::string::npos, written) != 0) {
                    ++torn;
                    continue;
                }
                seen[id + " " + std::to_string(number)]++;
            }
        } while (FindNextFileA(find, &entry));
        FindClose(find);
    }
    int lost = 0, duplicated = 0;
    for (int p = 0; p < 4; ++p) {
        for (int i = 0; i < lines; ++i) {
            const auto it = seen.find("P" + std::to_string(p) + " " + std::to_string(i));
            if (it == seen.end()) {
                ++lost;
            } else if (it->second > 1) {
                duplicated += it->second - 1;
            }
        }
    }
    // The run is about rotation too: lines that all stayed in one file did not go through one.
    const bool passed = ended && lost == 0 && duplicated == 0 && torn == 0 && files > 1;
    result(passed, "logging",
           "4 processes x " + std::to_string(lines) + " lines into " + std::to_string(files) +
               " file(s): lost " + std::to_string(lost) + ", duplicated " + std::to_string(duplicated) +
               ", torn " + std::to_string(torn) + (ended ? "" : "; a logger failed"));
    return passed ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        const std::string mode = argc > 1 ? argv[1] : "";
        if (mode == "writer" && argc > 2) {
            return writerRole(argv[2]);
        }
        if (mode == "logger" && argc > 4) {
            return loggerRole(argv[2], argv[3], std::atoi(argv[4]));
        }
        if (mode == "kills" && argc > 3) {
            std::string root = argv[3];
            if (!root.empty() && root.back() != '\\' && root.back() != '/') {
                root += "\\";
            }
            return kills(std::atoi(argv[2]), root);
        }
        if (mode == "datagrams" && argc > 2) {
            return datagrams(std::atoi(argv[2]));
        }
        if (mode == "storm" && argc > 2) {
            return storm(std::atoi(argv[2]));
        }
        if (mode == "logging" && argc > 2) {
            return logging(std::atoi(argv[2]));
        }
        if (mode == "faults" && argc > 2) {
            return faults(std::atoi(argv[2]));
        }
        if (mode == "reconfig-die") {
            return reconfigDie(argc > 2 ? std::atoi(argv[2]) : 200);
        }
    } catch (const Vorlix::Exception& failure) {
        std::printf("FAIL soak: %s\n", failure.fullText().c_str());
        return 1;
    }
    std::fprintf(stderr, "usage: Soak kills <runs> <installation> | datagrams <count> | storm <seconds> | "
                         "logging <lines> | faults <seconds> | reconfig-die [runs]\n");
    return 2;
}
