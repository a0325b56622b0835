// Rock Ridge (RRIP 1991A) and SUSP entries: one function per entry, and the split of a
// record's entries between the record itself and continuation areas.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "source_tree.h"

namespace disc::iso {

using SystemUseEntry = std::vector<std::uint8_t>;

constexpr std::size_t kSystemUseEntryMaxLength = 255;
constexpr std::size_t kCeEntryLength = 28;
constexpr std::size_t kPxEntryLength = 36;
constexpr std::size_t kContinuationAreaMaxLength = 2048; // one sector: an area never spans two

// SUSP "SP": first entry of the root's "." record, no bytes skipped.
[[nodiscard]] SystemUseEntry sp_entry();
// SUSP "ER" naming the RRIP_1991A extension.
[[nodiscard]] SystemUseEntry er_entry();
// SUSP "CE": where the entries continue.
[[nodiscard]] SystemUseEntry ce_entry(std::uint32_t sector, std::uint32_t offset, std::uint32_t length);
// "PX": mode, link count, owner and group.
[[nodiscard]] SystemUseEntry px_entry(const PosixAttributes& attributes, std::uint32_t links);
// "TF": the modification time, a 7-byte date in UTC.
[[nodiscard]] SystemUseEntry tf_entry(std::int64_t modified);
// "NM": the real name, split over several entries when it is long.
[[nodiscard]] std::vector<SystemUseEntry> nm_entries(std::string_view utf8_name);
// "SL": a symbolic link's target as components, split over several entries when long.
[[nodiscard]] std::vector<SystemUseEntry> sl_entries(std::string_view target);
// Deep-folder relocation: "CL" in the placeholder, "PL" in the moved folder's "..", "RE" beside it.
[[nodiscard]] SystemUseEntry cl_entry(std::uint32_t moved_directory_sector);
[[nodiscard]] SystemUseEntry pl_entry(std::uint32_t original_parent_sector);
[[nodiscard]] SystemUseEntry re_entry();

// Where continuation areas go: a run of sectors right after the primary directories.
// Areas are packed one after another and never cross a sector boundary.
class ContinuationAreas {
  public:
    struct Address {
        std::uint32_t sector;
        std::uint32_t offset;
    };
    explicit ContinuationAreas(std::uint32_t first_sector) : first_sector_(first_sector) {}
    Address reserve(std::size_t length);
    void fill(const Address& address, const std::vector<std::uint8_t>& bytes);
    [[nodiscard]] std::uint32_t sector_count() const;
    [[nodiscard]] const std::vector<std::uint8_t>& bytes() const { return bytes_; }

  private:
    std::uint32_t first_sector_;
    std::uint32_t offset_ = 0; // in the last sector
    std::vector<std::uint8_t> bytes_;
};

// Puts `entries` into a record with `record_room` bytes of system use, moving those that do
// not fit into continuation areas chained with CE entries. Returns the record's part.
[[nodiscard]] std::vector<std::uint8_t> place_system_use(const std::vector<SystemUseEntry>& entries,
                                                         std::size_t record_room, ContinuationAreas& areas);

} // namespace disc::iso
