// The checks a drive makes of a stored sector: a sound sector passes, and a flipped byte
// anywhere is found by exactly the codes that cover it.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "cd/ecc.h"
#include "cd/edc.h"
#include "cd/mode2_sector.h"
#include "cd/sector_check.h"
#include "common/byte_order.h"

namespace {

using UserData = std::array<std::uint8_t, cd::kIsoSectorSize>;
using Mode2Sector = std::array<std::uint8_t, cd::kMode2SectorSize>;
using RawSector = std::array<std::uint8_t, cd::kRawSectorSize>;

// A linear congruential generator with the common 1664525 and 1013904223 constants, keeping the
// top byte of each step.
UserData lcg_data(std::uint32_t seed) {
    UserData data{};
    std::uint32_t x = seed;
    for (auto& byte : data) {
        x = x * 1664525u + 1013904223u;
        byte = static_cast<std::uint8_t>(x >> 24);
    }
    return data;
}

// A sound mode 2 form 1 sector made by the encoder.
Mode2Sector mode2_sector(std::uint32_t seed) {
    Mode2Sector sector{};
    cd::Mode2Form1Encoder encoder;
    encoder.encode(lcg_data(seed), sector);
    return sector;
}

// The 12-byte sync that opens every raw sector: 00, ten FF, 00.
constexpr std::array<std::uint8_t, 12> kSync{0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

// A raw mode 1 sector of LBA 16 built from the codes' definitions: the header takes part in
// the EDC and the parity.
RawSector mode1_sector(std::uint32_t seed) {
    RawSector raw{};
    std::copy(kSync.begin(), kSync.end(), raw.begin());
    raw[12] = 0x00; // minute, second, frame of LBA 16 (+150) in BCD
    // LBA 16 + 150 = 166 frames, which at 75 frames per second is 2 seconds and 16 frames, hence
    // 02 and 16 in BCD.
    raw[13] = 0x02;
    raw[14] = 0x16;
    raw[15] = 0x01;
    const UserData data = lcg_data(seed);
    std::copy(data.begin(), data.end(), raw.begin() + 16);
    // The mode 1 EDC covers bytes 0..2063 (sync, header and user data) and is stored little-endian
    // at 2064.
    disc::put_le32(raw.data() + 2064, cd::edc_checksum(std::span<const std::uint8_t>(raw.data(), 2064)));
    // The ECC block starts at the header (byte 12), so the mode 1 header address is covered by the
    // parity.
    cd::compute_ecc(std::span<std::uint8_t, cd::kEccBlockSize>(raw.data() + 12, cd::kEccBlockSize));
    return raw;
}

RawSector raw_mode2_sector(std::uint32_t seed) {
    RawSector raw{};
    std::copy(kSync.begin(), kSync.end(), raw.begin());
    // Mode byte 2 with an all-zero address. The encoded body is copied in unchanged, because mode
    // 2 parity treats the header as zero.
    raw[15] = 0x02;
    const Mode2Sector body = mode2_sector(seed);
    std::copy(body.begin(), body.end(), raw.begin() + 16);
    return raw;
}

// The faults a flipped byte at each offset of a stored mode 2 form 1 sector must give.
unsigned expected_mode2_faults(std::size_t offset) {
    if (offset < cd::kMode2EccPOffset) // subheader, user data, EDC: all three codes
        return cd::kSectorBadEdc | cd::kSectorBadEccP | cd::kSectorBadEccQ;
    if (offset < cd::kMode2EccQOffset) // P parity: P, and Q, which covers it
        return cd::kSectorBadEccP | cd::kSectorBadEccQ;
    return cd::kSectorBadEccQ;
}

TEST(SectorCheck, SoundSectorsPassInEveryLayout) {
    cd::SectorChecker checker;
    for (std::uint32_t seed = 0; seed < 4; ++seed) {
        const Mode2Sector mode2 = mode2_sector(seed);
        EXPECT_EQ(checker.check(cd::StoredSectorLayout::mode2, mode2), cd::kSectorSound);
        const RawSector mode1 = mode1_sector(seed);
        EXPECT_EQ(checker.check(cd::StoredSectorLayout::raw_mode1, mode1), cd::kSectorSound);
        const RawSector raw2 = raw_mode2_sector(seed);
        EXPECT_EQ(checker.check(cd::StoredSectorLayout::raw_mode2, raw2), cd::kSectorSound);
    }
    const Mode2Sector zeros{}; // an all-zero sector is a codeword of every code
    EXPECT_EQ(checker.check(cd::StoredSectorLayout::mode2, zeros), cd::kSectorSound);
}

TEST(SectorCheck, AFlippedByteAnywhereInAMode2SectorIsFoundByTheCodesThatCoverIt) {
    cd::SectorChecker checker;
    const Mode2Sector sound = mode2_sector(11);
    for (std::size_t offset = 0; offset < sound.size(); ++offset) {
        // Flips the lowest and the highest bit of each byte.
        for (const std::uint8_t mask : {std::uint8_t{0x01}, std::uint8_t{0x80}}) {
            Mode2Sector sector = sound;
            sector[offset] ^= mask;
            // ASSERT stops at the first wrong offset instead of reporting up to 4672 failures
            // (2336 offsets times 2 masks).
            ASSERT_EQ(checker.check(cd::StoredSectorLayout::mode2, sector), expected_mode2_faults(offset))
                << "offset " << offset << " mask " << int{mask};
        }
    }
}

TEST(SectorCheck, RawSectorsByRegion) {
    struct Case {
        const char* region;
        cd::StoredSectorLayout layout;
        std::size_t offset;
        unsigned faults;
    };
    const unsigned all = cd::kSectorBadEdc | cd::kSectorBadEccP | cd::kSectorBadEccQ;
    // Offsets are within the 2352-byte raw sector. Sync is 0..11 and the header 12..15, with the
    // mode byte at 15. User data starts at 16, the mode 1 EDC is at 2064, P parity starts at 2076
    // and Q parity at 2248. A damaged sync or mode byte is reported as a bad sync alone.
    const Case cases[] = {
        {"mode 1 sync", cd::StoredSectorLayout::raw_mode1, 5, cd::kSectorBadSync},
        {"mode 1 mode byte", cd::StoredSectorLayout::raw_mode1, 15, cd::kSectorBadSync},
        {"mode 1 header address", cd::StoredSectorLayout::raw_mode1, 13, all},
        {"mode 1 user data", cd::StoredSectorLayout::raw_mode1, 16 + 700, all},
        {"mode 1 EDC", cd::StoredSectorLayout::raw_mode1, 2066, all},
        {"mode 1 P parity", cd::StoredSectorLayout::raw_mode1, 2076 + 3, cd::kSectorBadEccP | cd::kSectorBadEccQ},
        {"mode 1 Q parity", cd::StoredSectorLayout::raw_mode1, 2248 + 100, cd::kSectorBadEccQ},
        {"mode 2 sync", cd::StoredSectorLayout::raw_mode2, 0, cd::kSectorBadSync},
        // The mode 2 parity treats the header as zero: its address is covered by nothing.
        {"mode 2 header address", cd::StoredSectorLayout::raw_mode2, 13, cd::kSectorSound},
        {"mode 2 user data", cd::StoredSectorLayout::raw_mode2, 16 + 8 + 2047, all},
        {"mode 2 Q parity", cd::StoredSectorLayout::raw_mode2, 2351, cd::kSectorBadEccQ},
    };
    cd::SectorChecker checker;
    for (const Case& c : cases) {
        // The same seed for every case, and 0x10 flips a single bit.
        RawSector sector = c.layout == cd::StoredSectorLayout::raw_mode1 ? mode1_sector(3) : raw_mode2_sector(3);
        sector[c.offset] ^= 0x10;
        EXPECT_EQ(checker.check(c.layout, sector), c.faults) << c.region;
    }
}

TEST(SectorCheck, Form2SectorsHaveAnOptionalEdcAndNoParity) {
    std::array<std::uint8_t, cd::kMode2SectorSize> sector{};
    const UserData data = lcg_data(5);
    // Subheader bytes 2 and 6 hold the submode, where 0x28 marks data in form 2. Such a sector
    // passes with no parity and with its EDC field still zero.
    for (std::size_t copy = 0; copy < 2; ++copy)
        sector[4 * copy + 2] = 0x28; // data, form 2
    std::copy(data.begin(), data.end(), sector.begin() + 8);
    cd::SectorChecker checker;
    EXPECT_EQ(checker.check(cd::StoredSectorLayout::mode2, sector), cd::kSectorSound) << "no EDC";
    // The form 2 EDC covers bytes 0..2331 (subheader and 2324 data bytes) and sits in the last
    // four bytes.
    disc::put_le32(sector.data() + 2332, cd::edc_checksum(std::span<const std::uint8_t>(sector.data(), 2332)));
    EXPECT_EQ(checker.check(cd::StoredSectorLayout::mode2, sector), cd::kSectorSound) << "with its EDC";
    // A flipped data bit now shows only as a bad EDC, since form 2 carries no parity.
    sector[100] ^= 1;
    EXPECT_EQ(checker.check(cd::StoredSectorLayout::mode2, sector), cd::kSectorBadEdc);
}

TEST(SectorCheck, UserDataOnlySectorsCarryNothingToCheck) {
    cd::SectorChecker checker;
    const UserData data = lcg_data(9);
    // A bare 2048-byte block carries neither EDC nor parity, so arbitrary data counts as sound.
    EXPECT_EQ(checker.check(cd::StoredSectorLayout::user_data_only, data), cd::kSectorSound);
}

} // namespace
