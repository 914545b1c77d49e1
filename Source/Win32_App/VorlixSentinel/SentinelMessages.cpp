// SentinelMessages.cpp - the watchdog's built-in message texts.
//
// Portable: no platform headers; must stay so. A text changed here is changed in the shipped
// catalogue too (examples/installation/Configuration/LogMessages), and the other way round: the
// tests hold the two equal.
#include "VorlixSentinel/SentinelMessages.h"

#include "Config/ConfReader.h"
#include "Foundation/StringUtils.h"
#include "Logger/LogVocabulary.h"

#include <string>

namespace SentinelMessages {

namespace {

// One built-in message: the catalogue module it belongs to, its number within that module, and its
// text with %s places for parameters.
struct Text {
    int32_t module;
    int32_t number;
    const char* text;
};

// In the catalogue's own form, so that the catalogue's line rules read them.
const Text kTexts[] = {
    {Vorlix::MODULE_SENTINEL, kMsgStarted, "Sentinel started."},
    {Vorlix::MODULE_SENTINEL, kMsgAlreadyRunning,
     "Another watchdog of this user is already running (guard \"%s\"); this one stops."},
    {Vorlix::MODULE_SENTINEL, kMsgMissingKey, "Configuration value \"%s\" is missing or invalid."},
    {Vorlix::MODULE_SENTINEL, kMsgNoCatalogues, "The message catalogues could not be loaded: %s."},
    {Vorlix::MODULE_SENTINEL, kMsgCannotCapture, "Cannot attach to application \"%s\": %s."},
    {Vorlix::MODULE_SENTINEL, kMsgCannotStart, "Cannot start application \"%s\": %s."},
    {Vorlix::MODULE_SENTINEL, kMsgStopped, "Application \"%s\" has stopped; it is started again."},
    {Vorlix::MODULE_SENTINEL, kMsgGivenUp,
     "Application \"%s\" keeps stopping; it is no longer restarted until the configuration changes."},
    {Vorlix::MODULE_SENTINEL, kMsgNoIpcServer, "The command server could not be started: %s."},
    {Vorlix::MODULE_SENTINEL, kMsgCannotSignal, "Cannot tell application \"%s\" to end: %s."},
    {Vorlix::MODULE_SENTINEL, kMsgUnreachable, "Commands cannot reach this watchdog: %s."},
    {Vorlix::MODULE_SENTINEL, kMsgOpenToAll,
     "The setting \"MailSlotWriters\" names \"%s\", a group that every account may belong to: any account "
     "of this machine can send this watchdog commands, RUN_PROG among them."},
    {Vorlix::MODULE_SENTINEL, kMsgUnknownWriter,
     "The setting \"MailSlotWriters\" names \"%s\", which is no account of this machine; it is left out."},
    {Vorlix::MODULE_SENTINEL, kMsgWritersIgnored, "The setting \"MailSlotWriters\" is ignored: %s."},
    {Vorlix::MODULE_SENTINEL, kMsgMarkerRefused,
     "Cannot keep the marker \"%s\" under %s: the right %s is refused (%s). This watchdog stops. The "
     "installation grants every user Query Value and Set Value on the markers' key of version 5.4 and later, "
     "the subkey Recorder (with the version file in the configuration directory); see the installation "
     "guide."},
    {Vorlix::MODULE_CONFIGURATION, Vorlix::kMsgCannotReadFile, "Cannot read configuration file \"%s\": %s."},
    {Vorlix::MODULE_CONFIGURATION, Vorlix::kMsgSyntaxError, "Syntax error in configuration file \"%s\": %s."},
    {Vorlix::MODULE_CONFIGURATION, Vorlix::kMsgUnterminatedReference,
     "Unterminated reference in the value of \"%s\"."},
    {Vorlix::MODULE_CONFIGURATION, Vorlix::kMsgNoGuard,
     "The configuration is being read by another thread; it was not read again."},
};

} // namespace

const Vorlix::MessageCatalogue& builtInTexts()
{
    // Built once, on the first call, as a function-local static whose initialization C++ makes
    // thread-safe; every call returns a reference to the same catalogue, which lives until the
    // program ends.
    static const Vorlix::MessageCatalogue texts = [] {
        Vorlix::MessageCatalogue catalogue;
        for (const Text& entry : kTexts) {
            // Each entry becomes a catalogue line "number: text", filed under its own module:
            // kMsgStarted gives its number, a colon and a space, then "Sentinel started.".
            catalogue.addLine(entry.module, std::to_string(entry.number) + ": " + entry.text);
        }
        return catalogue;
    }();
    return texts;
}

// Turns a system error text and the program's path into one reason for a failed start, with no
// trailing full stop and a lowercase first letter, so that it reads inside a longer message.
std::string startFailureReason(const std::string& systemText, const std::string& programPath)
{
    std::string reason = systemText;
    // Trailing whitespace, control bytes and full stops go together: "Access is denied.\r\n" loses
    // '\n', '\r' and '.' to become "Access is denied".
    while (!reason.empty() && (static_cast<unsigned char>(reason.back()) <= ' ' || reason.back() == '.')) {
        reason.pop_back();
    }
    const auto isUpper = [](char c) { return c >= 'A' && c <= 'Z'; };
    // The first letter is lowercased only when the second is not uppercase too. "Access is denied"
    // becomes "access is denied", an initialism such as "DLL ..." keeps its capitals, and a
    // one-letter text is lowercased.
    if (!reason.empty() && isUpper(reason[0]) && (reason.size() == 1 || !isUpper(reason[1]))) {
        reason[0] = static_cast<char>(reason[0] - 'A' + 'a');
    }
    // Some system texts have a place for the program ("%1 is not a valid Win32 application."):
    // the path goes there, and not again after the text.
    const size_t insert = reason.find("%1");
    // For "%1 is not a valid Win32 application.", insert is 0, and the result is the path followed
    // by " is not a valid Win32 application".
    if (insert != std::string::npos) {
        // Each piece is escaped on its own, and the two characters of "%1" are left out, so the
        // marker never reaches the result.
        return Vorlix::escapeControlBytes(reason.substr(0, insert)) +
               Vorlix::escapeControlBytes(programPath) +
               Vorlix::escapeControlBytes(reason.substr(insert + 2));
    }
    // With no "%1" place, the path follows the reason after a colon, as in "access is denied: "
    // and then the path.
    return Vorlix::escapeControlBytes(reason) + ": " + Vorlix::escapeControlBytes(programPath);
}

} // namespace SentinelMessages
