/*
 * Computes the absolute sector of every part of an ISO 9660 image before anything is written:
 * system area, volume descriptors, path tables, directory extents, Rock Ridge continuation areas,
 * Joliet directories, file data and a trailing pad. One SectorCursor hands out consecutive sectors
 * from the session start, so the order of calls in lay_out_image is the order on disc. Directories
 * are placed before file data because their sizes need no addresses. The path-table entries get
 * their extents last, once directories have them.
 */
#include "image_layout.h"

#include <algorithm>
#include <map>
#include <utility>

#include "common/error.h"
#include "iso_constants.h"

namespace disc::iso {

namespace {

// The largest value a 32-bit sector field can hold.
constexpr std::uint64_t kLastAddressableSector = 0xFFFFFFFFull;

// Rounds up: one byte past a whole sector costs a whole extra sector, and zero bytes cost none.
std::uint64_t sectors_for(std::uint64_t bytes) { return (bytes + kSectorSize - 1) / kSectorSize; }

// Hands out consecutive absolute sectors and refuses to pass the 32-bit limit.
class SectorCursor {
  public:
    explicit SectorCursor(std::uint32_t start) : next_(start), start_(start) {}
    std::uint32_t take(std::uint64_t count) {
        const std::uint64_t first = next_;
        // The sum is 64-bit, so it cannot wrap, and an image may end exactly on the last
        // addressable sector.
        if (first + count > kLastAddressableSector + 1)
            throw ImageTooLarge("the image would end past sector " + std::to_string(kLastAddressableSector) +
                        ", the last one ISO 9660 can address (session start " + std::to_string(start_) + ")");
        next_ += count;
        return static_cast<std::uint32_t>(first);
    }
    // Counted from the session start, so total_sectors is the image's length, not its end address.
    [[nodiscard]] std::uint64_t used() const { return next_ - start_; }

  private:
    std::uint64_t next_;
    std::uint32_t start_;
};

// Recursive, depth first; throws for the first file found that is too large.
void check_file_sizes(const SourceNode& node) {
    for (const SourceNode& child : node.children) {
        if (child.kind == NodeKind::file && child.size > kMaxFileSize)
            throw Error(child.path + ": the file has " + std::to_string(child.size) +
                        " bytes; ISO 9660 holds files below 4 GiB (4294967295 bytes at most)");
        if (child.kind == NodeKind::directory)
            check_file_sizes(child);
    }
}

// Does not count the root itself; lay_out_image starts directory_count at 1 for it. Every kind
// other than directory and symlink counts as a file.
void count_nodes(const SourceNode& node, ImageLayout& layout) {
    for (const SourceNode& child : node.children) {
        if (child.kind == NodeKind::directory) {
            ++layout.directory_count;
            count_nodes(child, layout);
        } else if (child.kind == NodeKind::symlink) {
            ++layout.link_count;
        } else {
            ++layout.file_count;
        }
    }
}

using IdentityKey = std::pair<std::uint64_t, std::uint64_t>;

// Gives each file its data extent, in the order given. Names of one file on disk (hard links,
// links followed to one file) share the extent of the first one: its data is written once.
void place_file_data(const std::vector<const SourceNode*>& files, ImageLayout& layout, SectorCursor& cursor) {
    // first_name keeps, for each on-disk identity, the first node seen. names counts how many
    // listed nodes carry that identity.
    std::map<IdentityKey, const SourceNode*> first_name;
    std::map<IdentityKey, std::uint32_t> names;
    for (const SourceNode* node : files) {
        const bool has_data = node->kind == NodeKind::file;
        if (has_data && node->identity) {
            const IdentityKey key{node->identity->volume, node->identity->index};
            ++names[key];
            // `first` is false when the identity was seen already; this name then reuses the first
            // name's extent and takes no sectors.
            const auto [found, first] = first_name.try_emplace(key, node);
            if (!first) {
                layout.data_extents[node] = layout.data_extents.at(found->second);
                ++layout.names_sharing;
                continue;
            }
        }
        // Non-file nodes and empty files take zero sectors: take(0) returns the current sector
        // without advancing, so they share the next extent's start.
        const std::uint64_t size = has_data ? node->size : 0;
        layout.data_extents[node] = cursor.take(sectors_for(size));
        if (size > 0) {
            layout.data_files.push_back(node);
            layout.data_bytes += size;
        }
    }
    // A second pass, because a count is final only after all names are seen; every name of shared
    // data, the first included, gets it.
    for (const SourceNode* node : files)
        if (node->kind == NodeKind::file && node->identity)
            if (const std::uint32_t count = names.at({node->identity->volume, node->identity->index}); count > 1)
                layout.shared_names[node] = count;
}

// Entries follow tree.directories, that is path-table order. Extent 0 is filled in later by
// fill_path_table_extents. The L and M tables have equal size and lie back to back.
PathTablePlace path_table_for(const ImageTree& tree, SectorCursor& cursor) {
    PathTablePlace place;
    for (const auto& directory : tree.directories)
        place.entries.push_back({directory->identifier, 0, directory->parent->number});
    place.size = path_table_size(place.entries);
    place.l_sector = cursor.take(sectors_for(place.size));
    place.m_sector = cursor.take(sectors_for(place.size));
    return place;
}

void place_directories(ImageTree& tree, const ExtentContext& context, SectorCursor& cursor) {
    for (const auto& directory : tree.directories) {
        directory->size = static_cast<std::uint32_t>(directory_extent(*directory, context).size());
        directory->extent = cursor.take(directory->size / kSectorSize);
    }
}

// Index i matches because path_table_for pushed entries in this same directory order.
void fill_path_table_extents(const ImageTree& tree, PathTablePlace& place) {
    for (std::size_t i = 0; i < tree.directories.size(); ++i)
        place.entries[i].extent = tree.directories[i]->extent;
}

} // namespace

bool has_enhanced_descriptor(const ImageSettings& settings) {
    return settings.names == NameLength::iso1999 || settings.names == NameLength::iso1999_rock_ridge;
}

ImageLayout lay_out_image(const SourceNode& root, const ImageSettings& settings) {
    // Runs first, so an oversized file is reported before any tree is built.
    check_file_sizes(root);
    ImageLayout layout;
    layout.settings = settings;
    layout.directory_count = 1;
    count_nodes(root, layout);
    layout.primary = build_primary_tree(root, settings.names, settings.relocation);
    if (settings.joliet)
        layout.joliet = build_joliet_tree(root, settings.joliet_name_characters);

    SectorCursor cursor(settings.session_start);
    cursor.take(kSystemAreaSectors);
    // Two fixed descriptors, plus one for Joliet and one for the enhanced descriptor: Joliet
    // without level 4 gives 3.
    layout.descriptor_sectors = 2 + (settings.joliet ? 1 : 0) + (has_enhanced_descriptor(settings) ? 1 : 0);
    cursor.take(layout.descriptor_sectors);
    layout.primary_path_table = path_table_for(layout.primary, cursor);
    if (layout.joliet)
        layout.joliet_path_table = path_table_for(*layout.joliet, cursor);

    // Directory sizes do not depend on any address, so one sizing pass places them all;
    // continuation areas are counted relative to their start and placed after the directories.
    ContinuationAreas sizing_areas(0);
    // Areas are counted from 0 here, so only their total size is known; their block goes right
    // after the primary directories.
    place_directories(layout.primary, {settings.rock_ridge, &layout.data_extents, &sizing_areas, nullptr}, cursor);
    layout.continuation_sectors = sizing_areas.sector_count();
    layout.continuation_sector = cursor.take(layout.continuation_sectors);
    if (layout.joliet)
        place_directories(*layout.joliet, {false, &layout.data_extents, nullptr, nullptr}, cursor);

    // Files come from the primary tree in path-table order and, within a directory, in recorded
    // order; this is the default data order.
    std::vector<const SourceNode*> files;
    for (const auto& directory : layout.primary.directories)
        for (const ImageEntry& entry : directory->entries)
            if (entry.role == EntryRole::file)
                files.push_back(entry.source);
    // Descending by weight; stable_sort keeps ties in tree order: weights 5, 0, 5 for a, b, c give
    // a, c, b.
    if (settings.data_weight) {
        std::vector<std::pair<std::int32_t, const SourceNode*>> weighted;
        weighted.reserve(files.size());
        for (const SourceNode* node : files)
            weighted.emplace_back(settings.data_weight(*node), node);
        std::stable_sort(weighted.begin(), weighted.end(),
                         [](const auto& a, const auto& b) { return a.first > b.first; });
        for (std::size_t i = 0; i < files.size(); ++i)
            files[i] = weighted[i].second;
    }
    place_file_data(files, layout, cursor);
    cursor.take(kTrailingPadSectors);
    layout.total_sectors = static_cast<std::uint32_t>(cursor.used());

    // Only now do the directories have extents to copy into the path tables.
    fill_path_table_extents(layout.primary, layout.primary_path_table);
    if (layout.joliet)
        fill_path_table_extents(*layout.joliet, layout.joliet_path_table);
    return layout;
}

} // namespace disc::iso
