// Our own PNG decoder: the program's pictures (8-bit RGBA) and the logos users give ipbin (also
// RGB, grey with or without alpha, and palette pictures, as image editors save them).
#pragma once

#include "imaging/image.h"

#include <cstdint>
#include <span>

namespace imaging {

// Decodes a complete PNG file held in memory into 8-bit RGBA. Checks the signature, every
// chunk's length and CRC, requires IHDR first (8 bits a sample, or 1, 2 or 4 for grey and
// palette pictures; not interlaced), the palette before the image data of a palette picture,
// then IDAT data that inflates to exactly the expected scanlines, and a final IEND. tRNS gives
// palette entries their alpha, or makes one grey or RGB value transparent. Anything else throws
// DecodeError.
[[nodiscard]] Image decode_png(std::span<const std::uint8_t> file);

} // namespace imaging
