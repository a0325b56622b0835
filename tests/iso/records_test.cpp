/*
 * Checks the on-disc layout writers for directory records, path tables and volume descriptors byte
 * for byte. Directory records are written into a zeroed buffer and compared with golden bytes, and
 * their lengths are checked against the padding rules. Path tables are built in both byte orders,
 * and descriptors are read back at fixed offsets with the disc byte-order helpers. The volume name
 * check expects a disc::Error for names over 32 characters.
 */
#include <array>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "common/byte_order.h"
#include "common/error.h"
#include "directory_record.h"
#include "path_table.h"
#include "volume_descriptor.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(DirectoryRecord, FileRecordMatchesGoldenBytes) {
    std::array<std::uint8_t, 64> out{};
    const std::size_t length =
        disc::iso::put_directory_record(out.data(), {11702, 2048, 0, false, "A.;1", {}});
    ASSERT_EQ(length, 38u);
    // Extent 11702 (0x2DB6) and size 2048 (0x0800) each appear little-endian, then big-endian. The
    // seven date bytes 70,1,1,0,0,0,0 come from the third value, 0. Volume sequence 1 is stored
    // both ways, followed by identifier length 4, 'A.;1' and a zero pad byte because 4 is even.
    const Bytes expected{38,   0,    0xB6, 0x2D, 0, 0, 0, 0, 0x2D, 0xB6, 0x00, 0x08, 0, 0, 0, 0, 0x08, 0x00, 70,
                         1,    1,    0,    0,    0, 0, 0, 0, 0,    1,    0,    0,    1, 4, 'A', '.', ';', '1', 0};
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 38), expected);
}

TEST(DirectoryRecord, LengthsAreEvenAndSystemUseStartsEven) {
    struct Case {
        std::size_t identifier, system_use, length, room;
    };
    // A record is 33 bytes plus the identifier, plus one pad byte if the identifier length is
    // even, then the system use, with the total rounded up to even: 33+5+7 = 45 becomes 46. The
    // room is what remains up to 254 after the padded identifier: 254-38 = 216.
    const Case cases[] = {
        {1, 0, 34, 220},   // "." and "..": 33 + 1
        {4, 0, 38, 216},   // even identifier: one padding byte
        {5, 7, 46, 216},   // odd system use: rounded up
        {33, 188, 254, 188},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(disc::iso::directory_record_length(c.identifier, c.system_use), c.length);
        EXPECT_EQ(disc::iso::system_use_room(c.identifier), c.room);
    }
    std::array<std::uint8_t, 64> out{};
    const std::array<std::uint8_t, 7> sp{'S', 'P', 7, 1, 0xBE, 0xEF, 0};
    const std::size_t length = disc::iso::put_directory_record(
        out.data(), {20, 2048, 0, true, disc::iso::kSelfIdentifier, sp});
    // 33 + 1 + 7 = 41, rounded up to 42. The flags sit at byte 25, and the system use starts at
    // 34, right after the one-byte identifier.
    EXPECT_EQ(length, 42u);
    EXPECT_EQ(out[25], disc::iso::kRecordFlagDirectory);
    EXPECT_EQ(Bytes(out.begin() + 34, out.begin() + 41), Bytes(sp.begin(), sp.end()));
}

TEST(PathTable, LittleAndBigEndianTablesMatchGoldenBytes) {
    const std::vector<disc::iso::PathTableEntry> entries{{std::string(1, '\0'), 20, 1}, {"DIR", 21, 1}};
    // Each entry is 8 bytes plus its identifier, padded to even: 10 for the one-NUL root and 12
    // for 'DIR'.
    EXPECT_EQ(disc::iso::path_table_size(entries), 22u);
    EXPECT_EQ(disc::iso::path_table_bytes(entries, disc::iso::ByteOrder::little),
              (Bytes{1, 0, 20, 0, 0, 0, 1, 0, 0, 0, 3, 0, 21, 0, 0, 0, 1, 0, 'D', 'I', 'R', 0}));
    // Only the four-byte extent and the two-byte parent number change byte order; identifier
    // lengths and identifier bytes stay the same.
    EXPECT_EQ(disc::iso::path_table_bytes(entries, disc::iso::ByteOrder::big),
              (Bytes{1, 0, 0, 0, 0, 20, 0, 1, 0, 0, 3, 0, 0, 0, 0, 21, 0, 1, 'D', 'I', 'R', 0}));
}

// Copies a byte range of the sector into a string for text comparison.
std::string text_at(const disc::iso::Sector& sector, std::size_t offset, std::size_t length) {
    return std::string(sector.begin() + static_cast<std::ptrdiff_t>(offset),
                       sector.begin() + static_cast<std::ptrdiff_t>(offset + length));
}

TEST(VolumeDescriptor, PrimaryFieldsSitAtTheirOffsets) {
    disc::iso::VolumeDescriptorFields fields;
    fields.volume_id = "my game";
    fields.volume_space_size = 205;
    fields.path_table_size = 130;
    fields.l_path_table = 11721;
    fields.m_path_table = 11722;
    fields.root_record[0] = 34;
    fields.created = 1797173025;
    const disc::iso::Sector sector = disc::iso::volume_descriptor(fields);
    EXPECT_EQ(sector[0], 1);
    EXPECT_EQ(text_at(sector, 1, 5), "CD001");
    EXPECT_EQ(sector[6], 1);
    EXPECT_EQ(text_at(sector, 40, 32), "my game" + std::string(25, ' '));
    EXPECT_EQ(disc::get_le32(&sector[80]), 205u);
    EXPECT_EQ(disc::get_be32(&sector[84]), 205u);
    EXPECT_EQ(disc::get_le16(&sector[128]), 2048u);
    EXPECT_EQ(disc::get_be16(&sector[130]), 2048u);
    EXPECT_EQ(disc::get_le32(&sector[132]), 130u);
    EXPECT_EQ(disc::get_le32(&sector[140]), 11721u);
    EXPECT_EQ(disc::get_be32(&sector[148]), 11722u);
    EXPECT_EQ(sector[156], 34);
    // The fields at 813 and 830 are both written from created, and the one at 847 holds zero
    // digits.
    EXPECT_EQ(text_at(sector, 813, 16), "2026121314434500");
    EXPECT_EQ(text_at(sector, 830, 16), "2026121314434500");
    EXPECT_EQ(text_at(sector, 847, 16), "0000000000000000");
    EXPECT_EQ(sector[881], 1);
    EXPECT_EQ(text_at(sector, 88, 3), std::string(3, '\0')); // no escape sequences
}

TEST(VolumeDescriptor, JolietHasEscapeAndUcs2VolumeName) {
    disc::iso::VolumeDescriptorFields fields;
    fields.kind = disc::iso::DescriptorKind::joliet;
    fields.volume_id = "A volume name of twenty chars";
    const disc::iso::Sector sector = disc::iso::volume_descriptor(fields);
    EXPECT_EQ(sector[0], 2);
    EXPECT_EQ(text_at(sector, 88, 3), "%/E");
    // 32 bytes of UCS-2 hold 16 characters, so the longer volume name is cut to 'A volume name
    // of'.
    std::string expected;
    for (char c : std::string("A volume name of"))
        expected += std::string{'\0', c};
    EXPECT_EQ(text_at(sector, 40, 32), expected);
    EXPECT_EQ(text_at(sector, 8, 4), std::string("\0 \0 ", 4)); // UCS-2 spaces
}

TEST(VolumeDescriptor, TerminatorIsType255) {
    const disc::iso::Sector sector = disc::iso::terminator_descriptor();
    EXPECT_EQ(sector[0], 255);
    EXPECT_EQ(text_at(sector, 1, 5), "CD001");
}

TEST(VolumeName, KeptAsGivenUpTo32Characters) {
    EXPECT_EQ(disc::iso::primary_volume_id(""), "");
    EXPECT_EQ(disc::iso::primary_volume_id("my game"), "my game");
    EXPECT_EQ(disc::iso::primary_volume_id(std::string(32, 'v')), std::string(32, 'v'));
    EXPECT_EQ(disc::iso::primary_volume_id("caf\xC3\xA9"), "caf_");
    // ADD_FAILURE fires only when no exception is thrown.
    try {
        (void)disc::iso::primary_volume_id(std::string(33, 'v'));
        ADD_FAILURE() << "33 characters accepted";
    } catch (const disc::Error& error) {
        EXPECT_NE(std::string(error.what()).find("longer than 32 characters"), std::string::npos);
    }
}

} // namespace
