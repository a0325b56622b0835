// A compiler's ELF file as a boot file. Homebrew programs are linked to run at the boot file's
// address; the boot file is their loadable segments laid out by physical address from there,
// with zeros in the gaps and for each segment's memory beyond its file bytes, up to the end of the
// highest one (what `objcopy -O binary` gives, plus the zero-filled tail). Only a 32-bit
// little-endian SH file whose segments start exactly at the boot file's address and end inside
// main memory can be laid out so; any other is refused with the reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "common/error.h"

namespace cd {

// Whether a file starts with the ELF magic (0x7F 'E' 'L' 'F'); `head` is its first bytes.
[[nodiscard]] bool is_elf_file(std::span<const std::uint8_t> head);

// Fills `into` with the file's bytes at `offset`. The reader asks only for bytes inside the
// file size it was given.
using ElfReadAt = std::function<void(std::uint64_t offset, std::span<std::uint8_t> into)>;

// One loadable segment with memory.
struct ElfSegment {
    std::uint32_t address = 0;     // physical address: where it is loaded
    std::uint32_t memory_size = 0; // bytes it takes from there
    std::uint64_t file_offset = 0; // where its bytes are in the file
    std::uint32_t file_size = 0;   // how many (at most memory_size); the rest of its memory is zeros
};

struct ElfBootLayout {
    std::uint32_t entry = 0;          // where the program wants to start
    std::vector<ElfSegment> segments; // by address, none overlapping, the first at kBootFileAddress

    // The boot file's size: from kBootFileAddress to the end of the highest segment.
    [[nodiscard]] std::uint32_t image_size() const;
};

// Why an ELF file cannot become a boot file: the reason, without the file's name.
class ElfRefusal : public disc::Error {
  public:
    using Error::Error;
};

// Reads and checks the ELF header and the program headers of a file of `file_size` bytes.
// Throws ElfRefusal (a wrong class, byte order or machine, no loadable segment, a segment outside
// the boot file's memory, overlapping segments, a file cut short); whatever `read_at` throws passes.
[[nodiscard]] ElfBootLayout read_elf_boot_layout(std::uint64_t file_size, const ElfReadAt& read_at);

// The boot file's bytes in order, a piece at a time, read from the ELF file as they are needed.
class ElfImageReader {
  public:
    ElfImageReader(ElfBootLayout layout, ElfReadAt read_at);

    // Fills `next` with the following bytes of the boot file; throws std::out_of_range past its end.
    void read(std::span<std::uint8_t> next);
    [[nodiscard]] std::uint32_t size() const { return size_; }
    [[nodiscard]] std::uint32_t position() const { return position_; }

  private:
    ElfBootLayout layout_;
    ElfReadAt read_at_;
    std::uint32_t size_ = 0;
    std::uint32_t position_ = 0;   // offset in the boot file
    std::size_t next_segment_ = 0; // the first segment that does not end at or before position_
};

} // namespace cd
