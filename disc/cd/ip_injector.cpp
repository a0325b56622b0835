#include "cd/ip_injector.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <vector>

#include "cd/boot_check.h"
#include "cd/boot_warnings.h"
#include "cd/ip_bin.h"
#include "cd/iso_volume.h"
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

// The boot file and check value as the console will meet them once the IP.BIN is in place.
void check_boot(const std::string& ip_bin_path, std::span<const std::uint8_t> ip_bin, const IsoSource& iso,
                const PrimaryVolume& volume, InjectionResult& result) {
    const auto session_start = find_session_start(iso, volume);
    const BootReport report = check_iso_boot(iso, session_start.value_or(0), ip_bin);
    if (!session_start) {
        // The check value and the area texts need no root folder.
        for (const std::string& line : ip_bin_warnings(report, ip_bin_path))
            result.warnings.push_back(ip_bin_path + ": " + line);
        result.warnings.push_back(iso.path + ": its root folder cannot be found, so the boot file " +
                                  header_text(ip_bin, kBootFileField) + " was not checked");
        return;
    }
    const BootWarnings warnings = boot_warnings(report, iso.path, ip_bin_path);
    result.warnings.insert(result.warnings.end(), warnings.lines.begin(), warnings.lines.end());
    result.will_not_boot = warnings.will_not_boot;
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
    check_boot(ip_bin_path, ip_bin, iso, volume, result);

    file.write_at(0, ip_bin);
    file.close();
    return result;
}

} // namespace cd
