// ECMA-119 path tables (9.4): one record per directory in path-table order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace disc::iso {

enum class ByteOrder { little, big }; // the L table and the M table

struct PathTableEntry {
    std::string identifier; // bytes as recorded; "\0" for the root
    std::uint32_t extent = 0;
    std::uint16_t parent = 1; // number of the parent directory (the root is 1 and its own parent)
};

[[nodiscard]] std::uint32_t path_table_size(const std::vector<PathTableEntry>& entries);
[[nodiscard]] std::vector<std::uint8_t> path_table_bytes(const std::vector<PathTableEntry>& entries, ByteOrder order);

} // namespace disc::iso
