// PNG pictures decoded with libpng: the program's pictures and the logos users give ipbin, as
// image editors save them.
#pragma once

#include "imaging/image.h"

#include <cstdint>
#include <optional>
#include <span>

namespace imaging {

struct PictureSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The size the picture's header (IHDR, the first chunk) declares, read from its first 24 bytes
// before anything is decompressed; none when the file does not start with a PNG signature and an
// IHDR chunk. Nothing else is checked: decode_png judges the rest.
[[nodiscard]] std::optional<PictureSize> png_declared_size(std::span<const std::uint8_t> file);

// Decodes a complete PNG file held in memory into 8-bit RGBA: every standard form (grey, grey with
// alpha, RGB, RGBA, palette; 1 to 16 bits; interlaced or not). Sixteen-bit samples keep their high
// byte; tRNS gives palette entries their alpha, or makes one grey or RGB value transparent. Chunks
// other than IHDR, PLTE, tRNS, IDAT and IEND are skipped unread (their CRC aside), so colour
// profiles and gamma leave the pixels as stored. A picture larger than kMaxPictureSide on a side
// is refused before its pixels are read. Anything libpng refuses throws DecodeError
// ("PNG: " and libpng's reason).
[[nodiscard]] Image decode_png(std::span<const std::uint8_t> file);

} // namespace imaging
