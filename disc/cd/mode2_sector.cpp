#include "cd/mode2_sector.h"

#include <cstring>

#include "cd/edc.h"
#include "common/byte_order.h"

namespace cd {

namespace {

constexpr std::size_t kHeaderSize = 4;
static_assert(kHeaderSize + kMode2SectorSize == kEccBlockSize);
static_assert(kHeaderSize + kMode2EccPOffset == kEccPOffset);
static_assert(kHeaderSize + kMode2EccQOffset == kEccQOffset);
static_assert(kMode2UserDataOffset + kIsoSectorSize == kMode2EdcOffset);

// File 0, channel 0, submode data form 1, coding 0; the subheader is stored twice.
void put_subheader(std::uint8_t* p) {
    for (std::size_t copy = 0; copy < 2; ++copy) {
        std::uint8_t* half = p + 4 * copy;
        half[0] = 0; // file number
        half[1] = 0; // channel number
        half[2] = kSubmodeDataForm1;
        half[3] = 0; // coding information
    }
}

} // namespace

void Mode2Form1Encoder::encode(std::span<const std::uint8_t, kIsoSectorSize> user_data,
                               std::span<std::uint8_t, kMode2SectorSize> sector) {
    std::uint8_t* stored = block_.data() + kHeaderSize;
    put_subheader(stored);
    std::memcpy(stored + kMode2UserDataOffset, user_data.data(), kIsoSectorSize);
    const std::uint32_t edc = edc_checksum(std::span<const std::uint8_t>(stored, kMode2EdcOffset));
    disc::put_le32(stored + kMode2EdcOffset, edc);
    compute_ecc(block_);
    std::memcpy(sector.data(), stored, kMode2SectorSize);
}

} // namespace cd
