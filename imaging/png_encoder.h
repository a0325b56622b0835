// Writes pictures as PNG files: 8-bit RGBA, not interlaced, the flavour our decoder reads.
#pragma once

#include "imaging/image.h"

#include <cstdint>
#include <vector>

namespace imaging {

// The whole file: signature, IHDR, one IDAT (zlib at its best compression, every row
// unfiltered), IEND. The same picture always gives the same bytes.
[[nodiscard]] std::vector<std::uint8_t> encode_png(const Image& image);

} // namespace imaging
