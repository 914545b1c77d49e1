// Bench.cpp - the watchdog's and the initializer's costs beside a baseline from the same run.
//
// Win32 tool (run by `make bench`, not a test). Every figure is printed as one line
//   ROW|<figure>|<value>|<baseline>|<target>|<verdict>
// which the bench script gathers into one table. Usage:
//   Bench idle <seconds>     the watchdog with 10 applications at rest, beside a bare message loop
//                            and a loop that makes only the wake-ups of the fixed schedule
//   Bench latency <crashes>  crash-to-restart latency of one application
//   Bench crashloop <starts> the spacing of the starts of an application that crashes at once
//   Bench commands <runs>    STATUS_CHECK to its log line, and DIE to the watchdog's exit
//   Bench sedrin <runs>      Sedrin setting one value in a 1 MB file, beside a raw copy + replace
// Roles started by the runs themselves: Bench bareloop, Bench scheduleloop, Bench empty,
// Bench rawcopy <file>.
#include "Foundation/Exception.h"
#include "Soak/SedrinInstall.h"
#include "Soak/SoakSupport.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace Soak;

void row(const std::string& figure, const std::string& value, const std::string& baseline,
         const std::string& target, bool met)
{
    std::printf("ROW|%s|%s|%s|%s|%s\n", figure.c_str(), value.c_str(), baseline.c_str(), target.c_str(),
                target.empty() ? "-" : (met ? "met" : "MISSED"));
    std::fflush(stdout);
}

std::string fixed(double value, int decimals)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// A program that does nothing but wait in a message loop, as the watchdog's main thread does.
int bareLoop()
{
    MSG message{};
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        DispatchMessageA(&message);
    }
    return 0;
}

// The wake-ups of the schedule the watchdog once kept, and nothing else: a status pass every
// 500 ms, a mailslot poll every second (a wait that a queued message ends, then a look at the
// mailslot), beside the main thread's message loop. The work of the passes is left out, so the
// figure is the least such a schedule costs.
int scheduleLoop(const std::string& token)
{
    const Vorlix::FileHandle owned(CreateMailslotA(("\\\\.\\mailslot\\BenchSchedule_" + token).c_str(), 0,
                                                   MAILSLOT_WAIT_FOREVER, nullptr));
    HANDLE slot = owned.get();
    std::thread passes([] {
        for (;;) {
            Sleep(500);
        }
    });
    std::thread polls([slot] {
        for (;;) {
            MsgWaitForMultipleObjectsEx(0, nullptr, 1000, QS_POSTMESSAGE, MWMO_INPUTAVAILABLE);
            DWORD next = 0;
            GetMailslotInfo(slot, nullptr, &next, nullptr, nullptr);
        }
    });
    passes.detach();
    polls.detach();
    return bareLoop();
}

// The CPU time of each thread of a host process, in seconds, by the thread's id.
std::map<std::string, double> threadSeconds(unsigned long host)
{
    std::map<std::string, double> seconds;
    const std::string tasks = "Z:\\proc\\" + std::to_string(host) + "\\task\\";
    WIN32_FIND_DATAA entry{};
    const Vorlix::FindHandle find(FindFirstFileA((tasks + "*").c_str(), &entry));
    if (!find) {
        return seconds;
    }
    do {
        if (entry.cFileName[0] < '0' || entry.cFileName[0] > '9') {
            continue;
        }
        seconds[entry.cFileName] = cpuSecondsOfStat(readProcFile(tasks + entry.cFileName + "\\stat"));
    } while (FindNextFileA(find.get(), &entry));
    return seconds;
}

int idle(int seconds)
{
    std::vector<WatchdogInstallation::App> apps;
    std::vector<std::string> ids;
    for (int i = 0; i < 10; ++i) {
        ids.push_back("Idle" + std::to_string(i));
        apps.push_back({"idle" + std::to_string(i), ids.back(), ""});
    }
    // The shipped debug level (1): the watchdog writes no line while all is well.
    WatchdogInstallation install(apps, 1);
    Child watchdog;
    Child loop;
    Child schedule;
    const std::string token = "bench" + std::to_string(GetCurrentProcessId());
    if (!install.startWatchdog(watchdog) ||
        !loop.start("\"" + programDirectory() + "Bench.exe\" bareloop " + token) ||
        !schedule.start("\"" + programDirectory() + "Bench.exe\" scheduleloop " + token)) {
        std::printf("cannot start the programs\n");
        return 1;
    }
    ReferenceApp::Probe probe("BenchProbe");
    int running = 0;
    for (const std::string& id : ids) {
        running += probe.waitForProcess(id, 30s) != 0 ? 1 : 0;
    }
    std::this_thread::sleep_for(10s); // let start-up settle
    const unsigned long loopHost = hostProcessOf("bareloop", token);
    const unsigned long scheduleHost = hostProcessOf("scheduleloop", token);
    const ProcessFigures watchdogBefore = install.figures(watchdog);
    const ProcessFigures loopBefore = figuresOf(loop.processId, loopHost);
    const ProcessFigures scheduleBefore = figuresOf(schedule.processId, scheduleHost);
    const unsigned long watchdogHost = install.hostProcess(watchdog);
    const std::map<std::string, double> threadsBefore = threadSeconds(watchdogHost);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const ProcessFigures watchdogAfter = install.figures(watchdog);
    const ProcessFigures loopAfter = figuresOf(loop.processId, loopHost);
    const ProcessFigures scheduleAfter = figuresOf(schedule.processId, scheduleHost);
    const std::map<std::string, double> threadsAfter = threadSeconds(watchdogHost);
    const double hour = 3600.0 / seconds;
    const double watchdogCpu = (watchdogAfter.cpuSeconds - watchdogBefore.cpuSeconds) * hour;
    const double loopCpu = (loopAfter.cpuSeconds - loopBefore.cpuSeconds) * hour;
    const double scheduleCpu = (scheduleAfter.cpuSeconds - scheduleBefore.cpuSeconds) * hour;
    // Each thread's share, the busiest first: which of them still wakes when all is well.
    std::vector<double> perThread;
    for (const auto& thread : threadsAfter) {
        const auto before = threadsBefore.find(thread.first);
        perThread.push_back((thread.second - (before != threadsBefore.end() ? before->second : 0.0)) * hour);
    }
    std::sort(perThread.rbegin(), perThread.rend());
    std::string threadFigures;
    for (const double figure : perThread) {
        threadFigures += (threadFigures.empty() ? "" : ", ") + fixed(figure, 2);
    }
    const double extraMiB =
        (static_cast<double>(watchdogAfter.privateBytes) - static_cast<double>(loopAfter.privateBytes)) /
        1048576.0;
    // Figures of 0 come from a host process that was not found: such a run measured nothing.
    const bool measured = watchdogAfter.privateBytes > 0 && loopAfter.privateBytes > 0 &&
                          scheduleAfter.privateBytes > 0 && running == 10;
    row("idle, 10 apps (" + std::to_string(running) + " running), " + std::to_string(seconds) +
            " s: CPU s per hour",
        fixed(watchdogCpu, 2),
        fixed(scheduleCpu, 2) + " (schedule-only loop), " + fixed(loopCpu, 2) + " (bare loop)",
        "<= 0.6 x schedule-only (" + fixed(0.6 * scheduleCpu, 2) + ")",
        measured && watchdogCpu <= 0.6 * scheduleCpu);
    row("idle: CPU s per hour of each watchdog thread", threadFigures, "", "", true);
    row("idle: handles", std::to_string(watchdogAfter.handles),
        std::to_string(loopAfter.handles) + " (bare loop)", "", true);
    row("idle: private memory MiB", fixed(static_cast<double>(watchdogAfter.privateBytes) / 1048576.0, 2),
        fixed(static_cast<double>(loopAfter.privateBytes) / 1048576.0, 2) + " (bare loop)",
        "<= bare + 4 (" + fixed(extraMiB, 2) + " more)", measured && extraMiB <= 4.0);
    stopWatchdog(watchdog);
    PostThreadMessageA(loop.threadId, WM_QUIT, 0, 0);
    PostThreadMessageA(schedule.threadId, WM_QUIT, 0, 0);
    for (const std::string& id : ids) {
        if (const uint32_t pid = probe.processId(id, 300ms)) {
            killProcess(pid);
        }
    }
    return 0;
}

// The id of a process with this executable name other than `except`; 0 when there is none.
uint32_t processNamed(const char* name, uint32_t except)
{
    for (const uint32_t id : ReferenceApp::processesNamed(name)) {
        if (id != except) {
            return id;
        }
    }
    return 0;
}

int latency(int crashes)
{
    WatchdogInstallation install({{"victim", "Victim", ""}}, 1);
    Child watchdog;
    if (!install.startWatchdog(watchdog)) {
        return 1;
    }
    ReferenceApp::Probe probe("BenchProbe");
    uint32_t pid = probe.waitForProcess("Victim", 30s);
    std::vector<double> seconds;
    std::mt19937 random(4321);
    std::uniform_int_distribution<int> pause(0, 5000);
    for (int i = 0; i < crashes && pid != 0; ++i) {
        // A crash after a run of more than one check period (a sooner one waits for the restart
        // spacing, see crashloop), at a random moment of the check period, so the figures spread
        // over it.
        Sleep(static_cast<DWORD>(5000 + pause(random)));
        const auto killed = std::chrono::steady_clock::now();
        killProcess(pid);
        // The restart is the new process, seen in the system's process list; its IPC server
        // answers only once it has started up, which is the application's time, not the watchdog's.
        uint32_t next = 0;
        waitUntil(
            [&] {
                next = processNamed("victim.exe", pid);
                return next != 0;
            },
            20s, 10ms);
        if (next == 0) {
            break;
        }
        seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - killed).count());
        // Answering again before the next crash: the watchdog knows the new process.
        if (probe.waitForProcess("Victim", 20s, pid) == 0) {
            break;
        }
        pid = next;
    }
    stopWatchdog(watchdog);
    if (pid != 0) {
        killProcess(pid);
    }
    if (seconds.empty()) {
        row("crash to restart", "no restart", "", "", false);
        return 1;
    }
    std::sort(seconds.begin(), seconds.end());
    const double median = seconds[seconds.size() / 2];
    const double worst = seconds.back();
    const std::string count = std::to_string(seconds.size()) + " of " + std::to_string(crashes) + " crashes";
    row("crash to restart, median s (" + count + ")", fixed(median, 2), "check period 5 s", "<= 0.5",
        median <= 0.5);
    row("crash to restart, worst s", fixed(worst, 2), "check period 5 s", "<= 1.5", worst <= 1.5);
    return 0;
}

// An application that crashes right after every start: the closest two of its starts, by the
// processes' creation times.
int crashLoop(int starts)
{
    WatchdogInstallation install({{"looper", "Looper", "crash-after=0\n"}}, 1);
    Child watchdog;
    if (!install.startWatchdog(watchdog)) {
        return 1;
    }
    std::vector<uint32_t> seen;
    std::vector<int64_t> created;
    waitUntil(
        [&] {
            for (const uint32_t id : ReferenceApp::processesNamed("looper.exe")) {
                if (std::find(seen.begin(), seen.end(), id) == seen.end()) {
                    seen.push_back(id);
                    created.push_back(ReferenceApp::processCreationMs(id));
                }
            }
            return static_cast<int>(seen.size()) >= starts;
        },
        std::chrono::seconds(10 * starts), 5ms);
    stopWatchdog(watchdog);
    double closest = 1e9;
    bool allRead = true;
    for (size_t i = 1; i < created.size(); ++i) {
        allRead = allRead && created[i] != 0 && created[i - 1] != 0;
        closest = std::min(closest, static_cast<double>(created[i] - created[i - 1]) / 1000.0);
    }
    const bool measured = static_cast<int>(seen.size()) >= starts && allRead;
    row("crash loop: closest starts, s (" + std::to_string(seen.size()) + " starts" +
            (measured ? "" : ", NOT MEASURED") + ")",
        fixed(closest, 2), "check period 5 s", ">= 5", measured && closest >= 5.0);
    return measured ? 0 : 1;
}

// STATUS_CHECK sent to the line it gives in the debug log, one after another; and DIE sent to the
// end of the watchdog's process, over several watchdogs with one application each.
int commands(int runs)
{
    std::vector<double> checks;
    std::vector<double> dies;
    for (int run = 0; run < runs; ++run) {
        WatchdogInstallation install({{"victim", "Victim", ""}}, 3);
        Child watchdog;
        ReferenceApp::Probe probe("BenchProbe");
        if (!install.startWatchdog(watchdog) || probe.waitForProcess("Victim", 30s) == 0) {
            row("commands", "the watchdog did not start", "", "", false);
            return 1;
        }
        Vorlix::IPCClient client(SentinelProtocol::watchdogServer(ReferenceApp::userTag()));
        for (int i = 0; i < 10; ++i) {
            const std::string line =
                "IPC: Was checked by Bench" + std::to_string(run) + "_" + std::to_string(i) + ".";
            const auto sent = std::chrono::steady_clock::now();
            client.send(SentinelProtocol::kCommand, "", SentinelProtocol::kStatusCheck,
                        "Bench" + std::to_string(run) + "_" + std::to_string(i));
            if (waitUntil([&] { return readAll(install.debugLog()).find(line) != std::string::npos; }, 10s,
                          1ms)) {
                checks.push_back(
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count());
            }
        }
        const auto sent = std::chrono::steady_clock::now();
        client.send(SentinelProtocol::kCommand, "", SentinelProtocol::kDie, "Bench");
        uint32_t code = 12345;
        if (watchdog.wait(20000, code)) {
            dies.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count());
        }
        if (const uint32_t pid = probe.processId("Victim", 300ms)) {
            killProcess(pid);
        }
    }
    const double checkMs = median(checks) * 1000;
    const double dieMs = median(dies) * 1000;
    row("STATUS_CHECK to its log line, median ms (" + std::to_string(checks.size()) + " commands)",
        fixed(checkMs, 1), "poll once a second", "<= 50", !checks.empty() && checkMs <= 50);
    row("DIE to the watchdog's exit, median ms (" + std::to_string(dies.size()) + " watchdogs)",
        fixed(dieMs, 1), "poll once a second", "<= 50", !dies.empty() && dieMs <= 50);
    return 0;
}

double runProcess(const std::string& commandLine, uint32_t& code)
{
    Child child;
    const auto start = std::chrono::steady_clock::now();
    code = 12345;
    if (!child.start(commandLine) || !child.wait(120000, code)) {
        return -1;
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int rawCopy(const std::string& path)
{
    // What a safe save costs at the least: a working copy, then the replace.
    const std::string temporary = path + ".tmp";
    std::string bytes = readAll(path);
    bytes[bytes.size() / 2] = bytes[bytes.size() / 2] == 'x' ? 'y' : 'x';
    if (!writeAll(temporary, bytes) ||
        !MoveFileExA(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return 1;
    }
    return 0;
}

int sedrin(int runs, const std::string& exampleRoot)
{
    SedrinInstallation install(exampleRoot, 1024 * 1024);
    const std::string self = "\"" + programDirectory() + "Bench.exe\"";
    const std::string sedrinExe = "\"" + programDirectory() + "Sedrin.exe\"";
    uint32_t code = 0;
    runProcess(sedrinExe + " -r \"" + install.root() + "\"", code);
    std::vector<double> empty, raw, set;
    bool ok = code == 0;
    for (int i = 0; i < runs; ++i) {
        empty.push_back(runProcess(self + " empty", code));
        raw.push_back(runProcess(self + " rawcopy \"" + install.component() + "\"", code));
        ok = ok && code == 0;
        set.push_back(
            runProcess(sedrinExe + " -c \"sentinel.checkInterval=PT" + std::to_string(10 + i) + "S\"", code));
        ok = ok && code == 0;
    }
    const double start = median(empty) * 1000;
    const double copy = median(raw) * 1000 - start;
    const double edit = median(set) * 1000 - start;
    row("Sedrin sets one value in a 1 MB file, ms over start-up (" + std::to_string(runs) + " runs" +
            (ok ? "" : ", A RUN FAILED") + ")",
        fixed(edit, 1), fixed(copy, 1) + " (raw copy + replace)", "", ok);
    row("empty process start-up, ms", fixed(start, 1), "", "", true);
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        const std::string mode = argc > 1 ? argv[1] : "";
        if (mode == "bareloop") {
            return bareLoop();
        }
        if (mode == "scheduleloop" && argc > 2) {
            return scheduleLoop(argv[2]);
        }
        if (mode == "crashloop" && argc > 2) {
            return crashLoop(std::atoi(argv[2]));
        }
        if (mode == "commands" && argc > 2) {
            return commands(std::atoi(argv[2]));
        }
        if (mode == "empty") {
            return 0;
        }
        if (mode == "rawcopy" && argc > 2) {
            return rawCopy(argv[2]);
        }
        if (mode == "idle" && argc > 2) {
            return idle(std::atoi(argv[2]));
        }
        if (mode == "latency" && argc > 2) {
            return latency(std::atoi(argv[2]));
        }
        if (mode == "sedrin" && argc > 3) {
            std::string root = argv[3];
            if (!root.empty() && root.back() != '\\' && root.back() != '/') {
                root += "\\";
            }
            return sedrin(std::atoi(argv[2]), root);
        }
    } catch (const Vorlix::Exception& failure) {
        std::printf("bench failed: %s\n", failure.fullText().c_str());
        return 1;
    }
    std::fprintf(stderr, "usage: Bench idle <seconds> | latency <crashes> | crashloop <starts> | commands "
                         "<runs> | sedrin <runs> "
                         "<example installation>\n");
    return 2;
}
