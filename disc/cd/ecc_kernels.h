// The parity (and whole-sector) kernels behind compute_ecc and the mode 2 form 1 encoder,
// one per instruction set. Internal to the library; the tests run every one the processor
// has (the encoders through Mode2Form1Encoder's paths, the checks directly).
//
// An ECC block is a 4-byte header followed by the 2336 bytes from the subheader on. The
// kernels take the two apart, so that a stored mode 2 sector is encoded where it lies: only
// the first row of the block is put together in a small temporary.
#pragma once

#include <cstdint>

namespace cd::ecc_kernels {

// Fills the P and Q parity of `body` (bytes 2060..2335) from the header and bytes 0..2059.
using ComputeEcc = void (*)(const std::uint8_t* header, std::uint8_t* body);
// Both syndromes of every P (or Q) codeword are zero.
using SyndromesZero = bool (*)(const std::uint8_t* header, const std::uint8_t* body);

// Plain code (16-byte vectors in GCC's portable form), the reference of the others.
void compute_ecc_portable(const std::uint8_t* header, std::uint8_t* body);
bool p_syndromes_zero_portable(const std::uint8_t* header, const std::uint8_t* body);
bool q_syndromes_zero_portable(const std::uint8_t* header, const std::uint8_t* body);

#if defined(__x86_64__) || defined(__i386__)
#define TARNWICK_ECC_SSE2 1
// Q codewords from a transposed block rather than two-byte gathers.
void compute_ecc_sse2(const std::uint8_t* header, std::uint8_t* body);
bool q_syndromes_zero_sse2(const std::uint8_t* header, const std::uint8_t* body);
[[nodiscard]] bool processor_has_sse2();
#endif

// 32- and 64-byte vectors need a stack the compiler can align: not on 64-bit Windows. On
// 32-bit x86 (where the compiler does align it) AVX2 is used, not AVX-512 (eight registers).
#if (defined(__x86_64__) && !defined(_WIN64)) || defined(__i386__)
#define TARNWICK_ECC_AVX2 1
// The SSE2 code with 32-byte vectors.
void compute_ecc_avx2(const std::uint8_t* header, std::uint8_t* body);
[[nodiscard]] bool processor_has_avx2();
// The EDC register after the 2048 bytes at `from` (from a zero register), folded with
// VPCLMULQDQ on 32-byte vectors; the bytes are copied to `to` on the way unless `to` is `from`.
std::uint32_t edc_2048_avx2_vpclmulqdq(const std::uint8_t* from, std::uint8_t* to);
// AVX2 and VPCLMULQDQ.
[[nodiscard]] bool processor_has_vpclmulqdq();
#endif

#if defined(__x86_64__) && !defined(_WIN64)
#define TARNWICK_ECC_AVX512 1
// AVX-512 (BW) with GFNI: multiplication by constants as affine byte transforms.
void compute_ecc_avx512(const std::uint8_t* header, std::uint8_t* body);
bool p_syndromes_zero_avx512(const std::uint8_t* header, const std::uint8_t* body);
bool q_syndromes_zero_avx512(const std::uint8_t* header, const std::uint8_t* body);
// The same as edc_2048_avx2_vpclmulqdq with 64-byte vectors.
std::uint32_t edc_2048_avx512(const std::uint8_t* from, std::uint8_t* to);
// AVX-512 F and BW, GFNI and VPCLMULQDQ, with the registers' state saved by the system.
[[nodiscard]] bool processor_has_avx512_gfni();
#endif

} // namespace cd::ecc_kernels
