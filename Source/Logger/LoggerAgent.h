// LoggerAgent.h - the log file agent: appends lines to one log file under a machine-wide guard,
// notes when the file is opened, moved and closed, and rotates it by the process-wide settings.
//
// Uses the file layer, the registry facade and the exclusion guard; no platform headers here.
// Every process and thread that writes the same file name takes the guard named after the file
// name for each line, so lines stay whole and in order. Within one process an agent is used by
// one thread at a time (an in-process lock), so its lazy open, schedule and rotation never
// interleave.
#pragma once

#include "File/FileBase.h"
#include "Foundation/CountedHandle.h"
#include "Time/DateTime.h"
#include "Time/TimeSpan.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace Vorlix {

class SharedCounter;

class LogSink {
public:
    virtual ~LogSink() = default;
    virtual std::string location() const = 0;
    virtual bool write(const std::string& line) = 0;
};

enum RotationBits : int32_t { ROTATE_INIT = 1, ROTATE_TIME = 2, ROTATE_SIZE = 4 };

// Process-wide rotation settings, shared by every agent of the process; any thread may set them,
// and each takes effect at the next line.
void setRotationScheme(int32_t bits);
void addRotationScheme(int32_t bits);
int32_t rotationScheme();
void setRotationPeriod(const TimeSpan& period);
TimeSpan rotationPeriod();
// The size limit every new agent sets, in MiB.
constexpr uint32_t DEFAULT_ROTATION_SIZE_MIB = 10;
void setRotationSizeLimit(uint32_t mebibytes);
uint32_t rotationSizeLimit();
// How many archives of each log are kept: after every rotation the oldest beyond this count are
// deleted. 0 or less keeps them all. The default holds from the start of the process, before any
// configuration is read: 20 archives of the default 10 MiB are at most about 200 MiB a log.
constexpr int32_t DEFAULT_ROTATION_KEEP = 20;
void setRotationKeep(int32_t archives);
int32_t rotationKeep();
void setInitPending(bool pending);
bool initPending();
void setApplicationName(const std::string& name);
std::string applicationName();
// Makes every agent compute its schedule afresh at its next line, as if it had never computed one
// for its open file.
void forgetSeenRotationSettings();

class LoggerAgent : public LogSink {
public:
    // Bounds of the guard waits: a line asks kLineTries times, kLinePauseMs apart, then is dropped.
    static constexpr int kLineTries = 40;
    static constexpr int kLinePauseMs = 50;
    static constexpr int kCheckTries = 50;
    // Archive names tried at one rotation before it gives up on finding a free one.
    static constexpr int kArchiveAttempts = 100;

    LoggerAgent();
    ~LoggerAgent() override;

    LoggerAgent(const LoggerAgent&) = delete;
    LoggerAgent& operator=(const LoggerAgent&) = delete;

    // Makes `path` the log file; closes a file that was open with the moved-to note, and the new
    // file starts with the continued-from note. False when no file object could be made.
    bool open(const std::string& path);
    // Appends the line and CR LF; false when the line was not written (guard not obtained, file
    // error).
    bool write(const std::string& line) override;
    std::string location() const override;
    // Notes the closing in the file and closes it; nothing when the file is not open.
    void close(const std::string& reason);

    std::string path() const;
    DateTime nextRotationTime() const;
    float sizeFactorNow() const { return sizeFactor.load(); }

private:
    // How a line is written: ORDINARY checks the rotation conditions and takes the guard; NOTE
    // (the agent's own notes outside a rotation) skips the check; GUARDED notes are written by the
    // thread that already holds the guard for a check or a rotation.
    enum class Mode { ORDINARY, NOTE, GUARDED };

    bool writeLine(const std::string& line, Mode mode);
    bool openFile(Mode mode);
    void closeFile(const std::string& reason, Mode mode);
    // After a failed line, under the file's guard: takes back what reached the file of it.
    void dropFailedLine(int64_t lineStart);
    // The first boundary after the opening time; with `notInThePast`, the first one not before
    // now when that one is over.
    void recomputeSchedule(bool notInThePast = true);
    // Under the file's guard: when another process rotated the file since it was opened here,
    // closes it and opens the file now at the path. False when that cannot be opened.
    bool followRotation();
    void checkRotation();
    // The rotation decision; fills `note` with the condition note when it says rotate.
    bool shouldRotate(uint64_t sizeBytes, const DateTime& now, std::string& note) const;
    void rotate();
    // Under the file's guard, after a rotation: deletes this log's archives beyond the kept count
    // and notes each deletion, or each one that failed, in the new file. `justMade` is the file name
    // of the archive the rotation has just made, which is kept whatever its time stamp says.
    void deleteOldArchives(const std::string& current, const std::string& justMade);
    bool fileOpen() const;
    uint64_t currentSize() const;

    mutable std::recursive_mutex agentLock;
    CountedHandle<FilePlain> file;
    std::string lockName;
    DateTime openedTime;
    DateTime nextRotation;
    std::atomic<int32_t> state{0};
    std::atomic<float> sizeFactor{1.0f};
    // Whether nextRotation was computed for the open file, and for which period.
    bool scheduleReady = false;
    int32_t scheduledPeriod = 0;
    uint32_t seenGeneration = 0;
    // How often the file was rotated by any of its writers (shared by name), and the count when
    // it was opened here.
    std::unique_ptr<SharedCounter> rotations;
    uint32_t rotationsSeen = 0;
    // When the open file was last compared with the file at its path: a rename that the shared
    // counter does not tell of (a writer of an earlier version, a tool) is noticed within a second.
    std::chrono::steady_clock::time_point lastIdentityCheck{};
    // A failed line could not be taken back: the next line starts with a line end of its own.
    bool endTornLine = false;
};

} // namespace Vorlix
