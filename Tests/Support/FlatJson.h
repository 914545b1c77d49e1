// FlatJson.h - reads a JSON text back into a flat map from paths ("watchdog.pid",
// "applications[0].name") to values (strings unquoted, null as "null"), so that a test can check
// what a program printed for scripts. Refuses what is not JSON.
//
// Portable test code.
#pragma once

#include <cctype>
#include <cstdlib>
#include <map>
#include <string>

namespace TestSupport {

class FlatJson {
public:
    // False when the text is not one JSON value (with nothing but blanks after it).
    bool parse(const std::string& text)
    {
        source = text;
        at = 0;
        values.clear();
        if (!value("")) {
            return false;
        }
        skipBlanks();
        return at == source.size();
    }

    // The value at `path`, or "<missing>".
    std::string operator[](const std::string& path) const
    {
        const auto found = values.find(path);
        return found == values.end() ? "<missing>" : found->second;
    }

    const std::map<std::string, std::string>& all() const { return values; }

private:
    void skipBlanks()
    {
        while (at < source.size() && std::isspace(static_cast<unsigned char>(source[at]))) {
            ++at;
        }
    }

    bool literal(const char* word)
    {
        const std::string text(word);
        if (source.compare(at, text.size(), text) != 0) {
            return false;
        }
        at += text.size();
        return true;
    }

    bool string(std::string& out)
    {
        if (at >= source.size() || source[at] != '"') {
            return false;
        }
        out.clear();
        for (++at; at < source.size(); ++at) {
            const char c = source[at];
            if (c == '"') {
                ++at;
                return true;
            }
            if (static_cast<unsigned char>(c) < 0x20) {
                return false;
            }
            if (c != '\\') {
                out += c;
                continue;
            }
            if (++at >= source.size()) {
                return false;
            }
            switch (source[at]) {
            case '"':
                out += '"';
                break;
            case '\\':
                out += '\\';
                break;
            case '/':
                out += '/';
                break;
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'u': {
                if (at + 4 >= source.size()) {
                    return false;
                }
                const long code = std::strtol(source.substr(at + 1, 4).c_str(), nullptr, 16);
                out += static_cast<char>(code); // the tests' texts are single bytes
                at += 4;
                break;
            }
            default:
                return false;
            }
        }
        return false;
    }

    bool value(const std::string& path)
    {
        skipBlanks();
        if (at >= source.size()) {
            return false;
        }
        const char c = source[at];
        if (c == '{') {
            ++at;
            skipBlanks();
            if (at < source.size() && source[at] == '}') {
                ++at;
                return true;
            }
            for (;;) {
                skipBlanks();
                std::string key;
                if (!string(key)) {
                    return false;
                }
                skipBlanks();
                if (at >= source.size() || source[at++] != ':') {
                    return false;
                }
                if (!value(path.empty() ? key : path + "." + key)) {
                    return false;
                }
                skipBlanks();
                if (at < source.size() && source[at] == ',') {
                    ++at;
                    continue;
                }
                return at < source.size() && source[at++] == '}';
            }
        }
        if (c == '[') {
            ++at;
            skipBlanks();
            if (at < source.size() && source[at] == ']') {
                ++at;
                return true;
            }
            for (int index = 0;; ++index) {
                if (!value(path + "[" + std::to_string(index) + "]")) {
                    return false;
                }
                skipBlanks();
                if (at < source.size() && source[at] == ',') {
                    ++at;
                    continue;
                }
                return at < source.size() && source[at++] == ']';
            }
        }
        if (c == '"') {
            std::string text;
            if (!string(text)) {
                return false;
            }
            values[path] = text;
            return true;
        }
        for (const char* word : {"true", "false", "null"}) {
            if (literal(word)) {
                values[path] = word;
                return true;
            }
        }
        const size_t start = at;
        if (source[at] == '-') {
            ++at;
        }
        while (at < source.size() &&
               (std::isdigit(static_cast<unsigned char>(source[at])) || source[at] == '.' ||
                source[at] == 'e' || source[at] == 'E' || source[at] == '+' || source[at] == '-')) {
            ++at;
        }
        if (at == start || (at == start + 1 && source[start] == '-')) {
            return false;
        }
        values[path] = source.substr(start, at - start);
        return true;
    }

    std::string source;
    size_t at = 0;
    std::map<std::string, std::string> values;
};

} // namespace TestSupport
