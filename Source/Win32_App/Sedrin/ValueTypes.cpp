// ValueTypes.cpp - checks of new values against the types their objects declare.
//
// Portable: no platform headers.
#include "Sedrin/ValueTypes.h"

#include "Foundation/StringUtils.h"

#include <cstdint>
#include <limits>

namespace ValueTypes {

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The digits from `at` on as a number, stopping early once it passes `limit`; `at` ends after
// the last digit. False when there is no digit or the number exceeds `limit`.
bool readNumber(const std::string& text, size_t& at, uint64_t limit, uint64_t& number)
{
    const size_t start = at;
    number = 0;
    bool tooLarge = false;
    while (at < text.size() && isDigit(text[at])) {
        if (!tooLarge) {
            number = number * 10 + static_cast<uint64_t>(text[at] - '0');
            tooLarge = number > limit;
        }
        ++at;
    }
    return at > start && !tooLarge;
}

bool isBool(const std::string& text)
{
    return text == "true" || text == "false";
}

bool isInteger(const std::string& text)
{
    size_t at = 0;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    const uint64_t limit = static_cast<uint64_t>(std::numeric_limits<int32_t>::max()) + (negative ? 1 : 0);
    uint64_t number = 0;
    return readNumber(text, at, limit, number) && at == text.size();
}

// The ISO 8601 duration form restricted to the designators the product's readers know. Their own
// parser is lenient (it takes "PT" for zero and ignores a sign after the "T"), so a text it reads
// as something else than what it says, such as an unquoted "PT-5S" cut to "PT" on the command
// line, must be stopped here.
bool isTimeSpan(const std::string& text)
{
    struct Designator {
        char letter;
        uint64_t seconds;
        bool timePart; // stands after the "T"
    };
    static const Designator designators[] = {
        {'D', 86400, false}, {'H', 3600, true}, {'M', 60, true}, {'S', 1, true}};
    constexpr size_t kDesignators = sizeof designators / sizeof designators[0];

    if (text.empty() || text[0] != 'P') {
        return false;
    }
    size_t at = 1;
    bool negative = false;
    if (at < text.size() && text[at] == '-') {
        negative = true;
        ++at;
    }
    const uint64_t limit = static_cast<uint64_t>(std::numeric_limits<int32_t>::max()) + (negative ? 1 : 0);
    uint64_t total = 0;
    size_t nextDesignator = 0; // each designator at most once, in their order
    bool inTime = false;
    int dateParts = 0;
    int timeParts = 0;
    while (at < text.size()) {
        if (text[at] == 'T') {
            if (inTime) {
                return false;
            }
            inTime = true;
            ++at;
            continue;
        }
        uint64_t number = 0;
        if (!readNumber(text, at, limit, number) || at == text.size()) {
            return false;
        }
        const char letter = text[at++];
        size_t found = nextDesignator;
        while (found < kDesignators && designators[found].letter != letter) {
            ++found;
        }
        if (found == kDesignators || designators[found].timePart != inTime) {
            return false;
        }
        nextDesignator = found + 1;
        total += number * designators[found].seconds;
        if (total > limit) {
            return false;
        }
        ++(inTime ? timeParts : dateParts);
    }
    // A "T" must be followed by a part, and there must be at least one part.
    return inTime ? timeParts > 0 : dateParts > 0;
}

} // namespace

bool fits(const std::string& type, const std::string& value)
{
    const std::string kind = Vorlix::lowerCopy(type);
    if (kind == "bool") {
        return isBool(value);
    }
    if (kind == "integer") {
        return isInteger(value);
    }
    if (kind == "timespan") {
        return isTimeSpan(value);
    }
    return true;
}

std::string expectedForm(const std::string& type)
{
    const std::string kind = Vorlix::lowerCopy(type);
    if (kind == "bool") {
        return "true or false";
    }
    if (kind == "integer") {
        return "a whole number from -2147483648 to 2147483647";
    }
    if (kind == "timespan") {
        return "a duration such as PT5S, P1D or P1DT2H30M";
    }
    return "";
}

} // namespace ValueTypes
