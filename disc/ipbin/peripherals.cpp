/*
 * Converts the peripherals field between its text form, seven hex digits at
 * cd::kPeripheralsField.offset in an IP.BIN, and a 28-bit flag word, and lists the named bits in
 * kFlags. read_peripherals parses the first seven bytes and gives nothing on any non-hex byte.
 * write_peripherals masks the word to 28 bits, blanks the whole field with spaces, then writes the
 * digits that peripherals_hex produces.
 */
#include "ipbin/peripherals.h"

#include "cd/ip_bin.h"

#include <algorithm>
#include <array>

namespace ipbin {
namespace {

// Seven hex digits carry 7 x 4 = 28 bits, the width of kPeripheralBitsMask.
constexpr std::size_t kDigits = 7;

// The meaning of each bit, as the format's public description gives it.
constexpr std::array<PeripheralFlag, 22> kFlags{{
    {kVgaFlag, "vga", "VGA"},
    {kWindowsCeFlag, "windows_ce", "Windows CE"},
    {1u << 8, "other_expansions", "other expansions"},
    {1u << 9, "vibration_pack", "vibration pack"},
    {1u << 10, "microphone", "microphone"},
    {1u << 11, "memory_card", "memory card"},
    {1u << 12, "start_a_b_directions", "Start, A, B and directions"},
    {1u << 13, "c_button", "C button"},
    {1u << 14, "d_button", "D button"},
    {1u << 15, "x_button", "X button"},
    {1u << 16, "y_button", "Y button"},
    {1u << 17, "z_button", "Z button"},
    {1u << 18, "expanded_directions", "expanded direction buttons"},
    {1u << 19, "analog_r_trigger", "analog R trigger"},
    {1u << 20, "analog_l_trigger", "analog L trigger"},
    {1u << 21, "analog_horizontal", "analog horizontal"},
    {1u << 22, "analog_vertical", "analog vertical"},
    {1u << 23, "expanded_analog_horizontal", "expanded analog horizontal"},
    {1u << 24, "expanded_analog_vertical", "expanded analog vertical"},
    {1u << 25, "gun", "gun"},
    {1u << 26, "keyboard", "keyboard"},
    {1u << 27, "mouse", "mouse"},
}};

// Both letter cases are read, though peripherals_hex writes only upper case; a space or any other
// byte gives -1.
int hex_value(std::uint8_t c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

} // namespace

std::span<const PeripheralFlag> peripheral_flags() { return kFlags; }

std::optional<std::uint32_t> read_peripherals(std::span<const std::uint8_t> ip_bin) {
    std::uint32_t flags = 0;
    // The caller must pass at least the field's offset plus seven bytes. Each digit shifts the
    // earlier ones up a nibble, so "0000010" gives 0x10, kVgaFlag.
    for (std::size_t i = 0; i < kDigits; ++i) {
        const int digit = hex_value(ip_bin[cd::kPeripheralsField.offset + i]);
        if (digit < 0)
            return std::nullopt;
        flags = (flags << 4) | static_cast<std::uint32_t>(digit);
    }
    return flags;
}

std::string peripherals_hex(std::uint32_t flags) {
    static constexpr char kHexDigits[] = "0123456789ABCDEF";
    std::string text(kDigits, '0');
    // Fills from the last digit backwards, low nibble first, and drops bits above the 28th, so
    // 0xE000F10 gives "E000F10".
    for (std::size_t i = kDigits; i-- > 0;) {
        text[i] = kHexDigits[flags & 0xF];
        flags >>= 4;
    }
    return text;
}

void write_peripherals(std::span<std::uint8_t> ip_bin, std::uint32_t flags) {
    const std::string text = peripherals_hex(flags & kPeripheralBitsMask);
    auto field = ip_bin.subspan(cd::kPeripheralsField.offset, cd::kPeripheralsField.length);
    // Blanking first leaves every byte of the field after the seven digits a space.
    std::fill(field.begin(), field.end(), static_cast<std::uint8_t>(' '));
    std::copy(text.begin(), text.end(), field.begin());
}

} // namespace ipbin
