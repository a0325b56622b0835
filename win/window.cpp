/*
 * Binds each window of the registered classes to its Window object and routes its messages there.
 * create passes the object to CreateWindowExW, the shared procedure stores it on WM_NCCREATE and
 * drops it on WM_NCDESTROY, and window_object finds it again for any handle after checking a
 * window property. Exceptions from handlers stop in the procedure and are shown by the
 * application.
 */
#include "win/window.h"

#include "win/application.h"
#include "win/system_error.h"

#include <stdexcept>

namespace win {
namespace {

// Marks windows whose GWLP_USERDATA holds a Window*, so window_object() never trusts
// the user data of a window that is not ours.
constexpr wchar_t kOwnerProperty[] = L"TarnwickWindowObject";

} // namespace

// By now virtual calls reach only Window::handle_message, so messages sent while the window is
// destroyed here go to DefWindowProc.
Window::~Window() { destroy(); }

void Window::register_class(const wchar_t* class_name, HICON icon, HBRUSH background) {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = &Window::procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.hIcon = icon;
    window_class.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)); // IDC_ARROW
    window_class.hbrBackground = background;
    window_class.lpszClassName = class_name;
    // An earlier registration of the same class name is not treated as an error.
    if (RegisterClassExW(&window_class) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        throw_last_error("RegisterClassEx");
    }
}

void Window::create(const WindowCreation& creation) {
    if (handle_ != nullptr) {
        throw std::logic_error("window created twice");
    }
    const std::wstring caption = widen_ansi(creation.caption);
    HWND created = CreateWindowExW(creation.ex_style, creation.class_name, caption.c_str(), creation.style,
                                   creation.frame.left, creation.frame.top,
                                   creation.frame.right - creation.frame.left,
                                   creation.frame.bottom - creation.frame.top, creation.parent, nullptr,
                                   GetModuleHandleW(nullptr), this);
    // handle_ is not set from created, because WM_NCCREATE already set it inside CreateWindowExW.
    if (created == nullptr) {
        throw_last_error("CreateWindowEx");
    }
}

void Window::destroy() noexcept {
    if (handle_ != nullptr) {
        // handle_ is cleared by the WM_NCDESTROY that DestroyWindow sends before it returns, so a
        // second call does nothing.
        DestroyWindow(handle_);
    }
}

LRESULT Window::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
    return DefWindowProcW(handle_, message, wparam, lparam);
}

LRESULT CALLBACK Window::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
        auto* self = static_cast<Window*>(create->lpCreateParams);
        self->handle_ = window;
        SetPropW(window, kOwnerProperty, reinterpret_cast<HANDLE>(self));
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    // This is null for messages that arrive before WM_NCCREATE.
    auto* self = reinterpret_cast<Window*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message == WM_NCDESTROY) {
        // With the binding gone before on_destroyed runs, any later message finds no object and
        // goes to DefWindowProc.
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        RemovePropW(window, kOwnerProperty);
        if (self != nullptr) {
            self->handle_ = nullptr;
            self->on_destroyed();
        }
        return DefWindowProcW(window, message, wparam, lparam);
    }
    if (self == nullptr) {
        return DefWindowProcW(window, message, wparam, lparam);
    }
    try {
        return self->handle_message(message, wparam, lparam);
    } catch (const std::exception& error) {
        Application::instance().show_exception(error);
    } catch (...) {
        Application::instance().show_unknown_exception();
    }
    // A message whose handler threw is answered with 0.
    return 0;
}

Window* window_object(HWND window) noexcept {
    // Without the property, the user data of a foreign window is never read as a Window pointer.
    if (window == nullptr || GetPropW(window, kOwnerProperty) == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<Window*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

} // namespace win
