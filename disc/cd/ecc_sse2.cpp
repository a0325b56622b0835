// P and Q parity with SSE2: P row by row as the plain code does; Q from the block transposed,
// so that each of its 43 steps is one unaligned load instead of 26 two-byte gathers.
#include "cd/ecc_kernels.h"

#ifdef TARNWICK_ECC_SSE2

#include <emmintrin.h>

#include <cstddef>
#include <cstring>

#include "cd/ecc.h"
#include "cd/ecc_field.h"

#define TARNWICK_SSE2 __attribute__((target("sse2")))

namespace cd::ecc_kernels {

namespace {

constexpr std::size_t kHeaderSize = 4;
constexpr std::size_t kRowBytes = kEccPColumns; // the block is 26 rows of 86 bytes (43 words)
constexpr std::size_t kVector = 16;
constexpr std::size_t kBodyPOffset = kEccPOffset - kHeaderSize;
constexpr std::size_t kBodyQOffset = kEccQOffset - kHeaderSize;

// The first row of the block, put together from the header and the body, with room for the
// widest read past its end.
constexpr std::size_t kFirstRowBytes = 128;

struct BlockRows {
    const std::uint8_t* first_row;
    const std::uint8_t* body;

    [[nodiscard]] const std::uint8_t* row(std::size_t r) const {
        return r == 0 ? first_row : body + r * kRowBytes - kHeaderSize;
    }
};

void put_first_row(std::uint8_t* first_row, const std::uint8_t* header, const std::uint8_t* body) {
    std::memcpy(first_row, header, kHeaderSize);
    std::memcpy(first_row + kHeaderSize, body, kFirstRowBytes - kHeaderSize);
}

TARNWICK_SSE2 inline __m128i load(const std::uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

TARNWICK_SSE2 inline void store(std::uint8_t* p, __m128i x) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), x);
}

TARNWICK_SSE2 inline __m128i times_alpha(__m128i x) {
    const __m128i overflow = _mm_cmplt_epi8(x, _mm_setzero_si128());
    return _mm_xor_si128(_mm_add_epi8(x, x),
                         _mm_and_si128(overflow, _mm_set1_epi8(static_cast<char>(ecc_field::kPrimitive & 0xFFu))));
}

template <std::uint8_t kFactor>
TARNWICK_SSE2 inline __m128i multiply_by(__m128i x) {
    __m128i product = _mm_setzero_si128();
    for (unsigned bit = 0; bit < 8; ++bit) {
        if (((kFactor >> bit) & 1u) != 0)
            product = _mm_xor_si128(product, x);
        x = times_alpha(x);
    }
    return product;
}

// One Horner step of 16 codewords: a = (a + x) alpha, b = b + x.
TARNWICK_SSE2 inline void horner_step(__m128i& a, __m128i& b, __m128i x) {
    a = times_alpha(_mm_xor_si128(a, x));
    b = _mm_xor_si128(b, x);
}

// The two parity bytes of 16 codewords from their Horner sums.
TARNWICK_SSE2 inline void put_parity(__m128i a, __m128i b, std::uint8_t* p0, std::uint8_t* p1) {
    const __m128i first = multiply_by<ecc_field::kOverAlphaPlusOne>(_mm_xor_si128(times_alpha(a), b));
    store(p0, first);
    store(p1, _mm_xor_si128(first, b));
}

// P codeword c is column c of the 24 data rows.
constexpr std::size_t kPVectors = (kEccPColumns + kVector - 1) / kVector;
static_assert((kEccPColumnLength - 1) * kRowBytes - kHeaderSize + kPVectors * kVector <= kEccBlockSize - kHeaderSize,
              "the last P row is read within the body");
static_assert(kPVectors * kVector <= kFirstRowBytes);

TARNWICK_SSE2 void compute_p(const BlockRows& rows, std::uint8_t* body) {
    __m128i a[kPVectors];
    __m128i b[kPVectors];
    for (std::size_t v = 0; v < kPVectors; ++v)
        a[v] = b[v] = _mm_setzero_si128();
    for (std::size_t r = 0; r < kEccPColumnLength; ++r) {
        const std::uint8_t* row = rows.row(r);
        for (std::size_t v = 0; v < kPVectors; ++v)
            horner_step(a[v], b[v], load(row + v * kVector));
    }
    alignas(16) std::uint8_t p0[kPVectors * kVector];
    alignas(16) std::uint8_t p1[kPVectors * kVector];
    for (std::size_t v = 0; v < kPVectors; ++v)
        put_parity(a[v], b[v], p0 + v * kVector, p1 + v * kVector);
    std::memcpy(body + kBodyPOffset, p0, kEccPColumns);
    std::memcpy(body + kBodyPOffset + kEccPColumns, p1, kEccPColumns);
}

// Q: the 2236 bytes it covers are 26 rows of 43 words, and word pair j of step k (0..42) is
// word k of row (j + k) mod 26. So step k takes column k of the rows, rotated by k: each
// column is stored twice in a row, and step k reads 26 words from word k mod 26 on.
constexpr std::size_t kQRows = kEccQOffset / kRowBytes;  // 26
constexpr std::size_t kQSteps = kEccQDiagonalLength;     // 43
constexpr std::size_t kQVectors = 4;                     // 52 bytes of codewords, 64 of lanes
constexpr std::size_t kColumnStride = 128;               // twice 52 bytes, and a store's overhang
constexpr std::size_t kTileRows = 8;
constexpr std::size_t kTileBlocks = (kQRows + kTileRows - 1) / kTileRows;       // 4
constexpr std::size_t kColumnBlocks = (kQSteps + kTileRows - 1) / kTileRows;    // 6
static_assert(kQRows * kRowBytes == kEccQOffset && kQRows * 2 == kEccQDiagonals);
static_assert((kQRows - 1) * kRowBytes - kHeaderSize + kColumnBlocks * kVector <= kEccBlockSize - kHeaderSize,
              "the last Q row is read within the body");
static_assert(2 * (kQRows - 1) + kQVectors * kVector <= (kTileBlocks - 1) * kVector + kQRows * 2 + kVector,
              "a step reads only stored bytes");
static_assert(kEccQDiagonals + kTileBlocks * kVector <= kColumnStride, "the second copy fits its column");

using Columns = std::uint8_t[kQSteps][kColumnStride];

// Transposes eight rows of eight 16-bit words in place: rows[i] becomes column i.
TARNWICK_SSE2 inline void transpose_8x8(__m128i (&rows)[8]) {
    const __m128i t0 = _mm_unpacklo_epi16(rows[0], rows[1]);
    const __m128i t1 = _mm_unpackhi_epi16(rows[0], rows[1]);
    const __m128i t2 = _mm_unpacklo_epi16(rows[2], rows[3]);
    const __m128i t3 = _mm_unpackhi_epi16(rows[2], rows[3]);
    const __m128i t4 = _mm_unpacklo_epi16(rows[4], rows[5]);
    const __m128i t5 = _mm_unpackhi_epi16(rows[4], rows[5]);
    const __m128i t6 = _mm_unpacklo_epi16(rows[6], rows[7]);
    const __m128i t7 = _mm_unpackhi_epi16(rows[6], rows[7]);
    const __m128i u0 = _mm_unpacklo_epi32(t0, t2); // columns 0, 1 of rows 0..3
    const __m128i u1 = _mm_unpackhi_epi32(t0, t2); // columns 2, 3
    const __m128i u2 = _mm_unpacklo_epi32(t1, t3); // columns 4, 5
    const __m128i u3 = _mm_unpackhi_epi32(t1, t3); // columns 6, 7
    const __m128i u4 = _mm_unpacklo_epi32(t4, t6); // the same of rows 4..7
    const __m128i u5 = _mm_unpackhi_epi32(t4, t6);
    const __m128i u6 = _mm_unpacklo_epi32(t5, t7);
    const __m128i u7 = _mm_unpackhi_epi32(t5, t7);
    rows[0] = _mm_unpacklo_epi64(u0, u4);
    rows[1] = _mm_unpackhi_epi64(u0, u4);
    rows[2] = _mm_unpacklo_epi64(u1, u5);
    rows[3] = _mm_unpackhi_epi64(u1, u5);
    rows[4] = _mm_unpacklo_epi64(u2, u6);
    rows[5] = _mm_unpackhi_epi64(u2, u6);
    rows[6] = _mm_unpacklo_epi64(u3, u7);
    rows[7] = _mm_unpackhi_epi64(u3, u7);
}

TARNWICK_SSE2 void transpose_q_rows(const BlockRows& rows, Columns& columns) {
    for (std::size_t c = 0; c < kColumnBlocks; ++c) {
        // The last tile block holds rows 24 and 25 and zeros; its stores spill past the
        // first copy of the column, so it goes first and the second copy overwrites that.
        for (const std::size_t tile : {std::size_t{3}, std::size_t{0}, std::size_t{1}, std::size_t{2}}) {
            __m128i tile_rows[kTileRows];
            for (std::size_t i = 0; i < kTileRows; ++i) {
                const std::size_t r = tile * kTileRows + i;
                tile_rows[i] = r < kQRows ? load(rows.row(r) + c * kVector) : _mm_setzero_si128();
            }
            transpose_8x8(tile_rows);
            for (std::size_t i = 0; i < kTileRows; ++i) {
                const std::size_t k = c * kTileRows + i;
                if (k >= kQSteps)
                    break;
                store(columns[k] + tile * kVector, tile_rows[i]);
                store(columns[k] + kEccQDiagonals + tile * kVector, tile_rows[i]);
            }
        }
    }
}

TARNWICK_SSE2 void q_horner(const BlockRows& rows, __m128i (&a_out)[kQVectors], __m128i (&b_out)[kQVectors]) {
    alignas(16) Columns columns;
    transpose_q_rows(rows, columns);
    // Sums in locals, which stay in registers (GCC keeps the callers' arrays in memory).
    __m128i a[kQVectors];
    __m128i b[kQVectors];
    for (std::size_t v = 0; v < kQVectors; ++v)
        a[v] = b[v] = _mm_setzero_si128();
    for (std::size_t k = 0; k < kQSteps; ++k) {
        const std::uint8_t* step = columns[k] + 2 * (k % kQRows);
        for (std::size_t v = 0; v < kQVectors; ++v)
            horner_step(a[v], b[v], load(step + v * kVector));
    }
    for (std::size_t v = 0; v < kQVectors; ++v) {
        a_out[v] = a[v];
        b_out[v] = b[v];
    }
}

TARNWICK_SSE2 void compute_q(const BlockRows& rows, std::uint8_t* body) {
    __m128i a[kQVectors];
    __m128i b[kQVectors];
    q_horner(rows, a, b);
    alignas(16) std::uint8_t p0[kQVectors * kVector];
    alignas(16) std::uint8_t p1[kQVectors * kVector];
    for (std::size_t v = 0; v < kQVectors; ++v)
        put_parity(a[v], b[v], p0 + v * kVector, p1 + v * kVector);
    std::memcpy(body + kBodyQOffset, p0, kEccQDiagonals);
    std::memcpy(body + kBodyQOffset + kEccQDiagonals, p1, kEccQDiagonals);
}

} // namespace

TARNWICK_SSE2 void compute_ecc_sse2(const std::uint8_t* header, std::uint8_t* body) {
    alignas(16) std::uint8_t first_row[kFirstRowBytes];
    put_first_row(first_row, header, body);
    const BlockRows rows{first_row, body};
    compute_p(rows, body);
    compute_q(rows, body);
}

TARNWICK_SSE2 bool q_syndromes_zero_sse2(const std::uint8_t* header, const std::uint8_t* body) {
    alignas(16) std::uint8_t first_row[kFirstRowBytes];
    put_first_row(first_row, header, body);
    __m128i a[kQVectors];
    __m128i b[kQVectors];
    q_horner(BlockRows{first_row, body}, a, b);
    // Then the two parity bytes of every codeword: both rows of 52, read with room to spare.
    alignas(16) std::uint8_t parity[kQVectors * kVector + kEccQDiagonals] = {};
    std::memcpy(parity, body + kBodyQOffset, 2 * kEccQDiagonals);
    for (std::size_t row = 0; row < 2; ++row)
        for (std::size_t v = 0; v < kQVectors; ++v)
            horner_step(a[v], b[v], load(parity + row * kEccQDiagonals + v * kVector));
    // Lanes past the 52 codewords hold what followed them; only these count.
    alignas(16) std::uint8_t lanes[kQVectors * kVector] = {};
    std::memset(lanes, 0xFF, kEccQDiagonals);
    __m128i any = _mm_setzero_si128();
    for (std::size_t v = 0; v < kQVectors; ++v)
        any = _mm_or_si128(any, _mm_and_si128(_mm_or_si128(a[v], b[v]), load(lanes + v * kVector)));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(any, _mm_setzero_si128())) == 0xFFFF;
}

bool processor_has_sse2() {
    static const bool has = __builtin_cpu_supports("sse2");
    return has;
}

} // namespace cd::ecc_kernels

#endif
