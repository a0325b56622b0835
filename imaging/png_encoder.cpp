// PNG writing for the pictures we hand out (a logo read from an IP.BIN): chunks written
// field by field, the scanlines compressed with zlib.
#include "imaging/png_encoder.h"

#include "imaging/picture_limits.h"

#include "common/byte_order.h"

#include <zlib.h>

#include <array>
#include <cstddef>
#include <limits>
#include <stdexcept>
#include <string_view>

namespace imaging {
namespace {

constexpr std::array<std::uint8_t, 8> kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::uint8_t kBitDepth = 8;
constexpr std::uint8_t kColourTypeRgba = 6;
constexpr std::size_t kBytesPerPixel = 4;
constexpr std::uint8_t kFilterNone = 0;

// length, type, data, CRC over type and data
void append_chunk(std::vector<std::uint8_t>& file, std::string_view type, const std::vector<std::uint8_t>& data) {
    std::array<std::uint8_t, 4> field{};
    disc::put_be32(field.data(), static_cast<std::uint32_t>(data.size()));
    file.insert(file.end(), field.begin(), field.end());
    const std::size_t type_start = file.size();
    file.insert(file.end(), type.begin(), type.end());
    file.insert(file.end(), data.begin(), data.end());
    const uLong crc = crc32_z(crc32(0L, Z_NULL, 0), file.data() + type_start, file.size() - type_start);
    disc::put_be32(field.data(), static_cast<std::uint32_t>(crc));
    file.insert(file.end(), field.begin(), field.end());
}

std::vector<std::uint8_t> header_data(const Image& image) {
    std::vector<std::uint8_t> data(13, 0);
    disc::put_be32(data.data(), static_cast<std::uint32_t>(image.width));
    disc::put_be32(data.data() + 4, static_cast<std::uint32_t>(image.height));
    data[8] = kBitDepth;
    data[9] = kColourTypeRgba;
    // compression method, filter method and interlace method 0
    return data;
}

std::vector<std::uint8_t> compressed_scanlines(const Image& image) {
    const std::size_t row_bytes = static_cast<std::size_t>(image.width) * kBytesPerPixel;
    std::vector<std::uint8_t> raw;
    raw.reserve((row_bytes + 1) * static_cast<std::size_t>(image.height));
    for (std::size_t y = 0; y < static_cast<std::size_t>(image.height); ++y) {
        raw.push_back(kFilterNone);
        const auto row = image.rgba.begin() + static_cast<std::ptrdiff_t>(y * row_bytes);
        raw.insert(raw.end(), row, row + static_cast<std::ptrdiff_t>(row_bytes));
    }
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::vector<std::uint8_t> compressed(size);
    if (compress2(compressed.data(), &size, raw.data(), static_cast<uLong>(raw.size()), Z_BEST_COMPRESSION) != Z_OK)
        throw std::runtime_error("PNG: the picture could not be compressed");
    compressed.resize(size);
    return compressed;
}

} // namespace

std::vector<std::uint8_t> encode_png(const Image& image) {
    if (image.width <= 0 || image.height <= 0 || image.width > kMaxPictureSide || image.height > kMaxPictureSide ||
        image.rgba.size() != static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) *
                                 kBytesPerPixel)
        throw std::invalid_argument("PNG: the picture's size does not match its pixels");
    std::vector<std::uint8_t> file(kSignature.begin(), kSignature.end());
    append_chunk(file, "IHDR", header_data(image));
    append_chunk(file, "IDAT", compressed_scanlines(image));
    append_chunk(file, "IEND", {});
    return file;
}

} // namespace imaging
