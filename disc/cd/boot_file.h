// Where a console puts the boot file: it loads the file at kBootFileAddress, in main memory,
// and jumps to its first byte. That bounds what a boot file can be.
#pragma once

#include <cstdint>
#include <string>

namespace cd {

inline constexpr std::uint32_t kBootFileAddress = 0x8C010000;
inline constexpr std::uint32_t kMainMemoryEnd = 0x8D000000;
// 16,711,680 bytes: from kBootFileAddress to the end of main memory.
inline constexpr std::uint32_t kLargestBootFile = kMainMemoryEnd - kBootFileAddress;

// An address as messages write it: "0x8C010000" (at least eight upper-case hex digits).
[[nodiscard]] inline std::string address_text(std::uint64_t address) {
    constexpr char kDigits[] = "0123456789ABCDEF";
    std::string digits;
    do {
        digits.insert(digits.begin(), kDigits[address & 0xF]);
        address >>= 4;
    } while (address != 0 || digits.size() < 8);
    return "0x" + digits;
}

} // namespace cd
