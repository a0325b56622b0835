/*
 * Tests decode_jpeg against pictures made on the spot with libjpeg, against the shipped asset
 * pictures, and against damaged files. The valid cases encode a solid colour at a given size,
 * colour model and progression, then check the decoded size, each colour within a small tolerance,
 * and an opaque alpha. Each corrupt case builds a bad file and expects a DecodeError whose message
 * starts with "JPEG: " and says more. Further tests cover the size limit and show that a failed
 * decode leaves the decoder usable for the next call.
 */
#include "imaging/jpeg_decoder.h"

#include "asset_files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <jpeglib.h>

namespace imaging {
namespace {

// Names a parameterised case after its table entry.
template <class Case>
std::string case_name(const ::testing::TestParamInfo<Case>& param) {
    // gtest appends this to the test name, so every table entry needs a distinct name made of
    // letters, digits and underscores.
    return param.param.name;
}

using Bytes = std::vector<std::uint8_t>;

struct JpegSettings {
    int width = 8;
    int height = 8;
    int components = 3; // 3: RGB input, 1: greyscale
    bool progressive = false;
    // A greyscale picture is written with red only, and the decoded picture is expected to carry
    // that value in all three channels.
    std::uint8_t red = 0, green = 0, blue = 0; // the solid colour (grey: red)
};

// Encodes a solid-coloured picture with libjpeg into memory.
Bytes encode_jpeg(const JpegSettings& settings) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    // The standard error manager's default error exit ends the process instead of throwing, so a
    // bad setting here stops the whole test run.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // jpeg_mem_dest allocates and grows the buffer itself, and size is final only after
    // jpeg_finish_compress. That is why out is copied after that call and the buffer is released
    // with free.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(settings.width);
    info.image_height = static_cast<JDIMENSION>(settings.height);
    info.input_components = settings.components;
    info.in_color_space = settings.components == 3 ? JCS_RGB : JCS_GRAYSCALE;
    // jpeg_set_defaults reads in_color_space, so the size and colour fields have to be set first.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 95, TRUE);
    if (settings.progressive)
        jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    // One row is enough for every scanline because the picture is a single colour.
    Bytes row(static_cast<std::size_t>(settings.width * settings.components));
    for (std::size_t x = 0; x < static_cast<std::size_t>(settings.width); ++x) {
        if (settings.components == 3) {
            row[x * 3] = settings.red;
            row[x * 3 + 1] = settings.green;
            row[x * 3 + 2] = settings.blue;
        } else {
            row[x] = settings.red;
        }
    }
    // next_scanline goes up by one with each jpeg_write_scanlines call, so exactly height rows are
    // written.
    while (info.next_scanline < info.image_height) {
        JSAMPROW pointer = row.data();
        jpeg_write_scanlines(&info, &pointer, 1);
    }
    jpeg_finish_compress(&info);
    Bytes out(buffer, buffer + size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return out;
}

struct ValidCase {
    const char* name;
    JpegSettings settings;
};

class JpegValid : public ::testing::TestWithParam<ValidCase> {};

TEST_P(JpegValid, DecodesSizeAndColourToRgba) {
    const JpegSettings& s = GetParam().settings;
    const Image image = decode_jpeg(encode_jpeg(s));
    ASSERT_EQ(image.width, s.width);
    ASSERT_EQ(image.height, s.height);
    ASSERT_EQ(image.rgba.size(), static_cast<std::size_t>(s.width * s.height * 4));
    const int expected_green = s.components == 3 ? s.green : s.red;
    const int expected_blue = s.components == 3 ? s.blue : s.red;
    for (std::size_t i = 0; i < image.rgba.size(); i += 4) {
        // A solid picture survives lossy coding within a few steps.
        ASSERT_NEAR(image.rgba[i], s.red, 4) << "pixel " << i / 4;
        ASSERT_NEAR(image.rgba[i + 1], expected_green, 4) << "pixel " << i / 4;
        ASSERT_NEAR(image.rgba[i + 2], expected_blue, 4) << "pixel " << i / 4;
        // JPEG has no alpha, so the decoder must fill in fully opaque.
        ASSERT_EQ(image.rgba[i + 3], 255) << "pixel " << i / 4;
    }
}

// OddSize (17 by 9) is not a multiple of the 8-pixel block and OnePixel is smaller than one block,
// so both check that block padding does not show up in the decoded size.
INSTANTIATE_TEST_SUITE_P(
    Table, JpegValid,
    ::testing::Values(ValidCase{"Baseline", {16, 16, 3, false, 200, 40, 90}},
                      ValidCase{"OddSize", {17, 9, 3, false, 30, 180, 220}},
                      ValidCase{"Progressive", {24, 40, 3, true, 250, 250, 10}},
                      ValidCase{"Greyscale", {12, 5, 1, false, 128, 0, 0}},
                      ValidCase{"OnePixel", {1, 1, 3, false, 0, 0, 255}}),
    case_name<ValidCase>);

TEST(JpegDecoder, DecodesTheShippedPicturesAtTheirSizes) {
    struct Asset {
        const char* name;
        int width;
        int height;
    };
    // These are the known pixel sizes of the committed files.
    for (const Asset& asset : {Asset{"side.jpg", 165, 189}, Asset{"about_logo.jpg", 400, 150}}) {
        SCOPED_TRACE(asset.name);
        const Image image = decode_jpeg(test_support::read_asset(asset.name));
        EXPECT_EQ(image.width, asset.width);
        EXPECT_EQ(image.height, asset.height);
        EXPECT_EQ(image.rgba.size(), static_cast<std::size_t>(asset.width * asset.height * 4));
    }
}

Bytes truncated(Bytes file, std::size_t keep) {
    file.resize(keep);
    return file;
}

struct CorruptCase {
    const char* name;
    Bytes (*make)();
};

Bytes shipped_side() { return test_support::read_asset("side.jpg"); }

// Each case builds its bytes only when it runs, so a missing asset fails only the cases that read
// it.
const CorruptCase kCorruptCases[] = {
    {"Empty", [] { return Bytes{}; }},
    {"NotAJpeg", [] { return Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 0}; }},
    {"StartMarkerOnly", [] { return Bytes{0xFF, 0xD8}; }},
    {"CutInTheHeader", [] { return truncated(shipped_side(), 100); }},
    {"CutInTheScan", [] { return truncated(shipped_side(), shipped_side().size() / 2); }},
    {"MissingEndMarker", [] { return truncated(shipped_side(), shipped_side().size() - 2); }},
    {"ZeroHeight",
     [] {
         // The default settings give an 8 by 8 RGB baseline picture, whose frame header uses the
         // FFC0 marker.
         Bytes file = encode_jpeg({});
         // The frame header (FFC0): length(2) precision(1) height(2) width(2).
         for (std::size_t i = 0; i + 1 < file.size(); ++i) {
             // Counting from the FF, i+2 and i+3 hold the length, i+4 the precision, and i+5 and
             // i+6 the height, so the height becomes zero and the width is left as it was.
             if (file[i] == 0xFF && file[i + 1] == 0xC0) {
                 file[i + 5] = 0;
                 file[i + 6] = 0;
                 break;
             }
         }
         return file;
     }},
};

class JpegCorrupt : public ::testing::TestWithParam<CorruptCase> {};

TEST_P(JpegCorrupt, ThrowsDecodeErrorNamingJpeg) {
    const Bytes file = GetParam().make();
    try {
        (void)decode_jpeg(file);
        // This sits inside the try, so the case passes only through the DecodeError handler; any
        // other exception escapes to gtest and is reported as a failure.
        FAIL() << "decoded without an error";
    } catch (const DecodeError& error) {
        EXPECT_THAT(error.what(), ::testing::StartsWith("JPEG: "));
        // The message must say more than the bare prefix.
        EXPECT_GT(std::string(error.what()).size(), std::string("JPEG: ").size());
    }
}

INSTANTIATE_TEST_SUITE_P(Table, JpegCorrupt, ::testing::ValuesIn(kCorruptCases),
                         case_name<CorruptCase>);

TEST(JpegDecoder, RefusesAPictureLargerThanTheLimitBeforeDecodingIt) {
    JpegSettings wide;
    // 4097 is one past the limit named in the expected message. A single row keeps the file small,
    // so the refusal has to come from the width in the header.
    wide.width = 4097;
    wide.height = 1;
    EXPECT_THAT([&] { (void)decode_jpeg(encode_jpeg(wide)); },
                ::testing::ThrowsMessage<DecodeError>(::testing::HasSubstr("larger than 4096")));
}

TEST(JpegDecoder, DecodesAgainAfterAnError) {
    // The first call fails in the header and the second decodes the whole file, so nothing left
    // over from the failure may affect the next decode.
    EXPECT_THROW((void)decode_jpeg(truncated(shipped_side(), 100)), DecodeError);
    EXPECT_EQ(decode_jpeg(shipped_side()).width, 165);
}

} // namespace
} // namespace imaging
