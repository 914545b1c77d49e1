// ConfSnapshot.cpp - the configuration files of an installation as one text.
//
// Portable: must stay free of platform headers.
#include "ConfSnapshot.h"

namespace InstallActions {

const char* const kConfigurationFiles[4] = {"Configuration\\sentinel.conf", "Configuration\\Vorlix.xml",
                                            "Configuration\\Components\\log.xml",
                                            "Configuration\\Components\\sentinel.xml"};

const char* const kSettings[3] = {"StartupLogDir", "StartupDebugLevel", "LogFileRotationScheme"};

namespace {

const char kDigits[] = "0123456789abcdef";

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

std::string hexOf(const std::string& bytes)
{
    std::string hex;
    for (unsigned char c : bytes) {
        hex += kDigits[c >> 4];
        hex += kDigits[c & 0x0f];
    }
    return hex;
}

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
        bytes += static_cast<char>(high * 16 + low);
    }
    return true;
}

// The lines of `text` (separated by '\n'; a final newline ends the last one).
std::vector<std::string> lines(const std::string& text)
{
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
    return result;
}

} // namespace

std::string encodeSnapshot(const ConfSnapshot& snapshot)
{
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
    return text;
}

bool decodeSnapshot(const std::string& text, ConfSnapshot& snapshot)
{
    const std::vector<std::string> all = lines(text);
    if (all.size() < 2 || all[0].empty() || (all[1] != "0" && all[1] != "1")) {
        return false;
    }
    snapshot = ConfSnapshot();
    snapshot.installDir = all[0];
    snapshot.installationKey = all[1] == "1";
    for (size_t i = 2; i < all.size(); ++i) {
        const std::string& line = all[i];
        if (!line.empty() && line[0] == '=') {
            const size_t tab = line.find('\t');
            const size_t second = tab == std::string::npos ? tab : line.find('\t', tab + 1);
            if (second == std::string::npos) {
                return false;
            }
            SavedSetting setting;
            setting.name = line.substr(1, tab - 1);
            bool known = false;
            for (const char* name : kSettings) {
                known = known || setting.name == name;
            }
            const std::string type = line.substr(tab + 1, second - tab - 1);
            if (!known || type.empty() || type.size() > 9 ||
                type.find_first_not_of("0123456789") != std::string::npos ||
                !bytesOf(line.substr(second + 1), setting.bytes)) {
                return false;
            }
            setting.type = static_cast<uint32_t>(std::stoul(type));
            snapshot.settings.push_back(setting);
            continue;
        }
        const size_t tab = line.find('\t');
        if (tab == std::string::npos || tab == 0 || tab + 1 >= line.size()) {
            return false;
        }
        ConfFile file;
        file.name = line.substr(0, tab);
        // Only the files the package saves: a name is never a path of the data's choosing.
        bool known = false;
        for (const char* name : kConfigurationFiles) {
            known = known || file.name == name;
        }
        if (!known) {
            return false;
        }
        const char kind = line[tab + 1];
        const std::string hex = line.substr(tab + 2);
        if (kind == '-' && hex.empty()) {
            file.present = false;
        } else if (kind == '+' && bytesOf(hex, file.content)) {
            file.present = true;
        } else {
            return false;
        }
        snapshot.files.push_back(file);
    }
    return true;
}

} // namespace InstallActions
