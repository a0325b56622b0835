#include "cd/ip_injector.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <string_view>
#include <vector>

#include "cd/ip_bin.h"
#include "cd/iso_volume.h"
#include "cd/scramble.h"
#include "common/console.h"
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

// The window's IP.BIN field starts out as Tools\IP.BIN beside the program, a file we do not ship.
bool is_default_ip_bin_path(std::string_view path) {
    constexpr std::string_view kDefault = "TOOLS/IP.BIN";
    if (path.size() < kDefault.size())
        return false;
    const std::size_t start = path.size() - kDefault.size();
    if (start > 0 && path[start - 1] != '/' && path[start - 1] != '\\' && path[start - 1] != ':')
        return false;
    const std::string_view end = path.substr(start);
    return std::equal(end.begin(), end.end(), kDefault.begin(), [](char a, char b) {
        return std::toupper(static_cast<unsigned char>(a)) == b || (a == '\\' && b == '/');
    });
}

disc::InputFile open_ip_bin(const std::string& path) {
    try {
        return disc::InputFile(path);
    } catch (const disc::Error& error) {
        if (!is_default_ip_bin_path(path) || disc::is_regular_file(path))
            throw;
        throw disc::Error(std::string(error.what()) +
                          "; no IP.BIN comes with the tools: use your own, from your homebrew kit or your game "
                          "project (the IP.BIN field can point to any file)");
    }
}

std::vector<std::uint8_t> read_ip_bin(const std::string& path) {
    disc::InputFile file = open_ip_bin(path);
    const std::uint64_t size = file.size();
    if (size != kIpBinSize)
        throw disc::file_error(path, "is " + disc::byte_count(size) + "; an IP.BIN is exactly " +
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
    if (magic == kElfMagic) {
        warnings.push_back(iso.path + ": the boot file " + boot_file +
                           " is an ELF file; it must be a plain binary (scrambled for a CD-R)");
        return;
    }
    const std::uint64_t in_image = std::min<std::uint64_t>(file->size, iso.size - offset);
    std::vector<std::uint8_t> head(static_cast<std::size_t>(std::min<std::uint64_t>(in_image, kScrambleProbeBytes)));
    iso.read_at(offset, head);
    if (detect_scramble_state(head, file->size) == ScrambleState::not_scrambled)
        warnings.push_back("the boot file " + boot_file +
                           " is not scrambled: a console reading a CD-R will not start it (emulators will); "
                           "scramble it with scramble");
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
