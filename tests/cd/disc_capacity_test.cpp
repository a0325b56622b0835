// The CD-R sizes vorlix fits an image to: the exact sector limits, the refusal that names the
// larger sizes, and the descriptor's medium-capacity field.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "cd/audio_file.h"
#include "cd/cd_layout.h"
#include "cd/cdi_converter.h"
#include "cd/cdi_descriptor.h"
#include "common/byte_order.h"
#include "common/error.h"

namespace {

// The refusal's text, or "" when the ISO fits.
std::string refusal(std::uint64_t sectors, unsigned minutes) {
    // disc_capacity_of gives an empty optional for sizes that are not listed, so callers must pass
    // 74, 80, 90 or 99.
    try {
        cd::check_fits_on_disc("game.iso", sectors, *cd::disc_capacity_of(minutes));
    } catch (const disc::Error& error) {
        return error.what();
    }
    return "";
}

TEST(DiscCapacity, EachSizeHoldsExactlyItsSectorsAfterTheFirstSession) {
    struct Case {
        unsigned minutes;
        std::uint32_t disc_sectors; // 75 sectors a second
        std::uint64_t most_iso_sectors;
        const char* one_more; // the refusal of one sector more
    };
    // Disc sectors are minutes × 60 × 75, so 74 minutes gives 333000. Each ISO limit is that minus
    // 11702, where the ISO starts after the default silent 302-sector track: 360000 − 11702 =
    // 348298. The refusal names only larger sizes, and at 99 minutes none is left.
    for (const Case& c : {
             Case{74, 333000, 321298,
                  "game.iso: has 321299 sectors and does not fit on a 74-minute disc (at most 321298 after the "
                  "first session); --capacity 80, 90 or 99 allows larger discs"},
             Case{80, 360000, 348298,
                  "game.iso: has 348299 sectors and does not fit on an 80-minute disc (at most 348298 after the "
                  "first session); --capacity 90 or 99 allows larger discs"},
             Case{90, 405000, 393298,
                  "game.iso: has 393299 sectors and does not fit on a 90-minute disc (at most 393298 after the "
                  "first session); --capacity 99 allows larger discs"},
             Case{99, 445500, 433798,
                  "game.iso: has 433799 sectors and does not fit on any disc (at most 433798 after the first "
                  "session of a 99-minute disc)"},
         }) {
        ASSERT_TRUE(cd::disc_capacity_of(c.minutes).has_value()) << c.minutes;
        EXPECT_EQ(cd::disc_capacity_of(c.minutes)->sectors, c.disc_sectors) << c.minutes;
        EXPECT_EQ(refusal(c.most_iso_sectors, c.minutes), "") << c.minutes;
        EXPECT_EQ(refusal(c.most_iso_sectors + 1, c.minutes), c.one_more) << c.minutes;
    }
}

TEST(DiscCapacity, TheRefusalNamesOnlyTheSizesThatHoldTheIso) {
    // 393299 sectors exceed the 90-minute limit of 393298 but fit 99, so only 99 is named. 348299
    // exceeds 80's 348298 and fits 90 and 99. 500000 fits none.
    EXPECT_NE(refusal(393299, 80).find("; --capacity 99 allows"), std::string::npos) << refusal(393299, 80);
    EXPECT_NE(refusal(348299, 74).find("; --capacity 90 or 99 allows"), std::string::npos) << refusal(348299, 74);
    EXPECT_NE(refusal(500000, 74).find("does not fit on any disc"), std::string::npos) << refusal(500000, 74);
}

// Music of these lengths in sectors, as files "1.wav", "2.wav", ...
std::vector<cd::AudioFile> music(std::initializer_list<std::uint64_t> sectors) {
    // Each length is whole raw sectors, so a file is exactly its sector count. Names count from 1
    // because files.size() is read before the push.
    std::vector<cd::AudioFile> files;
    for (const std::uint64_t length : sectors)
        files.push_back(cd::AudioFile{std::to_string(files.size() + 1) + ".wav", 44, length * cd::kRawSectorSize, {}});
    return files;
}

// The start iso_session_start gives, or its refusal.
std::string session_start(const std::vector<cd::AudioFile>& audio, unsigned minutes,
                          cd::DiscLayout layout = cd::DiscLayout::audio_data) {
    try {
        // The start and the refusal both come back as strings, so one EXPECT_EQ compares either;
        // minutes must be a listed size, as in refusal.
        return std::to_string(cd::iso_session_start(layout, audio, *cd::disc_capacity_of(minutes)));
    } catch (const disc::Error& error) {
        return error.what();
    }
}

TEST(DiscCapacity, TheIsoStartsAfterTheMusicAndTheGapBetweenSessions) {
    // No music gives 11702, the same as one 302-sector track. A lone 300-sector track gives 300 +
    // 11400 = 11700. Each track after the first adds 150 sectors before it. The data/data layout
    // gives 0 despite the music.
    EXPECT_EQ(session_start({}, 80), "11702");           // the silent 302-sector track
    EXPECT_EQ(session_start(music({302}), 80), "11702"); // the same as music
    EXPECT_EQ(session_start(music({300}), 80), "11700");
    EXPECT_EQ(session_start(music({750, 300, 4501}), 80), std::to_string(750 + 150 + 300 + 150 + 4501 + 11400));
    EXPECT_EQ(session_start(music({750}), 80, cd::DiscLayout::data_data), "0");
}

TEST(DiscCapacity, MusicThatLeavesNoRoomForTheDataTrackIsRefusedByItsFile) {
    // 17 sectors, the smallest ISO, must fit after the gap: 360000 - 11400 - 17 = 348583 sectors of music.
    EXPECT_EQ(session_start(music({348583}), 80), "359983");
    EXPECT_EQ(session_start(music({348584}), 80),
              "1.wav: with the audio tracks up to this one the data track would start at sector 359984, leaving no "
              "room for it on an 80-minute disc (360000 sectors); --capacity 90 or 99 allows larger discs");
    EXPECT_EQ(session_start(music({300, 300, 440000, 300}), 74),
              "3.wav: with the audio tracks up to this one the data track would start at sector 452300, leaving no "
              "room for it on a 74-minute disc (333000 sectors)");
}

TEST(DiscCapacity, TheDataDataLayoutCountsItsSecondSession) {
    // The two constants add up to 11700 sectors here, since 360000 − 11700 = 348300 is the largest
    // ISO accepted. The place's text stands in the message where "after the first session" would
    // be.
    const cd::IsoPlace data_data{cd::kSessionGapSectors + cd::kDataDataBootTrackSectors,
                                 "before the second session of the data/data layout"};
    const auto refused = [&](std::uint64_t sectors) {
        try {
            cd::check_fits_on_disc("game.iso", sectors, cd::kDefaultDiscCapacity, data_data);
        } catch (const disc::Error& error) {
            return std::string(error.what());
        }
        return std::string();
    };
    EXPECT_EQ(refused(348300), "");
    EXPECT_EQ(refused(348301), "game.iso: has 348301 sectors and does not fit on an 80-minute disc (at most 348300 "
                               "before the second session of the data/data layout); --capacity 90 or 99 allows larger "
                               "discs");
}

TEST(DiscCapacity, OnlyTheListedSizesExist) {
    // Sizes next to the listed ones, and 0, give no capacity.
    for (const unsigned minutes : {0u, 63u, 75u, 81u, 100u})
        EXPECT_FALSE(cd::disc_capacity_of(minutes).has_value()) << minutes;
    EXPECT_EQ(cd::kDefaultDiscCapacity.minutes, 80u);
}

TEST(DiscCapacity, TheDescriptorRecordsTheMediumCapacityInEveryBlock) {
    for (const unsigned minutes : {74u, 80u, 90u, 99u}) {
        const cd::DiscCapacity capacity = *cd::disc_capacity_of(minutes);
        const auto bytes = cd::build_cdi_descriptor(cd::audio_data_disc(1000, "a.cdi", "V", capacity));
        constexpr std::size_t kName = 5; // "a.cdi"
        const std::size_t first_track = 1 + 15;
        const std::size_t second_track = first_track + 0xEC + kName + 15;
        const std::size_t disc_block = second_track + 0xEC + kName + 15;
        // The first track block sits at 1 + 15, and each later block starts 0xEC + name + 15 bytes
        // after the one before. Every block holds the capacity in sectors at 0x28 past its name.
        for (const std::size_t block : {first_track, second_track, disc_block})
            EXPECT_EQ(disc::get_le32(bytes.data() + block + kName + 0x28), capacity.sectors)
                << minutes << " minutes, block at " << block;
    }
    // The default is the 80-minute disc, as images have always said.
    const auto plain = cd::build_cdi_descriptor(cd::audio_data_disc(1000, "a.cdi", "V"));
    EXPECT_EQ(disc::get_le32(plain.data() + 1 + 15 + 5 + 0x28), 360000u);
}

} // namespace
