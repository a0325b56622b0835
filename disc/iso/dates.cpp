/*
 * Writes the two ECMA-119 date forms from unix seconds, always at UTC offset 0. Seconds are split
 * into whole days and a time of day, and the days become a Gregorian date through era arithmetic.
 * Each writer first clamps the time into the years its form can hold, so out-of-range times come
 * out as the first or last moment of that span instead of as wrapped bytes.
 */
#include "dates.h"

#include <algorithm>
#include <cstring>

namespace disc::iso {

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

// Days since 1970-01-01 to a proleptic Gregorian date.
void civil_from_days(std::int64_t days, std::int64_t& year, int& month, int& day) {
    // Moves the epoch from 1970-01-01 to 0000-03-01 (719468 days earlier), so each year runs March
    // to February and a leap day falls at a year's end; eras are 400 years of 146097 days, and
    // floor division keeps negative days in the right era.
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t day_of_era = days - era * 146097;
    const std::int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const std::int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const std::int64_t shifted_month = (5 * day_of_year + 2) / 153;
    day = static_cast<int>(day_of_year - (153 * shifted_month + 2) / 5 + 1);
    // Month counts from March: shifted 0..9 is March..December, and 10..11 is January..February,
    // which belong to the next civil year.
    month = static_cast<int>(shifted_month < 10 ? shifted_month + 3 : shifted_month - 9);
    year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
}

std::int64_t days_from_civil(std::int64_t year, int month, int day) {
    // The inverse: January and February count as months of the previous March-based year.
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t year_of_era = year - era * 400;
    const std::int64_t day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const std::int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + day_of_era - 719468;
}

std::int64_t clamp_to_years(std::int64_t unix_seconds, std::int64_t first_year, std::int64_t last_year) {
    const std::int64_t first = days_from_civil(first_year, 1, 1) * kSecondsPerDay;
    const std::int64_t last = days_from_civil(last_year, 12, 31) * kSecondsPerDay + kSecondsPerDay - 1;
    return std::clamp(unix_seconds, first, last);
}

// Writes `count` decimal digits right to left, zero-padded; `value` must be non-negative and fit,
// which the callers' clamping ensures.
void put_digits(std::uint8_t* out, std::int64_t value, int count) {
    for (int i = count - 1; i >= 0; --i) {
        out[i] = static_cast<std::uint8_t>('0' + value % 10);
        value /= 10;
    }
}

} // namespace

CivilTime civil_time(std::int64_t unix_seconds) {
    // Division truncates toward zero, so a negative remainder is moved into the previous day: -1
    // gives days 0 and remainder -1, corrected to day -1 and second 86399, 1969-12-31 23:59:59.
    std::int64_t days = unix_seconds / kSecondsPerDay;
    std::int64_t seconds_of_day = unix_seconds % kSecondsPerDay;
    if (seconds_of_day < 0) {
        seconds_of_day += kSecondsPerDay;
        --days;
    }
    CivilTime time{};
    civil_from_days(days, time.year, time.month, time.day);
    time.hour = static_cast<int>(seconds_of_day / 3600);
    time.minute = static_cast<int>(seconds_of_day / 60 % 60);
    time.second = static_cast<int>(seconds_of_day % 60);
    return time;
}

void put_record_date(std::uint8_t* out, std::int64_t unix_seconds) {
    const CivilTime time = civil_time(clamp_to_years(unix_seconds, 1900, 2155));
    out[0] = static_cast<std::uint8_t>(time.year - 1900);
    out[1] = static_cast<std::uint8_t>(time.month);
    out[2] = static_cast<std::uint8_t>(time.day);
    out[3] = static_cast<std::uint8_t>(time.hour);
    out[4] = static_cast<std::uint8_t>(time.minute);
    out[5] = static_cast<std::uint8_t>(time.second);
    out[6] = 0; // offset from UTC in 15-minute steps
}

void put_volume_date(std::uint8_t* out, std::int64_t unix_seconds) {
    const CivilTime time = civil_time(clamp_to_years(unix_seconds, 1, 9999));
    put_digits(out, time.year, 4);
    put_digits(out + 4, time.month, 2);
    put_digits(out + 6, time.day, 2);
    put_digits(out + 8, time.hour, 2);
    put_digits(out + 10, time.minute, 2);
    put_digits(out + 12, time.second, 2);
    put_digits(out + 14, 0, 2); // hundredths
    out[16] = 0;                // offset from UTC
}

void put_unspecified_volume_date(std::uint8_t* out) {
    // Sixteen '0' digits for the date text; the last byte is the offset.
    std::memset(out, '0', kVolumeDateLength - 1);
    out[16] = 0;
}

} // namespace disc::iso
