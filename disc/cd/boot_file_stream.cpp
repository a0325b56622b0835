/*
 * Turns an ELF file into the bytes of a boot file, read as a stream. elf_boot_stream reads the ELF
 * layout through a callback into the open input. It warns when the entry point is not the boot
 * file's address, and notes any note sections left out. It then returns a BootStream whose reader
 * pulls bytes from one shared ElfImageReader. copy_stream moves any stream from a reader to a
 * writer through one buffer no larger than a scramble block.
 */
#include "cd/boot_file_stream.h"

#include <algorithm>
#include <memory>
#include <span>
#include <vector>

#include "cd/boot_file.h"
#include "cd/elf_image.h"
#include "common/console.h"
#include "common/error.h"

namespace cd {

BootStream elf_boot_stream(disc::InputFile& input, std::uint64_t file_size,
                           const std::function<void(const std::string&)>& warn,
                           const std::function<void(const std::string&)>& note) {
    // The callback holds `input` by reference and is used both for the layout and by the reader,
    // so `input` must stay open for as long as the returned stream is read.
    const ElfReadAt read_at = [&input](std::uint64_t offset, std::span<std::uint8_t> into) {
        input.read_at(offset, into);
    };
    ElfBootLayout layout;
    try {
        layout = read_elf_boot_layout(file_size, read_at);
    } catch (const ElfRefusal& refusal) {
        // An ELF file that cannot be a boot file becomes a disc error that starts with the input's
        // path.
        throw disc::file_error(input.path(), refusal.what());
    }
    if (layout.entry != kBootFileAddress)
        warn(input.path() + ": its entry point is " + address_text(layout.entry) +
             ", but the console starts the boot file at " + address_text(kBootFileAddress) +
             " (its first byte): the program must begin there");
    if (!layout.notes_left_out.empty()) {
        constexpr std::size_t kNamesShown = 8; // a crafted file may hold thousands
        const std::vector<std::string>& notes = layout.notes_left_out;
        std::string names;
        // Joins at most kNamesShown names with commas; with eleven notes the line shows eight
        // names, then " and 3 more".
        for (std::size_t i = 0; i < std::min(notes.size(), kNamesShown); ++i)
            names += (i == 0 ? "" : ", ") + notes[i];
        if (notes.size() > kNamesShown)
            names += " and " + std::to_string(notes.size() - kNamesShown) + " more";
        note(input.path() + ": left out " + names +
             (notes.size() == 1 ? " (a note section" : " (note sections") +
             ": notes describe the build, the program does not load them)");
    }
    // The count and the kind of pieces are read here, before `layout` is moved into the reader.
    const std::size_t pieces = layout.segments.size();
    const bool sections = layout.pieces == ElfPieces::sections;
    // Held by a shared_ptr so that the copyable std::function below can own it; every copy of
    // `read` advances the same reader.
    auto reader = std::make_shared<ElfImageReader>(std::move(layout), read_at);
    BootStream stream;
    stream.size = reader->size();
    stream.read = [reader](std::span<std::uint8_t> next) { reader->read(next); };
    stream.described = disc::byte_count(stream.size) + " from " +
                       (sections ? disc::count_of(pieces, "ELF section", "ELF sections")
                                 : disc::count_of(pieces, "ELF segment", "ELF segments"));
    return stream;
}

void copy_stream(std::uint64_t size, const StreamReader& read, const StreamWriter& write) {
    // The buffer is the smaller of `size` and one scramble block; a size of zero gives an empty
    // buffer, and the loop never runs.
    std::vector<std::uint8_t> block(static_cast<std::size_t>(std::min<std::uint64_t>(size, kScrambleBlockBytes)));
    for (std::uint64_t left = size; left > 0;) {
        // Only the last piece is shorter than the buffer: for one block plus 100 bytes, the second
        // piece is 100 bytes.
        const auto piece = std::span<std::uint8_t>(block).first(
            static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size())));
        read(piece);
        write(piece);
        left -= piece.size();
    }
}

} // namespace cd
