// SystemInfo.cpp - registry reads and writes under the current root, with reference expansion.
//
// Win32-only.
#include "Foundation/SystemInfo.h"

#include "Foundation/Win32.h"

// Reading a key's descriptor and writing it as text; both need <windows.h> first.
#include <aclapi.h>
#include <sddl.h>

#include <atomic>
#include <cctype>
#include <map>
#include <mutex>
#include <new>
#include <vector>

namespace Vorlix {

// Every product value is read under this key of the current root, and so is every ${name}
// reference met while expanding a string.
const char* const SystemInfo::productKey = "SOFTWARE\\Vorlix\\Resources";

namespace {

// Exactly what a value read or a value write needs: an ordinary user's marker key grants no more.
constexpr REGSAM kReadAccess = KEY_QUERY_VALUE;
constexpr REGSAM kWriteAccess = KEY_SET_VALUE;
// This is the first size queryText offers, and the whole buffer getRegNumber has.
constexpr DWORD kFirstBufferSize = 100;
// Looked up in rootTable, so user values are read and written under HKEY_CURRENT_USER whatever
// root selectRoot chose.
const char* const kUserRoot = "HKEY_CURRENT_USER";

// Held as an int in an atomic so that any thread may change the view; every later open and create
// reads it through viewFlag.
std::atomic<int> selectedView{static_cast<int>(SystemInfo::View::Own)};

// Own adds no flag, so keys open in the view that matches the process's own bitness.
REGSAM viewFlag()
{
    switch (static_cast<SystemInfo::View>(selectedView.load())) {
    case SystemInfo::View::Bits32:
        return KEY_WOW64_32KEY;
    case SystemInfo::View::Bits64:
        return KEY_WOW64_64KEY;
    case SystemInfo::View::Own:
        break;
    }
    return 0;
}

// The armed test plan; `faultsArmed` keeps the unarmed path to one atomic load.
std::atomic<bool> faultsArmed{false};
std::mutex faultLock;
SystemInfo::FaultPlan faultPlan;

enum class Right { QueryValue, SetValue, CreateKey };

// The plan applies only to keys whose path ends with keyPathEndsWith, compared without regard to
// case. For example, "SOFTWARE\Vorlix\Resources" matches the ending "resources", and the refuse
// flag of the requested right then decides.
bool refusedByPlan(const std::string& keyPath, Right right)
{
    if (!faultsArmed) {
        return false;
    }
    std::lock_guard<std::mutex> guard(faultLock);
    const std::string& end = faultPlan.keyPathEndsWith;
    if (keyPath.size() < end.size()) {
        return false;
    }
    const size_t from = keyPath.size() - end.size();
    for (size_t i = 0; i < end.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(keyPath[from + i])) !=
            std::tolower(static_cast<unsigned char>(end[i]))) {
            return false;
        }
    }
    switch (right) {
    case Right::QueryValue:
        return faultPlan.refuseQueryValue;
    case Right::SetValue:
        return faultPlan.refuseSetValue;
    case Right::CreateKey:
        return faultPlan.refuseCreateKey;
    }
    return false;
}

std::map<std::string, HKEY>& rootTable()
{
    // Built once, guarded, so that any thread may be the first to need it.
    static std::map<std::string, HKEY> table;
    static std::once_flag built;
    std::call_once(built, [] {
        table["HKEY_CLASSES_ROOT"] = HKEY_CLASSES_ROOT;
        table["HKEY_CURRENT_USER"] = HKEY_CURRENT_USER;
        table["HKEY_LOCAL_MACHINE"] = HKEY_LOCAL_MACHINE;
        table["HKEY_USERS"] = HKEY_USERS;
        table["HKEY_CURRENT_CONFIG"] = HKEY_CURRENT_CONFIG;
    });
    return table;
}

// Starts as HKEY_LOCAL_MACHINE. Only selectRoot writes it, and only with names found in rootTable,
// so the at() in currentRootKey always finds its entry.
std::string& rootName()
{
    static std::string name = "HKEY_LOCAL_MACHINE";
    return name;
}

HKEY currentRootKey()
{
    return rootTable().at(rootName());
}

// A planned refusal returns ERROR_ACCESS_DENIED before the registry is touched, so callers see it
// as the system's own refusal; `key` changes only on success.
LONG openKey(HKEY root, const std::string& keyPath, REGSAM access, RegKey& key)
{
    if (((access & KEY_QUERY_VALUE) != 0 && refusedByPlan(keyPath, Right::QueryValue)) ||
        ((access & KEY_SET_VALUE) != 0 && refusedByPlan(keyPath, Right::SetValue))) {
        return ERROR_ACCESS_DENIED;
    }
    HKEY opened = nullptr;
    const LONG status = RegOpenKeyExA(root, keyPath.c_str(), 0, access | viewFlag(), &opened);
    if (status == ERROR_SUCCESS) {
        key = RegKey(opened);
    }
    return status;
}

// Opens the key, creating it when it is missing; the rights asked for are those of the open.
LONG openOrCreateKey(HKEY root, const std::string& keyPath, REGSAM access, RegKey& key)
{
    const LONG status = openKey(root, keyPath, access, key);
    // Only a missing key is created; a refusal or any other failure of the open is returned
    // unchanged.
    if (status != ERROR_FILE_NOT_FOUND) {
        return status;
    }
    if (refusedByPlan(keyPath, Right::CreateKey)) {
        return ERROR_ACCESS_DENIED;
    }
    HKEY created = nullptr;
    // RegCreateKeyExA also opens the key if another process created it after the open failed.
    const LONG made = RegCreateKeyExA(root, keyPath.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                      access | viewFlag(), nullptr, &created, nullptr);
    if (made == ERROR_SUCCESS) {
        key = RegKey(created);
    }
    return made;
}

bool openForReading(HKEY root, const std::string& keyPath, RegKey& key)
{
    return openKey(root, keyPath, kReadAccess, key) == ERROR_SUCCESS;
}

int setValueUnder(HKEY root, const std::string& keyPath, const std::string& valueName, DWORD type,
                  const void* bytes, uint32_t byteCount)
{
    // Any failure, whether of the open, the create or the write, maps to 1.
    RegKey key;
    if (openOrCreateKey(root, keyPath, kWriteAccess, key) != ERROR_SUCCESS) {
        return 1;
    }
    const LONG status =
        RegSetValueExA(key.get(), valueName.c_str(), 0, type, static_cast<const BYTE*>(bytes), byteCount);
    return status == ERROR_SUCCESS ? 0 : 1;
}

// The text of a string value, without its closing NULs: 0 read, 1 out of memory, 2 missing, 3 of
// another type (`plain`: anything but REG_SZ).
int queryText(HKEY key, const std::string& valueName, bool plain, std::string& out)
{
    std::vector<char> buffer;
    DWORD type = 0;
    DWORD size = kFirstBufferSize;
    LONG status = ERROR_MORE_DATA;
    // RegQueryValueExA reports ERROR_MORE_DATA with `size` set to what the value needs, so the
    // next pass allocates exactly that; a value that grows in between only costs another pass.
    while (status == ERROR_MORE_DATA) {
        try {
            buffer.assign(size, '\0');
        } catch (const std::bad_alloc&) {
            return 1;
        }
        size = static_cast<DWORD>(buffer.size());
        status = RegQueryValueExA(key, valueName.c_str(), nullptr, &type,
                                  reinterpret_cast<BYTE*>(buffer.data()), &size);
    }
    // A missing value and any other read failure both yield 2.
    if (status != ERROR_SUCCESS) {
        return 2;
    }
    if (plain ? type != REG_SZ : type != REG_SZ && type != REG_EXPAND_SZ && type != REG_MULTI_SZ) {
        return 3;
    }
    // Every trailing NUL is removed, so a multi-string "a\0b\0\0" comes back as "a\0b" with its
    // inner separator kept.
    size_t length = size <= buffer.size() ? size : buffer.size();
    while (length > 0 && buffer[length - 1] == '\0') {
        --length;
    }
    out.assign(buffer.data(), length);
    return 0;
}

// The owner and access list of an open key, as SDDL.
bool keyAccessText(HKEY key, std::string& sddl)
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(key, SE_REGISTRY_KEY, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr,
                        nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
        return false;
    }
    LocalMemory ownedDescriptor(descriptor);
    char* text = nullptr;
    if (!ConvertSecurityDescriptorToStringSecurityDescriptorA(
            descriptor, SDDL_REVISION_1, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &text,
            nullptr)) {
        return false;
    }
    LocalMemory ownedText(text);
    sddl = text;
    return true;
}

} // namespace

// static
bool SystemInfo::selectRoot(const std::string& newRoot)
{
    // Names match exactly, case included; an unknown name leaves the current root unchanged.
    if (rootTable().count(newRoot) == 0) {
        return false;
    }
    rootName() = newRoot;
    return true;
}

// static
const std::string& SystemInfo::currentRoot()
{
    return rootName();
}

// static
int SystemInfo::getRegString(const std::string& keyPath, const std::string& valueName, std::string& out)
{
    // One budget per top-level read is shared by reference with every nested read. It bounds the
    // total registry reads of an expansion however the references branch.
    int lookupsLeft = maxExpansionLookups;
    return readString(keyPath, valueName, out, 0, lookupsLeft);
}

// static
int SystemInfo::readString(const std::string& keyPath, const std::string& valueName, std::string& out,
                           int depth, int& lookupsLeft)
{
    RegKey key;
    // Returns 2 when the key cannot be opened for reading, the same code as for a missing value;
    // other nonzero codes come from queryText.
    if (!openForReading(currentRootKey(), keyPath, key)) {
        return 2;
    }
    std::string text;
    const int result = queryText(key.get(), valueName, false, text);
    if (result != 0) {
        return result;
    }
    expandReferences(text, depth, lookupsLeft);
    out = text;
    return 0;
}

// static
int SystemInfo::getGuardedText(const std::string& keyPath, const std::string& valueName, std::string& text,
                               std::string& sddl)
{
    // Always reads under HKEY_LOCAL_MACHINE, whatever root is selected, and accepts only REG_SZ.
    // Returns 2 for a missing key or value, 4 for a key that could not be opened and 5 when the
    // access text cannot be made; `text` is set only on 0.
    HKEY opened = nullptr;
    // The key itself, never where a link would lead: the value and the list come from one key.
    const LONG status = RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath.c_str(), REG_OPTION_OPEN_LINK,
                                      KEY_QUERY_VALUE | READ_CONTROL | viewFlag(), &opened);
    if (status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND) {
        return 2;
    }
    if (status != ERROR_SUCCESS) {
        return 4;
    }
    RegKey key(opened);
    std::string value;
    const int result = queryText(key.get(), valueName, true, value);
    if (result != 0) {
        return result;
    }
    if (!keyAccessText(key.get(), sddl)) {
        return 5;
    }
    text = value;
    return 0;
}

// static
void SystemInfo::expandReferences(std::string& text, int depth, int& lookupsLeft)
{
    size_t pos = 0;
    for (;;) {
        const size_t open = text.find("${", pos);
        // An empty reference at the very end of the text is left alone.
        if (open == std::string::npos || text.size() < 3 || open >= text.size() - 3) {
            return;
        }
        const size_t close = text.find('}', open);
        if (close == std::string::npos) {
            return;
        }
        // The name is what stands between "${" and the next "}": in "dir=${Home}/x", open is 4,
        // close is 10 and the name is "Home", which is read from productKey under the current
        // root.
        const std::string name = text.substr(open + 2, close - open - 2);
        std::string value;
        // Past the bounds the reference stays, which ends self-references.
        if (depth < maxExpansionDepth && lookupsLeft > 0 &&
            (--lookupsLeft, readString(productKey, name, value, depth + 1, lookupsLeft) == 0)) {
            text = text.substr(0, open) + value + text.substr(close + 1);
        }
        pos = close;
    }
}

// static
int SystemInfo::getRegNumber(const std::string& keyPath, const std::string& valueName, int32_t& out)
{
    RegKey key;
    if (!openForReading(currentRootKey(), keyPath, key)) {
        return 2;
    }
    // With this fixed buffer, a value longer than kFirstBufferSize bytes fails the query and is
    // reported as 2, like a missing value.
    BYTE buffer[kFirstBufferSize] = {};
    DWORD type = 0;
    DWORD size = sizeof buffer;
    if (RegQueryValueExA(key.get(), valueName.c_str(), nullptr, &type, buffer, &size) != ERROR_SUCCESS) {
        return 2;
    }
    // Only a REG_DWORD of exactly four bytes counts; anything else yields 3.
    if (type != REG_DWORD || size != sizeof(uint32_t)) {
        return 3;
    }
    uint32_t raw = 0;
    static_assert(sizeof raw == 4, "registry numbers are 32-bit");
    // Bytes are combined least significant first, so {0x01, 0x00, 0x00, 0x80} gives 0x80000001,
    // stored as -2147483647.
    raw = static_cast<uint32_t>(buffer[0]) | (static_cast<uint32_t>(buffer[1]) << 8) |
          (static_cast<uint32_t>(buffer[2]) << 16) | (static_cast<uint32_t>(buffer[3]) << 24);
    out = static_cast<int32_t>(raw);
    return 0;
}

// static
int SystemInfo::setRegValue(const std::string& keyPath, const std::string& valueName, uint32_t type,
                            const void* bytes, uint32_t byteCount)
{
    // Writes under the current root and creates a missing key; any failure yields 1.
    return setValueUnder(currentRootKey(), keyPath, valueName, type, bytes, byteCount);
}

// static
int SystemInfo::setRegString(const std::string& keyPath, const std::string& valueName,
                             const std::string& value)
{
    // The stored byte count leaves out the terminating zero.
    return setRegValue(keyPath, valueName, REG_SZ, value.c_str(), static_cast<uint32_t>(value.size()));
}

// static
int SystemInfo::setRegNumber(const std::string& keyPath, const std::string& valueName, int32_t value)
{
    return setRegValue(keyPath, valueName, REG_DWORD, &value, sizeof value);
}

// static
int SystemInfo::getProductString(const std::string& valueName, std::string& out)
{
    // Goes through getRegString, so ${name} references in the value are expanded; getProductNumber
    // reads its value as stored.
    return getRegString(productKey, valueName, out);
}

// static
int SystemInfo::getProductNumber(const std::string& valueName, int32_t& out)
{
    return getRegNumber(productKey, valueName, out);
}

// static
int SystemInfo::setProductString(const std::string& valueName, const std::string& value)
{
    return setRegString(productKey, valueName, value);
}

// static
void SystemInfo::selectView(View view)
{
    // Process-wide: every later open and create in this file, from any thread, uses the new view.
    selectedView = static_cast<int>(view);
}

// static
SystemInfo::View SystemInfo::currentView()
{
    return static_cast<View>(selectedView.load());
}

// static
int SystemInfo::viewBits(View view)
{
    // Own reports the bitness this code was built for: 64 under _WIN64 and 32 otherwise.
    switch (view) {
    case View::Bits32:
        return 32;
    case View::Bits64:
        return 64;
    case View::Own:
        break;
    }
#if defined(_WIN64)
    return 64;
#else
    return 32;
#endif
}

// static
bool SystemInfo::keyExists(const std::string& keyPath)
{
    // A key that exists but refuses query-value rights, or that the fault plan refuses, also reads
    // as absent.
    RegKey key;
    return openForReading(currentRootKey(), keyPath, key);
}

// static
int SystemInfo::probeValueRights(const std::string& keyPath, std::string& refused, uint32_t& error)
{
    // On success, `refused` and `error` are left untouched. After a failure, `error` keeps the
    // status of the combined open, and a read-only open then names the right. A missing key means
    // it could not be created; a refused read means Query Value; a read that works leaves Set
    // Value.
    HKEY root = currentRootKey();
    RegKey key;
    const LONG status = openOrCreateKey(root, keyPath, KEY_QUERY_VALUE | KEY_SET_VALUE, key);
    if (status == ERROR_SUCCESS) {
        return 0;
    }
    error = static_cast<uint32_t>(status);
    RegKey probe;
    const LONG reading = openKey(root, keyPath, KEY_QUERY_VALUE, probe);
    if (reading == ERROR_FILE_NOT_FOUND) {
        refused = "Create Subkey";
    } else if (reading != ERROR_SUCCESS) {
        refused = "Query Value";
    } else {
        refused = "Set Value";
    }
    return 1;
}

// static
int SystemInfo::getUserProductString(const std::string& valueName, std::string& out)
{
    // Always reads under HKEY_CURRENT_USER and, unlike getProductString, expands no references;
    // `out` changes only when the result is 0.
    RegKey key;
    if (!openForReading(rootTable().at(kUserRoot), productKey, key)) {
        return 2;
    }
    std::string text;
    const int result = queryText(key.get(), valueName, false, text);
    if (result == 0) {
        out = text;
    }
    return result;
}

// static
int SystemInfo::setUserProductString(const std::string& valueName, const std::string& value)
{
    return setValueUnder(rootTable().at(kUserRoot), productKey, valueName, REG_SZ, value.c_str(),
                         static_cast<uint32_t>(value.size()));
}

// static
void SystemInfo::armFaults(const FaultPlan& plan)
{
    // The plan is stored under the lock before the flag goes up, and refusedByPlan takes the same
    // lock after seeing the flag, so a reader never sees a half-copied plan.
    std::lock_guard<std::mutex> guard(faultLock);
    faultPlan = plan;
    faultsArmed = true;
}

// static
void SystemInfo::disarmFaults()
{
    std::lock_guard<std::mutex> guard(faultLock);
    faultsArmed = false;
    faultPlan = FaultPlan();
}

// static
std::string SystemInfo::errorText(uint32_t error)
{
    char buffer[512] = {};
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                        error, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), buffer,
                                        static_cast<DWORD>(sizeof buffer), nullptr);
    // FormatMessageA returns 0 on failure, which gives an empty text and the "Error N" fallback; a
    // length at or above the buffer size is treated the same way.
    std::string text(buffer, length < sizeof buffer ? length : 0);
    // Every byte at or below a space is stripped from the end, so the CR LF that ends a system
    // message is removed.
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') {
        text.pop_back();
    }
    return text.empty() ? "Error " + std::to_string(error) : text;
}

} // namespace Vorlix
