/*
 * Invalidates both the old and the new rectangle when a control moves, so the old spot is erased;
 * nothing is invalidated before attach.
 */
#include "win/graphic_control.h"

namespace win {

void GraphicControl::set_bounds(Bounds bounds) {
    invalidate();
    bounds_ = bounds;
    invalidate();
}

void GraphicControl::invalidate() const {
    if (host_ != nullptr) {
        const RECT area = bounds_.rect();
        InvalidateRect(host_, &area, TRUE);
    }
}

} // namespace win
