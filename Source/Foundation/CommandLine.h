// CommandLine.h - splits a program's command-line text into (name, value) pairs.
//
// Portable: no platform headers. The splitter knows no option set; each program decides which
// names it understands.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace Vorlix {

using OptionList = std::vector<std::pair<std::string, std::string>>;

// Appends the pairs found in `text` to `pairs`, in the order in which they stand. Never fails.
void splitCommandLine(const std::string& text, OptionList& pairs);

// What a program of the suite is asked for instead of its work; each answers it the same way.
enum class InformationRequest { None, Help, Version };

// The blank-separated words of a command line, a double-quoted run kept whole with its quotes.
// Unlike the pairs, a word is never cut at a hyphen inside it: "C:\Vorlix-home" is one word.
std::vector<std::string> commandWords(const std::string& text);

// Help for the first word that is "/?", "-h" or "--help"; Version for "--version" when it stands
// before them; None when no word is one of these. Only whole words count: a value cut at its
// hyphen ("C:\x-help.conf") asks for nothing.
InformationRequest informationRequest(const std::string& commandText);

// Whether one of `words` stands on the command line as a whole word.
bool hasCommandWord(const std::string& commandText, const std::vector<std::string>& words);

} // namespace Vorlix
