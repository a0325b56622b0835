// Owning wrappers for the GDI and USER handles our windows create. Each owner is move-only:
// a copy would release the same handle twice.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <utility>

namespace win {

// Owns one handle and gives it back to the system with Release when it goes.
template <class Handle, auto Release>
class UniqueHandle {
  public:
    UniqueHandle() = default;
    explicit UniqueHandle(Handle handle) noexcept : handle_(handle) {}
    UniqueHandle(UniqueHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) {
            reset(std::exchange(other.handle_, nullptr));
        }
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    ~UniqueHandle() { reset(); }

    [[nodiscard]] Handle get() const noexcept { return handle_; }
    explicit operator bool() const noexcept { return handle_ != nullptr; }
    void reset(Handle handle = nullptr) noexcept {
        if (handle_ != nullptr) {
            Release(handle_);
        }
        handle_ = handle;
    }

  private:
    Handle handle_ = nullptr;
};

namespace release {
inline void gdi_object(HGDIOBJ object) noexcept { DeleteObject(object); }
inline void icon(HICON icon) noexcept { DestroyIcon(icon); }
inline void image_list(HIMAGELIST list) noexcept { ImageList_Destroy(list); }
inline void memory_dc(HDC dc) noexcept { DeleteDC(dc); }
} // namespace release

using FontHandle = UniqueHandle<HFONT, release::gdi_object>;
using BitmapHandle = UniqueHandle<HBITMAP, release::gdi_object>;
using BrushHandle = UniqueHandle<HBRUSH, release::gdi_object>;
using IconHandle = UniqueHandle<HICON, release::icon>;
using ImageListHandle = UniqueHandle<HIMAGELIST, release::image_list>;
using MemoryDcHandle = UniqueHandle<HDC, release::memory_dc>;

// A device context borrowed from a window with GetDC and given back with ReleaseDC.
class WindowDc {
  public:
    explicit WindowDc(HWND window) : window_(window), dc_(GetDC(window)) {}
    WindowDc(const WindowDc&) = delete;
    WindowDc& operator=(const WindowDc&) = delete;
    ~WindowDc() {
        if (dc_ != nullptr) {
            ReleaseDC(window_, dc_);
        }
    }
    [[nodiscard]] HDC get() const noexcept { return dc_; }

  private:
    HWND window_;
    HDC dc_;
};

// Selects an object into a device context and puts the previous one back when it goes.
class SelectedObject {
  public:
    SelectedObject(HDC dc, HGDIOBJ object) : dc_(dc), previous_(SelectObject(dc, object)) {}
    SelectedObject(const SelectedObject&) = delete;
    SelectedObject& operator=(const SelectedObject&) = delete;
    ~SelectedObject() {
        if (previous_ != nullptr && previous_ != HGDI_ERROR) {
            SelectObject(dc_, previous_);
        }
    }

  private:
    HDC dc_;
    HGDIOBJ previous_;
};

} // namespace win
