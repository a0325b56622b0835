// The character set of names on disk (-input-charset). Names inside the builder are UTF-8; a
// single-byte set is converted once, when the tree has been read.
#pragma once

#include <string>
#include <string_view>

namespace disc::iso {

enum class NameCharset { utf8, iso8859_1, iso8859_15, cp1252, cp437 };

// Accepts the usual spellings in any case ("UTF-8", "utf8", "iso8859-1", "ISO-8859-15", "latin1",
// "cp1252", "windows-1252", "cp437", "default" for ISO 8859-1); throws disc::Error for the rest.
[[nodiscard]] NameCharset parse_name_charset(std::string_view name);

// A name's bytes in `charset`, as UTF-8.
[[nodiscard]] std::string name_to_utf8(std::string_view bytes, NameCharset charset);

} // namespace disc::iso
