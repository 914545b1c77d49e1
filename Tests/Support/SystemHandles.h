// SystemHandles.h - the handles a process holds, from the system's handle table.
//
// Win32-only test and tool code: the soak runs count a watchdog's handles with it, the tests take
// a program's own mailslot handle from it to read the mailslot's access list.
#pragma once

#include "Foundation/Win32.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

namespace TestSupport {

// Calls `visit` with the value of each handle process `processId` holds, as that process knows it.
// False when the table cannot be read. The table is ntdll's class 16: a count padded to the
// entries' alignment, then one entry per handle of the system.
inline bool forEachHandleOf(uint32_t processId, const std::function<void(HANDLE)>& visit)
{
    struct Entry {
        ULONG process;
        UCHAR type;
        UCHAR flags;
        USHORT handle;
        PVOID object;
        ACCESS_MASK access;
    };
    using Query = LONG(WINAPI*)(ULONG, PVOID, ULONG, PULONG);
    const auto query = reinterpret_cast<Query>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQuerySystemInformation")));
    if (query == nullptr) {
        return false;
    }
    constexpr LONG kTooSmall = static_cast<LONG>(0xC0000004L);
    std::vector<char> buffer(1u << 20);
    ULONG length = 0;
    LONG status = 0;
    while ((status = query(16, buffer.data(), static_cast<ULONG>(buffer.size()), &length)) == kTooSmall &&
           buffer.size() < (64u << 20)) {
        buffer.resize(buffer.size() * 2);
    }
    if (status != 0) {
        return false;
    }
    ULONG count = 0;
    std::memcpy(&count, buffer.data(), sizeof count);
    const size_t first = sizeof(ULONG_PTR);
    const size_t fits = (buffer.size() - first) / sizeof(Entry);
    for (size_t i = 0; i < count && i < fits; ++i) {
        Entry entry{};
        std::memcpy(&entry, buffer.data() + first + i * sizeof(Entry), sizeof entry);
        if (entry.process == processId) {
            visit(reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(entry.handle)));
        }
    }
    return true;
}

} // namespace TestSupport
