/*
 * Turns header bytes and counts into text for messages. printable keeps any byte sequence on one
 * line and readable, escaping what is not printable; grouped puts commas between thousands.
 */
#include "ipbin/display_text.h"

namespace ipbin {

namespace {
constexpr char kHexDigits[] = "0123456789ABCDEF";

bool printable_byte(unsigned char c) { return c >= 0x20 && c <= 0x7E; }
} // namespace

std::string printable(std::string_view bytes) {
    std::string text;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        // Checked before printable_byte because a backslash is printable; doubling it keeps a
        // literal "\x41" in the data apart from an escaped byte.
        if (c == '\\') {
            text += "\\\\";
        } else if (printable_byte(byte)) {
            text += c;
        } else {
            text += "\\x";
            // High nibble then low, upper case: byte 0x1B becomes "\x1B".
            text += kHexDigits[byte >> 4];
            text += kHexDigits[byte & 0xF];
        }
    }
    return text;
}

bool is_printable_ascii(std::string_view text) {
    for (const char c : text)
        if (!printable_byte(static_cast<unsigned char>(c)))
            return false;
    return true;
}

std::string grouped(std::uint64_t count) {
    const std::string digits = std::to_string(count);
    std::string text;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes before each digit that has a multiple of three digits from it to the end:
        // for "8192", i = 1 leaves 3, giving "8,192".
        if (i > 0 && (digits.size() - i) % 3 == 0)
            text += ',';
        text += digits[i];
    }
    return text;
}

} // namespace ipbin
