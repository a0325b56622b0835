/*
 * Parses and writes the 16-character device-information field. Reading peels the field from both
 * ends: the four check digits and one following space from the front, then a trailing "X/Y" of
 * one- or two-digit numbers from the back, leaving the media text with trailing spaces cut.
 * Writing computes the check value from the product number and version already in the buffer, so
 * those must be written first.
 */
#include "ipbin/device_info.h"

#include "ipbin/display_text.h"

#include "cd/ip_bin.h"

#include <algorithm>
#include <array>
#include <stdexcept>

namespace ipbin {
namespace {

// Length of the check value at the front of the field.
constexpr std::size_t kCheckDigits = 4;
// The order media_names() hands out.
constexpr std::array<std::string_view, 3> kMedia = {"CD-ROM", "GD-ROM", "MIL CD"};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// "12" of at most two digits
std::optional<unsigned> small_number(std::string_view digits) {
    // "0" passes as 0 and "123" is refused; whether a value is in range is left to the caller.
    if (digits.empty() || digits.size() > 2 || !std::all_of(digits.begin(), digits.end(), is_digit))
        return std::nullopt;
    unsigned value = 0;
    for (const char c : digits)
        value = value * 10 + static_cast<unsigned>(c - '0');
    return value;
}

void write_text(std::span<std::uint8_t> ip_bin, const std::string& text) {
    auto field = ip_bin.subspan(cd::kDeviceInfoField.offset, cd::kDeviceInfoField.length);
    // Throws before the field is touched, so a too-long text leaves the buffer unchanged.
    if (text.size() > field.size())
        throw std::invalid_argument("device information longer than its field");
    std::fill(field.begin(), field.end(), static_cast<std::uint8_t>(' '));
    std::copy(text.begin(), text.end(), field.begin());
}

} // namespace

DeviceInfo read_device_info(std::span<const std::uint8_t> ip_bin) {
    DeviceInfo info;
    info.stated_check = cd::stated_device_info_crc(ip_bin);
    const std::string text = cd::header_text(ip_bin, cd::kDeviceInfoField);
    // A field of four characters or fewer holds nothing past the check digits: empty media, no
    // disc.
    std::string rest = text.size() > kCheckDigits ? text.substr(kCheckDigits) : std::string();
    if (!rest.empty() && rest.front() == ' ')
        rest.erase(0, 1);
    // The disc number is "X/Y" at the end.
    const std::size_t slash = rest.rfind('/');
    if (slash != std::string::npos) {
        std::size_t first = slash;
        // Walks back over the digits before the slash: for "CD-ROM1/1" the slash is at 7, first
        // stops at 6, giving disc 1/1 and media "CD-ROM".
        while (first > 0 && is_digit(rest[first - 1]))
            --first;
        const auto number = small_number(std::string_view(rest).substr(first, slash - first));
        const auto count = small_number(std::string_view(rest).substr(slash + 1));
        // With no digit before the slash, or anything but one or two digits after it ("1/1 x"), no
        // disc is set and the whole rest stays as media.
        if (number && count) {
            info.disc = DiscNumber{*number, *count};
            rest.erase(first);
        }
    }
    while (!rest.empty() && rest.back() == ' ')
        rest.pop_back();
    info.media = rest;
    return info;
}

void write_check_value(std::span<std::uint8_t> ip_bin) {
    const std::string digits = cd::device_info_check_text(cd::device_info_crc(ip_bin));
    // Overwrites the first four bytes only; media and disc are kept.
    std::copy(digits.begin(), digits.end(), ip_bin.begin() + cd::kDeviceInfoField.offset);
}

void write_device_info(std::span<std::uint8_t> ip_bin, std::string_view media, DiscNumber disc) {
    // write_text pads to 16: "2BF2 GD-ROM2/3" is 14 characters, and "MIL CD" with 10/12 fills all
    // 16.
    write_text(ip_bin, cd::device_info_check_text(cd::device_info_crc(ip_bin)) + " " + std::string(media) +
                           std::to_string(disc.number) + "/" + std::to_string(disc.count));
}

std::span<const std::string_view> media_names() { return kMedia; }

} // namespace ipbin
