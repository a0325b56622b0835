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
    boot_file_empty,    // zero bytes
    boot_file_elf,      // an ELF file, not a plain program
    boot_file_plain,    // not scrambled: a console reading a CD-R will not start it
};

struct BootReport {
    bool ip_bin_found = false; // a sector was there to read
    bool hardware_id_is_text = false; // printable ASCII: an IP.BIN, if perhaps a wrong one
    std::string hardware_id;   // IP.BIN fields, trailing spaces removed
    std::string software_name;
    std::string area_symbols;
    std::string boot_file_name;
    std::optional<std::uint32_t> boot_file_size;
    std::optional<ScrambleState> scramble_state;
    BootProblem problem = BootProblem::none;

    // True unless something keeps every player from starting the disc.
    [[nodiscard]] bool boots_anywhere() const { return problem == BootProblem::none || problem == BootProblem::boot_file_plain; }
    [[nodiscard]] bool boots_from_cd_r() const { return problem == BootProblem::none; }
    // "will not boot: REASON" or "will not boot from a CD-R: REASON" without the "will not boot" part:
    // the reason in plain words; `folder_of` names the folder the boot file should be in
    // ("the root folder", "the root folder of the source").
    [[nodiscard]] std::string reason(const std::string& folder_of) const;
    // "will not boot", or "will not boot from a CD-R" for a boot file that is only unscrambled.
    [[nodiscard]] std::string verdict_phrase() const;
};

[[nodiscard]] BootReport check_boot_session(const UserDataReader& read, std::uint32_t session_lba);

// The same for an ISO laid out for a session at `session_lba` (its sector 0 is that LBA).
[[nodiscard]] BootReport check_iso_boot(const IsoSource& iso, std::uint32_t session_lba);

} // namespace cd
