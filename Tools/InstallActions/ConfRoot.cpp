// ConfRoot.cpp - the installation root in the watchdog's sentinel.conf, set as text.
//
// Portable: must stay free of platform headers.
#include "ConfRoot.h"

namespace InstallActions {

namespace {

const char kRootEntry[] = "root(DirName)";

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// The end of the quoted text that opens at `open` (the position of the closing quote), or npos.
size_t closingQuote(const std::string& text, size_t open)
{
    for (size_t i = open + 1; i < text.size(); ++i) {
        if (text[i] == '\\') {
            ++i;
        } else if (text[i] == '"') {
            return i;
        } else if (text[i] == '\n') {
            return std::string::npos;
        }
    }
    return std::string::npos;
}

std::string quoted(std::string root)
{
    while (!root.empty() && (root.back() == '\\' || root.back() == '/')) {
        root.pop_back();
    }
    std::string result;
    for (char c : root) {
        if (c == '\\' || c == '"') {
            result += '\\';
        }
        result += c;
    }
    return result;
}

} // namespace

bool setConfRoot(std::string& text, const std::string& root)
{
    size_t lineStart = 0;
    while (lineStart < text.size()) {
        size_t lineEnd = text.find('\n', lineStart);
        if (lineEnd == std::string::npos) {
            lineEnd = text.size();
        }
        size_t pos = lineStart;
        while (pos < lineEnd && isBlank(text[pos])) {
            ++pos;
        }
        if (text.compare(pos, sizeof kRootEntry - 1, kRootEntry) == 0) {
            pos += sizeof kRootEntry - 1;
            while (pos < lineEnd && isBlank(text[pos])) {
                ++pos;
            }
            if (pos < lineEnd && text[pos] == '=') {
                ++pos;
                while (pos < lineEnd && isBlank(text[pos])) {
                    ++pos;
                }
                if (pos < lineEnd && text[pos] == '"') {
                    const size_t close = closingQuote(text, pos);
                    if (close != std::string::npos) {
                        text.replace(pos + 1, close - pos - 1, quoted(root));
                        return true;
                    }
                }
            }
        }
        lineStart = lineEnd + 1;
    }
    return false;
}

} // namespace InstallActions
