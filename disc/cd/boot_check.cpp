#include "cd/boot_check.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

#include "cd/ip_bin.h"
#include "common/byte_order.h"

namespace cd {

namespace {

using Sector = std::array<std::uint8_t, kIsoSectorSize>;

constexpr std::uint32_t kVolumeDescriptorSector = 16;

// Primary volume descriptor fields: its start, and the root folder's record.
constexpr std::string_view kPrimaryDescriptorStart{"\x01" "CD001" "\x01", 7};
constexpr std::size_t kRootRecordOffset = 156;
constexpr std::size_t kRecordExtentOffset = 2;
constexpr std::size_t kRecordDataLengthOffset = 10;
// A root folder larger than this is damage, not data.
constexpr std::uint32_t kLargestRootFolder = 16u * 1024 * 1024;

constexpr std::array<std::uint8_t, 4> kElfMagic{0x7F, 'E', 'L', 'F'};

struct RootEntry {
    std::uint32_t extent = 0;
    std::uint32_t size = 0;
    bool is_folder = false;
};

enum class Lookup { found, missing, damaged_root };

Lookup find_in_root(const UserDataReader& read, const Sector& descriptor, const std::string& name,
                    RootEntry& entry) {
    const std::uint8_t* root = descriptor.data() + kRootRecordOffset;
    const std::uint32_t extent = disc::get_le32(root + kRecordExtentOffset);
    const std::uint32_t size = disc::get_le32(root + kRecordDataLengthOffset);
    if (size > kLargestRootFolder)
        return Lookup::damaged_root;
    const auto sectors = static_cast<std::uint32_t>((std::uint64_t{size} + kIsoSectorSize - 1) / kIsoSectorSize);
    if (std::uint64_t{extent} + sectors > UINT32_MAX)
        return Lookup::damaged_root;
    Sector sector{};
    for (std::uint32_t index = 0; index < sectors; ++index) {
        if (!read(extent + index, sector))
            return Lookup::damaged_root;
        const bool found = visit_directory_sector(sector, [&](const DirectoryEntry& record) {
            if (record.name != name)
                return false;
            entry = RootEntry{record.extent, record.size, record.is_folder};
            return true;
        });
        if (found)
            return Lookup::found;
    }
    return Lookup::missing;
}

// The first bytes of the file, up to what the scramble detector looks at; false when a
// sector of the file is missing.
bool read_file_head(const UserDataReader& read, const RootEntry& file, std::vector<std::uint8_t>& head) {
    const auto sectors = static_cast<std::uint32_t>((std::uint64_t{file.size} + kIsoSectorSize - 1) / kIsoSectorSize);
    if (sectors == 0)
        return true;
    if (std::uint64_t{file.extent} + sectors - 1 > UINT32_MAX)
        return false;
    Sector sector{};
    if (!read(file.extent + sectors - 1, sector)) // the whole file is on the disc
        return false;
    head.resize(std::min<std::size_t>(file.size, kScrambleProbeBytes));
    for (std::size_t at = 0; at < head.size(); at += kIsoSectorSize) {
        if (!read(file.extent + static_cast<std::uint32_t>(at / kIsoSectorSize), sector))
            return false;
        std::copy_n(sector.begin(), std::min(kIsoSectorSize, head.size() - at), head.begin() + static_cast<std::ptrdiff_t>(at));
    }
    return true;
}

// A header field as text that can be shown: anything but printable ASCII becomes '?'.
std::string shown_field(std::span<const std::uint8_t> header, IpBinField field) {
    std::string text = header_text(header, field);
    std::replace_if(text.begin(), text.end(), [](char c) { return c < 0x20 || c > 0x7E; }, '?');
    return text;
}

} // namespace

BootReport check_boot_session(const UserDataReader& read, std::uint32_t session_lba) {
    BootReport report;
    std::vector<std::uint8_t> ip_bin(kIsoSectorSize);
    Sector sector{};
    report.ip_bin_found = read(session_lba, sector);
    std::string boot_file_name; // as recorded, for the look-up
    if (report.ip_bin_found) {
        std::copy(sector.begin(), sector.end(), ip_bin.begin());
        report.hardware_id = shown_field(ip_bin, kHardwareIdField);
        report.hardware_id_is_text =
            !report.hardware_id.empty() &&
            std::all_of(ip_bin.begin(), ip_bin.begin() + static_cast<std::ptrdiff_t>(kHardwareIdField.length),
                        [](std::uint8_t c) { return c >= 0x20 && c <= 0x7E; });
        report.software_name = shown_field(ip_bin, kSoftwareNameField);
        report.area_symbols = shown_field(ip_bin, kAreaSymbolsField);
        boot_file_name = header_text(ip_bin, kBootFileField);
        report.boot_file_name = shown_field(ip_bin, kBootFileField);
    }
    if (!report.ip_bin_found || !starts_with_hardware_id(ip_bin)) {
        report.problem = BootProblem::no_ip_bin;
        return report;
    }
    Sector descriptor{};
    if (!read(session_lba + kVolumeDescriptorSector, descriptor) ||
        !std::equal(kPrimaryDescriptorStart.begin(), kPrimaryDescriptorStart.end(), descriptor.begin(),
                    [](char expected, std::uint8_t actual) { return static_cast<std::uint8_t>(expected) == actual; })) {
        report.problem = BootProblem::no_volume;
        return report;
    }
    if (boot_file_name.empty()) {
        report.problem = BootProblem::no_boot_file_name;
        return report;
    }
    RootEntry file;
    switch (find_in_root(read, descriptor, boot_file_name, file)) {
    case Lookup::damaged_root:
        report.problem = BootProblem::damaged_root;
        return report;
    case Lookup::missing:
        report.problem = BootProblem::boot_file_missing;
        return report;
    case Lookup::found:
        break;
    }
    if (file.is_folder) {
        report.problem = BootProblem::boot_file_folder;
        return report;
    }
    report.boot_file_size = file.size;
    std::vector<std::uint8_t> head;
    if (!read_file_head(read, file, head)) {
        report.problem = BootProblem::boot_file_outside;
        return report;
    }
    if (file.size == 0) {
        report.problem = BootProblem::boot_file_empty;
        return report;
    }
    if (head.size() >= kElfMagic.size() && std::equal(kElfMagic.begin(), kElfMagic.end(), head.begin())) {
        report.problem = BootProblem::boot_file_elf;
        return report;
    }
    report.scramble_state = detect_scramble_state(head, file.size);
    if (report.scramble_state == ScrambleState::not_scrambled)
        report.problem = BootProblem::boot_file_plain;
    return report;
}

std::string BootReport::verdict_phrase() const {
    return problem == BootProblem::boot_file_plain ? "will not boot from a CD-R" : "will not boot";
}

std::string BootReport::reason(const std::string& folder_of) const {
    const std::string file = "the boot file " + boot_file_name;
    switch (problem) {
    case BootProblem::none:
        return {};
    case BootProblem::no_ip_bin:
        if (!ip_bin_found || !hardware_id_is_text)
            return "the data track does not start with an IP.BIN (no hardware id \"" +
                   std::string(kHardwareId.substr(0, kHardwareId.find_last_not_of(' ') + 1)) + "\")";
        return "the hardware id in IP.BIN is \"" + hardware_id + "\", not \"" +
               std::string(kHardwareId.substr(0, kHardwareId.find_last_not_of(' ') + 1)) + "\"";
    case BootProblem::no_volume:
        return "the data track holds no ISO 9660 volume descriptor after its IP.BIN";
    case BootProblem::damaged_root:
        return "the root folder of the data track is damaged or lies outside the disc";
    case BootProblem::no_boot_file_name:
        return "IP.BIN names no boot file (its field at offset 0x60 is blank)";
    case BootProblem::boot_file_missing:
        return file + " is not in " + folder_of;
    case BootProblem::boot_file_folder:
        return file + " is a folder in " + folder_of + ", not a file";
    case BootProblem::boot_file_outside:
        return file + " lies past the end of the data track";
    case BootProblem::boot_file_empty:
        return file + " is empty";
    case BootProblem::boot_file_elf:
        return file + " is an ELF file; it must be a plain binary (scrambled for a CD-R)";
    case BootProblem::boot_file_plain:
        return file + " is not scrambled (emulators will start it)";
    }
    return {};
}

BootReport check_iso_boot(const IsoSource& iso, std::uint32_t session_lba) {
    return check_boot_session(
        [&iso, session_lba](std::uint32_t lba, std::span<std::uint8_t, kIsoSectorSize> sector) {
            if (lba < session_lba || lba - session_lba >= iso.sector_count())
                return false;
            iso.read_at(std::uint64_t{lba - session_lba} * kIsoSectorSize, sector);
            return true;
        },
        session_lba);
}

} // namespace cd
