// LogTestSupport.h - what the logging tests share: a fixed local zone, whole-file reads and the
// removal of product registry values.
//
// Win32-only test code.
#pragma once

#include "Foundation/SystemInfo.h"
#include "Foundation/Win32.h"

#include "FixedZone.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

namespace LogTest {

// Local time fixed by TZ before the first DateTime (FixedZone.h).
using TestSupport::FixedZone;

// A local date-time text with separators, as the log lines and notes write it.
constexpr const char* kTimePattern = "\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d";

using TestSupport::readBytes;
inline std::string readAll(const std::string& path)
{
    return readBytes(path);
}

inline void deleteProductValues(std::initializer_list<std::string> names)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, Vorlix::SystemInfo::productKey, 0, KEY_WRITE, &key) ==
        ERROR_SUCCESS) {
        for (const std::string& name : names) {
            RegDeleteValueA(key, name.c_str());
        }
        RegCloseKey(key);
    }
}

// Removes every product value whose name starts with `prefix` (the log agent's values of every
// file of an application, under their old and their per-file names), in the machine's product key
// and in the user's.
inline void deleteProductValuesStartingWith(const std::string& prefix, HKEY root);
inline void deleteProductValuesStartingWith(const std::string& prefix)
{
    deleteProductValuesStartingWith(prefix, HKEY_LOCAL_MACHINE);
    deleteProductValuesStartingWith(prefix, HKEY_CURRENT_USER);
}

inline void deleteProductValuesStartingWith(const std::string& prefix, HKEY root)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, Vorlix::SystemInfo::productKey, 0, KEY_READ | KEY_WRITE, &key) != ERROR_SUCCESS) {
        return;
    }
    std::vector<std::string> doomed;
    char name[16384];
    for (DWORD index = 0;; ++index) {
        DWORD length = sizeof name;
        if (RegEnumValueA(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
            break;
        }
        if (std::string(name, length).rfind(prefix, 0) == 0) {
            doomed.emplace_back(name, length);
        }
    }
    for (const std::string& value : doomed) {
        RegDeleteValueA(key, value.c_str());
    }
    RegCloseKey(key);
}

} // namespace LogTest
