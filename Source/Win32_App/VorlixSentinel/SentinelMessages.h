// SentinelMessages.h - the catalogued messages the watchdog logs, and its built-in English texts
// for them.
//
// Portable: no platform headers, so the texts are checked natively too. The texts are those of the
// product's catalogue files (LogMessages\sentinel.mess and configuration.mess); they stand in for
// a message whose catalogue text is not loaded, as every message is until the configuration has
// named the catalogue directory. A loaded catalogue text always wins.
#pragma once

#include "Logger/MessageCatalogue.h"

#include <cstdint>
#include <string>

namespace SentinelMessages {

// The watchdog module's catalogue messages.
constexpr int32_t kMsgStarted = 1;         // NOTICE: the watchdog runs
constexpr int32_t kMsgAlreadyRunning = 2;  // FATAL: another watchdog of this user (guard name)
constexpr int32_t kMsgMissingKey = 3;      // FATAL/ERROR: a configuration key (its path)
constexpr int32_t kMsgNoCatalogues = 4;    // ERROR: the catalogue loader's text
constexpr int32_t kMsgCannotCapture = 5;   // ERROR: application, reason
constexpr int32_t kMsgCannotStart = 6;     // ERROR: application, reason
constexpr int32_t kMsgStopped = 7;         // WARNING: application
constexpr int32_t kMsgGivenUp = 8;         // ERROR: application
constexpr int32_t kMsgNoIpcServer = 9;     // FATAL: reason
constexpr int32_t kMsgCannotSignal = 10;   // ERROR: application, reason
constexpr int32_t kMsgUnreachable = 11;    // ERROR: why commands cannot reach the watchdog
constexpr int32_t kMsgOpenToAll = 12;      // WARNING: a mailslot writer every account belongs to
constexpr int32_t kMsgUnknownWriter = 13;  // WARNING: a mailslot writer that names no account
constexpr int32_t kMsgWritersIgnored = 14; // WARNING: the writers' setting is not taken (why)
constexpr int32_t kMsgMarkerRefused = 15;  // FATAL: marker, its key, the refused right, the reason

// The English texts of every catalogued message the watchdog logs: its own module's and those of
// its configuration reader. Built once; lives until the process ends.
const Vorlix::MessageCatalogue& builtInTexts();

// The reason of ERROR 6 for a program the system refused to start: its reason in its own words,
// as part of the sentence (first letter in lower case unless the word is an abbreviation, no final
// full stop), then the program path with its control bytes escaped, so that the text stays one
// line of the log and one field of the forwarded record: "file not found: C:\bin\agent.exe".
std::string startFailureReason(const std::string& systemText, const std::string& programPath);

} // namespace SentinelMessages
