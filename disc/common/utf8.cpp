/*
 * Converts text between UTF-8 and other forms: on Windows, widen and narrow convert to and from
 * UTF-16 through the system API. decode_utf8 and encode_utf8 convert between UTF-8 and code
 * points, utf8_arguments yields the program's arguments as UTF-8, and without_byte_order_mark
 * drops a leading UTF-8 mark.
 */
#include "utf8.h"

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#endif

namespace disc {

#ifdef _WIN32
std::wstring widen(std::string_view utf8) {
    // Empty input returns at once, so the API is never called with a zero length.
    if (utf8.empty())
        return {};
    // The first call, with no output buffer, returns the needed length, and the second call fills
    // a string of exactly that size.
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring result(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), result.data(), length);
    return result;
}

std::string narrow(std::wstring_view utf16) {
    if (utf16.empty())
        return {};
    const int length = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr, 0,
                                           nullptr, nullptr);
    std::string result(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), result.data(), length, nullptr,
                        nullptr);
    return result;
}
#endif

std::u32string decode_utf8(std::string_view utf8) {
    std::u32string out;
    // A byte yields at most one code point, so this reserve is never exceeded.
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        int extra = 0;
        char32_t cp = 0;
        // The lead byte's high bits give the count of continuation bytes, and its low bits start
        // the code point.
        if (lead < 0x80) {
            cp = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            extra = 1;
            cp = lead & 0x1Fu;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2;
            cp = lead & 0x0Fu;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3;
            cp = lead & 0x07u;
        } else {
            // Each bad byte becomes one U+FFFD, and decoding resumes at the next byte.
            out.push_back(U'\uFFFD');
            ++i;
            continue;
        }
        // The lead and its `extra` continuation bytes must all lie inside the input; a truncated
        // sequence is replaced one byte at a time.
        if (i + static_cast<std::size_t>(extra) >= utf8.size()) {
            out.push_back(U'\uFFFD');
            ++i;
            continue;
        }
        bool valid = true;
        for (int k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(utf8[i + static_cast<std::size_t>(k)]);
            if ((next & 0xC0) != 0x80) {
                valid = false;
                break;
            }
            cp = (cp << 6) | (next & 0x3Fu);
        }
        // A sequence longer than needed is rejected: "\xC0\x80" decodes to 0, which is below 0x80
        // for extra 1.
        const bool overlong = (extra == 1 && cp < 0x80) || (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000);
        // Trace of "\xE2\x28\xA1": 0x28 is no continuation byte, so E2 becomes U+FFFD, "("
        // follows, and the stray A1 becomes another U+FFFD.
        if (!valid || overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            out.push_back(U'\uFFFD');
            ++i;
            continue;
        }
        out.push_back(cp);
        i += static_cast<std::size_t>(extra) + 1;
    }
    return out;
}

std::string encode_utf8(std::u32string_view text) {
    std::string out;
    // Each code point takes at least one byte.
    out.reserve(text.size());
    for (char32_t cp : text) {
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            // Two-byte form: U+00E9 gives 0xC0|3 = C3, then 0x80|0x29 = A9.
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

// Each branch keeps the program name as the first element; run_tool removes it.
std::vector<std::string> utf8_arguments(int argc, char** argv) {
    std::vector<std::string> args;
#ifdef _WIN32
    (void)argc;
    (void)argv;
    int count = 0;
    // On Windows, argv is ignored and the wide command line is split again, so that characters
    // outside the console code page survive as UTF-8.
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide != nullptr) {
        for (int i = 0; i < count; ++i)
            args.push_back(narrow(wide[i]));
        // The array from CommandLineToArgvW must be freed with LocalFree.
        LocalFree(wide);
    }
#else
    for (int i = 0; i < argc; ++i)
        args.emplace_back(argv[i]);
#endif
    return args;
}

std::string_view without_byte_order_mark(std::string_view text) {
    constexpr std::string_view kMark = "\xEF\xBB\xBF";
    // Only one mark at the very start is removed.
    return text.starts_with(kMark) ? text.substr(kMark.size()) : text;
}

} // namespace disc
