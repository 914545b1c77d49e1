// UserSecurity.cpp - the access lists of the suite's mailslots, and reading them back.
//
// Win32-only.
#include "Foundation/UserSecurity.h"

#include "Foundation/StringUtils.h"
#include "Foundation/SystemInfo.h"
#include "Foundation/Win32.h"

// The text forms of identifiers and descriptors, and reading an object's descriptor; both need
// <windows.h> first, which Win32.h brings.
#include <aclapi.h>
#include <sddl.h>

#include <mutex>
#include <new>

namespace Vorlix {

const char* const UserSecurity::WRITERS_KEY = "SOFTWARE\\Vorlix\\Security";
const char* const UserSecurity::WRITERS_SETTING = "MailSlotWriters";

namespace {

// Memory the system hands out with LocalAlloc (text forms, descriptors read back).
std::string takeLocalText(char* text)
{
    LocalMemory owned(text);
    return text != nullptr ? std::string(text) : std::string();
}

} // namespace

Sid::Sid(PSID sid)
{
    if (sid == nullptr || !IsValidSid(sid)) {
        return;
    }
    const DWORD length = GetLengthSid(sid);
    const unsigned char* first = static_cast<const unsigned char*>(sid);
    bytes.assign(first, first + length);
}

// static
bool Sid::fromText(const std::string& text, Sid& out)
{
    PSID converted = nullptr;
    if (!ConvertStringSidToSidA(text.c_str(), &converted)) {
        return false;
    }
    LocalMemory owned(converted);
    out = Sid(converted);
    return !out.empty();
}

// static
bool Sid::wellKnown(WELL_KNOWN_SID_TYPE type, Sid& out)
{
    unsigned char buffer[SECURITY_MAX_SID_SIZE] = {};
    DWORD size = sizeof buffer;
    if (!CreateWellKnownSid(type, nullptr, buffer, &size)) {
        return false;
    }
    out = Sid(buffer);
    return !out.empty();
}

// static
bool Sid::currentUser(Sid& out, DWORD& error)
{
    HANDLE rawToken = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &rawToken)) {
        error = GetLastError();
        return false;
    }
    KernelHandle token(rawToken);
    DWORD size = 0;
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    if (size == 0) {
        error = GetLastError();
        return false;
    }
    std::vector<unsigned char> buffer;
    try {
        buffer.resize(size);
    } catch (const std::bad_alloc&) {
        error = ERROR_NOT_ENOUGH_MEMORY;
        return false;
    }
    if (!GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) {
        error = GetLastError();
        return false;
    }
    out = Sid(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid);
    if (out.empty()) {
        error = ERROR_INVALID_SID;
        return false;
    }
    error = 0;
    return true;
}

std::string Sid::text() const
{
    char* converted = nullptr;
    if (empty() || !ConvertSidToStringSidA(get(), &converted)) {
        return std::string();
    }
    return takeLocalText(converted);
}

bool isBroadGroup(const Sid& sid)
{
    static const char* const kBroad[] = {
        "S-1-1-0",      // Everyone
        "S-1-2-0",      // Local (every account logged on here)
        "S-1-2-1",      // Console logon
        "S-1-5-1",      // Dialup
        "S-1-5-2",      // Network
        "S-1-5-4",      // Interactive
        "S-1-5-7",      // Anonymous logon
        "S-1-5-11",     // Authenticated Users
        "S-1-5-13",     // Terminal server users
        "S-1-5-3",      // Batch
        "S-1-5-14",     // Remote interactive logon
        "S-1-5-15",     // This organization
        "S-1-5-113",    // Local account
        "S-1-5-1000",   // Other organization
        "S-1-5-32-545", // Users
        "S-1-5-32-546", // Guests
        "S-1-5-32-554", // Pre-Windows 2000 compatible access
        "S-1-5-32-555", // Remote Desktop Users
        "S-1-5-64-10",  // NTLM authentication
        "S-1-5-64-14",  // SChannel authentication
        "S-1-5-64-21",  // Digest authentication
        "S-1-15-2-1",   // All application packages
        "S-1-15-2-2",   // All restricted application packages
        "S-1-18-1",     // Authentication authority asserted identity
        "S-1-18-2",     // Service asserted identity
    };
    const std::string text = sid.text();
    for (const char* broad : kBroad) {
        if (text == broad) {
            return true;
        }
    }
    // Domain Users, Domain Guests and Domain Computers of any domain.
    static const char kDomainPrefix[] = "S-1-5-21-";
    if (text.compare(0, sizeof kDomainPrefix - 1, kDomainPrefix) == 0) {
        const size_t dash = text.find_last_of('-');
        const std::string rid = text.substr(dash + 1);
        return rid == "513" || rid == "514" || rid == "515";
    }
    return false;
}

bool onlyAdministratorsMayChange(const std::string& sddl, std::string& who)
{
    static const char* const kTrusted[] = {
        "S-1-5-18",                                                       // SYSTEM
        "S-1-5-32-544",                                                   // Administrators
        "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464", // the system's installer
        "S-1-3-0", // CREATOR OWNER: an entry for it stands for whoever makes a subkey, no one here
    };
    auto trusted = [](const std::string& sid) {
        for (const char* known : kTrusted) {
            if (sid == known) {
                return true;
            }
        }
        return false;
    };
    who = "everyone";
    // No list lets everyone in. Looked at in the text, as converting it back does not say so
    // everywhere (Wine: an empty list, which would let no one in).
    if (sddl.find("D:") == std::string::npos || sddl.find("NO_ACCESS_CONTROL") != std::string::npos) {
        return false;
    }
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1, &descriptor,
                                                              nullptr)) {
        return false;
    }
    LocalMemory owned(descriptor);
    PSID owner = nullptr;
    BOOL ownerDefaulted = FALSE;
    if (!GetSecurityDescriptorOwner(descriptor, &owner, &ownerDefaulted) || owner == nullptr) {
        return false;
    }
    // The owner may always change the list.
    if (!trusted(Sid(owner).text())) {
        who = Sid(owner).text();
        return false;
    }
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL list = nullptr;
    if (!GetSecurityDescriptorDacl(descriptor, &present, &list, &defaulted) || !present || list == nullptr) {
        return false;
    }
    constexpr DWORD kChanging = KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK | DELETE | WRITE_DAC |
                                WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;
    for (DWORD i = 0; i < list->AceCount; ++i) {
        void* ace = nullptr;
        if (!GetAce(list, i, &ace)) {
            return false;
        }
        const ACE_HEADER* header = static_cast<ACE_HEADER*>(ace);
        if (header->AceType == ACCESS_DENIED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE) != 0) {
            continue; // denies, and entries only for subkeys made later, give this key nothing
        }
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) {
            // Conditional, object and callback entries grant too, on terms not judged here.
            who = "an access entry of type " + std::to_string(header->AceType);
            return false;
        }
        const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        const std::string sid = Sid(const_cast<DWORD*>(&allowed->SidStart)).text();
        if ((allowed->Mask & kChanging) != 0 && !trusted(sid)) {
            who = sid;
            return false;
        }
    }
    who.clear();
    return true;
}

std::vector<MailSlotWriter> resolveMailSlotWriters(const std::string& text)
{
    std::vector<std::string> entries;
    split(text, ';', entries);
    std::vector<MailSlotWriter> writers;
    for (std::string& entry : entries) {
        trim(entry);
        if (entry.empty()) {
            continue;
        }
        MailSlotWriter writer;
        writer.entry = entry;
        if (entry.size() > 2 && (entry[0] == 'S' || entry[0] == 's') && entry[1] == '-') {
            Sid::fromText(entry, writer.sid);
        } else {
            unsigned char sid[SECURITY_MAX_SID_SIZE] = {};
            DWORD sidSize = sizeof sid;
            char domain[256] = {};
            DWORD domainSize = sizeof domain;
            SID_NAME_USE use = SidTypeUnknown;
            if (LookupAccountNameA(nullptr, entry.c_str(), sid, &sidSize, domain, &domainSize, &use)) {
                writer.sid = Sid(sid);
            }
        }
        writer.broad = !writer.sid.empty() && isBroadGroup(writer.sid);
        writers.push_back(std::move(writer));
    }
    return writers;
}

UserSecurity::Result UserSecurity::buildForMailSlot(DWORD& error, Audience audience)
{
    Sid user;
    if (!Sid::currentUser(user, error)) {
        built = false;
        return SECURITY_NO_USER;
    }
    // A reply mailslot never reads the site's writers: no registry, no account look-up.
    if (audience == USER_ONLY) {
        return buildForMailSlot(user, {}, error, USER_ONLY);
    }
    return buildForMailSlot(user, siteWriters().writers, error, audience);
}

UserSecurity::Result UserSecurity::buildForMailSlot(const Sid& user,
                                                    const std::vector<MailSlotWriter>& writers, DWORD& error,
                                                    Audience audience)
{
    built = false;
    record = SECURITY_ATTRIBUTES{};
    if (user.empty()) {
        error = ERROR_INVALID_SID;
        return SECURITY_NO_USER;
    }
    struct Grant {
        size_t principal;
        DWORD rights;
    };
    std::vector<Grant> grants;
    try {
        principals.assign(4, Sid());
        principals[0] = user;
        if (!Sid::wellKnown(WinLocalSystemSid, principals[1]) ||
            !Sid::wellKnown(WinBuiltinAdministratorsSid, principals[2]) ||
            !Sid::wellKnown(WinServiceSid, principals[3])) {
            error = GetLastError();
            return SECURITY_CANNOT_BUILD;
        }
        grants = {{0, FULL_ACCESS}, {1, FULL_ACCESS}, {2, FULL_ACCESS}};
        if (audience == USER_ONLY) {
            principals.pop_back();
        } else {
            grants.push_back({3, WRITE_ACCESS});
        }
        const std::vector<MailSlotWriter> none;
        for (const MailSlotWriter& writer : audience == USER_ONLY ? none : writers) {
            bool known = writer.sid.empty();
            for (const Sid& held : principals) {
                known = known || held == writer.sid;
            }
            if (!known) {
                principals.push_back(writer.sid);
                grants.push_back({principals.size() - 1, WRITE_ACCESS});
            }
        }
        size_t size = sizeof(ACL);
        for (const Grant& grant : grants) {
            size +=
                sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + GetLengthSid(principals[grant.principal].get());
        }
        size = (size + sizeof(DWORD) - 1) & ~(sizeof(DWORD) - 1);
        // An access list's size is a 16-bit number: a list that long (hundreds of writers) cannot be.
        if (size > 0xFFFFu) {
            error = ERROR_INVALID_PARAMETER;
            return SECURITY_CANNOT_BUILD;
        }
        list.assign(size, 0);
    } catch (const std::bad_alloc&) {
        error = ERROR_NOT_ENOUGH_MEMORY;
        return SECURITY_NO_MEMORY;
    }
    PACL acl = reinterpret_cast<PACL>(list.data());
    if (!InitializeAcl(acl, static_cast<DWORD>(list.size()), ACL_REVISION)) {
        error = GetLastError();
        return SECURITY_CANNOT_BUILD;
    }
    for (const Grant& grant : grants) {
        if (!AddAccessAllowedAce(acl, ACL_REVISION, grant.rights, principals[grant.principal].get())) {
            error = GetLastError();
            return SECURITY_CANNOT_BUILD;
        }
    }
    absolute = SECURITY_DESCRIPTOR{};
    if (!InitializeSecurityDescriptor(&absolute, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorOwner(&absolute, principals[0].get(), FALSE) ||
        !SetSecurityDescriptorDacl(&absolute, TRUE, acl, FALSE) ||
        !SetSecurityDescriptorControl(&absolute, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
        error = GetLastError();
        return SECURITY_CANNOT_BUILD;
    }
    record.nLength = sizeof record;
    record.lpSecurityDescriptor = &absolute;
    record.bInheritHandle = FALSE; // a started program never holds our mailslot
    built = true;
    error = 0;
    return SECURITY_OK;
}

// static
SiteWriters UserSecurity::readSiteWriters()
{
    SiteWriters site;
    // As stored: a reference to another value would take writers from a key no one checked.
    std::string text;
    std::string access;
    switch (SystemInfo::getGuardedText(WRITERS_KEY, WRITERS_SETTING, text, access)) {
    case 0:
        break;
    case 2:
        return site; // not set: nobody else
    case 3:
        site.ignoredBecause = "it is no plain string (REG_SZ)";
        return site;
    case 4:
        site.ignoredBecause = "its key cannot be read";
        return site;
    case 5:
        site.ignoredBecause = "its key's access list cannot be read";
        return site;
    default:
        site.ignoredBecause = "it cannot be read";
        return site;
    }
    std::string who;
    if (!onlyAdministratorsMayChange(access, who)) {
        site.ignoredBecause = "not only administrators may change its key, but also \"" + who + "\"";
        return site;
    }
    site.writers = resolveMailSlotWriters(text);
    return site;
}

// static
const SiteWriters& UserSecurity::siteWriters()
{
    static std::once_flag read;
    static SiteWriters site;
    std::call_once(read, [] { site = readSiteWriters(); });
    return site;
}

// static
std::string UserSecurity::descriptorText(PSECURITY_DESCRIPTOR descriptor)
{
    char* text = nullptr;
    if (descriptor == nullptr ||
        !ConvertSecurityDescriptorToStringSecurityDescriptorA(
            descriptor, SDDL_REVISION_1, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &text,
            nullptr)) {
        return std::string();
    }
    return takeLocalText(text);
}

// static
std::string UserSecurity::objectText(HANDLE handle)
{
    PSECURITY_DESCRIPTOR read = nullptr;
    if (GetSecurityInfo(handle, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                        nullptr, nullptr, nullptr, nullptr, &read) != ERROR_SUCCESS) {
        return std::string();
    }
    LocalMemory owned(read);
    return descriptorText(read);
}

} // namespace Vorlix
