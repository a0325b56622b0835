// The release date field (0x50): YYYYMMDD, space-padded to 16.
#pragma once

#include <string>
#include <string_view>

namespace ipbin {

// Whether `text` is eight digits YYYYMMDD naming a day of the calendar (year 1 to 9999).
[[nodiscard]] bool is_real_date(std::string_view text);

// Today as YYYYMMDD: the local date, or the UTC date of SOURCE_DATE_EPOCH when that is set (so
// that a scripted build gives the same bytes every time).
[[nodiscard]] std::string today_date();

} // namespace ipbin
