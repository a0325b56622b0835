// Device-independent bitmaps made from decoded pictures, and the raw bytes of resources.
#pragma once

#include "imaging/image.h"
#include "win/handles.h"

#include <windows.h>

#include <cstdint>
#include <span>

namespace win {

// The header of a 32-bit, top-down (first row first), uncompressed DIB of the given size.
[[nodiscard]] BITMAPINFO top_down_32bit_info(int width, int height);

// A 32-bit top-down DIB section holding `image`. With `premultiply` each colour is scaled by its
// alpha, the form GdiAlphaBlend expects; otherwise alpha is dropped.
[[nodiscard]] BitmapHandle dib_from_image(const imaging::Image& image, bool premultiply);

// The bytes of a resource of the running executable; throws when it is missing.
[[nodiscard]] std::span<const std::uint8_t> resource_bytes(int id, const wchar_t* type);

} // namespace win
