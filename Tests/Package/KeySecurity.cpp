// KeySecurity.cpp - the package test's look at a registry key's owner and access list, as the
// system holds them.
//
// Win32-only. Usage: KeySecurity <32|64> <key under HKEY_LOCAL_MACHINE>
// Prints the descriptor's SDDL text, then one line each: "owner <SID>", "protected yes|no", and
// for every entry of the list "<allow|deny|type N> <SID> 0x<access mask> 0x<entry flags>" (hex,
// eight and two digits), or "no list" for a missing list (everyone may do anything). Exit code 0;
// 1 with the reason on the standard error when the key cannot be opened or read.
#include "Foundation/Win32.h"

#include <sddl.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string sidText(PSID sid)
{
    char* text = nullptr;
    if (sid == nullptr || !ConvertSidToStringSidA(sid, &text)) {
        return "?";
    }
    const Vorlix::LocalMemory held(text);
    return text;
}

int failed(const char* what, unsigned long error)
{
    std::fprintf(stderr, "%s: error %lu\n", what, error);
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string view = argc == 3 ? argv[1] : "";
    if (view != "32" && view != "64") {
        std::fprintf(stderr, "usage: KeySecurity <32|64> <key under HKEY_LOCAL_MACHINE>\n");
        return 1;
    }
    HKEY opened = nullptr;
    LONG result = RegOpenKeyExA(HKEY_LOCAL_MACHINE, argv[2], 0,
                                READ_CONTROL | (view == "32" ? KEY_WOW64_32KEY : KEY_WOW64_64KEY), &opened);
    if (result != ERROR_SUCCESS) {
        return failed("cannot open the key", static_cast<unsigned long>(result));
    }
    const Vorlix::RegKey key(opened);
    const SECURITY_INFORMATION parts = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
    DWORD size = 0;
    result = RegGetKeySecurity(key.get(), parts, nullptr, &size);
    if (result != ERROR_INSUFFICIENT_BUFFER) {
        return failed("cannot read the key's descriptor", static_cast<unsigned long>(result));
    }
    std::vector<BYTE> descriptor(size);
    result = RegGetKeySecurity(key.get(), parts, descriptor.data(), &size);
    if (result != ERROR_SUCCESS) {
        return failed("cannot read the key's descriptor", static_cast<unsigned long>(result));
    }
    char* sddl = nullptr;
    if (!ConvertSecurityDescriptorToStringSecurityDescriptorA(descriptor.data(), SDDL_REVISION_1, parts,
                                                              &sddl, nullptr)) {
        return failed("cannot write the descriptor as text", GetLastError());
    }
    const Vorlix::LocalMemory sddlHeld(sddl);
    std::printf("%s\n", sddl);

    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    GetSecurityDescriptorOwner(descriptor.data(), &owner, &defaulted);
    std::printf("owner %s\n", sidText(owner).c_str());
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    GetSecurityDescriptorControl(descriptor.data(), &control, &revision);
    std::printf("protected %s\n", (control & SE_DACL_PROTECTED) != 0 ? "yes" : "no");
    BOOL present = FALSE;
    PACL list = nullptr;
    if (!GetSecurityDescriptorDacl(descriptor.data(), &present, &list, &defaulted)) {
        return failed("cannot read the list", GetLastError());
    }
    if (!present || list == nullptr) {
        std::printf("no list\n");
        return 0;
    }
    for (DWORD index = 0; index < list->AceCount; ++index) {
        void* entry = nullptr;
        if (!GetAce(list, index, &entry)) {
            return failed("cannot read an entry of the list", GetLastError());
        }
        const ACE_HEADER* header = static_cast<const ACE_HEADER*>(entry);
        // Allow and deny entries have the same layout: header, mask, SID.
        if (header->AceType == ACCESS_ALLOWED_ACE_TYPE || header->AceType == ACCESS_DENIED_ACE_TYPE) {
            ACCESS_ALLOWED_ACE* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
            std::printf("%s %s 0x%08lx 0x%02x\n",
                        header->AceType == ACCESS_ALLOWED_ACE_TYPE ? "allow" : "deny",
                        sidText(&allowed->SidStart).c_str(), static_cast<unsigned long>(allowed->Mask),
                        static_cast<unsigned>(header->AceFlags));
        } else {
            std::printf("type %u\n", static_cast<unsigned>(header->AceType));
        }
    }
    return 0;
}
