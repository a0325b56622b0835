// EDC and ECC of mode 2 form 1 sectors: checked the way a drive checks them (CRC over the
// sector, every P and Q syndrome zero) and against golden sectors.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "cd/ecc_kernels.h"
#include "cd/edc.h"
#include "cd/mode2_sector.h"
#include "common/byte_order.h"

namespace {

using Sector = std::array<std::uint8_t, cd::kMode2SectorSize>;
using UserData = std::array<std::uint8_t, cd::kIsoSectorSize>;

// Bit at a time, straight from the polynomial.
std::uint32_t edc_bitwise(const std::uint8_t* data, std::size_t size) {
    std::uint32_t crc = 0;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ ((crc & 1u) != 0 ? 0xD8018001u : 0u);
    }
    return crc;
}

// GF(2^8) by logarithms, independent of the encoder's tables.
struct Field {
    std::array<std::uint8_t, 512> exp{};
    Field() {
        unsigned x = 1;
        for (int i = 0; i < 255; ++i) {
            exp[i] = static_cast<std::uint8_t>(x);
            x <<= 1;
            if ((x & 0x100u) != 0)
                x ^= 0x11Du;
        }
        for (int i = 255; i < 512; ++i)
            exp[i] = exp[i - 255];
    }
};

// Syndromes of a codeword whose bytes are at `positions` of the 2340-byte block:
// S0 = sum x_k, S1 = sum x_k alpha^(n-1-k). A drive corrects nothing when both are zero.
bool syndromes_zero(const std::vector<std::uint8_t>& block, const std::vector<std::size_t>& positions) {
    static const Field field;
    std::array<std::uint8_t, 256> log{};
    for (int i = 0; i < 255; ++i)
        log[field.exp[i]] = static_cast<std::uint8_t>(i);
    std::uint8_t s0 = 0;
    std::uint8_t s1 = 0;
    const std::size_t n = positions.size();
    for (std::size_t k = 0; k < n; ++k) {
        const std::uint8_t x = block.at(positions[k]);
        s0 ^= x;
        if (x != 0)
            s1 ^= field.exp[log[x] + (n - 1 - k)];
    }
    return s0 == 0 && s1 == 0;
}

// Counts the P and Q codewords (86 + 52) of a 2340-byte block whose syndromes are not zero.
int failing_block_codewords(const std::vector<std::uint8_t>& block) {
    int failing = 0;
    for (std::size_t c = 0; c < 86; ++c) {
        std::vector<std::size_t> positions;
        for (std::size_t k = 0; k < 26; ++k)
            positions.push_back(c + 86 * k);
        failing += syndromes_zero(block, positions) ? 0 : 1;
    }
    for (std::size_t q = 0; q < 52; ++q) {
        std::vector<std::size_t> positions;
        for (std::size_t k = 0; k < 43; ++k)
            positions.push_back((86 * (q / 2) + 88 * k) % 2236 + q % 2);
        positions.push_back(2236 + q);
        positions.push_back(2288 + q);
        failing += syndromes_zero(block, positions) ? 0 : 1;
    }
    return failing;
}

// The same of a mode 2 sector, whose header counts as zero.
int failing_codewords(const Sector& sector) {
    std::vector<std::uint8_t> block(4, 0);
    block.insert(block.end(), sector.begin(), sector.end());
    return failing_block_codewords(block);
}

bool edc_matches(const Sector& sector) {
    return edc_bitwise(sector.data(), 2056) == disc::get_le32(sector.data() + 2056);
}

UserData lcg_data(std::uint32_t seed) {
    UserData data{};
    std::uint32_t x = seed;
    for (auto& byte : data) {
        x = (x * 1103515245u + 12345u) & 0x7FFFFFFFu;
        byte = static_cast<std::uint8_t>(x >> 16);
    }
    return data;
}

Sector encode(const UserData& data) {
    Sector sector{};
    cd::Mode2Form1Encoder encoder;
    encoder.encode(data, sector);
    return sector;
}

TEST(Edc, MatchesTheBitwiseDefinitionAtEveryAlignment) {
    const UserData data = lcg_data(7);
    for (const std::size_t size : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 17u, 2040u, 2045u}) {
        for (const std::size_t start : {0u, 1u, 3u}) {
            const std::span<const std::uint8_t> bytes(data.data() + start, size);
            EXPECT_EQ(cd::edc_checksum(bytes), edc_bitwise(bytes.data(), size))
                << "size " << size << " at " << start;
        }
    }
}

TEST(Edc, WholeSectorsGiveTheSameOnEveryPath) {
    // 2056 bytes (subheader and user data) take the fast paths: folded or four table streams.
    for (std::uint32_t seed = 0; seed < 24; ++seed) {
        std::vector<std::uint8_t> bytes(2056);
        const UserData data = lcg_data(seed);
        std::copy(data.begin(), data.end(), bytes.begin() + 8);
        bytes[2] = static_cast<std::uint8_t>(seed);
        if (seed % 3 == 1)
            std::fill(bytes.begin(), bytes.end(), std::uint8_t{0xFF});
        if (seed % 3 == 2)
            bytes[2055] ^= 0x80;
        const std::uint32_t expected = edc_bitwise(bytes.data(), bytes.size());
        EXPECT_EQ(cd::edc_checksum(bytes), expected) << "seed " << seed;
        EXPECT_EQ(cd::edc_checksum_with_tables(bytes), expected) << "seed " << seed;
    }
}

TEST(Mode2Form1, SubheaderUserDataAndEdcAreWhereTheDriveLooks) {
    const UserData data = lcg_data(1);
    const Sector sector = encode(data);
    const std::array<std::uint8_t, 8> subheader{0, 0, 8, 0, 0, 0, 8, 0};
    EXPECT_TRUE(std::equal(subheader.begin(), subheader.end(), sector.begin()));
    EXPECT_TRUE(std::equal(data.begin(), data.end(), sector.begin() + 8));
    EXPECT_TRUE(edc_matches(sector));
    EXPECT_EQ(failing_codewords(sector), 0);
}

TEST(Mode2Form1, EveryPAndQSyndromeIsZeroForVariedData) {
    cd::Mode2Form1Encoder encoder; // one encoder for all: no state may leak between sectors
    for (std::uint32_t seed = 0; seed < 40; ++seed) {
        UserData data = lcg_data(seed);
        if (seed % 4 == 1)
            data.fill(0xFF);
        if (seed % 4 == 2)
            data.fill(static_cast<std::uint8_t>(seed));
        Sector sector{};
        encoder.encode(data, sector);
        EXPECT_TRUE(edc_matches(sector)) << "seed " << seed;
        EXPECT_EQ(failing_codewords(sector), 0) << "seed " << seed;
    }
}

TEST(Mode2Form1, TheCheckSeesASingleDamagedByte) {
    const Sector good = encode(lcg_data(3));
    for (const std::size_t offset : {0u, 8u, 1000u, 2055u, 2056u, 2060u, 2231u, 2232u, 2335u}) {
        Sector bad = good;
        bad[offset] ^= 0x10;
        EXPECT_TRUE(!edc_matches(bad) || failing_codewords(bad) > 0) << "offset " << offset;
        EXPECT_GT(failing_codewords(bad), 0) << "offset " << offset;
    }
}

// Every path this processor runs gives the reference's bytes, copying or in place, whatever
// the output held before: random sectors, and the extremes of all zeros and all ones.
TEST(Mode2Form1, EveryPathGivesTheBytesOfThePortableOne) {
    const std::vector<cd::EncoderPath> paths = cd::runnable_encoder_paths();
    ASSERT_FALSE(paths.empty());
    ASSERT_EQ(paths.front(), cd::EncoderPath::portable);
#if defined(__x86_64__) || defined(__i386__)
    EXPECT_GE(paths.size(), 2u) << "SSE2 runs on every x86-64 processor";
#endif
    const cd::Mode2Form1Encoder reference(cd::EncoderPath::portable);
    std::mt19937 random(2336);
    std::uniform_int_distribution<unsigned> byte(0, 255);
    for (int n = 0; n < 400; ++n) {
        UserData data{};
        if (n == 1)
            data.fill(0xFF);
        else if (n > 1)
            for (auto& b : data)
                b = static_cast<std::uint8_t>(byte(random));
        Sector expected{};
        reference.encode(data, expected);
        if (n < 4) {
            ASSERT_EQ(failing_codewords(expected), 0) << "sector " << n;
        }
        for (const cd::EncoderPath path : paths) {
            const cd::Mode2Form1Encoder encoder(path);
            Sector copied;
            for (auto& b : copied)
                b = static_cast<std::uint8_t>(byte(random));
            Sector in_place = copied;
            encoder.encode(data, copied);
            std::copy(data.begin(), data.end(), in_place.begin() + cd::kMode2UserDataOffset);
            encoder.encode_in_place(in_place);
            ASSERT_EQ(copied, expected) << "path " << static_cast<int>(path) << ", sector " << n;
            ASSERT_EQ(in_place, expected) << "path " << static_cast<int>(path) << ", sector " << n;
        }
    }
}

// compute_ecc covers the header too (mode 1), and the P and Q checks of every path this
// processor runs agree with the syndromes' definition: for sound blocks, and for one damaged
// byte, which P sees unless it is Q parity and Q sees anywhere.
struct ParityCheck {
    const char* name;
    cd::ecc_kernels::SyndromesZero syndromes_zero;
    std::size_t covered; // the block's first bytes, which the codewords cover
};

TEST(Ecc, BlocksWithAHeaderAndTheChecksOfEveryPath) {
    std::vector<ParityCheck> checks{{"P portable", cd::ecc_kernels::p_syndromes_zero_portable, cd::kEccQOffset},
                                    {"Q portable", cd::ecc_kernels::q_syndromes_zero_portable, cd::kEccBlockSize}};
#ifdef TARNWICK_ECC_SSE2
    if (cd::ecc_kernels::processor_has_sse2())
        checks.push_back({"Q sse2", cd::ecc_kernels::q_syndromes_zero_sse2, cd::kEccBlockSize});
#endif
#ifdef TARNWICK_ECC_AVX512
    if (cd::ecc_kernels::processor_has_avx512_gfni()) {
        checks.push_back({"P avx512", cd::ecc_kernels::p_syndromes_zero_avx512, cd::kEccQOffset});
        checks.push_back({"Q avx512", cd::ecc_kernels::q_syndromes_zero_avx512, cd::kEccBlockSize});
    }
#endif
    std::mt19937 random(2340);
    std::uniform_int_distribution<unsigned> byte(0, 255);
    for (int n = 0; n < 48; ++n) {
        std::vector<std::uint8_t> block(cd::kEccBlockSize);
        for (auto& b : block)
            b = static_cast<std::uint8_t>(n % 3 == 0 ? 0xFF : byte(random));
        cd::compute_ecc(std::span<std::uint8_t, cd::kEccBlockSize>(block.data(), cd::kEccBlockSize));
        ASSERT_EQ(failing_block_codewords(block), 0) << "block " << n;
        std::vector<std::uint8_t> bad = block;
        const std::size_t first = n % 4 == 0 ? cd::kEccQOffset : 0; // a quarter in Q parity
        const std::size_t offset = std::uniform_int_distribution<std::size_t>(first, cd::kEccBlockSize - 1)(random);
        bad[offset] ^= static_cast<std::uint8_t>(1u + byte(random) % 255u);
        for (const ParityCheck& check : checks) {
            EXPECT_TRUE(check.syndromes_zero(block.data(), block.data() + 4)) << check.name << ", block " << n;
            EXPECT_EQ(check.syndromes_zero(bad.data(), bad.data() + 4), offset >= check.covered)
                << check.name << ", block " << n << ", offset " << offset;
        }
    }
}

// Golden values from a reference encoder that solves the syndrome equations with
// logarithm tables (a different derivation from the encoder's).
struct GoldenSector {
    const char* name;
    UserData data;
    std::uint32_t edc;
    std::array<std::uint8_t, 8> p_start; // stored bytes 2060..2067
    std::array<std::uint8_t, 8> q_start; // stored bytes 2232..2239
    std::array<std::uint8_t, 8> q_end;   // stored bytes 2328..2335
};

UserData ramp() {
    UserData data{};
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i);
    return data;
}

TEST(Mode2Form1, GoldenSectors) {
    const std::array<GoldenSector, 3> golden{{
        {"zeros",
         UserData{},
         0x9481880Bu,
         {0, 0, 0, 0, 0, 0, 0xFB, 0},
         {0, 0, 0, 0, 0, 0, 0, 0},
         {0x94, 0x00, 0xA1, 0, 0, 0, 0, 0}},
        {"ramp",
         ramp(),
         0x59D00CE9u,
         {0x59, 0xFF, 0x7F, 0xD9, 0xA8, 0x0E, 0x3F, 0x62},
         {0x13, 0xFD, 0x68, 0xAA, 0x3F, 0xE4, 0x00, 0xE9},
         {0xEC, 0x81, 0x02, 0x0D, 0x61, 0x61, 0xD3, 0x87}},
        {"lcg",
         lcg_data(2026),
         0xEBD8E245u,
         {0xDD, 0x26, 0x7F, 0x5F, 0xFD, 0x2D, 0xE1, 0x11},
         {0xDD, 0x09, 0xCB, 0xAC, 0x01, 0x9E, 0xE4, 0x63},
         {0x17, 0x34, 0x98, 0x44, 0x06, 0x15, 0x5E, 0x90}},
    }};
    for (const GoldenSector& g : golden) {
        const Sector sector = encode(g.data);
        EXPECT_EQ(disc::get_le32(sector.data() + 2056), g.edc) << g.name;
        EXPECT_TRUE(std::equal(g.p_start.begin(), g.p_start.end(), sector.begin() + 2060)) << g.name;
        EXPECT_TRUE(std::equal(g.q_start.begin(), g.q_start.end(), sector.begin() + 2232)) << g.name;
        EXPECT_TRUE(std::equal(g.q_end.begin(), g.q_end.end(), sector.begin() + 2328)) << g.name;
    }
}

} // namespace
