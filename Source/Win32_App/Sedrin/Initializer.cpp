// Initializer.cpp - command line, root, configuration directory, feedback and status of the
// configuration initializer, and its option c on the XML configuration object files.
//
// Win32 program code: the message box and the sleeps come from the platform here.
#include "Sedrin/Initializer.h"

#include "File/FileBase.h"
#include "File/FileOps.h"
#include "Foundation/Monopoly.h"
#include "Foundation/StandardOutput.h"
#include "Foundation/StringUtils.h"
#include "Foundation/SystemInfo.h"
#include "Foundation/Win32.h"
#include "Sedrin/CommandOptions.h"
#include "Sedrin/ValueTypes.h"
#include "Sedrin/XmlObjects.h"
#include "Sedrin/XmlText.h"
#include "Time/Timer.h"

#include <cctype>
#include <climits>
#include <cstdio>

using Vorlix::SystemInfo;

const char* const Initializer::installationKey = "Vorlix_Installation";
Initializer::MessageBoxShower Initializer::messageBoxForTesting = nullptr;

namespace {

constexpr int kWaitTests = 50;
constexpr uint32_t kWaitMilliseconds = 100;

// Like atoi: leading blanks, an optional sign, the digits up to the first other character; 0 when
// there are none. Clamped instead of overflowing.
int32_t decimalValue(const std::string& text)
{
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    long long value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        value = value * 10 + (text[i] - '0');
        if (value > INT32_MAX) {
            value = static_cast<long long>(INT32_MAX) + 1;
        }
        ++i;
    }
    if (negative) {
        value = -value;
    }
    if (value > INT32_MAX) {
        return INT32_MAX;
    }
    return static_cast<int32_t>(value < INT32_MIN ? INT32_MIN : value);
}

// Blanks and control bytes at both ends of a root go; bytes of 128 and above stay, unlike the shared
// trim's: they are letters of a folder's name in the system's code page (a last folder "\xE9\xE9"
// must not be cut off, and the files of the folder above it edited instead).
std::string trimmedRoot(const std::string& text)
{
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && static_cast<unsigned char>(text[begin]) <= ' ') {
        ++begin;
    }
    while (end > begin && static_cast<unsigned char>(text[end - 1]) <= ' ') {
        --end;
    }
    return text.substr(begin, end - begin);
}

// The root as the file paths and the main file's root object use it: trimmed, then ended by a
// separator so that names can be appended to it.
std::string rootWithSeparator(const std::string& text)
{
    std::string result = trimmedRoot(text);
    if (!result.empty() && result.back() != '\\' && result.back() != '/') {
        result += '\\';
    }
    return result;
}

// The reason a file operation failed, as one sentence: the catalogue text of a file error.
std::string reasonOf(const Vorlix::Exception& failure)
{
    if (dynamic_cast<const Vorlix::FileException*>(&failure) != nullptr) {
        const char* text = Vorlix::FileException::message(failure.code());
        if (text[0] != '\0') {
            return text;
        }
    }
    return failure.describe();
}

std::string quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

std::string copyFailureReason(XmlObjects::CopyResult result, const std::string& source,
                              const std::string& destination)
{
    const size_t lastDot = destination.rfind('.');
    const std::string parent = lastDot == std::string::npos ? std::string() : destination.substr(0, lastDot);
    switch (result) {
    case XmlObjects::CopyResult::SourceNotFound:
        return "no object " + quoted(source) + " in the file";
    case XmlObjects::CopyResult::SourceNotWhole:
        return "the <Object> tags around " + quoted(source) + " do not balance";
    case XmlObjects::CopyResult::ParentNotFound:
        return "no parent " + quoted(parent) + " in the file";
    case XmlObjects::CopyResult::NoSubObjects:
        return "no <SubObjects> line after " + (parent.empty() ? "the start" : quoted(parent)) +
               " to insert the copy under";
    case XmlObjects::CopyResult::Copied:
        break;
    }
    return "";
}

} // namespace

// static
void Initializer::printInformation(const std::string& text)
{
    // Asked for by name, so shown even with -q when there is nowhere else to show it.
    if (!Vorlix::writeToStandardOutput(text)) {
        showMessageBox(text, "Sedrin");
    }
}

// static
void Initializer::showMessageBox(const std::string& text, const char* title)
{
    if (messageBoxForTesting != nullptr) {
        messageBoxForTesting(text, title);
        return;
    }
    MessageBoxA(nullptr, text.c_str(), title, MB_OK);
}

Initializer::Initializer(const std::string& commandText)
{
    writeStatus();

    componentFiles = {
        {"Vorlix", "Vorlix.xml"},
        {"agent", "Components/agent.xml"},
        {"alarm", "Components/alarm.xml"},
        {"archive", "Components/archive.xml"},
        {"collector", "Components/collector.xml"},
        {"console", "Components/console.xml"},
        {"core", "Components/core.xml"},
        {"database", "Components/database.xml"},
        {"export", "Components/export.xml"},
        {"log", "Components/log.xml"},
        {"monitor", "Components/monitor.xml"},
        {"network", "Components/network.xml"},
        {"notify", "Components/notify.xml"},
        {"probe", "Components/probe.xml"},
        {"recorder", "Components/recorder.xml"},
        {"report", "Components/report.xml"},
        {"scheduler", "Components/scheduler.xml"},
        {"security", "Components/security.xml"},
        {"sentinel", "Components/sentinel.xml"},
        {"trace", "Components/log.xml"}, // the trace settings live in the log component's file
        {"update", "Components/update.xml"},
        {"viewer", "Components/viewer2.xml"},
    };

    SystemInfo::selectRoot("HKEY_CLASSES_ROOT");
    std::string registryRoot;
    if (SystemInfo::getRegString(installationKey, "VORLIXROOT", registryRoot) == 0) {
        // Option r records the root as it was given; the file paths are built by appending to the
        // root, so a root read back is trimmed and gets its separator as option r does it.
        root = rootWithSeparator(registryRoot);
    }

    // Read before the options run: the run may stop before the place where it stands.
    quiet = CommandOptions::isQuiet(commandText);

    // One initializer at a time on a machine; a second one waits for the first.
    Vorlix::Monopoly guard("SedrinMonopoly");
    while (!guard.acquire()) {
        Vorlix::Timer::sleep(kWaitMilliseconds);
    }

    Vorlix::OptionList pairs;
    Vorlix::splitCommandLine(commandText, pairs);
    status = processOptions(pairs);
    writeStatus();
    if (!messages.empty()) {
        Vorlix::writeToStandardOutput(messages);
        if (!quiet) {
            showMessageBox(messages, "Verbose output");
        }
    }
    guard.release();
}

int32_t Initializer::finish()
{
    writeStatus();
    return status;
}

void Initializer::reportError(const std::string& text)
{
    if (verbosity >= 1) {
        messages += "ERROR:  " + text + "\n";
    }
}

void Initializer::reportNotice(const std::string& text)
{
    if (verbosity >= 2) {
        messages += "NOTICE: " + text + "\n";
    }
}

void Initializer::writeStatus()
{
    if (!recordStatus(status)) {
        reportError("Unable to set Registry value \"SEDRIN_STATUS\". (Key HKEY_CLASSES_ROOT\\" +
                    std::string(installationKey) + " cannot be created or written.)");
    }
}

// static
bool Initializer::recordStatus(int32_t value)
{
    SystemInfo::selectRoot("HKEY_CLASSES_ROOT");
    char text[16];
    std::snprintf(text, sizeof text, "%i", static_cast<int>(value));
    return SystemInfo::setRegString(installationKey, "SEDRIN_STATUS", text) != 1;
}

int32_t Initializer::processOptions(const Vorlix::OptionList& pairs)
{
    for (const auto& pair : pairs) {
        if (pair.first.size() != 1) {
            continue;
        }
        switch (pair.first[0]) {
        case 'c':
            status = changeObject(pair.second);
            if (status != ST_OK) {
                return status;
            }
            break;
        case 'd': {
            const int32_t result = setConfigDir(pair.second);
            if (result != ST_OK) {
                return result;
            }
            break;
        }
        case 'r':
            status = setRoot(pair.second);
            if (status != ST_OK) {
                return status;
            }
            break;
        case 'v':
            verbosity = decimalValue(pair.second);
            break;
        default:
            break;
        }
    }
    return ST_OK;
}

int32_t Initializer::setConfigDir(const std::string& path)
{
    configDir = path;
    Vorlix::FileUtils::normalizeSeparators(configDir);
    Vorlix::FileUtils::stripTrailingSeparators(configDir);
    std::string reason;
    if (!Vorlix::FileOps::exists(configDir)) {
        reason = quoted(configDir) + " does not exist.";
    } else if (!Vorlix::FileOps::exists(configDir + "\\Components")) {
        reason = quoted(configDir) + " has no Components directory.";
    } else {
        return ST_OK;
    }
    configDir.clear();
    reportError("Configuration dir specified by command line is invalid. (" + reason + ")");
    return ST_INVALID_CONFIG_DIR;
}

int32_t Initializer::setRoot(const std::string& path)
{
    std::string checked = trimmedRoot(path);
    if (checked.empty()) {
        reportError("Invalid root. (Root empty.)");
        return ST_INVALID_ROOT;
    }
    Vorlix::FileUtils::normalizeSeparators(checked);
    Vorlix::FileUtils::stripTrailingSeparators(checked);
    if (!Vorlix::FileOps::exists(checked)) {
        reportError("Invalid root. (" + checked + " does not exist.)");
        return ST_INVALID_ROOT;
    }
    root = rootWithSeparator(path);
    SystemInfo::selectRoot("HKEY_CLASSES_ROOT");
    SystemInfo::setRegString(installationKey, "VORLIXROOT", path);
    // The main file's other directories are written as "${root}Logs\" and the like: the root
    // object gets the trimmed root with its separator, as a root read back from the registry does.
    changeObject("Vorlix.directories.root=" + root);
    reportNotice("Set root = \"" + path + "\".");
    return ST_OK;
}

int32_t Initializer::changeObject(const std::string& argument)
{
    if (root.empty()) {
        reportError("(-c option) Root not set. (No -r option before it, and VORLIXROOT under "
                    "HKEY_CLASSES_ROOT\\" +
                    std::string(installationKey) + " is missing or empty.)");
        return ST_ROOT_NOT_SET;
    }
    if (argument.find('=') == std::string::npos) {
        reportError("(-c option) Invalid argument. Missing '='. (Argument " + quoted(argument) + ")");
        return ST_MISSING_EQUALS;
    }
    std::string value = argument;
    std::string objectPath = Vorlix::cut(value, '=');
    Vorlix::trim(objectPath);
    Vorlix::trim(value);
    const bool copyForm = !value.empty() && value[0] == '>';
    if (copyForm) {
        value.erase(0, 1);
        Vorlix::trim(value);
    }

    // An XML file cannot hold a control byte other than a tab, a line feed or a carriage return,
    // not even as a reference: a file with one is no XML file for any reader.
    for (const char c : value) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') {
            char code[8];
            std::snprintf(code, sizeof code, "0x%02X", static_cast<unsigned>(byte));
            reportError("(-c option) Value " + quoted(value) + " of object " + quoted(objectPath) +
                        " holds the control byte " + code + ", which an XML file cannot hold.");
            return ST_VALUE_TYPE;
        }
    }

    std::string pathInFile = objectPath;
    const std::string fileKey = Vorlix::cut(pathInFile, '.');
    const auto entry = componentFiles.find(fileKey);
    if (entry == componentFiles.end()) {
        reportError("(-c option) Invalid argument. File for \"" + fileKey + "\" object not found.");
        return ST_NO_FILE_FOR_OBJECT;
    }
    const std::string filePath =
        configDir.empty() ? root + "Configuration\\" + entry->second : configDir + "\\" + entry->second;

    std::string content;
    const int32_t loaded = loadFile(filePath, content);
    if (loaded != ST_OK) {
        return loaded;
    }

    if (copyForm) {
        const XmlObjects::CopyResult copied = XmlObjects::copyObject(pathInFile, content, value);
        if (copied != XmlObjects::CopyResult::Copied) {
            reportError("(-c option) Object \"" + pathInFile + "\" could not be copied to \"" + value +
                        "\". (" + quoted(filePath) + ": " + copyFailureReason(copied, pathInFile, value) +
                        ".)");
            return ST_COPY_FAILED;
        }
        return saveFile(filePath, content);
    }

    // The value is stored as the XML text it stands for. A value that already reads back to the
    // same text keeps its bytes (and its choice of references); one written raw by an earlier
    // version, such as "R&D", is written again, escaped.
    const size_t valueStart = XmlObjects::findValue(pathInFile, content, 0);
    const size_t valueEnd =
        valueStart == XmlObjects::npos ? XmlObjects::npos : content.find("</Value>", valueStart);
    std::string stored = XmlText::escape(value);
    if (valueEnd != XmlObjects::npos) {
        const std::string old = content.substr(valueStart, valueEnd - valueStart);
        if (XmlText::isPlainText(old) && XmlText::unescape(old) == value) {
            stored = old;
        }
    }
    switch (XmlObjects::setValue(pathInFile, content, stored)) {
    case XmlObjects::SetResult::NoValueTag:
        reportError("(-c option) Object \"" + pathInFile + "\" not found in file \"" + filePath + "\".");
        return ST_OBJECT_NOT_FOUND;
    case XmlObjects::SetResult::NoValueEnd:
        reportError("(-c option) File \"" + filePath +
                    "\" is corrupted. (No \"</Value>\" after the value of " + quoted(pathInFile) + ".)");
        return ST_FILE_CORRUPTED;
    case XmlObjects::SetResult::Set:
        break;
    }
    // A value the product's readers would take for something else is refused, and the edited text
    // is not saved; an unquoted "PT-5S", cut at the hyphen by the tokenizer, arrives here as "PT".
    // The edit starts at the value, so the value tag before it is still the file's.
    const std::string type = XmlText::unescape(XmlObjects::valueAttribute(content, valueStart, "type"));
    if (!ValueTypes::fits(type, value)) {
        reportError("(-c option) Value " + quoted(value) + " does not fit the type " + quoted(type) +
                    " of object " + quoted(objectPath) + " in file " + quoted(filePath) + ". (Expected " +
                    ValueTypes::expectedForm(type) + "; quote a value that contains a blank or a hyphen.)");
        return ST_VALUE_TYPE;
    }
    return saveFile(filePath, content);
}

int32_t Initializer::loadFile(const std::string& path, std::string& content)
{
    reportNotice("Loading file \"" + path + "\"...");
    try {
        for (int test = 0; test < kWaitTests && !Vorlix::FileOps::exists(path); ++test) {
            Vorlix::Timer::sleep(kWaitMilliseconds);
        }
    } catch (...) {
        reportError("    File does not exist. (" + quoted(path) + ": its existence cannot be tested.)");
        return ST_LOAD_FAILED;
    }
    try {
        Vorlix::FilePlain file(path);
        file.open(Vorlix::FILE_READ);
        const uint32_t size = file.size();
        file.read(content, size);
        file.close();
    } catch (const Vorlix::Exception& failure) {
        reportError("    Failed to load file. (" + quoted(path) + ": " + reasonOf(failure) + ")");
        return ST_LOAD_FAILED;
    }
    reportNotice("    File loaded.");
    return ST_OK;
}

int32_t Initializer::saveFile(const std::string& path, const std::string& content)
{
    reportNotice("Saving file \"" + path + "\"...");
    try {
        for (int test = 0; test < kWaitTests && Vorlix::FileOps::exists(path + ".lock"); ++test) {
            Vorlix::Timer::sleep(kWaitMilliseconds);
        }
    } catch (...) {
        reportError("    Failed to get access to file. (" + quoted(path + ".lock") +
                    ": its existence cannot be tested.)");
        return ST_SAVE_FAILED;
    }
    try {
        Vorlix::FilePlain file(path);
        file.open(Vorlix::FILE_WRITE | Vorlix::FILE_TRUNCATE | Vorlix::FILE_CREATE);
        file.write(content);
        file.close();
    } catch (const Vorlix::Exception& failure) {
        reportError("     Failed to save file. (" + quoted(path) + ": " + reasonOf(failure) + ")");
        return ST_SAVE_FAILED;
    }
    reportNotice("    File saved.");
    return ST_OK;
}
