#include "image_tree.h"

#include <algorithm>
#include <deque>
#include <map>
#include <numeric>
#include <set>

#include "common/error.h"
#include "common/utf8.h"
#include "iso_constants.h"

namespace disc::iso {

namespace {

using OwnedDirectories = std::vector<std::unique_ptr<ImageDirectory>>;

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
            ++directory->linked_subdirectories;
        }
        directory->entries.push_back(entry);
    }
    return directory;
}

// "rr_moved", or "rr_moved1", "rr_moved2"... when the source's root has that name already.
std::string relocation_folder_name(const ImageDirectory& root) {
    const auto taken = [&](const std::string& name) {
        return std::any_of(root.entries.begin(), root.entries.end(),
                           [&](const ImageEntry& entry) { return real_name(entry) == name; });
    };
    std::string name = kRelocationFolderName;
    for (std::size_t n = 1; taken(name); ++n)
        name = std::string(kRelocationFolderName).append(std::to_string(n));
    return name;
}

// Moves every directory that would lie deeper than eight levels under a root folder
// rr_moved, leaving a relocation link in its old place. Sets every directory's level.
void relocate_deep_directories(OwnedDirectories& owned, ImageDirectory& root,
                               std::vector<const ImageDirectory*>& relocated) {
    ImageDirectory* moved_folder = nullptr;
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
            if (directory->level < kMaxDirectoryLevels) {
                child->level = directory->level + 1;
                queue.push_back(child);
                continue;
            }
            if (moved_folder == nullptr) {
                owned.push_back(std::make_unique<ImageDirectory>());
                moved_folder = owned.back().get();
                moved_folder->parent = &root;
                moved_folder->original_parent = &root;
                moved_folder->level = 2;
                root.entries.push_back({nullptr, {}, relocation_folder_name(root), EntryRole::directory, moved_folder});
                ++root.linked_subdirectories;
            }
            entry.role = EntryRole::relocation_link;
            child->parent = moved_folder;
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
// first numbered alternative that is free; the numbers tried for each mapped name are
// remembered (a name once taken stays taken), so a folder of many names that map alike
// is named in O(n log n), not O(n^2).
template <typename MapName, typename NumberName, typename IsCut, typename Identifier, typename Compare>
void name_entries(ImageDirectory& directory, MapName map_name, NumberName number_name, IsCut is_cut,
                  Identifier identifier, Compare compare) {
    std::vector<std::size_t> order(directory.entries.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return real_name(directory.entries[a]) < real_name(directory.entries[b]);
    });
    using Name = decltype(map_name(directory.entries.front()));
    std::set<Name> taken;
    std::map<Name, std::size_t> next_number; // per mapped name: every alternative below it is taken
    for (std::size_t index : order) {
        ImageEntry& entry = directory.entries[index];
        const Name mapped = map_name(entry);
        Name candidate = mapped;
        if (taken.count(candidate) != 0) {
            std::size_t& n = next_number.try_emplace(mapped, 1).first->second;
            for (candidate = number_name(mapped, n, records_as_file(entry)); taken.count(candidate) != 0;)
                candidate = number_name(mapped, ++n, records_as_file(entry));
            ++n;
            entry.name_numbered = true;
        }
        entry.name_cut = entry.source != nullptr && is_cut(entry);
        taken.insert(candidate);
        entry.identifier = identifier(candidate, records_as_file(entry));
        if (entry.role == EntryRole::directory || entry.role == EntryRole::relocated_directory)
            entry.directory->identifier = entry.identifier;
    }
    std::sort(directory.entries.begin(), directory.entries.end(), [&](const ImageEntry& a, const ImageEntry& b) {
        return compare(a.identifier, b.identifier) < 0;
    });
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
    std::sort(owned.begin(), owned.end(), [](const auto& a, const auto& b) { return a->number < b->number; });
    tree.directories = std::move(owned);
}

} // namespace

const std::string& real_name(const ImageEntry& entry) {
    return entry.source != nullptr ? entry.source->name : entry.own_name;
}

ImageTree build_primary_tree(const SourceNode& root, NameLength length) {
    OwnedDirectories owned;
    ImageDirectory* image_root = add_directory(owned, root, nullptr);
    std::vector<const ImageDirectory*> relocated;
    relocate_deep_directories(owned, *image_root, relocated);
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
            [](const std::string& name, bool is_file) { return is_file ? name + ";1" : name; },
            [](const std::string& a, const std::string& b) { return compare_identifiers(a, b); });
    }
    ImageTree tree;
    number_directories(tree, owned, *image_root);
    // A relocated folder is reported as moved, its relocation link as the name change.
    collect_name_changes(tree, [](const std::string& identifier) {
        return identifier.substr(0, identifier.find(';'));
    });
    tree.relocated = std::move(relocated);
    return tree;
}

ImageTree build_joliet_tree(const SourceNode& root) {
    OwnedDirectories owned;
    ImageDirectory* image_root = add_directory(owned, root, nullptr);
    for (const auto& directory : owned) {
        directory->level = directory.get() == image_root ? 1 : 0;
        name_entries(
            *directory, [](const ImageEntry& entry) { return joliet_name(real_name(entry)); },
            [](const std::u16string& mapped, std::size_t n, bool) { return numbered_joliet_name(mapped, n); },
            [](const ImageEntry& entry) { return joliet_name_is_cut(real_name(entry)); },
            [](const std::u16string& name, bool) { return ucs2_big_endian(name); },
            [](const std::string& a, const std::string& b) {
                // Identifiers are UCS-2 big-endian: compare them as 16-bit code units.
                const auto units = [](const std::string& bytes) {
                    std::u16string out;
                    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
                        out.push_back(static_cast<char16_t>((static_cast<unsigned char>(bytes[i]) << 8) |
                                                            static_cast<unsigned char>(bytes[i + 1])));
                    return out;
                };
                return compare_identifiers(units(a), units(b));
            });
    }
    ImageTree tree;
    number_directories(tree, owned, *image_root);
    for (const auto& directory : tree.directories)
        if (directory.get() != image_root)
            directory->level = directory->parent->level + 1;
    collect_name_changes(tree, [](const std::string& identifier) {
        std::u32string text;
        for (std::size_t i = 0; i + 1 < identifier.size(); i += 2)
            text.push_back(static_cast<char32_t>((static_cast<unsigned char>(identifier[i]) << 8) |
                                                 static_cast<unsigned char>(identifier[i + 1])));
        return encode_utf8(text);
    });
    return tree;
}

} // namespace disc::iso
