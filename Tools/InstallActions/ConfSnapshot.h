// ConfSnapshot.h - the configuration files of an installation as one text, handed from the
// package's immediate phase to its deferred and rollback actions.
//
// Portable: no platform headers. Before the older version of the product is removed in an upgrade,
// the package reads the configuration files as they are (an administrator's edits, the values
// Sedrin set) and writes them back once the newer version's files are in place; a rolled-back
// installation puts back what was there before it and removes what it created.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace InstallActions {

// The configuration files an administrator or Sedrin may change, relative to the installation
// directory.
extern const char* const kConfigurationFiles[4];

struct ConfFile {
    std::string name;     // one of kConfigurationFiles
    bool present = false; // false: the file was not there
    std::string content;  // every byte of it when present
};

// The start-up settings under the product's registry key that an administrator may change.
extern const char* const kSettings[3];

// A registry value as it was: its type and its bytes, whatever they are.
struct SavedSetting {
    std::string name;  // one of kSettings
    uint32_t type = 0; // the registry type (REG_SZ, REG_EXPAND_SZ, REG_DWORD, ...)
    std::string bytes;
};

struct ConfSnapshot {
    std::string installDir;       // with its final backslash
    bool installationKey = false; // HKEY_CLASSES_ROOT\Vorlix_Installation was there
    std::vector<ConfFile> files;
    std::vector<SavedSetting> settings; // those that were there
};

// One line for the directory, one for the key, one "<name>\t-" or "<name>\t+<hex bytes>" a file,
// one "=<name>\t<type>\t<hex bytes>" a setting, and a last line "." that marks the end: text the
// installer passes through its properties unchanged whatever the files hold.
std::string encodeSnapshot(const ConfSnapshot& snapshot);

// The reverse. False, with `failure` saying why and `snapshot` unchanged, unless `text` is a whole
// encoded snapshot: its end line last, each of kConfigurationFiles exactly once, each setting at
// most once and none that is not in kSettings, and an absolute installation directory ("X:\" or
// "\\server\share\" and what follows, no "." or ".." step) that ends in a backslash. The
// restore writes into that directory whatever the text holds, so what it cannot trust it refuses.
bool decodeSnapshot(const std::string& text, ConfSnapshot& snapshot, std::string& failure);

} // namespace InstallActions
