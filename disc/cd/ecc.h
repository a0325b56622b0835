// The error correction code of CD sectors (ECMA-130 annex A): Reed-Solomon product code
// (RSPC) over GF(2^8), P parity over 86 columns, then Q parity over 52 diagonals.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace cd {

// The protected block starts at the 4-byte sector header (raw sector offset 12).
inline constexpr std::size_t kEccBlockSize = 2340;
inline constexpr std::size_t kEccPOffset = 2064; // 86 x 2 P parity bytes
inline constexpr std::size_t kEccQOffset = 2236; // 52 x 2 Q parity bytes
inline constexpr std::size_t kEccPColumns = 86;
inline constexpr std::size_t kEccPColumnLength = 24;
inline constexpr std::size_t kEccQDiagonals = 52;
inline constexpr std::size_t kEccQDiagonalLength = 43;

// Fills bytes kEccPOffset..kEccBlockSize of `block` from the bytes before them.
void compute_ecc(std::span<std::uint8_t, kEccBlockSize> block);

// What a drive checks before it corrects anything: both syndromes of every P codeword
// (columns, parity included) and of every Q codeword (diagonals, parity included) are zero.
[[nodiscard]] bool ecc_p_syndromes_zero(std::span<const std::uint8_t, kEccBlockSize> block);
[[nodiscard]] bool ecc_q_syndromes_zero(std::span<const std::uint8_t, kEccBlockSize> block);

// The same of a block given as its 4-byte header and the bytes after it, so that a stored
// sector is checked where it lies (the header of a mode 2 sector counts as zero).
inline constexpr std::size_t kEccHeaderSize = 4;
[[nodiscard]] bool ecc_p_syndromes_zero(std::span<const std::uint8_t, kEccHeaderSize> header,
                                        std::span<const std::uint8_t, kEccBlockSize - kEccHeaderSize> body);
[[nodiscard]] bool ecc_q_syndromes_zero(std::span<const std::uint8_t, kEccHeaderSize> header,
                                        std::span<const std::uint8_t, kEccBlockSize - kEccHeaderSize> body);

} // namespace cd
