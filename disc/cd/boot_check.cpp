/*
 * Judges a boot session through a sector reader the caller supplies. check_boot_session reads the
 * header sector and the area-texts sector into a zeroed IP.BIN buffer, reads the primary volume
 * descriptor, looks the boot file up in the root folder, then reads the file's head and classifies
 * it. Checks run in a fixed order, and the first that fails sets the single BootProblem and
 * returns. Device-information and area-text mismatches are recorded alongside without changing the
 * problem. check_iso_boot adapts an ISO to the same reader, and the rest turns a BootReport into
 * messages.
 */
#include "cd/boot_check.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

#include "cd/elf_image.h"
#include "cd/ip_bin.h"
#include "ipbin/areas.h"

namespace cd {

namespace {

using Sector = std::array<std::uint8_t, kIsoSectorSize>;

// After the magic: the class (1 = 32-bit, 2 = 64-bit), the byte order (1 = little-endian,
// 2 = big-endian) and the version 1, which together tell an ELF header from chance bytes.
constexpr std::size_t kElfClassOffset = 4;
constexpr std::size_t kElfDataOffset = 5;
constexpr std::size_t kElfVersionOffset = 6;

// is_elf_file is asked first. The size test then guards the reads at offsets 4 to 6, so a head of
// fewer than seven bytes never counts as an ELF header.
bool starts_with_elf_header(std::span<const std::uint8_t> bytes) {
    return is_elf_file(bytes) && bytes.size() > kElfVersionOffset &&
           (bytes[kElfClassOffset] == 1 || bytes[kElfClassOffset] == 2) &&
           (bytes[kElfDataOffset] == 1 || bytes[kElfDataOffset] == 2) && bytes[kElfVersionOffset] == 1;
}

// A scrambled ELF file: the start of the file as the console loads it is an ELF header.
bool is_scrambled_elf(std::span<const std::uint8_t> head, std::uint32_t file_size) {
    std::vector<std::uint8_t> loaded(head.size());
    // descramble_head writes into `loaded` and returns how many bytes it undid. Only that many are
    // tested, so bytes it did not reach are never taken for a header.
    const std::size_t descrambled = descramble_head(head, file_size, loaded);
    return starts_with_elf_header(std::span<const std::uint8_t>(loaded).first(descrambled));
}

// Empty when the stated check value equals the one device_info_crc computes. A missing value and a
// wrong one each get their own text, and both name the expected value.
std::string device_info_mismatch(std::span<const std::uint8_t> ip_bin) {
    const std::uint16_t expected = device_info_crc(ip_bin);
    const auto stated = stated_device_info_crc(ip_bin);
    if (!stated)
        return "the device information does not start with a check value; the product number and version "
               "give " +
               device_info_check_text(expected);
    if (*stated != expected)
        return "the device information check value is " + device_info_check_text(*stated) +
               ", but the product number and version give " + device_info_check_text(expected);
    return {};
}

// The sector of IP.BIN that holds the area texts, and where they start in it.
constexpr std::uint32_t kAreaTextsSector = ipbin::kAreaTextsOffset / kIsoSectorSize;

// What disagrees between the area symbols and the area texts, as ipbin show reports it.
void check_area_texts(std::span<const std::uint8_t> ip_bin, BootReport& report) {
    // Without a wrong region it returns early, leaving area_texts_mismatch and area_letters empty,
    // which the warning functions take as nothing to say.
    const ipbin::AreaSet areas = ipbin::read_area_symbols(ip_bin);
    const std::vector<ipbin::Region> wrong = ipbin::regions_with_wrong_text(ip_bin, areas);
    if (wrong.empty())
        return;
    std::string names;
    // Joins the names as prose. For regions A, B, C, index 1 adds ", " because 2 is not the size
    // 3, and index 2 adds " and ", giving "A, B and C". Two regions give "A and B".
    for (std::size_t i = 0; i < wrong.size(); ++i)
        names += (i == 0 ? "" : i + 1 == wrong.size() ? " and " : ", ") + std::string(ipbin::region_name(wrong[i]));
    report.area_texts_mismatch = "the area texts at 0x3700 disagree with the areas for " + names;
    // The letters follow kRegions' order and cover every area the symbols mark, not only the wrong
    // ones, so the command in area_texts_warning rewrites the whole set.
    for (const ipbin::Region region : ipbin::kRegions)
        if (areas.has(region))
            report.area_letters += ipbin::region_letter(region);
}

struct RootEntry {
    std::uint32_t extent = 0;
    std::uint32_t size = 0;
    bool is_folder = false;
    std::string name; // as recorded, without the version
};

enum class Lookup { found, other_case, missing, damaged_root };

bool same_ignoring_case(std::string_view a, std::string_view b) {
    // Only a to z are folded, so any other byte must match exactly. The sizes are compared first,
    // so std::equal never reads past b.
    const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return upper(x) == upper(y); });
}

// The console compares names exactly; a name that differs only in case is kept to say so.
Lookup find_in_root(const UserDataReader& read, const Sector& descriptor, const std::string& name,
                    RootEntry& entry) {
    const auto [extent, size] = stated_root_folder(descriptor);
    // Caps the stated size before it becomes a sector count, so a damaged descriptor cannot send
    // the loop over a huge range.
    if (size > kLargestRootFolder)
        return Lookup::damaged_root;
    const auto sectors = static_cast<std::uint32_t>(iso_sectors_of(size));
    // Rejects a root whose sectors would run past LBA 0xFFFFFFFF, so extent + index in the loop
    // cannot wrap.
    if (std::uint64_t{extent} + sectors > UINT32_MAX)
        return Lookup::damaged_root;
    Sector sector{};
    std::optional<RootEntry> other_case;
    for (std::uint32_t index = 0; index < sectors; ++index) {
        if (!read(extent + index, sector))
            return Lookup::damaged_root;
        // An exact match ends the search. Until then only the first name equal ignoring case is
        // kept, and an exact match in a later sector still wins over it.
        const bool found = visit_directory_sector(sector, [&](const DirectoryEntry& record) {
            if (record.name == name) {
                entry = RootEntry{record.extent, record.size, record.is_folder, record.name};
                return true;
            }
            if (!other_case && same_ignoring_case(record.name, name))
                other_case = RootEntry{record.extent, record.size, record.is_folder, record.name};
            return false;
        });
        if (found)
            return Lookup::found;
    }
    if (other_case) {
        entry = *other_case;
        return Lookup::other_case;
    }
    return Lookup::missing;
}

// The first bytes of the file, up to what the scramble detector looks at; false when a
// sector of the file is missing.
bool read_file_head(const UserDataReader& read, const RootEntry& file, std::vector<std::uint8_t>& head) {
    // Rounds the size up to whole sectors, so 5000 bytes take 3. A 0-byte file takes none and
    // returns an empty head, which check_boot_session then reports as empty.
    const auto sectors = static_cast<std::uint32_t>((std::uint64_t{file.size} + kIsoSectorSize - 1) / kIsoSectorSize);
    if (sectors == 0)
        return true;
    if (std::uint64_t{file.extent} + sectors - 1 > UINT32_MAX)
        return false;
    Sector sector{};
    if (!read(file.extent + sectors - 1, sector)) // the whole file is on the disc
        return false;
    head.resize(std::min<std::size_t>(file.size, kScrambleProbeBytes));
    // Copies sector by sector, with the last one cut short. For a head of 3000 bytes, the step at
    // 0 copies 2048 bytes and the step at 2048 copies 952.
    for (std::size_t at = 0; at < head.size(); at += kIsoSectorSize) {
        if (!read(file.extent + static_cast<std::uint32_t>(at / kIsoSectorSize), sector))
            return false;
        std::copy_n(sector.begin(), std::min(kIsoSectorSize, head.size() - at), head.begin() + static_cast<std::ptrdiff_t>(at));
    }
    return true;
}

// Text that can be shown: anything but printable ASCII becomes '?'.
std::string shown_text(std::string text) {
    // Every byte above 0x7E is caught whether char is signed or not: as a negative value by c <
    // 0x20, or by c > 0x7E.
    std::replace_if(text.begin(), text.end(), [](char c) { return c < 0x20 || c > 0x7E; }, '?');
    return text;
}

// A header field as text that can be shown.
std::string shown_field(std::span<const std::uint8_t> header, IpBinField field) {
    return shown_text(header_text(header, field));
}

} // namespace

BootReport check_boot_session(const UserDataReader& read, std::uint32_t session_lba) {
    BootReport report;
    // The header's sector and the one of the area texts; the rest stays zero.
    std::vector<std::uint8_t> ip_bin(kIpBinSize);
    Sector sector{};
    report.ip_bin_found = read(session_lba, sector);
    std::string boot_file_name; // as recorded, for the look-up
    if (report.ip_bin_found) {
        std::copy(sector.begin(), sector.end(), ip_bin.begin());
        report.hardware_id = shown_field(ip_bin, kHardwareIdField);
        // Tests the raw bytes, because shown_field has already turned unprintable ones into '?',
        // which would pass as text.
        report.hardware_id_is_text =
            !report.hardware_id.empty() &&
            std::all_of(ip_bin.begin(), ip_bin.begin() + static_cast<std::ptrdiff_t>(kHardwareIdField.length),
                        [](std::uint8_t c) { return c >= 0x20 && c <= 0x7E; });
        report.software_name = shown_field(ip_bin, kSoftwareNameField);
        report.area_symbols = shown_field(ip_bin, kAreaSymbolsField);
        // The look-up uses the name as recorded, so unprintable bytes are compared as they are.
        // The report gets the '?' form for messages.
        boot_file_name = header_text(ip_bin, kBootFileField);
        report.boot_file_name = shown_field(ip_bin, kBootFileField);
    }
    // Fields read so far stay in the report, so reason() can quote a hardware id that is text but
    // wrong.
    if (!report.ip_bin_found || !starts_with_hardware_id(ip_bin)) {
        report.problem = BootProblem::no_ip_bin;
        return report;
    }
    report.device_info_mismatch = device_info_mismatch(ip_bin);
    // A missing area-texts sector only skips that check. The sector is copied to its own offset in
    // the buffer, so the area functions find it where the header places it.
    if (read(session_lba + kAreaTextsSector, sector)) {
        std::copy(sector.begin(), sector.end(), ip_bin.begin() + static_cast<std::ptrdiff_t>(kAreaTextsSector * kIsoSectorSize));
        check_area_texts(ip_bin, report);
    }
    Sector descriptor{};
    if (!read(session_lba + kPrimaryDescriptorSector, descriptor) || !is_primary_descriptor(descriptor)) {
        report.problem = BootProblem::no_volume;
        return report;
    }
    // A blank name is checked after the volume descriptor, so a disc with neither reports
    // no_volume.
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
    case Lookup::other_case:
        report.problem = BootProblem::boot_file_other_case;
        report.root_file_name = shown_text(file.name);
        return report;
    case Lookup::found:
        break;
    }
    if (file.is_folder) {
        report.problem = BootProblem::boot_file_folder;
        return report;
    }
    // Set before the head is read, so the size is reported even when the file lies outside the
    // disc.
    report.boot_file_size = file.size;
    std::vector<std::uint8_t> head;
    if (!read_file_head(read, file, head)) {
        report.problem = BootProblem::boot_file_outside;
        return report;
    }
    // Comes after the read, because a 0-byte file has no sectors and passes it.
    if (file.size == 0) {
        report.problem = BootProblem::boot_file_empty;
        return report;
    }
    // Both ELF checks run before the size check, so an ELF larger than main memory is reported as
    // an ELF.
    if (is_elf_file(head)) {
        report.problem = BootProblem::boot_file_elf;
        return report;
    }
    if (is_scrambled_elf(head, file.size)) {
        report.problem = BootProblem::boot_file_scrambled_elf;
        return report;
    }
    if (file.size > kLargestBootFile) {
        report.problem = BootProblem::boot_file_too_large;
        return report;
    }
    // Only a file that passed every check reaches detection. not_scrambled becomes
    // boot_file_plain, which boots_anywhere still accepts, and any other state leaves the problem
    // none.
    report.scramble_state = detect_scramble_state(head, file.size);
    if (report.scramble_state == ScrambleState::not_scrambled)
        report.problem = BootProblem::boot_file_plain;
    return report;
}

std::string BootReport::verdict_phrase() const {
    return problem == BootProblem::boot_file_plain ? "will not boot from a CD-R" : "will not boot";
}

std::string BootReport::reason(const std::string& folder_of, const std::string& ip_bin) const {
    const std::string file = "the boot file " + boot_file_name;
    switch (problem) {
    case BootProblem::none:
        return {};
    case BootProblem::no_ip_bin:
        // A header that was not read, or whose id bytes are not text, gets the generic message.
        // find_last_not_of trims the constant's trailing spaces, so "AB  " gives index 1 and the
        // text "AB".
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
    case BootProblem::boot_file_other_case:
        return "IP.BIN names the boot file " + boot_file_name + ", but the root folder holds " + root_file_name +
               " (names are compared exactly, and ISO 9660 stores them in upper case); set the name with ipbin set "
               "--boot-file " + command_word(root_file_name) + " --in-place " + command_word(ip_bin);
    case BootProblem::boot_file_empty:
        return file + " is empty";
    case BootProblem::boot_file_elf:
        return file + " is an ELF file; scramble the ELF into a boot file (scramble game.elf " +
               command_word(boot_file_name) + ")";
    case BootProblem::boot_file_scrambled_elf:
        return file + " is a scrambled ELF file; scramble the ELF itself (scramble game.elf " +
               command_word(boot_file_name) + ")";
    case BootProblem::boot_file_too_large:
        return file + " is " + std::to_string(boot_file_size.value_or(0)) + " bytes, more than the " +
               std::to_string(kLargestBootFile) + " bytes of memory it is loaded into (" +
               address_text(kBootFileAddress) + " to " + address_text(kMainMemoryEnd) + ")";
    case BootProblem::boot_file_plain:
        return file + " is not scrambled (emulators will start it)";
    }
    return {};
}

BootReport check_iso_boot(const IsoSource& iso, std::uint32_t session_lba, std::span<const std::uint8_t> system_area) {
    return check_boot_session(
        [&iso, session_lba, system_area](std::uint32_t lba, std::span<std::uint8_t, kIsoSectorSize> sector) {
            // Maps an absolute LBA to a sector of the ISO. The lba < session_lba test comes first,
            // so the subtraction cannot wrap.
            if (lba < session_lba || lba - session_lba >= iso.sector_count())
                return false;
            const std::uint64_t offset = std::uint64_t{lba - session_lba} * kIsoSectorSize;
            // With a 3000-byte system_area, sector 0 takes 2048 bytes and sector 1 takes 952 bytes
            // followed by zeros. Sector 2, at offset 4096, comes from the ISO. An empty
            // system_area sends every sector to the ISO.
            if (offset < system_area.size()) {
                const auto from = system_area.subspan(static_cast<std::size_t>(offset));
                const std::size_t taken = std::min(from.size(), sector.size());
                std::copy_n(from.begin(), taken, sector.begin());
                std::fill(sector.begin() + static_cast<std::ptrdiff_t>(taken), sector.end(), std::uint8_t{0});
                return true;
            }
            iso.read_at(offset, sector);
            return true;
        },
        session_lba);
}

std::string plain_boot_file_warning(const std::string& boot_file_name) {
    return "the boot file " + boot_file_name +
           " is not scrambled: a console reading a CD-R will not start it (emulators will); scramble it in the "
           "source folder (scramble --in-place " + command_word(boot_file_name) + ") and build again";
}

std::string device_info_warning(const BootReport& report, const std::string& ip_bin) {
    if (report.device_info_mismatch.empty())
        return {};
    return report.device_info_mismatch + "; the disc may still start (ipbin set --in-place " + command_word(ip_bin) +
           " rewrites it)";
}

std::string area_texts_warning(const BootReport& report, const std::string& ip_bin) {
    if (report.area_texts_mismatch.empty())
        return {};
    // Without area letters, which happens when the symbols mark no area, the command asks for the
    // areas instead of naming them.
    const std::string command = report.area_letters.empty()
                                    ? "ipbin set --areas with the areas you want and --in-place " + command_word(ip_bin) +
                                          " rewrites them"
                                    : "ipbin set --areas " + report.area_letters + " --in-place " +
                                          command_word(ip_bin) + " rewrites them";
    return report.area_texts_mismatch + "; a console checks them and may refuse the disc (" + command + ")";
}

std::vector<std::string> ip_bin_warnings(const BootReport& report, const std::string& ip_bin) {
    std::vector<std::string> lines;
    for (std::string line : {device_info_warning(report, ip_bin), area_texts_warning(report, ip_bin)})
        if (!line.empty())
            lines.push_back(std::move(line));
    return lines;
}

std::string command_word(const std::string& name) {
    // Only a space triggers quoting: GAME.BIN stays as it is, while MY GAME.BIN becomes "MY
    // GAME.BIN".
    return name.find(' ') == std::string::npos ? name : "\"" + name + "\"";
}

} // namespace cd
