// A compiler's ELF file as a boot file. Homebrew programs are linked to run at the boot file's
// address; the boot file is their allocated sections laid out by load address from there (the
// physical address of the segment that holds each), with zeros in the gaps and for zero-filled
// sections such as .bss, up to the end of the highest one: what `objcopy -O binary` gives, plus the
// zero-filled tail. Bytes a segment maps that no section holds (the ELF and program headers) are
// not part of it, and note sections (a build-id) are left out. A file without section headers is
// laid out from its loadable segments instead. Only a 32-bit little-endian SH file whose lowest
// part starts exactly at the boot file's address and that ends inside main memory can be laid out
// so; any other is refused with the reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "common/error.h"

namespace cd {

// Whether a file starts with the ELF magic (0x7F 'E' 'L' 'F'); `head` is its first bytes.
[[nodiscard]] bool is_elf_file(std::span<const std::uint8_t> head);

// Fills `into` with the file's bytes at `offset`. The reader asks only for bytes inside the
// file size it was given.
using ElfReadAt = std::function<void(std::uint64_t offset, std::span<std::uint8_t> into)>;

// One piece of the boot file: an allocated section, or (in a file without section headers) a
// loadable segment.
struct ElfSegment {
    std::uint32_t address = 0;     // physical address: where it is loaded
    std::uint32_t memory_size = 0; // bytes it takes from there
    std::uint64_t file_offset = 0; // where its bytes are in the file
    std::uint32_t file_size = 0;   // how many (at most memory_size); the rest of its memory is zeros
};

// What the pieces of a layout are.
enum class ElfPieces { sections, segments };

struct ElfBootLayout {
    std::uint32_t entry = 0;          // where the program wants to start
    std::vector<ElfSegment> segments; // by address, none overlapping, the first at kBootFileAddress
    ElfPieces pieces = ElfPieces::segments;
    std::vector<std::string> notes_left_out; // the names of the allocated note sections not taken

    // The boot file's size: from kBootFileAddress to the end of the highest segment.
    [[nodiscard]] std::uint32_t image_size() const;
};

// Why an ELF file cannot become a boot file: the reason, without the file's name.
class ElfRefusal : public disc::Error {
  public:
    using Error::Error;
};

// Reads and checks the ELF header, the program headers and the section headers of a file of
// `file_size` bytes. Throws ElfRefusal (a wrong class, byte order, machine or file type, nothing to
// load, a lowest section elsewhere than kBootFileAddress, a part past the end of main memory,
// overlapping parts, a file cut short); whatever `read_at` throws passes.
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
