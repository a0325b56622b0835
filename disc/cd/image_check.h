// vorlix --check: reads a CDI image the way a console does (the descriptor, the last
// session's first data track, IP.BIN, the root folder and the boot file) and verifies the
// EDC and both ECC codes of every data sector, streaming the file in chunks.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cd/boot_check.h"
#include "cd/cd_layout.h"
#include "cd/cdi_reader.h"

namespace cd {

struct ImageCheckOptions {
    unsigned threads = 0; // 0: one per processor (at most 4); 1: no thread besides the caller's
    // The disc the image is meant for (vorlix --check --capacity): an image that does not fit
    // it will not boot from such a CD-R. Without it the report only names the smallest that fits.
    std::optional<DiscCapacity> capacity;
};

struct BadSector {
    std::int64_t lba = 0;
    unsigned faults = 0; // SectorFault bits
};

// An audio track shorter than a disc may hold (4 seconds).
struct ShortAudioTrack {
    std::uint32_t number = 0; // on the disc, from 1
    std::uint32_t length = 0; // sectors
};

struct ImageCheckReport {
    CdiLayout layout;
    bool has_boot_track = false;
    std::uint32_t boot_track_number = 0;
    std::uint32_t boot_track_lba = 0;
    BootReport boot;
    // Why the root folder, the boot file or another entry of the root folder cannot be read
    // where the volume descriptor and the folder put it ("the root folder (LBA 11720) lies
    // outside the data tracks, in the gap between sessions 1 and 2; ..."), or empty.
    std::string misplaced;
    // Why the boot session is not where a burner puts it while the ISO in it is laid out for
    // where the image says it is ("session 2 starts at LBA 11702, but a burner puts it at ..."), or empty.
    std::string session_misplaced;
    std::vector<ShortAudioTrack> short_audio_tracks;
    std::optional<DiscCapacity> capacity; // as asked
    std::uint64_t sectors_checked = 0;       // data sectors whose codes were verified
    std::uint64_t sectors_without_codes = 0; // data sectors stored as 2048 bytes of user data
    std::uint64_t bad_sectors = 0;
    std::vector<BadSector> first_bad; // the lowest LBAs among the bad sectors, in order

    [[nodiscard]] bool bootable() const { return !problem(); }
    // "bootable", "bootable (scramble state unknown)" or "will not boot...: REASON".
    [[nodiscard]] std::string verdict() const;
    // "will not boot: REASON" or "will not boot from a CD-R: REASON" for the gravest problem, if any.
    [[nodiscard]] std::optional<std::string> problem() const;
    [[nodiscard]] bool fits_capacity() const;
};

// Why no burner can write the image's tracks to a disc as they are (more than 99 tracks), or empty.
[[nodiscard]] std::string unburnable_reason(const CdiLayout& layout);

// How many bad sectors the report names.
inline constexpr std::size_t kBadSectorsNamed = 5;

// Throws disc::Error naming the image when it cannot be read as a CDI image at all.
[[nodiscard]] ImageCheckReport check_cdi_image(const ImageSource& image, const ImageCheckOptions& options = {});
[[nodiscard]] ImageCheckReport check_cdi_file(const std::string& path, const ImageCheckOptions& options = {});
// The whole check on an image held in memory (for fuzzing and tests); a read outside the
// buffer, which the reader's own checks must prevent, throws std::logic_error.
[[nodiscard]] ImageCheckReport check_cdi_bytes(std::span<const std::uint8_t> bytes,
                                               const ImageCheckOptions& options = {});
// An image held in memory as an ImageSource, with the same guard.
[[nodiscard]] ImageSource memory_image_source(std::span<const std::uint8_t> bytes);

// "00:04:02": a count of sectors as minutes, seconds and frames (75 a second).
[[nodiscard]] std::string minutes_seconds_frames(std::uint64_t sectors);

// The report's lines for a person, ending with the verdict.
[[nodiscard]] std::string describe_image_check(const ImageCheckReport& report);

} // namespace cd
