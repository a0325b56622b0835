/*
 * Checks the option values for each header field and converts them to what the field stores. Every
 * refusal goes through refuse, which throws disc::UsageError naming the option, the value made
 * printable and the rule. The character tests are plain ASCII range tests.
 */
#include "ipbin/field_rules.h"

#include "ipbin/display_text.h"
#include "ipbin/release_date.h"

#include "common/error.h"

#include <algorithm>

namespace ipbin {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

char upper_char(char c) { return is_lower(c) ? static_cast<char>(c - 'a' + 'A') : c; }

std::string upper(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(), upper_char);
    return result;
}

// The value goes through printable, so control or non-ASCII bytes show as \xNN in the one-line
// message.
[[noreturn]] void refuse(std::string_view option, std::string_view value, const std::string& reason) {
    throw disc::UsageError(std::string(option) + " " + printable(value) + ": " + reason);
}

std::string width_text(const HeaderField& field) {
    return "the " + std::string(field.name) + " field holds " + std::to_string(field.location.length);
}

// Printable ASCII within the field's width.
void check_text(const HeaderField& field, std::string_view value) {
    // The printable test comes first, so a value that is both unprintable and too long gets the
    // printable message.
    if (!is_printable_ascii(value))
        refuse(field.option, value,
               "not printable ASCII (space to ~); " + width_text(field) + " printable ASCII characters");
    if (value.size() > field.location.length)
        refuse(field.option, value, std::to_string(value.size()) + " characters, but " + width_text(field));
}

} // namespace

std::string text_value(const HeaderField& field, std::string_view value) {
    check_text(field, value);
    return std::string(value);
}

// Exactly six characters: "V1.000" passes; "V10.00" fails because the third character must be the
// dot.
bool is_valid_version(std::string_view text) {
    return text.size() == 6 && text[0] == 'V' && is_digit(text[1]) && text[2] == '.' &&
           std::all_of(text.begin() + 3, text.end(), is_digit);
}

std::string version_value(std::string_view value) {
    if (!is_valid_version(value))
        refuse(kVersion.option, value, "expected Vx.yyy: a V, a digit, a dot and three digits (V1.000)");
    return std::string(value);
}

std::string date_value(std::string_view value) {
    // Only lower-case "today" is taken; every other value must be a real YYYYMMDD date.
    if (value == "today")
        return today_date();
    if (!is_real_date(value))
        refuse(kReleaseDate.option, value, "expected a real date as YYYYMMDD (20261213), or today");
    return std::string(value);
}

bool is_valid_boot_file_name(std::string_view name) {
    const std::size_t dot = name.find('.');
    // Exactly one dot, neither first nor last, and within the field's width: "1ST_READ.BIN"
    // passes; ".BIN", "A." and "A.B.C" fail.
    if (name.size() > kBootFile.location.length || dot == std::string_view::npos || dot == 0 ||
        dot + 1 == name.size() || name.find('.', dot + 1) != std::string_view::npos)
        return false;
    return std::all_of(name.begin(), name.end(),
                       [](char c) { return is_upper(c) || is_digit(c) || c == '_' || c == '.'; });
}

std::string boot_file_value(std::string_view value) {
    // A valid name is returned as typed; the rest of the function only chooses which refusal to
    // give.
    if (is_valid_boot_file_name(value))
        return std::string(value);
    // check_text first, so a name too long or unprintable gets that message rather than a case
    // hint.
    check_text(kBootFile, value);
    const std::string upper_case = upper(value);
    // Suggests the upper-case form only when it would pass: "1st_read.bin" gets "use --boot-file
    // 1ST_READ.BIN"; "my file.bin" is still invalid in upper case and gets the general rule.
    if (upper_case != value && is_valid_boot_file_name(upper_case))
        refuse(kBootFile.option, value,
               "lower-case letters, but the disc stores names in upper case: use --boot-file " + upper_case);
    refuse(kBootFile.option, value,
           "not a name the console finds in the root folder: upper-case letters, digits and _, with one dot "
           "(1ST_READ.BIN), at most 16 characters");
}

AreaSet areas_value(std::string_view value) {
    AreaSet areas;
    // An empty value is invalid; every character must match one of the letters, case ignored, and
    // repeats are allowed: "jju" gives Japan and USA.
    bool valid = !value.empty();
    for (const char c : value) {
        bool known = false;
        for (const Region region : kRegions)
            if (upper_char(c) == region_letter(region)) {
                areas.set(region, true);
                known = true;
            }
        valid = valid && known;
    }
    if (!valid)
        refuse(kAreaSymbols.option, value, "expected one or more of J (Japan), U (USA) and E (Europe), as JUE");
    return areas;
}

bool yes_no_value(std::string_view option, std::string_view value) {
    if (value == "yes")
        return true;
    if (value == "no")
        return false;
    refuse(option, value, "expected yes or no");
}

std::uint32_t peripherals_value(std::string_view value) {
    if (value.size() != 7 || !std::all_of(value.begin(), value.end(), is_hex))
        refuse(kPeripherals.option, value, "expected 7 hex digits (E000F10)");
    std::uint32_t flags = 0;
    // Four bits per digit, most significant first: "E000F10" gives 0xE000F10; 7 digits take 28
    // bits, so no overflow.
    for (const char c : value)
        flags = (flags << 4) | static_cast<std::uint32_t>(is_digit(c) ? c - '0' : upper_char(c) - 'A' + 10);
    return flags;
}

DiscNumber disc_value(std::string_view value) {
    // The first slash splits the value: "1/2/3" leaves "2/3" as the count, which is not digits and
    // so refused.
    const std::size_t slash = value.find('/');
    // 0 marks a malformed part, since a disc number of 0 is refused anyway.
    const auto number = [](std::string_view digits) -> unsigned {
        if (digits.empty() || digits.size() > 2 || !std::all_of(digits.begin(), digits.end(), is_digit))
            return 0;
        unsigned n = 0;
        for (const char c : digits)
            n = n * 10 + static_cast<unsigned>(c - '0');
        return n;
    };
    DiscNumber disc;
    if (slash != std::string_view::npos) {
        disc.number = number(value.substr(0, slash));
        disc.count = number(value.substr(slash + 1));
    }
    // Refuses no slash, either part 0 or malformed, and a disc past the count: "2/1" and "0/1"
    // both fail.
    if (slash == std::string_view::npos || disc.number == 0 || disc.count == 0 || disc.number > disc.count)
        refuse("--disc", value, "expected X/Y, disc X of Y, with 1 <= X <= Y <= 99 (1/1)");
    return disc;
}

std::string media_value(std::string_view value) {
    // Compared in upper case, so "gd-rom" gives "GD-ROM" and "mil cd" gives "MIL CD".
    const std::string wanted = upper(value);
    for (const std::string_view name : media_names())
        if (wanted == name)
            return std::string(name);
    refuse("--media", value, "expected CD-ROM, GD-ROM or MIL CD");
}

} // namespace ipbin
