// Folder scanning on POSIX systems: readdir and lstat; links recorded, left out or followed.
#include "tree_scan.h"
#include "tree_walk.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "common/error.h"
#include "common/file_io.h"

namespace disc::iso {

namespace {

// Owns one open directory stream; move-only.
class DirectoryStream {
  public:
    explicit DirectoryStream(const std::string& path) : stream_(::opendir(path.c_str())) {
        if (stream_ == nullptr)
            throw file_error(path, "cannot be read: " + last_system_error());
    }
    // The moved-from object keeps null, so only one destructor closes the stream.
    DirectoryStream(DirectoryStream&& other) noexcept : stream_(std::exchange(other.stream_, nullptr)) {}
    DirectoryStream& operator=(DirectoryStream&&) = delete;
    DirectoryStream(const DirectoryStream&) = delete;
    DirectoryStream& operator=(const DirectoryStream&) = delete;
    ~DirectoryStream() {
        if (stream_ != nullptr)
            ::closedir(stream_);
    }
    [[nodiscard]] DIR* get() const { return stream_; }

  private:
    DIR* stream_;
};

// Device and inode together: hard links to one file give equal identities.
FileIdentity identity_of(const struct stat& info) {
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

// stat follows links, so an output path reached through a link names its target; an empty path or
// a failed stat gives no identity, and then nothing is left out by identity.
std::optional<FileIdentity> identity_of(const std::string& path) {
    struct stat info {};
    if (path.empty() || ::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    return identity_of(info);
}

void fill_attributes(SourceNode& node, const struct stat& info) {
    node.modified = static_cast<std::int64_t>(info.st_mtim.tv_sec);
    node.modified_nanoseconds = static_cast<std::uint32_t>(info.st_mtim.tv_nsec);
    node.posix.mode = static_cast<std::uint32_t>(info.st_mode);
    node.posix.uid = static_cast<std::uint32_t>(info.st_uid);
    node.posix.gid = static_cast<std::uint32_t>(info.st_gid);
    // Every entry gets an identity, folders too; identity_on_the_way hands folders' identities to
    // the walk.
    node.identity = identity_of(info);
}

std::string read_link(const std::string& path, std::size_t expected_size) {
    // A link's st_size is its target's length, but some file systems report 0, hence at least 256
    // bytes. readlink neither ends the text with a NUL nor reports cutting it short, so a result
    // that fills the buffer may be cut: the buffer is doubled and the link read again. Example:
    // st_size 0 and a 300-byte target fill 256 bytes, so the buffer grows to 512 and the next read
    // returns 300.
    std::string target(std::max<std::size_t>(expected_size, 255) + 1, '\0');
    for (;;) {
        const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
        if (length < 0)
            throw file_error(path, "cannot be read: " + last_system_error());
        if (static_cast<std::size_t>(length) < target.size()) {
            target.resize(static_cast<std::size_t>(length));
            return target;
        }
        target.resize(target.size() * 2);
    }
}

// Why a symbolic link the system would not follow (ELOOP) cannot be followed: its chain of links
// leads round in a loop, or it is longer than the system follows. The chain is walked by hand,
// one link at a time, until a link comes round again or the chain ends.
std::string unfollowable_link_reason(const std::string& path) {
    // Bounds the walk, so a chain that never repeats an identity still ends.
    constexpr std::size_t kLongestWalk = 4096;
    std::vector<FileIdentity> seen;
    std::string current = path;
    while (seen.size() < kLongestWalk) {
        struct stat info {};
        const bool found = ::lstat(current.c_str(), &info) == 0;
        if (!found && errno == ELOOP)
            break; // a folder on the way is such a link itself: nothing more to tell
        if (!found || !S_ISLNK(info.st_mode)) // the chain ends (in something, or nothing)
            return "is the first of a chain of " + std::to_string(seen.size()) +
                   " symbolic links, more than the system follows; -f cannot follow it";
        // A loop shows as a link whose own identity (from lstat) is met a second time.
        if (std::find(seen.begin(), seen.end(), identity_of(info)) != seen.end())
            return "is a symbolic link in a loop of links; -f cannot follow it";
        seen.push_back(identity_of(info));
        const std::string target = read_link(current, static_cast<std::size_t>(info.st_size));
        // A relative target is taken from the link's folder: "a/b/l" pointing to "x" gives
        // "a/b/x"; an absolute target, or a link path with no '/', is used as it is.
        const std::size_t slash = current.rfind('/');
        current = target.starts_with('/') || slash == std::string::npos ? target
                                                                        : current.substr(0, slash + 1) + target;
    }
    return "is a symbolic link in a loop of links, or in a chain of more links than the system follows; "
           "-f cannot follow it";
}

class Scanner final : public TreeWalk {
  public:
    // The output's identity is worked out once per scanner, not once for each entry.
    Scanner(const ScanOptions& options, WarnLine warn)
        : TreeWalk(std::move(warn)), options_(options), excluded_(identity_of(options.exclude_path)) {}

  private:
    std::optional<FileIdentity> identity_on_the_way(const SourceNode& directory) override {
        return directory.identity;
    }

    void list_directory(SourceNode& directory) override {
        DirectoryStream stream(directory.path);
        for (;;) {
            // readdir returns null both at the end and on an error; only errno set from 0 tells
            // them apart.
            errno = 0;
            const dirent* entry = ::readdir(stream.get());
            if (entry == nullptr) {
                if (errno != 0)
                    throw file_error(directory.path, "cannot be read: " + last_system_error());
                break;
            }
            const std::string name = entry->d_name;
            // A partial image of a killed run is no file of the user's.
            if (name == "." || name == ".." || is_partial_output_name(name))
                continue;
            SourceNode child;
            child.name = name;
            child.path = join_path(directory.path, name);
            // Asked before fstatat, so an excluded entry is not even stat'ed, and an excluded
            // folder is never listed.
            if (options_.leave_out && options_.leave_out(child.name, child.path))
                continue;
            struct stat info {};
            // Relative to the open stream's descriptor, without following links, this gives the
            // entry itself; a link is judged by take_link below.
            if (::fstatat(::dirfd(stream.get()), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
                throw file_error(child.path, "cannot be read: " + last_system_error());
            // When the link is followed, take_link overwrites `info` with the target's, so
            // everything below sees a file or folder; a kept link keeps its own `info` and becomes
            // a symlink node.
            if (S_ISLNK(info.st_mode) && !take_link(child, info, ::dirfd(stream.get()), entry->d_name))
                continue;
            // Checked after take_link, so a followed link that leads to the output is left out as
            // well.
            if (excluded_ && identity_of(info) == *excluded_)
                continue;
            fill_attributes(child, info);
            if (S_ISDIR(info.st_mode)) {
                child.kind = NodeKind::directory;
            } else if (S_ISREG(info.st_mode)) {
                child.kind = NodeKind::file;
                child.size = static_cast<std::uint64_t>(info.st_size);
            } else if (S_ISLNK(info.st_mode)) {
                child.kind = NodeKind::symlink;
            } else {
                warn(child.path + ": skipped, not a file, folder or link");
                continue;
            }
            directory.children.push_back(std::move(child));
        }
    }

    // A symbolic link: kept (`info` stays the link's), left out (returns false), or followed
    // (`info` becomes its target's).
    bool take_link(SourceNode& child, struct stat& info, int folder, const char* name) {
        // Read under every policy, since each warning and error names the target.
        const std::string target = read_link(child.path, static_cast<std::size_t>(info.st_size));
        switch (options_.links) {
        case LinkHandling::record:
            child.link_target = target;
            warn(child.path + ": a symbolic link to " + target +
                 ", kept as a link: Rock Ridge readers show the link, a console sees an empty "
                 "file (-f stores what it points to)");
            return true;
        case LinkHandling::leave_out:
            warn(child.path + ": skipped, a symbolic link to " + target +
                 " (an image without Rock Ridge cannot hold a link; -f stores what it points to)");
            return false;
        case LinkHandling::follow:
            break;
        }
        // Flags 0: this fstatat follows the whole chain of links.
        if (::fstatat(folder, name, &info, 0) != 0) {
            if (errno == ENOENT)
                throw file_error(child.path, "is a symbolic link to " + target + ", which does not exist; "
                                             "-f cannot follow it");
            if (errno == ELOOP)
                throw file_error(child.path, unfollowable_link_reason(child.path));
            throw file_error(child.path, "cannot be read: " + last_system_error());
        }
        // A followed link to a folder is checked against the folders on the way down, so the walk
        // cannot enter a folder it is already inside.
        if (S_ISDIR(info.st_mode))
            refuse_loop(child, "symbolic link", identity_of(info));
        return true;
    }

    // Only a reference, so the ScanOptions must outlive the scanner; in scan_tree they outlive
    // walk_on_threads.
    const ScanOptions& options_;
    std::optional<FileIdentity> excluded_;
};

} // namespace

std::string join_path(const std::string& folder, const std::string& name) {
    // A folder that already ends in '/' gets no second one: "/" and "a" give "/a".
    if (!folder.empty() && folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

SourceNode scan_tree(const std::string& root_path, const ScanOptions& options) {
    struct stat info {};
    // stat, not lstat: a root named through a link to a folder is accepted and read as that
    // folder.
    if (::stat(root_path.c_str(), &info) != 0)
        throw file_error(root_path, "cannot be read: " + last_system_error());
    if (!S_ISDIR(info.st_mode))
        throw file_error(root_path, "is not a folder");
    SourceNode root;
    root.path = root_path;
    root.kind = NodeKind::directory;
    fill_attributes(root, info);
    // The factory gives each thread its own Scanner with its own warning line.
    walk_on_threads(
        root, options.threads,
        [&options](WarnLine warn) { return std::make_unique<Scanner>(options, std::move(warn)); },
        options.warn);
    return root;
}

SourceNode scan_file(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        throw file_error(path, "cannot be read: " + last_system_error());
    if (!S_ISREG(info.st_mode))
        throw file_error(path, "is not a file or folder");
    SourceNode node;
    std::string name = path;
    // Trailing slashes are dropped, but a lone "/" is kept; with no '/' left, npos + 1 is 0, so
    // the whole string becomes the name.
    while (name.size() > 1 && name.back() == '/')
        name.pop_back();
    node.name = name.substr(name.find_last_of('/') + 1);
    node.path = path;
    node.kind = NodeKind::file;
    node.size = static_cast<std::uint64_t>(info.st_size);
    fill_attributes(node, info);
    return node;
}

} // namespace disc::iso
