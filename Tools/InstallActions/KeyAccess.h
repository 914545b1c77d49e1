// KeyAccess.h - the owner and access list the package gives the key of the watchdogs' markers, as
// text.
//
// Portable: no platform headers. Every user's watchdog writes its own per-instance marker under
// HKEY_LOCAL_MACHINE\SOFTWARE\Vorlix\Resources\Recorder, and ordinary users run a watchdog: the
// package lets Users query and set the values of that key and nothing more, while SYSTEM and
// Administrators keep full control and nothing is inherited from the key above (which stays
// writable by administrators alone). Once the list is set the package reads the key's descriptor
// back and compares it with the one it meant.
#pragma once

#include <string>

namespace InstallActions {

// Owner Administrators; a protected list: SYSTEM and Administrators KEY_ALL_ACCESS (passed on to
// subkeys), Users KEY_QUERY_VALUE | KEY_SET_VALUE (0x3) on the key alone.
extern const char kRecorderKeySddl[];

// True when the owner and access list in `actual` are those of `wanted`, both SDDL texts with an
// owner and a list ("O:...D:..."): the same owner, a list protected from inheritance in both or in
// neither, the same entries in the same order. The list's flags "AI" and "AR", which the system
// may add when it stores a list, are not compared; a group ("G:") or audit list ("S:") is not
// compared either. Otherwise false with `difference` saying what differs.
bool sameKeyAccess(const std::string& wanted, const std::string& actual, std::string& difference);

} // namespace InstallActions
