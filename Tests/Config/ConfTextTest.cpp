// ConfTextTest.cpp - building a reader's tree from a text, and the look-ups on it, without files.
//
// Portable test code: runs under Wine and in the native sanitizer build.
#include "Config/ConfReader.h"

#include "RecordingDispatcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace Vorlix;

namespace {

// SetUp sets the debug threshold to 5 and the severity threshold to 0 before each test. The tests
// look for D1 and ERROR records in the recorder.
class ConfTextTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setDebugThreshold(5);
        setSeverityThreshold(0);
    }

    // The members initialise in declaration order: the recorder, then the counted handle made from
    // it, then the reader on that handle. The fixture never deletes the recorder; it keeps the raw
    // pointer only to read the recorded lines.
    TestSupport::RecordingDispatcher* recorder = new TestSupport::RecordingDispatcher;
    CountedHandle<LogDispatcher> dispatcher{recorder};
    ConfReader reader{dispatcher};
};

} // namespace

TEST_F(ConfTextTest, TextBuildsTheTreeAndReferencesExpand)
{
    // The C++ escapes put two backslashes in the text, which become one in the stored value
    // "C:\data". The expected "C:\data\log\" shows that expanding ${Vorlix.dir} supplies the
    // separator before log, and that getDirName adds the trailing backslash.
    reader.buildTreeFromText("Vorlix() = \"\" {\n"
                             "  dir(DirName) = \"C:\\\\data\" {}\n"
                             "  log(DirName) = \"${Vorlix.dir}log\" {}\n"
                             "  n(Integer) = \" 42x\" {}\n"
                             "}\n",
                             "text.conf");
    std::string value;
    EXPECT_EQ(reader.getDirName("Vorlix.log", value), CONF_OK);
    EXPECT_EQ(value, "C:\\data\\log\\");
    int32_t number = 0;
    // The integer is read as 42 from " 42x": neither the leading blank nor the trailing letter
    // fails the conversion.
    EXPECT_EQ(reader.getInteger("Vorlix.n", number), CONF_OK);
    EXPECT_EQ(number, 42);
    EXPECT_EQ(reader.getValue("Vorlix.none", "String", value), CONF_NOT_FOUND);
}

TEST_F(ConfTextTest, SyntaxErrorNamesTheSourceAndLineAndKeepsTheTree)
{
    EXPECT_FALSE(reader.buildTreeFromText("a(String) = \"1\" {}\nb(String) \"2\" {}\n", "named.conf"));
    EXPECT_EQ(reader.root(), nullptr) << "no tree from a text that did not parse";
    std::string value;
    EXPECT_TRUE(reader.buildTreeFromText("old(String) = \"0\" {}", "old.conf"));
    // The same broken text, built over a good tree, leaves the good tree whole and adds nothing
    // from the broken text.
    EXPECT_FALSE(reader.buildTreeFromText("a(String) = \"1\" {}\nb(String) \"2\" {}\n", "named.conf"));
    EXPECT_EQ(reader.getString("old", value, false, false), CONF_OK) << "the tree before stays whole";
    EXPECT_EQ(reader.getString("a", value, false, false), CONF_NOT_FOUND) << "nothing of the broken text";
    const std::vector<std::string> lines = recorder->lines();
    const auto missing = std::find(lines.begin(), lines.end(), "D1 ConfReader: Missing '='.");
    ASSERT_NE(missing, lines.end()) << ::testing::PrintToString(lines);
    ASSERT_NE(missing + 1, lines.end());
    // With a text build, the ERROR record right after the parser's message names the given source
    // name instead of a file path.
    EXPECT_EQ(*(missing + 1), "ERROR 2 [named.conf|1.1, line 2]");

    // A second text replaces the whole tree.
    reader.buildTreeFromText("b(String) = \"2\" {}", "second.conf");
    EXPECT_EQ(reader.getString("a", value, false, false), CONF_NOT_FOUND);
    EXPECT_EQ(reader.getString("b", value, false, false), CONF_OK);
    EXPECT_EQ(value, "2");
}

// The line of a syntax error is where the offending token begins: a quoted string or a comment that
// runs on over several lines was once reported where it ended, or at the end of the file.
TEST_F(ConfTextTest, SyntaxErrorIsReportedWhereTheOffendingTokenBegins)
{
    std::string nineteen;
    for (int i = 1; i <= 19; ++i) {
        nineteen += "o" + std::to_string(i) + "(Integer) = " + std::to_string(i) + " {}\n";
    }
    struct Case {
        std::string source;
        const char* text;
        int line;
        const char* why;
    };
    // Each case expects the line where the offending token begins. A quoted string or comment
    // spanning several lines counts from its first line, while the token after a multi-line value
    // counts from its own line.
    const Case cases[] = {
        {nineteen + "a(String \"unclosed {}\nb() = 1 {}\nc() = 2 {}\nd() = 3 {}\n",
         "ConfReader: Missing ')'.", 20,
         "a quote opened on line 20 and never closed runs to the end of the file (line 24)"},
        {"a() 'two\nlines' = x {}", "ConfReader: Missing '='.", 1, "a quoted string over two lines"},
        {"a() = x {}\nb /* one\ntwo */ () = y {}", "ConfReader: Missing '('.", 2,
         "a block comment over two lines"},
        {"a() = x {}\r\nb()\r\n\"q\r\nr\" = y {}", "ConfReader: Missing '='.", 3, "CR LF lines"},
        {"a() = \"x\ny\"\nz {}", "ConfReader: Missing '{'.", 3,
         "the token after a value over two lines: its own line, not the value's"},
        {"a() = 1 {}\n\nb(String) \"2\" {}", "ConfReader: Missing '='.", 3, "a token on one line"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        recorder->clear();
        // Every case must fail; the recorder is cleared first, so the search finds only this
        // build's message.
        EXPECT_FALSE(reader.buildTreeFromText(c.source, "lines.conf"));
        const std::vector<std::string> lines = recorder->lines();
        const auto missing = std::find(lines.begin(), lines.end(), std::string("D1 ") + c.text);
        ASSERT_NE(missing, lines.end()) << ::testing::PrintToString(lines);
        ASSERT_NE(missing + 1, lines.end());
        // The catalogue record must follow the parser's message directly and carry the token's
        // line.
        EXPECT_EQ(*(missing + 1), "ERROR 2 [lines.conf|1.1, line " + std::to_string(c.line) + "]");
    }
}
