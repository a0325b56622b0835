/*
 * Decides whether two paths reach one file and whether a path may be overwritten by an output. On
 * Windows, identify opens a handle that asks for no access rights and reads the volume serial
 * number and file index; elsewhere stat gives the device and inode. A path that cannot be opened
 * or stat'ed never counts as the same file, and as an output destination it raises no error.
 */
#include "file_identity.h"

#include "common/error.h"

#ifdef _WIN32
#include "common/utf8.h"
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace scramble_tool {

namespace {

#ifdef _WIN32
struct Identity {
    DWORD volume;
    DWORD index_high;
    DWORD index_low;
    DWORD attributes;
};

bool identify(const std::string& path, Identity& identity) {
    // No access rights are asked for: this only reads the file's identity.
    HANDLE handle = CreateFileW(disc::widen(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = GetFileInformationByHandle(handle, &info) != 0;
    // The handle is closed before the result is checked, so it is closed whether or not the query
    // worked.
    CloseHandle(handle);
    if (!known)
        return false;
    identity = {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow, info.dwFileAttributes};
    return true;
}
#endif

} // namespace

bool same_file(const std::string& first, const std::string& second) {
#ifdef _WIN32
    Identity a{};
    Identity b{};
    // Only the volume and both halves of the file index decide the match; the attributes play no
    // part.
    return identify(first, a) && identify(second, b) && a.volume == b.volume && a.index_high == b.index_high &&
           a.index_low == b.index_low;
#else
    struct stat a {};
    struct stat b {};
    return ::stat(first.c_str(), &a) == 0 && ::stat(second.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
#endif
}

void check_output_destination(const std::string& path) {
#ifdef _WIN32
    const DWORD attributes = GetFileAttributesW(disc::widen(path).c_str());
    // A path that does not exist (or cannot be queried) has nothing to replace, so no error is
    // raised.
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        throw disc::file_error(path, "is a folder, not a file");
    if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0)
        throw disc::file_error(path, "is a device, not a file");
#else
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return;
    if (S_ISDIR(info.st_mode))
        throw disc::file_error(path, "is a folder, not a file");
    // Anything that is neither a folder nor a regular file, such as a device, pipe or socket, is
    // refused.
    if (!S_ISREG(info.st_mode))
        throw disc::file_error(path, "is not a regular file (a device or a pipe); it is not replaced");
#endif
}

} // namespace scramble_tool
