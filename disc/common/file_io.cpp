#include "file_io.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <utility>

#include "console.h"
#include "error.h"

#ifdef _WIN32
#include <windows.h>
#include "utf8.h"
#else
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace disc {

namespace {

[[noreturn]] void fail(const std::string& path) { throw file_error(path, last_system_error()); }

#ifdef _WIN32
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
std::string not_a_file_reason(const FileHandle& file) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandle(file.native(), &info) &&
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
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
#else
std::string not_a_file_reason(mode_t mode) {
    if (S_ISREG(mode))
        return {};
    if (S_ISDIR(mode))
        return "is a folder, not a file";
    if (S_ISFIFO(mode))
        return "is a FIFO (named pipe), not a file";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "is a device, not a file";
    if (S_ISSOCK(mode))
        return "is a socket, not a file";
    return "is not a regular file";
}

// Opens a file for reading (and writing) without waiting: a FIFO would block open() until a
// writer comes. Anything but a regular file is refused, then the descriptor blocks again.
FileHandle open_regular_file(const std::string& path, int access) {
    struct stat info {};
    // Refused before open() where possible: opening a device can have effects of its own.
    if (::stat(path.c_str(), &info) == 0) {
        if (const std::string reason = not_a_file_reason(info.st_mode); !reason.empty())
            throw file_error(path, reason);
    }
    const int handle = ::open(path.c_str(), access | O_CLOEXEC | O_NONBLOCK);
    if (handle < 0)
        fail(path);
    FileHandle file(handle, path);
    if (::fstat(handle, &info) != 0)
        fail(path);
    if (const std::string reason = not_a_file_reason(info.st_mode); !reason.empty())
        throw file_error(path, reason);
    const int flags = ::fcntl(handle, F_GETFL);
    if (flags < 0 || ::fcntl(handle, F_SETFL, flags & ~O_NONBLOCK) != 0)
        fail(path);
    return file;
}
#endif

#ifdef _WIN32
HANDLE open_native(const std::string& path, DWORD access, DWORD disposition, DWORD share) {
    return CreateFileW(widen(path).c_str(), access, share, nullptr, disposition,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
}

std::uint64_t native_size(const FileHandle& file) {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.native(), &size))
        fail(file.path());
    return static_cast<std::uint64_t>(size.QuadPart);
}

void native_seek(const FileHandle& file, std::uint64_t offset) {
    LARGE_INTEGER distance{};
    distance.QuadPart = static_cast<LONGLONG>(offset);
    if (!SetFilePointerEx(file.native(), distance, nullptr, FILE_BEGIN))
        fail(file.path());
}

std::size_t native_read(const FileHandle& file, std::uint8_t* data, std::size_t size) {
    DWORD got = 0;
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    if (!ReadFile(file.native(), data, want, &got, nullptr))
        fail(file.path());
    return got;
}

void native_write(const FileHandle& file, const std::uint8_t* data, std::size_t size) {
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
#else
std::uint64_t native_size(const FileHandle& file) {
    struct stat info {};
    if (fstat(file.native(), &info) != 0)
        fail(file.path());
    return static_cast<std::uint64_t>(info.st_size);
}

void native_seek(const FileHandle& file, std::uint64_t offset) {
    if (lseek(file.native(), static_cast<off_t>(offset), SEEK_SET) < 0)
        fail(file.path());
}

std::size_t native_read(const FileHandle& file, std::uint8_t* data, std::size_t size) {
    for (;;) {
        const ssize_t got = ::read(file.native(), data, size);
        if (got >= 0)
            return static_cast<std::size_t>(got);
        if (errno != EINTR)
            fail(file.path());
    }
}

void native_write(const FileHandle& file, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t put = ::write(file.native(), data, size);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            fail(file.path());
        }
        if (put == 0) {
            errno = ENOSPC;
            fail(file.path());
        }
        data += put;
        size -= static_cast<std::size_t>(put);
    }
}
#endif

// ---- removal of the partial output on an interrupt ----
//
// Ctrl+C, a closed console or a kill signal end the process without running destructors, so the
// partial file of the output being written is deleted by a signal (console control) handler. A
// handler can reach nothing but globals: the partial file's path is kept in this static buffer, the
// one mutable global the tools need. It holds one path, that of the first AtomicOutputFile alive
// (the tools write one output at a time); a second one open at the same time is not covered.
#ifdef _WIN32
using PathChar = wchar_t;
constexpr std::size_t kPartialPathCapacity = 32768; // the longest path Windows accepts
#else
using PathChar = char;
constexpr std::size_t kPartialPathCapacity = 4096; // PATH_MAX on Linux
#endif

enum class PartialSlot : int { empty, filling, armed };

struct PartialFileOnInterrupt {
    std::atomic<PartialSlot> slot{PartialSlot::empty};
    std::array<PathChar, kPartialPathCapacity> path{};
};
static_assert(std::atomic<PartialSlot>::is_always_lock_free, "the handlers read the slot state");

PartialFileOnInterrupt partial_on_interrupt;

#ifdef _WIN32
BOOL WINAPI delete_partial_on_console_event(DWORD) {
    // Runs on a thread of its own while the main thread may still write: the file was opened with
    // FILE_SHARE_DELETE, so it goes when the process ends and its handle is closed.
    end_progress_line_on_interrupt();
    if (partial_on_interrupt.slot.load() == PartialSlot::armed)
        DeleteFileW(partial_on_interrupt.path.data());
    return FALSE; // the default handler then ends the process
}

void install_interrupt_handlers() { SetConsoleCtrlHandler(&delete_partial_on_console_event, TRUE); }
#else
void delete_partial_and_reraise(int signal_number) {
    // Async-signal-safe calls only. SA_RESETHAND has restored the default action, and the signal
    // stays blocked until this returns: then it ends the process as if never caught.
    const int saved_errno = errno;
    end_progress_line_on_interrupt();
    if (partial_on_interrupt.slot.load() == PartialSlot::armed)
        ::unlink(partial_on_interrupt.path.data());
    ::raise(signal_number);
    errno = saved_errno;
}

void install_interrupt_handlers() {
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction previous {};
        // Leave a signal alone when it is ignored (a run under nohup) or already handled.
        if (::sigaction(signal_number, nullptr, &previous) != 0 || (previous.sa_flags & SA_SIGINFO) != 0 ||
            previous.sa_handler != SIG_DFL)
            continue;
        struct sigaction action {};
        action.sa_handler = &delete_partial_and_reraise;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESETHAND;
        ::sigaction(signal_number, &action, nullptr);
    }
}
#endif

// Makes `temp_path` the file the handlers delete, unless another output holds the buffer or the
// path does not fit; returns whether it does.
bool arm_removal_on_interrupt(const std::string& temp_path) {
    static const bool installed = (install_interrupt_handlers(), true);
    (void)installed;
#ifdef _WIN32
    const std::wstring native_path = widen(temp_path);
#else
    const std::string& native_path = temp_path;
#endif
    if (native_path.size() >= kPartialPathCapacity)
        return false;
    PartialSlot expected = PartialSlot::empty;
    if (!partial_on_interrupt.slot.compare_exchange_strong(expected, PartialSlot::filling))
        return false;
    std::copy(native_path.begin(), native_path.end(), partial_on_interrupt.path.begin());
    partial_on_interrupt.path[native_path.size()] = PathChar{0};
    partial_on_interrupt.slot.store(PartialSlot::armed);
    return true;
}

void disarm_removal_on_interrupt() { partial_on_interrupt.slot.store(PartialSlot::empty); }

} // namespace

// ---- FileHandle ----

NativeHandle FileHandle::invalid_handle() {
#ifdef _WIN32
    return INVALID_HANDLE_VALUE;
#else
    return -1;
#endif
}

FileHandle::FileHandle(NativeHandle handle, std::string path) : handle_(handle), path_(std::move(path)) {}

FileHandle::FileHandle(FileHandle&& other) noexcept
    : handle_(std::exchange(other.handle_, invalid_handle())), path_(std::move(other.path_)) {}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    if (this != &other) {
        if (is_open()) {
#ifdef _WIN32
            CloseHandle(handle_);
#else
            ::close(handle_);
#endif
        }
        handle_ = std::exchange(other.handle_, invalid_handle());
        path_ = std::move(other.path_);
    }
    return *this;
}

FileHandle::~FileHandle() {
    if (is_open()) {
#ifdef _WIN32
        CloseHandle(handle_);
#else
        ::close(handle_);
#endif
    }
}

bool FileHandle::is_open() const { return handle_ != invalid_handle(); }

void FileHandle::close() {
    if (!is_open())
        return;
    const NativeHandle handle = std::exchange(handle_, invalid_handle());
#ifdef _WIN32
    if (!CloseHandle(handle))
        fail(path_);
#else
    if (::close(handle) != 0)
        fail(path_);
#endif
}

// ---- InputFile ----

InputFile::InputFile(const std::string& path) {
#ifdef _WIN32
    if (is_directory(path))
        throw file_error(path, "is a folder, not a file");
    HANDLE handle = open_native(path, GENERIC_READ, OPEN_EXISTING, FILE_SHARE_READ | FILE_SHARE_WRITE);
    if (handle == INVALID_HANDLE_VALUE)
        fail(path);
    file_ = FileHandle(handle, path);
    if (const std::string reason = not_a_file_reason(file_); !reason.empty())
        throw file_error(path, reason);
#else
    file_ = open_regular_file(path, O_RDONLY);
#endif
}

std::uint64_t InputFile::size() const { return native_size(file_); }

FileStamp InputFile::stamp() const {
#ifdef _WIN32
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file_.native(), &info))
        fail(file_.path());
    const std::uint64_t ticks = (static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                                info.ftLastWriteTime.dwLowDateTime;
    return {(static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow,
            static_cast<std::int64_t>(ticks / kFileTimeTicksPerSecond) - kFileTimeToUnixEpochSeconds,
            static_cast<std::uint32_t>(ticks % kFileTimeTicksPerSecond) * 100u};
#else
    struct stat info {};
    if (::fstat(file_.native(), &info) != 0)
        fail(file_.path());
    return {static_cast<std::uint64_t>(info.st_size), static_cast<std::int64_t>(info.st_mtim.tv_sec),
            static_cast<std::uint32_t>(info.st_mtim.tv_nsec)};
#endif
}

std::size_t InputFile::read_some(std::span<std::uint8_t> buffer) {
    return native_read(file_, buffer.data(), buffer.size());
}

void InputFile::read_exact(std::span<std::uint8_t> buffer) {
    std::size_t done = 0;
    while (done < buffer.size()) {
        const std::size_t got = native_read(file_, buffer.data() + done, buffer.size() - done);
        if (got == 0)
            throw file_error(file_.path(), "unexpected end of file");
        done += got;
    }
}

void InputFile::read_at(std::uint64_t offset, std::span<std::uint8_t> buffer) {
    seek(offset);
    read_exact(buffer);
}

void InputFile::seek(std::uint64_t offset) { native_seek(file_, offset); }

// ---- UpdateFile ----

UpdateFile::UpdateFile(const std::string& path) {
#ifdef _WIN32
    if (is_directory(path))
        throw file_error(path, "is a folder, not a file");
    HANDLE handle = open_native(path, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING, FILE_SHARE_READ);
    if (handle == INVALID_HANDLE_VALUE)
        fail(path);
    file_ = FileHandle(handle, path);
    if (const std::string reason = not_a_file_reason(file_); !reason.empty())
        throw file_error(path, reason);
#else
    file_ = open_regular_file(path, O_RDWR);
#endif
}

std::uint64_t UpdateFile::size() const { return native_size(file_); }

void UpdateFile::read_at(std::uint64_t offset, std::span<std::uint8_t> buffer) {
    native_seek(file_, offset);
    std::size_t done = 0;
    while (done < buffer.size()) {
        const std::size_t got = native_read(file_, buffer.data() + done, buffer.size() - done);
        if (got == 0)
            throw file_error(file_.path(), "unexpected end of file");
        done += got;
    }
}

void UpdateFile::write_at(std::uint64_t offset, std::span<const std::uint8_t> data) {
    native_seek(file_, offset);
    native_write(file_, data.data(), data.size());
}

void UpdateFile::close() { file_.close(); }

// ---- AtomicOutputFile ----

namespace {

constexpr std::string_view kPartialPrefix = ".~part-";

// ".~part-<process>-<count>": short, so any output name works, and unique to this run.
std::string partial_file_name() {
    static std::atomic<unsigned> counter{0};
#ifdef _WIN32
    const unsigned long process = GetCurrentProcessId();
#else
    const unsigned long process = static_cast<unsigned long>(::getpid());
#endif
    return std::string(kPartialPrefix) + std::to_string(process) + "-" + std::to_string(++counter);
}

} // namespace

bool is_partial_output_name(std::string_view name) {
    if (name.substr(0, kPartialPrefix.size()) != kPartialPrefix)
        return false;
    name.remove_prefix(kPartialPrefix.size());
    const std::size_t dash = name.find('-');
    const auto digits = [](std::string_view text) {
        return !text.empty() && text.size() <= 10 &&
               std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    return dash != std::string_view::npos && digits(name.substr(0, dash)) && digits(name.substr(dash + 1));
}

AtomicOutputFile::AtomicOutputFile(std::string path) : path_(std::move(path)) {
    check_output_destination(path_);
    const std::string folder = parent_folder(path_);
    if (!is_directory(folder))
        throw file_error(path_, "the folder " + folder + " does not exist");
    // The partial file sits in the destination's folder, so the final rename never crosses volumes.
#ifdef _WIN32
    const std::size_t slash = path_.find_last_of("/\\:");
#else
    const std::size_t slash = path_.find_last_of('/');
#endif
    const std::string folder_prefix = slash == std::string::npos ? std::string() : path_.substr(0, slash + 1);
    // A name of that form already there is a leftover (or another run's): never replaced, the next one is taken.
    constexpr unsigned kAttempts = 100;
    for (unsigned attempt = 0;; ++attempt) {
        temp_path_ = folder_prefix + partial_file_name();
        // Covered before it exists, so no interrupt can leave it behind.
        removed_on_interrupt_ = arm_removal_on_interrupt(temp_path_);
#ifdef _WIN32
        // FILE_SHARE_DELETE lets the console control handler delete it while it is open.
        HANDLE handle = CreateFileW(widen(temp_path_).c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
        const bool created = handle != INVALID_HANDLE_VALUE;
        const bool taken = !created && (GetLastError() == ERROR_FILE_EXISTS || GetLastError() == ERROR_ALREADY_EXISTS);
#else
        const int handle = ::open(temp_path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        const bool created = handle >= 0;
        const bool taken = !created && errno == EEXIST;
#endif
        if (created) {
            file_ = FileHandle(handle, path_);
            return;
        }
        const std::string reason = last_system_error();
        if (removed_on_interrupt_)
            disarm_removal_on_interrupt();
        removed_on_interrupt_ = false;
        if (!taken || attempt + 1 == kAttempts)
            throw file_error(path_, "cannot be written: " + reason);
    }
}

AtomicOutputFile::~AtomicOutputFile() {
    if (committed_)
        return;
    try {
        FileHandle closing = std::move(file_);
    } catch (...) {
    }
#ifdef _WIN32
    DeleteFileW(widen(temp_path_).c_str());
#else
    ::unlink(temp_path_.c_str());
#endif
    if (removed_on_interrupt_)
        disarm_removal_on_interrupt();
}

void AtomicOutputFile::write(std::span<const std::uint8_t> data) {
    native_write(file_, data.data(), data.size());
    position_ += data.size();
}

void AtomicOutputFile::write_zeros(std::uint64_t count) {
    static const std::array<std::uint8_t, 64 * 1024> zeros{};
    while (count > 0) {
        const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(count, zeros.size()));
        write(std::span<const std::uint8_t>(zeros.data(), chunk));
        count -= chunk;
    }
}

void AtomicOutputFile::commit() {
#ifdef _WIN32
    if (!FlushFileBuffers(file_.native()))
        fail(path_);
#endif
    file_.close();
#ifdef _WIN32
    if (!MoveFileExW(widen(temp_path_).c_str(), widen(path_).c_str(), MOVEFILE_REPLACE_EXISTING))
        throw file_error(path_, "cannot be replaced: " + last_system_error());
#else
    if (::rename(temp_path_.c_str(), path_.c_str()) != 0)
        throw file_error(path_, "cannot be replaced: " + last_system_error());
#endif
    committed_ = true;
    if (removed_on_interrupt_)
        disarm_removal_on_interrupt(); // after the rename: an interrupt before it must still delete the partial file
}

// ---- queries ----

std::optional<FileIdentity> file_identity(const std::string& path) {
#ifdef _WIN32
    const FileHandle file = open_for_query(path);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!file.is_open() || !GetFileInformationByHandle(file.native(), &info))
        return std::nullopt;
    return identity_of(info);
#else
    struct stat info {};
    if (path.empty() || ::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    return FileIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
#endif
}

bool same_file(const std::string& a, const std::string& b) {
    const auto first = file_identity(a);
    return first && first == file_identity(b);
}

bool is_inside_folder(const std::string& path, const std::string& folder) {
    const auto target = file_identity(folder);
    if (!target)
        return false;
    // Up through "..": the file system resolves every link and spelling on the way.
    std::string current = parent_folder(path);
    auto here = file_identity(current);
    for (int depth = 0; here && depth < 4096; ++depth) {
        if (*here == *target)
            return true;
        current += "/..";
        const auto above = file_identity(current);
        if (above == here)
            return false; // the root
        here = above;
    }
    return false;
}

void check_output_destination(const std::string& output, std::initializer_list<ToolInput> inputs) {
    check_output_destination(output, std::span<const ToolInput>(inputs.begin(), inputs.size()));
}

void check_output_destination(const std::string& output, std::span<const ToolInput> inputs) {
#ifdef _WIN32
    const FileHandle file = open_for_query(output);
    if (!file.is_open())
        return; // missing (or unreachable: writing it will say why)
    if (const std::string reason = not_a_file_reason(file); !reason.empty())
        throw file_error(output, reason);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file.native(), &info))
        return;
    const FileIdentity identity = identity_of(info);
#else
    struct stat info {};
    if (::stat(output.c_str(), &info) != 0)
        return; // missing (or unreachable: writing it will say why)
    if (const std::string reason = not_a_file_reason(info.st_mode); !reason.empty())
        throw file_error(output, reason);
    const FileIdentity identity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
#endif
    for (const ToolInput& input : inputs)
        if (file_identity(input.path) == identity)
            throw file_error(output, "is " + input.what + " itself (" + input.path +
                                         "); choose another destination");
}

bool is_directory(const std::string& path) {
#ifdef _WIN32
    const DWORD attributes = GetFileAttributesW(widen(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
#else
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
#endif
}

bool is_regular_file(const std::string& path) {
#ifdef _WIN32
    const DWORD attributes = GetFileAttributesW(widen(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
#else
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
#endif
}

void remove_file_if_present(const std::string& path) {
#ifdef _WIN32
    if (DeleteFileW(widen(path).c_str()))
        return;
    const DWORD code = GetLastError();
    const std::string reason = last_system_error(); // before is_directory() can change it
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || is_directory(path))
        return;
#else
    if (::unlink(path.c_str()) == 0 || errno == ENOENT || errno == ENOTDIR || errno == EISDIR)
        return;
    const std::string reason = last_system_error(); // before is_directory() can change it
    if (is_directory(path))
        return;
#endif
    throw file_error(path, "cannot be removed: " + reason);
}

std::string parent_folder(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    if (slash == std::string::npos) {
#ifdef _WIN32
        if (path.size() >= 2 && path[1] == ':')
            return path.substr(0, 2) + ".";
#endif
        return ".";
    }
    if (slash == 0)
        return path.substr(0, 1);
#ifdef _WIN32
    if (slash == 2 && path[1] == ':')
        return path.substr(0, 3);
#endif
    return path.substr(0, slash);
}

} // namespace disc
