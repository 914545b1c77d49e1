/*
 * Tests XmlText's escaping and reading-back of XML character data. Escape turns &, < and > into
 * entities and CR into a numeric reference, and leaves quotes, tab and high bytes raw. Unescape
 * reads the five named entities and numeric references from 9 to 127, and leaves every other
 * sequence as written. isPlainText reports whether the input reads back completely.
 */
#include "Sedrin/XmlText.h"

#include <gtest/gtest.h>

namespace {

// One expected reading of an XML string; plain is false when some part, such as a stray ampersand
// or an unread reference, is left as written.
struct Case {
    std::string xml;
    std::string text; // what the xml reads back to
    bool plain;       // read back completely
    const char* why;
};

} // namespace

TEST(XmlText, EscapeWritesCharacterData)
{
    struct Written {
        std::string text;
        std::string xml;
    };
    // CR becomes &#13; while LF stays raw, and the ">" of "]]>" is escaped, so the sequence never
    // appears in the output.
    const Written cases[] = {
        {"", ""},
        {"C:\\S\\R&D\\", "C:\\S\\R&amp;D\\"},
        {"a</Value><Value>b&c", "a&lt;/Value&gt;&lt;Value&gt;b&amp;c"},
        {"x]]>y", "x]]&gt;y"},
        {"&amp;", "&amp;amp;"},
        {"a\r\nb", "a&#13;\nb"},
        {"\"q\" 'a'\t\xE9", "\"q\" 'a'\t\xE9"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(XmlText::escape(c.text), c.xml) << c.text;
    }
}

TEST(XmlText, UnescapeReadsReferencesAndKeepsTheRest)
{
    // Reading and plainness are judged apart: in "&&amp;&" the reference still reads to "&",
    // giving "&&&", yet the stray ampersands make it not plain.
    const Case cases[] = {
        {"plain text", "plain text", true, "nothing to read"},
        {"", "", true, "empty"},
        {"R&amp;D", "R&D", true, "an ampersand"},
        {"&lt;&gt;&quot;&apos;&amp;", "<>\"'&", true, "the five entities"},
        {"&amp;amp;", "&amp;", true, "read once"},
        {"&#65;&#x41;&#x6a;&#0065;&#x00004A;", "AAjAJ", true, "decimal, hex in either case, leading zeros"},
        {"&#9;&#10;&#13;&#32;&#127;", "\t\n\r \x7F", true, "the lowest and highest characters read"},
        {"caf&#233;", "caf&#233;", false, "above 127: its byte depends on the code page"},
        {"&#xE9;&#8364;", "&#xE9;&#8364;", false, "hex and far above 127 likewise"},
        {"&#0;&#8;&#31;&#xD800;&#xFFFE;", "&#0;&#8;&#31;&#xD800;&#xFFFE;", false, "not allowed in XML"},
        {"&#1114112;&#99999999999999999999;", "&#1114112;&#99999999999999999999;", false,
         "beyond the last character, and far beyond"},
        {"&#X41;&#;&#x;&#65&#6a;", "&#X41;&#;&#x;&#65&#6a;", false, "malformed references"},
        {"&nbsp;&AMP;&amp", "&nbsp;&AMP;&amp", false, "unknown or unclosed entities"},
        {"R&D", "R&D", false, "a stray ampersand, as earlier versions wrote it"},
        {"&&amp;&", "&&&", false, "stray ampersands around a reference"},
        {"a<b", "a<b", false, "a raw less-than sign"},
        {"]]&gt; > ", "]]> > ", true, "a raw greater-than sign is character data"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(XmlText::unescape(c.xml), c.text) << c.xml;
        EXPECT_EQ(XmlText::isPlainText(c.xml), c.plain) << c.xml;
    }
}

TEST(XmlText, EveryTextReadsBackFromItsEscapedForm)
{
    std::string everyByte;
    // Bytes above 127 must come back raw, because unescape reads no reference above 127.
    for (int byte = 0; byte < 256; ++byte) {
        everyByte += static_cast<char>(byte);
    }
    const std::string texts[] = {everyByte, "&#233;", "&amp;lt;", "R&D\\", "<Value>", "a\r\n", "&"};
    for (const auto& text : texts) {
        const std::string xml = XmlText::escape(text);
        EXPECT_EQ(XmlText::unescape(xml), text) << xml;
        EXPECT_TRUE(XmlText::isPlainText(xml)) << xml;
    }
}
