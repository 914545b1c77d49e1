// FileOps.cpp - file system access through Win32.
//
// Win32-only.
#include "File/FileOps.h"

#include "File/FileFaults.h"

#include "Foundation/Win32.h"

#include <fcntl.h>
#include <io.h>

namespace Vorlix {

namespace {

struct AttributeMapping {
    uint16_t bit;
    DWORD platform;
    bool settable;
};

const AttributeMapping kAttributes[] = {
    {ATTR_ARCHIVE, FILE_ATTRIBUTE_ARCHIVE, true},      {ATTR_COMPRESSED, FILE_ATTRIBUTE_COMPRESSED, false},
    {ATTR_DIRECTORY, FILE_ATTRIBUTE_DIRECTORY, false}, {ATTR_ENCRYPTED, FILE_ATTRIBUTE_ENCRYPTED, false},
    {ATTR_HIDDEN, FILE_ATTRIBUTE_HIDDEN, true},        {ATTR_OFFLINE, FILE_ATTRIBUTE_OFFLINE, true},
    {ATTR_READONLY, FILE_ATTRIBUTE_READONLY, true},    {ATTR_SYSTEM, FILE_ATTRIBUTE_SYSTEM, true},
    {ATTR_TEMPORARY, FILE_ATTRIBUTE_TEMPORARY, true},  {ATTR_NORMAL, FILE_ATTRIBUTE_NORMAL, true},
    {ATTR_SPARSE, FILE_ATTRIBUTE_SPARSE_FILE, false},
};

// Converts a file time to UTC calendar fields; when the system cannot convert it, the answer is
// the fields of DateTime(0) instead.
DateFields utcFieldsOf(const FILETIME& time)
{
    SYSTEMTIME system{};
    if (!FileTimeToSystemTime(&time, &system)) {
        return DateTime(0).fields();
    }
    DateFields f;
    f.year = system.wYear;
    f.month = system.wMonth;
    f.day = system.wDay;
    // SYSTEMTIME counts weekdays from Sunday as 0; shifting by six makes Monday 0 and Sunday 6
    // (Sunday: (0 + 6) % 7 = 6, Monday: (1 + 6) % 7 = 0).
    f.weekday = (system.wDayOfWeek + 6) % 7;
    f.hour = system.wHour;
    f.minute = system.wMinute;
    f.second = system.wSecond;
    f.isLocal = 0;
    return f;
}

} // namespace

namespace FileOps {

bool exists(const std::string& path)
{
    if (path.empty()) {
        return false;
    }
    // A path ending in a colon, such as "C:", is taken as a drive letter.
    if (path.back() == ':') {
        // A drive: asked of the drive type alone, without touching its content. Both "unknown"
        // (0) and "no such root" (1, what an absent drive letter answers) mean there is none.
        const UINT type = GetDriveTypeA(path.c_str());
        return type != DRIVE_UNKNOWN && type != DRIVE_NO_ROOT_DIR;
    }
    FileInfo info;
    return fileInfo(path, info);
}

// A failed search still sets info.exists to false, so the caller can rely on that field either
// way.
bool fileInfo(const std::string& path, FileInfo& info)
{
    WIN32_FIND_DATAA found{};
    FindHandle search(FindFirstFileA(path.c_str(), &found));
    if (!search) {
        info.exists = false;
        return false;
    }
    info.exists = true;
    search.close();

    char full[MAX_PATH] = {};
    const DWORD length = GetFullPathNameA(path.c_str(), MAX_PATH, full, nullptr);
    // GetFullPathNameA answers 0 on failure and the needed size when MAX_PATH is too small, so
    // both leave fullPath empty instead of cutting it short.
    info.fullPath = (length > 0 && length < MAX_PATH) ? std::string(full, length) : std::string();

    info.attributes = 0;
    // Only the platform bits listed in kAttributes are carried over; any other attribute of the
    // file is dropped.
    for (const auto& a : kAttributes) {
        if ((found.dwFileAttributes & a.platform) != 0) {
            info.attributes = static_cast<uint16_t>(info.attributes | a.bit);
        }
    }
    info.created = utcFieldsOf(found.ftCreationTime);
    info.lastAccess = utcFieldsOf(found.ftLastAccessTime);
    info.lastWrite = utcFieldsOf(found.ftLastWriteTime);
    // The size comes in two 32-bit halves: high 1 and low 5 give 4294967301 bytes.
    info.size = (static_cast<uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
    return true;
}

bool copyFile(const std::string& from, const std::string& to, bool overwrite)
{
    // When FileFaults::copyFails answers true for the destination, the copy is reported as failed
    // without touching the file system.
    if (FileFaults::copyFails(to)) {
        return false;
    }
    // CopyFileA takes "fail if it exists", the reverse of `overwrite`.
    return CopyFileA(from.c_str(), to.c_str(), overwrite ? FALSE : TRUE) != FALSE;
}

bool moveFile(const std::string& from, const std::string& to, bool replace)
{
    if (replace) {
        // Copying is allowed so the move also works across volumes, and write-through makes the
        // call return only after the move has reached the disk.
        return MoveFileExA(from.c_str(), to.c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH) !=
               FALSE;
    }
    // Without `replace`, MoveFileA fails when the destination already exists.
    return MoveFileA(from.c_str(), to.c_str()) != FALSE;
}

uint32_t lastError()
{
    return GetLastError();
}

bool deleteFile(const std::string& path)
{
    return DeleteFileA(path.c_str()) != FALSE;
}

bool createDirectory(const std::string& path)
{
    return CreateDirectoryA(path.c_str(), nullptr) != FALSE;
}

// Bits marked as not settable (compressed, directory, encrypted, sparse) are ignored, since they
// cannot be set through SetFileAttributesA.
bool setAttributes(const std::string& path, uint16_t bits)
{
    DWORD platform = 0;
    for (const auto& a : kAttributes) {
        if (a.settable && (bits & a.bit) != 0) {
            platform |= a.platform;
        }
    }
    return SetFileAttributesA(path.c_str(), platform) != FALSE;
}

std::vector<DirEntry> listDirectory(const std::string& directory, const std::string& pattern)
{
    std::string search = directory;
    // An empty directory leaves the pattern to be searched relative to the current directory.
    if (!search.empty()) {
        FileUtils::addTrailingSeparator(search);
    }
    search += pattern;
    std::vector<DirEntry> entries;
    WIN32_FIND_DATAA found{};
    FindHandle handle(FindFirstFileA(search.c_str(), &found));
    if (!handle) {
        return entries;
    }
    do {
        entries.push_back(
            DirEntry{found.cFileName, (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0});
    } while (FindNextFileA(handle.get(), &found));
    return entries;
}

bool truncateFile(const std::string& path, uint64_t size)
{
    FileHandle opened(CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!opened) {
        return false;
    }
    LARGE_INTEGER length{};
    if (!GetFileSizeEx(opened.get(), &length)) {
        return false;
    }
    // A file that is not longer than `size` is left as it is and counts as success: a 100-byte
    // file cut to 200 is not grown.
    if (static_cast<uint64_t>(length.QuadPart) <= size) {
        return true;
    }
    LARGE_INTEGER end{};
    end.QuadPart = static_cast<LONGLONG>(size);
    return SetFilePointerEx(opened.get(), end, nullptr, FILE_BEGIN) != 0 && SetEndOfFile(opened.get()) != 0;
}

int openShared(const std::string& path, int32_t mode, bool renamable)
{
    DWORD access = GENERIC_READ | GENERIC_WRITE;
    DWORD disposition = OPEN_EXISTING;
    int flags = 0;
    switch (mode) {
    case 1:
        access = GENERIC_READ;
        flags = _O_RDONLY;
        break;
    case 2:
        access = GENERIC_WRITE;
        disposition = CREATE_ALWAYS;
        break;
    case 3:
        access = GENERIC_WRITE;
        disposition = OPEN_ALWAYS;
        flags = _O_APPEND;
        break;
    case 4:
        break;
    case 5:
        disposition = CREATE_ALWAYS;
        break;
    case 6:
        disposition = OPEN_ALWAYS;
        flags = _O_APPEND;
        break;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    // Deletion is shared only for reading or with `renamable`; otherwise another process cannot
    // rename or remove the file while the descriptor is open.
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | (mode == 1 || renamable ? FILE_SHARE_DELETE : 0);
    FileHandle opened(
        CreateFileA(path.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!opened) {
        return -1;
    }
    // The descriptor owns the handle from here on: closing it closes the handle.
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(opened.get()), flags);
    if (descriptor < 0) {
        return -1;
    }
    // The handle is released only once the descriptor owns it; if _open_osfhandle fails, `opened`
    // still closes it on return.
    opened.release();
    return descriptor;
}

void closeDescriptor(int descriptor)
{
    if (descriptor >= 0) {
        _close(descriptor);
    }
}

bool sameFile(int descriptor, const std::string& path)
{
    const intptr_t handle = _get_osfhandle(descriptor);
    BY_HANDLE_FILE_INFORMATION open{};
    // A descriptor whose file cannot be asked answers true, because there is nothing to compare
    // with.
    if (handle == -1 || !GetFileInformationByHandle(reinterpret_cast<HANDLE>(handle), &open)) {
        return true;
    }
    // Access 0 asks only for file information, and full sharing means this check never blocks
    // other holders of the file.
    FileHandle named(CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    BY_HANDLE_FILE_INFORMATION atPath{};
    if (!named || !GetFileInformationByHandle(named.get(), &atPath)) {
        return false;
    }
    // The volume serial and the 64-bit file index together identify the file, whatever name it now
    // has.
    return open.dwVolumeSerialNumber == atPath.dwVolumeSerialNumber &&
           open.nFileIndexHigh == atPath.nFileIndexHigh && open.nFileIndexLow == atPath.nFileIndexLow;
}

bool syncDescriptor(int descriptor)
{
    const intptr_t handle = _get_osfhandle(descriptor);
    return handle != -1 && FlushFileBuffers(reinterpret_cast<HANDLE>(handle)) != FALSE;
}

struct ExclusiveFile::Platform {
    FileHandle handle;
};

ExclusiveFile::ExclusiveFile(const std::string& path) : platform(std::make_unique<Platform>())
{
    // CREATE_NEW fails when the name already exists, leaving the handle invalid so that isOpen()
    // is false; leaving out FILE_SHARE_DELETE keeps others from removing or renaming the file
    // while it is held.
    platform->handle =
        FileHandle(CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
}

// The destructor is defined here because Platform is a complete type only in this file, and
// unique_ptr needs that to destroy it.
ExclusiveFile::~ExclusiveFile() = default;

bool ExclusiveFile::isOpen() const
{
    return platform->handle.valid();
}

void ExclusiveFile::close()
{
    platform->handle.close();
}

} // namespace FileOps

} // namespace Vorlix
