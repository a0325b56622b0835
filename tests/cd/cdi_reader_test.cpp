// vorlix --check's reader on images of other layouts than ours: several sessions, mode 1
// and mode 2 tracks stored raw or as user data only; and on damaged descriptors.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "cd/cdi_descriptor.h"
#include "cd/ecc.h"
#include "cd/edc.h"
#include "cd/image_check.h"
#include "cd/mode2_sector.h"
#include "common/byte_order.h"
#include "common/error.h"

namespace {

// Copied over the first 12 bytes of each raw mode 1 and mode 2 sector that stored_sector builds,
// so flipping one of these bytes in the image shows up as a sync fault.
constexpr std::array<std::uint8_t, 12> kSync{0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

// Fills one sector's user data from a linear congruential generator, keeping the top byte of the
// state for each byte. The same seed always gives the same bytes, and MixedImage hands every
// sector its own seed so sectors differ.
std::array<std::uint8_t, cd::kIsoSectorSize> user_data(std::uint32_t seed) {
    std::array<std::uint8_t, cd::kIsoSectorSize> data{};
    std::uint32_t x = seed;
    for (auto& byte : data) {
        x = x * 1664525u + 1013904223u;
        byte = static_cast<std::uint8_t>(x >> 24);
    }
    return data;
}

// One stored sector of a track as a writer stores it.
std::vector<std::uint8_t> stored_sector(const cd::CdiTrack& track, std::uint32_t seed) {
    const auto data = user_data(seed);
    std::vector<std::uint8_t> sector(cd::sector_size_of(track.size_code), 0);
    // Audio sectors and sectors of user data only get the generated bytes and nothing more. A
    // 2352-byte audio sector takes them at its start with zeros after, and a 2048-byte sector
    // holds as many as fit. No sync, header or codes are written, and these are the sectors the
    // report does not check for codes.
    if (track.mode == cd::TrackMode::audio || track.size_code == cd::SectorSizeCode::bytes2048) {
        std::copy_n(data.begin(), std::min(sector.size(), data.size()), sector.begin());
        return sector;
    }
    // Raw data sectors start with the sync, then a header whose address bytes 12 to 14 stay zero
    // and whose byte 15 holds the mode. In a 2448-byte sector, the bytes after the written part
    // stay zero.
    std::copy(kSync.begin(), kSync.end(), sector.begin());
    if (track.mode == cd::TrackMode::mode1) {
        sector[15] = 1;
        std::copy(data.begin(), data.end(), sector.begin() + 16);
        // The EDC covers bytes 0 to 2063 (sync, header and user data) and is stored little-endian
        // right after them. It is written before compute_ecc runs because the ECC block, starting
        // at the header, takes in the EDC bytes as well.
        disc::put_le32(sector.data() + 2064, cd::edc_checksum(std::span<const std::uint8_t>(sector.data(), 2064)));
        cd::compute_ecc(std::span<std::uint8_t, cd::kEccBlockSize>(sector.data() + 12, cd::kEccBlockSize));
    } else {
        // In mode 2 the encoder turns the user data into the body that follows the 16 bytes of
        // sync and header.
        sector[15] = 2;
        std::array<std::uint8_t, cd::kMode2SectorSize> body{};
        cd::Mode2Form1Encoder encoder;
        encoder.encode(data, body);
        std::copy(body.begin(), body.end(), sector.begin() + 16);
    }
    return sector;
}

// Audio tracks get control 0 and every other mode control 4. start_lba is where index 1 begins,
// and the pregap sits just before it: track 2 below starts at 200 with a pregap of 2, so LBA 198
// lies in its pregap.
cd::CdiTrack track(cd::TrackMode mode, cd::SectorSizeCode size, std::uint32_t pregap, std::uint32_t length,
                   std::uint32_t start_lba) {
    cd::CdiTrack t;
    t.mode = mode;
    t.size_code = size;
    t.pregap = pregap;
    t.length = length;
    t.start_lba = start_lba;
    t.control = mode == cd::TrackMode::audio ? 0 : 4;
    return t;
}

// Three sessions: audio; a raw mode 1 track and a mode 1 track of user data only; a raw
// mode 2 track and a track of 2448-byte sectors (raw, with subchannel data).
struct MixedImage {
    cd::CdiDisc disc;
    // Every track's stored sectors back to back in descriptor order, then the descriptor, as an
    // image file would hold them.
    std::vector<std::uint8_t> bytes;
    // One entry per track in session order, giving the byte where that track's first stored sector
    // (its first pregap sector, if any) begins; tests index it by track number minus one.
    std::vector<std::size_t> track_offsets; // the image is in memory

    MixedImage() {
        disc.image_name = "mixed.cdi";
        disc.volume_id = "MIXED";
        // Traced: track 1's index 1 covers LBAs 0 to 9; track 2 covers 198 to 205 with 198 and 199
        // as pregap; track 3 covers 207 to 210; track 4 covers 500 to 505; track 5 covers 506 to
        // 509 with 506 as pregap. LBA 206 and the ranges 10 to 197 and 211 to 499 belong to no
        // track.
        disc.sessions = {
            {cd::SessionType::audio, {track(cd::TrackMode::audio, cd::SectorSizeCode::bytes2352, 2, 10, 0)}},
            {cd::SessionType::cd_rom,
             {track(cd::TrackMode::mode1, cd::SectorSizeCode::bytes2352, 2, 5, 200),
              track(cd::TrackMode::mode1, cd::SectorSizeCode::bytes2048, 0, 4, 207)}},
            {cd::SessionType::cd_rom_xa,
             {track(cd::TrackMode::mode2, cd::SectorSizeCode::bytes2352, 0, 6, 500),
              track(cd::TrackMode::mode2, cd::SectorSizeCode::bytes2448, 1, 3, 507)}},
        };
        // The last track's start 507 plus its length 3; LBA 510 is the first one past the disc.
        disc.disc_end_lba = 510;
        // Seeds run on across all tracks, so no two stored sectors of the image share content.
        std::uint32_t seed = 1;
        for (const cd::CdiSession& session : disc.sessions)
            for (const cd::CdiTrack& t : session.tracks) {
                track_offsets.push_back(bytes.size());
                // total_length counts the pregap sectors too (2 + 5 = 7 for track 2), as the count
                // of checked sectors below expects.
                for (std::uint32_t i = 0; i < t.total_length(); ++i) {
                    const auto sector = stored_sector(t, seed++);
                    bytes.insert(bytes.end(), sector.begin(), sector.end());
                }
            }
        // The descriptor goes after all track data; readers find it from the file's end through
        // the length in its last 4 bytes.
        const auto descriptor = cd::build_cdi_descriptor(disc);
        bytes.insert(bytes.end(), descriptor.begin(), descriptor.end());
    }
};

TEST(CdiReader, ReadsSessionsTracksAndFormatsOfOtherWriters) {
    const MixedImage image;
    const cd::ImageCheckReport report = cd::check_cdi_bytes(image.bytes);
    ASSERT_EQ(report.layout.sessions.size(), 3u);
    std::size_t index = 0;
    for (std::size_t s = 0; s < 3; ++s) {
        ASSERT_EQ(report.layout.sessions[s].size(), image.disc.sessions[s].tracks.size());
        for (std::size_t t = 0; t < report.layout.sessions[s].size(); ++t, ++index) {
            const cd::CdiTrackLayout& read = report.layout.sessions[s][t];
            const cd::CdiTrack& written = image.disc.sessions[s].tracks[t];
            EXPECT_EQ(read.session, s);
            EXPECT_EQ(read.mode, static_cast<std::uint32_t>(written.mode));
            EXPECT_EQ(read.sector_size, cd::sector_size_of(written.size_code));
            EXPECT_EQ(read.pregap, written.pregap);
            EXPECT_EQ(read.length, written.length);
            EXPECT_EQ(read.start_lba, written.start_lba);
            EXPECT_EQ(read.data_offset, image.track_offsets[index]) << "track " << index + 1;
        }
    }
    // Only raw data sectors carry sync, EDC and ECC to check: 7 from track 2 (pregap 2 + 5), 6
    // from track 4 and 4 from track 5 (pregap 1 + 3). The 12 audio sectors appear in neither
    // count.
    EXPECT_EQ(report.sectors_checked, 7u + 6u + 4u); // raw mode 1, raw mode 2, 2448-byte mode 2
    // The 4 sectors of track 3, stored as user data only, have no codes to check.
    EXPECT_EQ(report.sectors_without_codes, 4u);
    EXPECT_EQ(report.bad_sectors, 0u);
    // The last session's first data track holds no IP.BIN.
    ASSERT_TRUE(report.has_boot_track);
    EXPECT_EQ(report.boot.problem, cd::BootProblem::no_ip_bin);
    EXPECT_FALSE(report.bootable());
    // rfind at position 0 only tests that the verdict starts with this text; more words may follow
    // it.
    EXPECT_EQ(report.verdict().rfind("will not boot: the data track does not start with an IP.BIN", 0), 0u)
        << report.verdict();
}

TEST(CdiReader, TellsWhereEachLbaLies) {
    const MixedImage image;
    const cd::CdiLayout layout = cd::check_cdi_bytes(image.bytes).layout;
    EXPECT_EQ(cd::layout_kind(layout), cd::DiscLayoutKind::other);
    EXPECT_EQ(cd::disc_end_lba(layout), 510u);
    using Kind = cd::DiscPlace::Kind;
    struct Case {
        std::uint64_t lba;
        Kind kind;
        std::uint32_t track; // 0: none
        const char* words;
    };
    // Traced against MixedImage: 100 lies after track 1 ends at 9 and before session 2 starts at
    // 198; 206 falls between track 2 (ends at 205) and track 3 (starts at 207); 506 is track 5's
    // only pregap sector; 510 is the first LBA past 507 + 3. The last value exceeds 32 bits and
    // must still be past the end rather than wrap into the disc.
    const Case cases[] = {
        {5, Kind::audio_track, 1, "in audio track 1"},
        {100, Kind::between_sessions, 0, "in the gap between sessions 1 and 2"},
        {198, Kind::data_track, 2, "in data track 2"}, // its pregap
        {206, Kind::between_tracks, 0, "in no track of the image"},
        {300, Kind::between_sessions, 0, "in the gap between sessions 2 and 3"},
        {506, Kind::data_track, 5, "in data track 5"},
        {509, Kind::data_track, 5, "in data track 5"},
        {510, Kind::past_the_end, 0, "past the end of the image (its last track ends before LBA 510)"},
        {UINT32_MAX + std::uint64_t{9}, Kind::past_the_end, 0, "past the end of the image"},
    };
    for (const Case& c : cases) {
        const cd::DiscPlace place = cd::place_of(layout, c.lba);
        EXPECT_EQ(place.kind, c.kind) << "LBA " << c.lba;
        // Tracks are numbered from 1 across all sessions, so track 5 is the second track of
        // session 3. A place with no track holds a null pointer, compared here as 0.
        EXPECT_EQ(place.track == nullptr ? 0u : place.track->number, c.track) << "LBA " << c.lba;
        EXPECT_EQ(cd::describe_place(layout, place).rfind(c.words, 0), 0u)
            << "LBA " << c.lba << ": " << cd::describe_place(layout, place);
    }
}

TEST(CdiReader, RefusesDeclaredLengthsPastTheLargestDiscBeforeReadingASector) {
    // Descriptors of images whose tracks end past 99 minutes, or together store more than it
    // holds: the file is as large as they say (a sparse file), but no sector of it is read.
    struct Case {
        const char* what;
        std::vector<cd::CdiSession> sessions;
        const char* message;
    };
    // Traced ends: 11702 + 10,000,000 = 10011702, and 100000 + 345501 = 445501, one past 445500
    // (99 × 60 × 75). In the third case each track fits alone (0 + 445500 and 151 + 0), but
    // together they store 445500 + 151 pregap sectors = 445651.
    const Case cases[] = {
        {"10,000,000 sectors",
         {{cd::SessionType::audio, {track(cd::TrackMode::audio, cd::SectorSizeCode::bytes2352, 150, 302, 0)}},
          {cd::SessionType::cd_rom_xa,
           {track(cd::TrackMode::mode2, cd::SectorSizeCode::bytes2336, 150, 10'000'000, 11702)}}},
         "track 2 ends at LBA 10011702, past the end of the largest disc (99 minutes, 445500 sectors)"},
        {"one sector past 99 minutes",
         {{cd::SessionType::cd_rom, {track(cd::TrackMode::mode1, cd::SectorSizeCode::bytes2048, 0, 345501, 100000)}}},
         "track 1 ends at LBA 445501, past the end of the largest disc (99 minutes, 445500 sectors)"},
        {"overlapping tracks",
         {{cd::SessionType::cd_rom, {track(cd::TrackMode::mode1, cd::SectorSizeCode::bytes2048, 0, 445500, 0)}},
          {cd::SessionType::cd_rom, {track(cd::TrackMode::mode1, cd::SectorSizeCode::bytes2448, 151, 0, 151)}}},
         "its tracks store 445651 sectors or more, more than the largest disc (99 minutes, 445500 sectors) holds"},
    };
    for (const Case& c : cases) {
        cd::CdiDisc disc;
        disc.sessions = c.sessions;
        const std::vector<std::uint8_t> descriptor = cd::build_cdi_descriptor(disc);
        // The bytes all declared sectors take; the fake file claims exactly this much before the
        // descriptor, so the file's size alone gives no reason to refuse these images.
        std::uint64_t stored = 0;
        for (const cd::CdiSession& session : disc.sessions)
            for (const cd::CdiTrack& t : session.tracks)
                stored += t.stored_bytes();
        // The callback knows only the descriptor. An offset below `stored` would be a sector read
        // and fails the test; offsets at or past it map into the descriptor's bytes.
        const cd::ImageSource image{
            "sparse.cdi", stored + descriptor.size(),
            [&](std::uint64_t offset, std::span<std::uint8_t> buffer) {
                ASSERT_GE(offset, stored) << c.what << ": a sector was read";
                std::copy_n(descriptor.begin() + static_cast<std::ptrdiff_t>(offset - stored), buffer.size(),
                            buffer.begin());
            },
            {}};
        try {
            (void)cd::check_cdi_image(image, cd::ImageCheckOptions{1, {}});
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const disc::Error& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << c.what << ": " << error.what();
        }
    }
}

TEST(CdiReader, NamesTheLowestBadSectorsInEveryFormatWhateverTheThreads) {
    MixedImage image;
    // A pregap sector of the raw mode 1 track (LBA 198), index 1 sectors of the raw mode 2
    // track (LBAs 503 and 505) and the last sector of the 2448-byte track (LBA 509).
    image.bytes[image.track_offsets[1] + 0 * 2352 + 100] ^= 1;
    // Byte 2351 is the sector's last byte; the test expects this flip to show as an ECC Q fault
    // alone.
    image.bytes[image.track_offsets[3] + 3 * 2352 + 2351] ^= 1;
    // Byte 0 is in the sync pattern, so LBA 505 fails as a sync fault.
    image.bytes[image.track_offsets[3] + 5 * 2352 + 0] ^= 1;
    // Track 5's stored sectors begin with its pregap sector 506, so sector index 3 is LBA 509.
    // Only its place is checked below, not its faults.
    image.bytes[image.track_offsets[4] + 3 * 2448 + 30] ^= 1;
    // Bytes past the 2352 of a sector hold subchannel data, which no code covers.
    image.bytes[image.track_offsets[4] + 1 * 2448 + 2400] ^= 1;
    // Whether the sectors are checked by 1, 2 or 3 threads, the count and the list must come out
    // the same, ordered by lowest LBA.
    for (const unsigned threads : {1u, 2u, 3u}) {
        const cd::ImageCheckReport report = cd::check_cdi_bytes(image.bytes, cd::ImageCheckOptions{threads, {}});
        // Five bytes are flipped but only four sectors count: the flip at byte 2400 of LBA 507
        // lies in subchannel data.
        ASSERT_EQ(report.bad_sectors, 4u) << threads << " threads";
        ASSERT_EQ(report.first_bad.size(), 4u);
        EXPECT_EQ(report.first_bad[0].lba, 198);
        EXPECT_EQ(report.first_bad[0].faults, cd::kSectorBadEdc | cd::kSectorBadEccP | cd::kSectorBadEccQ);
        EXPECT_EQ(report.first_bad[1].lba, 503);
        EXPECT_EQ(report.first_bad[1].faults, cd::kSectorBadEccQ);
        EXPECT_EQ(report.first_bad[2].lba, 505);
        EXPECT_EQ(report.first_bad[2].faults, cd::kSectorBadSync);
        EXPECT_EQ(report.first_bad[3].lba, 509);
    }
}

TEST(CdiReader, RefusesDescriptorsItCannotReadByName) {
    const MixedImage good;
    const std::size_t size = good.bytes.size();
    // The last 4 bytes hold the descriptor's length, measured from its start to the end of the
    // file, so subtracting it from the size gives the descriptor's offset.
    const std::size_t descriptor = size - disc::get_le32(good.bytes.data() + size - 4);
    // The first track block begins 16 bytes into the descriptor. Its name length sits at offset
    // 0x10, and each field after the name is addressed as block + f + offset.
    const std::size_t first_track_block = descriptor + 1 + 15;
    const std::size_t f = good.bytes[first_track_block + 0x10];
    struct Case {
        const char* what;
        std::size_t offset;
        std::uint32_t value;
        const char* message;
    };
    // Each case changes one field in a fresh copy and expects its own message. The field is the
    // version in the trailer's first 4 bytes, the descriptor length in its last 4, or one field of
    // track 1's block. A length of 4 is shorter than the 8-byte trailer itself.
    const Case cases[] = {
        {"version 2", size - 8, 0x80000004u, "unsupported CDI version 0x80000004"},
        {"version 3", size - 8, 0x80000005u, "unsupported CDI version 0x80000005"},
        {"no version", size - 8, 0x12345678u, "its last 8 bytes name no CDI version (found 0x12345678)"},
        {"descriptor larger than the file", size - 4, static_cast<std::uint32_t>(size + 1), "does not fit in the file"},
        {"descriptor of 4 bytes", size - 4, 4, "does not fit in the file"},
        {"no sessions", descriptor, 0, "names 0 sessions"},
        {"track mode", first_track_block + f + 0x40, 7, "track 1 has an unknown track mode 7"},
        {"sector size code", first_track_block + f + 0x68, 5, "track 1 has an unknown sector size code 5"},
        {"index count", first_track_block + f + 0x30, 3, "track 1 has 3 indexes"},
        {"CD-Text", first_track_block + f + 0x3A, 1, "track 1 carries CD-Text"},
        {"medium marker", first_track_block + f + 0x24, 0, "lacks its 0x80000000 marker"},
        {"block marker", first_track_block, 0, "does not start with its marker"},
        {"length past the end", first_track_block + f + 0x36, 0xFFFFFF00u, "track 1's lengths disagree"},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> bytes = good.bytes;
        // The session count is changed as a single byte so nothing else moves; every other case
        // overwrites 4 little-endian bytes.
        if (c.offset == descriptor)
            bytes[descriptor] = 0;
        else
            disc::put_le32(bytes.data() + c.offset, c.value);
        try {
            (void)cd::check_cdi_bytes(bytes);
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const disc::Error& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << c.what << ": " << error.what();
        }
    }
}

TEST(CdiReader, RefusesAFileThatIsOnlyATrailer) {
    // Version 0x80000006 and a descriptor of 8 bytes: the trailer itself, nothing before it.
    // Reading that empty descriptor once copied from a null buffer (the sanitizers watch).
    const std::vector<std::uint8_t> bytes{0x06, 0x00, 0x00, 0x80, 0x08, 0x00, 0x00, 0x00};
    EXPECT_THROW((void)cd::check_cdi_bytes(bytes, cd::ImageCheckOptions{1, {}}), disc::Error);
}

TEST(CdiReader, NeverReadsOutsideADamagedFile) {
    // Every cut of the file and every byte of the descriptor set to extremes: either a report
    // or a disc::Error, never a read outside the buffer (the sanitizers watch).
    const MixedImage good;
    const std::size_t size = good.bytes.size();
    const std::size_t descriptor = size - disc::get_le32(good.bytes.data() + size - 4);
    // Cuts step by 1 through the first 16 bytes and the last 600, which end with the descriptor
    // and trailer, and by 4093 elsewhere to keep the run short. A report or a disc::Error both
    // pass.
    for (std::size_t cut = 0; cut < size; cut += cut < 16 || cut + 600 > size ? 1 : 4093) {
        const std::vector<std::uint8_t> bytes(good.bytes.begin(), good.bytes.begin() + static_cast<std::ptrdiff_t>(cut));
        try {
            (void)cd::check_cdi_bytes(bytes, cd::ImageCheckOptions{1, {}});
        } catch (const disc::Error&) {
        }
    }
    // Each descriptor byte before the 8-byte trailer takes 0x00, 0x7F and 0xFF in turn, one at a
    // time. The trailer stays intact, so the reader gets past it into the damaged fields.
    for (std::size_t at = descriptor; at < size - 8; ++at)
        for (const std::uint8_t value : {std::uint8_t{0x00}, std::uint8_t{0x7F}, std::uint8_t{0xFF}}) {
            std::vector<std::uint8_t> bytes = good.bytes;
            bytes[at] = value;
            try {
                (void)cd::check_cdi_bytes(bytes, cd::ImageCheckOptions{1, {}});
            } catch (const disc::Error&) {
            }
        }
}

} // namespace
