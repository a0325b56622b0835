// What `ipbin set` accepts for each field. Each function takes the option's value as typed and
// returns what goes into the field, or throws disc::UsageError with one line that names the
// option, the field and the rule (a wrong value is a wrong command line: exit code 2).
#pragma once

#include "ipbin/areas.h"
#include "ipbin/device_info.h"
#include "ipbin/header_fields.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace ipbin {

// Title, company, product number: printable ASCII, at most the field's width.
[[nodiscard]] std::string text_value(const HeaderField& field, std::string_view value);
// Vx.yyy: a V, a digit, a dot and three digits.
[[nodiscard]] std::string version_value(std::string_view value);
// Whether `text` follows the version rule above.
[[nodiscard]] bool is_valid_version(std::string_view text);
// YYYYMMDD naming a real day, or "today" (release_date.h: today_date()).
[[nodiscard]] std::string date_value(std::string_view value);
// A name the console finds in the root folder as ISO 9660 stores it: upper-case letters, digits
// and _, one dot with a name on each side, at most 16 characters. A name in lower case is refused
// with its upper-case form suggested.
[[nodiscard]] std::string boot_file_value(std::string_view value);
// Whether `name` follows the boot file rule above.
[[nodiscard]] bool is_valid_boot_file_name(std::string_view name);
// Any of J, U and E (either case, any order), at least one.
[[nodiscard]] AreaSet areas_value(std::string_view value);
// yes or no (option is "--vga" or "--windows-ce", for the message).
[[nodiscard]] bool yes_no_value(std::string_view option, std::string_view value);
// 7 hex digits.
[[nodiscard]] std::uint32_t peripherals_value(std::string_view value);
// X/Y: disc X of Y, 1 <= X <= Y <= 99.
[[nodiscard]] DiscNumber disc_value(std::string_view value);
// CD-ROM, GD-ROM or MIL CD (either case); returns the name as written in the field.
[[nodiscard]] std::string media_value(std::string_view value);

} // namespace ipbin
