/*
 * Reads just enough of an ISO 9660 image to check its primary volume descriptor, find the session
 * start its addresses count from, and find a file in its root folder; every read goes through
 * IsoSource::read_at in 2048-byte sectors. read_primary_volume checks sector 16 and keeps the root
 * folder's extent and size. find_session_start uses is_laid_out_for_session to find the offset
 * that turns that recorded extent into a file sector, and find_root_file needs both results to
 * walk the root folder with visit_directory_sector. Fields recorded in both byte orders are
 * accepted only when the halves agree, except in stated_root_folder and opens_folder_at, which
 * read the little-endian half alone.
 */
#include "cd/iso_volume.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "common/byte_order.h"
#include "common/console.h"
#include "common/error.h"

namespace cd {

namespace {

using Sector = std::array<std::uint8_t, kIsoSectorSize>;

// Primary volume descriptor fields.
constexpr std::size_t kDescriptorTypeOffset = 0;
constexpr std::size_t kStandardIdOffset = 1;
constexpr std::string_view kStandardId = "CD001";
constexpr std::size_t kDescriptorVersionOffset = 6;
constexpr std::uint8_t kPrimaryDescriptorType = 1;
constexpr std::uint8_t kTerminatorDescriptorType = 255;
constexpr std::size_t kVolumeIdOffset = 40;
constexpr std::size_t kVolumeIdLength = 32;
constexpr std::size_t kVolumeSpaceSizeOffset = 80;
constexpr std::size_t kLogicalBlockSizeOffset = 128;
constexpr std::size_t kRootRecordOffset = 156;

// Directory record fields.
constexpr std::size_t kRecordLengthOffset = 0;
constexpr std::size_t kRecordExtentOffset = 2;
constexpr std::size_t kRecordDataLengthOffset = 10;
constexpr std::size_t kRecordFlagsOffset = 25;
constexpr std::size_t kRecordNameLengthOffset = 32;
constexpr std::size_t kRecordNameOffset = 33;
constexpr std::size_t kMinimumRecordLength = 34;
constexpr std::uint8_t kDirectoryFlag = 0x02;

// How far find_session_start searches for the root folder.
constexpr std::uint32_t kSessionSearchSectors = 4096;

// Both-byte-order fields: the two halves must agree.
std::optional<std::uint32_t> both32(const std::uint8_t* p) {
    // The field is four little-endian bytes followed by four big-endian ones; a mismatch counts as
    // damage, so the caller gets nullopt rather than either value.
    const std::uint32_t little = disc::get_le32(p);
    if (disc::get_be32(p + 4) != little)
        return std::nullopt;
    return little;
}

// The 16-bit form: two little-endian bytes, then the same value in two big-endian bytes.
std::optional<std::uint16_t> both16(const std::uint8_t* p) {
    const std::uint16_t little = disc::get_le16(p);
    if (disc::get_be16(p + 2) != little)
        return std::nullopt;
    return little;
}

// Compares the five bytes from offset 1 with "CD001"; the lambda compares as uint8_t, so whether
// char is signed cannot matter.
bool has_standard_id(std::span<const std::uint8_t, kIsoSectorSize> sector) {
    return std::equal(
        kStandardId.begin(), kStandardId.end(), sector.begin() + kStandardIdOffset,
        [](char expected, std::uint8_t actual) { return static_cast<std::uint8_t>(expected) == actual; });
}

// Sector `index` starts at index * 2048; the product is 64-bit, so large indexes do not wrap.
void read_sector(const IsoSource& iso, std::uint64_t index, Sector& sector) {
    iso.read_at(index * kIsoSectorSize, sector);
}

// NUL bytes are stripped as well as spaces, and a field of nothing but padding becomes empty.
std::string trim_trailing_spaces(std::string text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0'))
        text.pop_back();
    return text;
}

// The file name of a primary-tree record without its ";version" and without the dot
// that ISO 9660 writes after names that have no extension.
std::string plain_name(std::string_view recorded) {
    // Example: "README.TXT;1" gives "README.TXT" and "DATA.;1" gives "DATA"; a name with no ';' is
    // kept whole, because find returns npos and substr then takes everything.
    std::string name(recorded.substr(0, recorded.find(';')));
    if (!name.empty() && name.back() == '.')
        name.pop_back();
    return name;
}

} // namespace

PrimaryVolume read_primary_volume(const IsoSource& iso) {
    // Sector 16 must exist, so an image of fewer than 17 whole sectors is refused before any read;
    // a trailing partial sector does not count.
    if (iso.sector_count() < kMinimumIsoSectors)
        throw disc::file_error(iso.path, "is " + disc::byte_count(iso.size) +
                                             ", too short for an ISO 9660 image (at least " +
                                             std::to_string(kMinimumIsoSectors) + " sectors of 2048 bytes)");
    Sector sector{};
    read_sector(iso, kPrimaryDescriptorSector, sector);
    if (!is_primary_descriptor(sector))
        throw disc::file_error(iso.path, "has no ISO 9660 primary volume descriptor at sector 16");

    // All four values go through both16 or both32, so one disagreeing pair makes the whole
    // descriptor count as damaged.
    const auto block_size = both16(sector.data() + kLogicalBlockSizeOffset);
    const auto space_size = both32(sector.data() + kVolumeSpaceSizeOffset);
    const std::uint8_t* root = sector.data() + kRootRecordOffset;
    const auto root_extent = both32(root + kRecordExtentOffset);
    const auto root_size = both32(root + kRecordDataLengthOffset);
    // A root record shorter than 34 bytes cannot hold the fixed fields just read.
    if (!block_size || !space_size || !root_extent || !root_size ||
        root[kRecordLengthOffset] < kMinimumRecordLength)
        throw disc::file_error(iso.path, "has a damaged primary volume descriptor at sector 16");
    // Every extent here is turned into a file offset in 2048-byte sectors, so any other block size
    // is refused.
    if (*block_size != kIsoSectorSize)
        throw disc::file_error(iso.path,
                               "uses " + std::to_string(*block_size) +
                                   "-byte logical blocks; only 2048-byte blocks can be put on a CD");

    PrimaryVolume volume{};
    // The identifier is the 32 bytes from offset 40.
    volume.volume_id = trim_trailing_spaces(
        std::string(sector.begin() + kVolumeIdOffset, sector.begin() + kVolumeIdOffset + kVolumeIdLength));
    volume.volume_space_size = *space_size;
    volume.root_extent = *root_extent;
    volume.root_size = *root_size;
    return volume;
}

// Checks the type byte, the "CD001" at offset 1 and the version byte at offset 6.
bool is_primary_descriptor(std::span<const std::uint8_t, kIsoSectorSize> sector) {
    return sector[kDescriptorTypeOffset] == kPrimaryDescriptorType && has_standard_id(sector) &&
           sector[kDescriptorVersionOffset] == 1;
}

// Walks one descriptor per sector from sector 16. It stops with nullopt at the first sector
// without "CD001", and returns the next index at a type-255 terminator. Example: primary at 16 and
// terminator at 17 gives 18. It reads no further than within_sectors or the image's whole sectors,
// whichever is fewer.
std::optional<std::uint32_t> descriptor_set_end(const IsoSource& iso, std::uint32_t within_sectors) {
    const std::uint64_t last = std::min<std::uint64_t>(iso.sector_count(), within_sectors);
    Sector sector{};
    for (std::uint64_t index = kPrimaryDescriptorSector; index < last; ++index) {
        read_sector(iso, index, sector);
        if (!has_standard_id(sector))
            return std::nullopt;
        if (sector[kDescriptorTypeOffset] == kTerminatorDescriptorType)
            return static_cast<std::uint32_t>(index + 1);
    }
    return std::nullopt;
}

StatedRootFolder stated_root_folder(std::span<const std::uint8_t, kIsoSectorSize> descriptor) {
    const std::uint8_t* root = descriptor.data() + kRootRecordOffset;
    return {disc::get_le32(root + kRecordExtentOffset), disc::get_le32(root + kRecordDataLengthOffset)};
}

// A "." record has a one-byte name of 0x00 and is at least 34 bytes long.
bool opens_folder_at(std::span<const std::uint8_t, kIsoSectorSize> sector, std::uint32_t extent) {
    return sector[kRecordLengthOffset] >= kMinimumRecordLength && sector[kRecordNameLengthOffset] == 1 &&
           sector[kRecordNameOffset] == 0 && disc::get_le32(sector.data() + kRecordExtentOffset) == extent;
}

bool is_laid_out_for_session(const IsoSource& iso, const PrimaryVolume& volume, std::uint32_t session_start) {
    // The root extent minus the session start is the root's sector in the file. A root extent
    // below the start cannot be laid out that way, and this test also keeps the subtraction from
    // wrapping.
    if (volume.root_extent < session_start)
        return false;
    const std::uint64_t file_sector = volume.root_extent - session_start;
    // The root folder cannot lie in sectors 0 to 16, which hold the system area and the primary
    // descriptor, and it must lie inside the image.
    if (file_sector < kMinimumIsoSectors || file_sector >= iso.sector_count())
        return false;
    Sector sector{};
    read_sector(iso, file_sector, sector);
    const std::uint8_t* dot = sector.data();
    // A folder's first record must be "." with the directory flag set.
    if (dot[kRecordLengthOffset] < kMinimumRecordLength || dot[kRecordNameLengthOffset] != 1 ||
        dot[kRecordNameOffset] != 0 || (dot[kRecordFlagsOffset] & kDirectoryFlag) == 0)
        return false;
    // Example: root extent 11720 and session start 11702 read file sector 18, whose "." record
    // must also say 11720 in both byte orders.
    const auto extent = both32(dot + kRecordExtentOffset);
    return extent && *extent == volume.root_extent;
}

std::optional<std::uint32_t> find_session_start(const IsoSource& iso, const PrimaryVolume& volume) {
    // The two usual starts are tried first, so an ordinary image costs at most two sector reads.
    for (const std::uint32_t likely : {kBootSessionLba, 0u})
        if (is_laid_out_for_session(iso, volume, likely))
            return likely;
    // Otherwise each file sector from 17 is tried as the root's place, which fixes the start as
    // root_extent minus that sector. The scan ends at the image's end, after 4096 sectors, or at
    // the root extent itself, which would make the start 0. That last bound keeps the start from
    // going below zero.
    const std::uint64_t last =
        std::min<std::uint64_t>({iso.sector_count(), std::uint64_t{volume.root_extent} + 1,
                                 kMinimumIsoSectors + kSessionSearchSectors});
    for (std::uint64_t file_sector = kMinimumIsoSectors; file_sector < last; ++file_sector) {
        // The cast cannot wrap, because file_sector never exceeds root_extent.
        const auto start = static_cast<std::uint32_t>(volume.root_extent - file_sector);
        if (is_laid_out_for_session(iso, volume, start))
            return start;
    }
    return std::nullopt;
}

bool visit_directory_sector(std::span<const std::uint8_t, kIsoSectorSize> sector,
                            const std::function<bool(const DirectoryEntry&)>& visit) {
    // Records are tried while at least a minimal 34-byte record still fits in the sector.
    std::size_t at = 0;
    while (at + kMinimumRecordLength <= kIsoSectorSize) {
        const std::uint8_t* record = sector.data() + at;
        const std::size_t length = record[kRecordLengthOffset];
        // ISO 9660 fills the space after a sector's last record with zeros, so a zero length byte
        // ends the sector.
        if (length == 0)
            return false;
        const std::size_t name_length = record[kRecordNameLengthOffset];
        // A record shorter than its fixed part, one that runs past the sector, or one whose name
        // is longer than the record is taken as damage and ends the sector.
        if (length < kMinimumRecordLength || at + length > kIsoSectorSize || kRecordNameOffset + name_length > length)
            return false;
        const std::string_view recorded(reinterpret_cast<const char*>(record + kRecordNameOffset), name_length);
        // One-byte names 0x00 and 0x01 are the "." and ".." records, which are skipped.
        const bool is_self_or_parent = name_length == 1 && (recorded[0] == '\0' || recorded[0] == '\1');
        if (!is_self_or_parent) {
            const auto extent = both32(record + kRecordExtentOffset);
            const auto size = both32(record + kRecordDataLengthOffset);
            // Extent and size come from the little-endian halves even when the big-endian ones
            // disagree; both_orders_agree leaves that judgment to the visitor.
            const DirectoryEntry entry{plain_name(recorded), (record[kRecordFlagsOffset] & kDirectoryFlag) != 0,
                                       disc::get_le32(record + kRecordExtentOffset),
                                       disc::get_le32(record + kRecordDataLengthOffset), extent && size};
            if (visit(entry))
                return true;
        }
        // The length byte moves `at` to the next record in the same sector.
        at += length;
    }
    return false;
}

std::optional<RootFile> find_root_file(const IsoSource& iso, const PrimaryVolume& volume,
                                       std::uint32_t session_start, const std::string& name) {
    // Checked before any read: a root below the session start would wrap, and a root folder over
    // 16 MiB is refused rather than read.
    if (volume.root_extent < session_start || volume.root_size > kLargestRootFolder)
        return std::nullopt;
    const std::uint64_t first = volume.root_extent - session_start;
    // Rounded up: a 2049-byte root folder takes 2 sectors.
    const std::uint64_t count = iso_sectors_of(volume.root_size);
    Sector sector{};
    for (std::uint64_t index = 0; index < count; ++index) {
        // A root folder that runs off the image's end ends the search with nullopt; a match in an
        // earlier sector would already have returned.
        if (first + index >= iso.sector_count())
            return std::nullopt;
        read_sector(iso, first + index, sector);
        std::optional<RootFile> found;
        bool damaged = false;
        // The visitor stops at the first file record whose name matches exactly and passes over
        // folders of the same name. A match whose byte orders disagree gives nullopt instead of a
        // doubtful address.
        const bool stopped = visit_directory_sector(sector, [&](const DirectoryEntry& entry) {
            if (entry.is_folder || entry.name != name)
                return false;
            if (entry.both_orders_agree)
                found = RootFile{entry.extent, entry.size};
            else
                damaged = true;
            return true;
        });
        // Only a stop ends the search; a sector without the name moves on to the next, and a name
        // found nowhere gives nullopt.
        if (stopped)
            return damaged ? std::nullopt : found;
    }
    return std::nullopt;
}

} // namespace cd
