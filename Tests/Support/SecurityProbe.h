// SecurityProbe.h - reading back the access lists of real objects, and asking the system what a
// list grants to an account other than the one the tests run as.
//
// Win32-only test code. Wine runs every process as one administrator and does not enforce a
// mailslot's list on open, but it stores the lists, hands them back and evaluates them in
// AccessCheck against a token. So the tests read what the programs set and let AccessCheck judge
// it for every kind of account.
#pragma once

#include "Foundation/UserSecurity.h"
#include "Foundation/Win32.h"
#include "SystemHandles.h"

#include <aclapi.h>
#include <sddl.h>

#include <cstdint>
#include <string>
#include <vector>

namespace TestSupport {

// One entry of an access list, its SID in text form.
struct AccessEntry {
    std::string sid;
    uint32_t mask = 0;
    bool allows = true;
};

// The groups of this process's token, with their attributes; empty when they cannot be read.
inline std::vector<unsigned char> tokenGroups(HANDLE token)
{
    DWORD size = 0;
    GetTokenInformation(token, TokenGroups, nullptr, 0, &size);
    std::vector<unsigned char> bytes(size + sizeof(TOKEN_GROUPS));
    if (size == 0 || !GetTokenInformation(token, TokenGroups, bytes.data(), size, &size)) {
        bytes.assign(sizeof(TOKEN_GROUPS), 0); // a count of none
    }
    return bytes;
}

// The well-known groups no one may be granted write to our objects through.
inline const std::vector<std::string>& broadGroups()
{
    static const std::vector<std::string> groups = {"S-1-1-0", "S-1-5-11", "S-1-5-32-545", "S-1-5-4"};
    return groups;
}

// The entries of an SDDL text's access list; `owner` gets its owner. False when the text holds no
// descriptor or one without a list (a null list lets everyone in).
inline bool readEntries(const std::string& sddl, std::vector<AccessEntry>& entries,
                        std::string* owner = nullptr)
{
    entries.clear();
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (sddl.empty() || !ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1,
                                                                              &descriptor, nullptr)) {
        return false;
    }
    Vorlix::LocalMemory owned(descriptor);
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL list = nullptr;
    if (!GetSecurityDescriptorDacl(descriptor, &present, &list, &defaulted) || !present || list == nullptr) {
        return false;
    }
    if (owner != nullptr) {
        PSID ownerSid = nullptr;
        BOOL ownerDefaulted = FALSE;
        GetSecurityDescriptorOwner(descriptor, &ownerSid, &ownerDefaulted);
        *owner = Vorlix::Sid(ownerSid).text();
    }
    for (DWORD i = 0; i < list->AceCount; ++i) {
        void* ace = nullptr;
        if (!GetAce(list, i, &ace)) {
            return false;
        }
        const ACE_HEADER* header = static_cast<ACE_HEADER*>(ace);
        if ((header->AceType != ACCESS_ALLOWED_ACE_TYPE && header->AceType != ACCESS_DENIED_ACE_TYPE) ||
            (header->AceFlags & INHERIT_ONLY_ACE) != 0) {
            continue;
        }
        // Allowed and denied entries share their layout.
        const auto* entry = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        entries.push_back({Vorlix::Sid(const_cast<DWORD*>(&entry->SidStart)).text(), entry->Mask,
                           header->AceType == ACCESS_ALLOWED_ACE_TYPE});
    }
    return true;
}

// The rights an allowing entry for `sid` gives; generic rights count as the file rights they stand for.
inline uint32_t allowedTo(const std::vector<AccessEntry>& entries, const std::string& sid)
{
    uint32_t mask = 0;
    for (const AccessEntry& entry : entries) {
        if (entry.allows && entry.sid == sid) {
            mask |= entry.mask;
        }
    }
    if (mask & GENERIC_ALL) {
        mask |= FILE_ALL_ACCESS;
    }
    if (mask & GENERIC_WRITE) {
        mask |= FILE_GENERIC_WRITE;
    }
    return mask;
}

// Rights that change an object or what it runs, for a file, mailslot, process or thread.
constexpr uint32_t kAnyWrite = FILE_WRITE_DATA | FILE_APPEND_DATA | WRITE_DAC | WRITE_OWNER | DELETE;

// What `descriptor` grants an account whose token holds `principals` (its own SID and its groups,
// in text form), as the system's AccessCheck evaluates it. The tests' token stands in for that
// account: every group of it disabled, its user SID put wherever the list names one of the
// principals, and a SID no token holds wherever the list names the tests' own user.
inline uint32_t grantedTo(PSECURITY_DESCRIPTOR descriptor, const std::vector<std::string>& principals)
{
    DWORD error = 0;
    Vorlix::Sid self;
    if (!Vorlix::Sid::currentUser(self, error)) {
        return 0xFFFFFFFFu;
    }
    Vorlix::Sid nobody;
    Vorlix::Sid::fromText("S-1-5-21-7-7-7-7777", nobody);
    auto stand = [&](PSID sid) -> PSID {
        const std::string text = Vorlix::Sid(sid).text();
        for (const std::string& principal : principals) {
            if (principal == text) {
                return self.get();
            }
        }
        return text == self.text() ? nobody.get() : sid;
    };

    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL list = nullptr;
    if (!GetSecurityDescriptorDacl(descriptor, &present, &list, &defaulted) || !present || list == nullptr) {
        return 0xFFFFFFFFu; // no list: everyone
    }
    std::vector<unsigned char> mapped(list->AclSize + 64u * list->AceCount + 1024u);
    PACL copy = reinterpret_cast<PACL>(mapped.data());
    InitializeAcl(copy, static_cast<DWORD>(mapped.size()), ACL_REVISION);
    for (DWORD i = 0; i < list->AceCount; ++i) {
        void* ace = nullptr;
        GetAce(list, i, &ace);
        const ACE_HEADER* header = static_cast<ACE_HEADER*>(ace);
        if ((header->AceFlags & INHERIT_ONLY_ACE) != 0) {
            continue; // for objects made inside this one later, not for this one
        }
        const auto* entry = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        PSID sid = stand(const_cast<DWORD*>(&entry->SidStart));
        if (header->AceType == ACCESS_ALLOWED_ACE_TYPE) {
            AddAccessAllowedAce(copy, ACL_REVISION, entry->Mask, sid);
        } else if (header->AceType == ACCESS_DENIED_ACE_TYPE) {
            AddAccessDeniedAce(copy, ACL_REVISION, entry->Mask, sid);
        }
    }
    PSID owner = nullptr;
    BOOL ownerDefaulted = FALSE;
    GetSecurityDescriptorOwner(descriptor, &owner, &ownerDefaulted);
    SECURITY_DESCRIPTOR judged{};
    InitializeSecurityDescriptor(&judged, SECURITY_DESCRIPTOR_REVISION);
    SetSecurityDescriptorOwner(&judged, owner != nullptr ? stand(owner) : nobody.get(), FALSE);
    SetSecurityDescriptorGroup(&judged, nobody.get(), FALSE);
    SetSecurityDescriptorDacl(&judged, TRUE, copy, FALSE);

    HANDLE rawToken = nullptr;
    OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY | TOKEN_DUPLICATE, &rawToken);
    Vorlix::KernelHandle token(rawToken);
    const std::vector<unsigned char> groupBytes = tokenGroups(token.get());
    const auto* groups = reinterpret_cast<const TOKEN_GROUPS*>(groupBytes.data());
    std::vector<SID_AND_ATTRIBUTES> disabled;
    for (DWORD i = 0; i < groups->GroupCount; ++i) {
        disabled.push_back({groups->Groups[i].Sid, 0});
    }
    HANDLE rawRestricted = nullptr;
    if (!CreateRestrictedToken(token.get(), 0, static_cast<DWORD>(disabled.size()), disabled.data(), 0,
                               nullptr, 0, nullptr, &rawRestricted)) {
        return 0xFFFFFFFFu;
    }
    Vorlix::KernelHandle restricted(rawRestricted);
    HANDLE rawImpersonation = nullptr;
    if (!DuplicateToken(restricted.get(), SecurityImpersonation, &rawImpersonation)) {
        return 0xFFFFFFFFu;
    }
    Vorlix::KernelHandle impersonation(rawImpersonation);
    GENERIC_MAPPING mapping{FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
    unsigned char privileges[256] = {};
    DWORD privilegesSize = sizeof privileges;
    DWORD granted = 0;
    BOOL status = FALSE;
    if (!AccessCheck(&judged, impersonation.get(), MAXIMUM_ALLOWED, &mapping,
                     reinterpret_cast<PPRIVILEGE_SET>(privileges), &privilegesSize, &granted, &status)) {
        return 0xFFFFFFFFu;
    }
    return status ? granted : 0;
}

inline uint32_t grantedTo(const std::string& sddl, const std::vector<std::string>& principals)
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1, &descriptor,
                                                              nullptr)) {
        return 0xFFFFFFFFu;
    }
    Vorlix::LocalMemory owned(descriptor);
    return grantedTo(descriptor, principals);
}

// The owner and access list of a mailslot that process `processId` reads, as SDDL; empty when it
// has none or they cannot be read. A writer's handle does not carry the mailslot's list under Wine,
// so the reader's own handle is taken from the process: the system's handle table names the
// process's handles, each is copied here, and the one that answers as a mailslot reader is read.
inline std::string mailSlotAccessOf(uint32_t processId)
{
    Vorlix::KernelHandle owner(OpenProcess(PROCESS_DUP_HANDLE, FALSE, processId));
    if (!owner) {
        return std::string();
    }
    std::string access;
    forEachHandleOf(processId, [&](HANDLE held) {
        HANDLE raw = nullptr;
        if (!access.empty() ||
            !DuplicateHandle(owner.get(), held, GetCurrentProcess(), &raw, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
            return;
        }
        Vorlix::KernelHandle copy(raw);
        DWORD next = 0;
        if (GetFileType(copy.get()) != FILE_TYPE_UNKNOWN &&
            GetMailslotInfo(copy.get(), nullptr, &next, nullptr, nullptr)) {
            access = Vorlix::UserSecurity::objectText(copy.get());
        }
    });
    return access;
}

// The owner and access list of process `processId`, as SDDL; empty when they cannot be read.
inline std::string processAccessOf(uint32_t processId)
{
    Vorlix::KernelHandle process(OpenProcess(READ_CONTROL, FALSE, processId));
    return process ? Vorlix::UserSecurity::objectText(process.get()) : std::string();
}

// The SIDs the tests' token holds: its user and its enabled groups, in text form.
inline std::vector<std::string> currentPrincipals()
{
    std::vector<std::string> principals;
    DWORD error = 0;
    Vorlix::Sid user;
    if (Vorlix::Sid::currentUser(user, error)) {
        principals.push_back(user.text());
    }
    HANDLE rawToken = nullptr;
    OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &rawToken);
    Vorlix::KernelHandle token(rawToken);
    const std::vector<unsigned char> bytes = tokenGroups(token.get());
    const auto* groups = reinterpret_cast<const TOKEN_GROUPS*>(bytes.data());
    for (DWORD i = 0; i < groups->GroupCount; ++i) {
        if (groups->Groups[i].Attributes & SE_GROUP_ENABLED) {
            principals.push_back(Vorlix::Sid(groups->Groups[i].Sid).text());
        }
    }
    return principals;
}

// The SID of the user the tests run as, in text form.
inline std::string currentUserSid();

// Another ordinary user of this machine, as its token would hold it: an account of the tests'
// user's own domain (or machine) with the RID `rid`, that domain's users group, and the groups
// every interactive user holds.
inline std::vector<std::string> otherUserOfThisMachine(const std::string& rid = "1002")
{
    const std::string self = currentUserSid();
    const std::string domain = self.substr(0, self.find_last_of('-'));
    return {domain + "-" + rid, domain + "-513", "S-1-1-0",   "S-1-2-0",     "S-1-5-4",
            "S-1-5-11",         "S-1-5-15",      "S-1-5-113", "S-1-5-32-545"};
}

inline std::string currentUserSid()
{
    DWORD error = 0;
    Vorlix::Sid user;
    return Vorlix::Sid::currentUser(user, error) ? user.text() : std::string();
}

} // namespace TestSupport
