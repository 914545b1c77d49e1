// XmlText.h - the text an XML configuration object file holds between tags, and the text it stands
// for.
//
// Portable: no platform headers. The initializer writes every text it stores (values, names of
// copied objects) escaped, and reads the file's text back through its references wherever it
// compares with one. Texts are 8-bit, in the system code page.
#pragma once

#include <string>

namespace XmlText {

// `text` as character data between tags: "&" as "&amp;", "<" as "&lt;", ">" as "&gt;" (so that
// no "]]>" can appear either) and a carriage return as "&#13;" (a parser would read a raw one as a
// line feed). Every other byte stays as it is.
std::string escape(const std::string& text);

// The text `xml` stands for: the references "&amp;", "&lt;", "&gt;", "&quot;" and "&apos;", and
// the character references "&#N;" (decimal) and "&#xH;" (hexadecimal) to a tab, a line feed, a
// carriage return or a character from 32 to 127, become their character. Everything else is kept
// as written: a reference to a character above 127 (whose byte depends on the code page, which
// this code does not know), to one that XML does not allow (such as "&#0;" or "&#xD800;"), an
// unknown entity, and an "&" or "<" that begins no reference, as files written raw by earlier
// versions hold them.
std::string unescape(const std::string& xml);

// Whether `xml` is character data that unescape reads completely: no "<", and every "&" begins a
// reference that unescape replaces. A text for which this holds is what escape of its unescape
// would write, up to the choice of references.
bool isPlainText(const std::string& xml);

} // namespace XmlText
