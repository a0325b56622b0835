// Mode 2 form 1 sectors as the CDI container stores them: 2336 bytes from the subheader
// on (the 12-byte sync and the 4-byte header are not stored).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "cd/cd_layout.h"
#include "cd/ecc.h"

namespace cd {

inline constexpr std::size_t kSubheaderSize = 8;
inline constexpr std::size_t kMode2UserDataOffset = 8;
inline constexpr std::size_t kMode2EdcOffset = 2056;
inline constexpr std::size_t kMode2EccPOffset = 2060;
inline constexpr std::size_t kMode2EccQOffset = 2232;

// Submode bit 3: data; bit 5 (form 2) clear: form 1.
inline constexpr std::uint8_t kSubmodeDataForm1 = 0x08;

// The instruction sets the encoder can use, slowest first. Every path gives the same bytes;
// `portable` (table look-ups and plain code) is the reference the others are tested against.
enum class EncoderPath {
    portable,
    sse2,   // x86: Q parity from the transposed block; the EDC folded with PCLMULQDQ where present
    avx2,   // the same with 32-byte vectors (x86 but 64-bit Windows)
    avx2_vpclmulqdq, // and the EDC folded 32 bytes at a time, in one pass that copies the user data
    avx512, // x86-64 outside Windows: AVX-512 BW, GFNI and VPCLMULQDQ, one pass over the user data
};

// The paths this build has and this processor runs, slowest first.
[[nodiscard]] std::vector<EncoderPath> runnable_encoder_paths();

// Encodes mode 2 form 1 sectors: subheader, user data, EDC, and the P and Q parity.
class Mode2Form1Encoder {
  public:
    // The fastest path the processor runs.
    Mode2Form1Encoder();
    // That path; it must be one of runnable_encoder_paths().
    explicit Mode2Form1Encoder(EncoderPath path);

    // The whole sector from its user data (which must not overlap the sector).
    void encode(std::span<const std::uint8_t, kIsoSectorSize> user_data,
                std::span<std::uint8_t, kMode2SectorSize> sector) const;
    // The same with the user data already in place at kMode2UserDataOffset.
    void encode_in_place(std::span<std::uint8_t, kMode2SectorSize> sector) const;

  private:
    using EncodeSector = void (*)(const std::uint8_t* user_data, std::uint8_t* sector);
    EncodeSector encode_;
};

} // namespace cd
