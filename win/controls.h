// The windowed controls of our forms: edit, button with a glyph, group box. Each is a view of a
// child window; the form's window owns and destroys it. The button owns its image list.
#pragma once

#include "win/bounds.h"
#include "win/handles.h"

#include <windows.h>

#include <string>

namespace win {

// A child control window: its id and its rectangle in the parent's client area.
class Control {
  public:
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;
    virtual ~Control() = default;

    [[nodiscard]] HWND handle() const { return handle_; }
    [[nodiscard]] int id() const { return id_; }
    [[nodiscard]] std::string text() const;
    // False when text() cannot hold the control's text exactly: it has a character that the ANSI
    // code page lacks (text() would carry "?" or a look-alike in its place).
    [[nodiscard]] bool text_fits_code_page() const;
    void set_text(const std::string& text);
    // The control's rectangle in its parent's client area, as the system has it.
    [[nodiscard]] Bounds client_bounds() const;

  protected:
    struct Creation {
        const wchar_t* class_name = nullptr;
        HWND parent = nullptr;
        int id = 0;
        Bounds bounds{};
        std::string text{};
        DWORD style = 0;
        DWORD ex_style = 0;
        HFONT font = nullptr;
    };
    explicit Control(const Creation& creation);

  private:
    HWND handle_ = nullptr;
    int id_ = 0;
};

class Edit final : public Control {
  public:
    struct Settings {
        int id = 0;
        Bounds bounds{};
        std::string text{};
        int max_length = 0; // 0: no limit beyond the system's
    };
    Edit(HWND parent, HFONT font, const Settings& settings);
    [[nodiscard]] int max_length() const;
};

class GroupBox final : public Control {
  public:
    struct Settings {
        int id = 0;
        Bounds bounds{};
        std::string caption{};
    };
    GroupBox(HWND parent, HFONT font, const Settings& settings);
};

// A push button with text and a 16 x 16 glyph. The glyph bitmap is either a 32 x 16 strip with
// the normal image on the left and the disabled one on the right, or a single 16 x 16 image whose
// disabled form is drawn in grey. Pixels of the bitmap's lower-left colour are transparent.
class Button final : public Control {
  public:
    struct Settings {
        int id = 0;
        Bounds bounds{};
        std::string caption{};
        int glyph_resource = 0; // BITMAP resource id; 0: no glyph
        std::string hint{};
    };
    Button(HWND parent, HFONT font, const Settings& settings);
    [[nodiscard]] HIMAGELIST glyphs() const { return glyphs_.get(); }
    [[nodiscard]] const std::string& hint() const { return hint_; }

  private:
    ImageListHandle glyphs_;
    std::string hint_{};
};

// The glyph images of a button: normal at index 0, disabled at index 1.
[[nodiscard]] ImageListHandle load_glyphs(int bitmap_resource);

} // namespace win
