// Logos: pictures turned into palette images within the limits (each refusal naming the limit
// and the picture's own figure), MR files taken as they are, and the logo area of an IP.BIN.
#include "ipbin/logo.h"
#include "ipbin/logo_error.h"

#include "imaging/png_encoder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace ipbin {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A picture whose pixel i has colour colour_of(i) (red, green, blue, alpha).
template <class ColourOf> imaging::Image picture(int width, int height, ColourOf colour_of) {
    // Pixels go row by row, four bytes each, so rgba ends up width * height * 4 bytes long.
    imaging::Image image;
    image.width = width;
    image.height = height;
    for (int i = 0; i < width * height; ++i) {
        const std::array<std::uint8_t, 4> rgba = colour_of(i);
        image.rgba.insert(image.rgba.end(), rgba.begin(), rgba.end());
    }
    return image;
}

// An opaque grey. The level is cast to uint8_t, so callers keep it within 0 to 255.
std::array<std::uint8_t, 4> grey(int level) {
    const auto v = static_cast<std::uint8_t>(level);
    return {v, v, v, 255};
}

// The picture is encoded as PNG and passed to logo_from_file, the same path a picture file takes.
// The result is the LogoError message, or "accepted" when nothing is thrown. Any other exception
// passes through to the test.
std::string refusal(const imaging::Image& image) {
    try {
        (void)logo_from_file(imaging::encode_png(image));
    } catch (const LogoError& error) {
        return error.what();
    }
    return "accepted";
}

TEST(LogoFromPicture, PaletteInOrderOfAppearanceAndTransparencyAsTheConsoleShowsIt) {
    const imaging::Image image = picture(4, 2, [](int i) -> std::array<std::uint8_t, 4> {
        switch (i) {
        case 0:
            return {10, 20, 30, 255};
        case 1:
            return {1, 2, 3, 0}; // transparent
        case 2:
            return {10, 20, 30, 200}; // partly transparent: blended over #C0C0C0
        case 3:
            return {200, 0, 0, 127}; // about half
        case 4:
            return {250, 250, 250, 1}; // all but transparent: blends to the transparent colour
        default:
            return {0, 0, 255, 255};
        }
    });
    // Pixel 3 at alpha 127 blends to (200 * 127 + 192 * 128 + 127) / 255 = 196 for red and (192 *
    // 128 + 127) / 255 = 96 for green and blue. Pixel 4 at alpha 1 gives 192 on every channel, the
    // transparent colour, so no new entry is made for it.
    const MrImage logo = logo_from_picture(image);
    // (10 * 200 + 192 * 55 + 127) / 255 = 49, (20 * 200 + 192 * 55 + 127) / 255 = 57, ...
    EXPECT_EQ(logo.palette, (std::vector<MrColour>{
                                {10, 20, 30}, kTransparentColour, {49, 57, 65}, {196, 96, 96}, {0, 0, 255}}));
    // Indices follow first appearance. Pixel 4 reuses index 1 of the fully transparent pixel, and
    // the three blue pixels share index 4.
    EXPECT_EQ(logo.pixels, (Bytes{0, 1, 2, 3, 1, 4, 4, 4}));
    // On the way back the transparent entry comes out as opaque 0xC0 grey, with alpha 255, not as
    // a transparent pixel.
    const imaging::Image back = logo_picture(logo);
    EXPECT_EQ(back.rgba[4 * 1 + 0], 0xC0);
    EXPECT_EQ(back.rgba[4 * 1 + 3], 0xFF);
}

// The limits are 320 x 90 pixels, 128 colours and 8,192 encoded bytes. Each message must give both
// the limit and the picture's own figure, written with thousands separators.
TEST(LogoLimits, EachRefusalNamesTheLimitAndThePicturesFigure) {
    struct Case {
        const char* name;
        imaging::Image image;
        std::vector<std::string> words;
    };
    // Black and white alternate pixel by pixel, so no two neighbours form a run. At 320 x 90 that
    // is 28,800 one-byte pixels plus a 30-byte header and 8 bytes of palette, giving the 28,838
    // bytes expected below.
    const auto two_colours = [](int i) { return grey(i % 2 ? 0 : 255); };
    // A row 129 pixels wide of grey(i % 129) holds 129 distinct greys, one more than allowed.
    const auto many_colours = [](int i) { return grey(i % 129); };
    for (const Case& c : {
             Case{"too wide", picture(321, 10, two_colours), {"321 x 10 pixels", "at most 320 x 90"}},
             Case{"too high", picture(10, 91, two_colours), {"10 x 91 pixels", "at most 320 x 90"}},
             Case{"129 colours",
                  picture(129, 1, many_colours),
                  {"129 colours", "at most 128", "reduce", "first"}},
             Case{"2,000 colours",
                  picture(200, 10,
                          [](int i) {
                              // Red takes i % 256 and green i / 256, so each of the 200 x 10
                              // pixels has its own colour: 2,000 in all.
                              return std::array<std::uint8_t, 4>{static_cast<std::uint8_t>(i % 256),
                                                                 static_cast<std::uint8_t>(i / 256), 0, 255};
                          }),
                  {"2,000 colours", "at most 128"}},
             Case{"encodes too large",
                  picture(320, 90, two_colours),
                  {"encodes to 28,838 bytes", "at most 8,192"}},
         }) {
        // Every expected word must appear in the message, and a failure is labelled with the case
        // name.
        const std::string message = refusal(c.image);
        for (const std::string& word : c.words)
            EXPECT_THAT(message, testing::HasSubstr(word)) << c.name;
    }
    // At the limits exactly: accepted.
    EXPECT_EQ(
        refusal(picture(320, 90, [](int i) { return grey(i / 320 % 2 ? 0 : (i % 320 < 160 ? 100 : 200)); })),
        "accepted");
    // The 320 x 90 picture above uses three greys in runs of 160, so it stays within the byte
    // limit. This row of 128 distinct greys sits exactly at the colour limit.
    EXPECT_EQ(refusal(picture(128, 1, [](int i) { return grey(i); })), "accepted");
}

// An MR file comes back byte for byte. Trailing zero padding is cut back to the encoded length,
// but a non-zero byte in the padding makes the file refused.
TEST(LogoFromFile, MrFilesAreKeptAsTheyAre) {
    MrImage image;
    image.width = 3;
    image.height = 2;
    image.palette = {{1, 2, 3}, {4, 5, 6}};
    image.pixels = {0, 0, 1, 1, 1, 0};
    const Bytes mr = encode_mr(image);
    EXPECT_EQ(logo_from_file(mr), mr);
    Bytes padded = mr;
    padded.resize(mr.size() + 100, 0);
    EXPECT_EQ(logo_from_file(padded), mr);
    padded.back() = 1;
    EXPECT_THROW((void)logo_from_file(padded), LogoError);

    // An MR file too wide for a logo is refused under the same size limit as a picture, naming its
    // 400 x 1.
    image.width = 400;
    image.height = 1;
    image.pixels.assign(400, 1);
    EXPECT_THAT([&] { (void)logo_from_file(encode_mr(image)); },
                testing::ThrowsMessage<LogoError>(testing::HasSubstr("400 x 1 pixels")));
    // Bytes that start with neither the PNG signature nor MR are refused, with both formats named.
    EXPECT_THAT(
        [] {
            (void)logo_from_file(Bytes{'G', 'I', 'F', '8'});
        },
        testing::ThrowsMessage<LogoError>(testing::HasSubstr("not a PNG file or an MR image")));
    // With the PNG signature alone and nothing after it, the PNG decoder's failure is reported
    // under a "PNG: " part of the message.
    EXPECT_THAT(
        [] {
            (void)logo_from_file(Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'});
        },
        testing::ThrowsMessage<LogoError>(testing::HasSubstr("PNG: ")));
}

// A 32 KiB image filled with 0x5A holds no logo, yet its logo area does not count as blank.
TEST(LogoArea, StoredReadAndCleared) {
    Bytes ip_bin(32768, 0x5A);
    const LogoInfo other = inspect_logo(ip_bin);
    EXPECT_EQ(other.state, LogoState::none);
    EXPECT_FALSE(other.area_blank);

    // A 30 x 20 picture with seven greys (0, 30, ..., 180).
    const Bytes mr =
        logo_from_file(imaging::encode_png(picture(30, 20, [](int i) { return grey(i % 7 * 30); })));
    // The MR bytes are written at kLogoOffset and the rest of the area is zero-filled. The bytes
    // just before and after the area stay untouched.
    store_logo(ip_bin, mr);
    EXPECT_TRUE(std::equal(mr.begin(), mr.end(), ip_bin.begin() + kLogoOffset));
    EXPECT_TRUE(std::all_of(ip_bin.begin() + kLogoOffset + static_cast<std::ptrdiff_t>(mr.size()),
                            ip_bin.begin() + kLogoOffset + kLogoAreaSize,
                            [](std::uint8_t b) { return b == 0; }));
    EXPECT_EQ(ip_bin[kLogoOffset - 1], 0x5A);
    EXPECT_EQ(ip_bin[kLogoOffset + kLogoAreaSize], 0x5A);
    const LogoInfo info = inspect_logo(ip_bin);
    EXPECT_EQ(info.state, LogoState::present);
    EXPECT_EQ(info.width, 30);
    EXPECT_EQ(info.height, 20);
    EXPECT_EQ(info.colours, 7u);
    EXPECT_EQ(info.size, mr.size());
    // 30 x 20 = 600 pixels decoded.
    EXPECT_EQ(read_logo(ip_bin).pixels.size(), 600u);

    ip_bin[kLogoOffset + mr.size() - 1] = 0x7F; // an index beyond the palette
    // Once the bytes after the offset stop decoding, the logo counts as damaged rather than
    // absent, and read_logo says so.
    EXPECT_EQ(inspect_logo(ip_bin).state, LogoState::damaged);
    EXPECT_THAT([&] { (void)read_logo(ip_bin); },
                testing::ThrowsMessage<LogoError>(testing::HasSubstr("damaged")));

    // After clearing, the area counts as blank, and reading reports that there is no logo.
    clear_logo(ip_bin);
    EXPECT_TRUE(inspect_logo(ip_bin).area_blank);
    EXPECT_THAT([&] { (void)read_logo(ip_bin); },
                testing::ThrowsMessage<LogoError>(testing::HasSubstr("no logo")));
}

} // namespace
} // namespace ipbin
