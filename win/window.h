// The base of every window class we register: one static window procedure that finds the
// C++ object of a window and lets it handle the message.
#pragma once

#include <windows.h>

#include <string>

namespace win {

// Where and how a window of ours is created.
struct WindowCreation {
    const wchar_t* class_name = nullptr;
    std::string caption{};  // ANSI code page
    DWORD style = 0;
    DWORD ex_style = 0;
    RECT frame{};         // outer rectangle: screen coordinates for top-level windows
    HWND parent = nullptr; // parent of a child window, owner of a top-level one
};

// Lifetime of the binding between the object and its HWND, in this order:
//   1. create() passes `this` as the creation parameter of CreateWindowEx.
//   2. WM_NCCREATE, the first message that carries it, stores `this` in GWLP_USERDATA and
//      sets handle_; from then on the procedure hands every message to handle_message().
//      (A top-level window gets WM_GETMINMAXINFO before that; it goes to DefWindowProc.)
//   3. WM_NCDESTROY, the last message a window receives, clears GWLP_USERDATA and handle_
//      before anything else, so no message can reach the object after its window is gone.
//   4. The destructor destroys a window that is still alive; derived classes call destroy()
//      in their own destructor so their handlers are not called on a half-destroyed object.
// No exception leaves the procedure: one thrown by a handler is shown in the application's
// default error box and the window carries on.
class Window {
  public:
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;
    virtual ~Window();

    [[nodiscard]] HWND handle() const noexcept { return handle_; }

    // Registers a class whose windows are handled by Window objects (idempotent).
    static void register_class(const wchar_t* class_name, HICON icon, HBRUSH background);

  protected:
    Window() = default;

    void create(const WindowCreation& creation);
    void destroy() noexcept;

    // Handles one message; the default passes it to DefWindowProc.
    virtual LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam);
    // Called while WM_NCDESTROY is handled, after the binding is gone.
    virtual void on_destroyed() noexcept {}

  private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

    HWND handle_ = nullptr;
};

// The object bound to a window of ours, or null for any other window.
[[nodiscard]] Window* window_object(HWND window) noexcept;

} // namespace win
