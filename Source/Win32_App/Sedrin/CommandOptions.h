// CommandOptions.h - what the initializer's command line asks for beyond the options it processes
// in order: help, the version, and no message box; and the texts it prints for them.
//
// Portable: no platform headers. The pairs come from the shared command-line tokenizer.
#pragma once

#include "Foundation/CommandLine.h"

#include <string>

namespace CommandOptions {

enum class Request { Run, Help, Version };

// Help for the first of "/?", -h and --help on the command line, Version for --version when it
// stands before them; Run when there is none of these. Each counts only as a word of its own.
Request requestOf(const std::string& commandText);

// Whether -q or --quiet stands anywhere on the command line as a word of its own: no message box.
bool isQuiet(const std::string& commandText);

// The usage: the forms of the command line, every option, and every status with its meaning.
std::string usageText(const std::string& version);

// "Sedrin " and the version, on one line.
std::string versionText(const std::string& version);

} // namespace CommandOptions
