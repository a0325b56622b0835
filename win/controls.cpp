/*
 * Wraps the standard Win32 child controls used by the forms. Control creates the window from a
 * Creation record, applies the font, and converts text between the ANSI code page and the wide
 * window text. Edit, GroupBox and Button each fill that record with their own class and styles. A
 * button may carry a glyph: load_glyphs reads a 16 x 16 or 32 x 16 bitmap strip, keys out the
 * colour of its bottom-left pixel, and builds a six-image list in which only the disabled slot
 * differs.
 */
#include "win/controls.h"

#include "win/bitmap.h"
#include "win/system_error.h"

#include <commctrl.h>

#include <array>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace win {
namespace {

constexpr int kGlyphSide = 16;

using Pixels = std::vector<std::uint32_t>; // 0xAARRGGBB, top-down rows

// The pixels of a bitmap as 32-bit values, top row first.
Pixels read_pixels(HBITMAP bitmap, int width, int height) {
    // The negative height in this header makes GetDIBits deliver the top row first, matching the
    // Pixels layout.
    BITMAPINFO info = top_down_32bit_info(width, height);
    Pixels pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    // The screen's device context serves as the reference DC that GetDIBits requires.
    WindowDc screen(nullptr);
    if (GetDIBits(screen.get(), bitmap, 0, static_cast<UINT>(height), pixels.data(), &info, DIB_RGB_COLORS) == 0) {
        throw_last_error("GetDIBits");
    }
    return pixels;
}

// One 16 x 16 glyph image cut from the strip at column `first_column`, with the transparent
// colour made fully transparent and every other pixel opaque; `grey` draws it in light grey tones.
BitmapHandle glyph_image(const Pixels& strip, int strip_width, int first_column, std::uint32_t transparent,
                         bool grey) {
    BITMAPINFO info = top_down_32bit_info(kGlyphSide, kGlyphSide);
    void* bits = nullptr;
    BitmapHandle image(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!image || bits == nullptr) {
        throw_last_error("CreateDIBSection");
    }
    auto* out = static_cast<std::uint32_t*>(bits);
    for (int y = 0; y < kGlyphSide; ++y) {
        for (int x = 0; x < kGlyphSide; ++x) {
            // Alpha is masked off so that only RGB is compared with the transparent colour. The
            // index walks row y of the whole strip, offset to this glyph's column.
            const std::uint32_t pixel = strip[static_cast<std::size_t>(y * strip_width + first_column + x)] & 0xFFFFFFU;
            // A pixel that matches the transparent colour stays 0, which is fully transparent
            // black.
            std::uint32_t result = 0;
            if (pixel != transparent) {
                if (grey) {
                    const std::uint32_t r = (pixel >> 16) & 0xFFU;
                    const std::uint32_t g = (pixel >> 8) & 0xFFU;
                    const std::uint32_t b = pixel & 0xFFU;
                    // The grey tone weights red, green and blue 30/59/11, divides the sum by 200
                    // and adds 128. Black gives 128, and white gives 128 + 25500 / 200 = 255.
                    const std::uint32_t level = 128U + (r * 30U + g * 59U + b * 11U) / 200U;
                    result = 0xFF000000U | (level << 16) | (level << 8) | level;
                } else {
                    result = 0xFF000000U | pixel;
                }
            }
            out[y * kGlyphSide + x] = result;
        }
    }
    GdiFlush();
    return image;
}

} // namespace

Control::Control(const Creation& creation) : id_(creation.id) {
    // The Creation text is in the ANSI code page and is widened so that the wide window functions
    // can be used.
    const std::wstring text = widen_ansi(creation.text);
    handle_ = CreateWindowExW(creation.ex_style, creation.class_name, text.c_str(),
                              creation.style | WS_CHILD | WS_VISIBLE, creation.bounds.left, creation.bounds.top,
                              creation.bounds.width, creation.bounds.height, creation.parent,
                              reinterpret_cast<HMENU>(static_cast<INT_PTR>(creation.id)), GetModuleHandleW(nullptr),
                              nullptr);
    if (handle_ == nullptr) {
        throw_last_error("CreateWindowEx");
    }
    if (creation.font != nullptr) {
        // FALSE skips an immediate redraw after the font is set.
        SendMessageW(handle_, WM_SETFONT, reinterpret_cast<WPARAM>(creation.font), FALSE);
    }
}

std::string Control::text() const { return window_text(handle_); }

bool Control::text_fits_code_page() const {
    // Under a UTF-8 ANSI code page every character converts, so no check is needed.
    if (GetACP() == CP_UTF8) {
        return true;
    }
    const int length = GetWindowTextLengthW(handle_);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const int copied = GetWindowTextW(handle_, text.data(), length + 1);
    // An empty field, or one whose text cannot be read, counts as fitting.
    if (copied <= 0) {
        return true;
    }
    BOOL used_default = FALSE;
    // WC_NO_BEST_FIT_CHARS stops a look-alike substitute from passing as exact. used_default then
    // reports any character that was replaced, and a zero byte count also counts as not fitting.
    const int bytes = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(), copied, nullptr, 0, nullptr,
                                          &used_default);
    return bytes > 0 && !used_default;
}

void Control::set_text(const std::string& text) {
    const std::wstring wide = widen_ansi(text);
    SetWindowTextW(handle_, wide.c_str());
}

Bounds Control::client_bounds() const {
    RECT area{};
    GetWindowRect(handle_, &area);
    // The window rectangle comes in screen coordinates and is mapped into the parent's client
    // frame, giving the same kind of Bounds the control was created with.
    MapWindowPoints(nullptr, GetParent(handle_), reinterpret_cast<POINT*>(&area), 2);
    return Bounds{area.left, area.top, area.right - area.left, area.bottom - area.top};
}

Edit::Edit(HWND parent, HFONT font, const Settings& settings)
    : Control(Creation{.class_name = L"EDIT",
                       .parent = parent,
                       .id = settings.id,
                       .bounds = settings.bounds,
                       .text = settings.text,
                       .style = WS_TABSTOP | ES_AUTOHSCROLL | ES_LEFT,
                       .ex_style = WS_EX_CLIENTEDGE,
                       .font = font}) {
    // A zero or negative max_length leaves the edit control's own default limit.
    if (settings.max_length > 0) {
        // The edit control itself refuses what goes beyond the limit, typed or pasted.
        SendMessageW(handle(), EM_SETLIMITTEXT, static_cast<WPARAM>(settings.max_length), 0);
    }
}

int Edit::max_length() const { return static_cast<int>(SendMessageW(handle(), EM_GETLIMITTEXT, 0, 0)); }

GroupBox::GroupBox(HWND parent, HFONT font, const Settings& settings)
    : Control(Creation{.class_name = L"BUTTON",
                       .parent = parent,
                       .id = settings.id,
                       .bounds = settings.bounds,
                       .text = settings.caption,
                       .style = BS_GROUPBOX,
                       .font = font}) {}

Button::Button(HWND parent, HFONT font, const Settings& settings)
    : Control(Creation{.class_name = L"BUTTON",
                       .parent = parent,
                       .id = settings.id,
                       .bounds = settings.bounds,
                       .text = settings.caption,
                       .style = WS_TABSTOP | BS_PUSHBUTTON,
                       .font = font}),
      hint_(settings.hint) {
    // Without a glyph resource the button stays a plain text push button.
    if (settings.glyph_resource == 0) {
        return;
    }
    // The button does not take ownership of the image list, so glyphs_ keeps it alive for as long
    // as the button exists.
    glyphs_ = load_glyphs(settings.glyph_resource);
    BUTTON_IMAGELIST attached{};
    attached.himl = glyphs_.get();
    // Leaves 4 pixels between the button's left edge and the glyph.
    attached.margin = RECT{4, 0, 0, 0};
    attached.uAlign = BUTTON_IMAGELIST_ALIGN_LEFT;
    SendMessageW(handle(), BCM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(&attached));
}

ImageListHandle load_glyphs(int bitmap_resource) {
    // LR_CREATEDIBSECTION keeps the bitmap's own pixel format instead of mapping it to the
    // display's.
    BitmapHandle strip(static_cast<HBITMAP>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(bitmap_resource),
                                                       IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION)));
    if (!strip) {
        throw std::runtime_error("glyph bitmap " + std::to_string(bitmap_resource) + " is missing from the program");
    }
    BITMAP description{};
    GetObjectW(strip.get(), sizeof description, &description);
    const int width = description.bmWidth;
    const int height = description.bmHeight;
    // Accepts 16 x 16, a normal image only, or 32 x 16, with the normal and disabled images side
    // by side. Any other size is refused.
    if (height != kGlyphSide || (width != kGlyphSide && width != 2 * kGlyphSide)) {
        throw std::runtime_error("glyph bitmap " + std::to_string(bitmap_resource) + " is not 16 x 16 or 32 x 16");
    }
    const Pixels pixels = read_pixels(strip.get(), width, height);
    // The bottom-left pixel of the strip sets the transparent colour for both halves.
    const std::uint32_t transparent = pixels[static_cast<std::size_t>((height - 1) * width)] & 0xFFFFFFU;
    const bool has_disabled_image = width == 2 * kGlyphSide;
    const BitmapHandle normal = glyph_image(pixels, width, 0, transparent, false);
    // With no disabled half, the disabled image is the normal one redrawn in grey.
    const BitmapHandle disabled = has_disabled_image ? glyph_image(pixels, width, kGlyphSide, transparent, false)
                                                     : glyph_image(pixels, width, 0, transparent, true);

    // A button with several images picks one by its state: normal, hot, pressed, disabled,
    // default, stylus hot. Only the disabled state has an image of its own.
    constexpr std::array<bool, 6> kDisabledByState = {false, false, false, true, false, false};
    // Room for 6 images with no growth: exactly one per button state.
    ImageListHandle list(ImageList_Create(kGlyphSide, kGlyphSide, ILC_COLOR32, 6, 0));
    if (!list) {
        throw std::runtime_error("cannot create the glyph image list");
    }
    // Images are added in state order, so index 3 holds the disabled image and the other five
    // repeat the normal one.
    for (const bool use_disabled : kDisabledByState) {
        if (ImageList_Add(list.get(), use_disabled ? disabled.get() : normal.get(), nullptr) < 0) {
            throw std::runtime_error("cannot add a glyph to its image list");
        }
    }
    return list;
}

} // namespace win
