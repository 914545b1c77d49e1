// CommandLine.cpp - the command-line tokenizer.
//
// Portable: no platform headers. Options are one letter after a hyphen or a longer name after two
// hyphens; the text that follows, up to the next blank or between matching quotes, is the value.
// There is no escape character, and an unquoted value ends at a hyphen.
#include "Foundation/CommandLine.h"

namespace Vorlix {

namespace {

// Blanks end tokens in splitCommandLine and are skipped between them; a blank inside quotes stays
// part of the value.
bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Only these two characters open a quoted value in splitCommandLine; commandWords has its own test
// and groups only on the double quote.
bool isQuote(char c)
{
    return c == '"' || c == '\'';
}

} // namespace

// Walks the text once as a small state machine: betweenTokens skips blanks, readingLongName
// collects a name after "--", and quote holds the open quote character until its match comes. A
// single-letter option takes the character after the hyphen as its name and the next token as its
// value, so "-a x --name 'v w'" yields ("a","x") and ("name","v w"), and "-ax" also yields
// ("a","x"). A value with no pending name is stored with an empty name.
void splitCommandLine(const std::string& text, OptionList& pairs)
{
    std::string name;
    std::string value;
    bool betweenTokens = true;
    bool readingLongName = false;
    char quote = '\0';
    size_t tokenStart = 0;

    auto appendPair = [&]() {
        pairs.emplace_back(name, value);
        name.clear();
        value.clear();
    };

    const size_t length = text.size();
    for (size_t i = 0; i < length; ++i) {
        const char c = text[i];

        if (betweenTokens) {
            if (isBlank(c)) {
                continue;
            }
            if (c == '-' && !name.empty()) {
                appendPair(); // the pending option had no value
            }
            betweenTokens = false;
            tokenStart = i;
        }

        if (quote != '\0') {
            if (c == quote) {
                // The quote characters are dropped, and everything between them is taken verbatim,
                // including blanks and hyphens.
                value = text.substr(tokenStart + 1, i - tokenStart - 1);
                appendPair();
                quote = '\0';
                betweenTokens = true;
            }
            continue;
        }

        if (readingLongName && isBlank(c)) {
            // A long name ends only at a blank, and its value comes as the next token; since '='
            // has no meaning here, "--name=v" gives the name "name=v".
            name = text.substr(tokenStart, i - tokenStart);
            readingLongName = false;
            betweenTokens = true;
            continue;
        }

        if (isBlank(c)) {
            if (i > tokenStart) {
                value = text.substr(tokenStart, i - tokenStart);
                appendPair();
            }
            betweenTokens = true;
        } else if (isQuote(c)) {
            if (i > tokenStart) {
                value = text.substr(tokenStart, i - tokenStart);
                appendPair();
            }
            readingLongName = false;
            quote = c;
            tokenStart = i;
        } else if (c == '-') {
            // A hyphen inside an unquoted token closes it: "x-y" yields the value "x" and then the
            // option "y".
            if (i > tokenStart) {
                value = text.substr(tokenStart, i - tokenStart);
                appendPair();
            }
            tokenStart = i;
            if (i + 1 < length) {
                if (text[i + 1] == '-') {
                    readingLongName = true;
                    tokenStart = i + 2;
                } else {
                    readingLongName = false;
                    name = std::string(1, text[i + 1]);
                    betweenTokens = true;
                }
                ++i; // the second hyphen or the option letter is consumed
            }
            // A hyphen that ends the text stays an open token of its own.
        }
    }

    // The open token is flushed at the end. An unterminated quote keeps its opening quote, so "-a
    // 'xy" gives ("a","'xy"). A trailing option with no value gets an empty one.
    if (!betweenTokens && tokenStart < length) {
        if (readingLongName) {
            name = text.substr(tokenStart);
        } else {
            value = text.substr(tokenStart);
        }
        appendPair();
    } else if (!name.empty()) {
        appendPair();
    }
}

// Unlike splitCommandLine, only the double quote groups here. Its quote characters stay in the
// word, and an unclosed quote runs to the end of the text.
std::vector<std::string> commandWords(const std::string& text)
{
    std::vector<std::string> words;
    std::string word;
    bool quoted = false;
    bool inWord = false;
    for (const char byte : text) {
        if (!quoted && (byte == ' ' || byte == '\t' || byte == '\r' || byte == '\n')) {
            if (inWord) {
                words.push_back(word);
                word.clear();
                inWord = false;
            }
            continue;
        }
        if (byte == '"') {
            quoted = !quoted;
        }
        word += byte;
        inWord = true;
    }
    if (inWord) {
        words.push_back(word);
    }
    return words;
}

InformationRequest informationRequest(const std::string& commandText)
{
    // The first matching word decides, so "--version -h" asks for Version and "-h --version" for
    // Help.
    for (const std::string& word : commandWords(commandText)) {
        if (word == "/?" || word == "-h" || word == "--help") {
            return InformationRequest::Help;
        }
        if (word == "--version") {
            return InformationRequest::Version;
        }
    }
    return InformationRequest::None;
}

// Matching is exact and case-sensitive against whole words with their quotes kept, so a quoted "x"
// does not match x.
bool hasCommandWord(const std::string& commandText, const std::vector<std::string>& words)
{
    for (const std::string& word : commandWords(commandText)) {
        for (const std::string& wanted : words) {
            if (word == wanted) {
                return true;
            }
        }
    }
    return false;
}

} // namespace Vorlix
