/*
 * Builds the tools' "path: reason" errors and turns the system's last failed call into text for
 * them, from GetLastError on Windows and from errno elsewhere.
 */
#include "error.h"

#ifdef _WIN32
#include <windows.h>
#include "utf8.h"
#else
#include <cerrno>
#include <cstring>
#endif

namespace disc {

Error file_error(std::string_view path, std::string_view reason) {
    std::string message(path);
    message += ": ";
    message += reason;
    return Error(message);
}

std::string last_system_error() {
#ifdef _WIN32
    const DWORD code = GetLastError();
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string result;
    if (length != 0 && text != nullptr) {
        result = narrow(std::wstring_view(text, length));
        LocalFree(text);
    }
    // Trailing line ends, spaces and periods are cut, so the text can sit inside a sentence.
    while (!result.empty() && (result.back() == '\n' || result.back() == '\r' || result.back() == ' ' ||
                               result.back() == '.'))
        result.pop_back();
    // With no text left, the numeric code still names the failure, as in "system error 5".
    if (result.empty())
        result = "system error " + std::to_string(code);
    return result;
#else
    return std::strerror(errno);
#endif
}

} // namespace disc
