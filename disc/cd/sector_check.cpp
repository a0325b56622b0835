/*
 * Checks one stored sector by its layout: check() makes sure the span is long enough, and for raw
 * layouts also demands the sync pattern and the right mode byte. It then hands the sector to the
 * mode 1 or mode 2 check. Those compare the stored little-endian EDC with one computed over the
 * bytes it covers and ask check_ecc about the P and Q syndromes, OR-ing fault bits together.
 * User-data-only sectors have no codes, so they pass once they are long enough.
 */
#include "cd/sector_check.h"

#include <algorithm>

#include "cd/cd_layout.h"
#include "cd/edc.h"
#include "cd/mode2_sector.h"
#include "common/byte_order.h"

namespace cd {

namespace {

constexpr std::array<std::uint8_t, kRawSyncSize> kSyncPattern{0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                              0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
// The mode byte is the last of the four header bytes after the sync: 12 + 3 = 15.
constexpr std::size_t kRawModeOffset = kRawSyncSize + 3;
constexpr std::size_t kRawBodyOffset = kRawSyncSize + kRawHeaderSize;

// Submode bit 5: form 2 (2324 bytes of user data, an optional EDC and no ECC).
constexpr std::uint8_t kSubmodeForm2 = 0x20;
constexpr std::size_t kSubmodeOffset = 2;
constexpr std::size_t kForm2EdcOffset = 2332;

// Mode 1: the EDC covers sync, header and data; eight zero bytes come before the parity.
constexpr std::size_t kMode1EdcOffset = kRawBodyOffset + kIsoSectorSize;

bool has_sync(const std::uint8_t* raw) {
    return std::equal(kSyncPattern.begin(), kSyncPattern.end(), raw);
}

} // namespace

std::size_t checked_bytes(StoredSectorLayout layout) {
    switch (layout) {
    case StoredSectorLayout::user_data_only:
        return kIsoSectorSize;
    case StoredSectorLayout::mode2:
        return kMode2SectorSize;
    case StoredSectorLayout::raw_mode1:
    case StoredSectorLayout::raw_mode2:
        return kRawSectorSize;
    }
    // Reached only for a value outside the enum's named layouts.
    return kRawSectorSize;
}

unsigned SectorChecker::check(StoredSectorLayout layout, std::span<const std::uint8_t> stored) {
    // A span that is too short is reported as a bad sync, and this also keeps every later read
    // inside the span.
    if (stored.size() < checked_bytes(layout))
        return kSectorBadSync;
    switch (layout) {
    case StoredSectorLayout::user_data_only:
        return kSectorSound;
    case StoredSectorLayout::mode2:
        return check_mode2_body(stored.data());
    case StoredSectorLayout::raw_mode1:
        if (!has_sync(stored.data()) || stored[kRawModeOffset] != 1)
            return kSectorBadSync;
        return check_mode1_raw(stored.data());
    case StoredSectorLayout::raw_mode2:
        if (!has_sync(stored.data()) || stored[kRawModeOffset] != 2)
            return kSectorBadSync;
        return check_mode2_body(stored.data() + kRawBodyOffset);
    }
    return kSectorSound;
}

unsigned SectorChecker::check_mode2_body(const std::uint8_t* body) {
    // Form 2 carries no ECC, so only its EDC over body bytes [0, 2332) is checked.
    if ((body[kSubmodeOffset] & kSubmodeForm2) != 0) {
        const std::uint32_t stored_edc = disc::get_le32(body + kForm2EdcOffset);
        // Form 2 sectors may leave the EDC out (zero).
        if (stored_edc != 0 && edc_checksum(std::span<const std::uint8_t>(body, kForm2EdcOffset)) != stored_edc)
            return kSectorBadEdc;
        return kSectorSound;
    }
    unsigned faults = kSectorSound;
    if (edc_checksum(std::span<const std::uint8_t>(body, kMode2EdcOffset)) != disc::get_le32(body + kMode2EdcOffset))
        faults |= kSectorBadEdc;
    // The parity treats the header as zero in mode 2.
    constexpr std::array<std::uint8_t, kRawHeaderSize> kZeroHeader{};
    return faults | check_ecc(kZeroHeader.data(), body);
}

unsigned SectorChecker::check_mode1_raw(const std::uint8_t* raw) {
    unsigned faults = kSectorSound;
    if (edc_checksum(std::span<const std::uint8_t>(raw, kMode1EdcOffset)) != disc::get_le32(raw + kMode1EdcOffset))
        faults |= kSectorBadEdc;
    // Mode 1 parity covers the real header, which follows the 12 sync bytes, together with the
    // data after it.
    return faults | check_ecc(raw + kRawSyncSize, raw + kRawBodyOffset);
}

unsigned SectorChecker::check_ecc(const std::uint8_t* header, const std::uint8_t* body) {
    const std::span<const std::uint8_t, kEccHeaderSize> header_bytes(header, kEccHeaderSize);
    const std::span<const std::uint8_t, kEccBlockSize - kEccHeaderSize> body_bytes(body, kEccBlockSize - kEccHeaderSize);
    unsigned faults = kSectorSound;
    if (!ecc_p_syndromes_zero(header_bytes, body_bytes))
        faults |= kSectorBadEccP;
    if (!ecc_q_syndromes_zero(header_bytes, body_bytes))
        faults |= kSectorBadEccQ;
    return faults;
}

} // namespace cd
