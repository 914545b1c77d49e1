// StandardOutput.h - text for the standard output of a window program.
//
// Portable header; StandardOutput.cpp asks the platform. A window program has a standard output
// only when its starter handed one over (an installer that captures the output, a redirection);
// otherwise the text goes to the console of the process that started it, if that has one (an
// operator's command prompt).
#pragma once

#include <string>

namespace Vorlix {

// Writes the whole text to the standard output the starter gave, or else to the console of the
// process that started this one; false when there is neither, or the write failed.
bool writeToStandardOutput(const std::string& text);

} // namespace Vorlix
