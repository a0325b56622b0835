// Where a console puts the boot file: it loads the file at kBootFileAddress, in main memory,
// and jumps to its first byte. That bounds what a boot file can be.
#pragma once

#include <cstdint>

namespace cd {

inline constexpr std::uint32_t kBootFileAddress = 0x8C010000;
inline constexpr std::uint32_t kMainMemoryEnd = 0x8D000000;
// 16,711,680 bytes: from kBootFileAddress to the end of main memory.
inline constexpr std::uint32_t kLargestBootFile = kMainMemoryEnd - kBootFileAddress;

} // namespace cd
