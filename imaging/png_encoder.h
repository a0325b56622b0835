// Writes pictures as PNG files with libpng: 8-bit RGBA, not interlaced.
#pragma once

#include "imaging/image.h"

#include <cstdint>
#include <vector>

namespace imaging {

// The whole file: signature, IHDR, the image data (zlib at its best compression, every row
// unfiltered), IEND. The same picture always gives the same bytes. Throws std::invalid_argument
// when the size does not match the pixels (or exceeds kMaxPictureSide).
[[nodiscard]] std::vector<std::uint8_t> encode_png(const Image& image);

} // namespace imaging
