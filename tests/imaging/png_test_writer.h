// Builds PNG files for the decoder tests, piece by piece, so that each test can
// damage exactly the piece it is about. Independent of the decoder's own code.
#pragma once

#include "imaging/image.h"

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace imaging::test_support {

using Bytes = std::vector<std::uint8_t>;

Bytes png_signature();
// length, type, data, CRC over type and data
Bytes png_chunk(std::string_view type, std::span<const std::uint8_t> data);
Bytes ihdr_data(std::uint32_t width, std::uint32_t height, std::uint8_t bit_depth = 8,
                std::uint8_t colour_type = 6, std::uint8_t interlace = 0);
// The raw scanlines of an RGBA picture, row y filtered with filters[y] (0 to 4).
Bytes filtered_scanlines(const Image& image, std::span<const std::uint8_t> filters);
Bytes zlib_compress(std::span<const std::uint8_t> data);

// A picture of the given size whose bytes follow a fixed pseudo-random sequence.
Image pattern_image(int width, int height, std::uint32_t seed);

// A complete, valid file: signature, IHDR, one IDAT per `idat_parts` slice, IEND.
Bytes make_png(const Image& image, std::span<const std::uint8_t> filters, int idat_parts = 1);

void append(Bytes& to, std::span<const std::uint8_t> from);

} // namespace imaging::test_support
