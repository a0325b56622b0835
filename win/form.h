// A top-level window of the program: exact client size, fixed border, centred on the screen,
// one font for its controls, windowless controls painted in order, and modal showing.
#pragma once

#include "win/font.h"
#include "win/graphic_control.h"
#include "win/handles.h"
#include "win/window.h"

#include <initializer_list>
#include <string>
#include <vector>

namespace win {

// Modal results, as the buttons of a modal form report them.
inline constexpr int kModalNone = 0;
inline constexpr int kModalOk = 1;
inline constexpr int kModalCancel = 2;

class Form : public Window {
  public:
    enum class Border {
        single, // single fixed border, system menu and minimize box
        dialog, // dialog frame, system menu only
    };
    struct Settings {
        const wchar_t* class_name = nullptr;
        std::string caption{};
        int client_width = 0;
        int client_height = 0;
        Border border = Border::single;
        FontDescription font{};
        HWND owner = nullptr;
        HICON icon = nullptr;     // class icon; not owned
        bool key_preview = false; // the form sees character keys before its controls
        bool show_hints = false;  // tooltips for controls that carry a hint
        bool main_window = false; // closing it ends the message loop
    };
    explicit Form(const Settings& settings);
    ~Form() override;

    [[nodiscard]] HFONT font() const { return font_.get(); }
    [[nodiscard]] bool key_preview() const { return key_preview_; }

    void show();
    // Asks the form to close, as its close box does.
    void close();
    // Shows the form modally: the owner is disabled until the form closes; returns the modal result.
    int show_modal();
    void set_modal_result(int result) { modal_result_ = result; }
    [[nodiscard]] int modal_result() const { return modal_result_; }
    [[nodiscard]] bool is_modal() const { return modal_; }

    // A character key pressed anywhere in the form (only with key_preview); true swallows it.
    virtual bool on_key_press(wchar_t key);

    // The topmost windowless control at a client point, or null.
    [[nodiscard]] GraphicControl* graphic_at(POINT point) const;
    [[nodiscard]] GraphicControl* hovered() const { return hovered_; }

  protected:
    // Adopts a windowless control; later ones are painted over earlier ones.
    void add_graphic(GraphicControl& control);
    void add_graphics(std::initializer_list<GraphicControl*> controls);
    // Puts the windowed controls in this tab order (their order in the window list).
    void set_tab_order(std::initializer_list<HWND> order);
    // Gives a windowed control a tooltip (only with show_hints).
    void add_hint(HWND control, const std::string& hint);

    // A click of the button with this id.
    virtual void on_command(int id);

    LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam) override;

  private:
    void paint_graphics(HDC dc, const RECT* area) const;
    void mouse_moved(POINT point);
    void add_graphic_hint(const GraphicControl& control);

    FontHandle font_;
    std::vector<GraphicControl*> graphics_;
    GraphicControl* hovered_ = nullptr;
    GraphicControl* pressed_ = nullptr;
    bool tracking_leave_ = false;
    bool key_preview_;
    bool main_window_;
    bool modal_ = false;
    int modal_result_ = kModalNone;
    HWND tooltip_ = nullptr;
    HWND focused_ = nullptr; // the control that had the focus when the form was last deactivated
};

} // namespace win
