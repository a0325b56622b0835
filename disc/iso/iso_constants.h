// Fixed sizes and limits of the ISO 9660 images we write.
#pragma once

#include <cstddef>
#include <cstdint>

namespace disc::iso {

constexpr std::uint32_t kSectorSize = 2048;
constexpr std::uint32_t kSystemAreaSectors = 16;
// Zero sectors after the last file, counted in the volume size, so that drives
// reading ahead at the end of the track find data instead of an error.
constexpr std::uint32_t kTrailingPadSectors = 150;
// ECMA-119 allows eight directory levels, the root being the first.
constexpr int kMaxDirectoryLevels = 8;
constexpr std::size_t kMaxRecordLength = 254; // 255 rounded down to the even length every record has
constexpr std::size_t kDirectoryRecordBaseLength = 33;
constexpr std::size_t kRootRecordLength = 34;
constexpr std::size_t kVolumeIdLength = 32;
constexpr std::size_t kJolietVolumeIdCharacters = 16;
constexpr std::size_t kJolietMaxNameCharacters = 64;
constexpr std::size_t kJolietLongMaxNameCharacters = 103; // -joliet-long: what the record still holds
constexpr std::size_t kLongNameMaxLength = 31;  // -l: name, dot and extension
constexpr std::size_t kShortNameMaxLength = 8;  // without -l: 8.3 names
constexpr std::size_t kShortExtensionMaxLength = 3;
// ISO 9660:1999 (-iso-level 4) names, in bytes: what a record holds, and what it holds beside
// room for the continuation entry of Rock Ridge.
constexpr std::size_t kIso1999NameMaxLength = 207;
constexpr std::size_t kIso1999RockRidgeNameMaxLength = 193;
constexpr std::uint64_t kMaxFileSize = 0xFFFFFFFFull; // a file's size is one 32-bit field
constexpr std::uint32_t kMaxPathTableDirectories = 0xFFFF; // parent numbers are 16-bit

} // namespace disc::iso
