// ConfRoot.h - the installation root in the watchdog's sentinel.conf, set as text.
//
// Portable: no platform headers. The package's configuration step sets the root of the watchdog's
// configuration to the directory the product was installed into; every other byte of the file
// stays as it was, so that an administrator's edits survive an upgrade.
#pragma once

#include <string>

namespace InstallActions {

// Sets the value of the first "root(DirName)" entry in `text` to `root` (written without a final
// backslash, with the configuration syntax's escapes for backslashes and double quotes); false,
// with `text` unchanged, when there is no such entry with a quoted value.
bool setConfRoot(std::string& text, const std::string& root);

} // namespace InstallActions
