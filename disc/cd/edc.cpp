#include "cd/edc.h"

#include "cd/ecc_kernels.h"

#include <array>
#include <cstddef>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace cd {

namespace {

constexpr std::uint32_t kReflectedPolynomial = 0xD8018001u;
constexpr std::size_t kSlices = 8;

using ByteTable = std::array<std::uint32_t, 256>;
using SliceTables = std::array<ByteTable, kSlices>;

// Slice-by-8: table k advances the CRC over a byte followed by k zero bytes,
// so eight bytes are folded in with eight independent look-ups.
constexpr SliceTables make_slice_tables() {
    SliceTables tables{};
    for (std::uint32_t byte = 0; byte < 256; ++byte) {
        std::uint32_t crc = byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ ((crc & 1u) != 0 ? kReflectedPolynomial : 0u);
        tables[0][byte] = crc;
    }
    for (std::size_t slice = 1; slice < kSlices; ++slice)
        for (std::size_t byte = 0; byte < 256; ++byte) {
            const std::uint32_t previous = tables[slice - 1][byte];
            tables[slice][byte] = (previous >> 8) ^ tables[0][previous & 0xFFu];
        }
    return tables;
}

constexpr SliceTables kTables = make_slice_tables();

inline std::uint32_t load_le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

inline std::uint32_t fold8(std::uint32_t crc, const std::uint8_t* p) {
    const std::uint32_t low = crc ^ load_le32(p);
    return kTables[7][low & 0xFFu] ^ kTables[6][(low >> 8) & 0xFFu] ^ kTables[5][(low >> 16) & 0xFFu] ^
           kTables[4][low >> 24] ^ kTables[3][p[4]] ^ kTables[2][p[5]] ^ kTables[1][p[6]] ^ kTables[0][p[7]];
}

std::uint32_t single_stream(std::uint32_t crc, const std::uint8_t* p, std::size_t size) {
    for (; size >= kSlices; size -= kSlices, p += kSlices)
        crc = fold8(crc, p);
    while (size-- > 0)
        crc = (crc >> 8) ^ kTables[0][(crc ^ *p++) & 0xFFu];
    return crc;
}

// The CRC starts at 0 and has no final xor, so it is linear:
// crc(A || B) = advance(crc(A), |B| zero bytes) ^ crc(B).
// A sector's EDC is computed as four interleaved streams, joined with these tables.
constexpr std::size_t kSectorEdcBytes = 2056; // subheader and user data of a mode 2 form 1 sector
constexpr std::size_t kStreams = 4;
constexpr std::size_t kStreamBytes = 512;
constexpr std::size_t kLastStreamBytes = kSectorEdcBytes - (kStreams - 1) * kStreamBytes;
static_assert(kStreamBytes % kSlices == 0 && kLastStreamBytes % kSlices == 0 &&
              kLastStreamBytes >= kStreamBytes);

struct AdvanceTables {
    std::array<ByteTable, 4> by_byte{}; // one table per byte of the CRC register
};

// Advancing over zero bytes is a linear map of the CRC register, held as the images
// of the 32 one-bit registers. Maps for long runs come from squaring the one-byte map,
// which keeps the tables cheap to build at compile time.
using RegisterMap = std::array<std::uint32_t, 32>;

constexpr std::uint32_t apply_map(const RegisterMap& map, std::uint32_t crc) {
    std::uint32_t image = 0;
    for (std::size_t bit = 0; bit < 32; ++bit)
        if ((crc >> bit) & 1u)
            image ^= map[bit];
    return image;
}

// The map that applies `first`, then `then`.
constexpr RegisterMap compose_maps(const RegisterMap& first, const RegisterMap& then) {
    RegisterMap result{};
    for (std::size_t bit = 0; bit < 32; ++bit)
        result[bit] = apply_map(then, first[bit]);
    return result;
}

constexpr RegisterMap zero_bytes_map(std::size_t zero_bytes) {
    RegisterMap step{};   // one zero byte
    RegisterMap result{}; // no bytes
    for (std::size_t bit = 0; bit < 32; ++bit) {
        const std::uint32_t single = 1u << bit;
        step[bit] = (single >> 8) ^ kTables[0][single & 0xFFu];
        result[bit] = single;
    }
    for (; zero_bytes != 0; zero_bytes >>= 1) {
        if ((zero_bytes & 1u) != 0)
            result = compose_maps(result, step);
        if (zero_bytes > 1)
            step = compose_maps(step, step);
    }
    return result;
}

constexpr AdvanceTables make_advance_tables(std::size_t zero_bytes) {
    const RegisterMap bit_images = zero_bytes_map(zero_bytes);
    AdvanceTables tables{};
    for (std::size_t lane = 0; lane < 4; ++lane)
        for (std::size_t byte = 0; byte < 256; ++byte) {
            std::uint32_t image = 0;
            for (std::size_t bit = 0; bit < 8; ++bit)
                if ((byte >> bit) & 1u)
                    image ^= bit_images[8 * lane + bit];
            tables.by_byte[lane][byte] = image;
        }
    return tables;
}

inline std::uint32_t advance(const AdvanceTables& tables, std::uint32_t crc) {
    return tables.by_byte[0][crc & 0xFFu] ^ tables.by_byte[1][(crc >> 8) & 0xFFu] ^
           tables.by_byte[2][(crc >> 16) & 0xFFu] ^ tables.by_byte[3][crc >> 24];
}

constexpr std::array<AdvanceTables, kStreams - 1> kJoinTables{
    make_advance_tables(2 * kStreamBytes + kLastStreamBytes),
    make_advance_tables(kStreamBytes + kLastStreamBytes), make_advance_tables(kLastStreamBytes)};

std::uint32_t sector_edc(const std::uint8_t* p) {
    std::uint32_t a = 0;
    std::uint32_t b = 0;
    std::uint32_t c = 0;
    std::uint32_t d = 0;
    const std::uint8_t* pa = p;
    const std::uint8_t* pb = p + kStreamBytes;
    const std::uint8_t* pc = p + 2 * kStreamBytes;
    const std::uint8_t* pd = p + 3 * kStreamBytes;
    for (std::size_t at = 0; at < kStreamBytes; at += kSlices) {
        a = fold8(a, pa + at);
        b = fold8(b, pb + at);
        c = fold8(c, pc + at);
        d = fold8(d, pd + at);
    }
    d = single_stream(d, pd + kStreamBytes, kLastStreamBytes - kStreamBytes);
    return advance(kJoinTables[0], a) ^ advance(kJoinTables[1], b) ^ advance(kJoinTables[2], c) ^ d;
}

#if defined(__x86_64__) || defined(__i386__)
// Carry-less multiplication folds the sector sixteen bytes at a time; the CRC of what is
// left (sixteen bytes standing for the first 2048, then the last eight) comes from the tables.
//
// In the reflected order bit j of a 64-bit word holds the coefficient of x^(63-j). A 128-bit
// value X = H (low word) and L (high word) stands for H x^64 + L, and X x^d is congruent to
// H (x^(d+64) mod P) + L (x^d mod P). A carry-less product of two such words lands one bit
// short of the 128-bit order, which the constants absorb by taking x^(d+63) and x^(d-1).
constexpr std::uint64_t reflect_bits(std::uint64_t value, int bits) {
    std::uint64_t reflected = 0;
    for (int i = 0; i < bits; ++i)
        if ((value >> i) & 1u)
            reflected |= std::uint64_t{1} << (bits - 1 - i);
    return reflected;
}

constexpr std::uint64_t x_power_mod(int power) {
    const std::uint64_t polynomial = (std::uint64_t{1} << 32) | reflect_bits(kReflectedPolynomial, 32);
    std::uint64_t remainder = 1;
    for (int i = 0; i < power; ++i) {
        remainder <<= 1;
        if ((remainder >> 32) & 1u)
            remainder ^= polynomial;
    }
    return remainder;
}

struct FoldConstants {
    std::uint64_t for_low;  // reflected x^(d+63) mod P
    std::uint64_t for_high; // reflected x^(d-1) mod P
};

constexpr FoldConstants fold_constants(int distance_bits) {
    return {reflect_bits(x_power_mod(distance_bits + 63), 64),
            reflect_bits(x_power_mod(distance_bits - 1), 64)};
}

constexpr std::size_t kFoldLanes = 4; // independent 16-byte accumulators
constexpr std::size_t kFoldBlock = 16;
constexpr std::size_t kFoldedBytes = 2048;
static_assert(kFoldedBytes % (kFoldLanes * kFoldBlock) == 0 && kSectorEdcBytes - kFoldedBytes < kFoldBlock);
constexpr FoldConstants kFold512 = fold_constants(512);
constexpr FoldConstants kFold384 = fold_constants(384);
constexpr FoldConstants kFold256 = fold_constants(256);
constexpr FoldConstants kFold128 = fold_constants(128);

__attribute__((target("pclmul,sse2"))) inline __m128i fold(__m128i value, const FoldConstants& constants) {
    const __m128i k =
        _mm_set_epi64x(static_cast<long long>(constants.for_high), static_cast<long long>(constants.for_low));
    return _mm_xor_si128(_mm_clmulepi64_si128(value, k, 0x00), _mm_clmulepi64_si128(value, k, 0x11));
}

__attribute__((target("pclmul,sse2"))) inline __m128i load(const std::uint8_t* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

__attribute__((target("pclmul,sse2"))) std::uint32_t sector_edc_clmul(const std::uint8_t* p) {
    __m128i a = load(p);
    __m128i b = load(p + 16);
    __m128i c = load(p + 32);
    __m128i d = load(p + 48);
    for (std::size_t at = kFoldLanes * kFoldBlock; at < kFoldedBytes; at += kFoldLanes * kFoldBlock) {
        a = _mm_xor_si128(fold(a, kFold512), load(p + at));
        b = _mm_xor_si128(fold(b, kFold512), load(p + at + 16));
        c = _mm_xor_si128(fold(c, kFold512), load(p + at + 32));
        d = _mm_xor_si128(fold(d, kFold512), load(p + at + 48));
    }
    const __m128i joined = _mm_xor_si128(_mm_xor_si128(fold(a, kFold384), fold(b, kFold256)),
                                         _mm_xor_si128(fold(c, kFold128), d));
    std::array<std::uint8_t, kFoldBlock + (kSectorEdcBytes - kFoldedBytes)> rest{};
    _mm_storeu_si128(reinterpret_cast<__m128i*>(rest.data()), joined);
    std::memcpy(rest.data() + kFoldBlock, p + kFoldedBytes, kSectorEdcBytes - kFoldedBytes);
    return single_stream(0, rest.data(), rest.size());
}

#ifdef TARNWICK_ECC_AVX2
// With VPCLMULQDQ on 32-byte vectors: 128 bytes a round in four accumulators, copying the
// bytes on the way when asked.
#define TARNWICK_YMM_CLMUL __attribute__((target("avx2,vpclmulqdq,pclmul")))

constexpr std::size_t kYmmLanes = 4;
constexpr std::size_t kYmmBlock = 32;
constexpr FoldConstants kFold1024Ymm = fold_constants(1024);
constexpr FoldConstants kFold768Ymm = fold_constants(768);

TARNWICK_YMM_CLMUL inline __m256i fold_ymm(__m256i value, const FoldConstants& constants) {
    const __m256i k = _mm256_set_epi64x(static_cast<long long>(constants.for_high), static_cast<long long>(constants.for_low),
                                        static_cast<long long>(constants.for_high), static_cast<long long>(constants.for_low));
    return _mm256_xor_si256(_mm256_clmulepi64_epi128(value, k, 0x00), _mm256_clmulepi64_epi128(value, k, 0x11));
}

TARNWICK_YMM_CLMUL inline __m256i load_ymm(const std::uint8_t* at) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

template <bool kCopy>
TARNWICK_YMM_CLMUL std::uint32_t edc_2048_ymm(const std::uint8_t* from, std::uint8_t* to) {
    __m256i acc[kYmmLanes];
    for (std::size_t lane = 0; lane < kYmmLanes; ++lane) {
        acc[lane] = load_ymm(from + lane * kYmmBlock);
        if constexpr (kCopy)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + lane * kYmmBlock), acc[lane]);
    }
    for (std::size_t at = kYmmLanes * kYmmBlock; at < kFoldedBytes; at += kYmmLanes * kYmmBlock)
        for (std::size_t lane = 0; lane < kYmmLanes; ++lane) {
            const __m256i x = load_ymm(from + at + lane * kYmmBlock);
            if constexpr (kCopy)
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + at + lane * kYmmBlock), x);
            acc[lane] = _mm256_xor_si256(fold_ymm(acc[lane], kFold1024Ymm), x);
        }
    const __m256i wide = _mm256_xor_si256(_mm256_xor_si256(fold_ymm(acc[0], kFold768Ymm), fold_ymm(acc[1], kFold512)),
                                          _mm256_xor_si256(fold_ymm(acc[2], kFold256), acc[3]));
    const __m128i joined =
        _mm_xor_si128(fold(_mm256_castsi256_si128(wide), kFold128), _mm256_extracti128_si256(wide, 1));
    std::array<std::uint8_t, kFoldBlock> rest;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(rest.data()), joined);
    return single_stream(0, rest.data(), rest.size());
}
#endif

#ifdef TARNWICK_ECC_AVX512
// 256 bytes a round in four 64-byte accumulators, copying the bytes on the way when asked.
constexpr std::size_t kWideFoldBytes = 2048;
constexpr std::size_t kWideLanes = 4;
constexpr std::size_t kWideBlock = 64;
constexpr FoldConstants kFold2048 = fold_constants(2048);
constexpr FoldConstants kFold1536 = fold_constants(1536);
constexpr FoldConstants kFold1024 = fold_constants(1024);

#define TARNWICK_WIDE_CLMUL __attribute__((target("avx512f,vpclmulqdq,pclmul")))

// GCC 12 takes the undefined source of some AVX-512 intrinsics for an uninitialised variable.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"

TARNWICK_WIDE_CLMUL inline __m512i fold_wide(__m512i value, const FoldConstants& constants) {
    const __m512i k = _mm512_broadcast_i32x4(
        _mm_set_epi64x(static_cast<long long>(constants.for_high), static_cast<long long>(constants.for_low)));
    return _mm512_xor_si512(_mm512_clmulepi64_epi128(value, k, 0x00), _mm512_clmulepi64_epi128(value, k, 0x11));
}

template <bool kCopy>
TARNWICK_WIDE_CLMUL std::uint32_t edc_2048_wide(const std::uint8_t* from, std::uint8_t* to) {
    __m512i acc[kWideLanes];
    for (std::size_t lane = 0; lane < kWideLanes; ++lane) {
        acc[lane] = _mm512_loadu_si512(from + lane * kWideBlock);
        if constexpr (kCopy)
            _mm512_storeu_si512(to + lane * kWideBlock, acc[lane]);
    }
    for (std::size_t at = kWideLanes * kWideBlock; at < kWideFoldBytes; at += kWideLanes * kWideBlock)
        for (std::size_t lane = 0; lane < kWideLanes; ++lane) {
            const __m512i x = _mm512_loadu_si512(from + at + lane * kWideBlock);
            if constexpr (kCopy)
                _mm512_storeu_si512(to + at + lane * kWideBlock, x);
            acc[lane] = _mm512_xor_si512(fold_wide(acc[lane], kFold2048), x);
        }
    const __m512i wide = _mm512_xor_si512(
        _mm512_xor_si512(fold_wide(acc[0], kFold1536), fold_wide(acc[1], kFold1024)),
        _mm512_xor_si512(fold_wide(acc[2], kFold512), acc[3]));
    const __m128i joined = _mm_xor_si128(
        _mm_xor_si128(fold(_mm512_extracti32x4_epi32(wide, 0), kFold384), fold(_mm512_extracti32x4_epi32(wide, 1), kFold256)),
        _mm_xor_si128(fold(_mm512_extracti32x4_epi32(wide, 2), kFold128), _mm512_extracti32x4_epi32(wide, 3)));
    std::array<std::uint8_t, kFoldBlock> rest;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(rest.data()), joined);
    return single_stream(0, rest.data(), rest.size());
}
#pragma GCC diagnostic pop
#endif

bool processor_has_clmul() {
    static const bool has = __builtin_cpu_supports("pclmul");
    return has;
}
#endif

} // namespace

#ifdef TARNWICK_ECC_AVX2
std::uint32_t ecc_kernels::edc_2048_avx2_vpclmulqdq(const std::uint8_t* from, std::uint8_t* to) {
    return to == from ? edc_2048_ymm<false>(from, to) : edc_2048_ymm<true>(from, to);
}

bool ecc_kernels::processor_has_vpclmulqdq() {
    static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("vpclmulqdq") &&
                            __builtin_cpu_supports("pclmul");
    return has;
}
#endif

#ifdef TARNWICK_ECC_AVX512
std::uint32_t ecc_kernels::edc_2048_avx512(const std::uint8_t* from, std::uint8_t* to) {
    return to == from ? edc_2048_wide<false>(from, to) : edc_2048_wide<true>(from, to);
}
#endif

std::uint32_t edc_checksum(std::span<const std::uint8_t> bytes) {
#if defined(__x86_64__) || defined(__i386__)
    if (bytes.size() == kSectorEdcBytes && processor_has_clmul())
        return sector_edc_clmul(bytes.data());
#endif
    return edc_checksum_with_tables(bytes);
}

std::uint32_t edc_checksum_with_tables(std::span<const std::uint8_t> bytes) {
    if (bytes.size() == kSectorEdcBytes)
        return sector_edc(bytes.data());
    return single_stream(0, bytes.data(), bytes.size());
}

} // namespace cd
