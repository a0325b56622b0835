// The error detection code of CD sectors (ECMA-130 annex B): a 32-bit CRC with the
// polynomial (x^16+x^15+x^2+1)(x^16+x^2+x+1), least significant bit first, initial value 0.
#pragma once

#include <cstdint>
#include <span>

namespace cd {

[[nodiscard]] std::uint32_t edc_checksum(std::span<const std::uint8_t> bytes);

// The same with table look-ups only, whatever the processor offers (edc_checksum uses
// carry-less multiplication for whole sectors where the processor has it).
[[nodiscard]] std::uint32_t edc_checksum_with_tables(std::span<const std::uint8_t> bytes);

} // namespace cd
