/*
 * Checks the byte-order helpers. A both-endian field holds the value little-endian first and then
 * big-endian, and each 16- and 32-bit put function is read back by its matching get, including
 * values with the top bit set and all bits set.
 */
#include "common/byte_order.h"

#include <array>
#include <gtest/gtest.h>

namespace {

// 0x12345678 gives 78 56 34 12 followed by 12 34 56 78, the same four bytes mirrored; the 16-bit
// form does the same in four bytes.
TEST(ByteOrder, BothByteOrderFieldsPutLittleEndianFirst) {
    std::array<std::uint8_t, 8> both32{};
    disc::put_both32(both32.data(), 0x12345678);
    EXPECT_EQ(both32, (std::array<std::uint8_t, 8>{0x78, 0x56, 0x34, 0x12, 0x12, 0x34, 0x56, 0x78}));

    std::array<std::uint8_t, 4> both16{};
    disc::put_both16(both16.data(), 0x0102);
    EXPECT_EQ(both16, (std::array<std::uint8_t, 4>{0x02, 0x01, 0x01, 0x02}));
}

TEST(ByteOrder, ReadsBackWhatItWrites) {
    std::array<std::uint8_t, 4> buffer{};
    for (std::uint32_t value : {0u, 1u, 0x80000006u, 0xFFFFFFFFu, 0x00ABCDEFu}) {
        disc::put_le32(buffer.data(), value);
        EXPECT_EQ(disc::get_le32(buffer.data()), value);
        disc::put_be32(buffer.data(), value);
        EXPECT_EQ(disc::get_be32(buffer.data()), value);
    }
    // The first byte alone shows the order: 0xEF (low byte) first for little-endian, 0xBE (high
    // byte) first for big-endian.
    disc::put_le16(buffer.data(), 0xBEEF);
    EXPECT_EQ(buffer[0], 0xEF);
    EXPECT_EQ(disc::get_le16(buffer.data()), 0xBEEF);
    disc::put_be16(buffer.data(), 0xBEEF);
    EXPECT_EQ(buffer[0], 0xBE);
    EXPECT_EQ(disc::get_be16(buffer.data()), 0xBEEF);
}

} // namespace
