// A boot file's bytes as a stream, made from a compiler's ELF file as the console loads it:
// what scramble writes and what mkdisc puts on the disc, without a file between them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "cd/scramble.h"
#include "common/file_io.h"

namespace cd {

struct BootStream {
    std::uint64_t size = 0;
    StreamReader read;     // the next bytes of the boot file, in order
    std::string described; // for a summary: "3,000 bytes from 2 ELF segments"
};

// Lays out the ELF file open as `input` (`file_size` bytes; it must stay open while the stream
// is read). Throws disc::Error "path: reason" for an ELF file that cannot be a boot file; `warn`
// is given the line about an entry point other than the boot file's address ("path: its entry
// point is ..."), `note` the line naming the note sections left out ("path: left out ...").
[[nodiscard]] BootStream elf_boot_stream(disc::InputFile& input, std::uint64_t file_size,
                                         const std::function<void(const std::string&)>& warn,
                                         const std::function<void(const std::string&)>& note);

// Passes a stream on as it is, in blocks no larger than the scrambler's.
void copy_stream(std::uint64_t size, const StreamReader& read, const StreamWriter& write);

} // namespace cd
