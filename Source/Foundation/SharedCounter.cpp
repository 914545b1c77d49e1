// SharedCounter.cpp - the shared counter over a named mapping of the paging file.
//
// Win32-only.
#include "Foundation/SharedCounter.h"

#include "Foundation/Win32.h"

namespace Vorlix {

struct SharedCounter::Platform {
    KernelHandle mapping;
    MappedView view;
    volatile LONG* counter = nullptr;
};

SharedCounter::SharedCounter(const std::string& name) : platform(new Platform)
{
    std::string objectName = name;
    for (char& c : objectName) {
        if (c == '/' || c == '\\') {
            c = '_'; // a kernel object name cannot contain a backslash
        }
    }
    platform->mapping = KernelHandle(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                                        sizeof(LONG), objectName.c_str()));
    if (!platform->mapping) {
        return;
    }
    platform->view = MappedView(MapViewOfFile(platform->mapping.get(), FILE_MAP_WRITE, 0, 0, sizeof(LONG)));
    if (!platform->view) {
        platform->mapping.close();
        return;
    }
    // A new mapping of the paging file is zero-filled.
    platform->counter = static_cast<volatile LONG*>(platform->view.get());
}

SharedCounter::~SharedCounter() = default;

bool SharedCounter::isOpen() const
{
    return platform->counter != nullptr;
}

uint32_t SharedCounter::value() const
{
    if (platform->counter == nullptr) {
        return 0;
    }
    return static_cast<uint32_t>(InterlockedCompareExchange(platform->counter, 0, 0));
}

void SharedCounter::increment()
{
    if (platform->counter != nullptr) {
        InterlockedIncrement(platform->counter);
    }
}

} // namespace Vorlix
