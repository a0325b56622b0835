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

// True when the root folder's "." record, read at file sector (root extent - session_start),
// names the root extent itself: every address in the image counts from session_start.
[[nodiscard]] bool is_laid_out_for_session(const IsoSource& iso, const PrimaryVolume& volume,
                                           std::uint32_t session_start);

// The session start an image is laid out for (11702 and 0 tried first), if any.
[[nodiscard]] std::optional<std::uint32_t> find_session_start(const IsoSource& iso,
                                                              const PrimaryVolume& volume);

// Looks up a file of the root folder by its name without the ";1" version, case-sensitive.
[[nodiscard]] std::optional<RootFile> find_root_file(const IsoSource& iso, const PrimaryVolume& volume,
                                                     std::uint32_t session_start, const std::string& name);

} // namespace cd
