// A control's rectangle as the window designer gives it: left, top, width, height.
#pragma once

#include <windows.h>

namespace win {

struct Bounds {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;

    [[nodiscard]] RECT rect() const { return RECT{left, top, left + width, top + height}; }
    [[nodiscard]] bool contains(POINT point) const {
        return point.x >= left && point.x < left + width && point.y >= top && point.y < top + height;
    }
    // A rectangle given relative to this one (a control inside its container), in this one's frame.
    [[nodiscard]] Bounds inner(int x, int y, int w, int h) const { return Bounds{left + x, top + y, w, h}; }

    friend bool operator==(const Bounds&, const Bounds&) = default;
};

} // namespace win
