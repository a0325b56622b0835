// vorlix --check: reads a CDI image the way a console does (the descriptor, the last
// session's first data track, IP.BIN, the root folder and the boot file) and verifies the
// EDC and both ECC codes of every data sector, streaming the file in chunks.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "cd/boot_check.h"
#include "cd/cdi_reader.h"

namespace cd {

struct ImageCheckOptions {
    unsigned threads = 0; // 0: one per processor (at most 4); 1: no thread besides the caller's
};

struct BadSector {
    std::int64_t lba = 0;
    unsigned faults = 0; // SectorFault bits
};

struct ImageCheckReport {
    CdiLayout layout;
    bool has_boot_track = false;
    BootReport boot;
    std::uint64_t sectors_checked = 0;       // data sectors whose codes were verified
    std::uint64_t sectors_without_codes = 0; // data sectors stored as 2048 bytes of user data
    std::uint64_t bad_sectors = 0;
    std::vector<BadSector> first_bad; // the lowest LBAs among the bad sectors, in order

    [[nodiscard]] bool bootable() const;
    // "bootable", "bootable (scramble state unknown)" or "will not boot...: REASON".
    [[nodiscard]] std::string verdict() const;
};

// How many bad sectors the report names.
inline constexpr std::size_t kBadSectorsNamed = 5;

// Throws disc::Error naming the image when it cannot be read as a CDI image at all.
[[nodiscard]] ImageCheckReport check_cdi_image(const ImageSource& image, const ImageCheckOptions& options = {});
[[nodiscard]] ImageCheckReport check_cdi_file(const std::string& path, const ImageCheckOptions& options = {});
// The whole check on an image held in memory (for fuzzing and tests); a read outside the
// buffer, which the reader's own checks must prevent, throws std::logic_error.
[[nodiscard]] ImageCheckReport check_cdi_bytes(std::span<const std::uint8_t> bytes,
                                               const ImageCheckOptions& options = {});

// The report's lines for a person, ending with the verdict.
[[nodiscard]] std::string describe_image_check(const ImageCheckReport& report);

} // namespace cd
