/*
 * Provides two kinds of generated content for the image: a boot file built from an ELF program,
 * and a file of zeros. The boot file is streamed, and scrambled if asked, while the image is
 * written. The ELF one checks the file's first bytes and keeps a stamp of the input when
 * constructed. It compares the stamp before and after each write, so a file changed meanwhile
 * throws. described gives the ELF stream's description text, and empty text for any other content.
 */
#include "generated_files.h"

#include <algorithm>
#include <array>
#include <vector>

#include "cd/boot_file_stream.h"
#include "cd/elf_image.h"
#include "cd/scramble.h"
#include "common/error.h"
#include "common/file_io.h"

namespace mkdisc {

namespace {

class ElfBootFile final : public disc::iso::GeneratedContent {
  public:
    ElfBootFile(const std::string& path, bool scrambled, std::int64_t date,
                const std::function<void(const std::string&)>& warn,
                const std::function<void(const std::string&)>& note)
        : input_(path), stamp_(input_.stamp()), scrambled_(scrambled), date_(date) {
        std::array<std::uint8_t, 4> magic{};
        // Reads at most four bytes, fewer for a shorter file, so a tiny input is never read past
        // its end.
        const auto head = std::span<std::uint8_t>(magic).first(
            static_cast<std::size_t>(std::min<std::uint64_t>(stamp_.size, magic.size())));
        input_.read_at(0, head);
        if (!cd::is_elf_file(head))
            throw disc::file_error(path, "is not an ELF file: --elf takes the program your compiler wrote; give a "
                                         "boot file that is ready with --boot");
        stream_ = cd::elf_boot_stream(input_, stamp_.size, warn, note);
        // The description records whether the stream is scrambled, for described().
        stream_.described += scrambled ? ", scrambled" : ", not scrambled";
    }

    [[nodiscard]] std::uint64_t size() const override { return stream_.size; }
    // The date passed in, not the file's own time.
    [[nodiscard]] std::int64_t modified() const override { return date_; }

    void write_to(const std::function<void(std::span<const std::uint8_t>)>& write) const override {
        // The stream reads the file while writing, so the stamp is compared both before and after.
        check_unchanged();
        if (scrambled_)
            cd::scramble_stream(stream_.size, stream_.read, write);
        else
            cd::copy_stream(stream_.size, stream_.read, write);
        check_unchanged();
    }

    [[nodiscard]] const std::string& text() const { return stream_.described; }

  private:
    void check_unchanged() const {
        if (input_.stamp() != stamp_)
            throw disc::file_error(input_.path(), "changed while the disc was being made; run again when it is final");
    }

    // The stream reads the file as the image is written; reading moves the file's position only.
    mutable disc::InputFile input_;
    disc::FileStamp stamp_;
    cd::BootStream stream_;
    bool scrambled_;
    std::int64_t date_;
};

class ZeroFile final : public disc::iso::GeneratedContent {
  public:
    ZeroFile(std::uint64_t size, std::int64_t date) : size_(size), date_(date) {}
    [[nodiscard]] std::uint64_t size() const override { return size_; }
    [[nodiscard]] std::int64_t modified() const override { return date_; }
    void write_to(const std::function<void(std::span<const std::uint8_t>)>& write) const override {
        // A 256 KiB buffer of zeros is reused: a size of 600000 is written as 262144, 262144 and
        // 75712 bytes, and a size of 0 writes nothing.
        const std::vector<std::uint8_t> zeros(std::size_t{1} << 18);
        for (std::uint64_t left = size_; left > 0;) {
            const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(left, zeros.size()));
            write(std::span<const std::uint8_t>(zeros.data(), count));
            left -= count;
        }
    }

  private:
    std::uint64_t size_;
    std::int64_t date_;
};

} // namespace

std::shared_ptr<const disc::iso::GeneratedContent> elf_boot_file(const std::string& elf_path, bool scrambled,
                                                                 std::int64_t date,
                                                                 const std::function<void(const std::string&)>& warn,
                                                                 const std::function<void(const std::string&)>& note) {
    return std::make_shared<const ElfBootFile>(elf_path, scrambled, date, warn, note);
}

std::shared_ptr<const disc::iso::GeneratedContent> zero_file(std::uint64_t size, std::int64_t date) {
    return std::make_shared<const ZeroFile>(size, date);
}

std::string described(const disc::iso::GeneratedContent& boot_file) {
    // Only ElfBootFile has a description; any other content gives an empty string.
    if (const auto* elf = dynamic_cast<const ElfBootFile*>(&boot_file))
        return elf->text();
    return {};
}

} // namespace mkdisc
