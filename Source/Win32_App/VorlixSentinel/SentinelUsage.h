// SentinelUsage.h - what the watchdog prints when asked for help or its version.
//
// Portable: no platform headers.
#pragma once

#include <string>

namespace SentinelUsage {

// The forms of the command line, the options and the exit codes.
std::string usageText(const std::string& version);

// "VorlixSentinel " and the version, on one line.
std::string versionText(const std::string& version);

} // namespace SentinelUsage
