// XmlObjects.cpp - text operations on XML configuration object files.
//
// Portable: no platform headers.
#include "Sedrin/XmlObjects.h"

#include "Foundation/StringUtils.h"
#include "Sedrin/XmlText.h"

namespace XmlObjects {

namespace {

const std::string kObjectOpen = "<Object>";
const std::string kObjectClose = "</Object>";

const std::string kNameOpen = "<Name>";
const std::string kNameClose = "</Name>";

// The first name element at or after `from` that stands for `name`: "<Name>", character data
// without "<" that reads back (XmlText::unescape) to `name`, and "</Name>". Its position, and in
// `end` the position after it; npos when there is none.
size_t findName(const std::string& content, const std::string& name, size_t from, size_t& end)
{
    for (size_t open = content.find(kNameOpen, from); open != npos;
         open = content.find(kNameOpen, open + 1)) {
        const size_t textStart = open + kNameOpen.size();
        const size_t close = content.find('<', textStart);
        if (close == npos) {
            return npos;
        }
        if (content.compare(close, kNameClose.size(), kNameClose) != 0) {
            continue;
        }
        const std::string text = content.substr(textStart, close - textStart);
        if (XmlText::unescape(text) == name) {
            end = close + kNameClose.size();
            return open;
        }
    }
    return npos;
}

// The end (just past "</Object>") of the object whose "<Object>" starts at `start`, by counting
// nesting; npos when the tags do not balance before the content ends.
size_t objectEnd(const std::string& content, size_t start)
{
    int depth = 1;
    const size_t afterOpen = start + kObjectOpen.size();
    size_t nextOpen = content.find(kObjectOpen, afterOpen);
    size_t nextClose = content.find(kObjectClose, afterOpen);
    for (;;) {
        if (nextClose == npos) {
            return npos;
        }
        if (nextOpen != npos && nextOpen < nextClose) {
            ++depth;
            nextOpen = content.find(kObjectOpen, nextOpen + kObjectOpen.size());
        } else {
            --depth;
            if (depth == 0) {
                return nextClose + kObjectClose.size();
            }
            nextClose = content.find(kObjectClose, nextClose + kObjectClose.size());
        }
    }
}

} // namespace

size_t findValue(const std::string& path, const std::string& content, size_t from)
{
    std::string rest = path;
    size_t position = from;
    for (;;) {
        const std::string name = Vorlix::cut(rest, '.');
        size_t afterName = npos;
        const size_t found = findName(content, name, position, afterName);
        if (found == npos) {
            return npos;
        }
        position = afterName;
        if (!rest.empty()) {
            continue;
        }
        // The value tag is looked for after the whole name element: a name that holds "<Value"
        // (a path written with markup in it) must not answer a position inside the very text the
        // path matched, where an edit would rewrite the name and lose the object.
        const size_t valueTag = content.find("<Value", position);
        if (valueTag == npos) {
            return npos;
        }
        const size_t tagEnd = content.find('>', valueTag);
        return tagEnd == npos ? npos : tagEnd + 1;
    }
}

std::string valueAttribute(const std::string& content, size_t valueStart, const std::string& name)
{
    if (valueStart == 0 || valueStart > content.size() || name.empty()) {
        return "";
    }
    const size_t tagStart = content.rfind("<Value", valueStart - 1);
    if (tagStart == npos || tagStart + 6 > valueStart - 1) {
        return "";
    }
    // The attributes, read one after the other as name="text" or name='text', from after "<Value"
    // up to the ">" that ends the tag; a tag written otherwise has no attribute to answer.
    const std::string tag = content.substr(tagStart + 6, valueStart - 1 - (tagStart + 6));
    auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    size_t at = 0;
    for (;;) {
        while (at < tag.size() && isSpace(tag[at])) {
            ++at;
        }
        if (at >= tag.size() || tag[at] == '/') {
            return "";
        }
        const size_t nameStart = at;
        while (at < tag.size() && !isSpace(tag[at]) && tag[at] != '=') {
            ++at;
        }
        const std::string attribute = tag.substr(nameStart, at - nameStart);
        while (at < tag.size() && isSpace(tag[at])) {
            ++at;
        }
        if (at >= tag.size() || tag[at] != '=') {
            return "";
        }
        ++at;
        while (at < tag.size() && isSpace(tag[at])) {
            ++at;
        }
        if (at >= tag.size() || (tag[at] != '"' && tag[at] != '\'')) {
            return "";
        }
        const size_t close = tag.find(tag[at], at + 1);
        if (close == npos) {
            return "";
        }
        if (attribute == name) {
            return tag.substr(at + 1, close - at - 1);
        }
        at = close + 1;
    }
}

SetResult setValue(const std::string& path, std::string& content, const std::string& value)
{
    const size_t start = findValue(path, content, 0);
    if (start == npos) {
        return SetResult::NoValueTag;
    }
    const size_t end = content.find("</Value>", start);
    if (end == npos) {
        return SetResult::NoValueEnd;
    }
    content.replace(start, end - start, value);
    return SetResult::Set;
}

CopyResult copyObject(const std::string& source, std::string& content, const std::string& destination)
{
    // 1. The source's name element: each name must occur somewhere; the last one's first
    //    occurrence is the object copied.
    std::string rest = source;
    size_t nameAt = npos;
    do {
        const std::string name = Vorlix::cut(rest, '.');
        size_t afterName = npos;
        nameAt = findName(content, name, 0, afterName);
        if (nameAt == npos) {
            return CopyResult::SourceNotFound;
        }
    } while (!rest.empty());

    // 2. and 3. The object around it, from its "<Object>" to its balanced "</Object>".
    const size_t start = content.rfind(kObjectOpen, nameAt);
    if (start == npos) {
        return CopyResult::SourceNotWhole;
    }
    const size_t end = objectEnd(content, start);
    if (end == npos || end <= nameAt) {
        return CopyResult::SourceNotWhole; // unbalanced tags: nothing is copied
    }

    // 4. The block, from the start of the opening tag's line, ended by a single line feed.
    const size_t lineFeed = start == 0 ? npos : content.rfind('\n', start - 1);
    const size_t blockStart = lineFeed == npos ? 0 : lineFeed + 1;
    std::string block = content.substr(blockStart, end - blockStart) + "\n";

    // 5. Renamed to the destination's last name, written as character data.
    const size_t nameTag = block.find("<Name>");
    if (nameTag == npos) {
        return CopyResult::SourceNotWhole;
    }
    const size_t nameStart = nameTag + 6;
    const size_t nameEnd = block.find('<', nameStart);
    if (nameEnd == npos) {
        return CopyResult::SourceNotWhole;
    }
    const size_t lastDot = destination.rfind('.');
    const std::string newName = lastDot == npos ? destination : destination.substr(lastDot + 1);
    block.replace(nameStart, nameEnd - nameStart, XmlText::escape(newName));

    // 6. The parent's names, searched as plain text one after the other, each as it is written
    //    in the file.
    std::string parent = lastDot == npos ? std::string() : destination.substr(0, lastDot);
    size_t position = 0;
    while (!parent.empty()) {
        const std::string name = Vorlix::cut(parent, '.');
        const size_t found = content.find(XmlText::escape(name), position);
        if (found == npos) {
            return CopyResult::ParentNotFound;
        }
        position = found;
    }

    // 7. and 8. Right after the line of the first "<SubObjects>" that follows.
    const size_t subObjects = content.find("<SubObjects>", position);
    if (subObjects == npos) {
        return CopyResult::NoSubObjects;
    }
    const size_t afterLine = content.find('\n', subObjects);
    if (afterLine == npos) {
        return CopyResult::NoSubObjects;
    }
    content.insert(afterLine + 1, block);
    return CopyResult::Copied;
}

} // namespace XmlObjects
