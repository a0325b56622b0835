/*
 * Tests the IP.BIN header helpers on synthetic headers. Each header is filled with spaces apart
 * from the hardware ID at the front and one text field. The helpers covered are the device-info
 * CRC over the 16 bytes at 0x40, the four hex digits at 0x20 that state it, the hardware-ID check
 * and reading a text field.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cd/ip_bin.h"

namespace {

// The header is kIpBinSize spaces with the hardware ID copied to the front and the text copied at
// offset. The copy is unchecked, so the text must end inside the header.
std::vector<std::uint8_t> header_with(std::size_t offset, const std::string& text) {
    std::vector<std::uint8_t> header(cd::kIpBinSize, ' ');
    std::memcpy(header.data(), cd::kHardwareId.data(), cd::kHardwareId.size());
    std::memcpy(header.data() + offset, text.data(), text.size());
    return header;
}

// Expected values from an independent CRC-CCITT (polynomial 0x1021, initial 0xFFFF).
TEST(IpBin, DeviceInfoCrcCoversProductNumberAndVersion) {
    struct Case {
        const char* product; // 16 bytes at 0x40
        std::uint16_t crc;
    };
    for (const Case& c : {Case{"TARN00001 V1.000", 0xAC0E}, Case{"T-1234N   V1.000", 0x68F8}}) {
        const auto header = header_with(0x40, c.product);
        EXPECT_EQ(cd::device_info_crc(header), c.crc) << c.product;
    }
    // Bytes 0x3F and 0x50 lie just before and just after the covered 0x40..0x4F, so changing them
    // must leave the CRC at 0xAC0E.
    auto header = header_with(0x40, "TARN00001 V1.000");
    header[0x3F] = 'X'; // outside the covered bytes
    header[0x50] = 'X';
    EXPECT_EQ(cd::device_info_crc(header), 0xAC0E);
}

TEST(IpBin, StatedCrcIsFourHexDigits) {
    struct Case {
        const char* field;
        std::optional<std::uint16_t> value;
    };
    // Lowercase hex is accepted and "0000" yields the value 0. A non-hex digit (G) or four spaces
    // give no value.
    for (const Case& c : {Case{"AC0E CD-ROM1/1", 0xAC0E}, Case{"ac0e CD-ROM1/1", 0xAC0E}, Case{"0000", 0},
                          Case{"AC0G CD-ROM1/1", std::nullopt}, Case{"    CD-ROM1/1", std::nullopt}}) {
        const auto header = header_with(0x20, c.field);
        EXPECT_EQ(cd::stated_device_info_crc(header), c.value) << c.field;
    }
}

TEST(IpBin, HardwareIdAndFieldText) {
    auto header = header_with(0x60, "1ST_READ.BIN");
    EXPECT_TRUE(cd::starts_with_hardware_id(header));
    EXPECT_EQ(cd::header_text(header, cd::kBootFileField), "1ST_READ.BIN");
    // The rest of the field is spaces, which the result leaves out. A NUL at its sixteenth byte
    // changes nothing either.
    header[0x60 + 15] = '\0';
    EXPECT_EQ(cd::header_text(header, cd::kBootFileField), "1ST_READ.BIN");
    // Changing byte 15 makes the check fail, so the compared ID reaches at least that far. An
    // 8-byte span is too short to hold it and fails too.
    header[15] = 'X';
    EXPECT_FALSE(cd::starts_with_hardware_id(header));
    EXPECT_FALSE(cd::starts_with_hardware_id(std::span<const std::uint8_t>(header.data(), 8)));
}

} // namespace
