// LoggerAgent.cpp - appending, noting and rotating one log file.
//
// Uses the file layer, SystemInfo and Monopoly; no platform headers here.
#include "Logger/LoggerAgent.h"

#include "File/FileOps.h"
#include "Foundation/Monopoly.h"
#include "Foundation/SharedCounter.h"
#include "Foundation/StringUtils.h"
#include "Foundation/SystemInfo.h"
#include "Logger/LogArchives.h"
#include "Logger/LogRecord.h"

#include <chrono>
#include <new>
#include <sstream>
#include <thread>

namespace Vorlix {

namespace {

// The open flags of a log file: write, create, append, directly and without a lock file, and
// renamable while open, so that any of the processes that write it can rotate it.
constexpr uint16_t kLogFileAccess =
    FILE_WRITE | FILE_CREATE | FILE_APPEND | FILE_DIRECT | FILE_NOLOCK | FILE_RENAMABLE;

std::atomic<int32_t> schemeBits{0};
std::atomic<int32_t> periodSeconds{0};
std::atomic<uint32_t> sizeLimitMiB{DEFAULT_ROTATION_SIZE_MIB};
std::atomic<int32_t> keptArchives{DEFAULT_ROTATION_KEEP};
std::atomic<bool> initIsPending{true};
// Advanced by forgetSeenRotationSettings: every agent then recomputes its schedule at its next line.
// A scheme rebuilt word by word (reset, then the bits added again) passes through states that no
// agent must take for a change, so the scheme's own setters leave it alone.
std::atomic<uint32_t> settingsGeneration{0};

std::mutex namesLock; // guards the two texts below
std::string appName = "core";
std::string lastCounterText = "0";

std::string localText(const DateTime& t)
{
    return t.toString(false, false, false);
}

uint64_t fileBytes(const std::string& path)
{
    FileInfo info;
    return FileOps::fileInfo(path, info) ? info.size : 0;
}

// Takes the guard, trying `tries` times `pauseMs` apart.
bool acquireGuard(Monopoly& guard, int tries, int pauseMs)
{
    for (int i = 0; i < tries; ++i) {
        if (guard.acquire()) {
            return true;
        }
        if (pauseMs > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
        }
    }
    return false;
}

std::string guardNameFor(const std::string& path)
{
    std::string name = FileUtils::fileNamePart(path);
    replaceChar(name, '/', '_');
    replaceChar(name, '\\', '_');
    return name;
}

// The bookkeeping values of a log file (its opening time, its rotation counter) were once named by
// the application alone, so the watchdogs of two users, each with a log file of its own, overwrote
// each other's and stamped archives with the other's opening time. Each log file now has its own
// values: the old name, ":" and the file's guard name (its file name, so a log moved to another
// directory keeps them, as it keeps its guard). They are kept in the user's own hive: an ordinary
// user may not write the machine's product key, and one user's values are nobody else's concern.
// Earlier versions kept them in the machine's product key, under the file's name or under the old
// name alone: those are read while the user's own are missing, so that a file opened under an
// earlier version is archived with its own opening time and its counter goes on. Only the user's
// values are written; the machine's stay as they were for any earlier version.
std::string bookkeepingName(const std::string& application, const char* value, const std::string& guardName)
{
    return application + value + ":" + guardName;
}

// 0 when a value was read; `own` tells whether it was the user's own (not an earlier version's).
int32_t readBookkeeping(const std::string& application, const char* value, const std::string& guardName,
                        std::string& text, bool& own)
{
    const std::string name = bookkeepingName(application, value, guardName);
    own = SystemInfo::getUserProductString(name, text) == 0;
    if (own) {
        return 0;
    }
    if (SystemInfo::getProductString(name, text) == 0) {
        return 0;
    }
    return SystemInfo::getProductString(application + value, text);
}

void writeBookkeeping(const std::string& application, const char* value, const std::string& guardName,
                      const std::string& text)
{
    // A value that cannot be kept costs the next archive its counter, never a line: see rotate.
    SystemInfo::setUserProductString(bookkeepingName(application, value, guardName), text);
}

} // namespace

void setRotationScheme(int32_t bits)
{
    schemeBits = bits;
}

void addRotationScheme(int32_t bits)
{
    schemeBits.fetch_or(bits);
}

int32_t rotationScheme()
{
    return schemeBits;
}

void setRotationPeriod(const TimeSpan& period)
{
    periodSeconds = period.seconds();
}

TimeSpan rotationPeriod()
{
    return TimeSpan(periodSeconds);
}

void setRotationSizeLimit(uint32_t mebibytes)
{
    sizeLimitMiB = mebibytes;
}

uint32_t rotationSizeLimit()
{
    return sizeLimitMiB;
}

void setRotationKeep(int32_t archives)
{
    keptArchives = archives;
}

int32_t rotationKeep()
{
    return keptArchives;
}

void setInitPending(bool pending)
{
    initIsPending = pending;
}

bool initPending()
{
    return initIsPending;
}

void setApplicationName(const std::string& name)
{
    std::lock_guard<std::mutex> hold(namesLock);
    appName = name;
}

std::string applicationName()
{
    std::lock_guard<std::mutex> hold(namesLock);
    return appName;
}

void forgetSeenRotationSettings()
{
    ++settingsGeneration;
}

LoggerAgent::LoggerAgent() : nextRotation(DateTime::MAX)
{
    sizeLimitMiB = DEFAULT_ROTATION_SIZE_MIB;
    seenGeneration = settingsGeneration.load();
}

LoggerAgent::~LoggerAgent()
{
    try {
        close("Quitting Logger Agent");
    } catch (...) {
        // Nothing may escape a destructor.
    }
    file.reset();
}

std::string LoggerAgent::path() const
{
    std::lock_guard<std::recursive_mutex> hold(agentLock);
    return file.isNull() ? std::string() : file->name();
}

std::string LoggerAgent::location() const
{
    return "file:///" + path();
}

DateTime LoggerAgent::nextRotationTime() const
{
    std::lock_guard<std::recursive_mutex> hold(agentLock);
    return nextRotation;
}

bool LoggerAgent::fileOpen() const
{
    return !file.isNull() && !file->isClosed();
}

bool LoggerAgent::open(const std::string& newPath)
{
    std::lock_guard<std::recursive_mutex> hold(agentLock);
    if (!file.isNull() && file->name() == newPath) {
        return true;
    }
    CountedHandle<FilePlain> next;
    try {
        next = CountedHandle<FilePlain>(new FilePlain(newPath));
    } catch (const std::bad_alloc&) {
        return false;
    }
    std::string note;
    if (fileOpen()) {
        // The closing note still belongs to the old file: it is written under the old file's guard.
        const std::string oldPath = file->name();
        closeFile("Log file moved to \"" + newPath + "\".", Mode::NOTE);
        note = "Log continued from \"" + oldPath + "\".\r\n";
    }
    lockName = guardNameFor(newPath);
    try {
        rotations.reset(new SharedCounter("VorlixLogRotations_" + lockName));
    } catch (const std::bad_alloc&) {
        rotations.reset(); // the file is then not followed into another writer's rotation
    }
    file = next;
    if (!note.empty()) {
        writeLine(note, Mode::NOTE);
    }
    return true;
}

bool LoggerAgent::write(const std::string& line)
{
    return writeLine(line, Mode::ORDINARY);
}

void LoggerAgent::close(const std::string& reason)
{
    std::lock_guard<std::recursive_mutex> hold(agentLock);
    closeFile(reason, state != 0 ? Mode::GUARDED : Mode::NOTE);
}

void LoggerAgent::closeFile(const std::string& reason, Mode mode)
{
    if (!fileOpen()) {
        return;
    }
    writeLine("\r\nClosing log file \"" + FileUtils::fileNamePart(file->name()) +
                  "\". Time: " + localText(DateTime()) + ". Reason: " + reason + ".\r\n",
              mode);
    try {
        file->close();
    } catch (const Exception&) {
        // Direct writes that reached the file stay; the object is closed either way.
    }
}

bool LoggerAgent::writeLine(const std::string& line, Mode mode)
{
    std::lock_guard<std::recursive_mutex> hold(agentLock);
    if (file.isNull()) {
        return false;
    }
    // Each agent notices changes for itself: with one remembered period per process, only the
    // first agent to write after a change would see it. The schedule is computed again only when
    // the period it was computed for changed, or when the time bit came on without one: a
    // configuration read again with the same settings keeps the boundary, however often it is read.
    const uint32_t generation = settingsGeneration;
    if (generation != seenGeneration) {
        seenGeneration = generation;
        scheduleReady = false;
    }
    if (fileOpen() && (schemeBits & ROTATE_TIME) != 0 &&
        (!scheduleReady || periodSeconds != scheduledPeriod)) {
        recomputeSchedule();
    }
    // Other threads of this process wait on the agent lock, so only this thread's own notes can
    // meet a check or a rotation in progress, and those are written as GUARDED.
    if (mode == Mode::ORDINARY && state == 0) {
        checkRotation();
    }
    if (!fileOpen() && !openFile(mode)) {
        return false;
    }
    Monopoly guard(lockName);
    if (mode != Mode::GUARDED && !acquireGuard(guard, kLineTries, kLinePauseMs)) {
        return false; // the line is dropped
    }
    if (mode != Mode::GUARDED && !followRotation()) {
        return false;
    }
    int64_t lineStart = -1;
    try {
        lineStart = file->seek(0, 2);
        // A line of this agent that was cut off and could not be taken back is ended first.
        file->write(endTornLine ? "\r\n" + line + "\r\n" : line + "\r\n");
        endTornLine = false;
        if (mode != Mode::GUARDED) {
            initIsPending = false;
        }
        file->flush();
    } catch (const Exception&) {
        dropFailedLine(lineStart);
        return false;
    }
    return true;
}

void LoggerAgent::dropFailedLine(int64_t lineStart)
{
    // A write or flush that failed (a full disk) may have left part of the line in the file, and
    // the stream may still hold the rest, to hand over later. Both go while this thread still
    // holds the file's guard, before any other writer appends: the handle is closed (the next line
    // opens the file again), and the file is cut back to where the line began. Where it cannot be
    // cut, the next line of this agent ends the torn one first, so that it starts on its own.
    const std::string current = file->name();
    try {
        file->close();
    } catch (const Exception&) {
        // Whatever the close could not hand over is gone with the handle, as it should be.
    }
    if (lineStart >= 0 && FileOps::truncateFile(current, static_cast<uint64_t>(lineStart))) {
        return;
    }
    // Not cut back: the fragment is ended at once, still under the guard, so that no writer's next
    // line is joined onto it; where even that fails, this agent's next line ends it first.
    endTornLine = true;
    try {
        file->open(kLogFileAccess);
        file->seek(0, 2);
        file->write("\r\n");
        file->flush();
        endTornLine = false;
    } catch (const Exception&) {
    }
    try {
        file->close();
    } catch (const Exception&) {
    }
}

bool LoggerAgent::openFile(Mode mode)
{
    const std::string current = file->name();
    openedTime = currentTime();
    scheduleReady = false; // a schedule of the file before belongs to that file
    const std::string prefix = applicationName();
    const bool existed = FileOps::exists(current);
    bool ownOpenedValue = false; // the file has its own opening time in the registry
    if (existed) {
        std::string stored;
        // Only the value of an earlier version: the file takes its own from now on.
        if (readBookkeeping(prefix, "LogOpened", lockName, stored, ownOpenedValue) != 0) {
            stored.clear();
        }
        if (!stored.empty()) {
            try {
                openedTime = DateTime(DateTime::parse(stored));
            } catch (const Exception&) {
                // A value spoilt from outside counts as missing: the file is taken as opened now.
                openedTime = currentTime();
            }
        }
    } else {
        initIsPending = false;
        endTornLine = false;                         // a new file has no torn line to end
        FileUtils::createParentDirectories(current); // a failure shows at the open below
    }
    // Read before the file is opened: a rotation between the two makes the next line open the
    // file again, which is harmless; read after, it could go unnoticed.
    rotationsSeen = rotations ? rotations->value() : 0;
    try {
        file->open(kLogFileAccess);
    } catch (const Exception&) {
        return false;
    }
    // The schedule of this file is in place before its first note asks whether to rotate: the
    // first boundary after the opening time, also when it is already past, so that a file whose
    // period ended while nothing was written rotates at once (init and time alike).
    recomputeSchedule(false);
    if (state == 0 && mode != Mode::GUARDED) {
        writeLine("\r\nOpened log file \"" + FileUtils::fileNamePart(current) +
                      "\". Time: " + localText(DateTime()) + "\r\n",
                  Mode::ORDINARY);
    }
    if (!existed || !ownOpenedValue) {
        writeBookkeeping(prefix, "LogOpened", lockName, openedTime.toString(true, true, false));
    }
    recomputeSchedule();
    return fileOpen();
}

bool LoggerAgent::followRotation()
{
    // Another process that writes this file rotated it: the handle still holds the file now
    // called by its archive name. Every rotation counts up the file's shared counter before its
    // guard is released, and this runs under the guard, so no line of this process reaches the
    // archive after the rotation ended it; the writer goes on in the new file at the path.
    if (!fileOpen()) {
        return true;
    }
    bool moved = rotations && rotations->value() != rotationsSeen;
    if (!moved) {
        // A process that does not count its rotations (an earlier version) or a tool may have
        // moved or removed the file: asking the file system costs far more than the counter, so it
        // is asked at most once a second.
        const auto now = std::chrono::steady_clock::now();
        if (now - lastIdentityCheck >= std::chrono::seconds(1)) {
            lastIdentityCheck = now;
            moved = !file->openFileIsAtPath();
        }
    }
    if (!moved) {
        return true;
    }
    try {
        file->close(); // no closing note: the rotation closed the file with its own notes
    } catch (const Exception&) {
        // Direct writes that reached the file stay; the object is closed either way.
    }
    return openFile(Mode::GUARDED);
}

void LoggerAgent::recomputeSchedule(bool notInThePast)
{
    if ((schemeBits & ROTATE_TIME) == 0) {
        return;
    }
    // Always counted from the opening time of the file, never from the last boundary: a schedule
    // computed again for the same period gives the same boundary.
    const int64_t p = periodSeconds;
    scheduledPeriod = static_cast<int32_t>(p);
    scheduleReady = true;
    const int64_t opened = openedTime.seconds();
    if (p <= 0) {
        nextRotation.setSeconds(saturateSeconds(opened + p));
        return;
    }
    const TimeSpan period(static_cast<int32_t>(p));
    nextRotation = openedTime.nextBoundary(period);
    // The first boundary not in the past, found in one step from the present moment: an old
    // opening time and a short period would take up to 2^31 rounds of adding.
    const DateTime now = currentTime();
    if (notInThePast && nextRotation < now) {
        nextRotation = DateTime(now.seconds() - 1).nextBoundary(period);
    }
}

bool LoggerAgent::shouldRotate(uint64_t sizeBytes, const DateTime& now, std::string& note) const
{
    const int32_t bits = schemeBits;
    const bool initBit = (bits & ROTATE_INIT) != 0;
    const bool timeBit = (bits & ROTATE_TIME) != 0;
    const bool sizeBit = (bits & ROTATE_SIZE) != 0;
    const bool due = !(nextRotation > now);
    const float limit = static_cast<float>(sizeLimitMiB.load()) * sizeFactor.load();
    const uint64_t sizeMiB = sizeBytes >> 20;
    const bool big = static_cast<float>(sizeMiB) >= limit;
    const bool periodSet = periodSeconds > 0;

    bool rotate = false;
    if (initBit) {
        rotate = initIsPending && (!timeBit || due) && (!sizeBit || big);
    } else if (timeBit) {
        rotate = due ? periodSet && (!sizeBit || big) : periodSet && sizeBit && big;
    } else if (sizeBit) {
        rotate = big;
    }
    if (!rotate) {
        return false; // the notes are built only for a rotation: this runs before every line
    }

    std::ostringstream limitText;
    limitText << limit;
    const std::string sizePart = " Size " + std::to_string(sizeMiB) + " >= " + limitText.str();
    const std::string timePart = "Time " + localText(nextRotation) + " <= " + localText(now);
    if (initBit) {
        note = "\nRotate condition(s): Init";
        if (timeBit) {
            note += " AND " + timePart;
        }
        if (sizeBit) {
            note += " AND" + sizePart;
        }
    } else if (timeBit && !due) {
        note = "\nRotate condition(s):" + sizePart;
    } else if (timeBit) {
        note = "\nRotate condition(s): " + timePart;
        if (sizeBit) {
            note += " AND" + sizePart;
        }
    } else {
        note = "\nRotate condition: Size" + std::to_string(sizeMiB) + " >= " + limitText.str();
    }
    return true;
}

uint64_t LoggerAgent::currentSize() const
{
    // The end of the open file is its size, appends of other processes included; asking the open
    // handle is far cheaper than a directory search on the path.
    try {
        const int64_t end = file->seek(0, 2);
        if (end >= 0) {
            return static_cast<uint64_t>(end);
        }
    } catch (const Exception&) {
        // Asked of the path below.
    }
    return fileBytes(file->name());
}

void LoggerAgent::checkRotation()
{
    if (!fileOpen() || schemeBits == 0) {
        return;
    }
    std::string note;
    // Asked first without the guard, so that a line that cannot rotate costs no second guard;
    // the answer that counts is the one given under the guard.
    if (!shouldRotate(currentSize(), currentTime(), note)) {
        return;
    }
    Monopoly guard(lockName);
    if (!acquireGuard(guard, kCheckTries, 0) || state != 0 || !followRotation()) {
        return;
    }
    struct StateReset {
        std::atomic<int32_t>& value;
        ~StateReset() { value = 0; }
    } reset{state};
    state = 1;
    try {
        note.clear();
        if (shouldRotate(currentSize(), currentTime(), note)) {
            writeLine(note, Mode::GUARDED);
            rotate();
        }
    } catch (...) {
        // Whatever failed, the state goes back to idle and the guard is released on the way out,
        // or every later line of the process would wait for ever.
    }
}

void LoggerAgent::rotate()
{
    state = 2;
    writeLine("\nRotation process started...", Mode::GUARDED);

    const std::string current = file->name();
    const size_t dot = current.rfind('.');
    const std::string first = dot == std::string::npos ? current : current.substr(0, dot);
    const std::string ext = dot == std::string::npos ? std::string() : current.substr(dot + 1);

    const std::string prefix = applicationName();
    std::string counterText;
    bool ownCounter = false;
    if (readBookkeeping(prefix, "LogCounter", lockName, counterText, ownCounter) != 0) {
        std::lock_guard<std::mutex> hold(namesLock);
        counterText = lastCounterText;
    }
    const std::string stamp = openedTime.toString(false, true, false);
    auto archiveName = [&](const std::string& counter) {
        return first + "_" + stamp + "_" + counter + (ext.empty() ? std::string() : "." + ext);
    };
    // An archive is never replaced: when the counter could not be kept (the registry refused it),
    // the name of an earlier archive comes round again, and the counter moves past it.
    int32_t counter = leadingInteger(counterText);
    std::string target = archiveName(counterText);
    for (int attempt = 1; attempt < kArchiveAttempts && FileOps::exists(target); ++attempt) {
        counter = counter < INT32_MAX ? counter + 1 : counter;
        counterText = intToString(counter);
        target = archiveName(counterText);
    }
    {
        std::lock_guard<std::mutex> hold(namesLock);
        lastCounterText = counterText;
    }
    writeBookkeeping(prefix, "LogCounter", lockName,
                     intToString(counter < INT32_MAX ? counter + 1 : counter));

    writeLine("Renaming file from \"" + current + "\" to \"" + target + "\".", Mode::GUARDED);
    closeFile("Rotating log file", Mode::GUARDED);
    const bool moved = FileOps::moveFile(current, target, false);
    const uint32_t error = moved ? 0 : FileOps::lastError();
    if (moved) {
        if (rotations) {
            rotations->increment(); // before the guard is released: see followRotation
        }
        sizeFactor = 1.0f;
        writeLine("Log continued from \"" + FileUtils::fileNamePart(target) + "\".", Mode::GUARDED);
        deleteOldArchives(current, FileUtils::fileNamePart(target));
    } else {
        sizeFactor = sizeFactor + 0.25f;
        writeLine("Log file rotation error. (" + std::to_string(error) + ")", Mode::GUARDED);
    }
    state = 0;
}

void LoggerAgent::deleteOldArchives(const std::string& current, const std::string& justMade)
{
    const int32_t keep = keptArchives;
    if (keep <= 0) {
        return;
    }
    // The archive names split the path at its last full stop, as rotate does. Only a full stop in
    // the file name puts the archives beside the log; one in a directory name alone puts them in
    // another directory (whose name the stamp changes), and none of those is deleted.
    const std::string directory = FileUtils::directoryPart(current);
    const std::string name = FileUtils::fileNamePart(current);
    const size_t dot = current.rfind('.');
    if (dot != std::string::npos && dot < directory.size()) {
        return;
    }
    const size_t nameDot = name.rfind('.');
    const std::string stem = nameDot == std::string::npos ? name : name.substr(0, nameDot);
    const std::string ext = nameDot == std::string::npos ? std::string() : name.substr(nameDot + 1);
    // The listing's pattern only narrows the search: its wildcards also match short names, and
    // the exact shape is checked on the long names.
    std::vector<std::string> names;
    for (const DirEntry& entry : FileOps::listDirectory(directory, stem + "_*")) {
        if (entry.isFile) {
            names.push_back(entry.name);
        }
    }
    for (const std::string& old : archivesBeyond(names, stem, ext, keep, justMade)) {
        if (FileOps::deleteFile(directory + old)) {
            writeLine("Deleted old log archive \"" + old + "\" (" + std::to_string(keep) + " kept).",
                      Mode::GUARDED);
        } else {
            const uint32_t error = FileOps::lastError();
            writeLine("Old log archive \"" + old + "\" could not be deleted. (" + std::to_string(error) + ")",
                      Mode::GUARDED);
        }
    }
}

} // namespace Vorlix
