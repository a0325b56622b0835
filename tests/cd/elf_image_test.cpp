// The ELF reader's bounds and the boot file reader's pieces. The layouts and refusals of whole
// files are checked through the tool (elf_test.py), against compiled programs and binutils.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <vector>

#include "cd/boot_file.h"
#include "cd/elf_image.h"
#include "common/byte_order.h"

namespace {

// One loadable segment: its load address, its size in memory and its file bytes. Memory past the
// file bytes reads as zeros in the laid-out image.
struct TestSegment {
    std::uint32_t address;
    std::uint32_t memory_size;
    std::vector<std::uint8_t> bytes;
};

// A 32-bit little-endian SH file: header, program headers, then each segment's bytes.
std::vector<std::uint8_t> make_elf(const std::vector<TestSegment>& segments,
                                   std::uint32_t entry = cd::kBootFileAddress) {
    // The sizes of an ELF32 file header and program header entry. Fields below sit at their ELF32
    // offsets: type, machine, version, entry, program header offset, header size, entry size and
    // entry count.
    constexpr std::size_t kHeader = 52;
    constexpr std::size_t kEntry = 32;
    std::vector<std::uint8_t> file(kHeader + kEntry * segments.size());
    const std::uint8_t ident[] = {0x7F, 'E', 'L', 'F', 1, 1, 1};
    std::copy(std::begin(ident), std::end(ident), file.begin());
    disc::put_le16(&file[16], 2);
    disc::put_le16(&file[18], 42);
    disc::put_le32(&file[20], 1);
    disc::put_le32(&file[24], entry);
    disc::put_le32(&file[28], kHeader);
    disc::put_le16(&file[40], kHeader);
    disc::put_le16(&file[42], kEntry);
    disc::put_le16(&file[44], static_cast<std::uint16_t>(segments.size()));
    for (std::size_t i = 0; i < segments.size(); ++i) {
        std::uint8_t* header = &file[kHeader + kEntry * i];
        // Each program header is a loadable entry whose file offset is the end of the file before
        // its bytes are appended, so segment bytes follow the headers in order. Virtual and
        // physical addresses are equal.
        disc::put_le32(header, 1);
        disc::put_le32(header + 4, static_cast<std::uint32_t>(file.size()));
        disc::put_le32(header + 8, segments[i].address);
        disc::put_le32(header + 12, segments[i].address);
        disc::put_le32(header + 16, static_cast<std::uint32_t>(segments[i].bytes.size()));
        disc::put_le32(header + 20, segments[i].memory_size);
        file.insert(file.end(), segments[i].bytes.begin(), segments[i].bytes.end());
    }
    return file;
}

// The same file with section headers after it: `.text` (the first segment's file bytes), `.bss`
// (the rest of its memory), `.data` (the second segment), then the names.
std::vector<std::uint8_t> with_sections(std::vector<std::uint8_t> file,
                                        const std::vector<TestSegment>& segments) {
    // Section header entries are 40 bytes, and the table has 5. Entry 0 stays zero as the null
    // section, and the rows fill 1 to 4.
    constexpr std::size_t kSection = 40;
    // The explicit length 29 keeps the embedded zero bytes and the literal's final one. The names
    // start at offsets 1, 7, 12 and 18, the name values used in the rows.
    const std::string names = std::string("\0.text\0.bss\0.data\0.shstrtab\0", 29);
    const std::uint32_t names_offset = static_cast<std::uint32_t>(file.size());
    file.insert(file.end(), names.begin(), names.end());
    const std::uint32_t table = static_cast<std::uint32_t>(file.size());
    file.resize(file.size() + 5 * kSection);
    // Where make_elf put the segment bytes, which holds only for exactly two segments: 52 + 2 × 32
    // = 116 for the first, then 116 + 200 for the second with kTwoSegments.
    const std::uint32_t first_bytes = 52 + 2 * 32;
    const std::uint32_t second_bytes = first_bytes + static_cast<std::uint32_t>(segments[0].bytes.size());
    struct Row {
        std::uint32_t name, type, flags, address, offset, size;
    };
    // .text (type 1) is file-backed with flags for alloc and exec. .bss (type 8) has no file bytes
    // and covers memory bytes 200 to 300 of the first segment. .data is the second segment. The
    // last row (type 3) is the names table.
    const Row rows[] = {
        {1, 1, 6, segments[0].address, first_bytes, static_cast<std::uint32_t>(segments[0].bytes.size())},
        {7, 8, 3, segments[0].address + static_cast<std::uint32_t>(segments[0].bytes.size()), 0,
         segments[0].memory_size - static_cast<std::uint32_t>(segments[0].bytes.size())},
        {12, 1, 3, segments[1].address, second_bytes, segments[1].memory_size},
        {18, 3, 0, 0, names_offset, static_cast<std::uint32_t>(names.size())},
    };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        std::uint8_t* entry = &file[table + kSection * (i + 1)];
        disc::put_le32(entry, rows[i].name);
        disc::put_le32(entry + 4, rows[i].type);
        disc::put_le32(entry + 8, rows[i].flags);
        disc::put_le32(entry + 12, rows[i].address);
        disc::put_le32(entry + 16, rows[i].offset);
        disc::put_le32(entry + 20, rows[i].size);
    }
    // The header points at the section table with its entry size, 5 entries, and index 4 for the
    // names section.
    disc::put_le32(&file[32], table);
    disc::put_le16(&file[46], kSection);
    disc::put_le16(&file[48], 5);
    disc::put_le16(&file[50], 4);
    return file;
}

// Bytes first, first + 1, and so on, wrapping at 256, so each position can be told apart in a
// compared image.
std::vector<std::uint8_t> counting(std::size_t size, std::uint8_t first) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(first + i);
    return bytes;
}

// Reads from `file`, and fails the test for any byte outside it.
cd::ElfReadAt reader_of(const std::vector<std::uint8_t>& file) {
    // The test avoids computing offset + size, which could wrap. A read outside the file records a
    // failure and then throws, so the reader cannot go on with bytes it never got. The lambda
    // keeps a reference, so `file` must outlive it.
    return [&file](std::uint64_t offset, std::span<std::uint8_t> into) {
        if (offset > file.size() || into.size() > file.size() - offset) {
            ADD_FAILURE() << "read of " << into.size() << " bytes at " << offset << " outside a file of "
                          << file.size();
            throw std::out_of_range("outside the file");
        }
        std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(offset), into.size(), into.begin());
    };
}

// Laid out from the boot address, these give 1000 + 77 = 1077 image bytes.
const std::vector<TestSegment> kTwoSegments = {
    {cd::kBootFileAddress, 300, counting(200, 1)},      // 100 zero-filled bytes after its 200
    {cd::kBootFileAddress + 1000, 77, counting(77, 9)}, // after a gap of 700 zeros
};

// The expected memory image: 200 counting bytes, then zeros up to 1000 (the first segment's 100
// zero-filled bytes and the 700-byte gap), then the second segment's 77 bytes.
std::vector<std::uint8_t> expected_image() {
    std::vector<std::uint8_t> image(1077);
    const std::vector<std::uint8_t> first = counting(200, 1);
    const std::vector<std::uint8_t> second = counting(77, 9);
    std::copy(first.begin(), first.end(), image.begin());
    std::copy(second.begin(), second.end(), image.begin() + 1000);
    return image;
}

TEST(ElfImage, TellsAnElfFileByItsMagic) {
    const std::vector<std::uint8_t> file = make_elf(kTwoSegments);
    EXPECT_TRUE(cd::is_elf_file(file));
    // Three bytes cannot hold the 4-byte magic, and a lowercase 'e' in it is enough to refuse.
    EXPECT_FALSE(cd::is_elf_file(std::span(file).first(3)));
    std::vector<std::uint8_t> other = file;
    other[1] = 'e';
    EXPECT_FALSE(cd::is_elf_file(other));
}

TEST(ElfImage, ReadInPiecesOfAnySizeGivesTheLaidOutSegments) {
    for (const bool sections : {false, true}) {
        const std::vector<std::uint8_t> file =
            sections ? with_sections(make_elf(kTwoSegments), kTwoSegments) : make_elf(kTwoSegments);
        const cd::ElfBootLayout layout = cd::read_elf_boot_layout(file.size(), reader_of(file));
        // With sections, .bss becomes a piece of its own, splitting the first segment and giving
        // three pieces.
        ASSERT_EQ(layout.segments.size(), sections ? 3U : 2U);
        EXPECT_EQ(layout.pieces, sections ? cd::ElfPieces::sections : cd::ElfPieces::segments);
        EXPECT_EQ(layout.image_size(), 1077U);
        const std::vector<std::uint8_t> expected = expected_image();
        // Piece sizes go from 1 to 39 one by one, then 40, 137 and on in steps of 97. The buffer
        // starts filled with 0xEE, so bytes a read leaves unwritten show up as mismatches.
        for (std::size_t piece = 1; piece <= 1077; piece += piece < 40 ? 1 : 97) {
            cd::ElfImageReader reader(layout, reader_of(file));
            std::vector<std::uint8_t> image;
            std::vector<std::uint8_t> buffer(piece, 0xEE);
            while (reader.position() < reader.size()) {
                // The last read is shortened to what remains, so the loop never asks past the end.
                const std::size_t count = std::min<std::size_t>(piece, reader.size() - reader.position());
                reader.read(std::span(buffer).first(count));
                image.insert(image.end(), buffer.begin(),
                             buffer.begin() + static_cast<std::ptrdiff_t>(count));
            }
            EXPECT_TRUE(image == expected)
                << "pieces of " << piece << " bytes" << (sections ? ", by sections" : "");
            std::uint8_t one = 0;
            // Once the image is read to its end, a further one-byte read must throw
            // std::out_of_range.
            EXPECT_THROW(reader.read(std::span(&one, 1)), std::out_of_range);
        }
    }
}

// Every prefix of a valid file: refused as cut short (or, before the class byte, as not an ELF
// file), never read beyond its end.
TEST(ElfImage, EveryCutOfAFileIsRefusedWithoutReadingPastItsEnd) {
    for (const bool sections : {false, true}) {
        const std::vector<std::uint8_t> file =
            sections ? with_sections(make_elf(kTwoSegments), kTwoSegments) : make_elf(kTwoSegments);
        for (std::size_t size = 0; size < file.size(); ++size) {
            const std::vector<std::uint8_t> cut(file.begin(),
                                                file.begin() + static_cast<std::ptrdiff_t>(size));
            try {
                (void)cd::read_elf_boot_layout(cut.size(), reader_of(cut));
                ADD_FAILURE() << "a file cut to " << size << " bytes was taken";
            } catch (const cd::ElfRefusal& refusal) {
                const std::string reason = refusal.what();
                // Cuts shorter than 4 bytes must say "is not an ELF file", and every longer cut
                // "is cut short". reader_of fails the test on any read past the cut.
                EXPECT_TRUE(reason.find(size < 4 ? "is not an ELF file" : "is cut short") !=
                            std::string::npos)
                    << size << " bytes: " << reason;
            }
        }
    }
}

} // namespace
