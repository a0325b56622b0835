// The texts in which the program names itself and its makers.
#pragma once

#include <string>

namespace ui {

// Who wrote the program: shown after the version in the main window's caption and as the
// About box's caption.
inline constexpr const char* kAuthorCredit = "Tarnwick developers";

// The project's web page, shown in the About box.
inline constexpr const char* kProjectAddress = "https://example.org/tarnwick";

// "Tarnwick - v1.1 - Tarnwick developers"
[[nodiscard]] std::string main_caption();
// The About box's credit line: "Tarnwick 1.1 by the Tarnwick developers"
[[nodiscard]] std::string credit_line();

} // namespace ui
