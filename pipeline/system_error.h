// The system's own description of a Windows error code, in the ANSI code page.
#pragma once

#include <string>

namespace pipeline {

// FormatMessageA's text for `code` without its trailing line break, spaces and full stops
// (the error box adds its own full stop).
[[nodiscard]] std::string system_error_text(unsigned long code);

} // namespace pipeline
