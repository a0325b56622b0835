/*
 * Recognises an IP.BIN by its hardware id, computes the device-info check over the product number
 * and version, writes that check as text, parses the value the header states, and trims header
 * fields to plain text.
 */
#include "cd/ip_bin.h"

#include <algorithm>

namespace cd {

bool starts_with_hardware_id(std::span<const std::uint8_t> bytes) {
    // The size test comes first so std::equal never reads past a span shorter than the id.
    return bytes.size() >= kHardwareId.size() &&
           std::equal(kHardwareId.begin(), kHardwareId.end(), bytes.begin(),
                      [](char expected, std::uint8_t actual) {
                          return static_cast<std::uint8_t>(expected) == actual;
                      });
}

std::uint16_t device_info_crc(std::span<const std::uint8_t> header) {
    std::uint16_t crc = 0xFFFF;
    for (const std::uint8_t byte : header.subspan(kDeviceCrcCoverage.offset, kDeviceCrcCoverage.length)) {
        // Each byte enters the top eight bits; eight shifts then apply the polynomial whenever a
        // set top bit falls out.
        crc = static_cast<std::uint16_t>(crc ^ (byte << 8));
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<std::uint16_t>((crc & 0x8000u) != 0 ? (crc << 1) ^ 0x1021u : crc << 1);
    }
    return crc;
}

std::string device_info_check_text(std::uint16_t check) {
    constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text(4, '0');
    for (std::size_t i = 0; i < text.size(); ++i)
        text[i] = kDigits[(check >> (12 - 4 * i)) & 0xF];
    return text;
}

std::optional<std::uint16_t> stated_device_info_crc(std::span<const std::uint8_t> header) {
    std::uint16_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        // The header must hold at least the field offset plus four bytes.
        const std::uint8_t c = header[kDeviceInfoField.offset + i];
        unsigned digit = 0;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10u;
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10u;
        else
            return std::nullopt;
        // Upper and lower case count alike: "2bf2" and "2BF2" both give 0x2BF2.
        value = static_cast<std::uint16_t>((value << 4) | digit);
    }
    return value;
}

std::string header_text(std::span<const std::uint8_t> header, IpBinField field) {
    const auto bytes = header.subspan(field.offset, field.length);
    std::string text(bytes.begin(), bytes.end());
    // Only the tail is trimmed, so leading spaces stay and an all-blank field becomes empty.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0'))
        text.pop_back();
    return text;
}

} // namespace cd
