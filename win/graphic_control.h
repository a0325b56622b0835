// Controls without a window of their own (labels, shapes, pictures, bevels, panels): the form
// paints them in the order they were added and passes them the mouse over their rectangle.
#pragma once

#include "win/bounds.h"

#include <windows.h>

#include <functional>
#include <string>

namespace win {

class GraphicControl {
  public:
    GraphicControl(const GraphicControl&) = delete;
    GraphicControl& operator=(const GraphicControl&) = delete;
    virtual ~GraphicControl() = default;

    [[nodiscard]] const Bounds& bounds() const { return bounds_; }

    // Draws the control into `dc`, whose coordinates are the form's client coordinates.
    virtual void paint(HDC dc) const = 0;

    // The system cursor shown over the control (an IDC_ value), or null for the form's own.
    void set_cursor(const wchar_t* cursor) { cursor_ = cursor; }
    [[nodiscard]] const wchar_t* cursor() const { return cursor_; }

    void set_hint(std::string hint) { hint_ = std::move(hint); }
    [[nodiscard]] const std::string& hint() const { return hint_; }

    // Mouse events, raised by the form.
    std::function<void()> on_mouse_enter;
    std::function<void()> on_mouse_leave;
    std::function<void()> on_click;

    // The window the control is drawn on; set when the form adopts it.
    void attach(HWND host) { host_ = host; }
    [[nodiscard]] HWND host() const { return host_; }

  protected:
    explicit GraphicControl(Bounds bounds) : bounds_(bounds) {}
    void set_bounds(Bounds bounds);
    void invalidate() const;

  private:
    Bounds bounds_;
    HWND host_ = nullptr;
    const wchar_t* cursor_ = nullptr;
    std::string hint_;
};

} // namespace win
