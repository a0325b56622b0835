// The descriptor's size and the fields that place the tracks; the test reader in
// cdi_reader.py checks every field of written images.
#include <gtest/gtest.h>

#include "cd/cdi_descriptor.h"
#include "common/byte_order.h"

namespace {

TEST(CdiDescriptor, SizesFollowTheNameAndVolumeLengths) {
    struct Case {
        const char* name;
        const char* volume;
        std::size_t stored_name;
    };
    for (const Case& c :
         {Case{"game.cdi", "GAME", 8}, Case{"", "", 0}, Case{"spiel \xC3\xBC.cdi", "x", 11}}) {
        const auto disc = cd::audio_data_disc(1000, c.name, c.volume);
        const auto bytes = cd::build_cdi_descriptor(disc);
        const std::size_t f = c.stored_name;
        const std::size_t v = std::string(c.volume).size();
        EXPECT_EQ(bytes.size(), 1 + 3 * 15 + 2 * (0xEC + f) + (0x30 + f + 43 + v) + 8) << c.name;
        EXPECT_EQ(disc::get_le32(bytes.data() + bytes.size() - 8), 0x80000006u);
        EXPECT_EQ(disc::get_le32(bytes.data() + bytes.size() - 4), bytes.size());
        EXPECT_EQ(disc::get_le16(bytes.data()), 2u); // session count as readers take it
        EXPECT_EQ(bytes[1 + 15 + 0x10], f) << c.name;
    }
}

TEST(CdiDescriptor, AudioDataTracks) {
    const auto disc = cd::audio_data_disc(5000, "a.cdi", "V");
    ASSERT_EQ(disc.sessions.size(), 2u);
    const cd::CdiTrack& audio = disc.sessions[0].tracks.at(0);
    const cd::CdiTrack& data = disc.sessions[1].tracks.at(0);
    EXPECT_EQ(audio.stored_bytes(), 452u * 2352);
    EXPECT_EQ(data.stored_bytes(), 5150u * 2336);
    EXPECT_EQ(data.start_lba, 11702u);
    EXPECT_EQ(disc.disc_end_lba, 11702u + 5000);

    const auto bytes = cd::build_cdi_descriptor(disc);
    const std::size_t second_track = 1 + 15 + (0xEC + 5) + 15;
    const std::uint8_t* after_name = bytes.data() + second_track + 5;
    EXPECT_EQ(disc::get_le32(after_name + 0x50), 11702u);        // start LBA
    EXPECT_EQ(disc::get_le32(after_name + 0x54), 5150u);         // total length
    EXPECT_EQ(disc::get_le32(after_name + 0x68), 1u);            // 2336-byte sectors
    EXPECT_EQ(disc::get_le32(after_name + 0x48), 1u);            // second session
    EXPECT_EQ(after_name[0xE0], 2u);                             // CD-ROM XA session
    EXPECT_EQ(disc::get_le32(after_name + 0xE8), 11702u + 5000); // end of the disc
}

} // namespace
