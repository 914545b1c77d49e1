// LogMessengerIPC.cpp - local log line plus forwarding to the core service.
//
// No platform headers here.
#include "Logger/LogMessengerIPC.h"

#include "Logger/LogRecord.h"

#include <string>

namespace Vorlix {

namespace {

// The shortest time between two notes of records dropped at a busy write guard.
constexpr std::chrono::seconds kNoteInterval{1};

} // namespace

bool LogMessengerIPC::deliver(const std::string& recordText)
{
    const bool written = localLines ? LogMessenger::deliver(recordText) : true;
    if (isDebugRecordText(recordText)) {
        noteDropped(nullptr);
        return written;
    }
    try {
        IPCClient* sender = nullptr;
        {
            std::lock_guard<std::mutex> hold(clientLock);
            if (!client) {
                client.reset(new IPCClient(kCoreServer, guardWaitMs.load()));
            }
            sender = client.get();
        }
        // Nobody may be listening; the local log is what counts. A guard that another process
        // holds costs the logging thread one short wait, not the record's line.
        const bool dropped = sender->trySend("LOGMSG", "", recordText, "") == IPCClient::Outcome::NOT_SENT;
        noteDropped(dropped ? &recordText : nullptr);
    } catch (...) {
        return false;
    }
    return written;
}

void LogMessengerIPC::noteDropped(const std::string* droppedRecord)
{
    LogRecord note;
    const bool parsed = droppedRecord != nullptr && parseRecord(*droppedRecord, note);
    const auto now = std::chrono::steady_clock::now();
    uint32_t count = 0;
    int64_t seconds = 0;
    {
        std::lock_guard<std::mutex> hold(droppedLock);
        if (parsed) {
            // The note speaks for the program and module of the last record it counts.
            noteApplication = note.application;
            noteModule = note.module;
        }
        if (droppedRecord != nullptr) {
            if (droppedCount++ == 0) {
                firstDropped = now;
            }
        }
        if (droppedCount == 0 || (noted && now - lastNote < kNoteInterval)) {
            return;
        }
        count = droppedCount;
        seconds = std::chrono::duration_cast<std::chrono::seconds>(now - firstDropped).count() + 1;
        droppedCount = 0;
        lastNote = now;
        noted = true;
        note.application = noteApplication;
        note.module = noteModule;
    }
    if (!localLines) {
        return;
    }
    note.kind = RECORD_DEBUG;
    note.time = currentTime();
    note.severity = 0;
    note.debugLevel = 1;
    note.messageNumber = LogRecord::NO_MESSAGE;
    note.text = "Logger: " + std::to_string(count) +
                " records were not offered to the core service in the last " + std::to_string(seconds) +
                " s (the write guard was busy).";
    LogMessenger::deliver(serialiseRecord(note));
}

} // namespace Vorlix
