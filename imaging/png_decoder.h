// Our own decoder for the one PNG flavour the program ships: 8-bit RGBA, not interlaced.
#pragma once

#include "imaging/image.h"

#include <cstdint>
#include <span>

namespace imaging {

// Decodes a complete PNG file held in memory. Checks the signature, every chunk's
// length and CRC, requires IHDR first with bit depth 8, colour type 6 (RGBA), no
// interlacing, then IDAT data that inflates to exactly the expected scanlines, and
// a final IEND. Anything else throws DecodeError.
[[nodiscard]] Image decode_png(std::span<const std::uint8_t> file);

} // namespace imaging
