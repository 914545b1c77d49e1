// MonitoredApplication.h - one application the watchdog keeps running, and the hand-over of a
// process-information reply from the IPC listener to the status monitor.
//
// Win32 program code (the record holds a process job).
#pragma once

#include "Foundation/CountedHandle.h"
#include "Foundation/StringUtils.h"
#include "JobInstance/ProcessInstance.h"
#include "Time/DateTime.h"
#include "VorlixSentinel/SentinelProtocol.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

struct MonitoredApplication {
    std::string name;              // also the program's file name without ".exe"
    Vorlix::DateTime lastStart{0}; // last successful start by the watchdog; the epoch when new
    int32_t restartCount = 0;
    std::string id; // the application's IPC name; its server is id + "_" + tag
    bool active = false;
    Vorlix::CountedHandle<Vorlix::ProcessInstance> process;
    std::string processInfo; // the last SEND_PROCESS_INFO reply (status monitor's copy)
    // The last process query could not be sent (the machine's write guard stayed busy): whether
    // the application runs is not known, and it is asked again at the next check.
    bool queryUnsent = false;
    // The last DIE to it did not go through and is sent again at every pass while the process runs:
    // the machine's write guard stayed busy, or, for an operator's stop or restart, its server did
    // not exist yet (one just started has none); the operator's deadline ends it by force if the
    // DIE never goes through.
    bool dieUnsent = false;
    // The time of the monotonic millisecond clock at the watchdog's last start of a process of this
    // application (one that ended at once included); 0 when it never started one (an attached
    // application restarts at once when it ends).
    uint64_t lastStartTick = 0;
    // The monotonic time of the last successful start (the restart rule's window counts from it,
    // whatever the system clock does); 0 when the watchdog never started it successfully.
    uint64_t lastSuccessTick = 0;
    // The monotonic time of the last start that an operator's request made; 0 when none.
    uint64_t operatorStartTick = 0;
    // The status monitor's sleep waits on this process's handle, so its end is handled at once
    // rather than at the next check; cleared once the end is handled.
    bool endWatched = false;
    // Ended too soon after its last start: started again one check period after that start.
    bool restartHeld = false;
    // An operator stopped it: told to end, and not started again until an operator starts it or a
    // reconfiguration.
    bool heldStopped = false;
    // An operator asked for a restart: told to end, then started again at once, neither warned
    // about nor counted by the restart rule. Ended by force if it has not ended by the deadline.
    bool operatorRestart = false;
    // When an application an operator stopped or restarts is ended by force if it still runs.
    uint64_t endDeadline = 0;
    // The exit code of the last process of it that the watchdog saw end.
    bool exited = false;
    int32_t lastExitCode = 0;
    // Why the last start failed, as last reported (its message number, a colon and the reason);
    // empty once a start worked or the application was found running. A record whose first start
    // failed stays and is tried again at every check; the same reason is reported only once.
    std::string startFailure;
};

// What an operator asked for over IPC, handed from the listener to the status monitor.
struct OperatorRequest {
    enum Kind { REPORT, RESTART, START, STOP, RECONFIGURE_ANSWER };
    Kind kind = REPORT;
    std::string name;    // the application, for RESTART, START and STOP
    std::string replyTo; // the mailslot that gets the answer; empty: none
};

// The requests waiting for the status monitor, under one lock; at most kMostWaiting of them, so a
// flood of requests costs its own, not the watchdog's memory. A request that finds too many
// waiting is refused; the listener only notes it here, and the status monitor answers it, so that
// no answer goes out from the listener (a send may wait for the machine's write guard).
class OperatorRequests {
public:
    static constexpr size_t kMostWaiting = 64;
    // The refused requests whose senders are told so; those refused beyond are only counted.
    static constexpr size_t kMostRefusalsKept = 16;

    // False when the request was dropped: too many wait.
    bool push(OperatorRequest request)
    {
        std::lock_guard<std::mutex> hold(lock);
        if (waiting.size() >= kMostWaiting) {
            return false;
        }
        waiting.push_back(std::move(request));
        return true;
    }

    std::vector<OperatorRequest> take()
    {
        std::lock_guard<std::mutex> hold(lock);
        std::vector<OperatorRequest> taken;
        taken.swap(waiting);
        return taken;
    }

    // From the listener: a refused request whose sender waits for an answer at `replyTo`.
    void refuse(const std::string& replyTo)
    {
        std::lock_guard<std::mutex> hold(lock);
        if (refused.size() < kMostRefusalsKept) {
            refused.push_back(replyTo);
        } else {
            ++refusedUntold;
        }
    }

    // The reply-to names of the refused requests noted since the last call; `untold` is how many
    // more were refused than were kept.
    std::vector<std::string> takeRefused(uint32_t& untold)
    {
        std::lock_guard<std::mutex> hold(lock);
        std::vector<std::string> taken;
        taken.swap(refused);
        untold = refusedUntold;
        refusedUntold = 0;
        return taken;
    }

private:
    std::mutex lock;
    std::vector<OperatorRequest> waiting;
    std::vector<std::string> refused;
    uint32_t refusedUntold = 0;
};

using ApplicationList = std::list<MonitoredApplication>;

// The query that awaits a SEND_PROCESS_INFO reply and the reply text, under one lock. The listener
// stores a reply only while a query is pending, only into this hand-over (never into a record that
// the status monitor may remove), and only when the reply answers that query. The asked server's
// reply is the answer whatever it says, unless it names a process that does not run (a late answer
// of an earlier process of that server): one without usable numbers makes the capture fail with
// the reason, rather than count as no answer and start a second copy. A reply of any other sender
// is taken only when the process it names runs the application's program, so that a late answer
// of one application, with whatever sender, cannot be taken for the next one's.
class InfoHandOver {
public:
    enum Delivery {
        TAKEN,
        NO_QUERY,         // no query is pending (a late reply, or one never asked for)
        ALREADY_ANSWERED, // the pending query has its answer
        NO_PROCESS,       // the process it names does not run
        OTHER_APPLICATION // neither from the asked server nor the application's program
    };

    // Answers whether a process runs, and the file name of its program (empty when unknown).
    using ProcessCheck = bool (*)(uint32_t processId, std::string& imageName);

    // Starts a query asked of the server `asked`, whose program file is `program`: forgets any
    // earlier reply.
    void begin(const std::string& asked, const std::string& program)
    {
        std::lock_guard<std::mutex> hold(lock);
        pending = true;
        askedServer = Vorlix::lowerCopy(asked);
        programFile = Vorlix::lowerCopy(program);
        reply.clear();
        hasReply = false;
    }

    // From the listener: takes `text` as the answer when it answers the pending query.
    Delivery deliver(const std::string& text, const std::string& sender)
    {
        std::lock_guard<std::mutex> hold(lock);
        if (!pending) {
            return NO_QUERY;
        }
        if (hasReply) {
            return ALREADY_ANSWERED;
        }
        const bool fromAsked = SentinelProtocol::fromAskedServer(sender, askedServer);
        uint32_t processId = 0;
        uint32_t threadId = 0;
        if (!SentinelProtocol::parseProcessInfo(text, processId, threadId)) {
            // Nothing in it can be verified: only the asked server's own answer is taken, and its
            // capture then fails with the reason.
            if (!fromAsked) {
                return OTHER_APPLICATION;
            }
            take(text);
            return TAKEN;
        }
        std::string image;
        if (!processCheck(processId, image)) {
            return NO_PROCESS;
        }
        if (!fromAsked && (image.empty() || Vorlix::lowerCopy(image) != programFile)) {
            return OTHER_APPLICATION;
        }
        take(text);
        return TAKEN;
    }

    // Waits up to `milliseconds` for the pending query's answer; true once it has one.
    bool waitForAnswer(uint32_t milliseconds)
    {
        std::unique_lock<std::mutex> hold(lock);
        return answer.wait_for(hold, std::chrono::milliseconds(milliseconds), [this] { return hasReply; });
    }

    bool answered() const
    {
        std::lock_guard<std::mutex> hold(lock);
        return hasReply;
    }

    // Ends the query: nothing is pending any more; answers whether a reply was taken, and its text
    // in `text` (an empty reply of the asked server is an answer too).
    bool finish(std::string& text)
    {
        std::lock_guard<std::mutex> hold(lock);
        pending = false;
        const bool taken = hasReply;
        hasReply = false;
        text.clear();
        text.swap(reply);
        return taken;
    }

    // As above, the text only (empty when none came).
    std::string finish()
    {
        std::string text;
        finish(text);
        return text;
    }

    bool isPending() const
    {
        std::lock_guard<std::mutex> hold(lock);
        return pending;
    }

    // The server asked by the pending query, in lower case (for the log).
    std::string asked() const
    {
        std::lock_guard<std::mutex> hold(lock);
        return askedServer;
    }

    // Tests answer for processes of their own making; null restores the system's answer.
    void setProcessCheckForTesting(ProcessCheck check)
    {
        std::lock_guard<std::mutex> hold(lock);
        processCheck = check != nullptr ? check : &Vorlix::ProcessInstance::runningProcess;
    }

private:
    // Under the lock.
    void take(const std::string& text)
    {
        reply = text;
        hasReply = true;
        answer.notify_all();
    }

    mutable std::mutex lock;
    std::condition_variable answer;
    bool pending = false;
    bool hasReply = false;
    std::string askedServer;
    std::string programFile;
    std::string reply;
    ProcessCheck processCheck = &Vorlix::ProcessInstance::runningProcess;
};
