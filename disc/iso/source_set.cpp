#include "source_set.h"

#include <algorithm>
#include <span>
#include <unordered_set>
#include <utility>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "common/error.h"
#include "common/file_io.h"
#include "common/utf8.h"
#include "glob_match.h"
#include "tree_scan.h"

namespace disc::iso {

namespace {

constexpr std::uint32_t kPermissionBits = 07777;
constexpr std::uint32_t kReadBits = 0444;
constexpr std::uint32_t kWriteBits = 0222;
constexpr std::uint32_t kExecuteBits = 0111;
constexpr std::uint32_t kSpecialBits = 07000;
// Folders made for graft points are directories readable and searchable by everyone, but not
// writable.
constexpr std::uint32_t kMadeFolderMode = kModeDirectory | 0555;

// Splits an image path at '/', dropping empty and "." components.
std::vector<std::string> image_components(std::string_view path, std::string_view argument) {
    // "a//./b/" gives ["a", "b"]. A ".." anywhere is rejected, so an image path cannot climb above
    // the root.
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t slash = std::min(path.find('/', start), path.size());
        const std::string part(path.substr(start, slash - start));
        if (part == "..")
            throw Error(std::string(argument) + ": the path in the image may not contain \"..\"");
        if (!part.empty() && part != ".")
            parts.push_back(part);
        start = slash + 1;
    }
    return parts;
}

// "\=" and "\\" stand for '=' and '\'; any other backslash is kept (a Windows path needs no escapes).
std::string unescape(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == '=' || text[i + 1] == '\\'))
            ++i;
        out.push_back(text[i]);
    }
    return out;
}

SourceNode made_folder(const std::string& name, const SourceSetOptions& options) {
    SourceNode folder;
    folder.name = name;
    folder.kind = NodeKind::directory;
    // The folder's disk path stays empty, which is how made_by_us recognizes it later. Outside
    // Windows, it is owned by the current process's user and group.
    folder.modified = options.made_date;
    folder.posix.mode = kMadeFolderMode;
#ifndef _WIN32
    folder.posix.uid = static_cast<std::uint32_t>(::getuid());
    folder.posix.gid = static_cast<std::uint32_t>(::getgid());
#endif
    return folder;
}

// Only made folders are directories with an empty disk path.
bool made_by_us(const SourceNode& node) { return node.kind == NodeKind::directory && node.path.empty(); }

std::string image_path_of(const std::string& folder, const std::string& name) {
    // Avoids "//" when the parent is the root.
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// Takes a folder's attributes (not its name or contents) for one we made.
void adopt_attributes(SourceNode& made, const SourceNode& source) {
    made.path = source.path;
    made.modified = source.modified;
    made.posix = source.posix;
}

void merge_into(SourceNode& folder, SourceNode&& node, const std::string& folder_path);

// A made folder takes the attributes of the real folder merged into it.
void merge_children(SourceNode& folder, SourceNode&& source, const std::string& folder_path) {
    if (made_by_us(folder))
        adopt_attributes(folder, source);
    // When the target has no children yet, the source's children are moved over in one step
    // instead of being merged one by one.
    if (folder.children.empty()) {
        folder.children = std::move(source.children);
        return;
    }
    for (SourceNode& child : source.children)
        merge_into(folder, std::move(child), folder_path);
}

void merge_into(SourceNode& folder, SourceNode&& node, const std::string& folder_path) {
    auto& children = folder.children;
    // Binary search by name; inserting at `at` keeps the children sorted.
    const auto at = std::lower_bound(children.begin(), children.end(), node.name,
                                     [](const SourceNode& child, const std::string& name) { return child.name < name; });
    if (at == children.end() || at->name != node.name) {
        children.insert(at, std::move(node));
        return;
    }
    const std::string here = image_path_of(folder_path, node.name);
    // Two folders with the same name merge recursively. Any other same-name pair, such as two
    // files or a file and a folder, stops the build with an error naming both sources.
    if (at->kind == NodeKind::directory && node.kind == NodeKind::directory) {
        merge_children(*at, std::move(node), here);
        return;
    }
    const std::string first = at->path.empty() ? "a folder made for a graft point" : at->path;
    throw Error(node.path + ": has the same place in the image as " + first + " (" + here +
                "); only folders are merged");
}

// Converts every descendant's name, but not `node`'s own, which add converts separately. Each
// folder's children are re-sorted afterwards, since conversion can change their byte order.
void convert_names(SourceNode& node, NameCharset charset) {
    for (SourceNode& child : node.children) {
        child.name = name_to_utf8(child.name, charset);
        convert_names(child, charset);
    }
    std::sort(node.children.begin(), node.children.end(),
              [](const SourceNode& a, const SourceNode& b) { return a.name < b.name; });
}

// Owner and group become 0 throughout the subtree, and each mode is passed through
// rationalized_mode.
void rationalize(SourceNode& node) {
    node.posix.uid = 0;
    node.posix.gid = 0;
    node.posix.mode = rationalized_mode(node.posix.mode);
    for (SourceNode& child : node.children)
        rationalize(child);
}

void override_attributes(SourceNode& node, const AttributeOverrides& overrides) {
    std::optional<std::uint32_t> mode;
    // Made folders are tested first, so they take made_directory_mode rather than directory_mode.
    // Nodes that are neither directories nor files get no mode override, though owner and group
    // still apply.
    if (made_by_us(node))
        mode = overrides.made_directory_mode;
    else if (node.kind == NodeKind::directory)
        mode = overrides.directory_mode;
    else if (node.kind == NodeKind::file)
        mode = overrides.file_mode;
    if (mode)
        node.posix.mode = (node.posix.mode & ~kPermissionBits) | *mode;
    if (overrides.uid)
        node.posix.uid = *overrides.uid;
    if (overrides.gid)
        node.posix.gid = *overrides.gid;
    for (SourceNode& child : node.children)
        override_attributes(child, overrides);
}

bool holds_separator(const std::string& pattern) { return pattern.find('/') != std::string::npos; }

// A pattern that matches only itself: looked up in a table rather than tried on every entry,
// so that a long -exclude-list of plain names costs no more than a short one.
bool is_plain(const std::string& pattern) { return pattern.find_first_of("*?[\\") == std::string::npos; }

class Gatherer {
  public:
    explicit Gatherer(const SourceSetOptions& options) : options_(options) {
        // Each exclusion goes to exactly one of three groups: globs are tried one by one, while
        // plain paths and plain names are looked up in hash sets.
        for (const std::string& given : options.excludes) {
            std::string pattern = glob_path(given);
            if (!is_plain(pattern))
                globs_.push_back(std::move(pattern));
            else if (holds_separator(pattern))
                plain_paths_.insert(std::move(pattern));
            else
                plain_names_.insert(std::move(pattern));
        }
        scan_.exclude_path = options.output;
        scan_.warn = options.warn;
        scan_.links = options.links;
        scan_.threads = options.scan_threads;
        // The scan is given the filter only when there are exclusions.
        if (!options.excludes.empty())
            scan_.leave_out = [this](const std::string& name, const std::string& path) { return excluded(name, path); };
    }

    SourceNode gather(const std::vector<Pathspec>& pathspecs) {
        // The root is a made folder with an empty name. Pathspecs are added in command order.
        SourceNode root = made_folder("", options_);
        for (const Pathspec& pathspec : pathspecs)
            add(root, pathspec);
        // Rationalizing runs before the overrides, so explicit modes, owners and groups win.
        if (options_.rationalize)
            rationalize(root);
        override_attributes(root, options_.overrides);
        return root;
    }

  private:
    // A pattern without '/' names entries ("core", "*.o", "[!d]*"): the path would match
    // far more than meant ("cd_root/data" for "[!d]*").
    [[nodiscard]] bool excluded(const std::string& name, const std::string& path) const {
        // A plain name matches only the entry's name, and a plain path matches only its whole
        // path.
        if (plain_names_.count(name) != 0)
            return true;
        const std::string matched_path = glob_path(path);
        if (plain_paths_.count(matched_path) != 0)
            return true;
        return std::any_of(globs_.begin(), globs_.end(), [&](const std::string& pattern) {
            return glob_match(pattern, name) || (holds_separator(pattern) && glob_match(pattern, matched_path));
        });
    }

    void add(SourceNode& root, const Pathspec& pathspec) {
        // A single file is checked against the exclusions here and skipped when it matches.
        const bool folder_source = is_directory(pathspec.disk_path);
        SourceNode node = folder_source ? scan_tree(pathspec.disk_path, scan_) : scan_file(pathspec.disk_path);
        if (!folder_source && excluded(node.name, node.path))
            return;
#ifndef _WIN32
        // Only outside Windows and only for a charset other than UTF-8; the top node's name is
        // converted here, because convert_names handles descendants only.
        if (options_.charset != NameCharset::utf8) {
            node.name = name_to_utf8(node.name, options_.charset);
            convert_names(node, options_.charset);
        }
#endif
        SourceNode* folder = &root;
        std::string folder_path = "/";
        for (const std::string& part : pathspec.image_folder) {
            // Image folders that do not exist yet are made on the way down.
            folder = &step_into(*folder, part, folder_path, pathspec);
            folder_path = image_path_of(folder_path, part);
        }
        // A folder with no image name is not added as an entry; its contents are merged into the
        // target folder. A plain "dir" therefore puts dir's contents at the root.
        if (folder_source && pathspec.image_name.empty()) {
            merge_children(*folder, std::move(node), folder_path);
            return;
        }
        if (!pathspec.image_name.empty())
            node.name = pathspec.image_name;
        merge_into(*folder, std::move(node), folder_path);
    }

    // The folder `name` inside `folder`, made when it is not there yet.
    SourceNode& step_into(SourceNode& folder, const std::string& name, const std::string& folder_path,
                          const Pathspec& pathspec) {
        auto& children = folder.children;
        auto at = std::lower_bound(children.begin(), children.end(), name,
                                   [](const SourceNode& child, const std::string& n) { return child.name < n; });
        // A missing folder is inserted at its sorted place, and an existing entry that is not a
        // folder is an error.
        if (at == children.end() || at->name != name)
            at = children.insert(at, made_folder(name, options_));
        else if (at->kind != NodeKind::directory)
            throw Error(pathspec.disk_path + ": cannot go below " + image_path_of(folder_path, name) + ", which is " +
                        at->path + ", not a folder");
        return *at;
    }

    const SourceSetOptions& options_;
    // The exclusions as matched: plain names, plain paths, and globs.
    std::unordered_set<std::string> plain_names_;
    std::unordered_set<std::string> plain_paths_;
    std::vector<std::string> globs_;
    ScanOptions scan_;
};

} // namespace

// Without graft points, the whole argument is the disk path and no escapes are undone.
Pathspec parse_pathspec(std::string_view argument, bool graft_points) {
    Pathspec pathspec;
    if (!graft_points) {
        pathspec.disk_path = std::string(argument);
        return pathspec;
    }
    std::size_t equals = std::string_view::npos;
    for (std::size_t i = 0; i < argument.size(); ++i) {
        // Escaped pairs are skipped, so the split happens at the first unescaped '='.
        // "docs/a\=b=x" gives the image "docs/a=b" and the disk path "x".
        if (argument[i] == '\\' && i + 1 < argument.size() && (argument[i + 1] == '=' || argument[i + 1] == '\\')) {
            ++i;
        } else if (argument[i] == '=') {
            equals = i;
            break;
        }
    }
    if (equals == std::string_view::npos) {
        pathspec.disk_path = unescape(argument);
        return pathspec;
    }
    const std::string image = unescape(argument.substr(0, equals));
    pathspec.disk_path = unescape(argument.substr(equals + 1));
    if (pathspec.disk_path.empty())
        throw Error(std::string(argument) + ": no file or folder after '='");
    pathspec.image_folder = image_components(image, argument);
    // "a/b=X" names the entry a/b; "a/b/=X" puts X into the folder a/b.
    if (!image.empty() && image.back() != '/' && !pathspec.image_folder.empty()) {
        pathspec.image_name = pathspec.image_folder.back();
        pathspec.image_folder.pop_back();
    }
    return pathspec;
}

std::vector<std::string> read_pattern_list(const std::string& path) {
    InputFile file(path);
    const std::uint64_t size = file.size();
    constexpr std::uint64_t kLargestList = std::uint64_t{64} << 20;
    if (size > kLargestList)
        throw file_error(path, "is larger than 64 MiB; a list of patterns is a short text");
    std::string text(static_cast<std::size_t>(size), '\0');
    file.read_exact(std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(text.data()), text.size()));
    return parse_pattern_list(text);
}

// Each non-empty line is one pattern, kept exactly as written with no trimming; lines end at LF,
// CR or CRLF.
std::vector<std::string> parse_pattern_list(std::string_view text) {
    text = without_byte_order_mark(text); // as editors on Windows save a file in UTF-8
    std::vector<std::string> patterns;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find_first_of("\r\n", start), text.size());
        if (end > start)
            patterns.emplace_back(text.substr(start, end - start));
        // CRLF consumes two characters, so it does not yield an empty line between the CR and the
        // LF.
        start = end + (text.substr(end, 2) == "\r\n" ? 2 : 1);
    }
    return patterns;
}

SourceNode gather_sources(const std::vector<Pathspec>& pathspecs, const SourceSetOptions& options) {
    return Gatherer(options).gather(pathspecs);
}

// Everyone may read. If anyone may execute, everyone may. Writing and the setuid, setgid and
// sticky bits are removed, and the type bits are kept: 0750 becomes 0555, 04711 becomes 0555, and
// 0600 becomes 0444.
std::uint32_t rationalized_mode(std::uint32_t mode) {
    std::uint32_t permissions = mode & kPermissionBits;
    permissions |= kReadBits;
    if ((permissions & kExecuteBits) != 0)
        permissions |= kExecuteBits;
    permissions &= ~(kWriteBits | kSpecialBits);
    return (mode & ~kPermissionBits) | permissions;
}

} // namespace disc::iso
