// Arbitrary bytes as an ELF file for `scramble`: the header and program headers, and the boot
// file laid out from the segments. The reader must refuse with a reason or give a layout that
// keeps its promises, and never ask for a byte outside the file.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "cd/boot_file.h"
#include "cd/elf_image.h"

namespace {

constexpr std::uint32_t kLaidOut = 1024 * 1024;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> file(data, size);
    const cd::ElfReadAt read_at = [file](std::uint64_t offset, std::span<std::uint8_t> into) {
        if (offset > file.size() || into.size() > file.size() - offset)
            __builtin_trap();
        std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(offset), into.size(), into.begin());
    };
    cd::ElfBootLayout layout;
    try {
        layout = cd::read_elf_boot_layout(file.size(), read_at);
    } catch (const cd::ElfRefusal&) {
        return 0; // a refused file is a correct answer
    }
    if (layout.segments.empty() || layout.segments.front().address != cd::kBootFileAddress)
        __builtin_trap();
    std::uint64_t end = cd::kBootFileAddress;
    for (const cd::ElfSegment& segment : layout.segments) {
        if (segment.address < end || segment.file_size > segment.memory_size)
            __builtin_trap();
        end = std::uint64_t{segment.address} + segment.memory_size;
    }
    if (end > cd::kMainMemoryEnd || layout.image_size() != end - cd::kBootFileAddress)
        __builtin_trap();

    // The boot file, or its first MiB when larger (beyond, it is mostly zeros of large .bss areas
    // and takes long): every piece meets the segment boundaries at other places.
    cd::ElfImageReader reader(layout, read_at);
    std::array<std::uint8_t, 4093> buffer{};
    const std::uint32_t laid_out = std::min(reader.size(), kLaidOut);
    while (reader.position() < laid_out)
        reader.read(
            std::span(buffer).first(std::min<std::size_t>(buffer.size(), laid_out - reader.position())));
    return 0;
}
