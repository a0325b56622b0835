/*
 * Turns Windows error codes into exception texts and converts the program's texts between the ANSI
 * code page and UTF-16 for the wide API. Each conversion uses two calls: one to measure the result
 * and one to fill it.
 */
#include "win/system_error.h"

#include <vector>

namespace win {

std::string system_message(DWORD code) {
    char* buffer = nullptr;
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        code, 0, reinterpret_cast<char*>(&buffer), 0, nullptr);
    // A code the system cannot describe still yields a text: "Error " followed by the number.
    std::string message = length != 0 ? std::string(buffer, length) : "Error " + std::to_string(code);
    if (buffer != nullptr) {
        LocalFree(buffer);
    }
    // Trailing line break, spaces and full stop go: the error box adds its own full stop.
    while (!message.empty() && (static_cast<unsigned char>(message.back()) <= ' ' || message.back() == '.')) {
        message.pop_back();
    }
    return message;
}

void throw_last_error(const char* operation) {
    const DWORD code = GetLastError();
    throw std::runtime_error(std::string(operation) + ": " + system_message(code));
}

std::wstring widen_ansi(const std::string& text) {
    if (text.empty()) {
        return {};
    }
    const int size = static_cast<int>(text.size());
    // If measuring fails, the length is 0 and the result is empty.
    const int length = MultiByteToWideChar(CP_ACP, 0, text.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), size, wide.data(), length);
    return wide;
}

std::string narrow_ansi(const std::wstring& text) {
    if (text.empty()) {
        return {};
    }
    const int size = static_cast<int>(text.size());
    const int length = WideCharToMultiByte(CP_ACP, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_ACP, 0, text.data(), size, narrow.data(), length, nullptr, nullptr);
    return narrow;
}

std::string window_text(HWND window) {
    const int length = GetWindowTextLengthW(window);
    // One extra place for the NUL that GetWindowTextW writes; the reported length may overstate,
    // so the text is then cut to what was copied.
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const int copied = GetWindowTextW(window, text.data(), length + 1);
    text.resize(static_cast<std::size_t>(copied > 0 ? copied : 0));
    return narrow_ansi(text);
}

} // namespace win
