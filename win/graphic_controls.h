// The windowless controls of our forms.
#pragma once

#include "win/font.h"
#include "win/graphic_control.h"
#include "win/handles.h"

#include <string>

namespace win {

// Text on the form, sized to its text; transparent: whatever is behind it shows through.
class Label final : public GraphicControl {
  public:
    struct Settings {
        int left = 0;
        int top = 0;
        std::string text{};
        FontDescription font{};
        COLORREF color = CLR_DEFAULT; // CLR_DEFAULT: the system's window text colour
    };
    explicit Label(const Settings& settings);

    void paint(HDC dc) const override;

    void set_text(std::string text);
    [[nodiscard]] const std::string& text() const { return text_; }
    void set_underline(bool underline);
    [[nodiscard]] bool underline() const { return font_description_.underline; }
    void set_color(COLORREF color);
    [[nodiscard]] COLORREF color() const { return color_; }
    // The colour the text is drawn in (CLR_DEFAULT resolved).
    [[nodiscard]] COLORREF drawn_color() const;
    [[nodiscard]] HFONT font() const { return font_.get(); }

  private:
    void fit_to_text();

    std::string text_{};
    FontDescription font_description_{};
    FontHandle font_;
    COLORREF color_;
};

// A filled rectangle without outline.
class Shape final : public GraphicControl {
  public:
    Shape(Bounds bounds, COLORREF fill);
    void paint(HDC dc) const override;
    [[nodiscard]] COLORREF fill() const { return fill_; }

  private:
    COLORREF fill_;
};

// A lowered line: a shadow row above a highlight row.
class Bevel final : public GraphicControl {
  public:
    explicit Bevel(Bounds bounds) : GraphicControl(bounds) {}
    void paint(HDC dc) const override;
};

// A panel: optionally a lowered bevel of the given width, optionally its own face colour.
class Panel final : public GraphicControl {
  public:
    struct Settings {
        Bounds bounds{};
        bool lowered = false;
        int bevel_width = 1;
    };
    explicit Panel(const Settings& settings);
    void paint(HDC dc) const override;

    // When false the panel fills itself with the button face colour instead of letting its
    // parent's background show.
    void set_parent_background(bool parent_background);
    [[nodiscard]] bool parent_background() const { return parent_background_; }
    [[nodiscard]] bool lowered() const { return lowered_; }
    [[nodiscard]] int bevel_width() const { return bevel_width_; }

  private:
    bool lowered_;
    int bevel_width_;
    bool parent_background_ = true;
};

// A picture decoded from a PNG or JPEG resource, drawn at the control's top-left corner;
// PNG alpha is blended over what is behind it.
class Picture final : public GraphicControl {
  public:
    enum class Format { png, jpeg };
    struct Settings {
        Bounds bounds{};
        int resource_id = 0;
        Format format = Format::jpeg;
        bool auto_size = false; // take the picture's own size
    };
    explicit Picture(const Settings& settings);
    void paint(HDC dc) const override;

    [[nodiscard]] SIZE picture_size() const { return size_; }
    [[nodiscard]] bool has_alpha() const { return alpha_; }

  private:
    BitmapHandle bitmap_;
    SIZE size_{};
    bool alpha_ = false;
};

} // namespace win
