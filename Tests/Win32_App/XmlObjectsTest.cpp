/*
 * These tests cover text-level edits of an object tree held as XML text, where objects nest
 * through Name, Value and SubObjects elements. findValue follows a dotted path of names to the
 * start of a value's text. copyObject duplicates an object block under a new parent, setValue
 * rewrites only the value text, and valueAttribute reads an attribute from the tag before a found
 * value. Most cases share kTree, which has CR LF line ends, and valueAt, which turns a found
 * position into readable text. Failure cases also check that the content is left byte for byte
 * unchanged.
 */
#include "Sedrin/XmlObjects.h"

#include <gtest/gtest.h>

using XmlObjects::copyObject;
using XmlObjects::CopyResult;
using XmlObjects::findValue;
using XmlObjects::npos;

namespace {

// A small tree with CR LF line ends: Top > a (value) > b (no value) > c (value), and a second
// object also named "c" under "other".
const std::string kTree = "<Object>\r\n"
                          "  <Name>Top</Name>\r\n"
                          "  <SubObjects>\r\n"
                          "    <Object>\r\n"
                          "      <Name>a</Name>\r\n"
                          "      <Value type=\"s\">A&amp;1</Value>\r\n"
                          "      <SubObjects>\r\n"
                          "        <Object>\r\n"
                          "          <Name>b</Name>\r\n"
                          "        </Object>\r\n"
                          "        <Object>\r\n"
                          "          <Name>c</Name>\r\n"
                          "          <Value>C</Value>\r\n"
                          "        </Object>\r\n"
                          "      </SubObjects>\r\n"
                          "    </Object>\r\n"
                          "    <Object>\r\n"
                          "      <Name>other</Name>\r\n"
                          "      <SubObjects>\r\n"
                          "        <Object>\r\n"
                          "          <Name>c</Name>\r\n"
                          "          <Value>second c</Value>\r\n"
                          "        </Object>\r\n"
                          "      </SubObjects>\r\n"
                          "    </Object>\r\n"
                          "  </SubObjects>\r\n"
                          "</Object>\r\n";

// A path whose one "name" is really a stretch of markup, from a's name element across a's value tag
// to b's name element. Read as plain text it once matched all that as one name element, and an edit
// then rewrote bytes inside the matched text, the name among them. A name element's text holds no
// "<", so such a path names no object at all.
const char* const kMarkupPath = "a</Name>\r\n      <Value type=\"s\">A&amp;1</Value>\r\n"
                                "      <SubObjects>\r\n        <Object>\r\n          <Name>b";

std::string valueAt(const std::string& content, size_t position)
{
    return position == npos ? "<none>"
                            : content.substr(position, content.find("</Value>", position) - position);
}

} // namespace

// Each name in the path is searched after the previous one's position, and the result is the first
// value that follows the last name. That is why a.b yields c's value C, since b has none, and Top
// yields a's value.
TEST(XmlObjects, FindValue)
{
    struct Case {
        const char* path;
        const char* value;
        const char* why;
    };
    const Case cases[] = {
        {"a", "A&amp;1", "value tag with attributes, entities untouched"},
        {"a.c", "C", "nested path"},
        {"other.c", "second c", "each name searched after the previous one"},
        {"c", "C", "first occurrence"},
        {"a.b", "C", "no value of its own: the next object's value"},
        {"Top", "A&amp;1", "the first value after the name"},
        {"missing", "<none>", "unknown name"},
        {"a.missing", "<none>", "unknown inner name"},
        {"other.c.x", "<none>", "nothing after the last name"},
        {"", "<none>", "empty path"},
        {kMarkupPath, "<none>", "markup in a path names no object"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(valueAt(kTree, findValue(c.path, kTree, 0)), c.value) << c.path;
    }
    const size_t afterA = kTree.find("<Name>b</Name>");
    // Starting the search after b's name leaves no later "a" name, so nothing is found.
    EXPECT_EQ(valueAt(kTree, findValue("a", kTree, afterA)), "<none>") << "searching starts at `from`";
    // A value tag that never closes with ">" gives npos instead of a position past the end.
    EXPECT_EQ(findValue("x", "<Name>x</Name><Value", 0), npos) << "unterminated value tag";
}

// Copying a.c to Top.other.d puts a block under other right after its "<SubObjects>\r\n" line. The
// block is c's lines with the name changed to d, and it ends with a single "\n".
TEST(XmlObjects, CopyInsertsAfterTheParentsSubObjectsLine)
{
    std::string content = kTree;
    ASSERT_EQ(copyObject("a.c", content, "Top.other.d"), CopyResult::Copied);
    const std::string block = "        <Object>\r\n"
                              "          <Name>d</Name>\r\n"
                              "          <Value>C</Value>\r\n"
                              "        </Object>\n";
    // The expected insertion point is the end of the "<SubObjects>" line that follows other's
    // name, CR LF included.
    const size_t insertAt =
        kTree.find("<SubObjects>", kTree.find("other")) + std::string("<SubObjects>\r\n").size();
    EXPECT_EQ(content, kTree.substr(0, insertAt) + block + kTree.substr(insertAt))
        << "CR LF kept inside the block, a lone line feed after it";
}

TEST(XmlObjects, CopyTakesTheFirstOccurrenceAndSubObjects)
{
    std::string content = kTree;
    ASSERT_EQ(copyObject("other.c", content, "Top.a.copy"), CopyResult::Copied);
    // Although findValue resolves other.c to "second c", the copy holds C, the value of the first
    // c in the file.
    EXPECT_NE(content.find("<Name>copy</Name>\r\n          <Value>C</Value>"), std::string::npos)
        << "the first c in the file is copied, whatever its parents";

    content = kTree;
    // The copy lands right after Top's SubObjects line, so a2 becomes Top's first child, ahead of
    // a.
    ASSERT_EQ(copyObject("a", content, "Top.a2"), CopyResult::Copied);
    const std::string expectedStart = "<Object>\r\n  <Name>Top</Name>\r\n  <SubObjects>\r\n    <Object>\r\n"
                                      "      <Name>a2</Name>\r\n";
    EXPECT_EQ(content.substr(0, expectedStart.size()), expectedStart);
    const size_t aStart = kTree.find("    <Object>\r\n      <Name>a</Name>");
    const size_t aEnd = kTree.find("\r\n    </Object>\r\n", aStart) + std::string("\r\n    </Object>").size();
    // The growth is a's whole block, from its "    <Object>" line through "\r\n    </Object>" with
    // b and c inside. Add 1 because "a2" is one character longer than "a", and 1 for the trailing
    // line feed.
    EXPECT_EQ(content.size(), kTree.size() + (aEnd - aStart) + 1 + 1)
        << "a's whole block, one longer name, one LF";

    content = "<Object><Name>x</Name></Object>";
    // This content has no SubObjects element at all, so there is nowhere to insert.
    ASSERT_EQ(copyObject("x", content, "y"), CopyResult::NoSubObjects) << "no <SubObjects> to insert under";
}

// Each failure must report its own CopyResult and leave the content untouched. A name without
// "</Name>" counts as not found rather than not whole. A "<SubObjects>" with no line feed after it
// offers no place to insert.
TEST(XmlObjects, CopyFailuresLeaveTheContent)
{
    struct Case {
        std::string content;
        const char* source;
        const char* destination;
        CopyResult result;
        const char* why;
    };
    const Case cases[] = {
        {kTree, "nothing", "Top.a.x", CopyResult::SourceNotFound, "source missing"},
        {kTree, "a.nothing", "Top.a.x", CopyResult::SourceNotFound, "inner source name missing"},
        {kTree, "a.c", "Top.nowhere.x", CopyResult::ParentNotFound, "destination parent missing"},
        {"<Name>x</Name>\n<SubObjects>\n", "x", "y", CopyResult::SourceNotWhole,
         "no <Object> before the name"},
        {"<Object>\n<Name>x</Name>\n<SubObjects>\n<Object>\n</Object>\n", "x", "y",
         CopyResult::SourceNotWhole, "unclosed object"},
        {"<Object>\n<Name>x</Name>\n<SubObjects>\n", "x", "y", CopyResult::SourceNotWhole,
         "no closing tag at all"},
        {"</Object>\n<Object>\n<Name>x", "x", "y", CopyResult::SourceNotFound, "a name without an end"},
        {"<Object>\n<Name>x</Name></Object><SubObjects>", "x", "y", CopyResult::NoSubObjects,
         "no line feed after <SubObjects>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        std::string content = c.content;
        // The call works on a copy of the case's content, so the comparison below detects any
        // partial edit.
        EXPECT_EQ(copyObject(c.source, content, c.destination), c.result);
        EXPECT_EQ(content, c.content);
    }
}

TEST(XmlObjects, SetValueReplacesOnlyTheValueText)
{
    struct Case {
        const char* path;
        const char* value;
        XmlObjects::SetResult result;
        std::string expected; // the whole content afterwards
    };
    // setValue writes the new text as given, without escaping, so "<new> & \"v\"" replaces the 7
    // characters of "A&amp;1" unchanged.
    const std::string replacedA = [] {
        std::string t = kTree;
        t.replace(t.find("A&amp;1"), 7, "<new> & \"v\"");
        return t;
    }();
    const std::string emptiedC = [] {
        std::string t = kTree;
        // Here ">C<" first occurs in c's value element, and removing that single character leaves
        // an empty value.
        t.replace(t.find(">C<") + 1, 1, "");
        return t;
    }();
    const Case cases[] = {
        {"a", "<new> & \"v\"", XmlObjects::SetResult::Set, replacedA},
        {"a.c", "", XmlObjects::SetResult::Set, emptiedC},
        {"nothing", "x", XmlObjects::SetResult::NoValueTag, kTree},
        {kMarkupPath, "", XmlObjects::SetResult::NoValueTag, kTree},
    };
    for (const auto& c : cases) {
        std::string content = kTree;
        EXPECT_EQ(XmlObjects::setValue(c.path, content, c.value), c.result) << c.path;
        EXPECT_EQ(content, c.expected) << c.path;
        if (c.result == XmlObjects::SetResult::Set) {
            // Only the text after the value tag changes, so everything before it stays put and the
            // same path resolves to the same position.
            EXPECT_EQ(findValue(c.path, content, 0), findValue(c.path, kTree, 0))
                << c.path << ": the edited object is found again, at the same place";
        }
    }
    std::string unterminated = "<Name>x</Name><Value>old";
    // The value tag exists but no "</Value>" follows it, so setValue reports NoValueEnd and keeps
    // the old text.
    EXPECT_EQ(XmlObjects::setValue("x", unterminated, "new"), XmlObjects::SetResult::NoValueEnd);
    EXPECT_EQ(unterminated, "<Name>x</Name><Value>old");
}

// The attribute is read from the value tag that ends just before the position findValue gives.
// Only a whole, case-sensitive attribute name followed by a quoted text counts; single or double
// quotes and blanks or line ends around "=" are allowed. A name inside another attribute's text, a
// longer name, unquoted or unclosed text, or an empty text all yield "".
TEST(XmlObjects, ValueAttributeReadsTheTagOfTheFoundValue)
{
    struct Case {
        std::string tag;
        const char* type;
        const char* why;
    };
    const Case cases[] = {
        {"<Value type=\"timespan\">", "timespan", "the usual form"},
        {"<Value keep=\"a&gt;b\" type='bool'>", "bool", "after another attribute, single quotes"},
        {"<Value\r\n  type = \"integer\" >", "integer", "blanks and line ends around"},
        {"<Value keep=\"x type='bool'\" other=\"1\">", "", "a name inside another attribute's text"},
        {"<Value datatype=\"bool\">", "", "a longer name ending in the same letters"},
        {"<Value Type=\"bool\">", "", "names are case-sensitive"},
        {"<Value>", "", "no attributes"},
        {"<Value type=bool>", "", "unquoted text"},
        {"<Value type=\"bool>", "", "unclosed quote, cut by the tag's end"},
        {"<Value type=\"\">", "", "empty text"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string content = "<Object><Name>x</Name>" + c.tag + "v</Value></Object>";
        const size_t start = findValue("x", content, 0);
        ASSERT_NE(start, npos) << c.tag;
        EXPECT_EQ(XmlObjects::valueAttribute(content, start, "type"), c.type) << c.tag;
    }
    // Position 3 falls inside "<Value" itself, before any complete tag, so nothing is read.
    EXPECT_EQ(XmlObjects::valueAttribute("<Value", 3, "type"), "") << "a position inside \"<Value\"";
    // Nothing before the position opens a value tag, so the result is empty.
    EXPECT_EQ(XmlObjects::valueAttribute("x>", 2, "type"), "") << "no value tag before the position";
}

// Paths are compared with the decoded text of name elements. &amp; and &#62; are decoded, and a
// raw "A&B" matches as written. A name element holding "<" never matches, and an escaped spelling
// in the path does not match the decoded name.
TEST(XmlObjects, NamesAreTheTextTheirElementsStandFor)
{
    // Names with XML-special characters, written escaped, with a character reference, and raw as
    // an earlier version could leave them.
    const std::string content = "<Object>\n"
                                "  <Name>R&amp;D</Name>\n"
                                "  <Value>escaped</Value>\n"
                                "  <SubObjects>\n"
                                "    <Object>\n"
                                "      <Name>&lt;x&#62;</Name>\n"
                                "      <Value>referenced</Value>\n"
                                "    </Object>\n"
                                "  </SubObjects>\n"
                                "</Object>\n"
                                "<Object>\n"
                                "  <Name>A&B</Name>\n"
                                "  <Value>raw</Value>\n"
                                "</Object>\n"
                                "<Object>\n"
                                "  <Name>a<b</Name>\n"
                                "  <Value>not a name</Value>\n"
                                "</Object>\n";
    struct Case {
        const char* path;
        const char* value;
    };
    const Case cases[] = {
        {"R&D", "escaped"},    {"R&D.<x>", "referenced"}, {"A&B", "raw"},
        {"R&amp;D", "<none>"}, {"a<b", "<none>"},         {"<x&#62;", "<none>"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(valueAt(content, findValue(c.path, content, 0)), c.value) << c.path;
    }

    // The copy's new name is written escaped; a parent with such a name is found as written.
    std::string copied = content;
    // The source and parent are found through decoded names, while the new name "<y> & z" is
    // written escaped.
    ASSERT_EQ(copyObject("R&D.<x>", copied, "R&D.<y> & z"), CopyResult::Copied);
    // The insertion follows the first "  <SubObjects>\n", which belongs to R&D. This content uses
    // LF line ends, so the block has no CR.
    const size_t inserted = content.find("  <SubObjects>\n") + std::string("  <SubObjects>\n").size();
    EXPECT_EQ(copied, content.substr(0, inserted) +
                          "    <Object>\n      <Name>&lt;y&gt; &amp; z</Name>\n"
                          "      <Value>referenced</Value>\n    </Object>\n" +
                          content.substr(inserted));
    // The escaped new name is found again through its decoded spelling, which shows that the copy
    // and findValue treat names the same way.
    EXPECT_EQ(valueAt(copied, findValue("R&D.<y> & z", copied, 0)), "referenced");
}
