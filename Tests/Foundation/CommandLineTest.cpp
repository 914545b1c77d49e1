/*
 * splitCommandLine appends option and value pairs to an OptionList. Each row starts from a list
 * holding one "kept" pair and expects the new pairs after it, which shows the call appends rather
 * than replacing. A single hyphen takes one letter as the name and a double hyphen a word; the
 * value may be glued on or follow blanks. Unquoted values end at a hyphen, quotes end a value with
 * no escapes, an unclosed quote stays in the value, and a word with no option gets an empty name.
 */
#include "Foundation/CommandLine.h"

#include <gtest/gtest.h>

using Vorlix::OptionList;
using Vorlix::splitCommandLine;

TEST(SplitCommandLine, Table)
{
    struct Case {
        const char* text;
        OptionList expected;
        const char* why;
    };
    // Because an unquoted value ends at a hyphen, "PT-5S" splits into the value "PT" and an option
    // "5" with value "S"; the quoted rows keep such text whole.
    const Case cases[] = {
        {"-c C:\\conf\\x.conf", {{"c", "C:\\conf\\x.conf"}}, "option with blank before value"},
        {"-cC:\\conf\\x.conf", {{"c", "C:\\conf\\x.conf"}}, "option glued to value"},
        {"-v 2 -r 'C:\\Program Files\\V'",
         {{"v", "2"}, {"r", "C:\\Program Files\\V"}},
         "single-quoted value with blank"},
        {"-r \"C:\\a b\"", {{"r", "C:\\a b"}}, "double-quoted value"},
        {"-a -b", {{"a", ""}, {"b", ""}}, "options without values"},
        {"-x", {{"x", ""}}, "option letter at the end"},
        {"word", {{"", "word"}}, "lone word"},
        {"-a x y", {{"a", "x"}, {"", "y"}}, "second value stands alone"},
        {"--root dir", {{"root", "dir"}}, "long option"},
        {"--root", {{"root", ""}}, "long option at the end"},
        {"-r C:\\a-b", {{"r", "C:\\a"}, {"b", ""}}, "unquoted value cut at a hyphen"},
        {"-r \"C:\\Program Files (x86)\\Vorlix\\\" -c \"sentinel.checkInterval=PT10S\" -v 2",
         {{"r", "C:\\Program Files (x86)\\Vorlix\\"}, {"c", "sentinel.checkInterval=PT10S"}, {"v", "2"}},
         "an installer's root with a backslash before the closing quote: no escape, the quote ends it"},
        {"-c sentinel.checkInterval=PT-5S",
         {{"c", "sentinel.checkInterval=PT"}, {"5", "S"}},
         "an unquoted negative span is cut at its hyphen"},
        {"--ro-ot x", {{"", "ro"}, {"o", "t"}, {"", "x"}}, "long name cut at an inner hyphen"},
        {"ab'cd'", {{"", "ab"}, {"", "cd"}}, "quote right after a word"},
        {"-r 'C:\\a b", {{"r", "'C:\\a b"}}, "unclosed quote keeps the quote"},
        {"-", {{"", "-"}}, "lone hyphen"},
        {"ab-", {{"", "ab"}, {"", "-"}}, "final hyphen after a word"},
        {"-r \"\"", {{"r", ""}}, "empty quoted value"},
        {"'x' y", {{"", "x"}, {"", "y"}}, "quoted value without option"},
        {"-d \"it's\" -v 1", {{"d", "it's"}, {"v", "1"}}, "other quote inside quotes"},
        {"\t-c\r\nfile\n", {{"c", "file"}}, "tabs and line ends are blanks"},
        {"dummy", {{"", "dummy"}}, "the watchdog's prefix alone"},
        {"dummy-c C:\\x", {{"", "dummy"}, {"c", "C:\\x"}}, "prefix glued to the options"},
        {"", {}, "empty text"},
        {"  \t ", {}, "blanks only"},
        {"--", {}, "two hyphens at the end"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        OptionList pairs{{"kept", "first"}};
        splitCommandLine(c.text, pairs);
        OptionList expected{{"kept", "first"}};
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        EXPECT_EQ(pairs, expected);
    }
}
