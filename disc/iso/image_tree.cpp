#include "image_tree.h"

#include <algorithm>
#include <deque>
#include <numeric>
#include <set>

#include "common/error.h"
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
            ++directory->source_subdirectories;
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
void relocate_deep_directories(OwnedDirectories& owned, ImageDirectory& root) {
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
            }
            entry.role = EntryRole::relocation_link;
            child->parent = moved_folder;
            child->level = moved_folder->level + 1;
            moved_folder->entries.push_back({child->source, {}, {}, EntryRole::relocated_directory, child});
            queue.push_back(child);
        }
    }
}

bool records_as_file(const ImageEntry& entry) { return entry.role == EntryRole::file; }

// Gives each entry a unique identifier, then sorts the entries into recorded order.
// Entries are named in the order of their real names, so the result never depends on
// the order the file system listed them in.
template <typename MapName, typename NumberName, typename Identifier, typename Compare>
void name_entries(ImageDirectory& directory, MapName map_name, NumberName number_name, Identifier identifier,
                  Compare compare) {
    std::vector<std::size_t> order(directory.entries.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return real_name(directory.entries[a]) < real_name(directory.entries[b]);
    });
    using Name = decltype(map_name(directory.entries.front()));
    std::set<Name> taken;
    for (std::size_t index : order) {
        ImageEntry& entry = directory.entries[index];
        const Name mapped = map_name(entry);
        Name candidate = mapped;
        for (std::size_t n = 1; taken.count(candidate) != 0; ++n)
            candidate = number_name(mapped, n, records_as_file(entry));
        taken.insert(candidate);
        entry.identifier = identifier(candidate, records_as_file(entry));
        if (entry.role == EntryRole::directory || entry.role == EntryRole::relocated_directory)
            entry.directory->identifier = entry.identifier;
    }
    std::sort(directory.entries.begin(), directory.entries.end(), [&](const ImageEntry& a, const ImageEntry& b) {
        return compare(a.identifier, b.identifier) < 0;
    });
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
    relocate_deep_directories(owned, *image_root);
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
            [](const std::string& name, bool is_file) { return is_file ? name + ";1" : name; },
            [](const std::string& a, const std::string& b) { return compare_identifiers(a, b); });
    }
    ImageTree tree;
    number_directories(tree, owned, *image_root);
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
    return tree;
}

} // namespace disc::iso
