// The console's MR picture format, which an IP.BIN's bootstrap shows as the boot logo:
//   "MR", then seven little-endian 32-bit values: total size, 0, data offset (30 + 4 x colours),
//   width, height, 0, colours; the palette, 4 bytes a colour (blue, green, red, 0); then the
//   palette indices row by row, run-length encoded:
//     a byte below 0x80          one pixel of that index
//     0x80 | n, v  (n 2..0x7F)   n pixels of v
//     0x81, n, v   (n 0x80..0xFF) n pixels of v
//     0x82, n, v   (n >= 0x80)   0x100 + (n - 0x80) pixels of v
// Indices are below 0x80, so a picture has at most 128 colours; 0x82 followed by an index is the
// two-pixel run, followed by a byte of 0x80 or more the long one.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace ipbin {

inline constexpr std::size_t kMrHeaderSize = 30;
inline constexpr std::size_t kMrMaxColours = 128;
// Runs longer than this are written as several.
inline constexpr std::size_t kMrLongestRun = 0x17F;

struct MrColour {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    friend auto operator<=>(const MrColour&, const MrColour&) = default;
};

struct MrImage {
    int width = 0;
    int height = 0;
    std::vector<MrColour> palette;
    std::vector<std::uint8_t> pixels; // palette indices, row by row from the top
    // Pixels the data gave past the picture's end, left out: a last run that goes past it is cut
    // there, and whole runs after it are counted (some encoders write one pixel too many).
    std::size_t pixels_past_end = 0;
};

// What the header says.
struct MrHeader {
    std::uint32_t total_size = 0;
    std::uint32_t data_offset = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t colours = 0;
};

// Whether `bytes` begins with the two letters "MR".
[[nodiscard]] bool starts_with_mr_magic(std::span<const std::uint8_t> bytes);

// Reads and checks the header of an MR picture held in `bytes`: the magic, a total size that
// fits in `bytes` and holds the header and palette, 1 to 128 colours, the data offset that
// follows from them, and a width and height of 1 to 4096. Throws LogoError saying what is wrong.
[[nodiscard]] MrHeader read_mr_header(std::span<const std::uint8_t> bytes);

// Decodes a whole MR picture (its first total-size bytes; what follows them is not read).
// Every index must be within the palette and the data must give at least width x height pixels.
// A run that goes past the picture's end is cut there; the pixels left out, with those of the
// whole codes after it, are counted in pixels_past_end (bytes after them that do not read as
// pixels are ignored). Runs may continue from one row into the next. Throws LogoError.
[[nodiscard]] MrImage decode_mr(std::span<const std::uint8_t> bytes);

// Encodes a picture: 1 to 128 colours, indices within the palette (std::invalid_argument
// otherwise). Each row is encoded on its own, so no run crosses the end of a row. No size limit
// is applied here (see logo.h).
[[nodiscard]] std::vector<std::uint8_t> encode_mr(const MrImage& image);

} // namespace ipbin
