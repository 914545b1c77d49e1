// ControlActions.cpp - the operator tool's actions against a running watchdog and its files.
//
// Win32 tool code. Every name is built the way the watchdog builds it (its own tag, log name and
// product version rules are called, not copied), and every exchange uses the suite's own
// mailslot messages.
#include "SentinelControl/ControlActions.h"

#include "Config/ConfReader.h"
#include "File/BFile.h"
#include "File/FileOps.h"
#include "Foundation/Exception.h"
#include "Foundation/Monopoly.h"
#include "Foundation/StringUtils.h"
#include "Foundation/SystemInfo.h"
#include "Foundation/Win32.h"
#include "IPC/IPCClient.h"
#include "IPC/IPCMessage.h"
#include "IPC/MailSlot.h"
#include "JobInstance/ProcessInstance.h"
#include "Logger/MessageCatalogue.h"
#include "Time/DateTime.h"
#include "VorlixSentinel/Sentinel.h"
#include "VorlixSentinel/SentinelProtocolWin32.h"
#include "VorlixSentinel/SentinelReport.h"

#include <bcrypt.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <list>
#include <memory>
#include <thread>
#include <vector>

#ifndef VORLIX_VERSION
#error "VORLIX_VERSION must name the project version"
#endif

namespace SentinelControl {

using namespace SentinelProtocol;

std::atomic<bool> stopRequested{false};

namespace {

using Clock = std::chrono::steady_clock;
using Vorlix::SystemInfo;

const char* const kMonitorKey = "sentinel.monitor";
const char* const kCoreMailslot = "Vorlix_Core";
const char* const kSender = "SentinelControl";
constexpr auto kPoll = std::chrono::milliseconds(50);
constexpr auto kFollowPoll = std::chrono::milliseconds(200);
// A debug log larger than this is read from here on for its last lines.
constexpr uint64_t kTailWindow = 4u * 1024u * 1024u;
// How much of the followed file's beginning tells it from its successor.
constexpr uint64_t kHeadBytes = 256;

BOOL WINAPI onConsoleControl(DWORD event)
{
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
        stopRequested = true;
        return TRUE;
    }
    return FALSE;
}

void print(std::FILE* stream, const std::string& text)
{
    std::fputs(text.c_str(), stream);
    std::fflush(stream);
}

std::string instanceMarker(const Environment& env)
{
    return SentinelProtocol::instanceMarker(env.tag);
}

// The watchdog reads its version file with the same conversion; a missing file leaves 0.
int32_t readProductVersion(const std::string& path)
{
    if (!Vorlix::FileOps::exists(path)) {
        return 0;
    }
    Vorlix::BFile file;
    std::string text;
    if (!file.open(path, 1) || !file.read(text, Vorlix::FileUtils::fileSize(path))) {
        return 0;
    }
    file.close();
    return parseProductVersion(text);
}

// The configuration as the watchdog reads it; null when the file cannot be read (the reader
// then holds no tree).
std::unique_ptr<Vorlix::ConfReader> readConfiguration(const Environment& env)
{
    if (env.configFile.empty() || !Vorlix::FileOps::exists(env.configFile)) {
        return nullptr;
    }
    auto conf = std::make_unique<Vorlix::ConfReader>(Vorlix::CountedHandle<Vorlix::LogDispatcher>());
    conf->buildTree(env.configFile);
    if (conf->root() == nullptr) {
        return nullptr;
    }
    return conf;
}

// A reply mailslot's name: "SentinelControl_", our process id (for the operator's eye) and 128
// bits from the system's generator as hex. Whoever creates a reply mailslot's name first owns it
// and reads what the watchdog sends there, and can put its own answer there first; a process that
// watches the process list would guess a name built from the process id and a counter. Empty, with
// the reason on `err`, when the generator fails: a predictable name is never used instead.
std::string replyMailslotName(std::FILE* err)
{
    unsigned char bytes[16] = {};
    const NTSTATUS status =
        BCryptGenRandom(nullptr, bytes, static_cast<ULONG>(sizeof bytes), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (!BCRYPT_SUCCESS(status)) {
        char code[16];
        std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(status));
        print(err,
              std::string("cannot name a reply mailslot: the system's random generator failed (status ") +
                  code + ")\n");
        return std::string();
    }
    static const char digits[] = "0123456789abcdef";
    std::string name = std::string(kSender) + "_" + std::to_string(GetCurrentProcessId()) + "_";
    for (const unsigned char byte : bytes) {
        name += digits[byte >> 4];
        name += digits[byte & 0x0F];
    }
    return name;
}

// The watchdog holds its guard, a named mutex, for its whole run. Opening the mutex (rather than
// acquiring the guard) tells without ever holding it, so a watchdog starting at that moment is
// never refused because of us.
bool watchdogRuns(const Environment& env)
{
    Vorlix::KernelHandle mutex(OpenMutexA(SYNCHRONIZE, FALSE, env.guardName.c_str()));
    if (mutex) {
        return true;
    }
    // Another account's guard may refuse us access; it exists all the same.
    return GetLastError() == ERROR_ACCESS_DENIED;
}

// A running watchdog that cannot own its mailslot, because another process created the name
// first, raises a named event for as long as that lasts. Whatever we sent to that name would go to
// the other process, a reply mailslot's name with it.
bool watchdogUnreachable(const Environment& env)
{
    if (!watchdogRuns(env)) {
        return false;
    }
    Vorlix::KernelHandle flag(OpenEventA(SYNCHRONIZE, FALSE, env.unreachableFlag.c_str()));
    if (flag) {
        return true;
    }
    // Only a flag that surely is not there lets commands go: a name held by another kind of
    // object (the watchdog could not raise its flag then) or one we may not open counts as raised.
    return GetLastError() != ERROR_FILE_NOT_FOUND;
}

// Why a command found no watchdog to go to.
std::string notRunningText(const Environment& env)
{
    if (!watchdogRuns(env)) {
        return "no watchdog runs (its guard \"" + env.guardName + "\" does not exist): nothing sent";
    }
    return "no watchdog listens on the mailslot \"" + env.serverName + "\"";
}

std::string unreachableText(const Environment& env)
{
    return "commands cannot reach this watchdog: its mailslot name \"" + env.serverName +
           "\" is held by another process, or the mailslot could not be made (ERROR 11 in its log says "
           "which)";
}

// A mailslot nobody owns refuses the open: the send answers false.
int sendToWatchdog(const Environment& env, const std::string& type, const std::string& text, std::FILE* out,
                   std::FILE* err)
{
    // Without the user's watchdog, whoever holds the name would get the command.
    if (!watchdogRuns(env)) {
        print(err, notRunningText(env) + "\n");
        return EXIT_NOT_RUNNING;
    }
    if (watchdogUnreachable(env)) {
        print(err, unreachableText(env) + "\n");
        return EXIT_NOT_ANSWERING;
    }
    try {
        Vorlix::IPCClient client(env.serverName);
        if (!client.send(type, "", text, kSender)) {
            print(err, notRunningText(env) + "\n");
            return EXIT_NOT_RUNNING;
        }
    } catch (const Vorlix::Exception& caught) {
        print(err, "cannot send: " + caught.fullText() + "\n");
        return EXIT_FAILED;
    }
    print(out, "sent " + type + " \"" + visible(text) + "\" to \"" + env.serverName + "\"\n");
    return EXIT_OK;
}

// The marker key as the operator reads it: hive, key and the registry view it is in.
std::string markerKeyText(const Environment& env)
{
    return "HKEY_LOCAL_MACHINE\\" + env.markerKey + " (" + std::to_string(SystemInfo::viewBits(env.view)) +
           "-bit view" + (env.viewFromWatchdog ? std::string() : std::string(", this tool's own")) + ")";
}

int setMarker(const Environment& env, const std::string& name, int32_t value, std::FILE* out, std::FILE* err)
{
    if (env.markerKeyUnknown) {
        print(err, "nothing written: the running watchdog could not be asked where it reads its markers\n");
        return EXIT_FAILED;
    }
    SystemInfo::selectView(env.view);
    if (SystemInfo::setRegNumber(env.markerKey, name, value) != 0) {
        print(err, "cannot write " + markerKeyText(env) + " \"" + name +
                       "\" (the installation lets users set values under the Recorder key alone; elsewhere "
                       "it needs an administrator)\n");
        return EXIT_FAILED;
    }
    print(out, markerKeyText(env) + " \"" + name + "\" = " + std::to_string(value) + "\n");
    return EXIT_OK;
}

std::string markerTable(const Environment& env)
{
    SystemInfo::selectView(env.view);
    int32_t machineValue = 0;
    const int machineResult = SystemInfo::getRegNumber(env.markerKey, kMachineMarker, machineValue);
    int32_t instanceValue = 0;
    const int instanceResult = SystemInfo::getRegNumber(env.markerKey, instanceMarker(env), instanceValue);
    return "Markers under " + markerKeyText(env) + ":\n" +
           formatTable({{"MARKER", "VALUE", "MEANING"},
                        {kMachineMarker, markerValueText(machineResult, machineValue),
                         describeMachineMarker(machineResult, machineValue)},
                        {instanceMarker(env), markerValueText(instanceResult, instanceValue),
                         describeInstanceMarker(instanceResult, instanceValue)}});
}

enum class Answer { Yes, No, NoServer, Unusable };

struct QueryResult {
    Answer answer = Answer::No;
    std::string text;
    uint32_t processId = 0;
    uint32_t threadId = 0;
};

// Asks one application for its process the way the watchdog does, with the answer going to a
// mailslot of the tool's own that serves this one query. Whatever arrives there answers it, as
// the watchdog takes a reply whatever sender it names: a late answer to an earlier query went to
// that query's mailslot, which is gone.
QueryResult queryApplication(ProcessInfoQuery& query, const std::string& server, uint32_t waitMs)
{
    QueryResult result;
    switch (query.ask(server, std::chrono::milliseconds(waitMs), result.text)) {
    case ProcessInfoQuery::NO_SERVER:
        result.answer = Answer::NoServer;
        break;
    case ProcessInfoQuery::NO_ANSWER:
        result.answer = Answer::No;
        break;
    case ProcessInfoQuery::ANSWERED:
        result.answer =
            parseProcessInfo(result.text, result.processId, result.threadId) ? Answer::Yes : Answer::Unusable;
        break;
    }
    return result;
}

std::string answerText(const QueryResult& result)
{
    switch (result.answer) {
    case Answer::Yes:
        return "yes";
    case Answer::NoServer:
        return "no server";
    case Answer::Unusable:
        return "bad reply \"" + visible(result.text) + "\"";
    default:
        return "no answer";
    }
}

// Unreachable: the watchdog runs, but another process holds its mailslot's name; nothing is sent.
enum class Asked { Answered, NotRunning, NoAnswer, Unreachable, Failed };

// How long a command that the watchdog carries out may take to answer: --wait, else 15 s (a start
// may wait for the program, a reconfiguration for the file's guard).
uint32_t commandWait(const Arguments& args)
{
    return args.waitGiven ? args.waitMs : 15000;
}

// Sends a command whose answer comes back to a mailslot of the tool's own, made for this one
// command, and waits up to `waitMs` for the REPLY with `replyId`: the first one is the answer, and
// every other datagram there is dropped.
Asked askWatchdog(const Environment& env, const std::string& text, const std::string& id,
                  const std::string& replyId, uint32_t waitMs, std::string& answer, std::FILE* err)
{
    // Without the user's watchdog, whoever holds the name would get the command and the reply name.
    if (!watchdogRuns(env)) {
        return Asked::NotRunning;
    }
    if (watchdogUnreachable(env)) {
        return Asked::Unreachable;
    }
    const std::string replyTo = replyMailslotName(err);
    if (replyTo.empty()) {
        return Asked::Failed;
    }
    try {
        // Answered by the user's own watchdog only: no service or site writer may put an answer there.
        Vorlix::MailSlot replies(Vorlix::IPC_RECEIVER, replyTo, Vorlix::MailSlot::NO_OTHERS);
        Vorlix::IPCClient client(env.serverName);
        if (!client.send(kCommand, id, text, replyTo)) {
            return Asked::NotRunning;
        }
        const auto end = Clock::now() + std::chrono::milliseconds(waitMs);
        while (Clock::now() < end) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
            std::list<std::string> received;
            replies.waitAndReceive(received, static_cast<uint32_t>(left > 1 ? left : 1));
            for (const std::string& line : received) {
                const Vorlix::IPCFields fields = Vorlix::cutMessage(line);
                if (Vorlix::isAddressedToUs(fields) && fields.type == kReply && fields.id == replyId) {
                    answer = fields.text;
                    return Asked::Answered;
                }
            }
        }
        // The watchdog may have lost its mailslot's name while we waited.
        return watchdogUnreachable(env) ? Asked::Unreachable : Asked::NoAnswer;
    } catch (const Vorlix::Exception& caught) {
        print(err, "cannot ask the watchdog: " + caught.fullText() + "\n");
        return Asked::Failed;
    }
}

std::string timeText(int32_t seconds)
{
    return seconds == 0 ? "-" : Vorlix::DateTime(seconds).toString(false);
}

std::string durationText(int64_t seconds)
{
    const int64_t days = seconds / 86400;
    const int64_t hours = seconds % 86400 / 3600;
    const int64_t minutes = seconds % 3600 / 60;
    std::string text = days > 0 ? std::to_string(days) + "d " : "";
    char rest[32];
    std::snprintf(rest, sizeof rest, "%02lld:%02lld:%02lld", static_cast<long long>(hours),
                  static_cast<long long>(minutes), static_cast<long long>(seconds % 60));
    return text + rest;
}

// The watchdog's own report as text; answers the exit code.
// 4 when an active application does not run (stopped by an operator excepted) or the checks are
// paused; 0 otherwise. The same for the table and the JSON.
int reportExitCode(const SentinelReport::Report& report)
{
    bool activeDown = false;
    for (const SentinelReport::Application& app : report.applications) {
        activeDown = activeDown || (app.active && app.state != SentinelReport::kRunningState &&
                                    app.state != SentinelReport::kStoppedState);
    }
    return activeDown || report.instanceMarker != "1" ? EXIT_NOT_ANSWERING : EXIT_OK;
}

int printReport(const SentinelReport::Report& report, const Environment& env, std::FILE* out)
{
    const int32_t now = static_cast<int32_t>(std::time(nullptr));
    print(out, "Watchdog \"" + env.serverName + "\": running, process " + std::to_string(report.processId) +
                   ", started " + timeText(report.startTime) + " (up " +
                   durationText(now > report.startTime ? now - report.startTime : 0) + ")\n");
    const std::string view =
        report.registryView.empty() ? std::string() : " (" + visible(report.registryView) + "-bit view)";
    print(out, "Markers under HKEY_LOCAL_MACHINE\\" + visible(report.markerKey) + view +
                   ": \"SentinelMarker\" = " + visible(report.machineMarker) + ", \"" + instanceMarker(env) +
                   "\" = " + visible(report.instanceMarker) + "\n");
    if (report.instanceMarker != "1") {
        print(out, "Checks: PAUSED - applications are not started, restarted or told to end until the "
                   "marker is 1 again (SentinelControl resume)\n");
    }
    print(out, "Configuration: " + visible(report.configFile) + "\n");
    std::vector<std::vector<std::string>> rows = {
        {"APPLICATION", "ID", "ACTIVE", "STATE", "PROCESS", "RESTARTS", "LAST START", "LAST EXIT"}};
    for (const SentinelReport::Application& app : report.applications) {
        rows.push_back({visible(app.name), visible(app.id), app.active ? "yes" : "no", visible(app.state),
                        app.processId != 0 ? std::to_string(app.processId) : "-",
                        std::to_string(app.restartCount), timeText(app.lastStart),
                        app.exited ? std::to_string(app.lastExitCode) : "-"});
    }
    print(out, formatTable(rows));
    if (report.leftOut > 0) {
        print(out, std::to_string(report.leftOut) + " more application(s) did not fit into the report\n");
    }
    return reportExitCode(report);
}

int showTableFromFile(const Arguments& args, const Environment& env, std::FILE* out, std::FILE* err);

// The markers are where the running watchdog reads them: a version file changed since it started
// must not send the tool to another key. Without --marker-key, a watchdog that answers with its
// report names its key; otherwise the version file decides, as before. An answer is only followed
// to one of the product's two marker keys: whoever answered in the watchdog's place must not steer
// a marker write (made with an administrator's rights) to a key of its choosing.
Environment markersOfRunningWatchdog(const Arguments& args, const Environment& env, std::FILE* err)
{
    if (!args.markerKey.empty() || !watchdogRuns(env)) {
        return env;
    }
    std::string text;
    SentinelReport::Report report;
    // As status waits: an older watchdog never answers, and the version file is the fall-back.
    const Asked asked =
        askWatchdog(env, SentinelReport::kReport, "", SentinelReport::kReportReply, args.waitMs, text, err);
    if (asked == Asked::Unreachable) {
        print(err, unreachableText(env) + "\n");
    }
    if (asked == Asked::Failed) {
        Environment unknown = env;
        unknown.markerKeyUnknown = true;
        return unknown;
    }
    if (asked != Asked::Answered || !SentinelReport::parseReport(text, report)) {
        print(err, "the running watchdog did not tell where it reads its markers: using " + env.markerKey +
                       " (from the version file; --marker-key names another)\n");
        return env;
    }
    // A 64-bit tool writing for a 32-bit watchdog (or the other way round) wrote the other view:
    // it reported success, and nothing was paused.
    Environment running = env;
    const int ownBits = SystemInfo::viewBits(SystemInfo::View::Own);
    if (report.registryView == "32" || report.registryView == "64") {
        running.view = report.registryView == "32" ? SystemInfo::View::Bits32 : SystemInfo::View::Bits64;
        running.viewFromWatchdog = true;
        if (SystemInfo::viewBits(running.view) != ownBits) {
            // One product per machine: the other view holds the product only where the watchdog
            // really is of the other width. An answer from someone else must not make the tool
            // create the product's keys there and report a pause that nothing obeys.
            SystemInfo::selectView(running.view);
            const bool productThere = SystemInfo::keyExists(SystemInfo::productKey);
            SystemInfo::selectView(SystemInfo::View::Own);
            if (!productThere) {
                print(err, "the watchdog's answer named the " + report.registryView +
                               "-bit registry view, which holds no HKEY_LOCAL_MACHINE\\" +
                               std::string(SystemInfo::productKey) + "\n");
                running.markerKeyUnknown = true;
                return running;
            }
            print(err, "the running watchdog is a " + report.registryView + "-bit program: using its " +
                           report.registryView + "-bit registry view, not this tool's " +
                           std::to_string(ownBits) + "-bit one\n");
        }
    } else {
        print(err, "the running watchdog did not tell its registry view: using this tool's own (" +
                       std::to_string(ownBits) + "-bit)\n");
    }
    if (report.markerKey.empty() || report.markerKey == env.markerKey) {
        return running;
    }
    if (!isProductMarkerKey(report.markerKey)) {
        print(err, "the watchdog's answer named HKEY_LOCAL_MACHINE\\" + visible(report.markerKey) +
                       ", a key that holds no markers of the product: using " + env.markerKey +
                       " (from the version file)\n");
        return running;
    }
    running.markerKey = report.markerKey;
    print(err, "the running watchdog reads its markers under HKEY_LOCAL_MACHINE\\" + report.markerKey +
                   " (not " + env.markerKey + ", as the version file now says): using its key\n");
    return running;
}

// Whether a person may answer a question: the standard input is a console.
bool atConsole()
{
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

// The machine-wide stop: every user's watchdog ends. Said before it is done, and asked for.
int stopAll(const Arguments& args, const Environment& env, std::FILE* out, std::FILE* err)
{
    // What it does, with where it writes when that is known.
    const auto says = [&](const std::string& where) {
        print(out, "stop-all sets \"" + std::string(kMachineMarker) + "\" = 2" + where +
                       ": the watchdog of every user of this machine stops within 5 seconds, and none runs "
                       "again until clear-stop.\n");
    };
    // Refused before anything is asked or written.
    if (!args.yes && !atConsole()) {
        says("");
        print(err,
              "nothing written: stop-all asks first, and nobody is at a console to answer; give --yes to "
              "stop them all\n");
        return EXIT_USAGE;
    }
    const Environment target = markersOfRunningWatchdog(args, env, err);
    says(" under " + markerKeyText(target));
    if (!args.yes) {
        print(out, "Stop them all? [y/N] ");
        char answer[16] = "";
        const bool read = std::fgets(answer, sizeof answer, stdin) != nullptr;
        std::string word = read ? Vorlix::lowerCopy(answer) : std::string();
        while (!word.empty() && static_cast<unsigned char>(word.back()) <= ' ') {
            word.pop_back();
        }
        if (word != "y" && word != "yes") {
            print(out, "nothing written\n");
            return EXIT_FAILED;
        }
    }
    return setMarker(target, kMachineMarker, kMachineStop, out, err);
}

int showStatus(const Arguments& args, const Environment& env, std::FILE* out, std::FILE* err)
{
    std::string text;
    const Asked asked = watchdogRuns(env) ? askWatchdog(env, SentinelReport::kReport, "",
                                                        SentinelReport::kReportReply, args.waitMs, text, err)
                                          : Asked::NotRunning;
    SentinelReport::Report report;
    if (asked == Asked::Answered && SentinelReport::parseReport(text, report)) {
        if (args.json) {
            print(out, SentinelReport::reportJson(report, static_cast<int32_t>(std::time(nullptr))));
            return reportExitCode(report);
        }
        return printReport(report, env, out);
    }
    const bool unreachable = asked == Asked::Unreachable;
    if (args.json) {
        if (unreachable) {
            print(err, unreachableText(env) + "\n");
        }
        const bool running = unreachable || watchdogRuns(env);
        print(out, std::string("{\n  \"schema\": 1,\n  \"source\": \"none\",\n  \"watchdogRunning\": ") +
                       (running ? "true" : "false") + "\n}\n");
        return running ? EXIT_NOT_ANSWERING : EXIT_NOT_RUNNING;
    }
    if (unreachable) {
        print(out, "Watchdog \"" + env.serverName + "\": running, but " + unreachableText(env) +
                       ". The table below is built from the configuration file.\n");
        // The table's own exit code would say 0 when every application answers.
        const int table = showTableFromFile(args, env, out, err);
        return table == EXIT_NOT_RUNNING ? table : EXIT_NOT_ANSWERING;
    }
    if (asked == Asked::Answered || asked == Asked::NoAnswer) {
        print(out, "The watchdog did not answer with its report (an older watchdog does not): the table "
                   "below is built from the configuration file.\n");
    }
    return showTableFromFile(args, env, out, err);
}

// Sends a command the watchdog answers with OK or FAILED and a detail; answers the exit code when
// there is no answer to print (-1 when there is one, in `ok` and `detail`).
int commandAnswer(const Arguments& args, const Environment& env, const std::string& text,
                  const std::string& id, const std::string& silence, bool& ok, std::string& detail,
                  std::FILE* err)
{
    std::string answer;
    switch (askWatchdog(env, text, id, SentinelReport::kCommandAnswer, commandWait(args), answer, err)) {
    case Asked::NotRunning:
        print(err, notRunningText(env) + "\n");
        return EXIT_NOT_RUNNING;
    case Asked::NoAnswer:
        print(err, silence + "\n");
        return EXIT_NOT_ANSWERING;
    case Asked::Unreachable:
        print(err, unreachableText(env) + "\n");
        return EXIT_NOT_ANSWERING;
    case Asked::Failed:
        return EXIT_FAILED;
    case Asked::Answered:
        break;
    }
    if (!SentinelReport::parseAnswer(answer, ok, detail)) {
        print(err, "unreadable answer \"" + visible(answer) + "\"\n");
        return EXIT_FAILED;
    }
    return -1;
}

// start, stop or restart one application, through the watchdog.
int actOnApplication(const Arguments& args, const Environment& env, const char* command, std::FILE* out,
                     std::FILE* err)
{
    bool ok = false;
    std::string detail;
    const int code = commandAnswer(
        args, env, command, args.application,
        "the watchdog did not answer (an older watchdog does not know this command)", ok, detail, err);
    if (code >= 0) {
        return code;
    }
    print(ok ? out : err, args.application + ": " + visible(detail) + "\n");
    return ok ? EXIT_OK : EXIT_FAILED;
}

int reconfigure(const Arguments& args, const Environment& env, std::FILE* out, std::FILE* err)
{
    bool ok = false;
    std::string detail;
    const int code = commandAnswer(args, env, kReconfig, SentinelReport::kAnswerWanted,
                                   "RECONFIG sent; the watchdog did not answer (an older watchdog does not)",
                                   ok, detail, err);
    if (code >= 0) {
        return code;
    }
    if (ok) {
        print(out, "reconfigured: " + visible(detail) + "\n");
        return EXIT_OK;
    }
    print(err, "not applied, the previous configuration stays in use: " + visible(detail) + "\n");
    return EXIT_FAILED;
}

// A process of an application the watchdog started, held open before the DIE goes out: the
// handle stays that process's, so a process id used again meanwhile cannot be taken for it.
struct StartedProcess {
    std::string name;
    uint32_t processId = 0;
    Vorlix::KernelHandle process;
};

// The running applications of the watchdog's report, each opened for a wait on its end. One that
// cannot be opened has ended; one whose id now names another program's process is not waited for.
std::vector<StartedProcess> openApplications(const SentinelReport::Report& report)
{
    std::vector<StartedProcess> opened;
    for (const SentinelReport::Application& app : report.applications) {
        if (app.processId == 0) {
            continue;
        }
        Vorlix::KernelHandle process(
            OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, app.processId));
        if (!process) {
            continue;
        }
        const std::string program = Vorlix::ProcessInstance::programFileOf(process.get());
        if (!program.empty() && Vorlix::lowerCopy(program) != Vorlix::lowerCopy(app.name + ".exe")) {
            continue;
        }
        opened.push_back({app.name, app.processId, std::move(process)});
    }
    return opened;
}

int die(const Arguments& args, const Environment& env, std::FILE* out, std::FILE* err)
{
    if (!args.waitForEnd) {
        return sendToWatchdog(env, kCommand, kDie, out, err);
    }
    const auto end = Clock::now() + std::chrono::seconds(args.seconds != 0 ? args.seconds : 30);
    // Which applications the watchdog has started, asked before the DIE: afterwards it is gone.
    std::vector<StartedProcess> started;
    bool reported = false;
    if (watchdogRuns(env) && !watchdogUnreachable(env)) {
        std::string text;
        SentinelReport::Report report;
        const Asked asked = askWatchdog(env, SentinelReport::kReport, "", SentinelReport::kReportReply,
                                        args.waitMs, text, err);
        reported = asked == Asked::Answered && SentinelReport::parseReport(text, report);
        if (reported) {
            started = openApplications(report);
        } else if (asked == Asked::Answered || asked == Asked::NoAnswer) {
            print(err, "the watchdog did not answer with its report (an older watchdog does not): waiting "
                       "for its end only, not for its applications\n");
        }
    }
    const int sent = sendToWatchdog(env, kCommand, kDie, out, err);
    if (sent != EXIT_OK) {
        return sent;
    }
    while (watchdogRuns(env)) {
        if (Clock::now() >= end) {
            print(err, "the watchdog has not ended in time\n");
            return EXIT_TIMED_OUT;
        }
        std::this_thread::sleep_for(kPoll);
    }
    std::vector<std::string> running;
    for (const StartedProcess& app : started) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (WaitForSingleObject(app.process.get(), left > 0 ? static_cast<DWORD>(left) : 0) == WAIT_TIMEOUT) {
            running.push_back(app.name + " (process " + std::to_string(app.processId) + ")");
        }
    }
    if (!running.empty()) {
        std::string names;
        for (const std::string& name : running) {
            names += (names.empty() ? "" : ", ") + visible(name);
        }
        print(err,
              "the watchdog has ended, but not all of its applications have: " + names + " still running\n");
        return EXIT_TIMED_OUT;
    }
    print(out, reported ? "the watchdog and its applications have ended\n" : "the watchdog has ended\n");
    return EXIT_OK;
}

int checkConfig(const Environment& env, std::FILE* out, std::FILE* err)
{
    Vorlix::ConfReader conf{Vorlix::CountedHandle<Vorlix::LogDispatcher>()};
    if (!conf.buildTree(env.configFile)) {
        print(err, conf.failure().empty() ? env.configFile + ": cannot be read\n" : conf.failure() + "\n");
        return EXIT_FAILED;
    }
    bool refused = false;
    for (const std::string& problem : configurationProblems(conf, env.configFile)) {
        print(err, problem + "\n");
        refused = refused || problem.rfind("warning: ", 0) != 0;
    }
    if (refused) {
        return EXIT_FAILED;
    }
    print(out, env.configFile + ": the watchdog would take it\n");
    return EXIT_OK;
}

int showTableFromFile(const Arguments& args, const Environment& env, std::FILE* out, std::FILE* err)
{
    const bool running = watchdogRuns(env);
    print(out, "Watchdog \"" + env.serverName + "\": " +
                   (running ? "running (guard \"" + env.guardName + "\" held)"
                            : "not running (no guard \"" + env.guardName + "\")") +
                   "\n");
    print(out, markerTable(env));

    const std::unique_ptr<Vorlix::ConfReader> conf = readConfiguration(env);
    std::list<std::string> names;
    if (!conf || conf->getSubObjects(kMonitorKey, names) != Vorlix::CONF_OK) {
        print(err, "cannot read the applications (\"" + std::string(kMonitorKey) + "\") of \"" +
                       env.configFile + "\"\n");
        return running ? EXIT_FAILED : EXIT_NOT_RUNNING;
    }
    std::vector<std::vector<std::string>> rows = {
        {"APPLICATION", "ID", "ACTIVE", "IPC SERVER", "ANSWER", "PROCESS", "THREAD"}};
    bool activeSilent = false;
    for (const std::string& name : names) {
        const std::string prefix = std::string(kMonitorKey) + "." + name;
        bool active = false;
        const bool haveActive = conf->getBool(prefix + ".active", active) == Vorlix::CONF_OK;
        std::string id;
        const bool haveId = conf->getString(prefix + ".id", id, true, false) == Vorlix::CONF_OK;
        if (!haveId) {
            rows.push_back({name, "(no id)", haveActive ? (active ? "yes" : "no") : "?", "", "", "", ""});
            activeSilent = activeSilent || active;
            continue;
        }
        const std::string server = applicationServer(id, env.tag);
        const std::string replyTo = replyMailslotName(err);
        if (replyTo.empty()) {
            return EXIT_FAILED;
        }
        std::unique_ptr<ProcessInfoQuery> query;
        try {
            query = std::make_unique<ProcessInfoQuery>(replyTo, false);
        } catch (const Vorlix::Exception& caught) {
            print(err, "cannot create the reply mailslot: " + caught.fullText() + "\n");
            return EXIT_FAILED;
        }
        const QueryResult result = queryApplication(*query, server, args.waitMs);
        const bool answered = result.answer == Answer::Yes;
        rows.push_back({name, id, haveActive ? (active ? "yes" : "no") : "?", server, answerText(result),
                        answered ? std::to_string(result.processId) : "-",
                        answered ? std::to_string(result.threadId) : "-"});
        activeSilent = activeSilent || (active && !answered);
    }
    print(out, "Applications of " + env.configFile + ":\n" + formatTable(rows));
    if (!running) {
        return EXIT_NOT_RUNNING;
    }
    return activeSilent ? EXIT_NOT_ANSWERING : EXIT_OK;
}

bool timeIsUp(bool bounded, Clock::time_point end)
{
    return stopRequested || (bounded && Clock::now() >= end);
}

int listen(const Arguments& args, const Environment& env, std::FILE* out, std::FILE* err)
{
    std::unique_ptr<Vorlix::MailSlot> slot;
    try {
        slot = std::make_unique<Vorlix::MailSlot>(Vorlix::IPC_RECEIVER, kCoreMailslot);
    } catch (const Vorlix::Exception& caught) {
        print(err, "cannot own the mailslot \"" + std::string(kCoreMailslot) +
                       "\" (does the core service run?): " + caught.fullText() + "\n");
        return EXIT_FAILED;
    }
    // The message texts, when the configuration names the catalogue directory.
    Vorlix::MessageCatalogue catalogue;
    bool haveCatalogue = false;
    if (const std::unique_ptr<Vorlix::ConfReader> conf = readConfiguration(env)) {
        std::string directory;
        if (conf->getDirName("Vorlix.directories.conf", directory) == Vorlix::CONF_OK) {
            haveCatalogue = catalogue.load(directory, "all").ok && catalogue.size() > 0;
        }
    }
    print(out, "listening on " + slot->path() + (haveCatalogue ? "" : " (no message catalogue)") + "\n");

    const bool bounded = args.seconds > 0;
    const auto end = Clock::now() + std::chrono::seconds(args.seconds);
    uint32_t printed = 0;
    for (;;) {
        std::list<std::string> received;
        try {
            slot->receive(received);
        } catch (const Vorlix::Exception& caught) {
            print(err, "receiving failed: " + caught.fullText() + "\n");
            return EXIT_FAILED;
        }
        for (const std::string& message : received) {
            const Vorlix::IPCFields fields = Vorlix::cutMessage(message);
            if (!Vorlix::isAddressedToUs(fields) || fields.type != "LOGMSG") {
                print(err, "ignored message: " + visible(message) + "\n");
                continue;
            }
            print(out, formatForwardedRecord(fields.text, haveCatalogue ? &catalogue : nullptr) + "\n");
            if (args.count != 0 && ++printed >= args.count) {
                return EXIT_OK;
            }
        }
        if (timeIsUp(bounded, end)) {
            return args.count != 0 && !stopRequested ? EXIT_TIMED_OUT : EXIT_OK;
        }
        std::this_thread::sleep_for(kPoll);
    }
}

// The file the watchdog writes its debug lines to: the configuration's log directory when it
// names one (the log moves there at the first configuration), else "StartupLogDir".
std::vector<std::string> debugLogCandidates(const Environment& env)
{
    std::string logName;
    if (SystemInfo::getProductString("SentinelDebugLog", logName) != 0) {
        logName = "SentinelDebug.log";
    }
    const std::string name = Sentinel::taggedLogName(logName, env.tag);
    std::vector<std::string> candidates;
    if (const std::unique_ptr<Vorlix::ConfReader> conf = readConfiguration(env)) {
        std::string directory;
        if (conf->getDirName("Vorlix.directories.log", directory) == Vorlix::CONF_OK) {
            candidates.push_back(directory + Vorlix::FileUtils::fileNamePart(name));
        }
    }
    std::string startupDir;
    if (SystemInfo::getProductString("StartupLogDir", startupDir) == 0) {
        Vorlix::FileUtils::normalizeSeparators(startupDir);
        Vorlix::FileUtils::addTrailingSeparator(startupDir);
        candidates.push_back(startupDir + name);
    }
    return candidates;
}

// Bytes [from, to) of the file; false when it cannot be read.
bool readRange(const std::string& path, uint64_t from, uint64_t to, std::string& bytes)
{
    Vorlix::BFile file;
    if (!file.open(path, 1)) {
        return false;
    }
    if (from > 0 &&
        !file.seek(static_cast<int64_t>(from), Vorlix::BFile::ORIGIN_START, Vorlix::BFile::DIR_READ)) {
        return false;
    }
    bytes.clear();
    return to <= from || file.read(bytes, to - from);
}

int tail(const Arguments& args, const Environment& env, std::FILE* out, std::FILE* err)
{
    std::string path = args.logFile;
    if (path.empty()) {
        const std::vector<std::string> candidates = debugLogCandidates(env);
        for (const std::string& candidate : candidates) {
            if (Vorlix::FileOps::exists(candidate)) {
                path = candidate;
                break;
            }
        }
        if (path.empty()) {
            std::string tried;
            for (const std::string& candidate : candidates) {
                tried += "\n  " + candidate;
            }
            print(err,
                  "no debug log of \"" + env.tag + "\" found" +
                      (tried.empty() ? std::string(" (no \"StartupLogDir\" set)") : ", looked at:" + tried) +
                      "\n");
            return EXIT_FAILED;
        }
    }
    if (!Vorlix::FileOps::exists(path)) {
        print(err, "no file \"" + path + "\"\n");
        return EXIT_FAILED;
    }
    uint64_t size = Vorlix::FileUtils::fileSize(path);
    std::string bytes;
    const uint64_t from = size > kTailWindow ? size - kTailWindow : 0;
    if (!readRange(path, from, size, bytes)) {
        print(err, "cannot read \"" + path + "\"\n");
        return EXIT_FAILED;
    }
    // A window that starts inside a line would show half of it.
    if (from > 0) {
        const size_t lineEnd = bytes.find('\n');
        bytes.erase(0, lineEnd == std::string::npos ? bytes.size() : lineEnd + 1);
    }
    for (const std::string& line : lastLines(bytes, args.lines)) {
        print(out, line + "\n");
    }
    if (!args.follow) {
        return EXIT_OK;
    }

    const bool bounded = args.seconds > 0;
    const auto end = Clock::now() + std::chrono::seconds(args.seconds);
    std::string partial;
    // The first bytes of the file followed: a rotated-away log is told by a shorter file, or by a
    // new file that outgrew the old one between two polls and begins otherwise.
    std::string head;
    readRange(path, 0, std::min<uint64_t>(size, kHeadBytes), head);
    while (!timeIsUp(bounded, end)) {
        std::this_thread::sleep_for(kFollowPoll);
        const uint64_t now = Vorlix::FileUtils::fileSize(path);
        if (now == size) {
            continue;
        }
        std::string start;
        if (now > size && !readRange(path, 0, head.size(), start)) {
            continue; // the writer holds it or renames it right now; the next poll tries again
        }
        if (now < size || start != head) {
            // The agent rotated the file: the new one starts from nothing.
            print(out, "--- " + path + " started again ---\n");
            size = 0;
            partial.clear();
            head.clear();
        }
        if (!readRange(path, size, now, bytes)) {
            continue;
        }
        if (head.size() < kHeadBytes) {
            head = (head + bytes).substr(0, kHeadBytes);
        }
        size = now;
        partial += bytes;
        const size_t lastEnd = partial.rfind('\n');
        if (lastEnd == std::string::npos) {
            continue;
        }
        for (const std::string& line : lastLines(partial.substr(0, lastEnd + 1), static_cast<size_t>(-1))) {
            print(out, line + "\n");
        }
        partial.erase(0, lastEnd + 1);
    }
    return EXIT_OK;
}

} // namespace

void installCtrlHandler()
{
    SetConsoleCtrlHandler(&onConsoleControl, TRUE);
}

std::string currentUserTag()
{
    return currentInstanceTag();
}

Environment resolveEnvironment(const Arguments& args)
{
    Environment env;
    env.tag = args.tag.empty() ? currentUserTag() : args.tag;
    env.serverName = watchdogServer(env.tag);
    env.guardName = Vorlix::Monopoly(guardName(env.tag)).getName();
    env.unreachableFlag = unreachableFlagName(env.tag);
    if (SystemInfo::getProductString("ConfigurationDir", env.configDir) == 0) {
        Vorlix::FileUtils::normalizeSeparators(env.configDir);
        Vorlix::FileUtils::addTrailingSeparator(env.configDir);
    } else {
        env.configDir.clear();
    }
    env.configFile = !args.configFile.empty() ? args.configFile
                     : !env.configDir.empty() ? env.configDir + "sentinel.conf"
                                              : std::string();
    env.productVersion = env.configDir.empty() ? 0 : readProductVersion(env.configDir + "version");
    env.markerKey = args.markerKey.empty() ? markerKeyForVersion(env.productVersion) : args.markerKey;
    return env;
}

int runCommand(const Arguments& args, std::FILE* out, std::FILE* err)
{
    if (args.command == Command::Help) {
        print(out, helpText());
        return EXIT_OK;
    }
    if (args.command == Command::Version) {
        print(out, versionText(VORLIX_VERSION));
        return EXIT_OK;
    }
    if (!args.error.empty()) {
        print(err, "SentinelControl: " + args.error + "\n(SentinelControl --help lists the commands)\n");
        return EXIT_USAGE;
    }
    const Environment env = resolveEnvironment(args);
    switch (args.command) {
    case Command::Die:
        return die(args, env, out, err);
    case Command::Reconfig:
        return reconfigure(args, env, out, err);
    case Command::StartApp:
        return actOnApplication(args, env, SentinelReport::kStartApp, out, err);
    case Command::StopApp:
        return actOnApplication(args, env, SentinelReport::kStopApp, out, err);
    case Command::RestartApp:
        return actOnApplication(args, env, SentinelReport::kRestartApp, out, err);
    case Command::CheckConfig:
        return checkConfig(env, out, err);
    case Command::StatusCheck:
        return sendToWatchdog(env, kCommand, kStatusCheck, out, err);
    case Command::Run:
        return sendToWatchdog(env, kRunProg, runRequest(args.program, args.programArguments), out, err);
    case Command::Pause:
        return setMarker(markersOfRunningWatchdog(args, env, err), instanceMarker(env), kMarkerPaused, out,
                         err);
    case Command::Resume:
        return setMarker(markersOfRunningWatchdog(args, env, err), instanceMarker(env), kMarkerRun, out, err);
    case Command::StopAll:
        return stopAll(args, env, out, err);
    case Command::ClearStop:
        return setMarker(env, kMachineMarker, kMarkerRun, out, err);
    case Command::Markers:
        print(out, markerTable(markersOfRunningWatchdog(args, env, err)));
        return EXIT_OK;
    case Command::Status:
        return showStatus(args, env, out, err);
    case Command::Listen:
        return listen(args, env, out, err);
    case Command::Tail:
        return tail(args, env, out, err);
    default:
        print(err, "SentinelControl: no command given\n");
        return EXIT_USAGE;
    }
}

} // namespace SentinelControl
