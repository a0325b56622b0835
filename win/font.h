// Fonts described the way the window designer names them: face, height, style.
#pragma once

#include "win/handles.h"

#include <string>

namespace win {

struct FontDescription {
    std::string face{};
    int height = -11; // logical units; negative: character height (8 points at 96 dpi is -11)
    bool bold = false;
    bool underline = false;
};

[[nodiscard]] FontHandle create_font(const FontDescription& wanted);

// The face name, height and style of a font handle, as the system reports them.
[[nodiscard]] FontDescription describe_font(HFONT font);

} // namespace win
