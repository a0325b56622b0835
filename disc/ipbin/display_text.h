// Small pieces of text the ipbin tool shows: header bytes made printable, counts with thousands
// separators, check values in hex.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ipbin {

// Printable ASCII as it is; any other byte as \xNN (and a backslash as \\).
[[nodiscard]] std::string printable(std::string_view bytes);

// Whether every byte is printable ASCII (space to ~).
[[nodiscard]] bool is_printable_ascii(std::string_view text);

// 8192 -> "8,192"
[[nodiscard]] std::string grouped(std::uint64_t count);

} // namespace ipbin
