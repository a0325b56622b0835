#include "file_io.h"

#include <algorithm>
#include <array>
#include <utility>

#include "error.h"

#ifdef _WIN32
#include <windows.h>
#include "utf8.h"
#else
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace disc {

namespace {

[[noreturn]] void fail(const std::string& path) { throw file_error(path, last_system_error()); }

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
    if (is_directory(path))
        throw file_error(path, "is a folder, not a file");
#ifdef _WIN32
    HANDLE handle = open_native(path, GENERIC_READ, OPEN_EXISTING, FILE_SHARE_READ | FILE_SHARE_WRITE);
    if (handle == INVALID_HANDLE_VALUE)
        fail(path);
#else
    const int handle = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (handle < 0)
        fail(path);
#endif
    file_ = FileHandle(handle, path);
}

std::uint64_t InputFile::size() const { return native_size(file_); }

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
    if (is_directory(path))
        throw file_error(path, "is a folder, not a file");
#ifdef _WIN32
    HANDLE handle = open_native(path, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING, FILE_SHARE_READ);
    if (handle == INVALID_HANDLE_VALUE)
        fail(path);
#else
    const int handle = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (handle < 0)
        fail(path);
#endif
    file_ = FileHandle(handle, path);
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

AtomicOutputFile::AtomicOutputFile(std::string path) : path_(std::move(path)) {
    if (is_directory(path_))
        throw file_error(path_, "is a folder, not a file");
    const std::string folder = parent_folder(path_);
    if (!is_directory(folder))
        throw file_error(path_, "the folder " + folder + " does not exist");
    // The partial file sits beside the destination, so the final rename never crosses volumes.
    const std::size_t slash = path_.find_last_of("/\\");
    const std::string base = slash == std::string::npos ? path_ : path_.substr(slash + 1);
    temp_path_ = path_.substr(0, path_.size() - base.size()) + "." + base + ".partial";
#ifdef _WIN32
    HANDLE handle = CreateFileW(widen(temp_path_).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        throw file_error(path_, "cannot be written: " + last_system_error());
#else
    const int handle = ::open(temp_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (handle < 0)
        throw file_error(path_, "cannot be written: " + last_system_error());
#endif
    file_ = FileHandle(handle, path_);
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
}

// ---- queries ----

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
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || is_directory(path))
        return;
    fail(path);
#else
    if (::unlink(path.c_str()) == 0 || errno == ENOENT || errno == ENOTDIR || errno == EISDIR)
        return;
    if (is_directory(path))
        return;
    fail(path);
#endif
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
