// What a console does with the boot session of a disc: reads IP.BIN from its first 16
// sectors, the primary volume descriptor after it, the root folder at its absolute address,
// and the boot file IP.BIN names; then judges whether that file can start. vorlix judges the
// image it has just written this way, and vorlix --check an image read from its file.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cd/boot_file.h" // kLargestBootFile
#include "cd/cd_layout.h"
#include "cd/iso_volume.h"
#include "cd/scramble.h"

namespace cd {

// Reads the 2048 bytes of user data at an absolute LBA; false when the disc holds no data
// sector there. Damage it cannot read through is thrown as disc::Error.
using UserDataReader = std::function<bool(std::uint32_t lba, std::span<std::uint8_t, kIsoSectorSize> sector)>;

enum class BootProblem {
    none,
    no_ip_bin,          // the first sector does not hold the hardware id
    no_volume,          // no primary volume descriptor at sector 16 of the session
    damaged_root,       // the root folder lies outside the disc
    no_boot_file_name,  // IP.BIN's boot file field is empty
    boot_file_missing,  // no such name in the root folder
    boot_file_folder,   // the name is a folder's
    boot_file_outside,  // the file's sectors lie outside the disc
    boot_file_other_case, // only a name that differs in case: names are compared exactly
    boot_file_empty,    // zero bytes
    boot_file_elf,      // an ELF file, not a plain program
    boot_file_scrambled_elf, // an ELF file scrambled: descrambled, it is still an ELF file
    boot_file_too_large, // larger than the main memory it is loaded into
    boot_file_plain,    // not scrambled: a console reading a CD-R will not start it
};

struct BootReport {
    bool ip_bin_found = false; // a sector was there to read
    bool hardware_id_is_text = false; // printable ASCII: an IP.BIN, if perhaps a wrong one
    std::string hardware_id;   // IP.BIN fields, trailing spaces removed
    std::string software_name;
    std::string area_symbols;
    std::string boot_file_name;
    std::string root_file_name; // boot_file_other_case: the name as the root folder holds it
    std::optional<std::uint32_t> boot_file_size;
    // The device-information check value, when it does not match the product number and
    // version it covers: "the device information check value is 1234, but ...". The disc may
    // still start, so this is no BootProblem.
    std::string device_info_mismatch;
    // The area texts at 0x3700, when they disagree with the area symbols: "the area texts at 0x3700
    // disagree with the areas for Japan, USA", and the symbols' letters for the command that
    // rewrites them. No BootProblem either: a console of an area whose text is right starts the disc.
    std::string area_texts_mismatch;
    std::string area_letters;
    std::optional<ScrambleState> scramble_state;
    BootProblem problem = BootProblem::none;

    // True unless something keeps every player from starting the disc.
    [[nodiscard]] bool boots_anywhere() const { return problem == BootProblem::none || problem == BootProblem::boot_file_plain; }
    [[nodiscard]] bool boots_from_cd_r() const { return problem == BootProblem::none; }
    // "will not boot: REASON" or "will not boot from a CD-R: REASON" without the "will not boot" part:
    // the reason in plain words; `folder_of` names the folder the boot file should be in
    // ("the root folder", "the root folder of the source"); `ip_bin` how a command that fixes
    // the IP.BIN names it.
    [[nodiscard]] std::string reason(const std::string& folder_of, const std::string& ip_bin = "IP.BIN") const;
    // "will not boot", or "will not boot from a CD-R" for a boot file that is only unscrambled.
    [[nodiscard]] std::string verdict_phrase() const;
};

[[nodiscard]] BootReport check_boot_session(const UserDataReader& read, std::uint32_t session_lba);

// The same for an ISO laid out for a session at `session_lba` (its sector 0 is that LBA).
// A non-empty `system_area` (an IP.BIN about to be written) is read in place of the ISO's first
// bytes.
[[nodiscard]] BootReport check_iso_boot(const IsoSource& iso, std::uint32_t session_lba,
                                        std::span<const std::uint8_t> system_area = {});

// The warning about a boot file that is not scrambled, naming the command that scrambles it:
// "the boot file X is not scrambled: a console reading a CD-R will not start it ...".
[[nodiscard]] std::string plain_boot_file_warning(const std::string& boot_file_name);

// The warning about a device-information check value that does not match, with the command
// that rewrites it (`ip_bin` names the file in that command).
[[nodiscard]] std::string device_info_warning(const BootReport& report, const std::string& ip_bin);

// The area texts that disagree with the areas, with the command that rewrites them, or empty.
[[nodiscard]] std::string area_texts_warning(const BootReport& report, const std::string& ip_bin);

// Every warning about IP.BIN itself that leaves the verdict as it is (the check value, the area
// texts), in that order, each as the line after "IP.BIN: " (`ip_bin` names the file in commands).
[[nodiscard]] std::vector<std::string> ip_bin_warnings(const BootReport& report, const std::string& ip_bin);

// A file name as one word of a command line: quoted when it holds a space.
[[nodiscard]] std::string command_word(const std::string& name);

} // namespace cd
