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
        "S-1-5-14",     // Remote interactive logon
        "S-1-5-32-545", // Users
        "S-1-5-32-546", // Guests
        "S-1-5-32-555", // Remote Desktop Users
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

UserSecurity::Result UserSecurity::buildForMailSlot(DWORD& error)
{
    Sid user;
    if (!Sid::currentUser(user, error)) {
        built = false;
        return SECURITY_NO_USER;
    }
    return buildForMailSlot(user, siteWriters(), error);
}

UserSecurity::Result UserSecurity::buildForMailSlot(const Sid& user,
                                                    const std::vector<MailSlotWriter>& writers, DWORD& error)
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
        grants = {{0, FULL_ACCESS}, {1, FULL_ACCESS}, {2, FULL_ACCESS}, {3, WRITE_ACCESS}};
        for (const MailSlotWriter& writer : writers) {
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
const std::vector<MailSlotWriter>& UserSecurity::siteWriters()
{
    static std::once_flag read;
    static std::vector<MailSlotWriter> writers;
    std::call_once(read, [] {
        std::string text;
        if (SystemInfo::getProductString(WRITERS_SETTING, text) == 0) {
            writers = resolveMailSlotWriters(text);
        }
    });
    return writers;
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
