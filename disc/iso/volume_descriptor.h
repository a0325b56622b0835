// The volume descriptor set (ECMA-119 8): primary, for level 4 the enhanced one (ISO 9660:1999,
// a copy of the primary one that says the names are of that edition), Joliet supplementary,
// terminator.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "iso_constants.h"

namespace disc::iso {

enum class DescriptorKind { primary, enhanced, joliet };

struct VolumeDescriptorFields {
    DescriptorKind kind = DescriptorKind::primary;
    std::string volume_id; // primary: bytes as given; Joliet: UTF-8, written as UCS-2
    std::uint32_t volume_space_size = 0;
    std::uint32_t path_table_size = 0;
    std::uint32_t l_path_table = 0;
    std::uint32_t m_path_table = 0;
    std::array<std::uint8_t, kRootRecordLength> root_record{};
    std::int64_t created = 0; // creation and modification date, unix seconds
    // UTF-8 as given (checked by check_descriptor_text); the primary descriptor holds them with
    // characters outside printable ASCII as '_'. No application id: ours.
    std::string system_id;
    std::string volume_set_id;
    std::string publisher_id;
    std::string preparer_id;
    std::optional<std::string> application_id;
};

using Sector = std::array<std::uint8_t, kSectorSize>;

[[nodiscard]] Sector volume_descriptor(const VolumeDescriptorFields& fields);
[[nodiscard]] Sector terminator_descriptor();

// The primary volume identifier as written: ASCII kept as given (lower case too),
// other characters '_', padded with spaces; throws when longer than 32 characters.
[[nodiscard]] std::string primary_volume_id(std::string_view utf8_name);

// Field lengths of the descriptor texts, in characters of the primary descriptor.
constexpr std::size_t kSystemIdLength = 32;
constexpr std::size_t kLongIdLength = 128;

// Throws disc::Error ("-A \"...\" is longer than 128 characters") when `utf8` does not fit.
void check_descriptor_text(std::string_view option, std::string_view utf8, std::size_t limit);

} // namespace disc::iso
