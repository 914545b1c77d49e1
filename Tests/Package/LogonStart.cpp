// LogonStart.cpp - the package test's logon: starts what the machine's Run key holds for the
// watchdog, with exactly that command line, and waits until the watchdog has started an
// application of the installation.
//
// Win32-only. Usage: LogonStart <application program name, such as recorder.exe>
// Exit code 0 when the watchdog runs and the application appeared within the time; 1 otherwise,
// with the reason on the standard error.
#include "Foundation/Win32.h"

#include <tlhelp32.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

const char kRunKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
const char kRunValue[] = "VorlixSentinel";
// The watchdog checks its applications at start and every 5 seconds after.
const auto kAppearWait = std::chrono::seconds(40);

bool processRuns(const std::string& name)
{
    Vorlix::FileHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) {
        return false;
    }
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot.get(), &entry); more; more = Process32Next(snapshot.get(), &entry)) {
        if (lstrcmpiA(entry.szExeFile, name.c_str()) == 0) {
            return true;
        }
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    // Every line reaches the test's output at once, also when this program is ended before it
    // returns: how far it got is what a failed run needs to show.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    if (argc != 2) {
        std::fprintf(stderr, "usage: LogonStart <application program name>\n");
        return 1;
    }
    char value[2048] = "";
    DWORD size = sizeof value;
    const LONG read = RegGetValueA(HKEY_LOCAL_MACHINE, kRunKey, kRunValue, RRF_RT_REG_SZ, nullptr, value, &size);
    if (read != ERROR_SUCCESS) {
        std::fprintf(stderr, "no Run value \"%s\" (error %ld)\n", kRunValue, static_cast<long>(read));
        return 1;
    }
    std::printf("logon command line: %s\n", value);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    std::vector<char> line(value, value + std::string(value).size() + 1);
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        std::fprintf(stderr, "cannot start it: error %lu\n", GetLastError());
        return 1;
    }
    Vorlix::KernelHandle watchdog(process.hProcess);
    Vorlix::KernelHandle thread(process.hThread);
    const auto deadline = std::chrono::steady_clock::now() + kAppearWait;
    while (!processRuns(argv[1])) {
        DWORD code = 0;
        if (GetExitCodeProcess(watchdog.get(), &code) && code != STILL_ACTIVE) {
            std::fprintf(stderr, "the watchdog ended with exit code %ld\n", static_cast<long>(code));
            return 1;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            std::fprintf(stderr, "no %s within 40 seconds\n", argv[1]);
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    std::printf("the watchdog (process %lu) started %s\n", process.dwProcessId, argv[1]);
    return 0;
}
