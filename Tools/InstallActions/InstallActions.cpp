// InstallActions.cpp - the custom actions of the Windows Installer package.
//
// Win32-only (Windows Installer). The deferred and rollback actions run without impersonation and
// take their arguments from CustomActionData, which the package sets from its properties:
//   RunSedrin             the initializer's whole command line; Sedrin runs with its standard
//                         output captured, each line goes to the installer log, and a status
//                         other than 0 fails the installation (which is then rolled back)
//   SetWatchdogRoot       "<sentinel.conf>|<root>": the root of the watchdog's configuration
//   StopWatchdogs         "<bin directory>": the machine-wide marker set to 2, then a bounded wait
//                         until no watchdog of that directory runs
//   RestoreWatchdogMarker rollback of StopWatchdogs: the machine-wide marker back to 1; after an
//                         upgrade or a repair (as ResumeWatchdogs, "<bin directory>|<32 or 64>",
//                         the package's registry view) also the log line that tells when the
//                         stopped watchdogs start again: at logon where the logon entry is there
//   SecureRecorderKey     "32" or "64", the package's registry view: the markers' key
//                         SOFTWARE\Vorlix\Resources\Recorder gets its owner and access list
//                         (KeyAccess.h), which are then read back; a key that does not hold them
//                         fails the installation
//   RestoreConfiguration  the snapshot SaveConfiguration took: each configuration file that was
//                         there written back as it was, after the newer version's files are in
//                         place (an upgrade keeps an administrator's edits and Sedrin's values
//                         whatever the removal of the older version did with them)
//   RestoreSettings       the same snapshot's start-up settings under the product's key
//                         (StartupLogDir, StartupDebugLevel, LogFileRotationScheme) written back
//                         after the package's values, where they differ
//   UndoConfiguration     rollback of an installation: the same snapshot put back, each file it
//                         lacked deleted, and the product's key under HKEY_CLASSES_ROOT deleted
//                         when it was not there before
//   RemoveConfiguration   "<installation directory>": a commit action of a removal that is no
//                         upgrade: the configuration files (kept through upgrades), the key Sedrin
//                         writes under HKEY_CLASSES_ROOT and the values the watchdogs write under
//                         the product's key deleted, then the keys and folders left empty; the log
//                         files stay
// The immediate actions read and set the installation's properties:
//   SaveConfiguration     the configuration files as they are, before the older version is
//                         removed: the data of RestoreConfiguration and UndoConfiguration
//   RefuseDowngrade       a newer version installed: the package's DowngradeMessage as an error in
//                         the installer log (and on screen), and the installation fails
//   RefuseOtherPlatform   the other platform's package installed (OTHERPLATFORM_DETECTED): the
//                         package's OtherPlatformMessage, with that package's version, likewise
//   FindInstalledRoot     an upgrade, a repair or a removal: INSTALLDIR set to the installed root
//                         (where the installer keeps the watchdog program); an INSTALLDIR given
//                         that names another folder: the package's OtherRootMessage, with both
//                         folders, as an error, and the installation fails before anything changes
#include "ConfRoot.h"
#include "ConfSnapshot.h"
#include "KeyAccess.h"

#include "Foundation/SystemInfo.h"
#include "Foundation/Win32.h"

#include <msi.h>
#include <msiquery.h>
#include <sddl.h>
#include <tlhelp32.h>

#include <cctype>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

struct MsiHandleTraits {
    using Handle = MSIHANDLE;
    static Handle invalid() { return 0; }
    static void close(Handle h) { MsiCloseHandle(h); }
};
using MsiRecord = Vorlix::ScopedHandle<MsiHandleTraits>;

const char kProductKey[] = "SOFTWARE\\Vorlix";
const char kResourcesKey[] = "SOFTWARE\\Vorlix\\Resources";
// Written by Sedrin (its status) and by the package (the root), under HKEY_CLASSES_ROOT.
const char kInstallationKey[] = "Vorlix_Installation";
const char* const kInstallationValues[] = {"VORLIXROOT", "SEDRIN_STATUS"};
const char kRecorderKey[] = "SOFTWARE\\Vorlix\\Resources\\Recorder";
const char kMachineMarker[] = "SentinelMarker";
const char kWatchdogProgram[] = "VorlixSentinel.exe";
// The logon entry the package writes unless LOGONSTART=0.
const char kRunKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
const char kRunValue[] = "VorlixSentinel";
const DWORD kMarkerRun = 1;
const DWORD kMarkerStop = 2;
// The watchdog reads its markers every 5 seconds and then ends its applications: 30 seconds is
// ample; a watchdog still there after it is a fault the administrator must see.
const auto kStopWait = std::chrono::seconds(30);
const auto kStopPoll = std::chrono::milliseconds(200);
// Sedrin takes a second or two; one that has not ended after this long waits for something that
// will not come (another initializer holding its guard, say) and is ended by force.
const DWORD kSedrinRunMs = 120000;

// One line of the installer log. The text goes into a field of its own so that brackets in it are
// not read as property references.
void logLine(MSIHANDLE install, const std::string& text)
{
    MsiRecord record(MsiCreateRecord(1));
    if (!record) {
        return;
    }
    MsiRecordSetStringA(record.get(), 0, "[1]");
    MsiRecordSetStringA(record.get(), 1, text.c_str());
    MsiProcessMessage(install, INSTALLMESSAGE_INFO, record.get());
}

// The value of property `name`; false when it cannot be read (an empty value is one).
bool property(MSIHANDLE install, const char* name, std::string& value)
{
    char empty[1] = "";
    DWORD size = 0;
    const UINT probe = MsiGetPropertyA(install, name, empty, &size);
    if (probe == ERROR_SUCCESS) {
        value.clear();
        return true;
    }
    if (probe != ERROR_MORE_DATA) {
        return false;
    }
    std::vector<char> buffer(size + 1);
    size = static_cast<DWORD>(buffer.size());
    if (MsiGetPropertyA(install, name, buffer.data(), &size) != ERROR_SUCCESS) {
        return false;
    }
    value.assign(buffer.data(), size);
    return true;
}

std::string customActionData(MSIHANDLE install)
{
    std::string data;
    return property(install, "CustomActionData", data) ? data : std::string();
}

// The error's number and the system's words for it.
std::string systemText(DWORD error)
{
    const std::string words = Vorlix::SystemInfo::errorText(error);
    return "error " + std::to_string(error) + (words.empty() ? "" : " (" + words + ")");
}

// Each line of `output` as its own log line, carriage returns dropped.
void logOutput(MSIHANDLE install, const std::string& prefix, const std::string& output)
{
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        if (end == std::string::npos) {
            end = output.size();
        }
        std::string line = output.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (!line.empty()) {
            logLine(install, prefix + line);
        }
        start = end + 1;
    }
}

// Runs `commandLine` with its standard output and error into one pipe; false with `failure` set
// when it could not be run to its end.
bool runCaptured(const std::string& commandLine, std::string& output, DWORD& exitCode, std::string& failure)
{
    SECURITY_ATTRIBUTES inherit{};
    inherit.nLength = sizeof inherit;
    inherit.bInheritHandle = TRUE;
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) {
        failure = "cannot create a pipe: " + systemText(GetLastError());
        return false;
    }
    Vorlix::KernelHandle reader(readEnd);
    Vorlix::KernelHandle writer(writeEnd);
    if (!SetHandleInformation(reader.get(), HANDLE_FLAG_INHERIT, 0)) {
        failure = "cannot keep the pipe's end: " + systemText(GetLastError());
        return false;
    }
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = writer.get();
    startup.hStdError = writer.get();
    PROCESS_INFORMATION process{};
    std::vector<char> line(commandLine.begin(), commandLine.end());
    line.push_back('\0');
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW | CREATE_SUSPENDED,
                        nullptr, nullptr, &startup, &process)) {
        failure = "cannot start it: " + systemText(GetLastError());
        return false;
    }
    Vorlix::KernelHandle processHandle(process.hProcess);
    Vorlix::KernelHandle threadHandle(process.hThread);
    // In a job that ends with it, so that an end by force also ends whatever it started (and so
    // closes every copy of the pipe's write end). Without a job (one the installer's own job does
    // not allow), the process alone is ended.
    Vorlix::KernelHandle job(CreateJobObjectA(nullptr, nullptr));
    if (job) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (!SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits) ||
            !AssignProcessToJobObject(job.get(), processHandle.get())) {
            job.close();
        }
    }
    const auto endByForce = [&job, &processHandle] {
        if (!job || !TerminateJobObject(job.get(), ERROR_TIMEOUT)) {
            TerminateProcess(processHandle.get(), ERROR_TIMEOUT);
        }
        WaitForSingleObject(processHandle.get(), 10000);
    };
    // Only the child holds the write end now: the reads end when it closes its output, which it
    // does at its end at the latest. They run beside the wait, so that the wait has a deadline
    // whatever the child does with its output.
    writer.close();
    std::thread readOutput;
    try {
        readOutput = std::thread([&reader, &output] {
            char buffer[4096];
            DWORD got = 0;
            while (ReadFile(reader.get(), buffer, sizeof buffer, &got, nullptr) && got != 0) {
                output.append(buffer, got);
            }
        });
    } catch (...) {
        endByForce(); // never left running unwatched
        failure = "cannot watch its output";
        return false;
    }
    ResumeThread(threadHandle.get());
    const DWORD waited = WaitForSingleObject(processHandle.get(), kSedrinRunMs);
    if (waited != WAIT_OBJECT_0) {
        endByForce();
    }
    readOutput.join(); // the ended processes' ends of the pipe are closed: the reads are over
    if (waited != WAIT_OBJECT_0) {
        failure =
            "it had not ended after " + std::to_string(kSedrinRunMs / 1000) + " s and was ended by force";
        return false;
    }
    if (!GetExitCodeProcess(processHandle.get(), &exitCode)) {
        failure = "cannot read its exit code: " + systemText(GetLastError());
        return false;
    }
    return true;
}

bool readFile(const std::string& path, std::string& text, std::string& failure)
{
    Vorlix::FileHandle file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        failure = "cannot open " + path + ": " + systemText(GetLastError());
        return false;
    }
    char buffer[4096];
    DWORD got = 0;
    for (;;) {
        if (!ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr)) {
            failure = "cannot read " + path + ": " + systemText(GetLastError());
            return false;
        }
        if (got == 0) {
            return true;
        }
        text.append(buffer, got);
    }
}

// Writes a working copy beside the file and moves it over the file, so that the file is always
// whole; the working copy is removed on every failure.
bool replaceFile(const std::string& path, const std::string& text, std::string& failure)
{
    const std::string work = path + ".tmp";
    {
        Vorlix::FileHandle file(CreateFileA(work.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                            FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) {
            failure = "cannot create " + work + ": " + systemText(GetLastError());
            return false;
        }
        DWORD written = 0;
        const bool whole =
            WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
            written == text.size() && FlushFileBuffers(file.get());
        if (!whole) {
            failure = "cannot write " + work + ": " + systemText(GetLastError());
            file.close();
            DeleteFileA(work.c_str());
            return false;
        }
    }
    if (!MoveFileExA(work.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        failure = "cannot replace " + path + ": " + systemText(GetLastError());
        DeleteFileA(work.c_str());
        return false;
    }
    return true;
}

// "HKEY_LOCAL_MACHINE\<keyName>" or "HKEY_CLASSES_ROOT\<keyName>", for the log.
std::string keyText(HKEY root, const char* keyName)
{
    return std::string(root == HKEY_CLASSES_ROOT ? "HKEY_CLASSES_ROOT\\" : "HKEY_LOCAL_MACHINE\\") + keyName;
}

enum class KeyOpen { OPENED, MISSING, FAILED };

// Opens `root`\`keyName` into `key`; a failure other than a missing key is named in the log, after
// `prefix`.
KeyOpen openKey(MSIHANDLE install, HKEY root, const char* keyName, REGSAM access, Vorlix::RegKey& key,
                const std::string& prefix = "")
{
    HKEY opened = nullptr;
    const LONG result = RegOpenKeyExA(root, keyName, 0, access, &opened);
    if (result == ERROR_SUCCESS) {
        key = Vorlix::RegKey(opened);
        return KeyOpen::OPENED;
    }
    if (result == ERROR_FILE_NOT_FOUND) {
        return KeyOpen::MISSING;
    }
    logLine(install, prefix + "Cannot open " + keyText(root, keyName) + ": " + systemText(result));
    return KeyOpen::FAILED;
}

// Removes `root`\`keyName` when nothing is left in it (another program may keep values or keys
// there).
void deleteKeyIfEmpty(MSIHANDLE install, HKEY root, const char* keyName)
{
    Vorlix::RegKey key(nullptr);
    if (openKey(install, root, keyName, KEY_QUERY_VALUE, key) != KeyOpen::OPENED) {
        return;
    }
    DWORD subKeys = 0;
    DWORD values = 0;
    const LONG result = RegQueryInfoKeyA(key.get(), nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr,
                                         &values, nullptr, nullptr, nullptr, nullptr);
    key.close();
    if (result == ERROR_SUCCESS && subKeys == 0 && values == 0 &&
        RegDeleteKeyA(root, keyName) == ERROR_SUCCESS) {
        logLine(install, "Removed " + keyText(root, keyName));
    }
}

// Sets the machine-wide marker in both places the watchdogs read it (the Recorder subkey from
// product version 5.4 on); a key that is not there has no watchdog reading it.
bool setMachineMarker(MSIHANDLE install, DWORD value)
{
    bool ok = true;
    for (const char* keyName : {kResourcesKey, kRecorderKey}) {
        Vorlix::RegKey key(nullptr);
        const KeyOpen opened = openKey(install, HKEY_LOCAL_MACHINE, keyName, KEY_SET_VALUE, key);
        if (opened != KeyOpen::OPENED) {
            ok = ok && opened == KeyOpen::MISSING;
            continue;
        }
        const LONG setResult = RegSetValueExA(key.get(), kMachineMarker, 0, REG_DWORD,
                                              reinterpret_cast<const BYTE*>(&value), sizeof value);
        if (setResult != ERROR_SUCCESS) {
            logLine(install, "Cannot set " + keyText(HKEY_LOCAL_MACHINE, keyName) + " \"" + kMachineMarker +
                                 "\": " + systemText(setResult));
            ok = false;
            continue;
        }
        logLine(install, keyText(HKEY_LOCAL_MACHINE, keyName) + " \"" + kMachineMarker +
                             "\" = " + std::to_string(value));
    }
    return ok;
}

bool sameText(const std::string& a, const std::string& b)
{
    return lstrcmpiA(a.c_str(), b.c_str()) == 0;
}

// The processes of the watchdog program of `binDir`; a process whose path cannot be read counts
// as one of them (the machine-wide marker stops every watchdog anyway). False with `failure` set
// when the processes cannot be listed: nobody could then say that none runs.
bool runningWatchdogs(const std::string& binDir, std::vector<DWORD>& found, std::string& failure)
{
    found.clear();
    Vorlix::FileHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) {
        failure = "cannot list the processes: " + systemText(GetLastError());
        return false;
    }
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot.get(), &entry); more;
         more = Process32Next(snapshot.get(), &entry)) {
        if (!sameText(entry.szExeFile, kWatchdogProgram)) {
            continue;
        }
        Vorlix::KernelHandle process(
            OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID));
        char path[MAX_PATH * 2] = "";
        DWORD size = sizeof path;
        if (process && QueryFullProcessImageNameA(process.get(), 0, path, &size) &&
            !sameText(path, binDir + kWatchdogProgram)) {
            continue;
        }
        found.push_back(entry.th32ProcessID);
    }
    return true;
}

std::string withSeparator(std::string path)
{
    if (!path.empty() && path.back() != '\\') {
        path += '\\';
    }
    return path;
}

bool isMissing(DWORD error)
{
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// Reads `path` into `text`, or sets `present` false when there is no such file; false with
// `failure` set when a file that is there cannot be read.
bool readIfPresent(const std::string& path, bool& present, std::string& text, std::string& failure)
{
    present = GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
    if (!present) {
        const DWORD error = GetLastError();
        if (isMissing(error)) {
            return true;
        }
        failure = "cannot look for " + path + ": " + systemText(error);
        return false;
    }
    return readFile(path, text, failure);
}

// Deletes `path`; a file that is not there is no failure.
bool deleteIfPresent(MSIHANDLE install, const std::string& path)
{
    // A read-only file is ours to remove all the same.
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        SetFileAttributesA(path.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    }
    if (DeleteFileA(path.c_str())) {
        logLine(install, "Removed " + path);
        return true;
    }
    const DWORD error = GetLastError();
    if (isMissing(error)) {
        return true;
    }
    logLine(install, "Cannot remove " + path + ": " + systemText(error));
    return false;
}

// A configuration file with the working copy and the lock file an interrupted save may have left.
bool deleteConfigurationFile(MSIHANDLE install, const std::string& path)
{
    bool ok = true;
    for (const char* suffix : {"", ".tmp", ".lock"}) {
        ok = deleteIfPresent(install, path + suffix) && ok;
    }
    return ok;
}

// The values the watchdogs write while they run (their per-instance markers and their log files'
// bookkeeping) under HKEY_LOCAL_MACHINE\`keyName`; the package's own values go with its components.
// The log agent's older names without the colon are its bookkeeping too.
const char* const kRuntimeValuePrefixes[] = {"SentinelMarker:", "SentinelLogOpened", "SentinelLogCounter"};

bool deleteRuntimeValues(MSIHANDLE install, const char* keyName)
{
    const std::string name = keyText(HKEY_LOCAL_MACHINE, keyName);
    Vorlix::RegKey key(nullptr);
    const KeyOpen opened =
        openKey(install, HKEY_LOCAL_MACHINE, keyName, KEY_QUERY_VALUE | KEY_SET_VALUE, key);
    if (opened != KeyOpen::OPENED) {
        return opened == KeyOpen::MISSING;
    }
    // Collected first: deleting while enumerating would skip values.
    std::vector<std::string> doomed;
    for (DWORD index = 0;; ++index) {
        char valueName[16384];
        DWORD length = sizeof valueName;
        const LONG result =
            RegEnumValueA(key.get(), index, valueName, &length, nullptr, nullptr, nullptr, nullptr);
        if (result == ERROR_NO_MORE_ITEMS) {
            break;
        }
        if (result != ERROR_SUCCESS) {
            logLine(install, "Cannot list the values of " + name + ": " + systemText(result));
            return false;
        }
        const std::string value(valueName, length);
        for (const char* prefix : kRuntimeValuePrefixes) {
            if (value.compare(0, std::string(prefix).size(), prefix) == 0) {
                doomed.push_back(value);
                break;
            }
        }
    }
    bool ok = true;
    for (const std::string& value : doomed) {
        const LONG result = RegDeleteValueA(key.get(), value.c_str());
        if (result != ERROR_SUCCESS && result != ERROR_FILE_NOT_FOUND) {
            logLine(install, "Cannot remove " + name + " \"" + value + "\": " + systemText(result));
            ok = false;
        } else {
            logLine(install, "Removed " + name + " \"" + value + "\"");
        }
    }
    return ok;
}

bool installationKeyPresent()
{
    HKEY opened = nullptr;
    const LONG result = RegOpenKeyExA(HKEY_CLASSES_ROOT, kInstallationKey, 0, KEY_READ, &opened);
    const Vorlix::RegKey key(result == ERROR_SUCCESS ? opened : nullptr); // closed again at once
    return result == ERROR_SUCCESS;
}

// Deletes the values the package and Sedrin write under HKEY_CLASSES_ROOT\Vorlix_Installation (the
// root and Sedrin's status), then the key when nothing else is left in it.
bool deleteInstallationKey(MSIHANDLE install)
{
    const std::string name = keyText(HKEY_CLASSES_ROOT, kInstallationKey);
    Vorlix::RegKey key(nullptr);
    const KeyOpen opened = openKey(install, HKEY_CLASSES_ROOT, kInstallationKey, KEY_SET_VALUE, key);
    if (opened != KeyOpen::OPENED) {
        return opened == KeyOpen::MISSING;
    }
    bool ok = true;
    for (const char* value : kInstallationValues) {
        const LONG result = RegDeleteValueA(key.get(), value);
        if (result == ERROR_SUCCESS) {
            logLine(install, "Removed " + name + " \"" + value + "\"");
        } else if (result != ERROR_FILE_NOT_FOUND) {
            logLine(install, "Cannot remove " + name + " \"" + value + "\": " + systemText(result));
            ok = false;
        }
    }
    key.close();
    deleteKeyIfEmpty(install, HKEY_CLASSES_ROOT, kInstallationKey);
    return ok;
}

// The product's folders, innermost first, each removed when nothing is left in it (a folder that
// holds something of the administrator's stays, and so do the folders above it).
void removeEmptyFolders(MSIHANDLE install, const std::string& installDir)
{
    for (const char* folder : {"Configuration\\Components", "Configuration\\LogMessages", "Configuration",
                               "Logs", "bin", "tools", ""}) {
        const std::string path = installDir + folder;
        if (RemoveDirectoryA(path.c_str())) {
            logLine(install, "Removed " + path);
        }
    }
}

// Writes `file` of `snapshot` back when what is there now differs from it.
bool writeBack(MSIHANDLE install, const std::string& installDir, const InstallActions::ConfFile& file,
               const char* verb)
{
    const std::string path = installDir + file.name;
    bool present = false;
    std::string now;
    std::string failure;
    if (!readIfPresent(path, present, now, failure)) {
        logLine(install, "Configuration: " + failure);
        return false;
    }
    if (present && now == file.content) {
        logLine(install, "Configuration: kept " + path);
        return true;
    }
    // The folders may be gone: a rollback after an older version was removed for good.
    for (size_t slash = file.name.find('\\'); slash != std::string::npos;
         slash = file.name.find('\\', slash + 1)) {
        for (const std::string& folder : {installDir, installDir + file.name.substr(0, slash)}) {
            if (!CreateDirectoryA(folder.c_str(), nullptr)) {
                const DWORD error = GetLastError();
                if (error != ERROR_ALREADY_EXISTS) {
                    logLine(install, "Configuration: cannot create " + folder + ": " + systemText(error));
                    return false;
                }
            }
        }
    }
    if (!replaceFile(path, file.content, failure)) {
        logLine(install, "Configuration: " + failure);
        return false;
    }
    logLine(install, std::string("Configuration: ") + verb + " " + path);
    return true;
}

// The start-up settings under the product's key as they are, each with its type and bytes,
// whatever they are: the package writes back what it found. One that cannot be read is named in
// the log and left to the package's value; false only when the key cannot be opened.
bool readSettings(MSIHANDLE install, std::vector<InstallActions::SavedSetting>& settings)
{
    settings.clear();
    Vorlix::RegKey key(nullptr);
    const KeyOpen opened =
        openKey(install, HKEY_LOCAL_MACHINE, kResourcesKey, KEY_QUERY_VALUE, key, "Setting: ");
    if (opened != KeyOpen::OPENED) {
        return opened == KeyOpen::MISSING;
    }
    for (const char* name : InstallActions::kSettings) {
        InstallActions::SavedSetting setting;
        setting.name = name;
        DWORD type = 0;
        DWORD size = 0;
        LONG result = RegQueryValueExA(key.get(), name, nullptr, &type, nullptr, &size);
        if (result == ERROR_SUCCESS) {
            std::vector<BYTE> bytes(size);
            result = RegQueryValueExA(key.get(), name, nullptr, &type, bytes.empty() ? nullptr : bytes.data(),
                                      &size);
            setting.bytes.assign(reinterpret_cast<const char*>(bytes.data()), size);
        }
        if (result == ERROR_FILE_NOT_FOUND) {
            continue;
        }
        if (result != ERROR_SUCCESS) {
            logLine(install, "Setting: cannot read " + keyText(HKEY_LOCAL_MACHINE, kResourcesKey) + " \"" +
                                 name + "\": " + systemText(result) + "; the package's value stays");
            continue;
        }
        setting.type = type;
        settings.push_back(setting);
    }
    return true;
}

// Writes a saved setting back, with its type, where it differs from what the installation wrote.
bool writeSetting(MSIHANDLE install, const InstallActions::SavedSetting& saved,
                  const std::vector<InstallActions::SavedSetting>& now)
{
    const std::string name = keyText(HKEY_LOCAL_MACHINE, kResourcesKey) + " \"" + saved.name + "\"";
    for (const InstallActions::SavedSetting& current : now) {
        if (current.name == saved.name && current.type == saved.type && current.bytes == saved.bytes) {
            logLine(install, "Setting: kept " + name);
            return true;
        }
    }
    const LONG result = RegSetKeyValueA(HKEY_LOCAL_MACHINE, kResourcesKey, saved.name.c_str(), saved.type,
                                        saved.bytes.data(), static_cast<DWORD>(saved.bytes.size()));
    if (result != ERROR_SUCCESS) {
        logLine(install, "Setting: cannot write " + name + ": " + systemText(result));
        return false;
    }
    logLine(install, "Setting: restored " + name + " as it was");
    return true;
}

// KEY_WOW64_32KEY for "32", KEY_WOW64_64KEY for "64" (the package's registry view as its
// properties name it); 0 for anything else.
REGSAM registryView(const std::string& bits)
{
    return bits == "32" ? KEY_WOW64_32KEY : bits == "64" ? KEY_WOW64_64KEY : 0;
}

// True when the machine's Run key holds the watchdog's logon entry in `view`.
bool logonEntryPresent(REGSAM view)
{
    HKEY opened = nullptr;
    if (view == 0 ||
        RegOpenKeyExA(HKEY_LOCAL_MACHINE, kRunKey, 0, KEY_QUERY_VALUE | view, &opened) != ERROR_SUCCESS) {
        return false;
    }
    const Vorlix::RegKey key(opened);
    return RegQueryValueExA(key.get(), kRunValue, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

// Runs an action's body; whatever escapes it is named in the log and fails the action, as
// nothing may leave a custom action.
template <typename Body> UINT guarded(MSIHANDLE install, const char* what, Body body)
{
    try {
        return body();
    } catch (...) {
        logLine(install, std::string(what) + " failed unexpectedly.");
        return ERROR_INSTALL_FAILURE;
    }
}

bool decodedData(MSIHANDLE install, const char* action, InstallActions::ConfSnapshot& snapshot)
{
    std::string failure;
    if (!InstallActions::decodeSnapshot(customActionData(install), snapshot, failure)) {
        logLine(install, std::string(action) + ": no whole configuration snapshot in CustomActionData: " +
                             failure + "; nothing was written.");
        return false;
    }
    return true;
}
} // namespace

extern "C" __declspec(dllexport) UINT __stdcall RunSedrin(MSIHANDLE install)
{
    return guarded(install, "Sedrin: the configuration step", [&]() -> UINT {
        const std::string commandLine = customActionData(install);
        logLine(install, "Sedrin: running " + commandLine);
        std::string output;
        DWORD status = 0;
        std::string failure;
        if (!runCaptured(commandLine, output, status, failure)) {
            logOutput(install, "Sedrin: ", output);
            logLine(install, "Sedrin: " + failure + ": the installation is rolled back.");
            return ERROR_INSTALL_FAILURE;
        }
        logOutput(install, "Sedrin: ", output);
        logLine(install, "Sedrin: status " + std::to_string(static_cast<int>(status)));
        if (status != 0) {
            logLine(install, "Sedrin failed with status " + std::to_string(static_cast<int>(status)) +
                                 ": the installation is rolled back.");
            return ERROR_INSTALL_FAILURE;
        }
        return ERROR_SUCCESS;
    });
}

extern "C" __declspec(dllexport) UINT __stdcall SetWatchdogRoot(MSIHANDLE install)
{
    return guarded(install, "Watchdog root:", [&]() -> UINT {
        const std::string data = customActionData(install);
        const size_t bar = data.find('|');
        if (bar == std::string::npos) {
            logLine(install, "Watchdog root: no \"<file>|<root>\" in \"" + data + "\".");
            return ERROR_INSTALL_FAILURE;
        }
        const std::string file = data.substr(0, bar);
        const std::string root = data.substr(bar + 1);
        std::string text;
        std::string failure;
        if (!readFile(file, text, failure)) {
            logLine(install, "Watchdog root: " + failure);
            return ERROR_INSTALL_FAILURE;
        }
        std::string changed = text;
        if (!InstallActions::setConfRoot(changed, root, failure)) {
            logLine(install, "Watchdog root: " + file + " " + failure + "; it was not changed.");
            return ERROR_INSTALL_FAILURE;
        }
        if (changed == text) {
            logLine(install, "Watchdog root: " + file + " already names " + root);
            return ERROR_SUCCESS;
        }
        if (!replaceFile(file, changed, failure)) {
            logLine(install, "Watchdog root: " + failure);
            return ERROR_INSTALL_FAILURE;
        }
        logLine(install, "Watchdog root: " + file + " names " + root);
        return ERROR_SUCCESS;
    });
}

extern "C" __declspec(dllexport) UINT __stdcall StopWatchdogs(MSIHANDLE install)
{
    return guarded(install, "Stopping the watchdogs", [&]() -> UINT {
        const std::string binDir = withSeparator(customActionData(install));
        if (!setMachineMarker(install, kMarkerStop)) {
            return ERROR_INSTALL_FAILURE;
        }
        const auto deadline = std::chrono::steady_clock::now() + kStopWait;
        for (;;) {
            std::vector<DWORD> running;
            std::string failure;
            if (!runningWatchdogs(binDir, running, failure)) {
                logLine(install,
                        "Cannot tell whether a watchdog runs, " + failure + ": the removal is rolled back.");
                return ERROR_INSTALL_FAILURE;
            }
            if (running.empty()) {
                logLine(install, "No watchdog of " + binDir + " runs.");
                return ERROR_SUCCESS;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                std::string ids;
                for (DWORD id : running) {
                    ids += (ids.empty() ? "" : ", ") + std::to_string(id);
                }
                logLine(install, "Watchdogs still running after 30 seconds (processes " + ids +
                                     "): the removal is rolled back.");
                return ERROR_INSTALL_FAILURE;
            }
            std::this_thread::sleep_for(kStopPoll);
        }
    });
}

extern "C" __declspec(dllexport) UINT __stdcall RestoreWatchdogMarker(MSIHANDLE install)
{
    try {
        if (!setMachineMarker(install, kMarkerRun)) {
            return ERROR_INSTALL_FAILURE;
        }
        // After an upgrade or a repair (ResumeWatchdogs, "<bin directory>|<view>"; the rollback
        // has no data): nothing starts the stopped watchdogs now, the administrator is told what
        // will. The logon entry is looked at as this installation leaves it (a repair keeps it as
        // it was installed, whatever LOGONSTART says).
        const std::string data = customActionData(install);
        const size_t bar = data.find('|');
        if (bar != std::string::npos) {
            const std::string program = withSeparator(data.substr(0, bar)) + kWatchdogProgram;
            logLine(install,
                    logonEntryPresent(registryView(data.substr(bar + 1)))
                        ? "The watchdogs stopped for this installation start again at each user's "
                          "next logon; a user may start his own at once with " +
                              program + "."
                        : "The watchdogs stopped for this installation do not start again by "
                          "themselves (no logon entry, LOGONSTART=0): each user starts his own with " +
                              program + ".");
        }
        return ERROR_SUCCESS;
    } catch (...) {
        return ERROR_INSTALL_FAILURE;
    }
}

namespace {

// The owner and access list of `descriptor` as the system writes them as text.
bool sddlOf(PSECURITY_DESCRIPTOR descriptor, std::string& text, std::string& failure)
{
    char* converted = nullptr;
    if (!ConvertSecurityDescriptorToStringSecurityDescriptorA(
            descriptor, SDDL_REVISION_1, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &converted,
            nullptr)) {
        failure = systemText(GetLastError());
        return false;
    }
    const Vorlix::LocalMemory held(converted);
    text = converted;
    return true;
}

// The owner and access list of `keyName` under HKEY_LOCAL_MACHINE in `view`, read through a handle
// of its own, as text.
bool keySddl(const char* keyName, REGSAM view, std::string& text, std::string& failure)
{
    HKEY opened = nullptr;
    LONG result = RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyName, 0, READ_CONTROL | view, &opened);
    if (result != ERROR_SUCCESS) {
        failure = "cannot open it to read its list: " + systemText(result);
        return false;
    }
    const Vorlix::RegKey key(opened);
    const SECURITY_INFORMATION parts = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
    DWORD size = 0;
    result = RegGetKeySecurity(key.get(), parts, nullptr, &size);
    if (result != ERROR_INSUFFICIENT_BUFFER || size == 0) {
        failure = "cannot read its list: " + systemText(result);
        return false;
    }
    std::vector<BYTE> descriptor(size);
    result = RegGetKeySecurity(key.get(), parts, descriptor.data(), &size);
    if (result != ERROR_SUCCESS) {
        failure = "cannot read its list: " + systemText(result);
        return false;
    }
    return sddlOf(descriptor.data(), text, failure);
}

// `message` with each "%1", "%2", ... replaced by the field of that number, in one pass (a field
// may itself hold "%1"); a mark without a field stays.
std::string withFields(const std::string& message, const std::vector<std::string>& fields)
{
    std::string result;
    for (size_t i = 0; i < message.size(); ++i) {
        const size_t number =
            i + 1 < message.size() && message[i] == '%' && message[i + 1] >= '1' && message[i + 1] <= '9'
                ? static_cast<size_t>(message[i + 1] - '0')
                : 0;
        if (number != 0 && number <= fields.size()) {
            result += fields[number - 1];
            ++i;
        } else {
            result += message[i];
        }
    }
    return result;
}

// The first product code of a property that lists them separated by ";" (as the upgrade table's
// properties do); empty when the property is unset.
std::string firstProduct(MSIHANDLE install, const char* name)
{
    std::string products;
    property(install, name, products);
    return products.substr(0, products.find(';'));
}

// `message` as an error: in the installer log, also in a silent installation, and on screen.
void reportError(MSIHANDLE install, const std::string& message)
{
    MsiRecord record(MsiCreateRecord(1));
    if (record) {
        MsiRecordSetStringA(record.get(), 0, "[1]");
        MsiRecordSetStringA(record.get(), 1, message.c_str());
        MsiProcessMessage(install, INSTALLMESSAGE_ERROR, record.get());
    }
}

// The version of the installed product `productCode`; empty when the installer does not know it.
std::string installedVersion(const std::string& productCode)
{
    char version[64] = "";
    DWORD size = sizeof version;
    if (productCode.empty() || MsiGetProductInfoA(productCode.c_str(), INSTALLPROPERTY_VERSIONSTRING, version,
                                                  &size) != ERROR_SUCCESS) {
        return "";
    }
    return version;
}

} // namespace

extern "C" __declspec(dllexport) UINT __stdcall SecureRecorderKey(MSIHANDLE install)
{
    return guarded(install, "Securing the markers' key", [&]() -> UINT {
        const std::string view = customActionData(install);
        const REGSAM viewFlag = registryView(view);
        const std::string name = keyText(HKEY_LOCAL_MACHINE, kRecorderKey) + " (" + view + "-bit view)";
        const auto failed = [&install](const std::string& why) -> UINT {
            logLine(install, "Markers' key: " + why + ": the installation is rolled back.");
            return ERROR_INSTALL_FAILURE;
        };
        if (viewFlag == 0) {
            return failed("no registry view (32 or 64) in CustomActionData \"" + view + "\"");
        }
        PSECURITY_DESCRIPTOR made = nullptr;
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(InstallActions::kRecorderKeySddl,
                                                                  SDDL_REVISION_1, &made, nullptr)) {
            return failed(std::string("cannot make the list ") + InstallActions::kRecorderKeySddl + ": " +
                          systemText(GetLastError()));
        }
        const Vorlix::LocalMemory wanted(made);
        // The list as the system writes it: what is read back is compared with that.
        std::string wantedText;
        std::string failure;
        if (!sddlOf(wanted.get(), wantedText, failure)) {
            return failed("cannot write the list as text: " + failure);
        }
        // The package's component has written the key's value; should the key be missing all the
        // same, it is created (a list given at creation is not kept everywhere: it is set after).
        HKEY opened = nullptr;
        LONG result =
            RegCreateKeyExA(HKEY_LOCAL_MACHINE, kRecorderKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                            READ_CONTROL | WRITE_DAC | WRITE_OWNER | viewFlag, nullptr, &opened, nullptr);
        if (result != ERROR_SUCCESS) {
            return failed("cannot open " + name + ": " + systemText(result));
        }
        Vorlix::RegKey key(opened);
        // The owner with the list: a list set alone may leave the key another owner.
        result = RegSetKeySecurity(key.get(), OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                   wanted.get());
        key.close();
        if (result != ERROR_SUCCESS) {
            return failed("cannot set the owner and list of " + name + ": " + systemText(result));
        }
        std::string heldText;
        if (!keySddl(kRecorderKey, viewFlag, heldText, failure)) {
            return failed(name + ": " + failure);
        }
        std::string difference;
        if (!InstallActions::sameKeyAccess(wantedText, heldText, difference)) {
            return failed(name + " holds \"" + heldText + "\", not \"" + wantedText + "\": " + difference);
        }
        logLine(install, "Markers' key: " + name + " holds \"" + heldText +
                             "\": Users may query and set its values, nothing more.");
        return ERROR_SUCCESS;
    });
}

extern "C" __declspec(dllexport) UINT __stdcall SaveConfiguration(MSIHANDLE install)
{
    return guarded(install, "Saving the configuration", [&]() -> UINT {
        InstallActions::ConfSnapshot snapshot;
        if (!property(install, "INSTALLDIR", snapshot.installDir) || snapshot.installDir.empty()) {
            logLine(install, "Configuration: no INSTALLDIR.");
            return ERROR_INSTALL_FAILURE;
        }
        snapshot.installDir = withSeparator(snapshot.installDir);
        snapshot.installationKey = installationKeyPresent();
        for (const char* name : InstallActions::kConfigurationFiles) {
            InstallActions::ConfFile file;
            file.name = name;
            std::string failure;
            if (!readIfPresent(snapshot.installDir + name, file.present, file.content, failure)) {
                logLine(install, "Configuration: " + failure);
                return ERROR_INSTALL_FAILURE;
            }
            logLine(install, "Configuration: " + snapshot.installDir + name +
                                 (file.present ? " saved (" + std::to_string(file.content.size()) + " bytes)"
                                               : " not there"));
            snapshot.files.push_back(file);
        }
        if (!readSettings(install, snapshot.settings)) {
            return ERROR_INSTALL_FAILURE;
        }
        const std::string data = InstallActions::encodeSnapshot(snapshot);
        for (const char* action : {"RestoreConfiguration", "UndoConfiguration", "RestoreSettings"}) {
            if (MsiSetPropertyA(install, action, data.c_str()) != ERROR_SUCCESS) {
                logLine(install, std::string("Configuration: cannot set the property ") + action + ".");
                return ERROR_INSTALL_FAILURE;
            }
        }
        return ERROR_SUCCESS;
    });
}

extern "C" __declspec(dllexport) UINT __stdcall RestoreConfiguration(MSIHANDLE install)
{
    return guarded(install, "Restoring the configuration", [&]() -> UINT {
        InstallActions::ConfSnapshot snapshot;
        if (!decodedData(install, "RestoreConfiguration", snapshot)) {
            return ERROR_INSTALL_FAILURE;
        }
        bool ok = true;
        for (const InstallActions::ConfFile& file : snapshot.files) {
            if (file.present) {
                ok = writeBack(install, snapshot.installDir, file, "restored") && ok;
            }
        }
        return ok ? ERROR_SUCCESS : ERROR_INSTALL_FAILURE;
    });
}

extern "C" __declspec(dllexport) UINT __stdcall RestoreSettings(MSIHANDLE install)
{
    return guarded(install, "Restoring the settings", [&]() -> UINT {
        InstallActions::ConfSnapshot snapshot;
        if (!decodedData(install, "RestoreSettings", snapshot)) {
            return ERROR_INSTALL_FAILURE;
        }
        std::vector<InstallActions::SavedSetting> now;
        if (!readSettings(install, now)) {
            return ERROR_INSTALL_FAILURE;
        }
        bool ok = true;
        for (const InstallActions::SavedSetting& saved : snapshot.settings) {
            ok = writeSetting(install, saved, now) && ok;
        }
        return ok ? ERROR_SUCCESS : ERROR_INSTALL_FAILURE;
    });
}

extern "C" __declspec(dllexport) UINT __stdcall UndoConfiguration(MSIHANDLE install)
{
    return guarded(install, "Undoing the configuration", [&]() -> UINT {
        InstallActions::ConfSnapshot snapshot;
        if (!decodedData(install, "UndoConfiguration", snapshot)) {
            return ERROR_INSTALL_FAILURE;
        }
        bool ok = true;
        for (const InstallActions::ConfFile& file : snapshot.files) {
            if (file.present) {
                ok = writeBack(install, snapshot.installDir, file, "put back") && ok;
            } else {
                ok = deleteConfigurationFile(install, snapshot.installDir + file.name) && ok;
            }
        }
        if (!snapshot.installationKey) {
            ok = deleteInstallationKey(install) && ok;
        }
        removeEmptyFolders(install, snapshot.installDir);
        return ok ? ERROR_SUCCESS : ERROR_INSTALL_FAILURE;
    });
}

extern "C" __declspec(dllexport) UINT __stdcall RemoveConfiguration(MSIHANDLE install)
{
    return guarded(install, "Removing the configuration", [&]() -> UINT {
        const std::string dir = withSeparator(customActionData(install));
        if (dir.size() < 2) {
            logLine(install, "RemoveConfiguration: no installation directory in CustomActionData.");
            return ERROR_INSTALL_FAILURE;
        }
        // A commit action: the removal has succeeded when it runs, and nothing could bring back
        // what it deleted, so it deletes all it can and names in the log what it could not.
        bool ok = true;
        for (const char* name : InstallActions::kConfigurationFiles) {
            ok = deleteConfigurationFile(install, dir + name) && ok;
        }
        ok = deleteInstallationKey(install) && ok;
        for (const char* keyName : {kRecorderKey, kResourcesKey}) {
            ok = deleteRuntimeValues(install, keyName) && ok;
        }
        for (const char* keyName : {kRecorderKey, kResourcesKey, kProductKey}) {
            deleteKeyIfEmpty(install, HKEY_LOCAL_MACHINE, keyName);
        }
        removeEmptyFolders(install, dir);
        if (!ok) {
            logLine(install,
                    "Some of the configuration could not be removed (see above); remove it by hand.");
        }
        return ERROR_SUCCESS;
    });
}

// An absolute path on a drive or a share, ending in a backslash.
bool isAbsoluteFolder(const std::string& path)
{
    const bool drive = path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) &&
                       path[1] == ':' && path[2] == '\\';
    const bool share = path.size() >= 3 && path[0] == '\\' && path[1] == '\\';
    return (drive || share) && path.back() == '\\' && path.find('"') == std::string::npos;
}

namespace {

// `path` as Windows reads it, for telling whether two spellings name one folder: forward slashes
// as backslashes, the "\\?\" or "\\.\" prefix dropped ("\\?\UNC\" as "\\"), "." and ".." resolved
// and trailing dots and blanks dropped (GetFullPathName, which touches no disk), repeated
// separators and the final one dropped. Empty for what is no absolute folder on a drive or a
// share. Short (8.3) names stay as they are: the folder need not exist, and only an existing one
// has its long name.
std::string folderKey(std::string path)
{
    for (char& c : path) {
        if (c == '/') {
            c = '\\';
        }
    }
    if (path.compare(0, 8, "\\\\?\\UNC\\") == 0) {
        path = "\\\\" + path.substr(8);
    } else if (path.compare(0, 4, "\\\\?\\") == 0 || path.compare(0, 4, "\\\\.\\") == 0) {
        path = path.substr(4);
    }
    if (!isAbsoluteFolder(withSeparator(path))) {
        return "";
    }
    std::vector<char> full(path.size() + MAX_PATH);
    DWORD size = GetFullPathNameA(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (size >= full.size()) {
        full.resize(size + 1);
        size = GetFullPathNameA(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    }
    if (size == 0 || size >= full.size()) {
        return "";
    }
    std::string key;
    for (DWORD i = 0; i < size; ++i) {
        // A share's leading pair stays.
        if (full[i] == '\\' && i > 1 && !key.empty() && key.back() == '\\') {
            continue;
        }
        key += full[i];
    }
    while (key.size() > 2 && key.back() == '\\') {
        key.pop_back();
    }
    return key;
}

// True when `a` and `b` name one folder: their keys compared as the file system compares names,
// without regard to case.
bool sameFolder(const std::string& a, const std::string& b)
{
    const auto wide = [](const std::string& text) {
        const int length =
            MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
        std::wstring result(static_cast<size_t>(length > 0 ? length : 0), L'\0');
        if (length > 0) {
            MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &result[0], length);
        }
        return result;
    };
    const std::wstring keyA = wide(folderKey(a));
    const std::wstring keyB = wide(folderKey(b));
    return !keyA.empty() && !keyB.empty() &&
           CompareStringOrdinal(keyA.c_str(), static_cast<int>(keyA.size()), keyB.c_str(),
                                static_cast<int>(keyB.size()), TRUE) == CSTR_EQUAL;
}

} // namespace

extern "C" __declspec(dllexport) UINT __stdcall FindInstalledRoot(MSIHANDLE install)
{
    return guarded(install, "Finding the installed root", [&]() -> UINT {
        // INSTALLDIR from the command line: an installed product does not move (an upgrade would
        // save the configuration from the new folder, where there is none, and leave the old one
        // to the older version's removal), so it must name the installed root.
        std::string given;
        if (!property(install, "INSTALLDIR", given)) {
            given.clear();
        }
        const auto notFound = [&install, &given](const std::string& why) -> UINT {
            logLine(install, "Installed root: " + why +
                                 (given.empty() ? "" : "; INSTALLDIR is given (" + given + ")."));
            return ERROR_SUCCESS;
        };
        // This product itself when it is installed (a repair, a removal), else the older version.
        std::string installed;
        property(install, "Installed", installed);
        const std::string product =
            firstProduct(install, installed.empty() ? "WIX_UPGRADE_DETECTED" : "ProductCode");
        std::string component;
        property(install, "SentinelComponent", component);
        // Where the installer keeps the older version's watchdog program: <root>bin\VorlixSentinel.exe.
        char program[MAX_PATH * 2] = "";
        DWORD size = sizeof program;
        const std::string tail = std::string("bin\\") + kWatchdogProgram;
        std::string path;
        if (!product.empty() && !component.empty() &&
            MsiGetComponentPathA(product.c_str(), component.c_str(), program, &size) == INSTALLSTATE_LOCAL) {
            path = program;
        }
        std::string root;
        std::string source = "the watchdog program";
        if (path.size() > tail.size() && sameText(path.substr(path.size() - tail.size()), tail)) {
            root = path.substr(0, path.size() - tail.size());
        } else {
            // The program gone (deleted by hand, a damaged installation): where the package said it
            // was installed, which it records as the product's install location.
            char location[MAX_PATH * 2] = "";
            DWORD length = sizeof location;
            if (!product.empty() && MsiGetProductInfoA(product.c_str(), INSTALLPROPERTY_INSTALLLOCATION,
                                                       location, &length) == ERROR_SUCCESS) {
                root = location;
                source = "the product's install location";
            }
        }
        if (!root.empty() && !isAbsoluteFolder(root)) {
            logLine(install,
                    "Installed root: " + root + " (" + source + ") is no absolute folder; not used.");
            root.clear();
        }
        if (root.empty()) {
            if (!given.empty()) {
                // An INSTALLDIR that cannot be compared with the installed root might move the
                // product, and lose its configuration as a move does: refused.
                const std::string key = folderKey(given);
                reportError(install, "Where Vorlix " + product +
                                         " is installed cannot be told (no watchdog program and no install "
                                         "location): INSTALLDIR " +
                                         (key.empty() ? given : withSeparator(key)) +
                                         " is refused, nothing was changed. Upgrade, repair or remove it "
                                         "without INSTALLDIR.");
                return ERROR_INSTALL_FAILURE;
            }
            return notFound("the installed product " + product + " has no watchdog program here (" + path +
                            ")");
        }
        // Refused before anything changes: the installed version stays as it is, with its
        // configuration, and the new folder is not created.
        if (!given.empty() && !sameFolder(given, root)) {
            std::string message;
            if (!property(install, "OtherRootMessage", message) || message.empty()) {
                message =
                    "Vorlix is installed in %1 and cannot move to %2 (INSTALLDIR): nothing was changed.";
            }
            // INSTALLDIR as Windows reads it: a command line's quoting may have doubled its
            // final backslash.
            const std::string key = folderKey(given);
            reportError(install, withFields(message, {root, key.empty() ? given : withSeparator(key)}));
            return ERROR_INSTALL_FAILURE;
        }
        // The same folder however INSTALLDIR writes it: the installation goes on with the
        // installed root's own spelling, which is what the root, the registry values and the
        // configuration already hold.
        if (MsiSetPropertyA(install, "INSTALLDIR", root.c_str()) != ERROR_SUCCESS) {
            logLine(install, "Installed root: cannot set INSTALLDIR.");
            return ERROR_INSTALL_FAILURE;
        }
        logLine(install, "Installed root: " + root + " (where " + product + " is installed" +
                             (given.empty() ? ")" : "; INSTALLDIR " + given + " names it too)"));
        return ERROR_SUCCESS;
    });
}

extern "C" __declspec(dllexport) UINT __stdcall RefuseDowngrade(MSIHANDLE install)
{
    try {
        std::string message;
        if (!property(install, "DowngradeMessage", message) || message.empty()) {
            message = "A newer version of this product is already installed.";
        }
        const std::string newer = firstProduct(install, "WIX_DOWNGRADE_DETECTED");
        const std::string version = installedVersion(newer);
        if (!version.empty()) {
            message += " (installed: version " + version + ", product " + newer + ")";
        }
        reportError(install, message);
        return ERROR_INSTALL_FAILURE;
    } catch (...) {
        return ERROR_INSTALL_FAILURE;
    }
}

extern "C" __declspec(dllexport) UINT __stdcall RefuseOtherPlatform(MSIHANDLE install)
{
    try {
        std::string message;
        if (!property(install, "OtherPlatformMessage", message) || message.empty()) {
            message = "The product's package for the other platform (version %1) is installed on this "
                      "machine: remove it first.";
        }
        const std::string other = firstProduct(install, "OTHERPLATFORM_DETECTED");
        const std::string version = installedVersion(other);
        reportError(install, withFields(message, {version.empty() ? "unknown" : version}) + " (product " +
                                 other + ")");
        return ERROR_INSTALL_FAILURE;
    } catch (...) {
        return ERROR_INSTALL_FAILURE;
    }
}
