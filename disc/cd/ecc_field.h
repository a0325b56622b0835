// GF(2^8) arithmetic of the CD error correction code, at compile time: the constants the
// parity kernels need (multipliers and their bit matrices).
#pragma once

#include <cstdint>

namespace cd::ecc_field {

// The primitive polynomial x^8+x^4+x^3+x^2+1; alpha is x (2).
inline constexpr unsigned kPrimitive = 0x11D;

constexpr std::uint8_t times_alpha(unsigned x) {
    return static_cast<std::uint8_t>((x << 1) ^ ((x & 0x80u) != 0 ? kPrimitive : 0u));
}

constexpr std::uint8_t multiply(std::uint8_t x, std::uint8_t y) {
    unsigned product = 0;
    unsigned power = x; // x alpha^bit
    for (unsigned bit = 0; bit < 8; ++bit) {
        if (((y >> bit) & 1u) != 0)
            product ^= power;
        power = times_alpha(power);
    }
    return static_cast<std::uint8_t>(product);
}

constexpr std::uint8_t inverse(std::uint8_t x) {
    for (unsigned y = 1; y < 256; ++y)
        if (multiply(x, static_cast<std::uint8_t>(y)) == 1)
            return static_cast<std::uint8_t>(y);
    return 0;
}

// Horner's rule leaves a = sum x_i alpha^(n-i) and b = sum x_i over the n data bytes of a
// codeword; its parity bytes are p0 = (alpha a + b) / (alpha + 1) and p1 = p0 + b, so that
// sum x + p0 + p1 and sum x_i alpha^(n+1-i) + p0 alpha + p1 both vanish.
inline constexpr std::uint8_t kAlpha = 2;
inline constexpr std::uint8_t kOverAlphaPlusOne = inverse(3);
inline constexpr std::uint8_t kAlphaOverAlphaPlusOne = multiply(kAlpha, kOverAlphaPlusOne);
static_assert(multiply(kOverAlphaPlusOne, 3) == 1);

// Multiplication by `c` as the 8x8 bit matrix of an affine byte transform (GFNI): byte 7-i
// of the matrix selects the input bits whose parity is output bit i.
constexpr std::uint64_t multiplication_matrix(std::uint8_t c) {
    std::uint64_t matrix = 0;
    for (unsigned out = 0; out < 8; ++out) {
        unsigned row = 0;
        for (unsigned in = 0; in < 8; ++in)
            if (((multiply(c, static_cast<std::uint8_t>(1u << in)) >> out) & 1u) != 0)
                row |= 1u << in;
        matrix |= static_cast<std::uint64_t>(row) << (8 * (7 - out));
    }
    return matrix;
}

} // namespace cd::ecc_field
