#include "cd/ecc.h"

#include <array>
#include <cstring>

#include "cd/ecc_field.h"
#include "cd/ecc_kernels.h"

namespace cd {

namespace {

struct ParityTables {
    std::array<std::uint8_t, 256> times_alpha{};
    std::array<std::uint8_t, 256> divide_by_alpha_plus_one{}; // inverse of x -> x * (alpha + 1)
};

constexpr ParityTables make_parity_tables() {
    ParityTables tables{};
    for (unsigned x = 0; x < 256; ++x) {
        tables.times_alpha[x] = ecc_field::times_alpha(x);
        tables.divide_by_alpha_plus_one[static_cast<std::uint8_t>(x ^ ecc_field::times_alpha(x))] =
            static_cast<std::uint8_t>(x);
    }
    return tables;
}

constexpr ParityTables kTables = make_parity_tables();

// Sixteen GF(2^8) elements processed at once (SSE2 on x86, plain code elsewhere).
using Lanes = std::uint8_t __attribute__((vector_size(16)));
using SignedLanes = std::int8_t __attribute__((vector_size(16)));
constexpr std::size_t kLaneCount = sizeof(Lanes);

inline Lanes load_lanes(const std::uint8_t* p) {
    Lanes value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

inline void store_lanes(std::uint8_t* p, Lanes value) {
    std::memcpy(p, &value, sizeof value);
}

inline Lanes times_alpha(Lanes x) {
    const Lanes overflow = reinterpret_cast<Lanes>(reinterpret_cast<SignedLanes>(x) < 0);
    return static_cast<Lanes>(x + x) ^ (overflow & static_cast<std::uint8_t>(ecc_field::kPrimitive & 0xFFu));
}

// Horner evaluation leaves a = sum x_i alpha^(n-i) and b = sum x_i for every codeword;
// the two parity bytes p0, p1 follow from a and b so that both syndromes vanish.
template <std::size_t kVectors>
void finish_codewords(const std::array<Lanes, kVectors>& a, const std::array<Lanes, kVectors>& b,
                      std::size_t count, std::uint8_t* parity) {
    std::array<std::uint8_t, kVectors * kLaneCount> a_bytes;
    std::array<std::uint8_t, kVectors * kLaneCount> b_bytes;
    for (std::size_t v = 0; v < kVectors; ++v) {
        store_lanes(a_bytes.data() + v * kLaneCount, a[v]);
        store_lanes(b_bytes.data() + v * kLaneCount, b[v]);
    }
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t p0 =
            kTables.divide_by_alpha_plus_one[kTables.times_alpha[a_bytes[i]] ^ b_bytes[i]];
        parity[i] = p0;
        parity[i + count] = static_cast<std::uint8_t>(p0 ^ b_bytes[i]);
    }
}

// P codeword c holds bytes c + 86 k: every row of 86 bytes feeds all 86 codewords at once.
constexpr std::size_t kPVectors = (kEccPColumns + kLaneCount - 1) / kLaneCount;
static_assert((kEccPColumnLength - 1) * kEccPColumns + kPVectors * kLaneCount <= kEccBlockSize,
              "the last P row is read within the block");

void compute_p(std::uint8_t* block) {
    std::array<Lanes, kPVectors> a{};
    std::array<Lanes, kPVectors> b{};
    for (std::size_t row = 0; row < kEccPColumnLength; ++row) {
        const std::uint8_t* bytes = block + row * kEccPColumns;
        for (std::size_t v = 0; v < kPVectors; ++v) {
            const Lanes x = load_lanes(bytes + v * kLaneCount);
            a[v] = times_alpha(a[v] ^ x);
            b[v] ^= x;
        }
    }
    finish_codewords(a, b, kEccPColumns, block + kEccPOffset);
}

// Q codeword 2j+h starts at byte 86 j + h and steps 88 bytes, modulo the 2236 bytes that
// the Q code covers. Step k of all 26 word pairs is gathered into one row, then processed
// like the P rows.
constexpr std::size_t kQWords = kEccQDiagonals / 2;
constexpr std::size_t kQCovered = kEccQOffset;
constexpr std::size_t kQVectors = (kEccQDiagonals + kLaneCount - 1) / kLaneCount;

using QOffsets = std::array<std::array<std::uint16_t, kQWords>, kEccQDiagonalLength>;

constexpr QOffsets make_q_offsets() {
    QOffsets offsets{};
    for (std::size_t step = 0; step < kEccQDiagonalLength; ++step)
        for (std::size_t word = 0; word < kQWords; ++word)
            offsets[step][word] = static_cast<std::uint16_t>((86 * word + 88 * step) % kQCovered);
    return offsets;
}

constexpr QOffsets kQOffsets = make_q_offsets();

void compute_q(std::uint8_t* block) {
    // Gather every step first and evaluate afterwards: loading a vector right after the
    // small stores that built it would stall on store forwarding.
    alignas(16) std::array<std::array<std::uint8_t, kQVectors * kLaneCount>, kEccQDiagonalLength> rows;
    for (std::size_t step = 0; step < kEccQDiagonalLength; ++step) {
        std::uint8_t* row = rows[step].data();
        for (std::size_t word = 0; word < kQWords; ++word)
            std::memcpy(row + 2 * word, block + kQOffsets[step][word], 2);
        std::memset(row + kEccQDiagonals, 0, rows[step].size() - kEccQDiagonals);
    }
    std::array<Lanes, kQVectors> a{};
    std::array<Lanes, kQVectors> b{};
    for (std::size_t step = 0; step < kEccQDiagonalLength; ++step) {
        for (std::size_t v = 0; v < kQVectors; ++v) {
            const Lanes x = load_lanes(rows[step].data() + v * kLaneCount);
            a[v] = times_alpha(a[v] ^ x);
            b[v] ^= x;
        }
    }
    finish_codewords(a, b, kEccQDiagonals, block + kEccQOffset);
}

// Both syndromes of a codeword: b = sum x_i and a = sum x_i alpha^(n-i) by Horner's rule;
// the latter vanishes exactly when sum x_i alpha^(n-1-i) does. Lanes past the codewords
// hold zeros or are masked off.
constexpr std::array<std::uint8_t, kLaneCount> make_last_p_lanes_mask() {
    std::array<std::uint8_t, kLaneCount> mask{};
    for (std::size_t lane = 0; lane < kLaneCount; ++lane)
        mask[lane] = (kPVectors - 1) * kLaneCount + lane < kEccPColumns ? 0xFF : 0x00;
    return mask;
}

constexpr std::array<std::uint8_t, kLaneCount> kLastPLanesMask = make_last_p_lanes_mask();

bool all_zero(Lanes x) {
    std::array<std::uint8_t, kLaneCount> bytes;
    store_lanes(bytes.data(), x);
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    std::memcpy(&low, bytes.data(), 8);
    std::memcpy(&high, bytes.data() + 8, 8);
    return (low | high) == 0;
}

// A P codeword is a column of the 26 rows of 86 bytes (24 data rows, then the two parity rows).
constexpr std::size_t kPRowsWithParity = kEccPColumnLength + 2;
static_assert((kPRowsWithParity - 1) * kEccPColumns + kPVectors * kLaneCount <= kEccBlockSize,
              "the last P parity row is read within the block");

bool p_syndromes_zero(const std::uint8_t* block) {
    std::array<Lanes, kPVectors> a{};
    std::array<Lanes, kPVectors> b{};
    for (std::size_t row = 0; row < kPRowsWithParity; ++row) {
        const std::uint8_t* bytes = block + row * kEccPColumns;
        for (std::size_t v = 0; v < kPVectors; ++v) {
            const Lanes x = load_lanes(bytes + v * kLaneCount);
            a[v] = times_alpha(a[v] ^ x);
            b[v] ^= x;
        }
    }
    a[kPVectors - 1] &= load_lanes(kLastPLanesMask.data());
    b[kPVectors - 1] &= load_lanes(kLastPLanesMask.data());
    Lanes any{};
    for (std::size_t v = 0; v < kPVectors; ++v)
        any |= a[v] | b[v];
    return all_zero(any);
}

// A Q codeword is a diagonal of 43 bytes followed by its two parity bytes, which sit in
// two rows of 52 (all first parity bytes, then all second ones).
constexpr std::size_t kQStepsWithParity = kEccQDiagonalLength + 2;

bool q_syndromes_zero(const std::uint8_t* block) {
    alignas(16) std::array<std::array<std::uint8_t, kQVectors * kLaneCount>, kQStepsWithParity> rows;
    for (std::size_t step = 0; step < kEccQDiagonalLength; ++step) {
        std::uint8_t* row = rows[step].data();
        for (std::size_t word = 0; word < kQWords; ++word)
            std::memcpy(row + 2 * word, block + kQOffsets[step][word], 2);
        std::memset(row + kEccQDiagonals, 0, rows[step].size() - kEccQDiagonals);
    }
    for (std::size_t parity = 0; parity < 2; ++parity) {
        std::uint8_t* row = rows[kEccQDiagonalLength + parity].data();
        std::memcpy(row, block + kEccQOffset + parity * kEccQDiagonals, kEccQDiagonals);
        std::memset(row + kEccQDiagonals, 0, rows[0].size() - kEccQDiagonals);
    }
    std::array<Lanes, kQVectors> a{};
    std::array<Lanes, kQVectors> b{};
    for (std::size_t step = 0; step < kQStepsWithParity; ++step) {
        for (std::size_t v = 0; v < kQVectors; ++v) {
            const Lanes x = load_lanes(rows[step].data() + v * kLaneCount);
            a[v] = times_alpha(a[v] ^ x);
            b[v] ^= x;
        }
    }
    Lanes any{};
    for (std::size_t v = 0; v < kQVectors; ++v)
        any |= a[v] | b[v];
    return all_zero(any);
}

// The block put together from its two parts, for the plain code.
using Block = std::array<std::uint8_t, kEccBlockSize>;
constexpr std::size_t kHeaderSize = kEccHeaderSize;

Block joined_block(const std::uint8_t* header, const std::uint8_t* body) {
    Block block;
    std::memcpy(block.data(), header, kHeaderSize);
    std::memcpy(block.data() + kHeaderSize, body, kEccBlockSize - kHeaderSize);
    return block;
}

ecc_kernels::ComputeEcc fastest_compute_ecc() {
#ifdef TARNWICK_ECC_AVX512
    if (ecc_kernels::processor_has_avx512_gfni())
        return ecc_kernels::compute_ecc_avx512;
#endif
#ifdef TARNWICK_ECC_AVX2
    if (ecc_kernels::processor_has_avx2())
        return ecc_kernels::compute_ecc_avx2;
#endif
#ifdef TARNWICK_ECC_SSE2
    if (ecc_kernels::processor_has_sse2())
        return ecc_kernels::compute_ecc_sse2;
#endif
    return ecc_kernels::compute_ecc_portable;
}

} // namespace

namespace ecc_kernels {

void compute_ecc_portable(const std::uint8_t* header, std::uint8_t* body) {
    Block block = joined_block(header, body);
    compute_p(block.data());
    compute_q(block.data());
    std::memcpy(body + kEccPOffset - kHeaderSize, block.data() + kEccPOffset, kEccBlockSize - kEccPOffset);
}

bool p_syndromes_zero_portable(const std::uint8_t* header, const std::uint8_t* body) {
    const Block block = joined_block(header, body);
    return p_syndromes_zero(block.data());
}

bool q_syndromes_zero_portable(const std::uint8_t* header, const std::uint8_t* body) {
    const Block block = joined_block(header, body);
    return q_syndromes_zero(block.data());
}

} // namespace ecc_kernels

void compute_ecc(std::span<std::uint8_t, kEccBlockSize> block) {
    static const ecc_kernels::ComputeEcc kernel = fastest_compute_ecc();
    kernel(block.data(), block.data() + kHeaderSize);
}

bool ecc_p_syndromes_zero(std::span<const std::uint8_t, kEccBlockSize> block) {
#ifdef TARNWICK_ECC_AVX512
    if (ecc_kernels::processor_has_avx512_gfni())
        return ecc_kernels::p_syndromes_zero_avx512(block.data(), block.data() + kHeaderSize);
#endif
    return p_syndromes_zero(block.data());
}

bool ecc_p_syndromes_zero(std::span<const std::uint8_t, kEccHeaderSize> header,
                          std::span<const std::uint8_t, kEccBlockSize - kEccHeaderSize> body) {
#ifdef TARNWICK_ECC_AVX512
    if (ecc_kernels::processor_has_avx512_gfni())
        return ecc_kernels::p_syndromes_zero_avx512(header.data(), body.data());
#endif
    return ecc_kernels::p_syndromes_zero_portable(header.data(), body.data());
}

bool ecc_q_syndromes_zero(std::span<const std::uint8_t, kEccBlockSize> block) {
    return ecc_q_syndromes_zero(block.first<kEccHeaderSize>(), block.last<kEccBlockSize - kEccHeaderSize>());
}

bool ecc_q_syndromes_zero(std::span<const std::uint8_t, kEccHeaderSize> header,
                          std::span<const std::uint8_t, kEccBlockSize - kEccHeaderSize> body) {
#ifdef TARNWICK_ECC_AVX512
    if (ecc_kernels::processor_has_avx512_gfni())
        return ecc_kernels::q_syndromes_zero_avx512(header.data(), body.data());
#endif
#ifdef TARNWICK_ECC_SSE2
    if (ecc_kernels::processor_has_sse2())
        return ecc_kernels::q_syndromes_zero_sse2(header.data(), body.data());
#endif
    return ecc_kernels::q_syndromes_zero_portable(header.data(), body.data());
}

} // namespace cd
