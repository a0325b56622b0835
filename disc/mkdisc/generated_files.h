// The files mkdisc puts on the disc without reading them from one: the boot file made from a
// compiler's ELF file (scrambled, or laid out only), and the zero-filled padding file.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "source_tree.h"

namespace mkdisc {

// The boot file made from `elf_path` as `scramble` (or `scramble --plain`) makes it. Throws
// disc::Error naming the file when it is no ELF file or one that cannot be a boot file; `warn`
// is given the line about an entry point the console does not start at, `note` the one naming
// the note sections left out. The file must not change until the image is written ("changed
// while ..." otherwise).
[[nodiscard]] std::shared_ptr<const disc::iso::GeneratedContent> elf_boot_file(
    const std::string& elf_path, bool scrambled, std::int64_t date, const std::function<void(const std::string&)>& warn,
    const std::function<void(const std::string&)>& note);

// `size` zero bytes.
[[nodiscard]] std::shared_ptr<const disc::iso::GeneratedContent> zero_file(std::uint64_t size, std::int64_t date);

// "3,000 bytes from 2 ELF segments, scrambled": what elf_boot_file made, for the summary.
[[nodiscard]] std::string described(const disc::iso::GeneratedContent& boot_file);

} // namespace mkdisc
