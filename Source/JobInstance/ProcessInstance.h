// ProcessInstance.h - a job that is another process: started by us, or attached by its ids.
//
// Win32 layer; the platform types stay in win32/ProcessInstance.cpp, handles are held opaquely.
// Destroying the job closes its handles but leaves the process running.
#pragma once

#include "JobInstance/JobInstance.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace Vorlix {

class ProcessInstance : public JobInstance {
public:
    // The fixed size of the command-line buffer, terminating NUL included.
    static constexpr size_t COMMAND_LINE_SIZE = 780;

    // A new process, started by execute. A command line that does not fit the buffer is kept out
    // of it, and execute refuses it with JB_UNABLE_TO_START.
    ProcessInstance(const std::string& programPath, const std::string& arguments, bool hidden,
                    bool inheritHandles);
    // An existing process; throws JB_PROCESS when it cannot be opened.
    ProcessInstance(uint32_t processId, uint32_t threadId);
    ~ProcessInstance() override;

    void execute() override;
    int32_t suspend() override { return 0; }
    int32_t resume() override { return 0; }
    bool stop() override { return terminate(false, -1, 1000); }
    int32_t getStatus() override;
    int32_t getExitCode(int32_t& exitCode) override;

    // Asks the primary thread to close (unless `force`), waits up to waitMs for it, then ends the
    // process by force. False when the process was not running.
    bool terminate(bool force, int32_t exitCode, uint32_t waitMs);

    // The system's handle of the process, for a wait on its end: it is signalled once the process
    // has ended. Null when there is none; it stays valid while the job lives and is not executed
    // again. The job keeps it: the caller never closes it.
    void* endHandle() const;

    const char* getCommandLine() const { return commandLine; }
    // Why the system refused to create the process at the last execute, in its own words (such as
    // "File not found."); empty when it was not refused, or the failure came before the creation.
    const std::string& getStartRefusal() const { return startRefusal; }
    uint32_t getProcessId() const { return processId; }
    uint32_t getThreadId() const { return threadId; }

    // Whether a process with that id runs now (also one of another account that cannot be opened);
    // `imageName` gets the file name of its program (without the directory), or stays empty when
    // the system does not tell it.
    static bool runningProcess(uint32_t processId, std::string& imageName);
    // The file name of the program (without the directory) of the process behind `processHandle`,
    // a handle opened with at least limited query rights; empty when the system does not tell it.
    static std::string programFileOf(void* processHandle);

    // The program path (quoted when it holds a blank), a blank, then the arguments.
    static std::string composeCommandLine(const std::string& programPath, const std::string& arguments);

private:
    std::string startRefusal;
    char commandLine[COMMAND_LINE_SIZE] = {};
    size_t refusedLength = 0; // length of a command line too long for the buffer, else 0
    bool hideWindow = false;
    struct Platform; // the process's and its primary thread's handles
    std::unique_ptr<Platform> platform;
    uint32_t processId = 0;
    uint32_t threadId = 0;
    bool inheritHandles = false;
};

} // namespace Vorlix
