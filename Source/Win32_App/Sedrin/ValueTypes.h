// ValueTypes.h - the types an XML configuration object declares for its value, and whether a new
// value fits its type.
//
// Portable: no platform headers. An object declares its type in the "type" attribute of its value
// tag (<Value type="timespan">PT5S</Value>). The initializer refuses a new value that the
// product's readers would take for something else than what it says; types it does not know
// (string, file, directory, and any other word) take every value.
#pragma once

#include <string>

namespace ValueTypes {

// Whether `value` has the form of `type` (compared without regard to case):
// - bool: exactly "true" or "false";
// - integer: an optional sign and decimal digits, from -2147483648 to 2147483647;
// - timespan: "P", an optional "-", then days "nD" and, after a "T", hours "nH", minutes "nM" and
//   seconds "nS", each at most once and in this order, at least one of them, and a total that fits
//   in a signed 32-bit count of seconds ("PT5S", "P1D", "P1DT2H30M", "P-1D").
// Every other type takes every value.
bool fits(const std::string& type, const std::string& value);

// The form a value of `type` must have, in words for an error line ("true or false"); empty for a
// type whose values are not checked.
std::string expectedForm(const std::string& type);

} // namespace ValueTypes
