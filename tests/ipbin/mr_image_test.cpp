// The MR codec: golden bytes for each run form, round trips over runs of every length class,
// the forms other writers may use, and damaged data refused with a reason.
#include "ipbin/logo_error.h"
#include "ipbin/mr_image.h"

#include "common/byte_order.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>

namespace ipbin {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The palette has `colours` entries with distinct values. Runs are laid out in order in a single
// row whose width is their total length, so a run of count 0 adds nothing.
MrImage one_row(const std::vector<std::pair<std::uint8_t, std::size_t>>& runs, std::size_t colours = 4) {
    MrImage image;
    for (std::size_t i = 0; i < colours; ++i)
        image.palette.push_back(MrColour{static_cast<std::uint8_t>(i * 60), static_cast<std::uint8_t>(i + 1),
                                         static_cast<std::uint8_t>(255 - i)});
    for (const auto& [index, count] : runs)
        image.pixels.insert(image.pixels.end(), count, index);
    image.width = static_cast<int>(image.pixels.size());
    image.height = 1;
    return image;
}

// Reads the little-endian data offset at byte 10 of the header and returns everything from there
// to the end: the encoded pixel data alone.
Bytes data_of(const Bytes& mr) { return Bytes(mr.begin() + static_cast<std::ptrdiff_t>(disc::get_le32(mr.data() + 10)), mr.end()); }

// An MR picture put together by hand: header, palette of `colours` greys, then `data`.
Bytes hand_made(std::uint32_t width, std::uint32_t height, std::uint32_t colours, const Bytes& data) {
    // The header is 30 bytes, then 4 bytes per palette entry, so 3 colours put the data at 42.
    // Header fields left unset stay zero.
    const std::uint32_t offset = 30 + 4 * colours;
    Bytes mr(offset + data.size(), 0);
    mr[0] = 'M';
    mr[1] = 'R';
    for (std::uint32_t i = 0; i < colours; ++i)
        std::fill_n(mr.begin() + 30 + 4 * i, 3, static_cast<std::uint8_t>(i));
    std::copy(data.begin(), data.end(), mr.begin() + offset);
    disc::put_le32(mr.data() + 2, static_cast<std::uint32_t>(mr.size()));
    disc::put_le32(mr.data() + 10, offset);
    disc::put_le32(mr.data() + 14, width);
    disc::put_le32(mr.data() + 18, height);
    disc::put_le32(mr.data() + 26, colours);
    return mr;
}

// Total 41 = 30 header + 2 * 4 palette + 3 data, at offset 38. Each entry is stored blue, green,
// red and then 0. The data 0x82 0 1 is a run of two index 0 pixels followed by a single pixel of
// index 1.
TEST(MrEncoder, HeaderAndPaletteFieldByField) {
    MrImage image = one_row({{0, 2}, {1, 1}}, 2);
    image.palette = {MrColour{0x11, 0x22, 0x33}, MrColour{0xC0, 0xC0, 0xC0}};
    const Bytes mr = encode_mr(image);
    const Bytes expected = {'M', 'R', 41, 0, 0, 0, 0, 0, 0, 0, 38, 0, 0, 0, 3, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 2, 0,
                            0, 0, 0x33, 0x22, 0x11, 0, 0xC0, 0xC0, 0xC0, 0, 0x82, 0, 1};
    EXPECT_EQ(mr, expected);
}

// A lone pixel is just its index. Lengths 2 to 0x7F are 0x80 + length and then the index. Lengths
// 0x80 to 0xFF are 0x81, the length, then the index. Lengths 0x100 to 0x17F are 0x82, length -
// 0x80, then the index. In the counted forms the second byte is 0x80 or more, which sets it apart
// from an index below 128.
TEST(MrEncoder, EachRunLengthClassHasItsForm) {
    struct Case {
        std::size_t length;
        Bytes data; // for a run of index 3
    };
    for (const Case& c : {
             Case{1, {3}},
             Case{2, {0x82, 3}},
             Case{0x7F, {0xFF, 3}},
             Case{0x80, {0x81, 0x80, 3}},
             Case{0xFF, {0x81, 0xFF, 3}},
             Case{0x100, {0x82, 0x80, 3}},
             Case{0x17F, {0x82, 0xFF, 3}},
             Case{0x180, {0x82, 0xFF, 3, 3}},                   // the longest run, then one pixel
             Case{0x17F + 0x80, {0x82, 0xFF, 3, 0x81, 0x80, 3}}, // the longest run, then a counted one
         }) {
        // The whole row is one run of index 3 in a four-colour palette.
        EXPECT_EQ(data_of(encode_mr(one_row({{3, c.length}}))), c.data) << c.length;
    }
}

TEST(MrCodec, RoundTripsRunsOfEveryLengthClass) {
    // The lengths sit on each side of every form's boundaries. The longer ones, from 0x180 up,
    // need more than one code.
    const std::vector<std::size_t> lengths = {1, 2, 3, 0x7E, 0x7F, 0x80, 0x81, 0xFE, 0xFF, 0x100, 0x101, 0x17E,
                                              0x17F, 0x180, 0x181, 0x2FE, 0x2FF, 0x300, 1000};
    std::vector<std::pair<std::uint8_t, std::size_t>> runs;
    std::uint8_t index = 0;
    for (const std::size_t length : lengths) {
        runs.emplace_back(index, length);
        // Neighbouring runs take different indices (0 to 3 in turn), so no two runs merge into
        // one.
        index = static_cast<std::uint8_t>((index + 1) % 4);
    }
    // Rows of 2,048 pixels hold the runs whole, except where one meets the end of a row.
    MrImage image = one_row(runs);
    image.width = 2048;
    // The runs total 6,373 pixels. Rounding up to whole 2,048-pixel rows gives 8,192 pixels, or
    // four rows, with the padding in index 1.
    image.pixels.resize((image.pixels.size() + 2047) / 2048 * 2048, 1);
    image.height = static_cast<int>(image.pixels.size() / 2048);
    const MrImage back = decode_mr(encode_mr(image));
    EXPECT_EQ(back.width, image.width);
    EXPECT_EQ(back.height, image.height);
    EXPECT_EQ(back.palette, image.palette);
    EXPECT_EQ(back.pixels, image.pixels);

    // The same runs folded into rows: no run crosses the end of a row when encoding.
    MrImage rows = image;
    rows.width = 97;
    // 8,192 / 97 gives 84 whole rows, so the pixels are cut to 8,148.
    rows.pixels.resize(97 * (image.pixels.size() / 97));
    rows.height = static_cast<int>(rows.pixels.size() / 97);
    EXPECT_EQ(decode_mr(encode_mr(rows)).pixels, rows.pixels);
}

// Consecutive values of i * 37 / 5 differ by 7 or 8, never a multiple of 128, so every pixel
// differs from its neighbour. All 384 pixels are therefore written as single pixels.
TEST(MrCodec, RoundTripsAllIndicesOfAFullPalette) {
    MrImage image;
    for (std::size_t i = 0; i < kMrMaxColours; ++i)
        image.palette.push_back(MrColour{static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(2 * i), 7});
    image.width = 16;
    image.height = 24;
    for (std::size_t i = 0; i < 16 * 24; ++i)
        image.pixels.push_back(static_cast<std::uint8_t>((i * 37 / 5) % kMrMaxColours));
    const MrImage back = decode_mr(encode_mr(image));
    EXPECT_EQ(back.palette, image.palette);
    EXPECT_EQ(back.pixels, image.pixels);
}

TEST(MrDecoder, ReadsFormsOtherWritersMayUse) {
    struct Case {
        const char* name;
        std::uint32_t width;
        std::uint32_t height;
        Bytes data;
        Bytes pixels;
        std::size_t past_end = 0;
    };
    const auto all = [](std::size_t count, std::uint8_t index) { return Bytes(count, index); };
    // 16 x 16 = 256 pixels.
    Bytes long_run_end = all(0x100, 1); // 16 x 16: one pixel of index 2, then 255 of index 1
    long_run_end[0] = 2;
    // A run may cross a row end. Pixels decoded beyond width * height are dropped and counted in
    // pixels_past_end, including those from every later code: 0x82 0xFF 1 gives 0x17F pixels, of
    // which 2 fit, and the next 0x82 2 adds 2 more. An unfinished code left after the picture is
    // full is ignored.
    for (const Case& c : {
             Case{"a run across the end of a row", 3, 2, {0x84, 1, 0x82, 2}, {1, 1, 1, 1, 2, 2}},
             Case{"0x81 with an index is one pixel", 2, 1, {0x81, 1, 0}, {1, 0}},
             Case{"bytes after the last pixel", 1, 1, {2, 0, 0}, {2}, 2},
             // Encoders that write one pixel too many: the last run is cut at the picture's end.
             Case{"a short run one past the end", 3, 2, {0x84, 1, 0x83, 2}, {1, 1, 1, 1, 2, 2}, 1},
             Case{"a literal one past the end", 3, 2, {0x84, 1, 0x82, 2, 0}, {1, 1, 1, 1, 2, 2}, 1},
             Case{"a counted run one past the end", 8, 16, {0x81, 0x81, 2}, all(0x80, 2), 1},
             Case{"a long run one past the end", 16, 16, {2, 0x82, 0x80, 1}, long_run_end, 1},
             Case{"a short run one past a row of two", 2, 1, {0x83, 1}, {1, 1}, 1},
             Case{"a long run far past the end", 2, 1, {0x82, 0xFF, 1, 0x82, 2}, {1, 1}, 381 + 2},
             Case{"a cut code after the last pixel", 2, 1, {0x82, 1, 0x81}, {1, 1}},
         }) {
        // The three-colour palette makes indices 0 to 2 valid.
        const MrImage image = decode_mr(hand_made(c.width, c.height, 3, c.data));
        EXPECT_EQ(image.pixels, c.pixels) << c.name;
        EXPECT_EQ(image.pixels_past_end, c.past_end) << c.name;
    }
}

TEST(MrDecoder, RefusesDamageWithAReason) {
    const Bytes good = hand_made(2, 1, 2, {0x82, 1});
    // good is 40 bytes: a 2 x 1 picture with two colours, data at 38, one run of two. with()
    // overwrites one header field: size at 2, offset at 10, width at 14, height at 18, colours at
    // 26.
    const auto with = [&good](std::size_t offset, std::uint32_t value) {
        Bytes damaged = good;
        for (std::size_t i = 0; i < 4; ++i) // a header field, little-endian
            damaged.at(offset + i) = static_cast<std::uint8_t>(value >> (8 * i));
        return damaged;
    };
    struct Case {
        const char* name;
        Bytes bytes;
        const char* reason;
    };
    // An offset of 40 misses the palette's end at 38. A size of 33 ends inside the palette. 0x81
    // 0xFF gives only 255 of 256 pixels. An index is checked even in a run that overflows the
    // picture. 0x80 asks for a run of zero pixels.
    for (const Case& c : {
             Case{"no magic", Bytes{'M', 'Q', 0, 0}, "does not start with MR"},
             Case{"short header", Bytes(good.begin(), good.begin() + 20), "header is cut short"},
             Case{"no colours", with(26, 0), "0 colours"},
             Case{"129 colours", with(26, 129), "129 colours"},
             Case{"offset beside the palette", with(10, 40), "data offset 40"},
             Case{"total beyond the bytes", with(2, 400), "gives 400 bytes, but only"},
             Case{"total inside the palette", with(2, 33), "no room for the palette"},
             Case{"no width", with(14, 0), "0 x 1 pixels"},
             Case{"huge height", with(18, 100000), "2 x 100000 pixels"},
             Case{"data far too short", with(18, 4096), "pixel data (2 bytes) is too short for 2 x 4096 pixels"},
             Case{"index beyond the palette", hand_made(1, 1, 2, {5}), "pixel index 5 is outside the palette of 2"},
             Case{"data ends one pixel early", hand_made(3, 1, 2, {0x82, 1}), "ends inside a pixel"},
             Case{"a long run one pixel short", hand_made(16, 16, 2, {0x81, 0xFF, 1}), "ends inside a pixel"},
             Case{"a bad index in a run past the end", hand_made(2, 1, 2, {0x83, 2}), "pixel index 2 is outside"},
             Case{"data ends inside a run", hand_made(3, 1, 2, {0x81, 0x90}), "ends inside a run"},
             Case{"a run of no pixels", hand_made(1, 1, 2, {0x80, 1, 1}), "run of no pixels"},
         }) {
        try {
            (void)decode_mr(c.bytes);
            ADD_FAILURE() << c.name << ": decoded";
        } catch (const LogoError& error) {
            EXPECT_THAT(error.what(), testing::HasSubstr(c.reason)) << c.name;
        }
    }
}

// The encoder throws std::invalid_argument, not LogoError, for an index outside the palette, for
// more than kMrMaxColours colours, and for a pixel count other than width * height (3 pixels for 3
// x 2).
TEST(MrEncoder, RefusesWhatItCannotWrite) {
    MrImage image = one_row({{0, 3}});
    image.pixels[1] = 4; // beyond the palette of 4
    EXPECT_THROW((void)encode_mr(image), std::invalid_argument);
    image = one_row({{0, 3}}, kMrMaxColours + 1);
    EXPECT_THROW((void)encode_mr(image), std::invalid_argument);
    image = one_row({{0, 3}});
    image.height = 2;
    EXPECT_THROW((void)encode_mr(image), std::invalid_argument);
}

} // namespace
} // namespace ipbin
