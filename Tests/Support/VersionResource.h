// VersionResource.h - the version a program's version resource carries, for the tests that check
// what the program prints when asked for its version.
//
// Win32-only test code; link the system's "version" library.
#pragma once

#include "Foundation/Win32.h"

#include <cstring>
#include <string>
#include <vector>

namespace TestSupport {

// The product version string of a program's version resource ("5.4.0"); empty when it has none.
inline std::string productVersionOf(const std::string& program)
{
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(program.c_str(), &ignored);
    if (size == 0) {
        return "";
    }
    std::vector<char> data(size);
    if (!GetFileVersionInfoA(program.c_str(), 0, size, data.data())) {
        return "";
    }
    char* text = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(data.data(), "\\StringFileInfo\\040904B0\\ProductVersion",
                        reinterpret_cast<void**>(&text), &length) ||
        length == 0) {
        return "";
    }
    return std::string(text, strnlen(text, length));
}

} // namespace TestSupport
