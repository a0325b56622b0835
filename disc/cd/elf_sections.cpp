// The boot file from an ELF file's section headers, as `objcopy -O binary` lays a program out:
// every allocated section with a size, at its load address (the physical address of the loadable
// segment that holds it), the bytes of the file for sections that have them and zeros for
// zero-filled ones. Note sections are left out (named, for the tool's note), and so are
// thread-local zero-filled sections, which take no memory of their own.
#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>

#include "cd/boot_file.h"
#include "cd/elf_file.h"
#include "common/byte_order.h"
#include "common/console.h"

namespace cd::elf {

namespace {

// A 32-bit section header.
constexpr std::size_t kSectionHeaderSize = 40;
constexpr std::size_t kNameOffset = 0;
constexpr std::size_t kTypeOffset = 4;
constexpr std::size_t kFlagsOffset = 8;
constexpr std::size_t kAddressOffset = 12;
constexpr std::size_t kFileOffsetOffset = 16;
constexpr std::size_t kSizeOffset = 20;
constexpr std::size_t kLinkOffset = 24;

constexpr std::uint32_t kNullSection = 0;
constexpr std::uint32_t kNoteSection = 7;
constexpr std::uint32_t kZeroFilledSection = 8; // SHT_NOBITS
constexpr std::uint32_t kAllocated = 0x2;       // SHF_ALLOC
constexpr std::uint32_t kThreadLocal = 0x400;   // SHF_TLS
// Extended numbering: the count, or the name table's index, stands in section 0.
constexpr std::uint16_t kNameIndexInSectionZero = 0xFFFF;
// More sections than any linked program has; each costs a read.
constexpr std::uint32_t kMostSections = 65536;
// Names are shown in messages: a longer one, or one with other than printable ASCII, is shown by number.
constexpr std::size_t kLongestName = 64;

struct SectionHeader {
    std::uint32_t name = 0;
    std::uint32_t type = 0;
    std::uint32_t flags = 0;
    std::uint32_t address = 0;
    std::uint32_t file_offset = 0;
    std::uint32_t size = 0;
    std::uint32_t link = 0;
};

class SectionTable {
  public:
    SectionTable(const FileHeader& header, std::uint64_t file_size, const ElfReadAt& read_at)
        : header_(header), file_size_(file_size), read_at_(read_at) {}

    // The number of sections; 0 for a file without section headers. Checks the table against the file.
    std::uint32_t count() {
        if (header_.section_header_offset == 0)
            return 0;
        check_entry_size();
        std::uint32_t count = header_.section_header_count;
        if (count == 0) {
            check_fits(1);
            count = at(0).size;
        }
        if (count > kMostSections)
            throw ElfRefusal("is not a valid program: it has " + std::to_string(count) +
                             " sections, more than a linked program has");
        check_fits(count);
        return count;
    }

    SectionHeader at(std::uint32_t index) const {
        std::array<std::uint8_t, kSectionHeaderSize> entry{};
        read_at_(header_.section_header_offset + std::uint64_t{index} * header_.section_header_size, entry);
        SectionHeader section;
        section.name = disc::get_le32(&entry[kNameOffset]);
        section.type = disc::get_le32(&entry[kTypeOffset]);
        section.flags = disc::get_le32(&entry[kFlagsOffset]);
        section.address = disc::get_le32(&entry[kAddressOffset]);
        section.file_offset = disc::get_le32(&entry[kFileOffsetOffset]);
        section.size = disc::get_le32(&entry[kSizeOffset]);
        section.link = disc::get_le32(&entry[kLinkOffset]);
        return section;
    }

    // The name of a section for messages: ".text", or "section 3" when it cannot be read.
    std::string name_of(std::uint32_t index, const SectionHeader& section, std::uint32_t count) const {
        const std::string fallback = "section " + std::to_string(index);
        std::uint32_t names_index = header_.section_name_index;
        if (names_index == kNameIndexInSectionZero)
            names_index = at(0).link;
        if (names_index == 0 || names_index >= count)
            return fallback;
        const SectionHeader names = at(names_index);
        const std::uint64_t names_end = std::uint64_t{names.file_offset} + names.size;
        if (names_end > file_size_ || section.name >= names.size)
            return fallback;
        std::array<std::uint8_t, kLongestName + 1> text{};
        const auto length = static_cast<std::size_t>(
            std::min<std::uint64_t>(text.size(), std::uint64_t{names.size} - section.name));
        read_at_(std::uint64_t{names.file_offset} + section.name,
                 std::span<std::uint8_t>(text).first(length));
        std::string name;
        for (std::size_t i = 0; i < length; ++i) {
            if (text[i] == 0)
                return name.empty() ? fallback : name;
            if (text[i] < 0x20 || text[i] > 0x7E)
                return fallback;
            name.push_back(static_cast<char>(text[i]));
        }
        return fallback; // longer than kLongestName, or not ended inside the table
    }

  private:
    void check_entry_size() const {
        if (header_.section_header_size < kSectionHeaderSize)
            throw ElfRefusal("is not a valid program: its section headers are " +
                             disc::byte_count(header_.section_header_size) + " each, less than the " +
                             std::to_string(kSectionHeaderSize) + " of a 32-bit ELF file");
    }
    void check_fits(std::uint32_t count) const {
        const std::uint64_t table_end =
            std::uint64_t{header_.section_header_offset} + std::uint64_t{count} * header_.section_header_size;
        if (table_end > file_size_)
            throw ElfRefusal(cut_short("the table of section headers", table_end, file_size_));
    }

    const FileHeader& header_;
    std::uint64_t file_size_;
    const ElfReadAt& read_at_;
};

// The loadable segment that holds a section, by its memory and (for one with bytes) its file range.
std::optional<ProgramHeader> holder_of(const SectionHeader& section,
                                       const std::vector<ProgramHeader>& loads) {
    const std::uint64_t end = std::uint64_t{section.address} + section.size;
    for (const ProgramHeader& load : loads) {
        const bool in_memory = section.address >= load.virtual_address &&
                               end <= std::uint64_t{load.virtual_address} + load.memory_size;
        const bool in_file =
            section.type == kZeroFilledSection ||
            (section.file_offset >= load.file_offset && std::uint64_t{section.file_offset} + section.size <=
                                                            std::uint64_t{load.file_offset} + load.file_size);
        if (in_memory && in_file)
            return load;
    }
    return std::nullopt;
}

struct Placed {
    ElfSegment piece;
    std::string name;
    std::optional<ProgramHeader> holder;
};

std::uint64_t end_of(const ElfSegment& piece) {
    return std::uint64_t{piece.address} + piece.memory_size;
}

std::string span_text(const Placed& placed) {
    return placed.name + " at " + address_text(placed.piece.address) + " to " +
           address_text(end_of(placed.piece));
}

// Why the lowest section is not where the console starts the boot file, and the fix.
[[noreturn]] void refuse_start(const Placed& lowest) {
    std::string text = "its lowest section, " + lowest.name + ", is at " +
                       address_text(lowest.piece.address) + ", not at " + address_text(kBootFileAddress);
    const bool headers_first = lowest.holder && lowest.holder->file_offset == 0 &&
                               lowest.holder->physical_address <= kBootFileAddress &&
                               lowest.piece.address > kBootFileAddress;
    if (headers_first)
        text += ": the ELF headers fill the start of the segment at " +
                address_text(lowest.holder->physical_address) +
                " (as -Ttext-segment places them); link with -Ttext=" + address_text(kBootFileAddress) +
                " or a linker script that starts the program there";
    else
        text += " where the console loads the boot file and jumps to it: link with -Ttext=" +
                address_text(kBootFileAddress) + " or a linker script that starts the program there";
    throw ElfRefusal(text);
}

} // namespace

ElfBootLayout lay_out_sections(const FileHeader& header, const std::vector<ProgramHeader>& loads,
                               std::uint64_t file_size, const ElfReadAt& read_at) {
    ElfBootLayout layout;
    layout.pieces = ElfPieces::sections;
    SectionTable table(header, file_size, read_at);
    const std::uint32_t count = table.count();
    if (count == 0)
        return layout;
    std::vector<Placed> placed;
    for (std::uint32_t index = 0; index < count; ++index) {
        const SectionHeader section = table.at(index);
        if (section.type == kNullSection || (section.flags & kAllocated) == 0 || section.size == 0)
            continue;
        if (section.type == kZeroFilledSection && (section.flags & kThreadLocal) != 0)
            continue;
        if (section.type == kNoteSection) {
            layout.notes_left_out.push_back(table.name_of(index, section, count));
            continue;
        }
        Placed entry;
        entry.name = table.name_of(index, section, count);
        entry.holder = holder_of(section, loads);
        const std::uint64_t address = entry.holder ? std::uint64_t{entry.holder->physical_address} +
                                                         section.address - entry.holder->virtual_address
                                                   : section.address;
        const std::uint64_t end = address + section.size;
        if (end > kMainMemoryEnd && address >= kBootFileAddress)
            throw ElfRefusal("has section " + entry.name + " at " + address_text(address) + " that ends at " +
                             address_text(end) + ", past the end of main memory at " +
                             address_text(kMainMemoryEnd));
        entry.piece.address = static_cast<std::uint32_t>(address); // below kMainMemoryEnd here
        if (address < kBootFileAddress && end > kBootFileAddress)
            refuse_start(entry); // it reaches across the start: nothing may be in front of the program
        entry.piece.memory_size = section.size;
        if (section.type != kZeroFilledSection) {
            const std::uint64_t file_end = std::uint64_t{section.file_offset} + section.size;
            if (file_end > file_size)
                throw ElfRefusal(cut_short("section " + entry.name, file_end, file_size));
            entry.piece.file_offset = section.file_offset;
            entry.piece.file_size = section.size;
        }
        placed.push_back(std::move(entry));
    }
    if (placed.empty())
        throw ElfRefusal("has no allocated section: it holds no program to load");
    std::sort(placed.begin(), placed.end(),
              [](const Placed& a, const Placed& b) { return a.piece.address < b.piece.address; });
    if (placed.front().piece.address != kBootFileAddress)
        refuse_start(placed.front());
    for (std::size_t i = 1; i < placed.size(); ++i)
        if (placed[i].piece.address < end_of(placed[i - 1].piece))
            throw ElfRefusal("has overlapping sections: " + span_text(placed[i - 1]) + " and " +
                             span_text(placed[i]));
    for (const Placed& entry : placed)
        layout.segments.push_back(entry.piece);
    return layout;
}

} // namespace cd::elf
