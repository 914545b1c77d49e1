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

#include <vector>

using namespace SentinelLog;
using namespace SentinelProtocol;
using SentinelPolicy::escapeForLog;
using Vorlix::ParameterList;

namespace {

// A command text that begins with this carries a program request right after it.
const std::string kRunPrefix = kRunProg;

// The lines that any local process can make us write once a datagram, each kind at most once a
// second: the first of a flood at once, the rest counted by the next one written (see
// LineRateLimiter). The listener and the monitor may both write them.
Vorlix::LineRateLimiter unknownCommandLines;
Vorlix::LineRateLimiter unknownTypeLines;
Vorlix::LineRateLimiter cannotRunLines;
Vorlix::LineRateLimiter unstoredInfoLines;
Vorlix::LineRateLimiter droppedInfoLines;
Vorlix::LineRateLimiter tooManyRequestsLines;

// The watchdog's monotonic millisecond clock (which the tests may steer).
int64_t monotonicMs()
{
    return static_cast<int64_t>(Sentinel::tick());
}

void limitedDebug(Vorlix::LineRateLimiter& limiter, int32_t level, const std::string& text)
{
    std::string note;
    if (limiter.admit(monotonicMs(), note)) {
        debug(level, text + note);
    }
}

void limitedDebug(Vorlix::LineRateLimiter& limiter, int32_t level, const std::string& format,
                  ParameterList parameters)
{
    std::string note;
    if (limiter.admit(monotonicMs(), note)) {
        debug(level, format + note, std::move(parameters));
    }
}

// A process-information reply counts only for the query it answers; every other one is dropped
// with a line that says why.
void takeProcessInfo(const std::string& text, const std::string& sender)
{
    switch (Sentinel::infoHandOver.deliver(text, sender)) {
    case InfoHandOver::TAKEN:
        return;
    case InfoHandOver::NO_QUERY:
    case InfoHandOver::ALREADY_ANSWERED:
        limitedDebug(unstoredInfoLines, 2, "IPC: Cannot store process info.");
        return;
    case InfoHandOver::NO_PROCESS:
        limitedDebug(droppedInfoLines, 1, "IPC: Dropped process info \"%s\" from %s: no such process runs.",
                     ParameterList().add(escapeForLog(text)).add(escapeForLog(sender)));
        return;
    case InfoHandOver::OTHER_APPLICATION:
        limitedDebug(droppedInfoLines, 1,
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
    limitedDebug(tooManyRequestsLines, 1, "IPC: Too many operator requests wait; this one is dropped.");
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
            limitedDebug(unknownCommandLines, 1, "IPC: Received an unknown command.");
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
        limitedDebug(unknownTypeLines, 1, "IPC: Received an unknown type.");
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
        limitedDebug(cannotRunLines, 1, "IPC: Cannot run this.");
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
