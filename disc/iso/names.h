// Names in the two trees: ISO 9660 identifiers for the primary tree, UCS-2 names for Joliet,
// the order the standard sorts them in, and suffixes that keep names unique in a folder.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "iso_constants.h"

namespace disc::iso {

// The primary tree's names: 8.3 (the default: ISO 9660 level 1), up to 31 characters (-l, levels 2
// and 3), or ISO 9660:1999 (level 4): the name's own characters, no ";1", up to 207 bytes, or 193
// in an image with Rock Ridge (its entries need room for a continuation entry beside the name).
enum class NameLength { short_8_3, long_31, iso1999, iso1999_rock_ridge };

// "Readme.txt" -> "README.TXT" (no ";1"): upper-case d-characters, the last dot kept as
// the separator, other characters replaced by '_', cut to the length limit (extension kept).
// ISO 9660:1999 names keep their characters and gain no dot; only the length is cut.
[[nodiscard]] std::string primary_file_name(std::string_view utf8_name, NameLength length);
// Folders: the same characters, no dot at all.
[[nodiscard]] std::string primary_directory_name(std::string_view utf8_name, NameLength length);
// Whether the mapping above had to cut characters of the name or the extension.
[[nodiscard]] bool primary_name_is_cut(std::string_view utf8_name, bool is_file, NameLength length);

// The n-th alternative (n >= 1) of a mapped name: digits replace the end of the name part,
// the extension and the length limit kept ("README.TXT", 1 -> "README1.TXT").
[[nodiscard]] std::string numbered_primary_name(std::string_view mapped, std::size_t n, bool is_file,
                                                NameLength length);

// Joliet: UCS-2 with the characters * / : ; ? \ and those outside the basic plane replaced
// by '_', at most 64 characters (103 with -joliet-long).
[[nodiscard]] std::u16string joliet_name(std::string_view utf8_name,
                                         std::size_t max_characters = kJolietMaxNameCharacters);
[[nodiscard]] bool joliet_name_is_cut(std::string_view utf8_name,
                                      std::size_t max_characters = kJolietMaxNameCharacters);
[[nodiscard]] std::u16string numbered_joliet_name(std::u16string_view mapped, std::size_t n,
                                                  std::size_t max_characters = kJolietMaxNameCharacters);

// ECMA-119 9.3 order of file identifiers: the name parts compared as if padded with spaces,
// then the extensions the same way, then the versions (a higher version first).
// Works on any identifier, with or without extension or ";version".
[[nodiscard]] int compare_identifiers(std::string_view a, std::string_view b);
[[nodiscard]] int compare_identifiers(std::u16string_view a, std::u16string_view b);

// A UCS-2 string as the big-endian bytes Joliet records hold.
[[nodiscard]] std::string ucs2_big_endian(std::u16string_view text);

} // namespace disc::iso
