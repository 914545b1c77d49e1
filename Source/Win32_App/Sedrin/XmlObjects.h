// XmlObjects.h - finding values and copying objects in XML configuration object files, edited as
// text.
//
// Portable: no platform headers. The file is never parsed into a tree: objects are found by
// searching for their name elements, and every byte that is not edited stays as it was.
//   <Object>
//     <Name>name</Name>
//     <Value attr="...">text</Value>            (optional)
//     <SubObjects>                              (optional, followed by a line end)
//       <Object>...</Object>
//     </SubObjects>
//   </Object>
// A name in a path is the text a name element stands for: "<Name>R&amp;D</Name>" is the object
// R&D (XmlText). Values are text as the file holds it; the caller escapes what it writes.
#pragma once

#include <cstddef>
#include <string>

namespace XmlObjects {

constexpr size_t npos = std::string::npos;

// The position just after the ">" that ends the value tag of the object named by the dotted
// `path`, each name searched after the previous one, starting at `from`; npos when there is none.
// The first value tag after the last name element is taken, even if it belongs to a later object;
// never one inside the name element itself.
size_t findValue(const std::string& path, const std::string& content, size_t from);

// The text of the attribute `name` in the value tag that ends just before `valueStart` (a position
// findValue answered), without its quotes; empty when the tag has no such attribute or it is not
// written as name="text" or name='text'.
std::string valueAttribute(const std::string& content, size_t valueStart, const std::string& name);

// The outcome of copyObject.
enum class CopyResult {
    Copied,
    SourceNotFound, // a name of the source path is not in the content
    SourceNotWhole, // no "<Object>" before the source's name, or its tags do not balance
    ParentNotFound, // a name of the destination's parent part is not in the content
    NoSubObjects,   // no "<SubObjects>" line after the destination's parent
};

// Inserts a copy of the object named by `source` (the first occurrence of its last name) as the
// first sub-object under the parent part of `destination`, renamed to its last name (escaped). The
// parent's names are searched as plain text, escaped as the file would hold them. On any other
// result than Copied `content` is unchanged.
CopyResult copyObject(const std::string& source, std::string& content, const std::string& destination);

// The outcome of setValue.
enum class SetResult { Set, NoValueTag, NoValueEnd };

// The initializer's set form: replaces the text between the value tag of the object named by
// `path` (as findValue finds it) and the first "</Value>" after it by `value`. NoValueTag when
// findValue finds none, NoValueEnd when no "</Value>" follows; `content` is unchanged then.
SetResult setValue(const std::string& path, std::string& content, const std::string& value);

} // namespace XmlObjects
