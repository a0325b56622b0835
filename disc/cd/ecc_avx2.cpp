// P and Q parity with AVX2: the SSE2 code with 32-byte vectors. P takes three vectors a row;
// Q is transposed two tiles of rows to a vector, and each column stored twice in a row as
// there, so that step k is two unaligned loads.
#include "cd/ecc_kernels.h"

#ifdef TARNWICK_ECC_AVX2

#include <immintrin.h>

#include <cstddef>
#include <cstring>

#include "cd/ecc.h"
#include "cd/ecc_field.h"

// Lets each marked function use AVX2 instructions in a file not otherwise built for them, so none
// of them may run until processor_has_avx2 has returned true.
#define TARNWICK_AVX2 __attribute__((target("avx2")))

namespace cd::ecc_kernels {

namespace {

constexpr std::size_t kHeaderSize = 4;
constexpr std::size_t kRowBytes = kEccPColumns;
constexpr std::size_t kVector = 32;
constexpr std::size_t kTile = 16;
constexpr std::size_t kBodyPOffset = kEccPOffset - kHeaderSize;
constexpr std::size_t kBodyQOffset = kEccQOffset - kHeaderSize;
// Row 0 is copied into a temporary of this size; 128 bytes hold the widest read from it, the 96
// bytes of three P vectors or of six Q tiles.
constexpr std::size_t kFirstRowBytes = 128;

// Row r begins at byte 86 r of the block, which is 4 bytes earlier in the body because the header
// lies apart; row 0 would start before the body, so it comes from the assembled copy.
struct BlockRows {
    const std::uint8_t* first_row;
    const std::uint8_t* body;

    [[nodiscard]] const std::uint8_t* row(std::size_t r) const {
        return r == 0 ? first_row : body + r * kRowBytes - kHeaderSize;
    }
};

TARNWICK_AVX2 inline __m256i load(const std::uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

TARNWICK_AVX2 inline void store(std::uint8_t* p, __m256i x) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), x);
}

TARNWICK_AVX2 inline __m128i load_tile(const std::uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Doubles each byte: the add has no carry between bytes, and bytes whose top bit was set (negative
// as signed, so the compare gives 0xFF) get the polynomial's low byte 0x1D xored in; 0x80 becomes
// 0x00 ^ 0x1D = 0x1D.
TARNWICK_AVX2 inline __m256i times_alpha(__m256i x) {
    const __m256i overflow = _mm256_cmpgt_epi8(_mm256_setzero_si256(), x);
    return _mm256_xor_si256(
        _mm256_add_epi8(x, x),
        _mm256_and_si256(overflow, _mm256_set1_epi8(static_cast<char>(ecc_field::kPrimitive & 0xFFu))));
}

// Shift-and-add over the bits of a constant known at compile time, so the loop unrolls to only the
// xors that the set bits of kFactor need.
template <std::uint8_t kFactor>
TARNWICK_AVX2 inline __m256i multiply_by(__m256i x) {
    __m256i product = _mm256_setzero_si256();
    for (unsigned bit = 0; bit < 8; ++bit) {
        if (((kFactor >> bit) & 1u) != 0)
            product = _mm256_xor_si256(product, x);
        x = times_alpha(x);
    }
    return product;
}

// b is a plain sum, so both halves of a split chain may share it; only a depends on the order of
// the bytes.
TARNWICK_AVX2 inline void horner_step(__m256i& a, __m256i& b, __m256i x) {
    a = times_alpha(_mm256_xor_si256(a, x));
    b = _mm256_xor_si256(b, x);
}

// Horner's rule is one chain of dependent steps; here it runs as two, over the first and the
// second half of the bytes, joined at the end: a = a_first alpha^(bytes in the second) + a_second.
constexpr std::uint8_t alpha_power(std::size_t power) {
    // Builds the power by repeated doubling at compile time, for the multiply_by template;
    // alpha^12, used by P's join, comes out as 0xCD.
    std::uint8_t x = 1;
    for (std::size_t i = 0; i < power; ++i)
        x = ecc_field::times_alpha(x);
    return x;
}

// Stores all 32 lanes; callers store into temporaries and copy only the lanes that are codewords.
TARNWICK_AVX2 inline void put_parity(__m256i a, __m256i b, std::uint8_t* p0, std::uint8_t* p1) {
    const __m256i first = multiply_by<ecc_field::kOverAlphaPlusOne>(_mm256_xor_si256(times_alpha(a), b));
    store(p0, first);
    store(p1, _mm256_xor_si256(first, b));
}

// Three vectors cover the 86 columns with 10 lanes to spare; those lanes take bytes of the next
// row and are dropped.
constexpr std::size_t kPVectors = (kEccPColumns + kVector - 1) / kVector; // 3
static_assert((kEccPColumnLength - 1) * kRowBytes - kHeaderSize + kPVectors * kVector <= kEccBlockSize - kHeaderSize);
static_assert(kPVectors * kVector <= kFirstRowBytes);

// Rows 0..11 and 12..23 run as two interleaved chains sharing b; the first chain's sum is
// multiplied by alpha^12, the 12 steps it missed, before the second is added.
TARNWICK_AVX2 void compute_p(const BlockRows& rows, std::uint8_t* body) {
    constexpr std::size_t kHalf = kEccPColumnLength / 2;
    __m256i a[kPVectors];
    __m256i a_second[kPVectors];
    __m256i b[kPVectors];
    for (std::size_t v = 0; v < kPVectors; ++v)
        a[v] = a_second[v] = b[v] = _mm256_setzero_si256();
    for (std::size_t r = 0; r < kHalf; ++r) {
        const std::uint8_t* row = rows.row(r);
        const std::uint8_t* row_second = rows.row(r + kHalf);
        for (std::size_t v = 0; v < kPVectors; ++v) {
            horner_step(a[v], b[v], load(row + v * kVector));
            horner_step(a_second[v], b[v], load(row_second + v * kVector));
        }
    }
    for (std::size_t v = 0; v < kPVectors; ++v)
        a[v] = _mm256_xor_si256(multiply_by<alpha_power(kEccPColumnLength - kHalf)>(a[v]), a_second[v]);
    alignas(32) std::uint8_t p0[kPVectors * kVector];
    alignas(32) std::uint8_t p1[kPVectors * kVector];
    for (std::size_t v = 0; v < kPVectors; ++v)
        put_parity(a[v], b[v], p0 + v * kVector, p1 + v * kVector);
    // P parity lands in rows 24 and 25 of the block, which Q covers, so it must be written before
    // compute_q reads them.
    std::memcpy(body + kBodyPOffset, p0, kEccPColumns);
    std::memcpy(body + kBodyPOffset + kEccPColumns, p1, kEccPColumns);
}

constexpr std::size_t kQRows = kEccQOffset / kRowBytes; // 26
constexpr std::size_t kQSteps = kEccQDiagonalLength;    // 43
// Two vectors give 64 lanes for the 52 codewords; the 12 extra lanes are dropped at the copy.
constexpr std::size_t kQVectors = 2;
constexpr std::size_t kColumnStride = 128;
constexpr std::size_t kColumnBlocks = (kQSteps + 7) / 8; // 6
static_assert((kQRows - 1) * kRowBytes - kHeaderSize + kColumnBlocks * kTile <= kEccBlockSize - kHeaderSize);
// Step k reads 64 bytes from byte 2 (k mod 26) on; the second copy's last store ends at 116.
static_assert(2 * (kQRows - 1) + kQVectors * kVector <= kEccQDiagonals + 2 * kVector);
static_assert(kEccQDiagonals + 2 * kVector <= kColumnStride);

using Columns = std::uint8_t[kQSteps][kColumnStride];

// Transposes eight rows of eight 16-bit words in each 16-byte lane.
TARNWICK_AVX2 inline void transpose_8x8_lanes(__m256i (&rows)[8]) {
    // The 16-, 32- and 64-bit unpacks work inside each 128-bit lane, so the low and high tiles are
    // transposed independently and vector i ends with column i of each.
    const __m256i t0 = _mm256_unpacklo_epi16(rows[0], rows[1]);
    const __m256i t1 = _mm256_unpackhi_epi16(rows[0], rows[1]);
    const __m256i t2 = _mm256_unpacklo_epi16(rows[2], rows[3]);
    const __m256i t3 = _mm256_unpackhi_epi16(rows[2], rows[3]);
    const __m256i t4 = _mm256_unpacklo_epi16(rows[4], rows[5]);
    const __m256i t5 = _mm256_unpackhi_epi16(rows[4], rows[5]);
    const __m256i t6 = _mm256_unpacklo_epi16(rows[6], rows[7]);
    const __m256i t7 = _mm256_unpackhi_epi16(rows[6], rows[7]);
    const __m256i u0 = _mm256_unpacklo_epi32(t0, t2);
    const __m256i u1 = _mm256_unpackhi_epi32(t0, t2);
    const __m256i u2 = _mm256_unpacklo_epi32(t1, t3);
    const __m256i u3 = _mm256_unpackhi_epi32(t1, t3);
    const __m256i u4 = _mm256_unpacklo_epi32(t4, t6);
    const __m256i u5 = _mm256_unpackhi_epi32(t4, t6);
    const __m256i u6 = _mm256_unpacklo_epi32(t5, t7);
    const __m256i u7 = _mm256_unpackhi_epi32(t5, t7);
    rows[0] = _mm256_unpacklo_epi64(u0, u4);
    rows[1] = _mm256_unpackhi_epi64(u0, u4);
    rows[2] = _mm256_unpacklo_epi64(u1, u5);
    rows[3] = _mm256_unpackhi_epi64(u1, u5);
    rows[4] = _mm256_unpacklo_epi64(u2, u6);
    rows[5] = _mm256_unpackhi_epi64(u2, u6);
    rows[6] = _mm256_unpacklo_epi64(u3, u7);
    rows[7] = _mm256_unpackhi_epi64(u3, u7);
}

// Vector i of a half holds column i of two tiles of eight rows (rows 0..15, or 16..25 and
// zeros); stored at bytes 0 and 32 of the column, and again from byte 52 on. The half with
// the zeros goes first, so that the second copy overwrites what they spill past the first.
TARNWICK_AVX2 void transpose_q_rows(const BlockRows& rows, Columns& columns) {
    for (std::size_t c = 0; c < kColumnBlocks; ++c) {
        const std::size_t at = c * kTile;
        for (const std::size_t half : {std::size_t{1}, std::size_t{0}}) {
            __m256i tiles[8];
            for (std::size_t i = 0; i < 8; ++i) {
                // Half 0 puts rows 0..7 in the low lane and 8..15 in the high, half 1 rows 16..23
                // and 24..31, so a column's 26 words fill bytes 0..51 and the rows past 25 give
                // zeros at 52..63.
                const std::size_t low = 16 * half + i;
                const std::size_t high = low + 8;
                // Only high rows can pass 25; those become zeros rather than reads beyond row 25.
                tiles[i] = _mm256_set_m128i(high < kQRows ? load_tile(rows.row(high) + at) : _mm_setzero_si128(),
                                            load_tile(rows.row(low) + at));
            }
            transpose_8x8_lanes(tiles);
            for (std::size_t i = 0; i < 8; ++i) {
                const std::size_t k = c * 8 + i;
                // The last block, c = 5, covers steps 40..47; only 40..42 exist, though its tiles
                // still read bytes 80..95 of each row, within the body by the assertion above.
                if (k >= kQSteps)
                    break;
                store(columns[k] + half * kVector, tiles[i]);
                store(columns[k] + kEccQDiagonals + half * kVector, tiles[i]);
            }
        }
    }
}

TARNWICK_AVX2 void compute_q(const BlockRows& rows, std::uint8_t* body) {
    alignas(32) Columns columns;
    transpose_q_rows(rows, columns);
    constexpr std::size_t kHalf = (kQSteps + 1) / 2; // 22 steps, then 21
    __m256i a[kQVectors];
    __m256i a_second[kQVectors];
    __m256i b[kQVectors];
    for (std::size_t v = 0; v < kQVectors; ++v)
        a[v] = a_second[v] = b[v] = _mm256_setzero_si256();
    for (std::size_t k = 0; k < kHalf; ++k) {
        // Step k starts at word k mod 26, so lane pair j holds row (j + k) mod 26; for k = 30 the
        // load starts at byte 8, and pair 0 is row 4.
        const std::uint8_t* step = columns[k] + 2 * (k % kQRows);
        for (std::size_t v = 0; v < kQVectors; ++v)
            horner_step(a[v], b[v], load(step + v * kVector));
        const std::size_t k_second = k + kHalf;
        // The second chain has steps 22..42, one fewer, so it skips the last round; the join then
        // multiplies the first chain by alpha^21.
        if (k_second < kQSteps) {
            const std::uint8_t* step_second = columns[k_second] + 2 * (k_second % kQRows);
            for (std::size_t v = 0; v < kQVectors; ++v)
                horner_step(a_second[v], b[v], load(step_second + v * kVector));
        }
    }
    for (std::size_t v = 0; v < kQVectors; ++v)
        a[v] = _mm256_xor_si256(multiply_by<alpha_power(kQSteps - kHalf)>(a[v]), a_second[v]);
    alignas(32) std::uint8_t p0[kQVectors * kVector];
    alignas(32) std::uint8_t p1[kQVectors * kVector];
    for (std::size_t v = 0; v < kQVectors; ++v)
        put_parity(a[v], b[v], p0 + v * kVector, p1 + v * kVector);
    std::memcpy(body + kBodyQOffset, p0, kEccQDiagonals);
    std::memcpy(body + kBodyQOffset + kEccQDiagonals, p1, kEccQDiagonals);
}

} // namespace

TARNWICK_AVX2 void compute_ecc_avx2(const std::uint8_t* header, std::uint8_t* body) {
    alignas(32) std::uint8_t first_row[kFirstRowBytes];
    // Only the first 124 body bytes join the header here; later rows are read in place from body,
    // which must hold all 2336 bytes.
    std::memcpy(first_row, header, kHeaderSize);
    std::memcpy(first_row + kHeaderSize, body, kFirstRowBytes - kHeaderSize);
    const BlockRows rows{first_row, body};
    compute_p(rows, body);
    // Q comes after P, since rows 24 and 25 hold the P parity just written.
    compute_q(rows, body);
}

bool processor_has_avx2() {
    // A function-local static, so the processor is queried once, on the first call, even when
    // several threads call it.
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

} // namespace cd::ecc_kernels

#endif
