// The PNG writer: what it writes reads back through our decoder pixel for pixel, its chunks
// are what the format asks (checked by hand here, and by zlib itself in tests/ipbin), and the
// same picture always gives the same bytes.
#include "imaging/png_decoder.h"
#include "imaging/png_encoder.h"

#include "png_test_writer.h"

#include "common/byte_order.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace imaging {
namespace {

using test_support::pattern_image;

TEST(PngEncoder, ReadsBackThroughTheDecoder) {
    for (const auto& [width, height] : {std::pair{1, 1}, std::pair{3, 2}, std::pair{320, 90}, std::pair{17, 300}}) {
        const Image picture = pattern_image(width, height, static_cast<std::uint32_t>(width * 31 + height));
        const Image decoded = decode_png(encode_png(picture));
        EXPECT_EQ(decoded.width, width);
        EXPECT_EQ(decoded.height, height);
        EXPECT_EQ(decoded.rgba, picture.rgba) << width << " x " << height;
    }
}

TEST(PngEncoder, SignatureHeaderAndEndAsTheFormatSays) {
    const std::vector<std::uint8_t> file = encode_png(pattern_image(5, 4, 7));
    const std::vector<std::uint8_t> signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    ASSERT_GT(file.size(), 8u + 25u + 12u);
    EXPECT_TRUE(std::equal(signature.begin(), signature.end(), file.begin()));
    // IHDR: length 13, 5 x 4, depth 8, colour type 6, methods 0.
    EXPECT_EQ(disc::get_be32(file.data() + 8), 13u);
    EXPECT_EQ(std::string(file.begin() + 12, file.begin() + 16), "IHDR");
    EXPECT_EQ(disc::get_be32(file.data() + 16), 5u);
    EXPECT_EQ(disc::get_be32(file.data() + 20), 4u);
    EXPECT_EQ(std::vector<std::uint8_t>(file.begin() + 24, file.begin() + 29), (std::vector<std::uint8_t>{8, 6, 0, 0, 0}));
    // The file ends with an empty IEND and its fixed CRC.
    const std::vector<std::uint8_t> iend = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
    EXPECT_TRUE(std::equal(iend.begin(), iend.end(), file.end() - 12));
}

TEST(PngEncoder, SamePictureSameBytes) {
    const Image picture = pattern_image(40, 30, 99);
    EXPECT_EQ(encode_png(picture), encode_png(picture));
}

TEST(PngEncoder, RefusesPixelsThatDoNotMatchTheSize) {
    Image picture = pattern_image(4, 4, 1);
    picture.rgba.pop_back();
    EXPECT_THROW((void)encode_png(picture), std::invalid_argument);
    EXPECT_THROW((void)encode_png(Image{}), std::invalid_argument);
}

} // namespace
} // namespace imaging
