// LogMessenger.cpp - turning serialised records into log lines.
//
// No platform headers: the process-wide settings are in LogSettings.cpp, the thread id in
// ThreadId.cpp.
#include "Logger/LogMessenger.h"

#include "Foundation/Exception.h"
#include "Logger/LogRecord.h"

#include <initializer_list>

namespace Vorlix {

LogMessenger::LogMessenger()
{
    agent.open("Vorlix_Debug.log");
}

bool LogMessenger::open(const std::string& path)
{
    return agent.open(path);
}

bool LogMessenger::deliver(const std::string& recordText)
{
    LogRecord record;
    if (!parseRecord(recordText, record)) {
        return false;
    }
    bool found = false;
    if (record.kind == RECORD_CATALOGUED) {
        // The loaded catalogue wins; the program's own text stands in where it has none.
        std::string text;
        for (const MessageCatalogue* texts : {messageCatalogue(), builtInMessages()}) {
            if (texts != nullptr && texts->lookup(record.module, record.messageNumber, text)) {
                substituteParameters(text, record.text);
                record.text = text;
                found = true;
                break;
            }
        }
    }
    try {
        return agent.write(formatLogLine(record, found));
    } catch (TimeException& e) {
        VORLIX_HERE(e);
        return agent.write(e.fullText());
    }
}

} // namespace Vorlix
