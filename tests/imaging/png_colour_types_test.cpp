// The colour types image editors save besides RGBA (grey, RGB, grey with alpha, palette, at
// their bit depths, with tRNS transparency), from scanlines written out by hand here.
#include "imaging/png_decoder.h"

#include "png_test_writer.h"

#include <gtest/gtest.h>

#include <string>

namespace imaging {
namespace {

using test_support::append;
using test_support::Bytes;
using test_support::ihdr_data;
using test_support::png_chunk;
using test_support::png_signature;
using test_support::zlib_compress;

struct ColourCase {
    const char* name;
    std::uint32_t width;
    std::uint32_t height;
    std::uint8_t depth;
    std::uint8_t colour_type;
    std::vector<Bytes> before_data; // PLTE and tRNS chunk bodies, in order (empty: none)
    Bytes scanlines;                // filter byte and samples of each row
    Bytes rgba;                     // what the decoder must give
};

Bytes file_of(const ColourCase& c) {
    Bytes file = png_signature();
    append(file, png_chunk("IHDR", ihdr_data(c.width, c.height, c.depth, c.colour_type)));
    for (std::size_t i = 0; i < c.before_data.size(); ++i)
        append(file, png_chunk(i == 0 && c.colour_type != 0 && c.colour_type != 2 ? "PLTE" : "tRNS", c.before_data[i]));
    append(file, png_chunk("IDAT", zlib_compress(c.scanlines)));
    append(file, png_chunk("IEND", {}));
    return file;
}

const ColourCase kCases[] = {
    {"Grey8WithTransparentGrey", 3, 1, 8, 0, {Bytes{0, 128}}, {0, 0, 128, 255},
     {0, 0, 0, 255, 128, 128, 128, 0, 255, 255, 255, 255}},
    {"Grey1", 10, 1, 1, 0, {}, {0, 0b10110000, 0b01000000},
     {255, 255, 255, 255, 0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255, 0, 0, 0, 255,
      0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255, 255}},
    {"Grey2", 3, 1, 2, 0, {}, {0, 0b00011011}, {0, 0, 0, 255, 85, 85, 85, 255, 170, 170, 170, 255}},
    {"Grey4WithTransparentGrey", 2, 1, 4, 0, {Bytes{0, 15}}, {0, 0xF7}, {255, 255, 255, 0, 119, 119, 119, 255}},
    {"Rgb8WithTransparentColour", 2, 1, 8, 2, {Bytes{0, 1, 0, 2, 0, 3}}, {0, 1, 2, 3, 1, 2, 4},
     {1, 2, 3, 0, 1, 2, 4, 255}},
    {"GreyAlpha8", 2, 1, 8, 4, {}, {0, 10, 20, 30, 40}, {10, 10, 10, 20, 30, 30, 30, 40}},
    {"Palette8WithPartialTransparency", 3, 1, 8, 3, {Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9}, Bytes{0x80}}, {0, 2, 0, 1},
     {7, 8, 9, 255, 1, 2, 3, 0x80, 4, 5, 6, 255}},
    {"Palette1", 9, 1, 1, 3, {Bytes{0, 0, 0, 250, 251, 252}}, {0, 0b01000000, 0b10000000},
     {0, 0, 0, 255, 250, 251, 252, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255,
      0, 0, 0, 255, 250, 251, 252, 255}},
    {"Palette2", 3, 1, 2, 3, {Bytes{1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4}}, {0, 0b11100100},
     {4, 4, 4, 255, 3, 3, 3, 255, 2, 2, 2, 255}},
    // Three rows: unfiltered, "up" over the 4-bit indices, and "sub" a byte at a time.
    {"Palette4Filtered", 3, 3, 4, 3, {Bytes{10, 10, 10, 20, 20, 20, 30, 30, 30}},
     {0, 0x12, 0x00, 2, 0x00, 0x10, 1, 0x01, 0x01},
     {20, 20, 20, 255, 30, 30, 30, 255, 10, 10, 10, 255, 20, 20, 20, 255, 30, 30, 30, 255, 20, 20, 20, 255,
      10, 10, 10, 255, 20, 20, 20, 255, 10, 10, 10, 255}},
};

class PngColourTypes : public ::testing::TestWithParam<ColourCase> {};

TEST_P(PngColourTypes, DecodeToRgba) {
    const ColourCase& c = GetParam();
    const Image image = decode_png(file_of(c));
    EXPECT_EQ(image.width, static_cast<int>(c.width));
    EXPECT_EQ(image.height, static_cast<int>(c.height));
    EXPECT_EQ(image.rgba, c.rgba);
}

INSTANTIATE_TEST_SUITE_P(Table, PngColourTypes, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ColourCase>& param) { return std::string(param.param.name); });

} // namespace
} // namespace imaging
