// SentinelReport.cpp - the watchdog's report as text and as JSON, and the answers to operator
// commands.
//
// Portable.
#include "VorlixSentinel/SentinelReport.h"

#include "Time/DateTime.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <utility>

namespace SentinelReport {

namespace {

constexpr const char* kHeading = "VORLIX_SENTINEL_REPORT 1";

constexpr const char* kCutMark = "...";
constexpr size_t kCutMarkBytes = 3;

// Backslashes and control bytes as \\ and \xHH, after cutting the field to `most` bytes: a field
// that was cut ends in "...", so that nobody takes it for the whole.
std::string escape(const std::string& text, size_t most = kMostFieldBytes)
{
    std::string out;
    const bool cut = text.size() > most;
    const size_t length = cut ? most - kCutMarkBytes : text.size();
    for (size_t i = 0; i < length; ++i) {
        const unsigned char byte = static_cast<unsigned char>(text[i]);
        if (byte == '\\') {
            out += "\\\\";
        } else if (byte < 0x20 || byte == 0x7F) {
            char code[8];
            std::snprintf(code, sizeof code, "\\x%02X", byte);
            out += code;
        } else {
            out += static_cast<char>(byte);
        }
    }
    if (cut) {
        out += kCutMark;
    }
    return out;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

bool unescape(const std::string& text, std::string& out)
{
    out.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == '\\') {
            out += '\\';
            ++i;
        } else if (i + 3 < text.size() && text[i + 1] == 'x' && hexValue(text[i + 2]) >= 0 &&
                   hexValue(text[i + 3]) >= 0) {
            out += static_cast<char>(hexValue(text[i + 2]) * 16 + hexValue(text[i + 3]));
            i += 3;
        } else {
            return false;
        }
    }
    return true;
}

std::vector<std::string> splitAt(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t at = text.find(separator, start);
        parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) {
            return parts;
        }
        start = at + 1;
    }
}

// Strict decimal, optionally signed, within 32 bits.
bool parseNumber(const std::string& text, int64_t low, int64_t high, int64_t& value)
{
    if (text.empty() || text.size() > 11) {
        return false;
    }
    size_t i = text[0] == '-' ? 1 : 0;
    if (i == text.size()) {
        return false;
    }
    int64_t result = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
        result = result * 10 + (text[i] - '0');
    }
    value = text[0] == '-' ? -result : result;
    return value >= low && value <= high;
}

std::string applicationLine(const Application& app)
{
    std::ostringstream line;
    line << "app=" << escape(app.name) << '\t' << escape(app.id) << '\t' << (app.active ? 1 : 0) << '\t'
         << app.processId << '\t' << escape(app.state) << '\t' << app.restartCount << '\t' << app.lastStart
         << '\t' << (app.exited ? std::to_string(app.lastExitCode) : std::string("-")) << '\n';
    return line.str();
}

std::string json(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            char code[8];
            std::snprintf(code, sizeof code, "\\u%04x", byte);
            out += code;
        } else if (byte >= 0x80) {
            // The system's 8-bit text: each byte as the character of that number, so the text
            // stays valid JSON whatever the code page.
            char code[8];
            std::snprintf(code, sizeof code, "\\u%04x", byte);
            out += code;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string isoTime(int32_t seconds)
{
    return Vorlix::DateTime(seconds).toString(true); // UTC, with its "Z"
}

} // namespace

std::string answerText(bool ok, const std::string& detail)
{
    return std::string(ok ? kAnswerOk : kAnswerFailed) + "|" + detail;
}

bool parseAnswer(const std::string& text, bool& ok, std::string& detail)
{
    const size_t bar = text.find('|');
    const std::string word = text.substr(0, bar);
    if (word != kAnswerOk && word != kAnswerFailed) {
        return false;
    }
    ok = word == kAnswerOk;
    detail = bar == std::string::npos ? std::string() : text.substr(bar + 1);
    return true;
}

std::string formatReport(const Report& report)
{
    std::ostringstream head;
    head << kHeading << '\n'
         << "pid=" << report.processId << '\n'
         << "started=" << report.startTime << '\n'
         << "markerKey=" << escape(report.markerKey, kMostHeaderFieldBytes) << '\n'
         << "registryView=" << escape(report.registryView, kMostHeaderFieldBytes) << '\n'
         << "machineMarker=" << escape(report.machineMarker, kMostHeaderFieldBytes) << '\n'
         << "instanceMarker=" << escape(report.instanceMarker, kMostHeaderFieldBytes) << '\n'
         << "config=" << escape(report.configFile, kMostHeaderFieldBytes) << '\n';
    std::string text = head.str();
    size_t leftOut = report.leftOut;
    // Room for the closing count line, whatever it says.
    const size_t room = kMostReportBytes - 32;
    for (const Application& app : report.applications) {
        const std::string line = applicationLine(app);
        if (leftOut > 0 || text.size() + line.size() > room) {
            ++leftOut;
            continue;
        }
        text += line;
    }
    text += "leftOut=" + std::to_string(leftOut) + "\n";
    return text;
}

namespace {

// The header's text field of that key; null for any other key.
std::string* headerText(Report& report, const std::string& key)
{
    const std::pair<const char*, std::string*> fields[] = {{"markerKey", &report.markerKey},
                                                           {"registryView", &report.registryView},
                                                           {"machineMarker", &report.machineMarker},
                                                           {"instanceMarker", &report.instanceMarker},
                                                           {"config", &report.configFile}};
    for (const auto& field : fields) {
        if (key == field.first) {
            return field.second;
        }
    }
    return nullptr;
}

} // namespace

bool parseReport(const std::string& text, Report& report)
{
    report = Report();
    std::vector<std::string> lines = splitAt(text, '\n');
    if (lines.empty() || lines[0] != kHeading) {
        return false;
    }
    bool ended = false;
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line.empty()) {
            continue;
        }
        const size_t equals = line.find('=');
        if (equals == std::string::npos || ended) {
            return false;
        }
        const std::string key = line.substr(0, equals);
        const std::string value = line.substr(equals + 1);
        int64_t number = 0;
        if (key == "pid") {
            if (!parseNumber(value, 0, 0xFFFFFFFFll, number)) {
                return false;
            }
            report.processId = static_cast<uint32_t>(number);
        } else if (key == "started") {
            if (!parseNumber(value, 0, 0x7FFFFFFFll, number)) {
                return false;
            }
            report.startTime = static_cast<int32_t>(number);
        } else if (std::string* field = headerText(report, key)) {
            if (!unescape(value, *field)) {
                return false;
            }
        } else if (key == "app") {
            const std::vector<std::string> fields = splitAt(value, '\t');
            Application app;
            int64_t pid = 0;
            int64_t restarts = 0;
            int64_t start = 0;
            if (fields.size() != 8 || !unescape(fields[0], app.name) || !unescape(fields[1], app.id) ||
                (fields[2] != "0" && fields[2] != "1") || !parseNumber(fields[3], 0, 0xFFFFFFFFll, pid) ||
                !unescape(fields[4], app.state) ||
                !parseNumber(fields[5], -0x80000000ll, 0x7FFFFFFFll, restarts) ||
                !parseNumber(fields[6], 0, 0x7FFFFFFFll, start)) {
                return false;
            }
            app.active = fields[2] == "1";
            app.processId = static_cast<uint32_t>(pid);
            app.restartCount = static_cast<int32_t>(restarts);
            app.lastStart = static_cast<int32_t>(start);
            if (fields[7] != "-") {
                int64_t code = 0;
                if (!parseNumber(fields[7], -0x80000000ll, 0x7FFFFFFFll, code)) {
                    return false;
                }
                app.exited = true;
                app.lastExitCode = static_cast<int32_t>(code);
            }
            report.applications.push_back(app);
        } else if (key == "leftOut") {
            if (!parseNumber(value, 0, 0x7FFFFFFFll, number)) {
                return false;
            }
            report.leftOut = static_cast<size_t>(number);
            ended = true;
        }
        // Other keys are a later version's additions: skipped.
    }
    return ended;
}

std::string reportJson(const Report& report, int32_t now)
{
    const bool paused = report.instanceMarker != "1";
    std::ostringstream out;
    out << "{\n  \"schema\": 1,\n  \"source\": \"watchdog\",\n  \"watchdog\": {\n"
        << "    \"pid\": " << report.processId << ",\n"
        << "    \"started\": " << json(isoTime(report.startTime)) << ",\n"
        << "    \"uptimeSeconds\": " << (now > report.startTime ? now - report.startTime : 0) << ",\n"
        << "    \"markerKey\": " << json(report.markerKey) << ",\n"
        << "    \"registryView\": " << json(report.registryView) << ",\n"
        << "    \"machineMarker\": " << json(report.machineMarker) << ",\n"
        << "    \"instanceMarker\": " << json(report.instanceMarker) << ",\n"
        << "    \"paused\": " << (paused ? "true" : "false") << ",\n"
        << "    \"configFile\": " << json(report.configFile) << "\n  },\n  \"applications\": [";
    for (size_t i = 0; i < report.applications.size(); ++i) {
        const Application& app = report.applications[i];
        out << (i == 0 ? "\n" : ",\n") << "    {\"name\": " << json(app.name) << ", \"id\": " << json(app.id)
            << ", \"active\": " << (app.active ? "true" : "false") << ", \"pid\": ";
        if (app.processId != 0) {
            out << app.processId;
        } else {
            out << "null";
        }
        out << ", \"state\": " << json(app.state) << ", \"restartCount\": " << app.restartCount
            << ", \"lastStart\": "
            << (app.lastStart != 0 ? json(isoTime(app.lastStart)) : std::string("null"))
            << ", \"lastExitCode\": " << (app.exited ? std::to_string(app.lastExitCode) : std::string("null"))
            << "}";
    }
    out << (report.applications.empty() ? "" : "\n  ") << "],\n  \"leftOut\": " << report.leftOut << "\n}\n";
    return out.str();
}

} // namespace SentinelReport
