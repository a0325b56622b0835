// The tools' file access on POSIX systems: plain descriptors, signals for the interrupt clean-up.
#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include "console.h"
#include "error.h"
#include "file_io.h"
#include "file_io_native.h"

namespace disc {

namespace {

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

FileStamp stamp_of(const struct stat& info) {
    return {static_cast<std::uint64_t>(info.st_size), static_cast<std::int64_t>(info.st_mtim.tv_sec),
            static_cast<std::uint32_t>(info.st_mtim.tv_nsec)};
}

// What the caller knows of the file before it is opened.
enum class Known { nothing, regular_by_scan };

// Opens a file for reading (and writing) without waiting: a FIFO would block open() until a
// writer comes. Anything but a regular file is refused, then the descriptor blocks again.
// `system_path` is opened, `path` named in messages; `opened`, when given, receives the file's
// size and time.
FileHandle open_regular_file(const std::string& path, const std::string& system_path, int access,
                             Known known_before = Known::nothing, FileStamp* opened = nullptr) {
    struct stat info {};
    // Refused before open() where possible: opening a device can have effects of its own.
    if (known_before == Known::nothing && ::stat(system_path.c_str(), &info) == 0) {
        if (const std::string reason = not_a_file_reason(info.st_mode); !reason.empty())
            throw file_error(path, reason);
    }
    const int handle = ::open(system_path.c_str(), access | O_CLOEXEC | O_NONBLOCK);
    if (handle < 0)
        native::fail(path);
    FileHandle file(handle, path);
    if (::fstat(handle, &info) != 0)
        native::fail(path);
    if (const std::string reason = not_a_file_reason(info.st_mode); !reason.empty())
        throw file_error(path, reason);
    // O_NONBLOCK changes nothing for a regular file; the descriptor blocks again all the same,
    // unless it only reads a file the scan found (the copy of each file of a folder counts its
    // system calls). The open above set no other status flag that F_SETFL changes, so clearing
    // them all clears O_NONBLOCK alone.
    if (known_before == Known::nothing && ::fcntl(handle, F_SETFL, 0) != 0)
        native::fail(path);
    if (opened != nullptr)
        *opened = stamp_of(info);
    return file;
}

FileIdentity identity_of(const struct stat& info) {
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

// ---- removal of the partial output on an interrupt ----
//
// Ctrl+C, a closed terminal or a kill signal end the process without running destructors, so the
// partial file of the output being written is deleted by a signal handler. A handler can reach
// nothing but globals: the partial file's path is kept in this slot and, for a run of several
// outputs, the finished ones in the next: the only mutable globals the tools need. The first holds
// one path, that of the first AtomicOutputFile alive (the tools write one output at a time); a
// second one open at the same time is not covered.
constexpr std::size_t kPartialPathCapacity = 4096; // PATH_MAX on Linux
native::PartialPathSlot<char, kPartialPathCapacity> partial_on_interrupt;
// The files a run of several has finished, and the folder it made (OutputFileSet).
native::FinishedOutputsSlot<char> finished_on_interrupt;

void delete_partial_and_reraise(int signal_number) {
    // Async-signal-safe calls only. SA_RESETHAND has restored the default action, and the signal
    // stays blocked until this returns: then it ends the process as if never caught.
    const int saved_errno = errno;
    end_progress_line_on_interrupt();
    if (const char* path = partial_on_interrupt.armed_path())
        ::unlink(path);
    finished_on_interrupt.remove([](const char* path) { ::unlink(path); }, [](const char* path) { ::rmdir(path); });
    ::raise(signal_number);
    errno = saved_errno;
}

void install_each_interrupt_handler() {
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

// Once for both slots.
void install_interrupt_handlers() {
    static const bool installed = [] {
        install_each_interrupt_handler();
        return true;
    }();
    (void)installed;
}

} // namespace

namespace native {

void fail(const std::string& path) { throw file_error(path, last_system_error()); }

NativeHandle invalid_handle() { return -1; }

bool close_handle(NativeHandle handle) { return ::close(handle) == 0; }

std::uint64_t size(const FileHandle& file) {
    struct stat info {};
    if (::fstat(file.native(), &info) != 0)
        fail(file.path());
    return static_cast<std::uint64_t>(info.st_size);
}

void start_write_back(const FileHandle& file, std::uint64_t offset, std::uint64_t size) {
#ifdef SYNC_FILE_RANGE_WRITE
    // Only a head start: a system that cannot does it all at the replacement, as without it.
    (void)::sync_file_range(file.native(), static_cast<off_t>(offset), static_cast<off_t>(size),
                            SYNC_FILE_RANGE_WRITE);
#else
    (void)file;
    (void)offset;
    (void)size;
#endif
}

void seek(const FileHandle& file, std::uint64_t offset) {
    if (::lseek(file.native(), static_cast<off_t>(offset), SEEK_SET) < 0)
        fail(file.path());
}

std::size_t read(const FileHandle& file, std::uint8_t* data, std::size_t size) {
    for (;;) {
        const ssize_t got = ::read(file.native(), data, size);
        if (got >= 0)
            return static_cast<std::size_t>(got);
        if (errno != EINTR)
            fail(file.path());
    }
}

std::size_t read_pieces_at(const FileHandle& file, std::uint64_t offset, std::uint8_t* first,
                           std::size_t count, std::size_t piece, std::size_t stride) {
    std::array<iovec, 256> pieces{}; // within every system's IOV_MAX
    const std::size_t used = std::min(count, pieces.size());
    for (std::size_t i = 0; i < used; ++i)
        pieces[i] = iovec{first + i * stride, piece};
    for (;;) {
        const ssize_t got =
            ::preadv(file.native(), pieces.data(), static_cast<int>(used), static_cast<off_t>(offset));
        if (got >= 0)
            return static_cast<std::size_t>(got);
        if (errno != EINTR)
            fail(file.path());
    }
}

void write(const FileHandle& file, const std::uint8_t* data, std::size_t size) {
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

unsigned long process_id() { return static_cast<unsigned long>(::getpid()); }

std::size_t last_separator(const std::string& path) { return path.find_last_of('/'); }

NativeHandle create_new_file(const std::string& path, bool& exists) {
    const int handle = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    exists = handle < 0 && errno == EEXIST;
    return handle;
}

void flush_before_rename(const FileHandle&) {}

bool rename_replacing(const std::string& from, const std::string& to) { return ::rename(from.c_str(), to.c_str()) == 0; }

InPlaceTarget in_place_target(const std::string& path) {
    // The file itself, through every symbolic link (of the folders on the way too).
    const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    if (!resolved)
        fail(path);
    struct stat info {};
    if (::stat(resolved.get(), &info) != 0)
        fail(path);
    if (const std::string reason = not_a_file_reason(info.st_mode); !reason.empty())
        throw file_error(path, reason);
    if (info.st_nlink > 1)
        throw hard_links_error(path, info.st_nlink);
    return {resolved.get(), static_cast<std::uint32_t>(info.st_mode & 07777), static_cast<std::uint32_t>(info.st_uid),
            static_cast<std::uint32_t>(info.st_gid)};
}

void keep_in_place_attributes(const FileHandle& file, const InPlaceTarget& target) {
    // Owner and group first: a change of owner clears the set-id bits, which are not kept anyway
    // (a rewritten program must not run with another user's rights on the strength of the old one).
    // Only root may give a file away; anyone may give it a group they belong to, which is tried
    // quietly.
    if (::geteuid() == 0) {
        if (::fchown(file.native(), target.owner, target.group) != 0)
            fail(file.path());
    } else {
        (void)::fchown(file.native(), static_cast<uid_t>(-1), target.group);
    }
    if (::fchmod(file.native(), target.permissions & ~static_cast<std::uint32_t>(S_ISUID | S_ISGID)) != 0)
        fail(file.path());
}

bool replace_in_place(const std::string& from, const std::string& to) { return rename_replacing(from, to); }

void delete_quietly(const std::string& path) { ::unlink(path.c_str()); }

std::optional<FileIdentity> existing_output_identity(const std::string& output) {
    struct stat info {};
    if (::stat(output.c_str(), &info) != 0)
        return std::nullopt;
    if (const std::string reason = not_a_file_reason(info.st_mode); !reason.empty())
        throw file_error(output, reason);
    return identity_of(info);
}

bool arm_removal_on_interrupt(const std::string& temp_path) {
    install_interrupt_handlers();
    return partial_on_interrupt.arm(temp_path);
}

void disarm_removal_on_interrupt() { partial_on_interrupt.disarm(); }

bool arm_set_removal_on_interrupt(const std::vector<std::string>& files, const std::string& folder) {
    install_interrupt_handlers();
    return finished_on_interrupt.arm(files, folder);
}

void set_finished_on_interrupt(std::size_t count) { finished_on_interrupt.finished(count); }

void set_folder_made_on_interrupt() { finished_on_interrupt.folder_made(); }

void disarm_set_removal_on_interrupt() { finished_on_interrupt.disarm(); }

} // namespace native

// ---- the parts of the public interface that differ by platform ----

InputFile::InputFile(const std::string& path)
    : file_(open_regular_file(path, path, O_RDONLY, Known::nothing, &opened_stamp_)) {}

InputFile::InputFile(const std::string& path, const std::string& system_path)
    : file_(open_regular_file(path, system_path, O_RDONLY, Known::nothing, &opened_stamp_)) {}

InputFile::InputFile(const std::string& path, const std::string& system_path, ScannedAsFile)
    : file_(open_regular_file(path, system_path, O_RDONLY, Known::regular_by_scan, &opened_stamp_)) {}

FileStamp InputFile::stamp() const {
    struct stat info {};
    if (::fstat(file_.native(), &info) != 0)
        native::fail(file_.path());
    return stamp_of(info);
}

UpdateFile::UpdateFile(const std::string& path) : file_(open_regular_file(path, path, O_RDWR)) {}

std::optional<FileIdentity> file_identity(const std::string& path) {
    struct stat info {};
    if (path.empty() || ::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    return identity_of(info);
}

bool is_directory(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool is_regular_file(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

void remove_file_if_present(const std::string& path) {
    if (::unlink(path.c_str()) == 0 || errno == ENOENT || errno == ENOTDIR || errno == EISDIR)
        return;
    const std::string reason = last_system_error(); // before lstat() can change it
    // A read-only disk refuses even to remove what is not there; a folder is never removed.
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode))
        return;
    throw file_error(path, "cannot be removed: " + reason);
}

std::string parent_folder(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return path.substr(0, 1);
    return path.substr(0, slash);
}

} // namespace disc
