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

struct TestSegment {
    std::uint32_t address;
    std::uint32_t memory_size;
    std::vector<std::uint8_t> bytes;
};

// A 32-bit little-endian SH file: header, program headers, then each segment's bytes.
std::vector<std::uint8_t> make_elf(const std::vector<TestSegment>& segments,
                                   std::uint32_t entry = cd::kBootFileAddress) {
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

std::vector<std::uint8_t> counting(std::size_t size, std::uint8_t first) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(first + i);
    return bytes;
}

// Reads from `file`, and fails the test for any byte outside it.
cd::ElfReadAt reader_of(const std::vector<std::uint8_t>& file) {
    return [&file](std::uint64_t offset, std::span<std::uint8_t> into) {
        if (offset > file.size() || into.size() > file.size() - offset) {
            ADD_FAILURE() << "read of " << into.size() << " bytes at " << offset << " outside a file of "
                          << file.size();
            throw std::out_of_range("outside the file");
        }
        std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(offset), into.size(), into.begin());
    };
}

const std::vector<TestSegment> kTwoSegments = {
    {cd::kBootFileAddress, 300, counting(200, 1)},      // 100 zero-filled bytes after its 200
    {cd::kBootFileAddress + 1000, 77, counting(77, 9)}, // after a gap of 700 zeros
};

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
    EXPECT_FALSE(cd::is_elf_file(std::span(file).first(3)));
    std::vector<std::uint8_t> other = file;
    other[1] = 'e';
    EXPECT_FALSE(cd::is_elf_file(other));
}

TEST(ElfImage, ReadInPiecesOfAnySizeGivesTheLaidOutSegments) {
    const std::vector<std::uint8_t> file = make_elf(kTwoSegments);
    const cd::ElfBootLayout layout = cd::read_elf_boot_layout(file.size(), reader_of(file));
    ASSERT_EQ(layout.segments.size(), 2U);
    EXPECT_EQ(layout.image_size(), 1077U);
    const std::vector<std::uint8_t> expected = expected_image();
    for (std::size_t piece = 1; piece <= 1077; piece += piece < 40 ? 1 : 97) {
        cd::ElfImageReader reader(layout, reader_of(file));
        std::vector<std::uint8_t> image;
        std::vector<std::uint8_t> buffer(piece, 0xEE);
        while (reader.position() < reader.size()) {
            const std::size_t count = std::min<std::size_t>(piece, reader.size() - reader.position());
            reader.read(std::span(buffer).first(count));
            image.insert(image.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(count));
        }
        EXPECT_TRUE(image == expected) << "pieces of " << piece << " bytes";
        std::uint8_t one = 0;
        EXPECT_THROW(reader.read(std::span(&one, 1)), std::out_of_range);
    }
}

// Every prefix of a valid file: refused as cut short (or, before the class byte, as not an ELF
// file), never read beyond its end.
TEST(ElfImage, EveryCutOfAFileIsRefusedWithoutReadingPastItsEnd) {
    const std::vector<std::uint8_t> file = make_elf(kTwoSegments);
    for (std::size_t size = 0; size < file.size(); ++size) {
        const std::vector<std::uint8_t> cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(size));
        try {
            (void)cd::read_elf_boot_layout(cut.size(), reader_of(cut));
            ADD_FAILURE() << "a file cut to " << size << " bytes was taken";
        } catch (const cd::ElfRefusal& refusal) {
            const std::string reason = refusal.what();
            EXPECT_TRUE(reason.find(size < 4 ? "is not an ELF file" : "is cut short") != std::string::npos)
                << size << " bytes: " << reason;
        }
    }
}

} // namespace
