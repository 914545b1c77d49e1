// CommandHandler.cpp - the watchdog's IPC vocabulary: DIE, RECONFIG, STATUS_CHECK, RUN_PROG and
// the process-information reply.
//
// Win32 program code (runs on the IPC server's listener thread; starts processes).
#include "Foundation/Exception.h"
#include "Foundation/StringUtils.h"
#include "Logger/LineRateLimiter.h"
#include "VorlixSentinel/Sentinel.h"
#include "VorlixSentinel/SentinelLog.h"
#include "VorlixSentinel/SentinelReport.h"

#include <type_traits>
#include <vector>

using namespace SentinelLog;
using namespace SentinelProtocol;
using SentinelPolicy::escapeForLog;
using Vorlix::ParameterList;

namespace {

// A command text that begins with this carries a program request right after it.
const std::string kRunPrefix = kRunProg;

// A line that any local process can make us write once a datagram: at most once a second, the
// first of a flood at once, the rest counted by the next one written or, once the second has
// passed in silence, by a line of their own (see LineRateLimiter). Each message has its own, so
// that a count names only lines of its kind. The listener and the monitor may both write them.
struct LimitedLine {
    LimitedLine(int32_t lineLevel, const char* lineSummary) : level(lineLevel), summary(lineSummary) {}
    LimitedLine(const LimitedLine&) = delete;
    LimitedLine& operator=(const LimitedLine&) = delete;

    const int32_t level;
    // The line without what varies and without its full stop: the start of the one that names
    // the left-out lines after a flood.
    const char* const summary;
    Vorlix::LineRateLimiter limiter;
};

// Objects of namespace scope: none may need a destructor at the process's end.
static_assert(std::is_trivially_destructible<LimitedLine>::value,
              "a limited line must be trivially destructible");

LimitedLine unknownCommandLines{1, "IPC: Received an unknown command"};
LimitedLine unknownTypeLines{1, "IPC: Received an unknown type"};
LimitedLine cannotRunLines{1, "IPC: Cannot run this"};
LimitedLine unstoredInfoLines{2, "IPC: Cannot store process info"};
LimitedLine noProcessInfoLines{1, "IPC: Dropped process info: no such process runs"};
LimitedLine otherApplicationInfoLines{1, "IPC: Dropped process info: it does not answer the query"};
LimitedLine tooManyRequestsLines{1, "IPC: Too many operator requests wait; one was dropped"};

LimitedLine* const allLimitedLines[] = {&unknownCommandLines, &unknownTypeLines,   &cannotRunLines,
                                        &unstoredInfoLines,   &noProcessInfoLines, &otherApplicationInfoLines,
                                        &tooManyRequestsLines};

// The watchdog's monotonic millisecond clock (which the tests may steer).
int64_t monotonicMs()
{
    return static_cast<int64_t>(Sentinel::tick());
}

void limitedDebug(LimitedLine& line, const std::string& text)
{
    std::string note;
    if (line.limiter.admit(monotonicMs(), note)) {
        debug(line.level, text + note);
    }
}

void limitedDebug(LimitedLine& line, const std::string& format, ParameterList parameters)
{
    std::string note;
    if (line.limiter.admit(monotonicMs(), note)) {
        debug(line.level, format + note, std::move(parameters));
    }
}

} // namespace

// static
void Sentinel::flushLimitedLines(int64_t nowMs)
{
    for (LimitedLine* line : allLimitedLines) {
        std::string note;
        if (line->limiter.flush(nowMs, note)) {
            debug(line->level, std::string(line->summary) + note);
        }
    }
}

namespace {

// A process-information reply counts only for the query it answers; every other one is dropped
// with a line that says why.
void takeProcessInfo(const std::string& text, const std::string& sender)
{
    switch (Sentinel::infoHandOver.deliver(text, sender)) {
    case InfoHandOver::TAKEN:
        return;
    case InfoHandOver::NO_QUERY:
    case InfoHandOver::ALREADY_ANSWERED:
        limitedDebug(unstoredInfoLines, "IPC: Cannot store process info.");
        return;
    case InfoHandOver::NO_PROCESS:
        limitedDebug(noProcessInfoLines, "IPC: Dropped process info \"%s\" from %s: no such process runs.",
                     ParameterList().add(escapeForLog(text)).add(escapeForLog(sender)));
        return;
    case InfoHandOver::OTHER_APPLICATION:
        limitedDebug(otherApplicationInfoLines,
                     "IPC: Dropped process info \"%s\" from %s: it does not answer the query to %s.",
                     ParameterList()
                         .add(escapeForLog(text))
                         .add(escapeForLog(sender))
                         .add(Sentinel::infoHandOver.asked()));
        return;
    }
}

// An operator's request, for the status monitor; one that finds too many waiting is dropped,
// and the status monitor tells the operator so (a report request gets no report): the listener
// sends nothing. False when dropped.
bool askForOperator(OperatorRequest::Kind kind, const std::string& name, const std::string& sender)
{
    OperatorRequest request;
    request.kind = kind;
    request.name = name;
    request.replyTo = sender;
    if (Sentinel::requestForOperator(request)) {
        return true;
    }
    limitedDebug(tooManyRequestsLines, "IPC: Too many operator requests wait; this one is dropped.");
    if (kind != OperatorRequest::REPORT && !sender.empty()) {
        Sentinel::operatorRequests.refuse(sender);
        Sentinel::monitorThread.wake();
    }
    return false;
}

void handle(const std::string& type, const std::string& id, const std::string& text,
            const std::string& sender)
{
    // Peers' fields are escaped in the debug texts only; what the handler acts on stays as sent.
    debug(2, "IPC from %s: Received message \"%s\".",
          ParameterList().add(escapeForLog(sender)).add(escapeForLog(type)));
    if (type == kCommand) {
        debug(3, "IPC: Received command \"%s\".", ParameterList().add(escapeForLog(text)));
        if (text == kDie) {
            debug(3, "Quitting.");
            Sentinel::requestQuit();
        } else if (text == kReconfig) {
            // One that wants its result and cannot have it is not carried out: its answer says so.
            if (id != SentinelReport::kAnswerWanted ||
                askForOperator(OperatorRequest::RECONFIGURE_ANSWER, "", sender)) {
                Sentinel::requestReconfigure();
            }
        } else if (text == SentinelReport::kReport) {
            askForOperator(OperatorRequest::REPORT, "", sender);
        } else if (text == SentinelReport::kRestartApp) {
            askForOperator(OperatorRequest::RESTART, id, sender);
        } else if (text == SentinelReport::kStartApp) {
            askForOperator(OperatorRequest::START, id, sender);
        } else if (text == SentinelReport::kStopApp) {
            askForOperator(OperatorRequest::STOP, id, sender);
        } else if (text == kStatusCheck) {
            debug(3, "IPC: Was checked by %s.", ParameterList().add(escapeForLog(sender)));
        } else if (text.size() > kRunPrefix.size() && text.compare(0, kRunPrefix.size(), kRunPrefix) == 0) {
            const std::string request = text.substr(kRunPrefix.size());
            debug(2, "IPC: Received run command: \"%s\".", ParameterList().add(escapeForLog(request)));
            Sentinel::runProgram(request);
        } else {
            limitedDebug(unknownCommandLines, "IPC: Received an unknown command.");
        }
    } else if (type == kReply) {
        debug(2, "IPC: Received reply \"%s\" with id \"%s\".",
              ParameterList().add(escapeForLog(text)).add(escapeForLog(id)));
        if (id == kProcessInfo) {
            takeProcessInfo(text, sender);
        }
    } else if (type == kRunProg) {
        debug(2, "IPC: Received run command: \"%s\".", ParameterList().add(escapeForLog(text)));
        Sentinel::runProgram(text);
    } else {
        limitedDebug(unknownTypeLines, "IPC: Received an unknown type.");
    }
}

} // namespace

// static
void Sentinel::onMessage(const std::string& type, const std::string& id, const std::string& text,
                         const std::string& sender)
{
    if (quitRequested) {
        return;
    }
    // Nothing may escape into the listener thread: it would end the process without shutdown.
    try {
        handle(type, id, text, sender);
    } catch (Vorlix::Exception& failure) {
        VORLIX_HERE(failure);
        debug(1, "IPC: " + failure.fullText());
    } catch (std::exception& failure) {
        debug(1, std::string("IPC: unexpected failure: ") + failure.what());
    } catch (...) {
        debug(1, "IPC: unexpected failure.");
    }
}

// static
void Sentinel::runProgram(const std::string& request)
{
    std::vector<std::string> parts;
    Vorlix::split(request, '|', parts);
    if (parts.size() != 2) {
        limitedDebug(cannotRunLines, "IPC: Cannot run this.");
        return;
    }
    try {
        Vorlix::ProcessInstance program(parts[0], parts[1], false, false);
        program.execute();
    } catch (Vorlix::JobException& failure) {
        VORLIX_HERE(failure);
        // The text names the peer's program path: escaped like every other peer field.
        debug(1, escapeForLog(failure.fullText()));
    }
}
