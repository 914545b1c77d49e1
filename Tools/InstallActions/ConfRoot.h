// ConfRoot.h - the installation root in the watchdog's sentinel.conf, set as text.
//
// Portable: no platform headers. The package's configuration step sets the root of the watchdog's
// configuration to the directory the product was installed into; every other byte of the file
// stays as it was, so that an administrator's edits survive an upgrade.
#pragma once

#include <string>

namespace InstallActions {

// The entry that holds the root, as the watchdog looks it up.
extern const char kRootPath[];

// Sets the value of the entry kRootPath in the configuration text `text` to `root`. The entry is
// found as the configuration reader finds it, by its own tokenizer and parser (so neither a
// comment nor another object's "root" counts), and only its value's token is rewritten: quoted,
// escaped so that the reader reads back `root` itself, with a final backslash, and every other
// byte kept. The result is read back through the reader before it is accepted.
// False, with `text` unchanged and `failure` saying why, when the text does not parse, holds the
// entry never or more than once, holds it with another type than DirName, or when `root` cannot be
// written so that it reads back as itself (a "${", which the reader always takes for a reference;
// both quote characters; blanks at its ends or separators that the reader rewrites).
bool setConfRoot(std::string& text, const std::string& root, std::string& failure);

} // namespace InstallActions
