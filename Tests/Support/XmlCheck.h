// XmlCheck.h - a small, strict reader of XML documents, for tests of programs that write them.
//
// Portable test code, written apart from the code under test. It accepts what a conforming parser
// accepts of the forms the product's files use: a declaration, comments, CDATA sections, elements
// with quoted attributes, character data with the five entities and character references, one
// root element. It answers the first fault it finds, and the text each element holds directly, read
// as a parser reads it (references replaced, line ends as line feeds).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace XmlCheck {

struct Element {
    std::string name;
    std::string text; // the character data directly inside the element
};

namespace detail {

inline bool isNameStart(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':';
}

inline bool isNameChar(char c)
{
    return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

inline bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Reads character data or an attribute's text from `at` up to `stop` (a quote or "<"), replacing
// references; an empty answer, or the fault.
inline std::string readCharacters(const std::string& doc, size_t& at, char stop, std::string& text)
{
    while (at < doc.size() && doc[at] != stop) {
        const char c = doc[at];
        if (c == '<') {
            return "a raw '<' at " + std::to_string(at);
        }
        if (static_cast<unsigned char>(c) < 0x20 && !isSpace(c)) {
            return "a control character at " + std::to_string(at);
        }
        if (c == '>' && doc.compare(at >= 2 ? at - 2 : 0, 3, "]]>") == 0 && at >= 2) {
            return "\"]]>\" in character data at " + std::to_string(at);
        }
        if (c == '\r') {
            text += '\n';
            at += doc.compare(at, 2, "\r\n") == 0 ? 2 : 1;
            continue;
        }
        if (c != '&') {
            text += c;
            ++at;
            continue;
        }
        const size_t semicolon = doc.find(';', at);
        if (semicolon == std::string::npos) {
            return "an '&' without ';' at " + std::to_string(at);
        }
        const std::string reference = doc.substr(at + 1, semicolon - at - 1);
        if (reference == "amp") {
            text += '&';
        } else if (reference == "lt") {
            text += '<';
        } else if (reference == "gt") {
            text += '>';
        } else if (reference == "quot") {
            text += '"';
        } else if (reference == "apos") {
            text += '\'';
        } else if (reference.size() >= 2 && reference[0] == '#') {
            const bool hex = reference[1] == 'x';
            const std::string digits = reference.substr(hex ? 2 : 1);
            if (digits.empty() || digits.size() > 8 ||
                digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") !=
                    std::string::npos) {
                return "a malformed character reference &" + reference + "; at " + std::to_string(at);
            }
            const uint32_t code = static_cast<uint32_t>(std::stoul(digits, nullptr, hex ? 16 : 10));
            const bool allowed = code == 0x9 || code == 0xA || code == 0xD ||
                                 (code >= 0x20 && code <= 0xD7FF) || (code >= 0xE000 && code <= 0xFFFD) ||
                                 (code >= 0x10000 && code <= 0x10FFFF);
            if (!allowed) {
                return "a reference to a character XML does not allow at " + std::to_string(at);
            }
            if (code < 0x100) {
                text += static_cast<char>(code);
            } else {
                text += "&" + reference + ";"; // beyond these tests' 8-bit texts: kept as written
            }
        } else {
            return "an unknown entity &" + reference + "; at " + std::to_string(at);
        }
        at = semicolon + 1;
    }
    return "";
}

inline std::string readName(const std::string& doc, size_t& at, std::string& name)
{
    const size_t start = at;
    if (at >= doc.size() || !isNameStart(doc[at])) {
        return "no name at " + std::to_string(at);
    }
    while (at < doc.size() && isNameChar(doc[at])) {
        ++at;
    }
    name = doc.substr(start, at - start);
    return "";
}

inline void skipSpace(const std::string& doc, size_t& at)
{
    while (at < doc.size() && isSpace(doc[at])) {
        ++at;
    }
}

} // namespace detail

// Reads `doc`; the first fault found, or an empty text for a well-formed document. `elements`
// receives every element in document order.
inline std::string read(const std::string& doc, std::vector<Element>& elements)
{
    using namespace detail;
    elements.clear();
    std::vector<size_t> open; // indexes into elements
    bool rootSeen = false;
    size_t at = 0;
    while (at < doc.size()) {
        if (doc[at] != '<') {
            std::string text;
            const std::string fault = readCharacters(doc, at, '<', text);
            if (!fault.empty()) {
                return fault;
            }
            if (open.empty()) {
                if (text.find_first_not_of(" \t\n") != std::string::npos) {
                    return "text outside the root element";
                }
            } else {
                elements[open.back()].text += text;
            }
            continue;
        }
        const auto skipTo = [&](const char* end, const char* what) {
            const size_t found = doc.find(end, at);
            if (found == std::string::npos) {
                return "an unclosed " + std::string(what);
            }
            at = found + std::string(end).size();
            return std::string();
        };
        std::string fault;
        if (doc.compare(at, 5, "<?xml") == 0) {
            if (at != 0) {
                return "a declaration that does not begin the document";
            }
            fault = skipTo("?>", "declaration");
        } else if (doc.compare(at, 4, "<!--") == 0) {
            const size_t end = doc.find("-->", at + 4);
            if (end == std::string::npos ||
                doc.substr(at + 4, end - at - 4).find("--") != std::string::npos) {
                return "a malformed comment at " + std::to_string(at);
            }
            at = end + 3;
        } else if (doc.compare(at, 9, "<![CDATA[") == 0) {
            const size_t end = doc.find("]]>", at + 9);
            if (open.empty() || end == std::string::npos) {
                return "a misplaced or unclosed CDATA section at " + std::to_string(at);
            }
            elements[open.back()].text += doc.substr(at + 9, end - at - 9);
            at = end + 3;
        } else if (doc.compare(at, 2, "</") == 0) {
            at += 2;
            std::string name;
            fault = readName(doc, at, name);
            skipSpace(doc, at);
            if (fault.empty() && (at >= doc.size() || doc[at] != '>')) {
                fault = "an unclosed end tag at " + std::to_string(at);
            }
            if (fault.empty() && (open.empty() || elements[open.back()].name != name)) {
                fault = "an end tag </" + name + "> that closes no open element";
            }
            if (fault.empty()) {
                open.pop_back();
                ++at;
            }
        } else {
            ++at;
            Element element;
            fault = readName(doc, at, element.name);
            std::vector<std::string> attributes;
            while (fault.empty()) {
                const size_t before = at;
                skipSpace(doc, at);
                if (doc.compare(at, 1, ">") == 0 || doc.compare(at, 2, "/>") == 0) {
                    break;
                }
                std::string attribute;
                if (at == before) {
                    fault = "no blank before an attribute at " + std::to_string(at);
                    break;
                }
                fault = readName(doc, at, attribute);
                skipSpace(doc, at);
                if (fault.empty() && doc.compare(at, 1, "=") != 0) {
                    fault = "an attribute without '=' at " + std::to_string(at);
                }
                if (!fault.empty()) {
                    break;
                }
                ++at;
                skipSpace(doc, at);
                if (at >= doc.size() || (doc[at] != '"' && doc[at] != '\'')) {
                    fault = "an unquoted attribute at " + std::to_string(at);
                    break;
                }
                const char quote = doc[at++];
                std::string value;
                fault = readCharacters(doc, at, quote, value);
                if (fault.empty() && at >= doc.size()) {
                    fault = "an unclosed attribute";
                }
                for (const auto& seen : attributes) {
                    if (fault.empty() && seen == attribute) {
                        fault = "attribute " + attribute + " twice";
                    }
                }
                attributes.push_back(attribute);
                ++at;
            }
            if (fault.empty() && at >= doc.size()) {
                fault = "an unclosed start tag";
            }
            if (fault.empty()) {
                if (open.empty() && rootSeen) {
                    return "a second root element <" + element.name + ">";
                }
                rootSeen = true;
                elements.push_back(element);
                if (doc[at] == '/') {
                    at += 2;
                } else {
                    open.push_back(elements.size() - 1);
                    ++at;
                }
            }
        }
        if (!fault.empty()) {
            return fault;
        }
    }
    if (!open.empty()) {
        return "element <" + elements[open.back()].name + "> is never closed";
    }
    return rootSeen ? "" : "no root element";
}

inline std::string faultOf(const std::string& doc)
{
    std::vector<Element> elements;
    return read(doc, elements);
}

// The text of the first "Value" element after the first "Name" element whose text is `name`;
// "<none>" when there is none.
inline std::string valueAfterName(const std::vector<Element>& elements, const std::string& name)
{
    size_t at = 0;
    while (at < elements.size() && !(elements[at].name == "Name" && elements[at].text == name)) {
        ++at;
    }
    for (; at < elements.size(); ++at) {
        if (elements[at].name == "Value") {
            return elements[at].text;
        }
    }
    return "<none>";
}

} // namespace XmlCheck
