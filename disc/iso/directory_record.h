// ECMA-119 directory records (9.1), filled field by field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace disc::iso {

constexpr std::uint8_t kRecordFlagDirectory = 0x02;
// Identifiers of the "." and ".." records.
constexpr std::string_view kSelfIdentifier{"\0", 1};
constexpr std::string_view kParentIdentifier{"\1", 1};

struct DirectoryRecordFields {
    std::uint32_t extent = 0;
    std::uint32_t data_length = 0;
    std::int64_t recorded = 0; // unix seconds, written in UTC
    bool directory = false;
    std::string_view identifier;             // bytes as recorded
    std::span<const std::uint8_t> system_use; // Rock Ridge entries, may be empty
};

// Total length of a record: always even, at most 254.
[[nodiscard]] std::size_t directory_record_length(std::size_t identifier_length, std::size_t system_use_length);
// Bytes left for system use entries in a record with this identifier.
[[nodiscard]] std::size_t system_use_room(std::size_t identifier_length);
// Writes the record at `out` and returns its length.
std::size_t put_directory_record(std::uint8_t* out, const DirectoryRecordFields& fields);

} // namespace disc::iso
