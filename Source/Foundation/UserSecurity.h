// UserSecurity.h - who may use the objects the suite makes: the user that runs the process.
//
// Win32-only. Mailslot names are machine-wide, and several users may be logged on at once, so a
// mailslot of ours carries an access list: the running user, SYSTEM and Administrators have full
// access; accounts that run services (the well-known SERVICE group, so that the suite's core
// service reaches us whatever account it runs under) may write; so may the accounts and groups an
// administrator names in the value "MailSlotWriters" of the key "SOFTWARE\Vorlix\Security",
// taken only while no one but administrators may change that key. Nobody else may open it.
// The user is named by its SID: an "owner rights" entry would not do what is meant here.
#pragma once

#include "Foundation/Win32.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Vorlix {

// A security identifier held by value.
class Sid {
public:
    Sid() = default;
    // Copies the identifier at `sid`; stays empty when it is not a valid one.
    explicit Sid(PSID sid);

    // From its text form ("S-1-5-18"); false when the text is none.
    static bool fromText(const std::string& text, Sid& out);
    // A well-known identifier of this machine (WinLocalSystemSid, WinServiceSid, ...).
    static bool wellKnown(WELL_KNOWN_SID_TYPE type, Sid& out);
    // The user that runs this process, from its token. On failure `error` holds the system's error.
    static bool currentUser(Sid& out, DWORD& error);

    bool empty() const { return bytes.empty(); }
    PSID get() const { return empty() ? nullptr : const_cast<unsigned char*>(bytes.data()); }
    // "S-1-5-21-..."; empty for an empty identifier.
    std::string text() const;
    bool operator==(const Sid& other) const { return bytes == other.bytes; }

private:
    std::vector<unsigned char> bytes;
};

// One entry of the setting "MailSlotWriters".
struct MailSlotWriter {
    std::string entry;  // as the setting names it
    Sid sid;            // empty when the entry names no account of this machine
    bool broad = false; // a group that every account of the machine may belong to
};

// The entries of a "MailSlotWriters" text, resolved: separated by ';', blanks around each one
// dropped, empty ones skipped. An entry is a SID in text form or an account or group name as the
// system looks it up ("Users", "DOMAIN\svc-agent").
std::vector<MailSlotWriter> resolveMailSlotWriters(const std::string& text);

// True for the groups every account of a machine or domain may belong to (Everyone, Authenticated
// Users, Users, Interactive, Domain Users and the like): naming one opens a mailslot to all.
bool isBroadGroup(const Sid& sid);

// True when the owner and access list `sddl` (of a registry key) let no one but SYSTEM,
// Administrators and the system's installer change the key or its list. Otherwise `who` names
// the first other account that may (its SID, or "everyone" for a missing list).
bool onlyAdministratorsMayChange(const std::string& sddl, std::string& who);

// The site's extra writers as the programs take them.
struct SiteWriters {
    std::vector<MailSlotWriter> writers;
    // Why the value was there but was not taken: its key may be changed by others than the
    // administrators (an ordinary user could otherwise make himself a writer of everyone's
    // mailslot), or it is no plain string. Empty when it was taken or is not there.
    std::string ignoredBecause;
};

class UserSecurity {
public:
    enum Result : int32_t {
        SECURITY_OK = 0,
        SECURITY_NO_MEMORY,   // a part of the descriptor could not be allocated
        SECURITY_NO_USER,     // the running user could not be read from the token
        SECURITY_CANNOT_BUILD // the system refused a step of building it
    };

    // The key and value that name extra writers of the suite's mailslots.
    static const char* const WRITERS_KEY;     // "SOFTWARE\Vorlix\Security"
    static const char* const WRITERS_SETTING; // "MailSlotWriters"
    // The rights of the user, SYSTEM and Administrators on a mailslot of ours.
    static constexpr DWORD FULL_ACCESS = FILE_ALL_ACCESS;
    // The rights of a writer: what a client's open for writing asks for (the system adds reading
    // the attributes and synchronising to every open), and no more.
    static constexpr DWORD WRITE_ACCESS = FILE_GENERIC_WRITE | FILE_READ_ATTRIBUTES;

    UserSecurity() = default;
    UserSecurity(const UserSecurity&) = delete;
    UserSecurity& operator=(const UserSecurity&) = delete;

    // Who besides the user, SYSTEM and Administrators may write: services and the site's writers
    // (a server's mailslot, which peers command), or no one (a reply mailslot, which only the
    // user's own watchdog or applications answer).
    enum Audience : int32_t { USER_AND_PEERS = 0, USER_ONLY };

    // The descriptor of a mailslot of the user that runs this process. On failure `error` holds
    // the system's error number and no attributes are handed out.
    Result buildForMailSlot(DWORD& error, Audience audience = USER_AND_PEERS);
    // The same for a mailslot of `user`, with `writers` as the site's (entries without a SID are
    // left out).
    Result buildForMailSlot(const Sid& user, const std::vector<MailSlotWriter>& writers, DWORD& error,
                            Audience audience = USER_AND_PEERS);

    // The attributes for the creating call: this descriptor, a handle that is not inherited.
    // Null until a build worked.
    SECURITY_ATTRIBUTES* attributes() { return built ? &record : nullptr; }
    PSECURITY_DESCRIPTOR descriptor() { return built ? &absolute : nullptr; }

    // The site's writers, read once per process (none when the value is not set or not taken).
    static const SiteWriters& siteWriters();
    // What siteWriters answers, read now.
    static SiteWriters readSiteWriters();

    // The owner and the access list of a descriptor, as SDDL; empty when it cannot be written.
    static std::string descriptorText(PSECURITY_DESCRIPTOR descriptor);
    // The owner and the access list of the kernel object behind `handle` (a process, a thread,
    // the mailslot of a reader), as SDDL; empty when they cannot be read.
    static std::string objectText(HANDLE handle);

private:
    // Everything the descriptor points into lives here, so the object is neither copied nor moved.
    std::vector<Sid> principals;
    std::vector<unsigned char> list;
    SECURITY_DESCRIPTOR absolute{};
    SECURITY_ATTRIBUTES record{};
    bool built = false;
};

} // namespace Vorlix
