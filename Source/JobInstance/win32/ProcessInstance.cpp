// ProcessInstance.cpp - starting, attaching to, watching and stopping another process.
//
// Win32-only.
#include "JobInstance/ProcessInstance.h"

#include "Foundation/Exception.h"
#include "Foundation/SystemInfo.h"
#include "Foundation/Win32.h"
#include "JobInstance/win32/JobWin32.h"

#include <cstring>
#include <utility>
#include <vector>

namespace Vorlix {

namespace {

std::string errorCodeText(DWORD error)
{
    return "Error code " + std::to_string(error);
}

} // namespace

struct ProcessInstance::Platform {
    KernelHandle process;
    KernelHandle thread;
};

ProcessInstance::ProcessInstance(const std::string& programPath, const std::string& arguments, bool hidden,
                                 bool inheritHandlesToUse)
    : hideWindow(hidden), platform(std::make_unique<Platform>()), inheritHandles(inheritHandlesToUse)
{
    const std::string line = composeCommandLine(programPath, arguments);
    if (line.size() < COMMAND_LINE_SIZE) {
        std::memcpy(commandLine, line.c_str(), line.size() + 1);
    } else {
        // Refused in execute, where the callers' handlers for start failures are.
        refusedLength = line.size();
    }
}

ProcessInstance::ProcessInstance(uint32_t processIdToUse, uint32_t threadIdToUse)
    : platform(std::make_unique<Platform>()), processId(processIdToUse), threadId(threadIdToUse)
{
    KernelHandle opened(OpenProcess(PROCESS_ALL_ACCESS, TRUE, processId));
    if (!opened) {
        const DWORD error = GetLastError();
        VORLIX_THROW(JobException, JB_PROCESS, "Unable to access process. " + errorCodeText(error));
    }
    platform->process = std::move(opened);
    try {
        lastStatus = systemStatus(platform->process.get(), true);
    } catch (const JobException&) {
        lastStatus = JOB_UNKNOWN;
    }
}

// static
bool ProcessInstance::runningProcess(uint32_t id, std::string& imageName)
{
    imageName.clear();
    if (id == 0) {
        return false;
    }
    KernelHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, id));
    if (!process) {
        // Another account's or a protected process runs, but cannot be asked about its program.
        return GetLastError() == ERROR_ACCESS_DENIED;
    }
    if (WaitForSingleObject(process.get(), 0) != WAIT_TIMEOUT) {
        return false; // ended; its id is only kept alive by a handle
    }
    imageName = programFileOf(process.get());
    return true;
}

// static
std::string ProcessInstance::programFileOf(void* processHandle)
{
    std::vector<char> path(32768); // the longest path the system knows, not only MAX_PATH
    DWORD length = static_cast<DWORD>(path.size() - 1);
    if (!QueryFullProcessImageNameA(static_cast<HANDLE>(processHandle), 0, path.data(), &length) ||
        length >= path.size()) {
        return "";
    }
    const std::string full(path.data(), length);
    const size_t slash = full.find_last_of("\\/");
    return slash == std::string::npos ? full : full.substr(slash + 1);
}

ProcessInstance::~ProcessInstance() = default;

void ProcessInstance::execute()
{
    startRefusal.clear();
    if (refusedLength != 0) {
        VORLIX_THROW(JobException, JB_UNABLE_TO_START,
                     "Command line of " + std::to_string(refusedLength) + " characters is longer than " +
                         std::to_string(COMMAND_LINE_SIZE - 1));
    }
    STARTUPINFOA startupInfo{};
    startupInfo.cb = sizeof startupInfo;
    if (hideWindow) {
        startupInfo.dwFlags = STARTF_USESHOWWINDOW;
        startupInfo.wShowWindow = SW_HIDE;
    }
    PROCESS_INFORMATION info{};
    // CreateProcessA may write into the command line, so it gets the object's own buffer.
    // The process and its thread get the default security of our token: they are the user's own,
    // and no other account may open them. Their handles are ours alone, never inherited.
    const BOOL started = CreateProcessA(nullptr, commandLine, nullptr, nullptr, inheritHandles ? TRUE : FALSE,
                                        0, nullptr, nullptr, &startupInfo, &info);
    const DWORD error = started ? ERROR_SUCCESS : GetLastError();
    KernelHandle process(info.hProcess);
    KernelHandle thread(info.hThread);
    if (!started) {
        startRefusal = SystemInfo::errorText(error);
        VORLIX_THROW(JobException, JB_UNABLE_TO_START,
                     "\"" + std::string(commandLine) + "\", " + win32ErrorText(error));
    }
    // A job executed twice keeps only the newest process's handles.
    platform->process = std::move(process);
    platform->thread = std::move(thread);
    processId = info.dwProcessId;
    threadId = info.dwThreadId;
    lastStatus = JOB_RUNNING;
}

void* ProcessInstance::endHandle() const
{
    return platform->process.get();
}

int32_t ProcessInstance::getStatus()
{
    if (lastStatus == JOB_TERMINATED || lastStatus == JOB_CLOSED) {
        return lastStatus;
    }
    return systemStatus(platform->process.get(), true);
}

int32_t ProcessInstance::getExitCode(int32_t& exitCode)
{
    return systemExitCode(platform->process.get(), true, exitCode);
}

bool ProcessInstance::terminate(bool force, int32_t exitCode, uint32_t waitMs)
{
    if (getStatus() != JOB_RUNNING) {
        return false;
    }
    if (!force && askToEnd(*this, threadId, WM_CLOSE, exitCode, waitMs, 100)) {
        lastStatus = JOB_CLOSED;
        return true;
    }
    endByForce(platform->process.get(), true, exitCode);
    lastStatus = JOB_TERMINATED;
    return true;
}

} // namespace Vorlix
