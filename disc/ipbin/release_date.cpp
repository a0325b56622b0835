/*
 * Checks YYYYMMDD strings against the Gregorian calendar and produces the current date in that
 * form. It takes SOURCE_DATE_EPOCH, read as UTC, when that holds a usable number, and the local
 * clock otherwise.
 */
#include "ipbin/release_date.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>

namespace ipbin {
namespace {

// Gregorian rule: 1900 is not a leap year, 2000 is.
bool is_leap_year(unsigned year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Assumes every byte is a digit; its caller checks that first.
unsigned number(std::string_view digits) {
    unsigned value = 0;
    for (const char c : digits)
        value = value * 10 + static_cast<unsigned>(c - '0');
    return value;
}

// SOURCE_DATE_EPOCH, when it is a plain number of seconds.
bool source_date_epoch(std::time_t& seconds) {
    const char* value = std::getenv("SOURCE_DATE_EPOCH");
    if (value == nullptr || *value == '\0')
        return false;
    const std::string_view text(value);
    // At most 15 digits, so the loop below cannot overflow a long long. A sign, a space or an
    // empty value returns false, and today_date then falls back to the clock, as it does for a
    // value above the bound below.
    if (text.size() > 15 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    long long parsed = 0;
    for (const char c : text)
        parsed = parsed * 10 + (c - '0');
    constexpr long long kLastSecondOf9999 = 253402300799;
    if (parsed > kLastSecondOf9999)
        return false;
    seconds = static_cast<std::time_t>(parsed);
    return true;
}

} // namespace

bool is_real_date(std::string_view text) {
    if (text.size() != 8 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    const unsigned year = number(text.substr(0, 4));
    const unsigned month = number(text.substr(4, 2));
    const unsigned day = number(text.substr(6, 2));
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month is range-checked before it indexes kDays; year 0 is refused.
    if (year == 0 || month < 1 || month > 12 || day < 1)
        return false;
    // 20240229 gets 28 + 1 days and passes; 20230229 gets 28 and fails.
    const unsigned days = kDays[month - 1] + (month == 2 && is_leap_year(year) ? 1 : 0);
    return day <= days;
}

std::string today_date() {
    std::time_t seconds = 0;
    std::tm moment{};
    // A set epoch is read in UTC, so the same value gives the same date in any time zone.
    if (source_date_epoch(seconds)) {
#ifdef _WIN32
        gmtime_s(&moment, &seconds);
#else
        gmtime_r(&seconds, &moment);
#endif
    } else {
        seconds = std::time(nullptr);
#ifdef _WIN32
        localtime_s(&moment, &seconds);
#else
        localtime_r(&seconds, &moment);
#endif
    }
    char text[16] = {};
    std::strftime(text, sizeof text, "%Y%m%d", &moment);
    return text;
}

} // namespace ipbin
