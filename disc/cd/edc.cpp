#include "cd/edc.h"

#include <array>
#include <cstddef>

namespace cd {

namespace {

constexpr std::uint32_t kReflectedPolynomial = 0xD8018001u;
constexpr std::size_t kSlices = 8;

using SliceTables = std::array<std::array<std::uint32_t, 256>, kSlices>;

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

} // namespace

std::uint32_t edc_checksum(std::span<const std::uint8_t> bytes) {
    std::uint32_t crc = 0;
    const std::uint8_t* p = bytes.data();
    std::size_t left = bytes.size();
    while (left >= kSlices) {
        const std::uint32_t low = crc ^ (static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                                         (static_cast<std::uint32_t>(p[2]) << 16) |
                                         (static_cast<std::uint32_t>(p[3]) << 24));
        crc = kTables[7][low & 0xFFu] ^ kTables[6][(low >> 8) & 0xFFu] ^ kTables[5][(low >> 16) & 0xFFu] ^
              kTables[4][low >> 24] ^ kTables[3][p[4]] ^ kTables[2][p[5]] ^ kTables[1][p[6]] ^ kTables[0][p[7]];
        p += kSlices;
        left -= kSlices;
    }
    while (left-- > 0)
        crc = (crc >> 8) ^ kTables[0][(crc ^ *p++) & 0xFFu];
    return crc;
}

} // namespace cd
