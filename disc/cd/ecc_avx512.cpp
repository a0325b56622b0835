// P and Q parity with AVX-512 and GFNI: 64 codewords to a vector, and multiplication by a
// constant of the field as one affine byte transform. Q's 52 codewords fit one vector; its
// steps come from the block transposed in registers and rotated with a word permutation.
#include "cd/ecc_kernels.h"

#ifdef TARNWICK_ECC_AVX512

#include <immintrin.h>

#include <array>
#include <cstddef>
#include <cstring>

#include "cd/ecc.h"
#include "cd/ecc_field.h"

#define TARNWICK_AVX512 __attribute__((target("avx512f,avx512bw,gfni")))

namespace cd::ecc_kernels {

namespace {

constexpr std::size_t kHeaderSize = 4;
constexpr std::size_t kRowBytes = kEccPColumns;
constexpr std::size_t kVector = 64;
constexpr std::size_t kTile = 16; // one 128-bit lane
constexpr std::size_t kBodyPOffset = kEccPOffset - kHeaderSize;
constexpr std::size_t kBodyQOffset = kEccQOffset - kHeaderSize;
constexpr std::size_t kFirstRowBytes = 2 * kVector;

constexpr std::uint64_t kTimesAlpha = ecc_field::multiplication_matrix(ecc_field::kAlpha);
constexpr std::uint64_t kTimesAlphaSquared =
    ecc_field::multiplication_matrix(ecc_field::multiply(ecc_field::kAlpha, ecc_field::kAlpha));
constexpr std::uint64_t kOverAlpha = ecc_field::multiplication_matrix(ecc_field::inverse(ecc_field::kAlpha));
constexpr std::uint64_t kOverAlphaPlusOne = ecc_field::multiplication_matrix(ecc_field::kOverAlphaPlusOne);
constexpr std::uint64_t kAlphaOverAlphaPlusOne =
    ecc_field::multiplication_matrix(ecc_field::kAlphaOverAlphaPlusOne);

TARNWICK_AVX512 inline __m512i multiply(__m512i x, std::uint64_t matrix) {
    return _mm512_gf2p8affine_epi64_epi8(x, _mm512_set1_epi64(static_cast<long long>(matrix)), 0);
}

TARNWICK_AVX512 inline void horner_step(__m512i& a, __m512i& b, __m512i x) {
    a = multiply(_mm512_xor_si512(a, x), kTimesAlpha);
    b = _mm512_xor_si512(b, x);
}

// Horner's rule is one chain of dependent steps. Here it runs as two, the bytes at even and at
// odd places, each stepping by alpha^2: after n bytes the even chain holds sum x_i alpha^(n-i)
// over its bytes times alpha^(1 if n is odd), the odd chain times alpha^(1 if n is even).
TARNWICK_AVX512 inline void chain_step(__m512i& chain, __m512i& b, __m512i x) {
    chain = multiply(_mm512_xor_si512(chain, x), kTimesAlphaSquared);
    b = _mm512_xor_si512(b, x);
}

// Horner's sums of codewords: a = high + low / alpha, and b.
struct HornerSums {
    __m512i high;
    __m512i low;
    __m512i b;
};

TARNWICK_AVX512 inline HornerSums joined_chains(__m512i even, __m512i odd, __m512i b, std::size_t bytes) {
    return bytes % 2 == 0 ? HornerSums{even, odd, b} : HornerSums{odd, even, b};
}

TARNWICK_AVX512 inline __m512i horner_a(const HornerSums& sums) {
    return _mm512_xor_si512(sums.high, multiply(sums.low, kOverAlpha));
}

// p0 = (alpha a + b) / (alpha + 1) = high alpha / (alpha + 1) + (low + b) / (alpha + 1), and
// p1 = p0 + b; the first bytes of each, as `lanes` says, are stored.
TARNWICK_AVX512 inline void put_parity(const HornerSums& sums, std::uint8_t* p0, std::uint8_t* p1, __mmask64 lanes) {
    const __m512i first = _mm512_xor_si512(multiply(sums.high, kAlphaOverAlphaPlusOne),
                                           multiply(_mm512_xor_si512(sums.low, sums.b), kOverAlphaPlusOne));
    _mm512_mask_storeu_epi8(p0, lanes, first);
    _mm512_mask_storeu_epi8(p1, lanes, _mm512_xor_si512(first, sums.b));
}

constexpr __mmask64 first_lanes(std::size_t count) {
    return count >= 64 ? ~__mmask64{0} : (__mmask64{1} << count) - 1;
}

struct BlockRows {
    const std::uint8_t* first_row;
    const std::uint8_t* body;

    [[nodiscard]] const std::uint8_t* row(std::size_t r) const {
        return r == 0 ? first_row : body + r * kRowBytes - kHeaderSize;
    }
};

// P: two vectors a row, the second reaching 42 bytes past the row (within the body).
static_assert((kEccPColumnLength - 1) * kRowBytes - kHeaderSize + 2 * kVector <= kEccBlockSize - kHeaderSize);

// The 86 P codewords of `rows` rows: two vectors, each in two chains.
TARNWICK_AVX512 void p_horner(const BlockRows& rows, std::size_t row_count, HornerSums& first, HornerSums& second) {
    __m512i even0 = _mm512_setzero_si512();
    __m512i odd0 = _mm512_setzero_si512();
    __m512i b0 = _mm512_setzero_si512();
    __m512i even1 = _mm512_setzero_si512();
    __m512i odd1 = _mm512_setzero_si512();
    __m512i b1 = _mm512_setzero_si512();
    for (std::size_t r = 0; r < row_count; r += 2) {
        const std::uint8_t* row = rows.row(r);
        chain_step(even0, b0, _mm512_loadu_si512(row));
        chain_step(even1, b1, _mm512_loadu_si512(row + kVector));
        const std::uint8_t* next = rows.row(r + 1);
        chain_step(odd0, b0, _mm512_loadu_si512(next));
        chain_step(odd1, b1, _mm512_loadu_si512(next + kVector));
    }
    first = joined_chains(even0, odd0, b0, row_count);
    second = joined_chains(even1, odd1, b1, row_count);
}

static_assert(kEccPColumnLength % 2 == 0);

TARNWICK_AVX512 void compute_p(const BlockRows& rows, std::uint8_t* body) {
    HornerSums first;
    HornerSums second;
    p_horner(rows, kEccPColumnLength, first, second);
    std::uint8_t* p0 = body + kBodyPOffset;
    std::uint8_t* p1 = p0 + kEccPColumns;
    put_parity(first, p0, p1, first_lanes(kVector));
    put_parity(second, p0 + kVector, p1 + kVector, first_lanes(kEccPColumns - kVector));
}

// Q, as in the SSE2 code: word pair j of step k is word k of row (j + k) mod 26. Eight rows a
// tile, the four tiles of rows in the four lanes of a vector, eight columns at a time: after
// an 8x8 transposition in every lane, vector i holds column i of all 26 rows (and 6 zeros),
// and a word permutation rotates it by the step.
constexpr std::size_t kQRows = kEccQOffset / kRowBytes; // 26
constexpr std::size_t kQSteps = kEccQDiagonalLength;    // 43
constexpr std::size_t kColumnBlocks = (kQSteps + 7) / 8; // 6
static_assert((kQRows - 1) * kRowBytes - kHeaderSize + kColumnBlocks * kTile <= kEccBlockSize - kHeaderSize);

// Index vectors of the rotations: word j of rotation s is word (j + s) mod 26.
using Rotations = std::array<std::array<std::uint16_t, 32>, kQRows>;

constexpr Rotations make_rotations() {
    Rotations rotations{};
    for (std::size_t s = 0; s < kQRows; ++s)
        for (std::size_t j = 0; j < 32; ++j)
            rotations[s][j] = static_cast<std::uint16_t>((j + s) % kQRows);
    return rotations;
}

alignas(64) constexpr Rotations kRotations = make_rotations();

// GCC 12 takes the undefined source of the 32- and 64-bit unpacks for an uninitialised variable.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
TARNWICK_AVX512 inline void transpose_8x8_lanes(__m512i (&rows)[8]) {
    const __m512i t0 = _mm512_unpacklo_epi16(rows[0], rows[1]);
    const __m512i t1 = _mm512_unpackhi_epi16(rows[0], rows[1]);
    const __m512i t2 = _mm512_unpacklo_epi16(rows[2], rows[3]);
    const __m512i t3 = _mm512_unpackhi_epi16(rows[2], rows[3]);
    const __m512i t4 = _mm512_unpacklo_epi16(rows[4], rows[5]);
    const __m512i t5 = _mm512_unpackhi_epi16(rows[4], rows[5]);
    const __m512i t6 = _mm512_unpacklo_epi16(rows[6], rows[7]);
    const __m512i t7 = _mm512_unpackhi_epi16(rows[6], rows[7]);
    const __m512i u0 = _mm512_unpacklo_epi32(t0, t2);
    const __m512i u1 = _mm512_unpackhi_epi32(t0, t2);
    const __m512i u2 = _mm512_unpacklo_epi32(t1, t3);
    const __m512i u3 = _mm512_unpackhi_epi32(t1, t3);
    const __m512i u4 = _mm512_unpacklo_epi32(t4, t6);
    const __m512i u5 = _mm512_unpackhi_epi32(t4, t6);
    const __m512i u6 = _mm512_unpacklo_epi32(t5, t7);
    const __m512i u7 = _mm512_unpackhi_epi32(t5, t7);
    rows[0] = _mm512_unpacklo_epi64(u0, u4);
    rows[1] = _mm512_unpackhi_epi64(u0, u4);
    rows[2] = _mm512_unpacklo_epi64(u1, u5);
    rows[3] = _mm512_unpackhi_epi64(u1, u5);
    rows[4] = _mm512_unpacklo_epi64(u2, u6);
    rows[5] = _mm512_unpackhi_epi64(u2, u6);
    rows[6] = _mm512_unpacklo_epi64(u3, u7);
    rows[7] = _mm512_unpackhi_epi64(u3, u7);
}
#pragma GCC diagnostic pop

TARNWICK_AVX512 inline __m128i load_tile(const std::uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Horner's sums of the 52 Q codewords over their 43 steps.
TARNWICK_AVX512 HornerSums q_horner(const BlockRows& rows) {
    __m512i even = _mm512_setzero_si512();
    __m512i odd = _mm512_setzero_si512();
    __m512i b = _mm512_setzero_si512();
    for (std::size_t c = 0; c < kColumnBlocks; ++c) {
        const std::size_t at = c * kTile;
        __m512i tiles[8];
        for (std::size_t i = 0; i < 8; ++i) {
            __m512i v = _mm512_zextsi128_si512(load_tile(rows.row(i) + at));
            v = _mm512_inserti32x4(v, load_tile(rows.row(8 + i) + at), 1);
            v = _mm512_inserti32x4(v, load_tile(rows.row(16 + i) + at), 2);
            if (24 + i < kQRows)
                v = _mm512_inserti32x4(v, load_tile(rows.row(24 + i) + at), 3);
            tiles[i] = v;
        }
        transpose_8x8_lanes(tiles);
        for (std::size_t i = 0; i < 8; ++i) {
            const std::size_t k = c * 8 + i;
            if (k >= kQSteps)
                break;
            const __m512i rotation = _mm512_load_si512(kRotations[k % kQRows].data());
            chain_step(k % 2 == 0 ? even : odd, b, _mm512_permutexvar_epi16(rotation, tiles[i]));
        }
    }
    return joined_chains(even, odd, b, kQSteps);
}

TARNWICK_AVX512 void compute_q(const BlockRows& rows, std::uint8_t* body) {
    put_parity(q_horner(rows), body + kBodyQOffset, body + kBodyQOffset + kEccQDiagonals,
               first_lanes(kEccQDiagonals));
}

// The checks: the parity bytes go through Horner's rule after the data, and both sums of
// every codeword must vanish.
TARNWICK_AVX512 bool all_zero(__m512i x, __m512i y, __mmask64 lanes) {
    const __m512i any = _mm512_or_si512(x, y);
    return (_mm512_test_epi8_mask(any, any) & lanes) == 0;
}

constexpr std::size_t kPRowsWithParity = kEccPColumnLength + 2;
static_assert(kPRowsWithParity % 2 == 0);
static_assert((kPRowsWithParity - 1) * kRowBytes - kHeaderSize + 2 * kVector <= kEccBlockSize - kHeaderSize);

TARNWICK_AVX512 void put_first_row(std::uint8_t* first_row, const std::uint8_t* header, const std::uint8_t* body) {
    std::memcpy(first_row, header, kHeaderSize);
    std::memcpy(first_row + kHeaderSize, body, kFirstRowBytes - kHeaderSize);
}

} // namespace

TARNWICK_AVX512 void compute_ecc_avx512(const std::uint8_t* header, std::uint8_t* body) {
    alignas(64) std::uint8_t first_row[kFirstRowBytes];
    put_first_row(first_row, header, body);
    const BlockRows rows{first_row, body};
    compute_p(rows, body);
    compute_q(rows, body);
}

TARNWICK_AVX512 bool p_syndromes_zero_avx512(const std::uint8_t* header, const std::uint8_t* body) {
    alignas(64) std::uint8_t first_row[kFirstRowBytes];
    put_first_row(first_row, header, body);
    HornerSums first;
    HornerSums second;
    p_horner(BlockRows{first_row, body}, kPRowsWithParity, first, second);
    return all_zero(horner_a(first), first.b, first_lanes(kVector)) &&
           all_zero(horner_a(second), second.b, first_lanes(kEccPColumns - kVector));
}

TARNWICK_AVX512 bool q_syndromes_zero_avx512(const std::uint8_t* header, const std::uint8_t* body) {
    alignas(64) std::uint8_t first_row[kFirstRowBytes];
    put_first_row(first_row, header, body);
    const HornerSums sums = q_horner(BlockRows{first_row, body});
    __m512i a = horner_a(sums);
    __m512i b = sums.b;
    const __mmask64 lanes = first_lanes(kEccQDiagonals);
    for (std::size_t row = 0; row < 2; ++row)
        horner_step(a, b, _mm512_maskz_loadu_epi8(lanes, body + kBodyQOffset + row * kEccQDiagonals));
    return all_zero(a, b, lanes);
}

bool processor_has_avx512_gfni() {
    static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                            __builtin_cpu_supports("gfni") && __builtin_cpu_supports("vpclmulqdq") &&
                            __builtin_cpu_supports("pclmul");
    return has;
}

} // namespace cd::ecc_kernels

#endif
