// The pictures and glyphs of the windows as drawn: the banner's alpha over white, the side
// picture as decoded, and the buttons' normal and disabled glyph images.
#include "imaging/jpeg_decoder.h"
#include "imaging/png_decoder.h"
#include "resources/resource_ids.h"
#include "win/bitmap.h"
#include "win/controls.h"
#include "win/graphic_controls.h"
#include "win/handles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>

namespace {

// A memory bitmap filled with one colour that controls paint on.
class Canvas {
  public:
    // Fills the whole bitmap with the background first, so any pixel a test reads that the control
    // did not paint still shows that colour. The bitmap is made compatible with the screen DC and
    // not with the new memory DC, whose default bitmap is monochrome and would give a one-bit
    // bitmap.
    Canvas(int width, int height, COLORREF background) : dc_(CreateCompatibleDC(nullptr)) {
        win::WindowDc screen(nullptr);
        bitmap_.reset(CreateCompatibleBitmap(screen.get(), width, height));
        // The DC's original bitmap is kept so the destructor can select it back; the canvas bitmap
        // has to be out of the DC before bitmap_ releases it.
        previous_ = SelectObject(dc_.get(), bitmap_.get());
        const RECT all{0, 0, width, height};
        win::BrushHandle brush(CreateSolidBrush(background));
        FillRect(dc_.get(), &all, brush.get());
    }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;
    ~Canvas() { SelectObject(dc_.get(), previous_); }
    [[nodiscard]] HDC dc() const { return dc_.get(); }
    [[nodiscard]] COLORREF at(int x, int y) const { return GetPixel(dc_.get(), x, y); }

  private:
    // Declared before bitmap_, so the DC is made first and destroyed last, after the destructor
    // body has put the original bitmap back and bitmap_ has gone.
    win::MemoryDcHandle dc_;
    win::BitmapHandle bitmap_;
    HGDIOBJ previous_ = nullptr;
};

// Largest difference over the three channels, e.g. RGB(10, 20, 30) against RGB(12, 19, 30) gives
// 2; the tests use it as a rounding tolerance.
int channel_distance(COLORREF a, COLORREF b) {
    return std::max({std::abs(GetRValue(a) - GetRValue(b)), std::abs(GetGValue(a) - GetGValue(b)),
                     std::abs(GetBValue(a) - GetBValue(b))});
}

// Rows are packed four bytes per pixel with no padding: in a 64-wide image, (2, 1) starts at (1 *
// 64 + 2) * 4 = 264. Coordinates are not checked against the image size.
const std::uint8_t* pixel(const imaging::Image& image, int x, int y) {
    return &image.rgba[static_cast<std::size_t>((y * image.width + x) * 4)];
}

TEST(Pictures, BannerIsBlendedByItsAlphaOverTheWhiteBanner) {
    const imaging::Image png = imaging::decode_png(win::resource_bytes(IDR_BANNER_PICTURE, MAKEINTRESOURCEW(10)));
    win::Picture banner({.bounds = {509, 3, 64, 64}, .resource_id = IDR_BANNER_PICTURE, .format = win::Picture::Format::png});
    Canvas canvas(577, 73, RGB(255, 255, 255));
    banner.paint(canvas.dc());
    int transparent = 0;
    int opaque = 0;
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            const std::uint8_t* p = pixel(png, x, y);
            const double alpha = p[3] / 255.0;
            // The expected colour is the decoded pixel laid over white and rounded: a black pixel
            // with alpha 128 gives 0 + 255 * 127 / 255 + 0.5, so 127 in each channel. The
            // tolerance of 2 covers rounding in the painting itself, and the ASSERT stops at the
            // first pixel that is off.
            const auto blend = [&](std::uint8_t c) { return static_cast<int>(c * alpha + 255 * (1 - alpha) + 0.5); };
            const COLORREF expected = RGB(blend(p[0]), blend(p[1]), blend(p[2]));
            ASSERT_LE(channel_distance(canvas.at(509 + x, 3 + y), expected), 2) << "pixel " << x << "," << y;
            // Counting both extremes makes sure the image really has see-through and solid pixels,
            // so the loop tested blending and not a plain copy.
            transparent += p[3] == 0;
            opaque += p[3] == 255;
        }
    }
    EXPECT_GT(transparent, 0) << "the banner picture should show the white through somewhere";
    EXPECT_GT(opaque, 0);
    EXPECT_EQ(canvas.at(508, 3), RGB(255, 255, 255)) << "nothing drawn beside it";
}

TEST(Pictures, SidePictureIsDrawnAsDecoded) {
    const imaging::Image jpeg = imaging::decode_jpeg(win::resource_bytes(IDR_SIDE_PICTURE, MAKEINTRESOURCEW(10)));
    win::Picture side({.bounds = {10, 138, 165, 189}, .resource_id = IDR_SIDE_PICTURE});
    // A magenta background makes any pixel the picture failed to cover stand out; the sampled
    // colours must match the decoded JPEG exactly.
    Canvas canvas(200, 340, RGB(255, 0, 255));
    side.paint(canvas.dc());
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{164, 188}, std::pair{80, 90}, std::pair{3, 150}}) {
        const std::uint8_t* p = pixel(jpeg, x, y);
        EXPECT_EQ(canvas.at(10 + x, 138 + y), RGB(p[0], p[1], p[2])) << x << "," << y;
    }
    // Column 175 is 10 + 165, the first one past the picture's bounds.
    EXPECT_EQ(canvas.at(175, 138), RGB(255, 0, 255)) << "nothing drawn beyond its width";
}

// Draws image `index` of a glyph list on a canvas of `background` and returns the canvas pixel.
struct GlyphDrawing {
    Canvas canvas;
    // canvas is built before the constructor body runs, so the glyph lands at the origin of a
    // fresh 16 by 16 canvas of the given colour.
    GlyphDrawing(HIMAGELIST glyphs, int index, COLORREF background) : canvas(16, 16, background) {
        ImageList_Draw(glyphs, index, canvas.dc(), 0, 0, ILD_NORMAL);
    }
};

TEST(Glyphs, StripsGiveNormalAndDisabledImagesWithTransparentBackground) {
    for (const int resource : {IDB_ABOUT_GLYPH, IDB_MAKE_GLYPH, IDB_BROWSE_GLYPH, IDB_EXIT_GLYPH}) {
        SCOPED_TRACE(resource);
        const win::ImageListHandle glyphs = win::load_glyphs(resource);
        ASSERT_EQ(ImageList_GetImageCount(glyphs.get()), 6) << "one image per button state";
        const GlyphDrawing normal(glyphs.get(), 0, RGB(255, 255, 255));
        const GlyphDrawing disabled(glyphs.get(), 3, RGB(255, 255, 255));
        const GlyphDrawing normal_on_black(glyphs.get(), 0, RGB(0, 0, 0));
        // The lower-left pixel's colour is the transparent one.
        EXPECT_EQ(normal.canvas.at(0, 15), RGB(255, 255, 255));
        // Drawing the same glyph on black as well tells a transparent pixel from one that is
        // simply white in the glyph.
        EXPECT_EQ(normal_on_black.canvas.at(0, 15), RGB(0, 0, 0));
        int differing = 0;
        int grey_or_clear = 0;
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x) {
                differing += normal.canvas.at(x, y) != disabled.canvas.at(x, y);
                const COLORREF d = disabled.canvas.at(x, y);
                // A white background pixel also has equal channels, so this counts clear pixels
                // along with grey ones.
                grey_or_clear += GetRValue(d) == GetGValue(d) && GetGValue(d) == GetBValue(d);
            }
        }
        EXPECT_GT(differing, 0) << "the disabled image is not the normal one";
        // The other state images are compared with the normal one only at the centre pixel.
        for (const int state : {1, 2, 4, 5}) {
            const GlyphDrawing other(glyphs.get(), state, RGB(255, 255, 255));
            EXPECT_EQ(other.canvas.at(8, 8), normal.canvas.at(8, 8)) << "state image " << state;
        }
        if (resource == IDB_EXIT_GLYPH) {
            EXPECT_EQ(grey_or_clear, 256) << "the single glyph's disabled image is drawn in grey";
        }
    }
}

} // namespace
