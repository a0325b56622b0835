/*
 * Checks the two ISO 9660 date forms that put_record_date and put_volume_date write from signed
 * Unix seconds. The record form holds binary fields, and the volume form holds sixteen ASCII
 * digits followed by a zone byte.
 */
#include "dates.h"

#include <array>
#include <gtest/gtest.h>
#include <string>

namespace {

using RecordDate = std::array<std::uint8_t, disc::iso::kRecordDateLength>;
using VolumeDate = std::array<std::uint8_t, disc::iso::kVolumeDateLength>;

RecordDate record_date(std::int64_t seconds) {
    RecordDate out{};
    disc::iso::put_record_date(out.data(), seconds);
    return out;
}

std::string volume_date(std::int64_t seconds) {
    VolumeDate out{};
    disc::iso::put_volume_date(out.data(), seconds);
    EXPECT_EQ(out[16], 0); // UTC
    return std::string(out.begin(), out.begin() + 16);
}

// The year byte is the year minus 1900, and the last byte is the zone, 0 here. Out-of-range times
// clamp to the ends of the byte range, 1900-01-01 00:00:00 and year byte 255 (2155) at 12-31
// 23:59:59.
TEST(Dates, RecordDatesAreYearsSince1900AndUtc) {
    struct Case {
        std::int64_t seconds;
        RecordDate expected;
    };
    const Case cases[] = {
        {0, {70, 1, 1, 0, 0, 0, 0}},
        {951782400, {100, 2, 29, 0, 0, 0, 0}},           // 2000-02-29, a leap day
        {1797173025, {126, 12, 13, 14, 43, 45, 0}},      // 2026-12-13 14:43:45
        {-86400, {69, 12, 31, 0, 0, 0, 0}},              // before 1970
        {-3000000000, {0, 1, 1, 0, 0, 0, 0}},            // before 1900: clamped
        {8000000000, {255, 12, 31, 23, 59, 59, 0}},      // after 2155: clamped
    };
    for (const Case& c : cases)
        EXPECT_EQ(record_date(c.seconds), c.expected) << c.seconds;
}

// Digits are YYYYMMDDHHMMSS plus two hundredths, e.g. 1797173025 gives 20261213144345 then 00. The
// unspecified date is sixteen '0' digits with zone byte 0.
TEST(Dates, VolumeDatesAreDigits) {
    EXPECT_EQ(volume_date(0), "1970010100000000");
    EXPECT_EQ(volume_date(1797173025), "2026121314434500");
    EXPECT_EQ(volume_date(4102444799), "2099123123595900");
    VolumeDate unspecified{};
    disc::iso::put_unspecified_volume_date(unspecified.data());
    EXPECT_EQ(std::string(unspecified.begin(), unspecified.begin() + 16), "0000000000000000");
    EXPECT_EQ(unspecified[16], 0);
}

} // namespace
