// ConfSnapshot.cpp - the configuration files of an installation as one text.
//
// Portable: must stay free of platform headers.
#include "ConfSnapshot.h"

namespace InstallActions {

// decodeFile refuses any name not in this list, and decodeSnapshot then requires each of the four
// exactly once, so a decoded snapshot names no other path under the installation directory.
const char* const kConfigurationFiles[4] = {"Configuration\\sentinel.conf", "Configuration\\Vorlix.xml",
                                            "Configuration\\Components\\log.xml",
                                            "Configuration\\Components\\sentinel.xml"};

// The only value names decodeSetting accepts; readSettings in InstallActions.cpp reads exactly
// these.
const char* const kSettings[3] = {"StartupLogDir", "StartupDebugLevel", "LogFileRotationScheme"};

namespace {

// Lower case only: hexOf writes these digits, and digitValue refuses 'A' to 'F', so a text is read
// back only in the form encodeSnapshot writes.
const char kDigits[] = "0123456789abcdef";

// The value of a lower-case hex digit, 0 to 15; -1 for anything else, such as 'A' or 'g'.
int digitValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// Two digits per byte, high half first: the byte 0xA5 gives "a5". A content of n bytes takes 2n
// characters and never holds a tab or a line feed, so it cannot break the line format.
std::string hexOf(const std::string& bytes)
{
    std::string hex;
    // As unsigned char, c >> 4 stays within 0..15 for bytes above 0x7f, inside kDigits.
    for (unsigned char c : bytes) {
        hex += kDigits[c >> 4];
        hex += kDigits[c & 0x0f];
    }
    return hex;
}

// The reverse of hexOf. It returns false for an odd length or any non-digit, as in "a" or "5G". An
// empty `hex` gives empty `bytes` and true.
bool bytesOf(const std::string& hex, std::string& bytes)
{
    if (hex.size() % 2 != 0) {
        return false;
    }
    bytes.clear();
    bytes.reserve(hex.size() / 2);
    for (size_t j = 0; j < hex.size(); j += 2) {
        const int high = digitValue(hex[j]);
        const int low = digitValue(hex[j + 1]);
        if (high < 0 || low < 0) {
            return false;
        }
        // For "a5": high 10, low 5, so 10 * 16 + 5 = 165 = 0xA5.
        bytes += static_cast<char>(high * 16 + low);
    }
    return true;
}

// The line that ends an encoded snapshot: a text cut at a line boundary lacks it.
const char kEndLine[] = ".";

bool isLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Why `directory` is no absolute installation directory ending in a backslash; empty when it is one.
std::string installDirFault(const std::string& directory)
{
    // For "C:\Vorlix\" the steps begin at 3. For "\\srv\share\x\" the server's backslash is at 5
    // and the share's at 11, so they begin at 12.
    size_t steps = 0; // where the steps below the drive or the share begin
    if (directory.size() >= 3 && isLetter(directory[0]) && directory[1] == ':' && directory[2] == '\\') {
        steps = 3;
    } else if (directory.compare(0, 2, "\\\\") == 0) {
        const size_t server = directory.find('\\', 2);
        const size_t share = server == std::string::npos ? server : directory.find('\\', server + 1);
        // server == 2 is an empty server name ("\\\..."). A missing backslash after the share, or
        // share == server + 1, is an empty share.
        if (server == 2 || share == std::string::npos || share == server + 1) {
            return "is a network path without its server and share";
        }
        steps = share + 1;
    } else {
        return "is no absolute path (a drive \"X:\\\" or a share \"\\\\server\\share\\\")";
    }
    // Because of the final backslash, every find in the loop below finds one, so `end` is never
    // npos there.
    if (directory.back() != '\\') {
        return "does not end in a backslash";
    }
    // Each step between backslashes: none empty, none "." or "..", which would lead elsewhere.
    for (size_t begin = steps; begin < directory.size();) {
        const size_t end = directory.find('\\', begin);
        const std::string step = directory.substr(begin, end - begin);
        // A '/' is refused as well, since Windows also takes it for a separator.
        if (step.empty() || step == "." || step == ".." || step.find('/') != std::string::npos) {
            return "has a step \"" + step + "\" that is no folder name";
        }
        begin = end + 1;
    }
    return "";
}

// The lines of `text`, split at its line feeds; `whole` is false when the last one has none (the
// text was cut in the middle of a line, or something follows its last line feed).
std::vector<std::string> lines(const std::string& text, bool& whole)
{
    // "a\nb\n" gives {"a", "b"} with whole true; "a\nb" gives the same lines with whole false. No
    // empty line is produced after a final line feed, but "a\n\nb\n" keeps its empty middle line.
    std::vector<std::string> result;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        result.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    whole = text.empty() || text.back() == '\n';
    return result;
}

// N is deduced from the array, so kConfigurationFiles and kSettings are searched in full.
template <size_t N> bool isOneOf(const std::string& name, const char* const (&names)[N])
{
    for (const char* known : names) {
        if (name == known) {
            return true;
        }
    }
    return false;
}

bool decodeSetting(const std::string& line, SavedSetting& setting, std::string& failure)
{
    // The expected form is "=<name>\t<type>\t<hex>"; the caller passes only lines that begin with
    // '='.
    const size_t tab = line.find('\t');
    const size_t second = tab == std::string::npos ? tab : line.find('\t', tab + 1);
    if (second == std::string::npos) {
        failure = "a setting line without its type and bytes";
        return false;
    }
    setting.name = line.substr(1, tab - 1);
    if (!isOneOf(setting.name, kSettings)) {
        failure = "\"" + setting.name + "\" is no setting the package saves";
        return false;
    }
    const std::string type = line.substr(tab + 1, second - tab - 1);
    // At most nine decimal digits (999999999) always fit a uint32_t, so the stoul below neither
    // throws nor truncates.
    if (type.empty() || type.size() > 9 || type.find_first_not_of("0123456789") != std::string::npos) {
        failure = "the setting " + setting.name + " has no registry type";
        return false;
    }
    if (!bytesOf(line.substr(second + 1), setting.bytes)) {
        failure = "the bytes of the setting " + setting.name + " are no hex digits in pairs";
        return false;
    }
    setting.type = static_cast<uint32_t>(std::stoul(type));
    return true;
}

bool decodeFile(const std::string& line, ConfFile& file, std::string& failure)
{
    const size_t tab = line.find('\t');
    // tab == 0 is an empty name; tab + 1 >= size leaves no '-' or '+' after the tab.
    if (tab == std::string::npos || tab == 0 || tab + 1 >= line.size()) {
        failure = "a line that is neither a file nor a setting";
        return false;
    }
    file.name = line.substr(0, tab);
    // Only the files the package saves: a name is never a path of the data's choosing.
    if (!isOneOf(file.name, kConfigurationFiles)) {
        failure = "\"" + file.name + "\" is no file the package saves";
        return false;
    }
    const char kind = line[tab + 1];
    const std::string hex = line.substr(tab + 2);
    // A "-" with anything after it is refused. A "+" with no digits is a file that was there and
    // empty.
    if (kind == '-' && hex.empty()) {
        file.present = false;
    } else if (kind == '+' && bytesOf(hex, file.content)) {
        file.present = true;
    } else {
        failure = "the content of " + file.name + " is neither \"-\" nor \"+\" and hex digits in pairs";
        return false;
    }
    return true;
}

} // namespace

std::string encodeSnapshot(const ConfSnapshot& snapshot)
{
    // For example:
    // "C:\Vorlix\\n1\nConfiguration\sentinel.conf\t+6869\n...=StartupDebugLevel\t4\t03000000\n.\n".
    std::string text = snapshot.installDir + "\n" + (snapshot.installationKey ? "1" : "0") + "\n";
    for (const ConfFile& file : snapshot.files) {
        text += file.name + "\t";
        if (!file.present) {
            text += "-\n";
            continue;
        }
        text += '+' + hexOf(file.content) + '\n';
    }
    for (const SavedSetting& setting : snapshot.settings) {
        text += "=" + setting.name + "\t" + std::to_string(setting.type) + "\t" + hexOf(setting.bytes) + "\n";
    }
    // No file or setting line can equal ".": a file line holds a tab, and a setting line begins
    // with '='.
    return text + kEndLine + "\n";
}

bool decodeSnapshot(const std::string& text, ConfSnapshot& snapshot, std::string& failure)
{
    bool whole = false;
    const std::vector<std::string> all = lines(text, whole);
    // The end line, and nothing after it: a text cut before it, or one with more after it, is no
    // snapshot the package wrote.
    size_t end = 0;
    // The first "." line is taken as the end. An installation directory "." would make end 0,
    // which the check below refuses.
    while (end < all.size() && all[end] != kEndLine) {
        ++end;
    }
    // Anything after the end line, even a single empty line from "\n.\n\n", is refused.
    if (end + 1 < all.size()) {
        failure = "the saved configuration goes on after its end line";
        return false;
    }
    if (end == all.size() || !whole) {
        failure = "the saved configuration is cut short: its end line is missing";
        return false;
    }
    if (end < 2) {
        failure = "the saved configuration lacks its installation directory or key line";
        return false;
    }
    // The result is decoded into a local, so `snapshot` stays as it was on every failure path.
    ConfSnapshot decoded;
    decoded.installDir = all[0];
    const std::string fault = installDirFault(decoded.installDir);
    if (!fault.empty()) {
        failure = "the saved installation directory \"" + decoded.installDir + "\" " + fault;
        return false;
    }
    if (all[1] != "0" && all[1] != "1") {
        failure = "the saved configuration's key line is \"" + all[1] + "\", neither 0 nor 1";
        return false;
    }
    decoded.installationKey = all[1] == "1";
    for (size_t i = 2; i < end; ++i) {
        const std::string& line = all[i];
        std::string why;
        // Any other line, an empty one included, goes to decodeFile, which refuses it if it has no
        // tab.
        if (!line.empty() && line[0] == '=') {
            SavedSetting setting;
            if (!decodeSetting(line, setting, why)) {
                failure = "the saved configuration's line " + std::to_string(i + 1) + ": " + why;
                return false;
            }
            for (const SavedSetting& earlier : decoded.settings) {
                if (earlier.name == setting.name) {
                    failure = "the saved configuration holds the setting " + setting.name + " twice";
                    return false;
                }
            }
            decoded.settings.push_back(setting);
            continue;
        }
        ConfFile file;
        if (!decodeFile(line, file, why)) {
            failure = "the saved configuration's line " + std::to_string(i + 1) + ": " + why;
            return false;
        }
        // Since names are limited to kConfigurationFiles and duplicates are refused, at most four
        // files reach this loop.
        for (const ConfFile& earlier : decoded.files) {
            if (earlier.name == file.name) {
                failure = "the saved configuration holds " + file.name + " twice";
                return false;
            }
        }
        decoded.files.push_back(file);
    }
    // Every file the package saves, there or not: one left out would be neither restored nor, in a
    // rollback, deleted.
    for (const char* name : kConfigurationFiles) {
        bool found = false;
        for (const ConfFile& file : decoded.files) {
            found = found || file.name == name;
        }
        if (!found) {
            failure = std::string("the saved configuration lacks ") + name;
            return false;
        }
    }
    // The snapshot is assigned only after every check has passed.
    snapshot = decoded;
    failure.clear();
    return true;
}

} // namespace InstallActions
