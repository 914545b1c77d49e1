// SystemInfo.h - the small facade over the Windows registry.
//
// Win32 layer (the platform types stay in SystemInfo.cpp). Every operation works under the current
// root ("HKEY_LOCAL_MACHINE" unless selectRoot changed it), in the current registry view (the
// process's own unless selectView changed it), and answers a small result code; nothing here
// throws. A read opens its key for reading values alone and a write for setting values alone
// (creating the key only when it is missing), so a key that grants exactly those rights serves.
//   getRegString: 0 read, 1 out of memory, 2 key or value missing, 3 not a string type
//   getRegNumber: 0 read, 2 key or value missing, 3 not a 32-bit number
//   set*:         0 written, 1 failed
// Outputs are written only on result 0.
#pragma once

#include <cstdint>
#include <string>

namespace Vorlix {

class SystemInfo {
public:
    static const char* const productKey; // "SOFTWARE\Vorlix\Resources"

    // How deep "${name}" references are followed through other values, and how many look-ups
    // one read may make in all; a reference met past either bound (a value that refers to itself,
    // directly or not) is left in place, so every read ends.
    static constexpr int maxExpansionDepth = 5;
    static constexpr int maxExpansionLookups = 64;

    // The system's text for an error number, without its line end; "Error N" when it has none.
    static std::string errorText(uint32_t error);

    static bool selectRoot(const std::string& rootName);
    static const std::string& currentRoot();

    // The registry view of HKEY_LOCAL_MACHINE\SOFTWARE that the operations use: a 32-bit program on
    // 64-bit Windows sees the 32-bit view, a 64-bit program the 64-bit one. `Own` is the view of
    // this process, which every program uses unless it acts for a program of the other width.
    enum class View { Own, Bits32, Bits64 };
    static void selectView(View view);
    static View currentView();
    // 32 or 64: the width of the view `view` stands for (`Own`: this process's).
    static int viewBits(View view);

    // Whether the key is there (under the current root, in the current view) and may be opened to
    // read its values.
    static bool keyExists(const std::string& keyPath);

    // What a key's values allow the running user, found by opening it (and creating it when it is
    // missing) for reading and setting values, nothing written: 0 both work; 1 something is
    // refused, with `refused` naming the right ("Query Value", "Set Value", or "Create Subkey" on
    // the key above when the key is missing) and `error` the system's error number.
    static int probeValueRights(const std::string& keyPath, std::string& refused, uint32_t& error);

    // The current user's own copy of the product key (HKEY_CURRENT_USER, whatever the current
    // root), for what each user keeps for himself; no "${name}" reference is followed.
    static int getUserProductString(const std::string& valueName, std::string& out);
    static int setUserProductString(const std::string& valueName, const std::string& value);

    // A seam for tests: keys whose path ends in `keyPathEndsWith` (compared without case; every
    // key when empty) refuse the rights set here with "access denied", as a key whose list does
    // not grant them would. Stays armed until disarmed.
    struct FaultPlan {
        std::string keyPathEndsWith;
        bool refuseQueryValue = false;
        bool refuseSetValue = false;
        bool refuseCreateKey = false;
    };
    static void armFaults(const FaultPlan& plan);
    static void disarmFaults();

    static int getRegString(const std::string& keyPath, const std::string& valueName, std::string& out);
    static int getRegNumber(const std::string& keyPath, const std::string& valueName, int32_t& out);

    static int setRegString(const std::string& keyPath, const std::string& valueName,
                            const std::string& value);
    static int setRegNumber(const std::string& keyPath, const std::string& valueName, int32_t value);
    static int setRegValue(const std::string& keyPath, const std::string& valueName, uint32_t type,
                           const void* bytes, uint32_t byteCount);

    // A REG_SZ value of a key under HKEY_LOCAL_MACHINE as it is stored (no "${name}" reference is
    // followed), with the key's owner and access list as SDDL, both read through one handle of the
    // key itself (a registry link is not followed): 0 read, 1 out of memory, 2 key or value
    // missing, 3 not REG_SZ, 4 the key cannot be opened, 5 its list cannot be read.
    static int getGuardedText(const std::string& keyPath, const std::string& valueName, std::string& text,
                              std::string& sddl);

    static int getProductString(const std::string& valueName, std::string& out);
    static int getProductNumber(const std::string& valueName, int32_t& out);
    static int setProductString(const std::string& valueName, const std::string& value);

private:
    static int readString(const std::string& keyPath, const std::string& valueName, std::string& out,
                          int depth, int& lookupsLeft);
    static void expandReferences(std::string& text, int depth, int& lookupsLeft);
};

} // namespace Vorlix
