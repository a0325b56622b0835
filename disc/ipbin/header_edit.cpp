/*
 * Applies a HeaderChanges to an IP.BIN in memory and names the parts that changed. apply_changes
 * writes the text fields, then peripherals, areas and device information, then recomputes the
 * check value from the product number and version just written, and stores or clears the logo
 * last. changed_parts compares the bytes before and after, part by part, and reads the device
 * information both times so media and disc are named by meaning rather than by bytes.
 */
#include "ipbin/header_edit.h"

#include "ipbin/display_text.h"
#include "ipbin/header_fields.h"
#include "ipbin/logo.h"
#include "ipbin/peripherals.h"

#include "cd/ip_bin.h"
#include "common/error.h"

#include <algorithm>
#include <array>

namespace ipbin {
namespace {

constexpr std::string_view kDefaultMedia = "CD-ROM";

// The caller must keep offset + length within both spans; nothing here checks it.
bool differs(std::span<const std::uint8_t> before, std::span<const std::uint8_t> after, std::size_t offset,
             std::size_t length) {
    return !std::equal(before.begin() + static_cast<std::ptrdiff_t>(offset),
                       before.begin() + static_cast<std::ptrdiff_t>(offset + length),
                       after.begin() + static_cast<std::ptrdiff_t>(offset));
}

void set_flag(std::uint32_t& flags, std::uint32_t flag, bool on) { flags = on ? flags | flag : flags & ~flag; }

void apply_peripherals(std::span<std::uint8_t> ip_bin, const HeaderChanges& changes) {
    if (!changes.peripherals && !changes.vga && !changes.windows_ce)
        return;
    // Starts from --peripherals, else the field as read, else 0 when it cannot be read; --vga and
    // --windows-ce then set their bits, so "--peripherals E000F10 --vga no" clears the VGA bit of
    // that value.
    std::uint32_t flags = changes.peripherals.value_or(read_peripherals(ip_bin).value_or(0));
    if (changes.vga)
        set_flag(flags, kVgaFlag, *changes.vga);
    if (changes.windows_ce)
        set_flag(flags, kWindowsCeFlag, *changes.windows_ce);
    write_peripherals(ip_bin, flags);
}

void apply_device_info(std::span<std::uint8_t> ip_bin, const HeaderChanges& changes) {
    // The field is left alone unless media or disc is given.
    if (!changes.media && !changes.disc)
        return;
    const DeviceInfo current = read_device_info(ip_bin);
    // Keeps the stored media when only the disc is given; an empty one becomes "CD-ROM".
    const std::string media = changes.media.value_or(current.media.empty() ? std::string(kDefaultMedia) : current.media);
    const DiscNumber disc = changes.disc.value_or(current.disc.value_or(DiscNumber{}));
    // The same layout write_device_info builds: 4 check digits, space, media, number, slash,
    // count. "CD-ROM" with 10/12 is 4 + 1 + 6 + 2 + 1 + 2 = 16 and fits; a longer stored media
    // text may not.
    if (4 + 1 + media.size() + std::to_string(disc.number).size() + 1 + std::to_string(disc.count).size() >
        cd::kDeviceInfoField.length)
        throw disc::Error("the device information field cannot hold the media \"" + printable(media) +
                          "\" with the disc number; give --media too");
    write_device_info(ip_bin, media, disc);
}

} // namespace

std::string wrong_size_reason(std::uint64_t size) {
    // Singular for 1: "1 byte"; otherwise, for example, "40,000 bytes; an IP.BIN is exactly 32,768
    // bytes" once grouped.
    return grouped(size) + (size == 1 ? " byte" : " bytes") + "; an IP.BIN is exactly " + grouped(cd::kIpBinSize) +
           " bytes";
}

void require_ip_bin(std::span<const std::uint8_t> bytes) {
    if (bytes.size() != cd::kIpBinSize)
        throw disc::Error(wrong_size_reason(bytes.size()));
    if (!cd::starts_with_hardware_id(bytes))
        throw disc::Error("not an IP.BIN: it does not start with the hardware id \"" + std::string(cd::kHardwareId) +
                          "\"");
}

void apply_changes(std::span<std::uint8_t> ip_bin, const HeaderChanges& changes) {
    // Pairs each optional text with its field; only the ones given are written.
    const std::array<std::pair<const std::optional<std::string>*, const HeaderField*>, 6> texts{{
        {&changes.title, &kTitle},
        {&changes.company, &kCompany},
        {&changes.product, &kProductNumber},
        {&changes.version, &kVersion},
        {&changes.date, &kReleaseDate},
        {&changes.boot_file, &kBootFile},
    }};
    for (const auto& [value, field] : texts)
        if (*value)
            write_field(ip_bin, *field, **value);
    apply_peripherals(ip_bin, changes);
    if (changes.areas) {
        write_area_symbols(ip_bin, *changes.areas);
        write_area_texts(ip_bin, *changes.areas);
    }
    apply_device_info(ip_bin, changes);
    // Runs on every call, after product number, version and device information are written, so the
    // check digits always match the final product number and version.
    write_check_value(ip_bin);
    // The logo area is written last; none of the fields before it overlap it.
    if (changes.logo == LogoChange::replace)
        store_logo(ip_bin, changes.logo_mr);
    else if (changes.logo == LogoChange::clear)
        clear_logo(ip_bin);
}

std::vector<std::string> changed_parts(std::span<const std::uint8_t> before, std::span<const std::uint8_t> after) {
    std::vector<std::string> parts;
    const auto check = [&](const char* name, std::size_t offset, std::size_t length) {
        if (differs(before, after, offset, length))
            parts.emplace_back(name);
    };
    // The media and the disc share the rest of the device information: each is named when it reads
    // differently, and the field as a whole when only its spelling changed ("CD-ROM 1/1" rewritten).
    const DeviceInfo device_before = read_device_info(before);
    const DeviceInfo device_after = read_device_info(after);
    const bool media_changed = device_before.media != device_after.media;
    const bool disc_changed = device_before.disc != device_after.disc;
    if (media_changed)
        parts.emplace_back("media");
    if (disc_changed)
        parts.emplace_back("disc");
    // Skips the four check digits, which are reported on their own as "check value".
    if (!media_changed && !disc_changed)
        check("device information", cd::kDeviceInfoField.offset + 4, cd::kDeviceInfoField.length - 4);
    // The names appear in the result in this order, after media and disc.
    for (const HeaderField* field : {&kAreaSymbols, &kPeripherals, &kProductNumber, &kVersion, &kReleaseDate,
                                     &kBootFile, &kCompany, &kTitle})
        check(field->name, field->location.offset, field->location.length);
    // All 8 slots are compared, though apply_changes writes only the text of slots 0 to 2.
    check("area texts", kAreaTextsOffset, kAreaSlotCount * kAreaSlotSize);
    check("logo", kLogoOffset, kLogoAreaSize);
    check("check value", cd::kDeviceInfoField.offset, 4);
    return parts;
}

} // namespace ipbin
