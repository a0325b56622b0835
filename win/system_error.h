// Errors of Windows API calls made by our window layer.
#pragma once

#include <windows.h>

#include <stdexcept>
#include <string>

namespace win {

// The system's description of an error code (FormatMessageA, ANSI code page), without the
// trailing line break and full stop.
[[nodiscard]] std::string system_message(DWORD code);

// Throws std::runtime_error "operation: <description of GetLastError()>".
[[noreturn]] void throw_last_error(const char* operation);

// Texts of the program are ANSI code page strings; the wide API gets them converted here.
[[nodiscard]] std::wstring widen_ansi(const std::string& text);
[[nodiscard]] std::string narrow_ansi(const std::wstring& text);

// The text of any window, in the ANSI code page.
[[nodiscard]] std::string window_text(HWND window);

} // namespace win
