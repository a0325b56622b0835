/*
 * Converts file names from a single-byte character set to UTF-8, one byte to one code point, and
 * turns an -input-charset spelling into a NameCharset. Bytes below 0x80 are ASCII in every set.
 * Above that each set has its own mapping, and ISO 8859-1 maps every byte to the code point of the
 * same value.
 */
#include "name_charset.h"

#include <array>
#include <cstdint>

#include "common/error.h"
#include "common/utf8.h"

namespace disc::iso {

namespace {

// Bytes 0x80-0x9F of Windows-1252 (undefined ones keep their C1 code points, as Windows maps them).
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Bytes 0x80-0xFF of code page 437.
constexpr std::array<char16_t, 128> kCp437High = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

// The eight places where ISO 8859-15 differs from ISO 8859-1.
char32_t iso8859_15(std::uint8_t byte) {
    // Any other byte keeps its ISO 8859-1 code point, which is the byte's own value.
    switch (byte) {
    case 0xA4: return 0x20AC;
    case 0xA6: return 0x0160;
    case 0xA8: return 0x0161;
    case 0xB4: return 0x017D;
    case 0xB8: return 0x017E;
    case 0xBC: return 0x0152;
    case 0xBD: return 0x0153;
    case 0xBE: return 0x0178;
    default: return byte;
    }
}

// Maps one byte to its code point in `charset`. In CP1252 only 0x80-0x9F differ from ISO 8859-1,
// and they are looked up at byte - 0x80, so 0x80 is at index 0. CP437 looks up every byte from
// 0x80 up. UTF-8 and ISO 8859-1 fall through to the byte's value, but UTF-8 names never get here,
// because name_to_utf8 returns them untouched.
char32_t code_point(std::uint8_t byte, NameCharset charset) {
    if (byte < 0x80)
        return byte;
    switch (charset) {
    case NameCharset::iso8859_15:
        return iso8859_15(byte);
    case NameCharset::cp1252:
        return byte < 0xA0 ? kCp1252High[byte - 0x80] : byte;
    case NameCharset::cp437:
        return kCp437High[byte - 0x80];
    case NameCharset::utf8:
    case NameCharset::iso8859_1:
        break;
    }
    return byte;
}

} // namespace

NameCharset parse_name_charset(std::string_view name) {
    // Drops hyphens and underscores and lowers ASCII letters, so "ISO-8859-15", "iso8859_15" and
    // "ISO885915" all become "iso885915".
    std::string key;
    for (char c : name)
        if (c != '-' && c != '_')
            key.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    if (key == "utf8")
        return NameCharset::utf8;
    if (key == "iso88591" || key == "latin1" || key == "default")
        return NameCharset::iso8859_1;
    if (key == "iso885915" || key == "latin9")
        return NameCharset::iso8859_15;
    if (key == "cp1252" || key == "windows1252")
        return NameCharset::cp1252;
    if (key == "cp437" || key == "ibm437")
        return NameCharset::cp437;
    // The message quotes the spelling as given, not the normalised key.
    throw Error("-input-charset " + std::string(name) +
                ": unknown character set (known: UTF-8, ISO8859-1, ISO8859-15, CP1252, CP437)");
}

std::string name_to_utf8(std::string_view bytes, NameCharset charset) {
    // UTF-8 names are passed through unchecked. Other sets are decoded byte by byte, so the
    // code-point string has one element per byte, as the reservation assumes.
    if (charset == NameCharset::utf8)
        return std::string(bytes);
    std::u32string text;
    text.reserve(bytes.size());
    for (char c : bytes)
        text.push_back(code_point(static_cast<std::uint8_t>(c), charset));
    return encode_utf8(text);
}

} // namespace disc::iso
