// Where every part of the image goes, computed in one pass before any byte is written.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/error.h"
#include "directory_extent.h"
#include "image_tree.h"
#include "path_table.h"

namespace disc::iso {

struct ImageSettings {
    std::uint32_t session_start = 0; // -C next: the disc sector of the image's first byte
    bool joliet = false;
    bool rock_ridge = false;
    NameLength names = NameLength::short_8_3;
    // When set, file data is laid out by descending weight (equal weights in the usual order).
    std::function<std::int32_t(const SourceNode&)> data_weight;
    std::size_t joliet_name_characters = kJolietMaxNameCharacters; // 103 with -joliet-long
    Relocation relocation; // of folders deeper than eight levels in the primary tree
};

// Level 4 (ISO 9660:1999) images carry an enhanced volume descriptor after the primary one.
[[nodiscard]] bool has_enhanced_descriptor(const ImageSettings& settings);

struct PathTablePlace {
    std::vector<PathTableEntry> entries;
    std::uint32_t size = 0;
    std::uint32_t l_sector = 0; // absolute sectors
    std::uint32_t m_sector = 0;
};

struct ImageLayout {
    ImageSettings settings;
    ImageTree primary;
    std::optional<ImageTree> joliet;
    PathTablePlace primary_path_table;
    PathTablePlace joliet_path_table;
    std::uint32_t descriptor_sectors = 0;
    std::uint32_t continuation_sector = 0; // absolute
    std::uint32_t continuation_sectors = 0;
    std::vector<const SourceNode*> data_files; // files with data, in the order they are written
    DataExtents data_extents;
    SharedNames shared_names; // files of several names: the count, for each of those names
    std::uint64_t data_bytes = 0;
    std::uint32_t total_sectors = 0; // the image's own length, trailing pad included
    std::uint32_t file_count = 0;
    std::uint32_t directory_count = 0;
    std::uint32_t link_count = 0;   // symbolic links kept as links
    std::uint32_t names_sharing = 0; // names whose data another name already holds (hard links)
};

// An image whose end lies past the last sector ISO 9660 can address: the message still lacks
// the image's name.
class ImageTooLarge : public Error {
  public:
    using Error::Error;
};

// Throws disc::Error for what ISO 9660 cannot hold: a file of 4 GiB or more (naming it),
// more folders than a path table numbers, an image past the last addressable sector.
[[nodiscard]] ImageLayout lay_out_image(const SourceNode& root, const ImageSettings& settings);

} // namespace disc::iso
