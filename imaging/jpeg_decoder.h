// JPEG pictures decoded with libjpeg.
#pragma once

#include "imaging/image.h"

#include <cstdint>
#include <span>

namespace imaging {

// Decodes a complete baseline or progressive JPEG file held in memory to RGBA
// (alpha 255). Greyscale and YCbCr pictures are converted to RGB by libjpeg.
// Corrupt or truncated data throws DecodeError with libjpeg's own message.
[[nodiscard]] Image decode_jpeg(std::span<const std::uint8_t> file);

} // namespace imaging
