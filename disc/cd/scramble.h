// The boot file of a CD-R: a console reading a CD-R descrambles the boot file as it loads it,
// so the file is stored as a permutation of its 32-byte slices. scramble() makes the stored
// form from the plain program, descramble() undoes it, and detect_scramble_state() tells the
// two apart from the start of a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

namespace cd {

// Same size in and out; they must not overlap.
void scramble(std::span<const std::uint8_t> plain, std::span<std::uint8_t> stored);
void descramble(std::span<const std::uint8_t> stored, std::span<std::uint8_t> plain);

// The same for a file of `size` bytes that passes through as a stream, so that memory does not
// grow with the file: `read` is asked to fill the next bytes of the input, in pieces of at most
// kScrambleBlockBytes, and `write` is given the next bytes of the output.
inline constexpr std::size_t kScrambleBlockBytes = std::size_t{2} * 1024 * 1024;
using StreamReader = std::function<void(std::span<std::uint8_t> next)>;
using StreamWriter = std::function<void(std::span<const std::uint8_t> next)>;
void scramble_stream(std::uint64_t size, const StreamReader& read, const StreamWriter& write);
void descramble_stream(std::uint64_t size, const StreamReader& read, const StreamWriter& write);

// Descrambles the start of a stored file of `file_size` bytes from its first bytes, `head`
// (at least min(file_size, 2 MiB) of them): the leading chunks that lie wholly inside it.
// Writes them to the start of `plain` (as large as `head`) and returns how many bytes that is;
// a file of fewer than 32 bytes is stored as it is, so nothing is written for it.
std::size_t descramble_head(std::span<const std::uint8_t> head, std::uint64_t file_size, std::span<std::uint8_t> plain);

enum class ScrambleState { scrambled, not_scrambled, cannot_tell };

// "scrambled", "not scrambled", "cannot tell"
[[nodiscard]] std::string_view scramble_state_name(ScrambleState state);

// The detector looks at the start of a file only: head = the first min(file_size, kScrambleProbeBytes)
// bytes. The largest chunk of the permutation is 2 MiB, so the head always holds at least one
// whole chunk, which can be descrambled without the rest of the file.
inline constexpr std::size_t kScrambleProbeBytes = std::size_t{2} * 1024 * 1024;

// Compares the head as stored with the head descrambled: the order in which the 32-byte slices
// continue each other the way the rest of the file does is the plain one. Answers cannot_tell
// when neither order stands out (tiny files, all zeros, compressed or random data).
[[nodiscard]] ScrambleState detect_scramble_state(std::span<const std::uint8_t> head, std::uint64_t file_size);

} // namespace cd
