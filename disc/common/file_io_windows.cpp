// The tools' file access on Windows: wide-character paths (names keep their spelling whatever the
// ANSI code page) and a console control handler for the interrupt clean-up.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "console.h"
#include "error.h"
#include "file_io.h"
#include "file_io_native.h"
#include "utf8.h"

namespace disc {

namespace {

constexpr std::int64_t kFileTimeTicksPerSecond = 10000000;
constexpr std::int64_t kFileTimeToUnixEpochSeconds = 11644473600;

// Opens anything at `path`, folders too, only to ask what it is.
FileHandle open_for_query(const std::string& path) {
    HANDLE handle = CreateFileW(widen(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    return handle == INVALID_HANDLE_VALUE ? FileHandle() : FileHandle(handle, path);
}

FileIdentity identity_of(const BY_HANDLE_FILE_INFORMATION& info) {
    return {info.dwVolumeSerialNumber,
            (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

// Why the open file is not one a tool may read or replace; empty when it is a plain file.
// `info` is what the system says of the file, null when it said nothing.
std::string not_a_file_reason(const FileHandle& file, const BY_HANDLE_FILE_INFORMATION* info) {
    if (info != nullptr && (info->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return "is a folder, not a file";
    switch (GetFileType(file.native())) {
    case FILE_TYPE_DISK:
        return {};
    case FILE_TYPE_CHAR:
        return "is a device, not a file";
    case FILE_TYPE_PIPE:
        return "is a pipe, not a file";
    default:
        return "is not a regular file";
    }
}

std::string not_a_file_reason(const FileHandle& file) {
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = GetFileInformationByHandle(file.native(), &info) != 0;
    return not_a_file_reason(file, known ? &info : nullptr);
}

FileStamp stamp_of(const BY_HANDLE_FILE_INFORMATION& info) {
    const std::uint64_t ticks = (static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                                info.ftLastWriteTime.dwLowDateTime;
    return {(static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow,
            static_cast<std::int64_t>(ticks / kFileTimeTicksPerSecond) - kFileTimeToUnixEpochSeconds,
            static_cast<std::uint32_t>(ticks % kFileTimeTicksPerSecond) * 100u};
}

// What the caller knows of the file before it is opened.
enum class Known { nothing, regular_by_scan };

// Opens an existing regular file; folders, devices and pipes are refused by name. `system_path` is
// opened, `path` named in messages; `opened`, when given, receives the file's size and time.
FileHandle open_regular_file(const std::string& path, const std::string& system_path, DWORD access, DWORD share,
                             Known known_before = Known::nothing, FileStamp* opened = nullptr) {
    if (known_before == Known::nothing && is_directory(system_path))
        throw file_error(path, "is a folder, not a file");
    HANDLE handle = CreateFileW(widen(system_path).c_str(), access, share, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        native::fail(path);
    FileHandle file(handle, path);
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = GetFileInformationByHandle(file.native(), &info) != 0;
    if (const std::string reason = not_a_file_reason(file, known ? &info : nullptr); !reason.empty())
        throw file_error(path, reason);
    if (opened != nullptr) {
        if (!known)
            native::fail(path);
        *opened = stamp_of(info);
    }
    return file;
}

// ---- removal of the partial output on an interrupt ----
//
// Ctrl+C, Ctrl+Break or a closed console end the process without running destructors, so the
// partial file of the output being written is deleted by a console control handler. A handler can
// reach nothing but globals: the partial file's path is kept in this slot and, for a run of several
// outputs, the finished ones in the next: the only mutable globals the tools need. The first holds
// one path, that of the first AtomicOutputFile alive (the tools write one output at a time); a
// second one open at the same time is not covered.
constexpr std::size_t kPartialPathCapacity = 32768; // the longest path Windows accepts
native::PartialPathSlot<wchar_t, kPartialPathCapacity> partial_on_interrupt;
// The files a run of several has finished, and the folder it made (OutputFileSet).
native::FinishedOutputsSlot<wchar_t> finished_on_interrupt;

BOOL WINAPI delete_partial_on_console_event(DWORD) {
    // Runs on a thread of its own while the main thread may still write: the file was opened with
    // FILE_SHARE_DELETE, so it goes when the process ends and its handle is closed.
    end_progress_line_on_interrupt();
    if (const wchar_t* path = partial_on_interrupt.armed_path())
        DeleteFileW(path);
    // The folder goes only once empty: while the main thread still holds the partial file open,
    // it stays (empty, so the next run takes it).
    finished_on_interrupt.remove([](const wchar_t* path) { DeleteFileW(path); },
                                 [](const wchar_t* path) { RemoveDirectoryW(path); });
    return FALSE; // the default handler then ends the process
}

// Once for both slots: a handler registered twice would run twice.
void install_console_handler() {
    static const bool installed = SetConsoleCtrlHandler(&delete_partial_on_console_event, TRUE) != 0;
    (void)installed;
}

} // namespace

namespace native {

void fail(const std::string& path) { throw file_error(path, last_system_error()); }

NativeHandle invalid_handle() { return INVALID_HANDLE_VALUE; }

bool close_handle(NativeHandle handle) { return CloseHandle(handle) != 0; }

std::uint64_t size(const FileHandle& file) {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.native(), &size))
        fail(file.path());
    return static_cast<std::uint64_t>(size.QuadPart);
}

void seek(const FileHandle& file, std::uint64_t offset) {
    LARGE_INTEGER distance{};
    distance.QuadPart = static_cast<LONGLONG>(offset);
    if (!SetFilePointerEx(file.native(), distance, nullptr, FILE_BEGIN))
        fail(file.path());
}

std::size_t read(const FileHandle& file, std::uint8_t* data, std::size_t size) {
    DWORD got = 0;
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    if (!ReadFile(file.native(), data, want, &got, nullptr))
        fail(file.path());
    return got;
}

// Windows reads into scattered memory only without its cache: the pieces are read as one run into
// the end of the room they span, then moved forward into place. Each piece moves to an address no
// higher than its own, below every piece still to move, so none is overwritten before it moves.
// The offset goes with each read, so threads reading at once do not meet.
std::size_t read_pieces_at(const FileHandle& file, std::uint64_t offset, std::uint8_t* first,
                           std::size_t count, std::size_t piece, std::size_t stride) {
    if (count == 0)
        return 0;
    std::uint8_t* const run = first + (count - 1) * stride + piece - count * piece;
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    if (!ReadFile(file.native(), run, static_cast<DWORD>(std::min<std::size_t>(count * piece, 1u << 30)),
                  &got, &at) &&
        GetLastError() != ERROR_HANDLE_EOF)
        fail(file.path());
    const std::size_t arrived = got;
    for (std::size_t done = 0; done < arrived; done += piece)
        std::memmove(first + done / piece * stride, run + done, std::min(piece, arrived - done));
    return arrived;
}

// NTFS writes a replacing file's data when it sees fit, as any other.
void start_write_back(const FileHandle&, std::uint64_t, std::uint64_t) {}

void write(const FileHandle& file, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        DWORD put = 0;
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
        if (!WriteFile(file.native(), data, want, &put, nullptr))
            fail(file.path());
        if (put == 0) {
            SetLastError(ERROR_DISK_FULL);
            fail(file.path());
        }
        data += put;
        size -= put;
    }
}

unsigned long process_id() { return GetCurrentProcessId(); }

std::size_t last_separator(const std::string& path) { return path.find_last_of("/\\:"); }

NativeHandle create_new_file(const std::string& path, bool& exists) {
    // FILE_SHARE_DELETE lets the console control handler delete it while it is open.
    HANDLE handle = CreateFileW(widen(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    exists = handle == INVALID_HANDLE_VALUE &&
             (GetLastError() == ERROR_FILE_EXISTS || GetLastError() == ERROR_ALREADY_EXISTS);
    return handle;
}

void flush_before_rename(const FileHandle& file) {
    if (!FlushFileBuffers(file.native()))
        fail(file.path());
}

bool rename_replacing(const std::string& from, const std::string& to) {
    return MoveFileExW(widen(from).c_str(), widen(to).c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

InPlaceTarget in_place_target(const std::string& path) {
    const FileHandle file = open_for_query(path); // through a symbolic link, to the file itself
    if (!file.is_open())
        fail(path);
    if (const std::string reason = not_a_file_reason(file); !reason.empty())
        throw file_error(path, reason);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file.native(), &info))
        fail(path);
    if (info.nNumberOfLinks > 1)
        throw hard_links_error(path, info.nNumberOfLinks);
    // The new contents go to the file itself, by its final path: a symbolic link at the name (or
    // on the way) stays as it was. Replacing through a link would replace the link, and some
    // systems then delete the file it points to.
    InPlaceTarget target{path};
    std::wstring final_path(MAX_PATH, L'\0');
    DWORD length = GetFinalPathNameByHandleW(file.native(), final_path.data(), static_cast<DWORD>(final_path.size()),
                                             FILE_NAME_NORMALIZED);
    if (length >= final_path.size()) {
        final_path.resize(length + 1);
        length = GetFinalPathNameByHandleW(file.native(), final_path.data(), static_cast<DWORD>(final_path.size()),
                                           FILE_NAME_NORMALIZED);
    }
    if (length == 0 || length >= final_path.size())
        fail(path);
    final_path.resize(length);
    target.path = narrow(final_path);
    return target;
}

void keep_in_place_attributes(const FileHandle&, const InPlaceTarget&) {
    // ReplaceFileW gives the new contents the replaced file's attributes and security.
}

bool replace_in_place(const std::string& from, const std::string& to) {
    return ReplaceFileW(widen(to).c_str(), widen(from).c_str(), nullptr,
                        REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS, nullptr, nullptr) != 0;
}

void delete_quietly(const std::string& path) { DeleteFileW(widen(path).c_str()); }

std::optional<FileIdentity> existing_output_identity(const std::string& output) {
    const FileHandle file = open_for_query(output);
    if (!file.is_open())
        return std::nullopt;
    if (const std::string reason = not_a_file_reason(file); !reason.empty())
        throw file_error(output, reason);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file.native(), &info))
        return std::nullopt;
    return identity_of(info);
}

bool arm_removal_on_interrupt(const std::string& temp_path) {
    install_console_handler();
    return partial_on_interrupt.arm(widen(temp_path));
}

void disarm_removal_on_interrupt() { partial_on_interrupt.disarm(); }

bool arm_set_removal_on_interrupt(const std::vector<std::string>& files, const std::string& folder) {
    install_console_handler();
    std::vector<std::wstring> wide;
    wide.reserve(files.size());
    for (const std::string& file : files)
        wide.push_back(widen(file));
    return finished_on_interrupt.arm(std::move(wide), widen(folder));
}

void set_finished_on_interrupt(std::size_t count) { finished_on_interrupt.finished(count); }

void set_folder_made_on_interrupt() { finished_on_interrupt.folder_made(); }

void disarm_set_removal_on_interrupt() { finished_on_interrupt.disarm(); }

} // namespace native

// ---- the parts of the public interface that differ by platform ----

InputFile::InputFile(const std::string& path) : InputFile(path, path) {}

InputFile::InputFile(const std::string& path, const std::string& system_path)
    : file_(open_regular_file(path, system_path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, Known::nothing,
                              &opened_stamp_)) {}

InputFile::InputFile(const std::string& path, const std::string& system_path, ScannedAsFile)
    : file_(open_regular_file(path, system_path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              Known::regular_by_scan, &opened_stamp_)) {}

FileStamp InputFile::stamp() const {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file_.native(), &info))
        native::fail(file_.path());
    return stamp_of(info);
}

UpdateFile::UpdateFile(const std::string& path)
    : file_(open_regular_file(path, path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ)) {}

std::optional<FileIdentity> file_identity(const std::string& path) {
    const FileHandle file = open_for_query(path);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!file.is_open() || !GetFileInformationByHandle(file.native(), &info))
        return std::nullopt;
    return identity_of(info);
}

bool is_directory(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(widen(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool is_regular_file(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(widen(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

void remove_file_if_present(const std::string& path) {
    if (DeleteFileW(widen(path).c_str()))
        return;
    const DWORD code = GetLastError();
    const std::string reason = last_system_error(); // before is_directory() can change it
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || is_directory(path))
        return;
    // Nothing there either when even its attributes cannot be read for any reason but a refusal
    // (a name Windows cannot hold, a write-protected disk that refuses the attempt).
    if (GetFileAttributesW(widen(path).c_str()) == INVALID_FILE_ATTRIBUTES) {
        const DWORD why = GetLastError();
        if (why != ERROR_ACCESS_DENIED && why != ERROR_SHARING_VIOLATION)
            return;
    }
    throw file_error(path, "cannot be removed: " + reason);
}

std::string parent_folder(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    if (slash == std::string::npos) {
        if (path.size() >= 2 && path[1] == ':')
            return path.substr(0, 2) + ".";
        return ".";
    }
    if (slash == 0)
        return path.substr(0, 1);
    if (slash == 2 && path[1] == ':')
        return path.substr(0, 3);
    return path.substr(0, slash);
}

} // namespace disc
