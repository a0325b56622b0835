/*
 * Builds PNG files byte by byte for the decoder tests: the signature, chunks with a big-endian
 * length and a CRC from zlib's crc32, IHDR bodies, scanlines filtered from an RGBA picture row by
 * row, zlib compression at level 9, and a pseudo-random picture. make_png chains these into a
 * whole file and spreads the compressed stream over one or more IDAT chunks.
 */
#include "png_test_writer.h"

#include "common/byte_order.h"

#include <zlib.h>

#include <algorithm>

#include <cstdlib>
#include <stdexcept>

namespace imaging::test_support {
namespace {

// The predictor of the PNG standard's Paeth filter, written from its definition.
int paeth(int a, int b, int c) {
    // Ties go to a, then b: a = 0, b = 30, c = 10 gives p = 20, pa = 20, pb = 10 and pc = 10, so b
    // is chosen.
    const int p = a + b - c;
    const int pa = std::abs(p - a);
    const int pb = std::abs(p - b);
    const int pc = std::abs(p - c);
    if (pa <= pb && pa <= pc)
        return a;
    return pb <= pc ? b : c;
}

} // namespace

void append(Bytes& to, std::span<const std::uint8_t> from) { to.insert(to.end(), from.begin(), from.end()); }

Bytes png_signature() { return {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}; }

Bytes png_chunk(std::string_view type, std::span<const std::uint8_t> data) {
    constexpr std::size_t kLengthField = 4, kTypeField = 4, kCrcField = 4;
    // A chunk is 12 bytes of framing plus its data; an empty IEND is 12 bytes.
    Bytes chunk(kLengthField + kTypeField + data.size() + kCrcField);
    disc::put_be32(chunk.data(), static_cast<std::uint32_t>(data.size()));
    std::copy(type.begin(), type.end(), chunk.begin() + kLengthField);
    std::copy(data.begin(), data.end(), chunk.begin() + kLengthField + kTypeField);
    // The CRC covers the type and data but not the length; crc32(0, Z_NULL, 0) gives the starting
    // value.
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), chunk.data() + kLengthField,
                            static_cast<uInt>(kTypeField + data.size()));
    disc::put_be32(chunk.data() + kLengthField + kTypeField + data.size(), static_cast<std::uint32_t>(crc));
    return chunk;
}

Bytes ihdr_data(std::uint32_t width, std::uint32_t height, std::uint8_t bit_depth, std::uint8_t colour_type,
                std::uint8_t interlace) {
    Bytes data(13);
    disc::put_be32(data.data(), width);
    disc::put_be32(data.data() + 4, height);
    data[8] = bit_depth;
    data[9] = colour_type;
    data[10] = 0; // compression
    data[11] = 0; // filter method
    data[12] = interlace;
    return data;
}

Bytes filtered_scanlines(const Image& image, std::span<const std::uint8_t> filters) {
    // Four bytes per pixel, rows stored one after another in image.rgba.
    const std::size_t stride = static_cast<std::size_t>(image.width) * 4;
    Bytes out;
    for (std::size_t y = 0; y < static_cast<std::size_t>(image.height); ++y) {
        const std::uint8_t filter = filters[y];
        out.push_back(filter);
        const std::uint8_t* row = image.rgba.data() + y * stride;
        // Row 0 has no row above, so b and c are 0 there.
        const std::uint8_t* above_row = y > 0 ? row - stride : nullptr;
        for (std::size_t i = 0; i < stride; ++i) {
            // The left neighbour is the same channel of the previous pixel, 4 bytes back; the
            // first pixel of a row has 0.
            const int a = i >= 4 ? row[i - 4] : 0;
            const int b = above_row ? above_row[i] : 0;
            const int c = above_row && i >= 4 ? above_row[i - 4] : 0;
            int prediction = 0;
            switch (filter) {
            case 0: prediction = 0; break;
            case 1: prediction = a; break;
            case 2: prediction = b; break;
            // Integer division rounds down: a = 5, b = 8 predicts 6.
            case 3: prediction = (a + b) / 2; break;
            case 4: prediction = paeth(a, b, c); break;
            default: prediction = 0; break; // an invalid filter byte is written as is
            }
            // The difference wraps modulo 256: sample 0 with prediction 10 stores 246.
            out.push_back(static_cast<std::uint8_t>(row[i] - prediction));
        }
    }
    return out;
}

Bytes zlib_compress(std::span<const std::uint8_t> data) {
    // compressBound gives the worst-case size; compress2 writes the real size back into size,
    // which the resize then keeps.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    Bytes out(size);
    if (compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), 9) != Z_OK)
        throw std::runtime_error("compress2 failed");
    out.resize(size);
    return out;
}

Image pattern_image(int width, int height, std::uint32_t seed) {
    Image image;
    image.width = width;
    image.height = height;
    image.rgba.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    std::uint32_t state = seed;
    for (auto& byte : image.rgba) {
        // A linear congruential step; the top byte is taken because the low bits of such a
        // sequence repeat quickly.
        state = state * 1664525u + 1013904223u;
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    return image;
}

Bytes make_png(const Image& image, std::span<const std::uint8_t> filters, int idat_parts) {
    Bytes file = png_signature();
    append(file, png_chunk("IHDR", ihdr_data(static_cast<std::uint32_t>(image.width),
                                             static_cast<std::uint32_t>(image.height))));
    const Bytes compressed = zlib_compress(filtered_scanlines(image, filters));
    // The +1 keeps part above zero and the count at most idat_parts: 101 bytes in 5 parts gives
    // 21, slices 21, 21, 21, 21 and 17; 3 bytes in 5 parts gives three 1-byte slices.
    const std::size_t part = compressed.size() / static_cast<std::size_t>(idat_parts) + 1;
    for (std::size_t start = 0; start < compressed.size(); start += part) {
        const std::size_t length = std::min(part, compressed.size() - start);
        append(file, png_chunk("IDAT", std::span(compressed).subspan(start, length)));
    }
    append(file, png_chunk("IEND", {}));
    return file;
}

} // namespace imaging::test_support
