// Folder scanning on Windows through the wide-character API, so that every name keeps
// its real spelling whatever the ANSI code page. Reparse points (symbolic links, junctions,
// and the others: cloud placeholders, deduplicated files...) are left out with a warning; with
// -f each is opened as Windows opens it, so a link or junction gives what it points to and the
// others give the file or folder they present.
#include "tree_scan.h"
#include "tree_walk.h"

#include <memory>
#include <optional>
#include <utility>
#include <windows.h>

#include "common/error.h"
#include "common/file_io.h"
#include "common/utf8.h"

namespace disc::iso {

namespace {

// Owns one FindFirstFileExW search; move-only.
class FindHandle {
  public:
    FindHandle(const std::wstring& pattern, WIN32_FIND_DATAW& first)
        : handle_(FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &first, FindExSearchNameMatch, nullptr,
                                   FIND_FIRST_EX_LARGE_FETCH)) {}
    FindHandle(FindHandle&& other) noexcept : handle_(std::exchange(other.handle_, INVALID_HANDLE_VALUE)) {}
    FindHandle& operator=(FindHandle&&) = delete;
    FindHandle(const FindHandle&) = delete;
    FindHandle& operator=(const FindHandle&) = delete;
    ~FindHandle() {
        if (handle_ != INVALID_HANDLE_VALUE)
            FindClose(handle_);
    }
    [[nodiscard]] bool is_open() const { return handle_ != INVALID_HANDLE_VALUE; }
    [[nodiscard]] HANDLE get() const { return handle_; }

  private:
    HANDLE handle_;
};

constexpr std::int64_t kFileTimeTicksPerSecond = 10000000;
constexpr std::int64_t kFileTimeToUnixEpochSeconds = 11644473600;

std::int64_t unix_seconds(const FILETIME& time) {
    const std::uint64_t ticks = (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    return static_cast<std::int64_t>(ticks / kFileTimeTicksPerSecond) - kFileTimeToUnixEpochSeconds;
}

std::uint32_t nanoseconds_within_second(const FILETIME& time) {
    const std::uint64_t ticks = (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    return static_cast<std::uint32_t>(ticks % kFileTimeTicksPerSecond) * 100u;
}

// Windows has no POSIX modes: folders and files are readable by everybody, writable by
// the owner unless the read-only attribute is set.
PosixAttributes attributes_for(DWORD attributes) {
    const bool directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    std::uint32_t mode = directory ? (kModeDirectory | 0755u) : (kModeRegular | 0644u);
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0 && !directory)
        mode &= ~0222u;
    return {mode, 0, 0};
}

// The absolute form of a path as Win32 reads it; empty when it has none.
std::wstring full_path(const std::wstring& path) {
    const DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (needed == 0)
        return {};
    std::wstring result(needed, L'\0');
    const DWORD length = GetFullPathNameW(path.c_str(), needed, result.data(), nullptr);
    result.resize(length < needed ? length : 0);
    return result;
}

// The \\?\ form of a path the user typed, read as Win32 reads it (relative to the current folder,
// "." and ".." resolved; a share as \\?\UNC\server\share). Names joined to it reach the file
// system as they are, where Win32 would take "aux.txt" or "CON" for a device and drop a trailing
// dot or space. A path without an absolute form stays as it is.
std::string verbatim_path(const std::string& path) {
    const std::wstring full = full_path(widen(path));
    if (full.empty())
        return path;
    if (full.starts_with(L"\\\\?\\") || full.starts_with(L"\\\\.\\"))
        return narrow(full);
    if (full.starts_with(L"\\\\"))
        return narrow(L"\\\\?\\UNC\\" + full.substr(2));
    return narrow(L"\\\\?\\" + full);
}

// A name joined to a \\?\ path: backslash only, no rewriting.
std::string verbatim_join(const std::string& folder, const std::string& name) {
    return folder.ends_with('\\') ? folder + name : folder + '\\' + name;
}

bool same_path(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

// Owns one handle of CreateFileW; move-only.
class QueryHandle {
  public:
    explicit QueryHandle(const std::wstring& path)
        : handle_(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)) {}
    QueryHandle(const QueryHandle&) = delete;
    QueryHandle& operator=(const QueryHandle&) = delete;
    ~QueryHandle() {
        if (handle_ != INVALID_HANDLE_VALUE)
            CloseHandle(handle_);
    }
    [[nodiscard]] bool is_open() const { return handle_ != INVALID_HANDLE_VALUE; }
    [[nodiscard]] HANDLE get() const { return handle_; }

  private:
    HANDLE handle_;
};

FileIdentity identity_of(const BY_HANDLE_FILE_INFORMATION& info) {
    return {info.dwVolumeSerialNumber, (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

class Scanner final : public TreeWalk {
  public:
    Scanner(const ScanOptions& options, WarnLine warn)
        : TreeWalk(std::move(warn)), options_(options),
          excluded_(options.exclude_path.empty() ? std::wstring()
                                                 : widen(verbatim_path(options.exclude_path))) {}

  private:
    // Only links followed can lead back up: the folders on the way are known only then.
    std::optional<FileIdentity> identity_on_the_way(const SourceNode& directory) override {
        if (options_.links != LinkHandling::follow)
            return std::nullopt;
        return file_identity(path_to_open(directory));
    }

    void list_directory(SourceNode& directory) override {
        WIN32_FIND_DATAW found{};
        FindHandle search(widen(verbatim_join(directory.system_path, "*")), found);
        if (!search.is_open()) {
            if (GetLastError() == ERROR_FILE_NOT_FOUND)
                return;
            throw file_error(directory.path, "cannot be read: " + last_system_error());
        }
        do {
            add_entry(directory, found);
        } while (FindNextFileW(search.get(), &found));
        if (GetLastError() != ERROR_NO_MORE_FILES)
            throw file_error(directory.path, "cannot be read: " + last_system_error());
    }

    void add_entry(SourceNode& directory, const WIN32_FIND_DATAW& found) {
        const std::wstring wide_name = found.cFileName;
        if (wide_name == L"." || wide_name == L"..")
            return;
        SourceNode child;
        child.name = narrow(wide_name);
        if (is_partial_output_name(child.name))
            return; // a partial image of a killed run is no file of the user's
        child.path = join_path(directory.path, child.name);
        child.system_path = verbatim_join(directory.system_path, child.name);
        if (options_.leave_out && options_.leave_out(child.name, child.path))
            return;
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
            if (options_.links != LinkHandling::follow) {
                warn(child.path + ": skipped, a link or reparse point (-f stores what it points to)");
                return;
            }
            follow(child);
            if (!excluded_.empty() && same_path(widen(child.system_path), excluded_))
                return;
            directory.children.push_back(std::move(child));
            return;
        }
        if (!excluded_.empty() && same_path(widen(child.system_path), excluded_))
            return;
        child.kind = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? NodeKind::directory : NodeKind::file;
        if (child.kind == NodeKind::file)
            child.size = (static_cast<std::uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
        child.modified = unix_seconds(found.ftLastWriteTime);
        child.modified_nanoseconds = nanoseconds_within_second(found.ftLastWriteTime);
        child.posix = attributes_for(found.dwFileAttributes);
        directory.children.push_back(std::move(child));
    }

    // -f: the entry as Windows opens it, through every link on the way.
    void follow(SourceNode& child) {
        const QueryHandle target(widen(child.system_path));
        BY_HANDLE_FILE_INFORMATION info{};
        if (!target.is_open()) {
            const DWORD error = GetLastError();
            if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
                throw file_error(child.path, "is a link to something that does not exist; -f cannot follow it");
            if (error == ERROR_CANT_RESOLVE_FILENAME) // the same error for a loop and for a long chain
                throw file_error(child.path, "is a link in a loop of links, or in a chain of more links than Windows "
                                             "follows; -f cannot follow it");
            throw file_error(child.path, "cannot be read: " + last_system_error());
        }
        if (!GetFileInformationByHandle(target.get(), &info))
            throw file_error(child.path, "cannot be read: " + last_system_error());
        child.identity = identity_of(info);
        if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            refuse_loop(child, "link", *child.identity);
            child.kind = NodeKind::directory;
        } else {
            child.kind = NodeKind::file;
            child.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
        }
        child.modified = unix_seconds(info.ftLastWriteTime);
        child.modified_nanoseconds = nanoseconds_within_second(info.ftLastWriteTime);
        child.posix = attributes_for(info.dwFileAttributes);
    }

    const ScanOptions& options_;
    std::wstring excluded_;
};

} // namespace

std::string join_path(const std::string& folder, const std::string& name) {
    if (!folder.empty() && (folder.back() == '\\' || folder.back() == '/' || folder.back() == ':'))
        return folder + name;
    return folder + "\\" + name;
}

SourceNode scan_tree(const std::string& root_path, const ScanOptions& options) {
    SourceNode root;
    root.path = root_path;
    root.system_path = verbatim_path(root_path);
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(widen(root.system_path).c_str(), GetFileExInfoStandard, &data))
        throw file_error(root_path, "cannot be read: " + last_system_error());
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        throw file_error(root_path, "is not a folder");
    root.kind = NodeKind::directory;
    root.modified = unix_seconds(data.ftLastWriteTime);
    root.posix = attributes_for(data.dwFileAttributes);
    walk_on_threads(
        root, options.threads,
        [&options](WarnLine warn) { return std::make_unique<Scanner>(options, std::move(warn)); },
        options.warn);
    return root;
}

SourceNode scan_file(const std::string& path) {
    SourceNode node;
    std::string name = path;
    while (name.size() > 1 && (name.back() == '\\' || name.back() == '/'))
        name.pop_back();
    const std::size_t cut = name.find_last_of("\\/:");
    node.name = name.substr(cut + 1);
    node.path = path;
    // The folder as Win32 reads it, the file's own name as it is.
    const std::string folder = cut == std::string::npos ? std::string(".") : name.substr(0, cut + 1);
    node.system_path = verbatim_join(verbatim_path(folder), node.name);
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(widen(node.system_path).c_str(), GetFileExInfoStandard, &data))
        throw file_error(path, "cannot be read: " + last_system_error());
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        throw file_error(path, "is a folder, not a file");
    node.kind = NodeKind::file;
    node.size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    node.modified = unix_seconds(data.ftLastWriteTime);
    node.modified_nanoseconds = nanoseconds_within_second(data.ftLastWriteTime);
    node.posix = attributes_for(data.dwFileAttributes);
    return node;
}

} // namespace disc::iso
