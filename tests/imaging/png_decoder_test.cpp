/*
 * Checks decode_png against files built piece by piece with the test writer. A filter table
 * round-trips pseudo-random pictures through every scanline filter, and single tests cover a
 * hand-worked Paeth tie, image data split over several chunks, skipped ancillary chunks and a
 * shipped picture with real alpha. Two tables of damaged files follow: one whose cases must throw
 * a DecodeError starting with "PNG: " and naming the fault, and one whose cases must still decode
 * to a 3 x 2 picture. Most damaged cases start from valid_file() and alter one piece, so a control
 * test checks that this file decodes.
 */
#include "imaging/png_decoder.h"

#include "asset_files.h"
#include "png_test_writer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace imaging {
namespace {

// Names a parameterised case after its table entry.
template <class Case> std::string case_name(const ::testing::TestParamInfo<Case>& param) {
    // The table entry's name becomes the test's name suffix, so names in one table must differ and
    // hold only letters, digits and underscores.
    return param.param.name;
}

using test_support::append;
using test_support::Bytes;
using test_support::ihdr_data;
using test_support::make_png;
using test_support::pattern_image;
using test_support::png_chunk;
using test_support::png_signature;
using test_support::zlib_compress;

// One filter byte per row, all alike: uniform_filters(4, 2) gives {2, 2, 2, 2}, "up" on every row
// of a 4-row picture.
Bytes uniform_filters(int rows, std::uint8_t filter) {
    return Bytes(static_cast<std::size_t>(rows), filter);
}

// Signature and IHDR of a 3 x 2 picture, followed by the given chunks.
Bytes file_with(const std::vector<Bytes>& chunks, const Bytes& ihdr = ihdr_data(3, 2)) {
    // Chunks are appended as given and in order, with no IEND added, so a case can leave out,
    // repeat or reorder chunks.
    Bytes file = png_signature();
    append(file, png_chunk("IHDR", ihdr));
    for (const Bytes& chunk : chunks)
        append(file, chunk);
    return file;
}

// The whole raw stream goes into one IDAT; make_png is the way to split it over several.
Bytes idat_of(const Bytes& raw) {
    return png_chunk("IDAT", zlib_compress(raw));
}

// The raw scanlines of a valid 3 x 2 picture with filter byte 0.
Bytes raw_3x2() {
    // Each row is a filter byte and 3 pixels of 4 bytes, 13 bytes, so two rows are 26 zero bytes
    // that decode to 24 zero RGBA bytes.
    return Bytes(2 * (1 + 3 * 4), 0);
}

Bytes iend() {
    return png_chunk("IEND", {});
}

// --- valid pictures -------------------------------------------------------------------

struct FilterCase {
    const char* name;
    // filters needs at least height entries, because filtered_scanlines reads filters[y] for each
    // row without checking the size.
    int width;
    int height;
    Bytes filters; // one per row
};

// Runs DecodesToTheEncodedPixels once for each FilterCase.
class PngFilters : public ::testing::TestWithParam<FilterCase> {};

TEST_P(PngFilters, DecodesToTheEncodedPixels) {
    const FilterCase& c = GetParam();
    // The seed depends on the size, so the cases get different bytes: 5 x 4 gives 5 * 131 + 4 =
    // 659, and 7 x 6 gives 923.
    const Image original =
        pattern_image(c.width, c.height, static_cast<std::uint32_t>(c.width * 131 + c.height));
    // The writer filters with its own predictors, so the decoder must undo each filter exactly for
    // the bytes to match.
    const Image decoded = decode_png(make_png(original, c.filters));
    EXPECT_EQ(decoded.width, c.width);
    EXPECT_EQ(decoded.height, c.height);
    EXPECT_EQ(decoded.rgba, original.rgba);
}

// Each filter alone on 5 x 4, then edge shapes: a 1 x 1 Paeth picture has no left or above pixel,
// so every prediction is 0, and a one-column Average picture has no left neighbour, so each
// prediction is above / 2.
INSTANTIATE_TEST_SUITE_P(EveryFilter, PngFilters,
                         ::testing::Values(FilterCase{"None", 5, 4, uniform_filters(4, 0)},
                                           FilterCase{"Sub", 5, 4, uniform_filters(4, 1)},
                                           FilterCase{"Up", 5, 4, uniform_filters(4, 2)},
                                           FilterCase{"Average", 5, 4, uniform_filters(4, 3)},
                                           FilterCase{"Paeth", 5, 4, uniform_filters(4, 4)},
                                           FilterCase{"MixedRows", 7, 6, Bytes{4, 3, 2, 1, 0, 4}},
                                           FilterCase{"OnePixelPaeth", 1, 1, Bytes{4}},
                                           FilterCase{"OneColumnAverage", 1, 5, uniform_filters(5, 3)},
                                           FilterCase{"BannerSize", 64, 64, uniform_filters(64, 4)}),
                         case_name<FilterCase>);

TEST(PngDecoder, PaethBreaksATieBetweenAboveAndUpperLeftTowardsAbove) {
    // Worked by hand, every channel alike. Row 0 (no filter): 10, 30.
    // Row 1 (Paeth): pixel 0 has left 0, above 10, upper-left 0, so the prediction is 10
    // and the stored 246 gives 0. Pixel 1 has left 0, above 30, upper-left 10: the
    // estimate 20 is 10 from both above and upper-left, and the tie goes to above,
    // so the stored 5 gives 35.
    Bytes raw = {0, 10, 10, 10, 10, 30, 30, 30, 30, 4, 246, 246, 246, 246, 5, 5, 5, 5};
    // A 2 x 2 picture, two rows of 1 + 2 * 4 bytes; alpha is filtered like the colours, so it also
    // decodes to 0 and 35.
    const Image image = decode_png(file_with({idat_of(raw), iend()}, ihdr_data(2, 2)));
    EXPECT_EQ(image.rgba, (Bytes{10, 10, 10, 10, 30, 30, 30, 30, 0, 0, 0, 0, 35, 35, 35, 35}));
}

TEST(PngDecoder, JoinsImageDataSplitOverSeveralChunks) {
    const Image original = pattern_image(9, 7, 42);
    const Bytes filters = {0, 1, 2, 3, 4, 0, 1};
    // The 5 makes make_png cut the compressed stream into up to five IDAT chunks, which the
    // decoder must join before inflating; the seven filters cover every type.
    const Image decoded = decode_png(make_png(original, filters, 5));
    EXPECT_EQ(decoded.rgba, original.rgba);
}

// In a colour type 6 picture a PLTE only suggests a palette, so this one-colour palette must be
// ignored along with tEXt before the data and tIME after it.
TEST(PngDecoder, SkipsAncillaryChunksAndASuggestedPalette) {
    const Bytes text = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 'h', 'i'};
    const Bytes palette = {1, 2, 3};
    const Image decoded = decode_png(file_with({png_chunk("tEXt", text), png_chunk("PLTE", palette),
                                                idat_of(raw_3x2()), png_chunk("tIME", Bytes(7, 1)), iend()}));
    EXPECT_EQ(decoded.width, 3);
    // The 26 raw bytes of raw_3x2 decode to 24 zero bytes, unchanged by the skipped chunks.
    EXPECT_EQ(decoded.rgba, Bytes(3 * 2 * 4, 0));
}

TEST(PngDecoder, DecodesTheShippedBannerWithRealAlpha) {
    // The asset is the shipped banner, so this checks a file written by a real encoder rather than
    // by the test writer.
    const Image banner = decode_png(test_support::read_asset("banner.png"));
    ASSERT_EQ(banner.width, 64);
    ASSERT_EQ(banner.height, 64);
    ASSERT_EQ(banner.rgba.size(), 64u * 64u * 4u);
    // Alpha is every fourth byte from offset 3; the loop records whether fully transparent, fully
    // opaque and partial values each occur.
    bool transparent = false, opaque = false, partial = false;
    for (std::size_t i = 3; i < banner.rgba.size(); i += 4) {
        const std::uint8_t alpha = banner.rgba[i];
        transparent |= alpha == 0;
        opaque |= alpha == 255;
        partial |= alpha > 0 && alpha < 255;
    }
    EXPECT_TRUE(transparent);
    EXPECT_TRUE(opaque);
    EXPECT_TRUE(partial);
    // The corners lie outside the disc.
    EXPECT_EQ(banner.rgba[3], 0);
}

// --- damaged and unsupported files ------------------------------------------------------

struct CorruptCase {
    // A CorruptCase is a name, a builder run when its test runs, and a text expected within the
    // error message.
    const char* name;
    std::function<Bytes()> make;
    const char* message; // part of what() that names the fault (libpng's reason, or ours)
};

// A 3 x 2 RGBA file with one IDAT and an IEND: signature at 0, IHDR chunk at 8, IDAT length at 33,
// IDAT data from 41.
Bytes valid_file() {
    return file_with({idat_of(raw_3x2()), iend()});
}

// The file is taken by value, so the caller's copy stays; at() throws on an offset past the end
// instead of writing outside the file.
Bytes with_byte_changed(Bytes file, std::size_t offset) {
    file.at(offset) ^= 0x01;
    return file;
}

// Offset of the first byte of the named chunk's data in a file.
std::size_t data_offset(const Bytes& file, std::string_view type) {
    // The bytes are searched as text, so the result is the first place the four letters occur
    // anywhere, plus 4 to skip them.
    const std::string text(file.begin(), file.end());
    return text.find(type) + 4;
}

// Most significant byte first, as PNG stores lengths: 0xFFFFFFF0 gives FF FF FF F0.
Bytes big_endian(std::uint32_t value) {
    return {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
            static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
}

// Each case makes one damaged file, mostly from valid_file(), and names the text of libpng's or
// the decoder's own reason for refusing it.
const CorruptCase kCorruptCases[] = {
    {"Empty", [] { return Bytes{}; }, "bad signature"},
    {"BadSignature", [] { return with_byte_changed(valid_file(), 1); }, "bad signature"},
    {"SignatureOnly", [] { return png_signature(); }, "cut short"},
    {"BadCrcInHeader", [] { return with_byte_changed(valid_file(), data_offset(valid_file(), "IHDR") + 12); },
     "IHDR: CRC error"},
    {"BadCrcInData", [] { return with_byte_changed(valid_file(), data_offset(valid_file(), "IDAT") + 2); },
     "IDAT: CRC error"},
    {"TruncatedChunk",
     [] {
         Bytes file = valid_file();
         // IDAT data starts at 41, so the file ends after 44 bytes, three bytes into the
         // compressed data.
         file.resize(data_offset(file, "IDAT") + 3);
         return file;
     },
     "cut short"},
    {"TruncatedChunkHeader",
     [] {
         Bytes file = valid_file();
         // Ends at byte 35, two bytes into the IDAT length field at 33.
         file.resize(data_offset(file, "IDAT") - 6);
         return file;
     },
     "cut short"},
    {"HugeChunkLength",
     [] {
         Bytes file = png_signature();
         append(file, png_chunk("IHDR", ihdr_data(3, 2)));
         // A length close to 2^32 with only four data bytes after it; the decoder must refuse it
         // rather than read that far.
         append(file, big_endian(0xFFFFFFF0u));
         append(file, Bytes{'I', 'D', 'A', 'T', 1, 2, 3, 4});
         return file;
     },
     "out of range"},
    {"ColourTypeFive",
     [] {
         // Colour type 5 is not one of the types the PNG standard defines (0, 2, 3, 4 and 6).
         return file_with({idat_of(raw_3x2()), iend()}, ihdr_data(3, 2, 8, 5));
     },
     "Invalid IHDR data"},
    {"BitDepth16WithEightBitData",
     [] {
         // At depth 16 each RGBA row needs 1 + 3 * 8 = 25 bytes, 50 in all, but the stream holds
         // 26.
         return file_with({idat_of(raw_3x2()), iend()}, ihdr_data(3, 2, 16, 6));
     },
     "Not enough image data"},
    {"RgbOfFourBits",
     [] {
         // The PNG standard allows RGB only at depths 8 and 16.
         return file_with({idat_of(raw_3x2()), iend()}, ihdr_data(3, 2, 4, 2));
     },
     "Invalid IHDR data"},
    {"PaletteMissing",
     [] {
         // A palette picture of depth 8 has rows of 1 + 3 bytes, hence 2 * 4, and no PLTE is
         // given.
         return file_with({idat_of(Bytes(2 * 4, 0)), iend()}, ihdr_data(3, 2, 8, 3));
     },
     "Missing PLTE"},
    {"PaletteOfBrokenLength",
     [] {
         // Four bytes are not a whole number of 3-byte colours.
         return file_with({png_chunk("PLTE", Bytes(4, 9)), idat_of(Bytes(2 * 4, 0)), iend()},
                          ihdr_data(3, 2, 8, 3));
     },
     "PLTE: invalid"},
    {"SecondPalette",
     [] {
         // Two well-formed one-colour palettes, the second one refused.
         return file_with({png_chunk("PLTE", Bytes(3, 9)), png_chunk("PLTE", Bytes(3, 9)),
                           idat_of(Bytes(2 * 4, 0)), iend()},
                          ihdr_data(3, 2, 8, 3));
     },
     "PLTE: duplicate"},
    {"InterlacedWithTooLittleData",
     [] {
         // Adam7 reduced images of a 3 x 2 picture need 5 + 5 + 5 + 13 = 28 bytes with their own
         // filter bytes, but raw_3x2 gives 26.
         return file_with({idat_of(raw_3x2()), iend()}, ihdr_data(3, 2, 8, 6, 1));
     },
     "Not enough image data"},
    {"ZeroWidth",
     [] {
         // Width 0 is refused by the header checks.
         return file_with({idat_of(raw_3x2()), iend()}, ihdr_data(0, 2));
     },
     "Invalid IHDR data"},
    {"TooLarge",
     [] {
         // The height passes the format's limits but exceeds the decoder's 4096-pixel limit named
         // in the message.
         return file_with({idat_of(raw_3x2()), iend()}, ihdr_data(3, 100000));
     },
     "larger than 4096 pixels on a side"},
    {"ShortHeader",
     [] {
         Bytes file = png_signature();
         // Twelve bytes, one short of the 13 an IHDR holds.
         append(file, png_chunk("IHDR", Bytes(12, 0)));
         return file;
     },
     "IHDR: invalid"},
    {"HeaderNotFirst",
     [] {
         Bytes file = png_signature();
         // The first chunk after the signature is IDAT, not IHDR.
         append(file, idat_of(raw_3x2()));
         return file;
     },
     "Missing IHDR"},
    {"MissingEnd", [] { return file_with({idat_of(raw_3x2())}); }, "cut short"},
    {"MissingData", [] { return file_with({iend()}); }, "IEND: out of place"},
    {"ZlibGarbage",
     [] {
         return file_with({png_chunk("IDAT", Bytes{0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}), iend()});
     },
     "incorrect header check"},
    {"TooFewScanlines",
     [] {
         // One 13-byte row for a picture of two.
         return file_with({idat_of(Bytes(13, 0)), iend()});
     },
     "Not enough image data"},
    {"CompressedStreamCutShort",
     [] {
         Bytes compressed = zlib_compress(raw_3x2());
         // Drops the last four bytes, the Adler-32 trailer of a zlib stream, so the stream never
         // reaches its end.
         compressed.resize(compressed.size() - 4);
         return file_with({png_chunk("IDAT", compressed), iend()});
     },
     "Not enough image data"},
    {"UnknownFilterType",
     [] {
         Bytes raw = raw_3x2();
         // The second row's filter byte sits at 13, after the first 13-byte row; 5 is above the
         // highest filter type 4.
         raw[13] = 5;
         return file_with({idat_of(raw), iend()});
     },
     "bad adaptive filter value"},
    {"DataChunksNotConsecutive",
     [] {
         const Bytes compressed = zlib_compress(raw_3x2());
         const std::span<const std::uint8_t> all(compressed);
         // The compressed stream is split around a tEXt; the expected message shows only the first
         // run of IDATs is read.
         return file_with({png_chunk("IDAT", all.first(4)), png_chunk("tEXt", Bytes{'a', 0}),
                           png_chunk("IDAT", all.subspan(4)), iend()});
     },
     "Not enough image data"},
    {"UnknownCriticalChunk",
     [] {
         // An upper-case first letter marks a chunk as critical, so an unknown one cannot be
         // skipped like tEXt.
         return file_with({png_chunk("QRST", Bytes{1}), idat_of(raw_3x2()), iend()});
     },
     "QRST: unhandled critical chunk"},
    {"SecondHeader",
     [] {
         // A second IHDR placed after the first.
         return file_with({png_chunk("IHDR", ihdr_data(3, 2)), idat_of(raw_3x2()), iend()});
     },
     "IHDR: out of place"},
    {"InvalidChunkType",
     [] {
         // The digit makes the type invalid: chunk types are four ASCII letters.
         return file_with({png_chunk("ID1T", Bytes{1}), iend()});
     },
     "invalid chunk type"},
};

// Runs FailsWithAClearMessage once per kCorruptCases entry.
class PngCorrupt : public ::testing::TestWithParam<CorruptCase> {};

TEST_P(PngCorrupt, FailsWithAClearMessage) {
    const CorruptCase& c = GetParam();
    // The file is built before the try, so a builder that throws fails the test instead of passing
    // as a decode error.
    const Bytes file = c.make();
    try {
        (void)decode_png(file);
        // Reaching here means the decoder accepted the file; an exception other than DecodeError
        // escapes the catch and fails the test too.
        FAIL() << "decoded without an error";
    } catch (const DecodeError& error) {
        // Every refusal is prefixed, whether the reason came from libpng or from the decoder.
        EXPECT_THAT(error.what(), ::testing::StartsWith("PNG: "));
        EXPECT_THAT(error.what(), ::testing::HasSubstr(c.message));
    }
}

// Names come from case_name, so the entries appear as Table/PngCorrupt.Empty and so on.
INSTANTIATE_TEST_SUITE_P(Table, PngCorrupt, ::testing::ValuesIn(kCorruptCases), case_name<CorruptCase>);

// Faults libpng takes in its stride (it warns, and decodes what the file holds): the picture keeps
// its size, and nothing is read outside the file (the sanitizers watch).
const CorruptCase kToleratedCases[] = {
    {"IndexBeyondPalette",
     [] {
         // Two palette colours; the first row holds indices 0, 1 and 2, so index 2 has no colour.
         return file_with(
             {png_chunk("PLTE", Bytes{1, 2, 3, 4, 5, 6}), idat_of(Bytes{0, 0, 1, 2, 0, 1, 1, 0}), iend()},
             ihdr_data(3, 2, 8, 3));
     },
     "pixel index 2 is beyond the palette of 2 colours"},
    {"PaletteLongerThanIndicesReach",
     [] {
         // At depth 1 each row is a filter byte and one byte for 3 pixels, hence 2 * 2, and 1-bit
         // indices reach only 2 of the 3 colours.
         return file_with({png_chunk("PLTE", Bytes(3 * 3, 9)), idat_of(Bytes(2 * 2, 0)), iend()},
                          ihdr_data(3, 2, 1, 3));
     },
     "PLTE holds 3 colours, more than 1-bit indices reach"},
    {"PaletteInGreyPicture",
     [] {
         // A palette in a grey picture, whose rows are a filter byte and 3 grey bytes.
         return file_with({png_chunk("PLTE", Bytes(3, 9)), idat_of(Bytes(2 * 4, 0)), iend()},
                          ihdr_data(3, 2, 8, 0));
     },
     "PLTE in a grey picture"},
    {"TransparencyBeforePalette",
     [] {
         // tRNS before PLTE, so its entry has no palette yet.
         return file_with(
             {png_chunk("tRNS", Bytes{0}), png_chunk("PLTE", Bytes(3, 9)), idat_of(Bytes(2 * 4, 0)), iend()},
             ihdr_data(3, 2, 8, 3));
     },
     "tRNS comes before PLTE"},
    {"TransparencyLongerThanPalette",
     [] {
         // Two alpha entries for a one-colour palette.
         return file_with({png_chunk("PLTE", Bytes(3, 9)), png_chunk("tRNS", Bytes{0, 0}),
                           idat_of(Bytes(2 * 4, 0)), iend()},
                          ihdr_data(3, 2, 8, 3));
     },
     "more entries than the palette"},
    {"TransparencyOfRgbaPicture",
     [] {
         // Six bytes, the size of an RGB tRNS, in a picture that already carries alpha.
         return file_with({png_chunk("tRNS", Bytes(6, 0)), idat_of(raw_3x2()), iend()});
     },
     "tRNS in a picture that has an alpha channel"},
    {"TransparencyOfGreyOfBrokenLength",
     [] {
         // A grey tRNS holds one 2-byte sample, not 6 bytes.
         return file_with({png_chunk("tRNS", Bytes(6, 0)), idat_of(Bytes(2 * 4, 0)), iend()},
                          ihdr_data(3, 2, 8, 0));
     },
     "tRNS of a grey picture has length 6"},
    {"DataAfterEnd",
     [] {
         Bytes file = valid_file();
         // A valid file with a chunk after its IEND.
         append(file, png_chunk("tEXt", Bytes{'a', 0, 'b'}));
         return file;
     },
     "follows the IEND"},
    {"TooManyScanlines",
     [] {
         // Three 13-byte rows for a picture of two.
         return file_with({idat_of(Bytes(3 * 13, 0)), iend()});
     },
     "more bytes than"},
    {"BytesAfterCompressedStream",
     [] {
         Bytes compressed = zlib_compress(raw_3x2());
         // One zero byte after the end of the zlib stream.
         compressed.push_back(0);
         return file_with({png_chunk("IDAT", compressed), iend()});
     },
     "extra bytes"},
    {"EndNotEmpty",
     [] {
         // An IEND with one data byte.
         return file_with({idat_of(raw_3x2()), png_chunk("IEND", Bytes{0})});
     },
     "IEND is not empty"},
};

class PngTolerated : public ::testing::TestWithParam<CorruptCase> {};

TEST_P(PngTolerated, DecodesThePictureTheFileHolds) {
    // Only the size is checked: pixel values of damaged data are left to the decoder, and
    // out-of-file reads are left to the sanitizers.
    const Image image = decode_png(GetParam().make());
    EXPECT_EQ(image.width, 3);
    EXPECT_EQ(image.height, 2);
    EXPECT_EQ(image.rgba.size(), 3u * 2u * 4u);
}

INSTANTIATE_TEST_SUITE_P(Table, PngTolerated, ::testing::ValuesIn(kToleratedCases), case_name<CorruptCase>);

// Guards both tables, since most of their files are valid_file() with one piece changed.
TEST(PngCorruptControl, TheUndamagedFileOfTheTableDecodes) {
    // Every damaged case starts from this file, so it must be good itself.
    const Image image = decode_png(valid_file());
    EXPECT_EQ(image.width, 3);
    EXPECT_EQ(image.height, 2);
}

} // namespace
} // namespace imaging
