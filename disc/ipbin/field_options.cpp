/*
 * Connects the field options to a HeaderChanges and applies them to an IP.BIN in memory.
 * field_options returns handlers that check each value as it is parsed and store it in the
 * FieldOptions given, which must outlive the handlers because they hold it by reference.
 * changed_ip_bin then checks option conflicts, reads and converts the logo file, warns about
 * non-logo data in the logo area and applies everything to a copy of the IP.BIN. read_small_file
 * and read_ip_bin_file read input with size limits and turn failures into errors naming the file.
 */
#include "ipbin/field_options.h"

#include "cd/ip_bin.h"
#include "common/error.h"
#include "common/console.h"
#include "common/file_io.h"
#include "ipbin/display_text.h"
#include "ipbin/field_rules.h"
#include "ipbin/header_fields.h"
#include "ipbin/logo.h"
#include "ipbin/logo_error.h"
#include "ipbin/mr_image.h"

namespace ipbin {

namespace {

// A logo picture larger than this is no logo (a 320 x 90 picture is far smaller in any format). The
// file is read whole: with the picture judged by its header before it is decoded, no logo file
// takes more than 16 MB.
constexpr std::uint64_t kLogoFileLimit = 8u << 20;

// Converts the picture to MR with logo_from_file; a LogoError becomes an error that names the
// path.
std::vector<std::uint8_t> read_logo_file(const std::string& path, const std::string& tool) {
    const std::vector<std::uint8_t> file = read_small_file(path, kLogoFileLimit, tool);
    try {
        // For a file that is already MR it is decoded again only to report pixels past its end;
        // for other formats past_end is 0 and no line is written.
        std::vector<std::uint8_t> mr = logo_from_file(file);
        // An MR file is stored as it is, pixels past its end included.
        if (const std::size_t past_end = starts_with_mr_magic(file) ? decode_mr(mr).pixels_past_end : 0)
            disc::write_info(tool + ": " + path + ": its " + past_end_text(past_end) + "; stored as it is\n");
        return mr;
    } catch (const LogoError& error) {
        throw disc::file_error(path, error.what());
    }
}

} // namespace

std::vector<disc::ToolOption> field_options(FieldOptions& fields) {
    // Alias so each handler captures the changes by reference and fills them as options are
    // parsed.
    HeaderChanges& c = fields.changes;
    // Builds the option for one text field from a pointer to its HeaderChanges member; the option
    // name and the width rule both come from the field.
    const auto text = [&c](std::optional<std::string> HeaderChanges::*member, const HeaderField& field) {
        // The third member is true for options that take a value; --no-logo, the only false one,
        // ignores its argument.
        return disc::ToolOption{field.option, nullptr, true,
                                [&c, member, &field](const std::string& v) { c.*member = text_value(field, v); }};
    };
    return {
        text(&HeaderChanges::title, kTitle),
        text(&HeaderChanges::company, kCompany),
        text(&HeaderChanges::product, kProductNumber),
        {"--version", nullptr, true, [&c](const std::string& v) { c.version = version_value(v); }},
        {"--date", nullptr, true, [&c](const std::string& v) { c.date = date_value(v); }},
        {"--boot-file", nullptr, true, [&c](const std::string& v) { c.boot_file = boot_file_value(v); }},
        {"--areas", nullptr, true, [&c](const std::string& v) { c.areas = areas_value(v); }},
        {"--vga", nullptr, true, [&c](const std::string& v) { c.vga = yes_no_value("--vga", v); }},
        {"--windows-ce", nullptr, true, [&c](const std::string& v) { c.windows_ce = yes_no_value("--windows-ce", v); }},
        {"--peripherals", nullptr, true, [&c](const std::string& v) { c.peripherals = peripherals_value(v); }},
        {"--disc", nullptr, true, [&c](const std::string& v) { c.disc = disc_value(v); }},
        {"--media", nullptr, true, [&c](const std::string& v) { c.media = media_value(v); }},
        {"--logo", nullptr, true,
         [&fields](const std::string& v) {
             // An empty path is refused here, at parse time, with a usage error rather than a
             // failure to open the file later.
             if (v.empty())
                 throw disc::UsageError("--logo needs a picture file");
             // Only the path is kept; the file is read in changed_ip_bin, after the --no-logo
             // conflict is checked.
             fields.logo_file = v;
         }},
        {"--no-logo", nullptr, false, [&fields](const std::string&) { fields.no_logo = true; }},
    };
}

void check_field_options(const FieldOptions& fields) {
    // Run before the logo file is read, so a conflicting command line fails without touching any
    // file.
    if (fields.logo_file && fields.no_logo)
        throw disc::UsageError("--logo and --no-logo exclude each other");
}

std::vector<std::uint8_t> read_small_file(const std::string& path, std::uint64_t limit, const std::string& tool) {
    disc::InputFile file(path);
    const std::uint64_t size = file.size();
    // The size is checked before the buffer is allocated, so an oversized file is never loaded.
    if (size > limit)
        throw disc::file_error(path, grouped(size) + " bytes, more than the " + grouped(limit) + " " + tool +
                                         " reads from such a file");
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    file.read_exact(bytes);
    return bytes;
}

std::vector<std::uint8_t> read_ip_bin_file(const std::string& path) {
    disc::InputFile file(path);
    // The size is checked before reading, so a file of the wrong size is never loaded.
    if (file.size() != cd::kIpBinSize)
        throw disc::file_error(path, wrong_size_reason(file.size()));
    std::vector<std::uint8_t> bytes(cd::kIpBinSize);
    file.read_exact(bytes);
    try {
        // require_ip_bin checks the size again and the hardware id; its error is re-raised with
        // the path in front.
        require_ip_bin(bytes);
    } catch (const disc::Error& error) {
        throw disc::file_error(path, error.what());
    }
    return bytes;
}

std::vector<std::uint8_t> changed_ip_bin(std::span<const std::uint8_t> before, const std::string& ip_bin_path,
                                         FieldOptions& fields, const std::string& tool,
                                         const std::function<void(const std::string&)>& warn) {
    // First, so --logo with --no-logo fails as a usage error before the logo file is read.
    check_field_options(fields);
    if (fields.logo_file) {
        fields.changes.logo = LogoChange::replace;
        fields.changes.logo_mr = read_logo_file(*fields.logo_file, tool);
    } else if (fields.no_logo) {
        fields.changes.logo = LogoChange::clear;
    }
    if (fields.changes.logo != LogoChange::keep) {
        // The logo area is inspected in `before`, the bytes about to be replaced or cleared.
        const LogoInfo logo = inspect_logo(before);
        // No logo yet bytes that are not blank: something other than a logo would be overwritten.
        if (logo.state == LogoState::none && !logo.area_blank)
            warn(ip_bin_path + ": the 8,192 bytes at 0x3820 held data that is not a logo; " +
                 (fields.no_logo ? "--no-logo clears them" : "--logo replaces them"));
    }
    // A copy, so `before` stays as read for a later comparison such as changed_parts.
    std::vector<std::uint8_t> after(before.begin(), before.end());
    try {
        apply_changes(after, fields.changes);
    } catch (const disc::UsageError&) {
        throw;
    } catch (const disc::Error& error) {
        throw disc::file_error(ip_bin_path, error.what());
    }
    return after;
}

} // namespace ipbin
