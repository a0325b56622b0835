/*
 * Draws the windowless controls in the form's client coordinates: a single-line label that sizes
 * itself to its text, a solid fill, an etched bevel line, a panel with an optional lowered frame,
 * and a picture decoded from a PNG or JPEG resource. Setters that change the look call invalidate,
 * so the host repaints that rectangle.
 */
#include "win/graphic_controls.h"

#include "imaging/jpeg_decoder.h"
#include "imaging/png_decoder.h"
#include "win/bitmap.h"
#include "win/system_error.h"

#include <algorithm>

namespace win {

Label::Label(const Settings& settings)
    : GraphicControl(Bounds{settings.left, settings.top, 0, 0}), text_(settings.text),
      font_description_(settings.font), font_(create_font(settings.font)), color_(settings.color) {
    // The bounds start with zero width and height, and fit_to_text then sets them from the text
    // measured in the label's own font on a screen DC.
    fit_to_text();
}

void Label::fit_to_text() {
    WindowDc screen(nullptr);
    SelectedObject selected(screen.get(), font_.get());
    const std::wstring text = widen_ansi(text_);
    RECT measured{0, 0, 0, 0};
    DrawTextW(screen.get(), text.c_str(), static_cast<int>(text.size()), &measured,
              DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX | DT_LEFT);
    // DT_CALCRECT returns an empty rectangle for empty text, so the height is taken from the
    // font's metrics instead: an empty label keeps one line's height and has zero width.
    if (text.empty()) {
        TEXTMETRICW metrics{};
        GetTextMetricsW(screen.get(), &metrics);
        measured.bottom = metrics.tmHeight;
    }
    set_bounds(Bounds{bounds().left, bounds().top, measured.right, measured.bottom});
}

void Label::paint(HDC dc) const {
    SelectedObject selected(dc, font_.get());
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, drawn_color());
    const std::wstring text = widen_ansi(text_);
    RECT area = bounds().rect();
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &area, DT_SINGLELINE | DT_NOPREFIX | DT_LEFT);
}

void Label::set_text(std::string text) {
    text_ = std::move(text);
    fit_to_text();
}

void Label::set_underline(bool underline) {
    if (font_description_.underline == underline) {
        return;
    }
    FontDescription changed = font_description_;
    changed.underline = underline;
    // The new font is made before the description changes, so if create_font throws, the old font
    // and its description still agree.
    font_ = create_font(changed);
    font_description_ = changed;
    invalidate();
}

void Label::set_color(COLORREF color) {
    color_ = color;
    invalidate();
}

// CLR_DEFAULT means the system text colour, read again at each paint.
COLORREF Label::drawn_color() const { return color_ == CLR_DEFAULT ? GetSysColor(COLOR_WINDOWTEXT) : color_; }

Shape::Shape(Bounds bounds, COLORREF fill) : GraphicControl(bounds), fill_(fill) {}

void Shape::paint(HDC dc) const {
    BrushHandle brush(CreateSolidBrush(fill_));
    const RECT area = bounds().rect();
    FillRect(dc, &area, brush.get());
}

void Bevel::paint(HDC dc) const {
    const RECT area = bounds().rect();
    // Two one-pixel lines across the top of the bounds, shadow above highlight, make an etched
    // line; the rest of the bounds is left undrawn.
    const RECT shadow{area.left, area.top, area.right, area.top + 1};
    const RECT highlight{area.left, area.top + 1, area.right, area.top + 2};
    FillRect(dc, &shadow, GetSysColorBrush(COLOR_BTNSHADOW));
    FillRect(dc, &highlight, GetSysColorBrush(COLOR_BTNHIGHLIGHT));
}

Panel::Panel(const Settings& settings)
    : GraphicControl(settings.bounds), lowered_(settings.lowered), bevel_width_(settings.bevel_width) {}

void Panel::set_parent_background(bool parent_background) {
    parent_background_ = parent_background;
    invalidate();
}

void Panel::paint(HDC dc) const {
    RECT area = bounds().rect();
    if (!parent_background_) {
        FillRect(dc, &area, GetSysColorBrush(COLOR_BTNFACE));
    }
    if (!lowered_) {
        return;
    }
    // A lowered frame: shadow on the top and left edges, highlight on the bottom and right,
    // one ring of pixels for each unit of bevel width.
    HBRUSH shadow = GetSysColorBrush(COLOR_BTNSHADOW);
    HBRUSH highlight = GetSysColorBrush(COLOR_BTNHIGHLIGHT);
    // Each ring draws four edges and then shrinks the area by one pixel on every side, and the
    // loop stops early once the area is one pixel or less across. For example, a bevel width of 2
    // on a 10 x 10 panel draws rings at 10 x 10 and at 8 x 8.
    for (int ring = 0; ring < bevel_width_ && area.right - area.left > 1 && area.bottom - area.top > 1; ++ring) {
        // The top and left edges stop one pixel short, so the highlight owns the top-right and
        // bottom-left corners.
        const RECT top{area.left, area.top, area.right - 1, area.top + 1};
        const RECT left{area.left, area.top, area.left + 1, area.bottom - 1};
        const RECT bottom{area.left, area.bottom - 1, area.right, area.bottom};
        const RECT right{area.right - 1, area.top, area.right, area.bottom};
        FillRect(dc, &top, shadow);
        FillRect(dc, &left, shadow);
        FillRect(dc, &bottom, highlight);
        FillRect(dc, &right, highlight);
        InflateRect(&area, -1, -1);
    }
}

Picture::Picture(const Settings& settings) : GraphicControl(settings.bounds) {
    const auto bytes = resource_bytes(settings.resource_id, MAKEINTRESOURCEW(10)); // RT_RCDATA
    const imaging::Image image =
        settings.format == Format::png ? imaging::decode_png(bytes) : imaging::decode_jpeg(bytes);
    // Only PNG images are drawn with per-pixel alpha.
    alpha_ = settings.format == Format::png;
    bitmap_ = dib_from_image(image, alpha_);
    size_ = SIZE{image.width, image.height};
    if (settings.auto_size) {
        set_bounds(Bounds{settings.bounds.left, settings.bounds.top, image.width, image.height});
    }
}

void Picture::paint(HDC dc) const {
    MemoryDcHandle source(CreateCompatibleDC(dc));
    if (!source) {
        return;
    }
    SelectedObject selected(source.get(), bitmap_.get());
    const Bounds& area = bounds();
    // Only the part covered by both the bounds and the image is drawn, unscaled, from the image's
    // top-left: 100 x 50 bounds on an 80 x 60 image draw 80 x 50.
    const int width = std::min<int>(area.width, size_.cx);
    const int height = std::min<int>(area.height, size_.cy);
    if (alpha_) {
        const BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
        // gdi32 has it too (msimg32 only passes it on), and gdi32 is one of the system's known DLLs.
        GdiAlphaBlend(dc, area.left, area.top, width, height, source.get(), 0, 0, width, height, blend);
    } else {
        BitBlt(dc, area.left, area.top, width, height, source.get(), 0, 0, SRCCOPY);
    }
}

} // namespace win
