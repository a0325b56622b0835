// Fonts described the way the window designer names them: face, height, style.
#pragma once

#include "win/handles.h"

#include <string>

namespace win {

struct FontSpec {
    std::string face{};
    int height = -11; // logical units; negative: character height (8 points at 96 dpi is -11)
    bool bold = false;
    bool underline = false;
};

[[nodiscard]] FontHandle create_font(const FontSpec& spec);

// The face name, height and style of a font handle, as the system reports them.
[[nodiscard]] FontSpec describe_font(HFONT font);

} // namespace win
