// The initializer's type checks of new values: what each declared type takes, and that every span
// text it takes is read by the product's own parser as what it says.
#include "Sedrin/ValueTypes.h"

#include "Time/TimeSpan.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// INT64_MIN lies outside the 32-bit range that the cases below span (largest 2147483647, smallest
// -2147483648), so it can mark a refused text without clashing with any real count of seconds.
constexpr int64_t kNotASpan = INT64_MIN; // for the texts that are refused

} // namespace

// Each text that ValueTypes::fits accepts as a timespan is then read by TimeSpan::parse, and the
// seconds must match. So the check can never accept a text that the product would read
// differently. For example, P1DT2H30M is 86400 + 7200 + 1800 = 95400, and P24855DT3H14M7S is
// 2147472000 + 10800 + 840 + 7 = 2147483647.
TEST(ValueTypes, TimeSpansFitOnlyInTheFormTheReadersTakeAsWritten)
{
    struct Case {
        const char* value;
        int64_t seconds; // kNotASpan when refused
        const char* why;
    };
    // A sign is taken only directly after the P, where it negates the whole span. P-T5S is -5, but
    // a sign after the T or before the P is refused.
    const Case cases[] = {
        {"PT5S", 5, "seconds"},
        {"P1D", 86400, "days"},
        {"P1DT2H30M", 95400, "days and time"},
        {"P-1D", -86400, "negative"},
        {"P-T5S", -5, "negative time only"},
        {"PT90M", 5400, "a part beyond its usual range"},
        {"P0D", 0, "zero"},
        {"P24855DT3H14M7S", 2147483647, "the largest span"},
        {"P-24855DT3H14M8S", -2147483647 - 1, "the smallest span"},
        {"P24855DT3H14M8S", kNotASpan, "one second too long"},
        {"PT99999999999999999999S", kNotASpan, "a number far too large"},
        {"PT", kNotASpan, "an unquoted PT-5S cut at its hyphen"},
        {"PT-5S", kNotASpan, "a sign after the T, which the readers ignore"},
        {"-PT5S", kNotASpan, "a sign before the P"},
        {"P", kNotASpan, "no part"},
        {"P-", kNotASpan, "a sign and no part"},
        {"", kNotASpan, "empty"},
        {"P1DT", kNotASpan, "a T without a part"},
        {"P5M", kNotASpan, "months before the T, which the readers take as minutes"},
        {"P1Y", kNotASpan, "years, which the readers drop"},
        {"P1W", kNotASpan, "weeks, which the readers drop"},
        {"P1H", kNotASpan, "hours before the T"},
        {"PT1D", kNotASpan, "days after the T"},
        {"PT5S1M", kNotASpan, "parts out of order"},
        {"PT5S5S", kNotASpan, "a part twice, whose second the readers ignore"},
        {"PTT5S", kNotASpan, "two T"},
        {"PT5", kNotASpan, "a number without designator"},
        {"PTS", kNotASpan, "a designator without number"},
        {"PT1.5S", kNotASpan, "a fraction"},
        {"pt5s", kNotASpan, "lower case"},
        {"PT5S ", kNotASpan, "a trailing blank"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const bool fits = ValueTypes::fits("timespan", c.value);
        // Acceptance must agree exactly with the table, so a refused case that slips through fails
        // here as well.
        EXPECT_EQ(fits, c.seconds != kNotASpan) << c.value;
        if (fits) {
            // Only accepted texts reach the parser. The parsed span's seconds must equal the
            // table's count, which shows that the check's idea of the range and the parts matches
            // the parser's.
            EXPECT_EQ(Vorlix::TimeSpan(Vorlix::TimeSpan::parse(c.value)).seconds(), c.seconds)
                << c.value << " as the product's parser reads it";
        }
    }
}

// Integers must fit a signed 32-bit range, and bools must be exactly true or false. Declared type
// names are compared without regard to case. An empty type, string, directory, file or unknown
// type name accepts any text.
TEST(ValueTypes, BoolsIntegersAndUncheckedTypes)
{
    struct Case {
        const char* type;
        const char* value;
        bool fits;
        const char* why;
    };
    const Case cases[] = {
        {"bool", "true", true, "true"},
        {"bool", "false", true, "false"},
        {"bool", "TRUE", false, "case matters, as for the readers"},
        {"bool", "1", false, "a number"},
        {"bool", "", false, "empty"},
        {"integer", "0", true, "zero"},
        {"integer", "+5", true, "a plus sign"},
        {"integer", "007", true, "leading zeros"},
        {"integer", "2147483647", true, "the largest"},
        {"integer", "-2147483648", true, "the smallest"},
        {"integer", "2147483648", false, "one too large"},
        {"integer", "-2147483649", false, "one too small"},
        {"integer", "99999999999999999999999", false, "far too large"},
        {"integer", "12abc", false, "text after the digits, which the readers drop"},
        {"integer", "1.5", false, "a fraction"},
        {"integer", "-", false, "a sign alone"},
        {"integer", "", false, "empty, as an unquoted -5 cut at its hyphen arrives"},
        {"TimeSpan", "PT", false, "type names compared without case"},
        {"BOOL", "true", true, "type names compared without case"},
        {"string", "", true, "strings take anything"},
        {"directory", "PT", true, "directories are not checked"},
        {"file", "a-b", true, "files are not checked"},
        {"", "anything", true, "no type declared"},
        {"datetime", "x", true, "a type the initializer does not know"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(ValueTypes::fits(c.type, c.value), c.fits) << c.type << " " << c.value;
        // Every refused value has a form to tell the operator.
        if (!c.fits) {
            // A refusal must come with a non-empty expected form for the operator, so every type
            // that can refuse needs one.
            EXPECT_FALSE(ValueTypes::expectedForm(c.type).empty()) << c.type;
        }
    }
    // A string accepts everything, so it has no form to describe and expectedForm gives an empty
    // text.
    EXPECT_EQ(ValueTypes::expectedForm("string"), "");
}
