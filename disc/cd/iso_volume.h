// Just enough ISO 9660 reading for the injector and the converter: the primary volume
// descriptor, the session an image is laid out for, and a look-up in the root folder.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "cd/cd_layout.h"

namespace cd {

inline constexpr std::uint32_t kPrimaryDescriptorSector = 16;
inline constexpr std::uint32_t kMinimumIsoSectors = kPrimaryDescriptorSector + 1;
// A root folder larger than this is damage, not data.
inline constexpr std::uint32_t kLargestRootFolder = 16u * 1024 * 1024;

// The sectors that `bytes` of a file or folder take up.
[[nodiscard]] constexpr std::uint64_t iso_sectors_of(std::uint64_t bytes) {
    return (bytes + kIsoSectorSize - 1) / kIsoSectorSize;
}

// An ISO image read through its owner's file object.
struct IsoSource {
    std::string path;
    std::uint64_t size = 0; // bytes
    std::function<void(std::uint64_t offset, std::span<std::uint8_t> buffer)> read_at;

    [[nodiscard]] std::uint64_t sector_count() const { return size / kIsoSectorSize; }
};

struct PrimaryVolume {
    std::string volume_id;           // trailing spaces removed
    std::uint32_t volume_space_size; // sectors
    std::uint32_t root_extent;       // absolute sector address, as recorded
    std::uint32_t root_size;         // bytes
};

struct RootFile {
    std::uint32_t extent; // absolute sector address, as recorded
    std::uint32_t size;   // bytes
};

// Reads the primary volume descriptor at sector 16; throws disc::Error naming the image
// when it is too short or has none.
[[nodiscard]] PrimaryVolume read_primary_volume(const IsoSource& iso);

// Whether a sector starts as a primary volume descriptor does: type 1, "CD001", version 1.
[[nodiscard]] bool is_primary_descriptor(std::span<const std::uint8_t, kIsoSectorSize> sector);

// The sector after the volume descriptor set terminator, when the descriptors from sector 16 end
// with one within the image's first `within_sectors` sectors.
[[nodiscard]] std::optional<std::uint32_t> descriptor_set_end(const IsoSource& iso,
                                                              std::uint32_t within_sectors);

// Where a primary volume descriptor's root record says the root folder lies, read from the
// little-endian halves alone, for the checks that judge a damaged image rather than refuse it.
struct StatedRootFolder {
    std::uint32_t extent; // absolute sector address, as recorded
    std::uint32_t size;   // bytes
};
[[nodiscard]] StatedRootFolder stated_root_folder(std::span<const std::uint8_t, kIsoSectorSize> descriptor);

// Whether a directory sector opens with a "." record naming `extent` (its little-endian half):
// what a folder read where its parent says it is looks like.
[[nodiscard]] bool opens_folder_at(std::span<const std::uint8_t, kIsoSectorSize> sector,
                                   std::uint32_t extent);

// True when the root folder's "." record, read at file sector (root extent - session_start),
// names the root extent itself: every address in the image counts from session_start.
[[nodiscard]] bool is_laid_out_for_session(const IsoSource& iso, const PrimaryVolume& volume,
                                           std::uint32_t session_start);

// The session start an image is laid out for (11702 and 0 tried first), if any.
[[nodiscard]] std::optional<std::uint32_t> find_session_start(const IsoSource& iso,
                                                              const PrimaryVolume& volume);

// One record of a primary-tree directory, other than "." and "..".
struct DirectoryEntry {
    std::string name;          // without ";version" and the dot written after names with no extension
    bool is_folder = false;
    std::uint32_t extent = 0;  // little-endian halves, as recorded
    std::uint32_t size = 0;
    bool both_orders_agree = false; // the big-endian halves of extent and size say the same
};

// Calls `visit` for each record of one directory sector, in order, until it returns true;
// returns whether it did. Records never cross a sector boundary, and a zero length byte or a
// damaged record ends the sector's records.
bool visit_directory_sector(std::span<const std::uint8_t, kIsoSectorSize> sector,
                            const std::function<bool(const DirectoryEntry&)>& visit);

// Looks up a file of the root folder by its name without the ";1" version, case-sensitive.
[[nodiscard]] std::optional<RootFile> find_root_file(const IsoSource& iso, const PrimaryVolume& volume,
                                                     std::uint32_t session_start, const std::string& name);

} // namespace cd
