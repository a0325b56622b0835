// The two date formats of ECMA-119, always written in UTC (offset 0).
#pragma once

#include <cstddef>
#include <cstdint>

namespace disc::iso {

constexpr std::size_t kRecordDateLength = 7;  // directory records, Rock Ridge TF
constexpr std::size_t kVolumeDateLength = 17; // volume descriptors

// Years since 1900, month, day, hour, minute, second, offset; clamped to 1900..2155.
void put_record_date(std::uint8_t* out, std::int64_t unix_seconds);
// "YYYYMMDDHHMMSScc" in digits and the offset byte; clamped to years 1..9999.
void put_volume_date(std::uint8_t* out, std::int64_t unix_seconds);
// "0000000000000000" and offset 0: the standard's "not specified".
void put_unspecified_volume_date(std::uint8_t* out);

struct CivilTime {
    std::int64_t year;
    int month, day, hour, minute, second;
};
[[nodiscard]] CivilTime civil_time(std::int64_t unix_seconds);

} // namespace disc::iso
