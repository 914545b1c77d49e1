// StandardOutput.cpp - writing to a window program's standard output or its starter's console.
//
// Win32-only.
#include "Foundation/StandardOutput.h"

#include "Foundation/Win32.h"

namespace Vorlix {

namespace {

// Whether a standard handle names something that can be written to: a window program's handles
// are null unless its starter handed some over, and an inherited value may name nothing here.
bool isUsableHandle(HANDLE handle)
{
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    SetLastError(NO_ERROR);
    return GetFileType(handle) != FILE_TYPE_UNKNOWN || GetLastError() == NO_ERROR;
}

bool writeAll(HANDLE output, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        const size_t left = text.size() - done;
        const DWORD chunk = left > 65536 ? 65536 : static_cast<DWORD>(left);
        DWORD written = 0;
        if (!WriteFile(output, text.data() + done, chunk, &written, nullptr) || written == 0) {
            return false;
        }
        done += written;
    }
    return true;
}

} // namespace

bool writeToStandardOutput(const std::string& text)
{
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (isUsableHandle(output)) {
        return writeAll(output, text);
    }
    // An earlier call may have attached already; the attach then fails with access denied.
    if (!AttachConsole(ATTACH_PARENT_PROCESS) && GetLastError() != ERROR_ACCESS_DENIED) {
        return false;
    }
    FileHandle console(CreateFileA("CONOUT$", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    return console.valid() && writeAll(console.get(), text);
}

} // namespace Vorlix
