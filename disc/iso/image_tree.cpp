/*
 * Builds the primary and Joliet directory trees of an image from the source tree. Each directory
 * becomes an ImageDirectory held in one flat owning vector, its entries get unique identifiers and
 * are sorted into recorded order, and the directories are then numbered in path-table order. The
 * primary build first moves folders past the depth limit under a relocation folder when relocation
 * is enabled, so that folder and its entries are named like any other. Numbering must follow
 * naming, since the breadth-first walk relies on recorded order. Both builds list the entries
 * whose names were cut or numbered.
 */
#include "image_tree.h"

#include <algorithm>
#include <deque>
#include <numeric>
#include <string_view>

#include "common/error.h"
#include "common/utf8.h"
#include "iso_constants.h"
#include "unique_names.h"

namespace disc::iso {

namespace {

using OwnedDirectories = std::vector<std::unique_ptr<ImageDirectory>>;

// Recursive and depth first, so `owned` is in preorder until number_directories sorts it. The root
// is its own parent. The single zero byte stays only on the root, since name_entries overwrites
// every other directory's identifier.
ImageDirectory* add_directory(OwnedDirectories& owned, const SourceNode& node, ImageDirectory* parent) {
    owned.push_back(std::make_unique<ImageDirectory>());
    ImageDirectory* directory = owned.back().get();
    directory->source = &node;
    directory->parent = parent != nullptr ? parent : directory;
    directory->original_parent = directory->parent;
    directory->identifier = std::string(1, '\0');
    for (const SourceNode& child : node.children) {
        ImageEntry entry;
        entry.source = &child;
        if (child.kind == NodeKind::directory) {
            entry.role = EntryRole::directory;
            entry.directory = add_directory(owned, child, directory);
            // Counts the child directories that are linked here; the relocation folder adds one to
            // the root later.
            ++directory->linked_subdirectories;
        }
        directory->entries.push_back(entry);
    }
    return directory;
}

// "rr_moved", or "rr_moved1", "rr_moved2"... when the source's root has that name already.
std::string relocation_folder_name(const ImageDirectory& root, const std::string& base) {
    // Tries base, then base1, base2 and so on, against the real names of the root's entries.
    const auto taken = [&](const std::string& name) {
        return std::any_of(root.entries.begin(), root.entries.end(),
                           [&](const ImageEntry& entry) { return real_name(entry) == name; });
    };
    std::string name = base;
    for (std::size_t n = 1; taken(name); ++n)
        name = base + std::to_string(n);
    return name;
}

// Moves every directory that would lie deeper than eight levels under a root folder
// rr_moved, leaving a relocation link in its old place. Sets every directory's level.
void relocate_deep_directories(OwnedDirectories& owned, ImageDirectory& root, const Relocation& relocation,
                               std::vector<const ImageDirectory*>& relocated) {
    ImageDirectory* moved_folder = nullptr;
    // Breadth first, so a parent's level is set before its children are looked at.
    std::deque<ImageDirectory*> queue{&root};
    root.level = 1;
    while (!queue.empty()) {
        ImageDirectory* directory = queue.front();
        queue.pop_front();
        for (std::size_t i = 0; i < directory->entries.size(); ++i) {
            ImageEntry& entry = directory->entries[i];
            if (entry.role != EntryRole::directory)
                continue;
            ImageDirectory* child = entry.directory;
            // A child keeps its place when its parent lies above the level limit or relocation is
            // off. A child whose parent already sits at the limit is moved.
            if (directory->level < kMaxDirectoryLevels || !relocation.enabled) {
                child->level = directory->level + 1;
                queue.push_back(child);
                continue;
            }
            // The relocation folder is made only when the first deep folder turns up. It has no
            // source, only its own name, and it is never queued; its level is set by hand.
            if (moved_folder == nullptr) {
                owned.push_back(std::make_unique<ImageDirectory>());
                moved_folder = owned.back().get();
                moved_folder->parent = &root;
                moved_folder->original_parent = &root;
                moved_folder->level = 2;
                root.entries.push_back({nullptr, {}, relocation_folder_name(root, relocation.folder_name),
                                        EntryRole::directory, moved_folder});
                ++root.linked_subdirectories;
            }
            // The old entry stays as a link in the old parent; `entry.directory` still points at
            // the moved folder.
            entry.role = EntryRole::relocation_link;
            child->parent = moved_folder;
            // The moved folder sits at level 3 and is queued, so its own descendants are checked
            // against the limit again from there.
            child->level = moved_folder->level + 1;
            moved_folder->entries.push_back({child->source, {}, {}, EntryRole::relocated_directory, child});
            relocated.push_back(child);
            queue.push_back(child);
        }
    }
}

bool records_as_file(const ImageEntry& entry) { return entry.role == EntryRole::file; }

// Gives each entry a unique identifier, then sorts the entries into recorded order.
// Entries are named in the order of their real names, so the result never depends on
// the order the file system listed them in. An entry whose mapped name is taken gets the
// first numbered alternative that is free (UniqueNames finds it without walking the taken
// numbers again for every entry). The recorded order compares each entry's sort key, made
// once from its name and identifier (it may view the identifier).
template <typename MapName, typename NumberName, typename IsCut, typename Identifier, typename SortKey,
          typename Compare>
void name_entries(ImageDirectory& directory, MapName map_name, NumberName number_name, IsCut is_cut,
                  Identifier identifier, SortKey sort_key, Compare compare) {
    // Naming goes by real name, stable, so duplicates are numbered the same way whatever order the
    // source listed them in.
    std::vector<std::size_t> order(directory.entries.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return real_name(directory.entries[a]) < real_name(directory.entries[b]);
    });
    using Name = decltype(map_name(directory.entries.front()));
    using Key = decltype(sort_key(Name(), std::string()));
    UniqueNames<Name> names;
    std::vector<Key> keys(directory.entries.size());
    for (std::size_t index : order) {
        ImageEntry& entry = directory.entries[index];
        const Name mapped = map_name(entry);
        Name candidate = mapped;
        // take() is false when the mapped name is in use already; the entry then gets the first
        // free numbered form.
        if (!names.take(mapped)) {
            const bool is_file = records_as_file(entry);
            candidate =
                names.take_numbered(mapped, [&](std::size_t n) { return number_name(mapped, n, is_file); });
            entry.name_numbered = true;
        }
        // Entries without a source, such as the relocation folder, are never marked as cut.
        entry.name_cut = entry.source != nullptr && is_cut(entry);
        entry.identifier = identifier(candidate, records_as_file(entry));
        // Keys are stored by original index, as the entries still are.
        keys[index] = sort_key(candidate, entry.identifier);
        // The directory's own identifier is what the path table records for it.
        if (entry.role == EntryRole::directory || entry.role == EntryRole::relocated_directory)
            entry.directory->identifier = entry.identifier;
    }
    // The second sort orders by key alone; after naming each identifier in a directory is
    // distinct.
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return compare(keys[a], keys[b]) < 0; });
    std::vector<ImageEntry> sorted;
    sorted.reserve(order.size());
    for (std::size_t index : order)
        sorted.push_back(std::move(directory.entries[index]));
    directory.entries = std::move(sorted);
}

// Every entry of a source whose name was cut or numbered, in path-table order.
template <typename ShownName>
void collect_name_changes(ImageTree& tree, ShownName shown_name) {
    for (const auto& directory : tree.directories)
        for (const ImageEntry& entry : directory->entries)
            if (entry.source != nullptr && entry.role != EntryRole::relocated_directory &&
                (entry.name_cut || entry.name_numbered))
                tree.name_changes.push_back({entry.source, shown_name(entry.identifier), entry.name_numbered});
}

// Path-table order: level by level, within a level by parent number, then by identifier.
// A breadth-first walk over entries already in recorded order gives exactly that.
void number_directories(ImageTree& tree, OwnedDirectories& owned, ImageDirectory& root) {
    // Breadth first over entries already in recorded order, so parents are numbered before
    // children.
    std::deque<ImageDirectory*> queue{&root};
    std::vector<ImageDirectory*> order;
    while (!queue.empty()) {
        ImageDirectory* directory = queue.front();
        queue.pop_front();
        order.push_back(directory);
        for (const ImageEntry& entry : directory->entries)
            if (entry.role == EntryRole::directory || entry.role == EntryRole::relocated_directory)
                queue.push_back(entry.directory);
    }
    if (order.size() > kMaxPathTableDirectories)
        throw TooManyFolders("the tree has " + std::to_string(order.size()) + " folders, more than the " +
                    std::to_string(kMaxPathTableDirectories) + " an ISO 9660 path table can number");
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i]->number = static_cast<std::uint16_t>(i + 1);
    // After this sort, tree.directories[i] has number i + 1, an order that the path-table code in
    // image_layout walks by index.
    std::sort(owned.begin(), owned.end(), [](const auto& a, const auto& b) { return a->number < b->number; });
    tree.directories = std::move(owned);
}

} // namespace

const std::string& real_name(const ImageEntry& entry) {
    // Entries without a source, such as the relocation folder, use own_name.
    return entry.source != nullptr ? entry.source->name : entry.own_name;
}

ImageTree build_primary_tree(const SourceNode& root, NameLength length, const Relocation& relocation) {
    OwnedDirectories owned;
    ImageDirectory* image_root = add_directory(owned, root, nullptr);
    std::vector<const ImageDirectory*> relocated;
    relocate_deep_directories(owned, *image_root, relocation, relocated);
    // ISO 9660:1999 names carry no version.
    const bool versions = length == NameLength::short_8_3 || length == NameLength::long_31;
    // Includes the relocation folder, which was appended last. So for a moved folder, the name
    // given inside it is the one its ImageDirectory keeps.
    for (const auto& directory : owned) {
        name_entries(
            *directory,
            [&](const ImageEntry& entry) {
                return records_as_file(entry) ? primary_file_name(real_name(entry), length)
                                              : primary_directory_name(real_name(entry), length);
            },
            [&](const std::string& mapped, std::size_t n, bool is_file) {
                return numbered_primary_name(mapped, n, is_file, length);
            },
            [&](const ImageEntry& entry) {
                return primary_name_is_cut(real_name(entry), records_as_file(entry), length);
            },
            [&](const std::string& name, bool is_file) { return is_file && versions ? name + ";1" : name; },
            [](const std::string&, const std::string& identifier) { return std::string_view(identifier); },
            [](std::string_view a, std::string_view b) { return compare_identifiers(a, b); });
    }
    ImageTree tree;
    number_directories(tree, owned, *image_root);
    // A relocated folder is reported as moved, its relocation link as the name change.
    collect_name_changes(tree, [&](const std::string& identifier) {
        // Reported names drop the version suffix.
        return versions ? identifier.substr(0, identifier.find(';')) : identifier;
    });
    tree.relocated = std::move(relocated);
    return tree;
}

ImageTree build_joliet_tree(const SourceNode& root, std::size_t max_characters) {
    OwnedDirectories owned;
    ImageDirectory* image_root = add_directory(owned, root, nullptr);
    for (const auto& directory : owned) {
        // Joliet keeps the full depth: the root is 1 and the rest are set after numbering.
        directory->level = directory.get() == image_root ? 1 : 0;
        name_entries(
            *directory,
            [&](const ImageEntry& entry) { return joliet_name(real_name(entry), max_characters); },
            [&](const std::u16string& mapped, std::size_t n, bool) {
                return numbered_joliet_name(mapped, n, max_characters);
            },
            [&](const ImageEntry& entry) { return joliet_name_is_cut(real_name(entry), max_characters); },
            [](const std::u16string& name, bool) { return ucs2_big_endian(name); },
            // Identifiers are the names in UCS-2 big-endian: the names compare as their code units.
            [](const std::u16string& name, const std::string&) { return name; },
            [](const std::u16string& a, const std::u16string& b) { return compare_identifiers(a, b); });
    }
    ImageTree tree;
    number_directories(tree, owned, *image_root);
    // In number order every parent comes before its children, so the parent's level is already
    // set.
    for (const auto& directory : tree.directories)
        if (directory.get() != image_root)
            directory->level = directory->parent->level + 1;
    collect_name_changes(tree, [](const std::string& identifier) {
        std::u32string text;
        // Each pair of bytes is one big-endian 16-bit unit, turned back into text for the report.
        for (std::size_t i = 0; i + 1 < identifier.size(); i += 2)
            text.push_back(static_cast<char32_t>((static_cast<unsigned char>(identifier[i]) << 8) |
                                                 static_cast<unsigned char>(identifier[i + 1])));
        return encode_utf8(text);
    });
    return tree;
}

} // namespace disc::iso
