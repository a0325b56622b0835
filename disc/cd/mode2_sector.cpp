/*
 * Builds mode 2 form 1 sectors in their 2336-byte stored form: a fixed subheader, the user data,
 * the EDC at 2056, and P and Q parity. Several encoder functions do this and must give the same
 * bytes. runs decides from the build's TARNWICK_ECC_* macros and the processor which paths are
 * usable. encoder_of turns a path into a function pointer that Mode2Form1Encoder keeps, so the
 * choice is made once per encoder and each encode call goes straight to it. The default
 * constructor takes the last runnable path, which is the fastest.
 */
#include "cd/mode2_sector.h"

#include <cstring>
#include <stdexcept>

#include "cd/ecc_kernels.h"
#include "cd/edc.h"
#include "common/byte_order.h"

namespace cd {

namespace {

constexpr std::size_t kHeaderSize = 4;
// The stored sector lacks the 4-byte header, so each parity offset is the full block's offset less
// 4; these checks tie the two sets of constants together.
static_assert(kHeaderSize + kMode2SectorSize == kEccBlockSize);
static_assert(kHeaderSize + kMode2EccPOffset == kEccPOffset);
static_assert(kHeaderSize + kMode2EccQOffset == kEccQOffset);
// 2048 bytes of user data end exactly where the EDC begins.
static_assert(kMode2UserDataOffset + kIsoSectorSize == kMode2EdcOffset);

// The parity treats the header as zero in mode 2.
constexpr std::uint8_t kZeroHeader[kHeaderSize] = {};

// File 0, channel 0, submode data form 1, coding 0; the subheader is stored twice.
constexpr std::uint8_t kSubheader[kSubheaderSize] = {0, 0, kSubmodeDataForm1, 0, 0, 0, kSubmodeDataForm1, 0};

// The subheader, and the user data unless it is in its place already.
void place_user_data(const std::uint8_t* user_data, std::uint8_t* sector) {
    // memcpy must not get overlapping buffers, so the copy is skipped when encode_in_place passes
    // the sector's own user data.
    std::memcpy(sector, kSubheader, kSubheaderSize);
    if (user_data != sector + kMode2UserDataOffset)
        std::memcpy(sector + kMode2UserDataOffset, user_data, kIsoSectorSize);
}

void encode_portable(const std::uint8_t* user_data, std::uint8_t* sector) {
    place_user_data(user_data, sector);
    // The EDC covers the subheader and user data, bytes 0 to 2055, and is stored little-endian. It
    // is written before the parity, whose block includes it.
    disc::put_le32(sector + kMode2EdcOffset,
                   edc_checksum_with_tables(std::span<const std::uint8_t>(sector, kMode2EdcOffset)));
    ecc_kernels::compute_ecc_portable(kZeroHeader, sector);
}

#ifdef TARNWICK_ECC_SSE2
void encode_sse2(const std::uint8_t* user_data, std::uint8_t* sector) {
    place_user_data(user_data, sector);
    // Differs from encode_portable only in the EDC and parity routines it calls.
    disc::put_le32(sector + kMode2EdcOffset, edc_checksum(std::span<const std::uint8_t>(sector, kMode2EdcOffset)));
    ecc_kernels::compute_ecc_sse2(kZeroHeader, sector);
}
#endif

#ifdef TARNWICK_ECC_AVX2
void encode_avx2(const std::uint8_t* user_data, std::uint8_t* sector) {
    place_user_data(user_data, sector);
    disc::put_le32(sector + kMode2EdcOffset, edc_checksum(std::span<const std::uint8_t>(sector, kMode2EdcOffset)));
    ecc_kernels::compute_ecc_avx2(kZeroHeader, sector);
}
#endif

#if defined(TARNWICK_ECC_AVX2) || defined(TARNWICK_ECC_AVX512)
// The EDC is linear with a zero start: that of subheader and user data is the subheader's,
// carried over 2048 zero bytes, plus that of the user data alone. The first is a constant.
constexpr std::uint32_t edc_bitwise_step(std::uint32_t crc, std::uint8_t byte) {
    // One byte of a right-shifting CRC, done bit by bit so that it can run in a constant
    // expression.
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit)
        crc = (crc >> 1) ^ ((crc & 1u) != 0 ? 0xD8018001u : 0u);
    return crc;
}

// The subheader's EDC carried over 2048 zero bytes. Because the EDC starts from zero and is
// linear, XORing this with the EDC of the user data alone gives the EDC of both.
constexpr std::uint32_t subheader_edc_carried() {
    std::uint32_t crc = 0;
    for (const std::uint8_t byte : kSubheader)
        crc = edc_bitwise_step(crc, byte);
    for (std::size_t i = 0; i < kIsoSectorSize; ++i)
        crc = edc_bitwise_step(crc, 0);
    return crc;
}

// Computed at compile time, so the fast paths spend nothing on the subheader.
constexpr std::uint32_t kSubheaderEdcCarried = subheader_edc_carried();

#endif

#ifdef TARNWICK_ECC_AVX2
void encode_avx2_vpclmulqdq(const std::uint8_t* user_data, std::uint8_t* sector) {
    std::memcpy(sector, kSubheader, kSubheaderSize);
    // The kernel copies the user data into place while it computes that data's EDC, so no separate
    // copy is made.
    const std::uint32_t user_edc = ecc_kernels::edc_2048_avx2_vpclmulqdq(user_data, sector + kMode2UserDataOffset);
    disc::put_le32(sector + kMode2EdcOffset, kSubheaderEdcCarried ^ user_edc);
    ecc_kernels::compute_ecc_avx2(kZeroHeader, sector);
}
#endif

#ifdef TARNWICK_ECC_AVX512
void encode_avx512(const std::uint8_t* user_data, std::uint8_t* sector) {
    std::memcpy(sector, kSubheader, kSubheaderSize);
    const std::uint32_t user_edc = ecc_kernels::edc_2048_avx512(user_data, sector + kMode2UserDataOffset);
    disc::put_le32(sector + kMode2EdcOffset, kSubheaderEdcCarried ^ user_edc);
    ecc_kernels::compute_ecc_avx512(kZeroHeader, sector);
}
#endif

// A path runs only when this build compiled it and the processor reports the features it needs;
// portable always runs.
bool runs(EncoderPath path) {
    switch (path) {
    case EncoderPath::portable:
        return true;
    case EncoderPath::sse2:
#ifdef TARNWICK_ECC_SSE2
        return ecc_kernels::processor_has_sse2();
#else
        return false;
#endif
    case EncoderPath::avx2:
#ifdef TARNWICK_ECC_AVX2
        return ecc_kernels::processor_has_avx2();
#else
        return false;
#endif
    case EncoderPath::avx2_vpclmulqdq:
#ifdef TARNWICK_ECC_AVX2
        return ecc_kernels::processor_has_avx2() && ecc_kernels::processor_has_vpclmulqdq();
#else
        return false;
#endif
    case EncoderPath::avx512:
#ifdef TARNWICK_ECC_AVX512
        return ecc_kernels::processor_has_avx512_gfni();
#else
        return false;
#endif
    }
    // Reached only for a value outside the enumerators.
    return false;
}

using EncodeSector = void (*)(const std::uint8_t*, std::uint8_t*);

EncodeSector encoder_of(EncoderPath path) {
    // Checked first, so only portable can reach the default case below.
    if (!runs(path))
        throw std::logic_error("sector encoder: this path does not run here");
    switch (path) {
#ifdef TARNWICK_ECC_SSE2
    case EncoderPath::sse2:
        return encode_sse2;
#endif
#ifdef TARNWICK_ECC_AVX2
    case EncoderPath::avx2:
        return encode_avx2;
    case EncoderPath::avx2_vpclmulqdq:
        return encode_avx2_vpclmulqdq;
#endif
#ifdef TARNWICK_ECC_AVX512
    case EncoderPath::avx512:
        return encode_avx512;
#endif
    // Covers portable; any path this build lacks was already refused by runs.
    default:
        return encode_portable;
    }
}

EncoderPath fastest_path() {
    // Found once, on the first call. The list always holds portable, so back() exists, and since
    // the list runs slowest first, its last entry is the fastest.
    static const EncoderPath fastest = runnable_encoder_paths().back();
    return fastest;
}

} // namespace

std::vector<EncoderPath> runnable_encoder_paths() {
    std::vector<EncoderPath> paths;
    // Listed slowest first; fastest_path relies on this order.
    for (const EncoderPath path : {EncoderPath::portable, EncoderPath::sse2, EncoderPath::avx2, EncoderPath::avx2_vpclmulqdq,
                                    EncoderPath::avx512})
        if (runs(path))
            paths.push_back(path);
    return paths;
}

Mode2Form1Encoder::Mode2Form1Encoder() : Mode2Form1Encoder(fastest_path()) {}

Mode2Form1Encoder::Mode2Form1Encoder(EncoderPath path) : encode_(encoder_of(path)) {}

void Mode2Form1Encoder::encode(std::span<const std::uint8_t, kIsoSectorSize> user_data,
                               std::span<std::uint8_t, kMode2SectorSize> sector) const {
    encode_(user_data.data(), sector.data());
}

void Mode2Form1Encoder::encode_in_place(std::span<std::uint8_t, kMode2SectorSize> sector) const {
    // The user data pointer is the sector's own, so place_user_data skips its copy, and the EDC
    // kernels get the same address as source and destination.
    encode_(sector.data() + kMode2UserDataOffset, sector.data());
}

} // namespace cd
