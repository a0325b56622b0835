// The folder tree we make an image of, as read from the file system.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/file_io.h"

namespace disc::iso {

enum class NodeKind { file, directory, symlink };

// POSIX attributes recorded in Rock Ridge PX entries.
struct PosixAttributes {
    std::uint32_t mode = 0; // file type and permission bits, as in st_mode
    std::uint32_t uid = 0;
    std::uint32_t gid = 0;
};

// The bytes of a file that is made while the image is written (a boot file made from a program,
// a padding file), not read from a file on disk.
class GeneratedContent {
  public:
    GeneratedContent() = default;
    GeneratedContent(const GeneratedContent&) = delete;
    GeneratedContent& operator=(const GeneratedContent&) = delete;
    virtual ~GeneratedContent() = default;
    [[nodiscard]] virtual std::uint64_t size() const = 0;
    // Seconds since 1970-01-01 UTC, recorded as the file's date.
    [[nodiscard]] virtual std::int64_t modified() const = 0;
    // Passes exactly size() bytes to `write`, in order, in pieces of any size.
    virtual void write_to(const std::function<void(std::span<const std::uint8_t>)>& write) const = 0;
};

struct SourceNode {
    std::string name;  // the real name in UTF-8; empty for the root
    std::string path;  // where the file system has it (UTF-8), spelled from the source the user named
    // The same for opening it, when the system must be given another spelling: on Windows the
    // \\?\ form, in which names such as "aux.txt", "CON" or "trail." are not rewritten. Empty: `path`.
    std::string system_path;
    NodeKind kind = NodeKind::file;
    std::uint64_t size = 0;    // files only
    // Seconds since 1970-01-01 UTC. Only the modification time is recorded: access times
    // change whenever the tree is read (by this tool too), which would make images irreproducible.
    std::int64_t modified = 0;
    std::uint32_t modified_nanoseconds = 0; // within that second: only to see a file change during the run
    PosixAttributes posix;
    // Files: which file on disk this is, where the scan learns it cheaply (POSIX; Windows only for
    // links followed). Names with one identity (hard links, links followed to one file) share
    // one copy of the data in the image.
    std::optional<FileIdentity> identity;
    std::string link_target;          // symbolic links kept as links only
    std::vector<SourceNode> children; // directories only, sorted by name
    // Files only: the bytes come from here instead of from `path` on disk.
    std::shared_ptr<const GeneratedContent> content;
};

// The path to open an entry by.
[[nodiscard]] inline const std::string& path_to_open(const SourceNode& node) {
    return node.system_path.empty() ? node.path : node.system_path;
}

// POSIX file type bits, so that portable code can build modes on every platform.
constexpr std::uint32_t kModeDirectory = 0040000;
constexpr std::uint32_t kModeRegular = 0100000;
constexpr std::uint32_t kModeSymlink = 0120000;

} // namespace disc::iso
