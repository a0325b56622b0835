// The parts of a 32-bit little-endian ELF file that the boot-file layout reads: the file header,
// the program headers (loadable segments) and the section headers. Shared by elf_image.cpp (the
// layout) and elf_sections.cpp (the sections); every offset and count read from the file is
// checked against the file's size before it is used.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cd/elf_image.h"

namespace cd::elf {

// What the file header says (after the identification has been checked).
struct FileHeader {
    std::uint16_t type = 0;
    std::uint32_t entry = 0;
    std::uint32_t program_header_offset = 0;
    std::uint16_t program_header_size = 0;
    std::uint16_t program_header_count = 0;
    std::uint32_t section_header_offset = 0;
    std::uint16_t section_header_size = 0;
    std::uint16_t section_header_count = 0;
    std::uint16_t section_name_index = 0;
};

// One program header of type PT_LOAD, as it stands in the file (not yet judged).
struct ProgramHeader {
    std::uint32_t file_offset = 0;
    std::uint32_t virtual_address = 0;
    std::uint32_t physical_address = 0;
    std::uint32_t file_size = 0;
    std::uint32_t memory_size = 0;
};

inline constexpr std::uint16_t kRelocatableFile = 1; // e_type of an object file (.o)

// "is cut short: WHAT ends at byte END, the file has N bytes"
[[nodiscard]] std::string cut_short(std::string_view what, std::uint64_t end, std::uint64_t file_size);

// The loadable program headers; throws ElfRefusal when their table does not fit the file.
[[nodiscard]] std::vector<ProgramHeader> read_load_headers(const FileHeader& header, std::uint64_t file_size,
                                                           const ElfReadAt& read_at);

// The allocated sections laid out at their load addresses (ElfBootLayout::pieces_from sections),
// or an empty layout (no pieces) when the file has no section headers. Throws ElfRefusal.
[[nodiscard]] ElfBootLayout lay_out_sections(const FileHeader& header,
                                             const std::vector<ProgramHeader>& loads, std::uint64_t file_size,
                                             const ElfReadAt& read_at);

} // namespace cd::elf
