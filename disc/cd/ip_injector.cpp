#include "cd/ip_injector.h"

#include <array>
#include <cstdio>
#include <vector>

#include "cd/ip_bin.h"
#include "cd/iso_volume.h"
#include "common/error.h"
#include "common/file_io.h"

#ifdef _WIN32
#include "common/utf8.h"
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace cd {

namespace {

constexpr std::array<std::uint8_t, 4> kElfMagic{0x7F, 'E', 'L', 'F'};

std::string hex4(std::uint16_t value) {
    std::array<char, 8> text{};
    std::snprintf(text.data(), text.size(), "%04X", static_cast<unsigned>(value));
    return text.data();
}

std::vector<std::uint8_t> read_ip_bin(const std::string& path) {
    disc::InputFile file(path);
    const std::uint64_t size = file.size();
    if (size != kIpBinSize)
        throw disc::file_error(path, "is " + std::to_string(size) + " bytes; an IP.BIN is exactly " +
                                         std::to_string(kIpBinSize) + " bytes");
    std::vector<std::uint8_t> bytes(kIpBinSize);
    file.read_exact(bytes);
    if (!starts_with_hardware_id(bytes))
        throw disc::file_error(path, "is not an IP.BIN: it does not start with the hardware id \"" +
                                         std::string(kHardwareId) + "\"");
    return bytes;
}

void check_device_info(const std::string& path, std::span<const std::uint8_t> ip_bin,
                       std::vector<std::string>& warnings) {
    const std::uint16_t expected = device_info_crc(ip_bin);
    const auto stated = stated_device_info_crc(ip_bin);
    if (!stated)
        warnings.push_back(
            path + ": the device info does not start with a CRC; the product number and version give " +
            hex4(expected));
    else if (*stated != expected)
        warnings.push_back(path + ": the device info CRC is " + hex4(*stated) +
                           " but the product number and version give " + hex4(expected));
}

void check_boot_file(const std::string& ip_bin_path, std::span<const std::uint8_t> ip_bin,
                     const IsoSource& iso, const PrimaryVolume& volume, std::vector<std::string>& warnings) {
    const std::string boot_file = header_text(ip_bin, kBootFileField);
    if (boot_file.empty()) {
        warnings.push_back(ip_bin_path + ": names no boot file (the field at offset 0x60 is blank)");
        return;
    }
    const auto session_start = find_session_start(iso, volume);
    if (!session_start) {
        warnings.push_back(iso.path + ": its root folder cannot be found, so the boot file " + boot_file +
                           " was not checked");
        return;
    }
    const auto file = find_root_file(iso, volume, *session_start, boot_file);
    if (!file) {
        warnings.push_back(iso.path + ": the boot file " + boot_file +
                           " named in the IP.BIN is not in the image's root folder; the disc will not boot");
        return;
    }
    if (file->size < kElfMagic.size() || file->extent < *session_start)
        return;
    const std::uint64_t offset = std::uint64_t{file->extent - *session_start} * kIsoSectorSize;
    if (offset + kElfMagic.size() > iso.size)
        return;
    std::array<std::uint8_t, kElfMagic.size()> magic{};
    iso.read_at(offset, magic);
    if (magic == kElfMagic)
        warnings.push_back(iso.path + ": the boot file " + boot_file +
                           " is an ELF file; it must be a plain binary (scrambled for a CD-R)");
}

} // namespace

bool is_read_only_file(const std::string& path) {
#ifdef _WIN32
    const DWORD attributes = GetFileAttributesW(disc::widen(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
           (attributes & FILE_ATTRIBUTE_READONLY) != 0;
#else
    // The permission bits, not access(): an administrator could write anyway, but the
    // user marked the file as not to be changed.
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & S_IWUSR) == 0;
#endif
}

InjectionResult inject_ip_bin(const std::string& ip_bin_path, const std::string& iso_path) {
    // The ISO is written in place: a device or FIFO there, or the IP.BIN itself, is refused first.
    disc::check_output_destination(iso_path, {{ip_bin_path, "the IP.BIN"}});
    const std::vector<std::uint8_t> ip_bin = read_ip_bin(ip_bin_path);

    if (is_read_only_file(iso_path))
        throw disc::file_error(iso_path, "is read-only; the IP.BIN cannot be written into it");
    disc::UpdateFile file(iso_path);
    IsoSource iso{iso_path, file.size(), [&file](std::uint64_t offset, std::span<std::uint8_t> buffer) {
                      file.read_at(offset, buffer);
                  }};
    const PrimaryVolume volume = read_primary_volume(iso);

    InjectionResult result;
    check_device_info(ip_bin_path, ip_bin, result.warnings);
    check_boot_file(ip_bin_path, ip_bin, iso, volume, result.warnings);

    file.write_at(0, ip_bin);
    file.close();
    return result;
}

} // namespace cd
