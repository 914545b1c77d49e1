// ControlText.cpp - the operator tool's command line, help, marker meanings, tables, record lines
// and log tails.
//
// Portable: must stay free of platform headers.
#include "SentinelControl/ControlText.h"

#include "Foundation/StringUtils.h"
#include "Logger/LogRecord.h"
#include "Logger/LogVocabulary.h"
#include "Logger/MessageCatalogue.h"

#include <algorithm>
#include <cstdio>
#include <map>

namespace SentinelControl {

using namespace SentinelProtocol;

namespace {

// Built once on the first call and only read afterwards. "stop" maps to Command::Stop, which
// parseArguments turns into Command::StopApp once an application name follows. Command::Version
// has no word here and is reached only through "--version".
const std::map<std::string, Command>& commandNames()
{
    static const std::map<std::string, Command> names = {
        {"help", Command::Help},
        {"die", Command::Die},
        {"reconfig", Command::Reconfig},
        {"status-check", Command::StatusCheck},
        {"run", Command::Run},
        {"pause", Command::Pause},
        {"resume", Command::Resume},
        {"stop", Command::Stop},
        {"stop-all", Command::StopAll},
        {"clear-stop", Command::ClearStop},
        {"markers", Command::Markers},
        {"status", Command::Status},
        {"listen", Command::Listen},
        {"tail", Command::Tail},
        {"start", Command::StartApp},
        {"restart", Command::RestartApp},
        {"check-config", Command::CheckConfig},
    };
    return names;
}

// An option and its value, given as "--name value" or "--name=value"; answers whether `word` is
// that option, and fills `value` (or the error) when it is.
bool takeValue(const std::vector<std::string>& words, size_t& i, const std::string& name, std::string& value,
               std::string& error)
{
    // The caller must keep i below words.size(). When the option is given without a following
    // word, the error is set and true is still returned, so the caller's loop ends on the error
    // instead of reading the word as something else.
    const std::string& word = words[i];
    if (word == name) {
        if (i + 1 >= words.size()) {
            error = "option " + name + " needs a value";
            return true;
        }
        // Moves i onto the value so the caller's ++i steps past it. For example, {"--tag", "bob"}
        // with i = 0 gives "bob" and leaves i at 1.
        value = words[++i];
        return true;
    }
    // Only names longer than two characters take the "=" form, so "--tag=bob" gives "bob" while
    // "-c=x" is not matched here. "--tag=" gives an empty value without an error.
    if (name.size() > 2 && word.compare(0, name.size() + 1, name + "=") == 0) {
        value = word.substr(name.size() + 1);
        return true;
    }
    return false;
}

bool takeNumber(const std::vector<std::string>& words, size_t& i, const std::string& name, uint32_t& number,
                std::string& error)
{
    std::string text;
    // Answers true whenever the word is this option, even if its number is bad. That stops the
    // caller's chain of alternatives, and the error then ends parsing.
    if (!takeValue(words, i, name, text, error)) {
        return false;
    }
    // Parsing is skipped when takeValue already reported a missing value. On a bad number,
    // `number` keeps its previous value.
    if (error.empty() && !parseCount(text, number)) {
        error = "option " + name + " needs a whole number, not \"" + text + "\"";
    }
    return true;
}

bool needsQuotes(const std::string& word)
{
    // An empty word needs quotes too: without them it would vanish instead of staying an empty
    // argument.
    return word.empty() || word.find_first_of(" \t\"") != std::string::npos;
}

// A word in double quotes as the C runtime splits it again: a quote inside it is escaped, and
// the backslashes right before a quote (also the closing one) are doubled.
std::string quoted(const std::string& word)
{
    std::string text = "\"";
    size_t backslashes = 0;
    // Backslashes are only counted until the next character shows whether they stand before a
    // quote. Tracing a\"b: "a" is copied, one backslash is counted, the quote gets 1*2+1 = 3
    // backslashes and then itself, and "b" follows, giving "a\\\"b" inside the outer quotes.
    for (const char c : word) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            text.append(backslashes * 2 + 1, '\\');
        } else {
            text.append(backslashes, '\\');
        }
        backslashes = 0;
        text += c;
    }
    text.append(backslashes * 2, '\\');
    return text + "\"";
}

} // namespace

bool parseCount(const std::string& text, uint32_t& value)
{
    // Ten digits is the most that can reach 4294967295, and ten digits always fit in the 64-bit
    // accumulator, so the range check below sees no overflow. Signs, blanks and an empty text are
    // refused. Leading zeros are accepted, so "007" gives 7. `value` is written only on success.
    if (text.empty() || text.size() > 10) {
        return false;
    }
    uint64_t number = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        number = number * 10 + static_cast<uint64_t>(c - '0');
    }
    if (number > 0xFFFFFFFFull) {
        return false;
    }
    value = static_cast<uint32_t>(number);
    return true;
}

Arguments parseArguments(const std::vector<std::string>& words)
{
    Arguments args;
    std::vector<std::string> programWords;
    bool haveProgram = false;
    bool markerKeyGiven = false;
    // The loop ends as soon as any step sets args.error. The first error is the one reported, and
    // it ends parsing.
    for (size_t i = 0; i < words.size() && args.error.empty(); ++i) {
        const std::string& word = words[i];
        // Once run has its program, every later word is kept verbatim for the program, including
        // words that look like this tool's options.
        if (haveProgram) {
            programWords.push_back(word);
            continue;
        }
        // Help and version answer at once, whatever words come before or after them.
        if (word == "-h" || word == "--help" || word == "/?") {
            args.command = Command::Help;
            return args;
        }
        if (word == "--version") {
            args.command = Command::Version;
            return args;
        }
        if (word == "--follow") {
            args.follow = true;
            continue;
        }
        if (word == "--json") {
            args.json = true;
            continue;
        }
        if (word == "--yes") {
            args.yes = true;
            continue;
        }
        // A bare "--wait" is a flag only after "die". Elsewhere it is taken as "--wait MS" below,
        // so "--wait die" asks for a number and fails. "die --wait 500" sets the flag and then
        // rejects "500" as an unexpected word.
        if (word == "--wait" && args.command == Command::Die) {
            args.waitForEnd = true;
            continue;
        }
        std::string& error = args.error;
        // The `&& (flag = true)` parts run only when that option matched, and the assignment's
        // value is true, so the chain still stops there. markerKeyGiven is what makes the key
        // check at the end run only for an explicit --marker-key.
        if (takeValue(words, i, "--tag", args.tag, error) ||
            (takeValue(words, i, "--marker-key", args.markerKey, error) && (markerKeyGiven = true)) ||
            takeValue(words, i, "-c", args.configFile, error) ||
            takeValue(words, i, "--config", args.configFile, error) ||
            takeValue(words, i, "-f", args.logFile, error) ||
            takeValue(words, i, "--file", args.logFile, error) ||
            (takeNumber(words, i, "--wait", args.waitMs, error) && (args.waitGiven = true)) ||
            takeNumber(words, i, "--count", args.count, error) ||
            takeNumber(words, i, "--seconds", args.seconds, error) ||
            takeNumber(words, i, "-n", args.lines, error) ||
            takeNumber(words, i, "--lines", args.lines, error)) {
            continue;
        }
        // This comes before the unknown-option test, so after "run" the first word no option
        // matched becomes the program, even one that starts with "-". A "--" before it is skipped,
        // so "run -- -x" runs "-x".
        if (args.command == Command::Run && args.program.empty() && word != "--") {
            args.program = word;
            haveProgram = true;
            continue;
        }
        if (!word.empty() && word[0] == '-' && word != "--") {
            args.error = "unknown option \"" + word + "\"";
            break;
        }
        if (word == "--") {
            continue;
        }
        // Only the first plain word after stop, start or restart is taken as the name. A second
        // one fails as an unexpected word.
        if ((args.command == Command::Stop || args.command == Command::StartApp ||
             args.command == Command::RestartApp) &&
            args.application.empty()) {
            if (word.empty()) {
                args.error = "an application's name cannot be empty";
                break;
            }
            args.application = word;
            // Renaming Stop to StopApp here is what lets the later check tell a stop with a name
            // from a bare stop.
            if (args.command == Command::Stop) {
                args.command = Command::StopApp;
            }
            continue;
        }
        // A plain word names the file only when -c or --config has not already named one.
        if (args.command == Command::CheckConfig && args.configFile.empty()) {
            args.configFile = word;
            continue;
        }
        if (args.command != Command::None) {
            args.error = "unexpected word \"" + word + "\"";
            break;
        }
        // Options may come before or after the command word. The options whose meaning depends on
        // the command (the --wait flag, run's program, an application name) work only after it.
        const auto found = commandNames().find(word);
        if (found == commandNames().end()) {
            args.error = "unknown command \"" + word + "\"";
            break;
        }
        args.command = found->second;
    }
    if (!args.error.empty()) {
        return args;
    }
    // These checks run only after the whole line was read, because the command, its name and --yes
    // may come in any order.
    if (args.command == Command::None) {
        args.error = "no command given";
    } else if (args.command == Command::Stop) {
        // One forgotten argument, or an empty variable in a script, must not stop every user's
        // watchdog: that has a command of its own.
        args.error = "stop needs the application's name (stop-all stops the watchdogs of every user of this "
                     "machine)";
    } else if (args.yes && args.command != Command::StopAll) {
        args.error = "--yes belongs to stop-all";
    } else if ((args.command == Command::StartApp || args.command == Command::RestartApp) &&
               args.application.empty()) {
        args.error = "start and restart need the application's name";
    } else if (args.command == Command::Run) {
        // A "|" inside a program argument only shows up once the arguments are joined, so
        // runRequest's refusal, an empty string, is what reports it.
        if (args.program.empty()) {
            args.error = "run needs a program";
        } else {
            args.programArguments = joinProgramArguments(programWords);
            if (runRequest(args.program, args.programArguments).empty()) {
                args.error = "a program request cannot contain \"|\"";
            }
        }
    }
    // An empty tag passes this check.
    if (args.error.empty() && args.tag.find_first_of(" \\/") != std::string::npos) {
        args.error = "a tag has no blanks or path separators (blanks in user names become \"_\")";
    }
    // The marker commands write with an administrator's rights: only where the product keeps them.
    if (args.error.empty() && markerKeyGiven && !isProductMarkerKey(args.markerKey)) {
        args.error = "--marker-key \"" + visible(args.markerKey) +
                     "\" holds no markers of the product (they live under SOFTWARE\\Vorlix\\Resources, or "
                     "SOFTWARE\\Vorlix\\Resources\\Recorder from version 5.4 on)";
    }
    return args;
}

std::string helpText()
{
    // The commands and options named here are the ones commandNames and parseArguments accept,
    // including "/?" and the "--wait" that has two meanings.
    return "usage: SentinelControl [options] <command> [arguments]\n"
           "\n"
           "Controls the watchdog of the current user (or of --tag TAG) on this machine.\n"
           "\n"
           "Commands sent to the watchdog's mailslot \"Sentinel_\"+tag:\n"
           "  die [--wait]          stop the watchdog (it sends DIE to its applications); with\n"
           "                        --wait, return once it and the applications it had started\n"
           "                        have ended (--seconds S for both, default 30)\n"
           "  reconfig              re-read the configuration file, and print whether the watchdog\n"
           "                        applied it or why not (file, line, reason)\n"
           "  start NAME            start the application NAME now (also one stopped by stop NAME)\n"
           "  stop NAME             tell NAME to end and keep it stopped until start NAME or a\n"
           "                        reconfiguration\n"
           "  restart NAME          tell NAME to end and start it again at once (not counted as a\n"
           "                        crash; ended by force if it has not ended after 10 s)\n"
           "  status-check          liveness check (the watchdog only logs it)\n"
           "  run PROGRAM [ARGS]    start PROGRAM with ARGS as the watchdog's user (not monitored)\n"
           "Registry markers (HKEY_LOCAL_MACHINE, see --marker-key; in the registry view of the\n"
           "watchdog that answers, else in this tool's own):\n"
           "  pause                 \"SentinelMarker:\"+tag = 0: application checks suspended\n"
           "  resume                \"SentinelMarker:\"+tag = 1: application checks resumed\n"
           "  stop-all [--yes]      \"SentinelMarker\" = 2: the watchdog of every user of this\n"
           "                        machine stops; says so and asks first (--yes answers, and is\n"
           "                        needed where nobody is at a console to answer)\n"
           "  clear-stop            \"SentinelMarker\" = 1: watchdogs may run again\n"
           "  markers               show both markers\n"
           "Inspection:\n"
           "  status [--json]       the watchdog's own report: its process, start, markers (\"paused\"\n"
           "                        when the checks are suspended), configuration file, and each\n"
           "                        application's state, process, restarts, last start and last\n"
           "                        exit code; --json prints it as JSON. A watchdog that does not\n"
           "                        answer gets the table built from the configuration file\n"
           "  check-config [FILE]   parse a configuration as the watchdog would and name every\n"
           "                        error with its file and line (exit code 0 or 1)\n"
           "  listen                own the mailslot \"Vorlix_Core\" and print forwarded log records\n"
           "                        until Ctrl-C, --count N records or --seconds S\n"
           "  tail                  the last -n N lines (10) of the watchdog's debug log;\n"
           "                        --follow prints new lines until Ctrl-C or --seconds S\n"
           "  help                  this text\n"
           "\n"
           "Options:\n"
           "  --tag TAG             the instance tag (default: the user name, blanks as \"_\")\n"
           "  --marker-key KEY      marker key under HKEY_LOCAL_MACHINE, one of the product's two\n"
           "                        (default: from the version file in \"ConfigurationDir\":\n"
           "                        SOFTWARE\\Vorlix\\Resources, with \\Recorder from version 5.4 on)\n"
           "  -c, --config FILE     configuration file (default: \"ConfigurationDir\"\\sentinel.conf)\n"
           "  --wait MS             how long the watchdog (and, in the table from the file, each\n"
           "                        application) may take to answer: status and the marker\n"
           "                        commands 2000, start, stop, restart and reconfig 15000\n"
           "  --json                status: print the report as JSON\n"
           "  --yes                 stop-all: do it without asking\n"
           "  --count N             listen: end after N records\n"
           "  --seconds S           listen, tail --follow, die --wait: end after S seconds\n"
           "  -n, --lines N         tail: how many lines (10)\n"
           "  -f, --file FILE       tail: this file instead of the watchdog's debug log\n"
           "  --follow              tail: keep printing new lines\n"
           "  -h, --help, /?        this text\n"
           "  --version             the version\n"
           "\n"
           "Exit codes:\n"
           "  0  done\n"
           "  1  the action failed (registry value not written, file not readable, mailslot taken)\n"
           "  2  wrong command line\n"
           "  3  no watchdog of that tag runs\n"
           "  4  status: the watchdog runs, but an active application does not run (or did not\n"
           "     answer), or its checks are paused; start, stop, restart, reconfig: the watchdog\n"
           "     did not answer; any command to the watchdog: it runs, but another process holds\n"
           "     its mailslot name (nothing is sent)\n"
           "  5  listen: the time limit passed before --count records arrived; die --wait: the\n"
           "     watchdog, or an application it had started, had not ended in time\n";
}

std::string versionText(const std::string& version)
{
    return "SentinelControl " + version + "\n";
}

std::string joinProgramArguments(const std::vector<std::string>& words)
{
    // Words are joined with single blanks, and only words needing quotes are quoted. For example,
    // {"a b", "x"} gives "a b" in quotes followed by x, while a word with backslashes but no blank
    // or quote passes unchanged.
    std::string text;
    for (const std::string& word : words) {
        if (!text.empty()) {
            text += ' ';
        }
        text += needsQuotes(word) ? quoted(word) : word;
    }
    return text;
}

std::string runRequest(const std::string& program, const std::string& arguments)
{
    // An empty answer means "refused". Callers test for emptiness rather than for any particular
    // reason.
    if (program.empty() || program.find('|') != std::string::npos ||
        arguments.find('|') != std::string::npos) {
        return std::string();
    }
    // The watchdog wants exactly two parts, and a "|" at the very end makes none: a program
    // without arguments gets a single blank as its argument text.
    return program + "|" + (arguments.empty() ? std::string(" ") : arguments);
}

std::string markerValueText(int result, int32_t value)
{
    // kRegNotNumber gives "not a number"; every other result apart from kRegRead is shown as
    // "missing".
    if (result == kRegRead) {
        return std::to_string(value);
    }
    return result == kRegNotNumber ? "not a number" : "missing";
}

std::string describeMachineMarker(int result, int32_t value)
{
    // A missing machine marker is described as stopping watchdogs. This is decided before
    // machineMarkerStops is asked.
    if (result == kRegMissing) {
        return "watchdogs stop";
    }
    if (machineMarkerStops(result, value)) {
        return "watchdogs stop (stop requested)";
    }
    // Any result that neither stops nor was read, such as a value that is not a number, is shown
    // as unreadable but running.
    return result == kRegRead ? "watchdogs run" : "unreadable; watchdogs run";
}

std::string describeInstanceMarker(int result, int32_t value)
{
    // The cases are tested in order: missing, unreadable, checks running, then kMarkerStopped. Any
    // other readable value that does not let the checks run counts as suspended.
    if (result == kRegMissing) {
        return "no watchdog started since; a running one re-creates it and stops";
    }
    if (result != kRegRead) {
        return "unreadable; application checks suspended";
    }
    if (instanceChecksRun(result, value)) {
        return "application checks run";
    }
    return value == kMarkerStopped ? "watchdog stopped" : "application checks suspended";
}

std::string formatTable(const std::vector<std::vector<std::string>>& rows)
{
    std::vector<size_t> widths;
    // Column widths come from every row, including the first, and the number of columns is set by
    // the longest row. Shorter rows simply end early.
    for (const auto& row : rows) {
        if (widths.size() < row.size()) {
            widths.resize(row.size(), 0);
        }
        for (size_t c = 0; c < row.size(); ++c) {
            widths[c] = std::max(widths[c], row[c].size());
        }
    }
    std::string out;
    for (size_t r = 0; r < rows.size(); ++r) {
        std::string line;
        for (size_t c = 0; c < rows[r].size(); ++c) {
            std::string cell = rows[r][c];
            // Every cell but a row's last is passed to padRight with its column's width plus two,
            // which leaves two blanks between columns.
            if (c + 1 < rows[r].size()) {
                Vorlix::padRight(cell, widths[c] + 2, ' ');
            }
            line += cell;
        }
        out += line + "\n";
        // The first row is taken as the header, and a dashed rule spans every column beneath it.
        // For example, with widths 4 and 7 the rule is "----  -------". An empty `rows` gives an
        // empty string.
        if (r == 0) {
            std::string rule;
            for (size_t c = 0; c < widths.size(); ++c) {
                rule += std::string(widths[c], '-');
                if (c + 1 < widths.size()) {
                    rule += "  ";
                }
            }
            out += rule + "\n";
        }
    }
    return out;
}

std::string visible(const std::string& text)
{
    std::string out;
    char code[8];
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Only control bytes and DEL are rewritten. A tab, for example, becomes "<09>". Bytes of
        // 128 and above are copied as they are. The 8-byte buffer holds the five characters of
        // "<FF>" and its terminator.
        if (byte < 32 || byte == 127) {
            std::snprintf(code, sizeof code, "<%02X>", byte);
            out += code;
        } else {
            out += c;
        }
    }
    return out;
}

std::string formatForwardedRecord(const std::string& recordText, const Vorlix::MessageCatalogue* catalogue)
{
    Vorlix::LogRecord record;
    try {
        if (!Vorlix::parseRecord(recordText, record)) {
            return "unreadable record: " + visible(recordText);
        }
        bool found = false;
        std::string message;
        // The catalogue text replaces the record's text only when the record is catalogued, a
        // catalogue was given and the lookup succeeds. The record's own text then supplies the
        // parameters. Otherwise the record is formatted as it came, and `found` tells
        // formatLogLine which case it is.
        if (record.kind == Vorlix::RECORD_CATALOGUED && catalogue != nullptr &&
            catalogue->lookup(record.module, record.messageNumber, message)) {
            Vorlix::substituteParameters(message, record.text);
            record.text = message;
            found = true;
        }
        std::string line = Vorlix::formatLogLine(record, found);
        // A record carries no line end of its own; one inside its text would break the line.
        for (char& c : line) {
            if (c == '\r' || c == '\n') {
                c = ' ';
            }
        }
        // The owning application's name is put in front of each line so that records forwarded
        // from different programs can be told apart.
        return Vorlix::applicationName(record.application) + ": " + line;
    } catch (...) {
        // A negative time count (TimeException): the text came from no program of the suite.
    }
    return "unreadable record: " + visible(recordText);
}

std::vector<std::string> lastLines(const std::string& text, size_t count)
{
    std::vector<std::string> lines;
    size_t start = 0;
    // The text is split at each "\n", and one "\r" is dropped from a line's end. A final line
    // without "\n" still counts, and a trailing "\n" adds no empty line. Empty text gives no
    // lines.
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        const size_t next = end == std::string::npos ? text.size() : end + 1;
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
        start = next;
    }
    // Only the last `count` lines are kept, and a count of 0 keeps none. For example, "a\r\nb\nc"
    // with a count of 2 gives "b" and "c".
    if (lines.size() > count) {
        lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(count));
    }
    return lines;
}

} // namespace SentinelControl
