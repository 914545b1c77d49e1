// XmlText.cpp - escaping and reading back the character data of XML configuration object files.
//
// Portable: no platform headers.
#include "Sedrin/XmlText.h"

#include <cstdint>

namespace XmlText {

namespace {

// Above any character; a number that passes it stops counting.
constexpr uint32_t kBeyondUnicode = 0x110000;

int digitValue(char c, bool hex)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (hex && c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (hex && c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// The characters a reference may stand for in these files' 8-bit texts: those XML allows below 128.
bool decodable(uint32_t code)
{
    return code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0x7F);
}

// The reference that begins with the "&" at `at`: its length and its character; 0 when there is
// none that unescape replaces.
size_t readReference(const std::string& xml, size_t at, char& character)
{
    struct Entity {
        const char* text;
        char character;
    };
    static const Entity entities[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    for (const Entity& entity : entities) {
        const std::string text = entity.text;
        if (xml.compare(at, text.size(), text) == 0) {
            character = entity.character;
            return text.size();
        }
    }
    if (xml.compare(at, 2, "&#") != 0) {
        return 0;
    }
    size_t end = at + 2;
    const bool hex = end < xml.size() && xml[end] == 'x'; // "&#X" is not XML
    if (hex) {
        ++end;
    }
    const size_t digits = end;
    uint32_t code = 0;
    for (; end < xml.size() && digitValue(xml[end], hex) >= 0; ++end) {
        if (code < kBeyondUnicode) {
            code = code * (hex ? 16 : 10) + static_cast<uint32_t>(digitValue(xml[end], hex));
        }
    }
    if (end == digits || end >= xml.size() || xml[end] != ';' || !decodable(code)) {
        return 0;
    }
    character = static_cast<char>(code);
    return end + 1 - at;
}

} // namespace

std::string escape(const std::string& text)
{
    std::string xml;
    xml.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&':
            xml += "&amp;";
            break;
        case '<':
            xml += "&lt;";
            break;
        case '>':
            xml += "&gt;";
            break;
        case '\r':
            xml += "&#13;";
            break;
        default:
            xml += c;
            break;
        }
    }
    return xml;
}

std::string unescape(const std::string& xml)
{
    if (xml.find('&') == std::string::npos) {
        return xml;
    }
    std::string text;
    text.reserve(xml.size());
    for (size_t at = 0; at < xml.size();) {
        char character = 0;
        const size_t length = xml[at] == '&' ? readReference(xml, at, character) : 0;
        if (length == 0) {
            text += xml[at++];
        } else {
            text += character;
            at += length;
        }
    }
    return text;
}

bool isPlainText(const std::string& xml)
{
    if (xml.find('<') != std::string::npos) {
        return false;
    }
    for (size_t at = xml.find('&'); at != std::string::npos; at = xml.find('&', at + 1)) {
        char character = 0;
        if (readReference(xml, at, character) == 0) {
            return false;
        }
    }
    return true;
}

} // namespace XmlText
