/*
 * Reads a 32-bit little-endian SH ELF file through a caller's read_at callback and turns it into
 * the boot image the console loads at kBootFileAddress. read_elf_boot_layout checks the file
 * header, collects the loadable program headers, then prefers the section layout from
 * lay_out_sections. When that is empty, it falls back to the segments, which must be sorted,
 * non-overlapping and start at kBootFileAddress. ElfImageReader then streams that layout front to
 * back: gaps and the part of a segment past its file bytes come out as zeros, and the rest is read
 * from the file. Its position_ and next_segment_ only move forward, so reads must be sequential.
 */
#include "cd/elf_image.h"

#include <algorithm>
#include <array>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "cd/boot_file.h"
#include "cd/elf_file.h"
#include "common/byte_order.h"
#include "common/console.h"

namespace cd {

namespace {

// The ELF identification and the 32-bit file header.
constexpr std::array<std::uint8_t, 4> kElfMagic{0x7F, 'E', 'L', 'F'};
// Offsets into the identification bytes; class and byte order are checked on whatever was read,
// before the header is known to be complete.
constexpr std::size_t kClassOffset = 4;
constexpr std::size_t kByteOrderOffset = 5;
constexpr std::uint8_t kClass32 = 1;
constexpr std::uint8_t kClass64 = 2;
constexpr std::uint8_t kLittleEndian = 1;
constexpr std::uint8_t kBigEndian = 2;
constexpr std::size_t kTypeOffset = 16;
constexpr std::size_t kMachineOffset = 18;
constexpr std::size_t kEntryOffset = 24;
constexpr std::size_t kProgramHeaderOffsetOffset = 28;
constexpr std::size_t kProgramHeaderSizeOffset = 42;
constexpr std::size_t kProgramHeaderCountOffset = 44;
constexpr std::size_t kSectionHeaderOffsetOffset = 32;
constexpr std::size_t kSectionHeaderSizeOffset = 46;
constexpr std::size_t kSectionHeaderCountOffset = 48;
constexpr std::size_t kSectionNameIndexOffset = 50;
// Size of the whole 32-bit file header; every field offset below lies inside it.
constexpr std::size_t kHeaderSize = 52;
constexpr std::uint16_t kMachineSh = 42;

// A 32-bit program header.
constexpr std::size_t kSegmentTypeOffset = 0;
constexpr std::size_t kSegmentFileOffsetOffset = 4;
constexpr std::size_t kSegmentVirtualAddressOffset = 8;
constexpr std::size_t kSegmentPhysicalAddressOffset = 12;
constexpr std::size_t kSegmentFileSizeOffset = 16;
constexpr std::size_t kSegmentMemorySizeOffset = 20;
constexpr std::size_t kProgramHeaderSize = 32;
constexpr std::uint32_t kLoadableSegment = 1;

// The machines a compiler is most often left set to, by name.
std::string machine_name(std::uint16_t machine) {
    // Names only the listed machines; any other number is reported as text, so 99 gives "machine
    // 99".
    switch (machine) {
    case 2:
        return "SPARC";
    case 3:
        return "x86";
    case 8:
        return "MIPS";
    case 20:
        return "PowerPC";
    case 40:
        return "ARM";
    case 62:
        return "x86-64";
    case 183:
        return "AArch64";
    case 243:
        return "RISC-V";
    default:
        return "machine " + std::to_string(machine);
    }
}

using elf::cut_short;

// The identification and header fields a boot file depends on; throws ElfRefusal for the rest.
elf::FileHeader read_header(std::uint64_t file_size, const ElfReadAt& read_at) {
    std::array<std::uint8_t, kHeaderSize> header{};
    // Clamped to the file size so a file shorter than the header is read only as far as it goes. A
    // 5-byte file with class 2 still gets the 64-bit refusal rather than the cut-short one.
    const auto have = static_cast<std::size_t>(std::min<std::uint64_t>(file_size, kHeaderSize));
    read_at(0, std::span<std::uint8_t>(header).first(have));
    if (have < kElfMagic.size() || !std::equal(kElfMagic.begin(), kElfMagic.end(), header.begin()))
        throw ElfRefusal("is not an ELF file");
    if (have > kClassOffset) {
        if (header[kClassOffset] == kClass64)
            throw ElfRefusal("is a 64-bit ELF file; a boot file is made from a 32-bit one (SH-4 code)");
        if (header[kClassOffset] != kClass32)
            throw ElfRefusal("is an ELF file of unknown class " + std::to_string(header[kClassOffset]));
    }
    if (have > kByteOrderOffset) {
        if (header[kByteOrderOffset] == kBigEndian)
            throw ElfRefusal(
                "is a big-endian ELF file; the console runs little-endian SH-4 code (compile with -ml)");
        if (header[kByteOrderOffset] != kLittleEndian)
            throw ElfRefusal("is an ELF file of unknown byte order " +
                             std::to_string(header[kByteOrderOffset]));
    }
    // Reached only once the magic, class and byte order have passed, so a short but valid start is
    // reported as a header ending at byte 52.
    if (have < kHeaderSize)
        throw ElfRefusal(cut_short("the ELF header", kHeaderSize, file_size));
    const std::uint16_t machine = disc::get_le16(&header[kMachineOffset]);
    if (machine != kMachineSh)
        throw ElfRefusal("is an ELF file for " + machine_name(machine) +
                         ", not SH: a boot file is SH-4 code");
    elf::FileHeader fields;
    fields.type = disc::get_le16(&header[kTypeOffset]);
    // Only the object-file type is refused; any other e_type is accepted and kept in the fields.
    if (fields.type == elf::kRelocatableFile)
        throw ElfRefusal("is an object file (.o), not a linked program: link it first, at " +
                         address_text(kBootFileAddress));
    fields.entry = disc::get_le32(&header[kEntryOffset]);
    fields.program_header_offset = disc::get_le32(&header[kProgramHeaderOffsetOffset]);
    fields.program_header_size = disc::get_le16(&header[kProgramHeaderSizeOffset]);
    fields.program_header_count = disc::get_le16(&header[kProgramHeaderCountOffset]);
    fields.section_header_offset = disc::get_le32(&header[kSectionHeaderOffsetOffset]);
    fields.section_header_size = disc::get_le16(&header[kSectionHeaderSizeOffset]);
    fields.section_header_count = disc::get_le16(&header[kSectionHeaderCountOffset]);
    fields.section_name_index = disc::get_le16(&header[kSectionNameIndexOffset]);
    return fields;
}

// The segment a loadable program header describes, or none for an empty one.
std::optional<ElfSegment> judge_segment(const elf::ProgramHeader& load, std::uint64_t file_size) {
    ElfSegment segment;
    // The physical address, not the virtual one, is taken as where the segment loads.
    segment.address = load.physical_address;
    segment.memory_size = load.memory_size;
    segment.file_offset = load.file_offset;
    segment.file_size = load.file_size;
    // A segment with no memory and no file bytes contributes nothing and is dropped rather than
    // judged.
    if (segment.memory_size == 0 && segment.file_size == 0)
        return std::nullopt;
    const std::string name = "the segment at " + address_text(segment.address);
    // More file bytes than memory cannot be loaded, so this is refused instead of truncated.
    if (segment.file_size > segment.memory_size)
        throw ElfRefusal("is not a valid program: " + name + " has " + disc::byte_count(segment.file_size) +
                         " in the file but only " + disc::byte_count(segment.memory_size) + " of memory");
    const std::uint64_t file_end = segment.file_offset + segment.file_size;
    if (file_end > file_size)
        throw ElfRefusal(cut_short(name, file_end, file_size));
    if (segment.address < kBootFileAddress)
        throw ElfRefusal("has a segment at " + address_text(segment.address) + ", below " +
                         address_text(kBootFileAddress) + " where the boot file is loaded");
    // Widened to 64 bits so an address near the top of the 32-bit range plus its size cannot wrap
    // below kMainMemoryEnd.
    const std::uint64_t end = std::uint64_t{segment.address} + segment.memory_size;
    if (end > kMainMemoryEnd)
        throw ElfRefusal("has a segment at " + address_text(segment.address) + " that ends at " +
                         address_text(end) + ", past the end of main memory at " +
                         address_text(kMainMemoryEnd));
    return segment;
}

// One past the segment's last byte in memory, in 64 bits so it cannot wrap.
std::uint64_t end_of(const ElfSegment& segment) {
    return std::uint64_t{segment.address} + segment.memory_size;
}

} // namespace

// Only the four magic bytes are compared, so a short head of fewer than four bytes is never taken
// for ELF.
bool is_elf_file(std::span<const std::uint8_t> head) {
    return head.size() >= kElfMagic.size() && std::equal(kElfMagic.begin(), kElfMagic.end(), head.begin());
}

std::uint32_t ElfBootLayout::image_size() const {
    if (segments.empty())
        return 0;
    // Relies on the last segment ending highest, which the sorted segment path guarantees. For
    // example, segments ending 0x2000 past kBootFileAddress give an image of 0x2000 bytes, with
    // gaps counted in.
    return static_cast<std::uint32_t>(end_of(segments.back()) - kBootFileAddress);
}

namespace elf {

std::string cut_short(std::string_view what, std::uint64_t end, std::uint64_t file_size) {
    return "is cut short: " + std::string(what) + " ends at byte " + std::to_string(end) + ", the file has " +
           disc::byte_count(file_size);
}

std::vector<ProgramHeader> read_load_headers(const FileHeader& header, std::uint64_t file_size,
                                             const ElfReadAt& read_at) {
    // With no program headers the checks are skipped and the loop below reads nothing, giving an
    // empty list.
    if (header.program_header_count > 0) {
        // Entries larger than 32 bytes are allowed; the stride uses the declared size, but only
        // the first 32 bytes of each are read.
        if (header.program_header_size < kProgramHeaderSize)
            throw ElfRefusal("is not a valid program: its program headers are " +
                             disc::byte_count(header.program_header_size) + " each, less than the " +
                             std::to_string(kProgramHeaderSize) + " of a 32-bit ELF file");
        // Both factors are at most 65535, and the sum is in 64 bits, so the end cannot wrap past
        // the file-size check.
        const std::uint64_t table_end =
            std::uint64_t{header.program_header_offset} +
            std::uint64_t{header.program_header_count} * header.program_header_size;
        if (table_end > file_size)
            throw ElfRefusal(cut_short("the table of program headers", table_end, file_size));
    }
    std::vector<ProgramHeader> loads;
    std::array<std::uint8_t, kProgramHeaderSize> entry{};
    for (std::uint32_t index = 0; index < header.program_header_count; ++index) {
        read_at(header.program_header_offset + std::uint64_t{index} * header.program_header_size, entry);
        // Only PT_LOAD entries matter for the boot image; every other type is skipped without
        // being checked.
        if (disc::get_le32(&entry[kSegmentTypeOffset]) != kLoadableSegment)
            continue;
        ProgramHeader load;
        load.file_offset = disc::get_le32(&entry[kSegmentFileOffsetOffset]);
        load.virtual_address = disc::get_le32(&entry[kSegmentVirtualAddressOffset]);
        load.physical_address = disc::get_le32(&entry[kSegmentPhysicalAddressOffset]);
        load.file_size = disc::get_le32(&entry[kSegmentFileSizeOffset]);
        load.memory_size = disc::get_le32(&entry[kSegmentMemorySizeOffset]);
        loads.push_back(load);
    }
    return loads;
}

} // namespace elf

ElfBootLayout read_elf_boot_layout(std::uint64_t file_size, const ElfReadAt& read_at) {
    const elf::FileHeader header = read_header(file_size, read_at);
    const std::vector<elf::ProgramHeader> loads = elf::read_load_headers(header, file_size, read_at);
    // The section layout wins whenever it has any segment; only its entry point is taken from the
    // file header.
    ElfBootLayout by_sections = elf::lay_out_sections(header, loads, file_size, read_at);
    if (!by_sections.segments.empty()) {
        by_sections.entry = header.entry;
        return by_sections;
    }
    // No section headers: the loadable segments as they are.
    ElfBootLayout layout;
    layout.entry = header.entry;
    layout.pieces = ElfPieces::segments;
    // The first invalid segment throws at once; empty ones are skipped.
    for (const elf::ProgramHeader& load : loads)
        if (const std::optional<ElfSegment> segment = judge_segment(load, file_size))
            layout.segments.push_back(*segment);
    if (layout.segments.empty())
        throw ElfRefusal(
            "has no loadable segment: it holds no program to load (is it an object file, not linked?)");
    // Sorting by address lets the overlap check compare neighbours only, and puts the lowest
    // segment first for the start check.
    std::sort(layout.segments.begin(), layout.segments.end(),
              [](const ElfSegment& a, const ElfSegment& b) { return a.address < b.address; });
    for (std::size_t i = 1; i < layout.segments.size(); ++i) {
        const ElfSegment& before = layout.segments[i - 1];
        const ElfSegment& after = layout.segments[i];
        // A segment that begins before its predecessor ends is refused. For example, one ending at
        // 0x100 past the boot address and the next starting at 0x80 past it.
        if (after.address < end_of(before))
            throw ElfRefusal("has overlapping segments: " + address_text(before.address) + " to " +
                             address_text(end_of(before)) + " and " + address_text(after.address) + " to " +
                             address_text(end_of(after)));
    }
    // The image is measured and read from kBootFileAddress, so the first segment must begin
    // exactly there.
    if (layout.segments.front().address != kBootFileAddress)
        throw ElfRefusal("starts at " + address_text(layout.segments.front().address) + ", not at " +
                         address_text(kBootFileAddress) +
                         " where the console loads the boot file and jumps to it "
                         "(link the program to start there)");
    return layout;
}

// size_ is fixed here from the moved-in layout and bounds every later read.
ElfImageReader::ElfImageReader(ElfBootLayout layout, ElfReadAt read_at)
    : layout_(std::move(layout)), read_at_(std::move(read_at)), size_(layout_.image_size()) {}

void ElfImageReader::read(std::span<std::uint8_t> next) {
    // A read that would run past the image throws before any byte is copied, leaving position_
    // unchanged.
    if (next.size() > size_ - position_)
        throw std::out_of_range("reading past the end of the boot file made of an ELF file");
    std::size_t done = 0;
    while (done < next.size()) {
        // Skips segments that end at or before the current position. With segment A holding 0x80
        // file bytes in [0, 0x100) and B at 0x200, reading 0x300 bytes yields 0x80 file bytes,
        // 0x80 zeros, then moves to B, giving 0x100 zeros of gap and then B's bytes.
        while (end_of(layout_.segments[next_segment_]) - kBootFileAddress <= position_)
            ++next_segment_; // the last segment ends at size_, past position_
        const ElfSegment& segment = layout_.segments[next_segment_];
        const std::uint32_t start = segment.address - kBootFileAddress;
        const std::size_t wanted = next.size() - done;
        const auto piece = next.subspan(done);
        std::size_t count = 0;
        // Bytes between the previous segment's end and this one's start are zero-filled, up to the
        // segment's start.
        if (position_ < start) {
            count = std::min<std::size_t>(wanted, start - position_);
            std::fill_n(piece.begin(), count, std::uint8_t{0});
        } else if (const std::uint32_t into = position_ - start; into < segment.file_size) {
            count = std::min<std::size_t>(wanted, segment.file_size - into);
            read_at_(segment.file_offset + into, piece.first(count));
        } else {
            count = std::min<std::size_t>(wanted, segment.memory_size - into);
            std::fill_n(piece.begin(), count, std::uint8_t{0});
        }
        done += count;
        // position_ advances by each piece so the next pass, or the next call, resumes where this
        // one stopped.
        position_ += static_cast<std::uint32_t>(count);
    }
}

} // namespace cd
