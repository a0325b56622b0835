// ipbin set [options] IP.BIN OUT: the fields given, checked before anything is read, then the
// IP.BIN with them changed, written whole to OUT (or over IP.BIN with --in-place).
#include "commands.h"

#include "ipbin/field_rules.h"
#include "ipbin/header_edit.h"
#include "ipbin/header_fields.h"
#include "ipbin/logo.h"
#include "ipbin/logo_error.h"

#include "common/console.h"
#include "common/error.h"
#include "common/file_io.h"

#include <optional>
#include <utility>

namespace ipbin_tool {
namespace {

// A logo picture larger than this is no logo (a 320 x 90 picture is far smaller in any format). The
// file is read whole: with the picture judged by its header before it is decoded, no logo file
// takes more than 16 MB.
constexpr std::uint64_t kLogoFileLimit = 8u << 20;

struct Request {
    ipbin::HeaderChanges changes;
    std::optional<std::string> logo_file;
    bool no_logo = false;
    bool in_place = false;
    std::string input;
    std::string output;
};

std::vector<disc::ToolOption> set_options(Request& request) {
    ipbin::HeaderChanges& c = request.changes;
    const auto text = [&c](std::optional<std::string> ipbin::HeaderChanges::*member, const ipbin::HeaderField& field) {
        return disc::ToolOption{field.option, nullptr, true,
                                [&c, member, &field](const std::string& v) { c.*member = ipbin::text_value(field, v); }};
    };
    return {
        text(&ipbin::HeaderChanges::title, ipbin::kTitle),
        text(&ipbin::HeaderChanges::company, ipbin::kCompany),
        text(&ipbin::HeaderChanges::product, ipbin::kProductNumber),
        {"--version", nullptr, true, [&c](const std::string& v) { c.version = ipbin::version_value(v); }},
        {"--date", nullptr, true, [&c](const std::string& v) { c.date = ipbin::date_value(v); }},
        {"--boot-file", nullptr, true, [&c](const std::string& v) { c.boot_file = ipbin::boot_file_value(v); }},
        {"--areas", nullptr, true, [&c](const std::string& v) { c.areas = ipbin::areas_value(v); }},
        {"--vga", nullptr, true, [&c](const std::string& v) { c.vga = ipbin::yes_no_value("--vga", v); }},
        {"--windows-ce", nullptr, true,
         [&c](const std::string& v) { c.windows_ce = ipbin::yes_no_value("--windows-ce", v); }},
        {"--peripherals", nullptr, true, [&c](const std::string& v) { c.peripherals = ipbin::peripherals_value(v); }},
        {"--disc", nullptr, true, [&c](const std::string& v) { c.disc = ipbin::disc_value(v); }},
        {"--media", nullptr, true, [&c](const std::string& v) { c.media = ipbin::media_value(v); }},
        {"--logo", nullptr, true,
         [&request](const std::string& v) {
             if (v.empty())
                 throw disc::UsageError("--logo needs a picture file");
             request.logo_file = v;
         }},
        {"--no-logo", nullptr, false, [&request](const std::string&) { request.no_logo = true; }},
        {"--in-place", nullptr, false, [&request](const std::string&) { request.in_place = true; }},
    };
}

// IP.BIN OUT, or with --in-place IP.BIN (or the same file twice).
void take_files(const std::vector<std::string>& files, Request& request) {
    auto [input, output] = disc::take_input_output_files(files, request.in_place, "the IP.BIN");
    request.input = std::move(input);
    request.output = std::move(output);
}

void check_destination(const Request& request) {
    std::vector<disc::ToolInput> inputs;
    if (!request.in_place)
        inputs.push_back({request.input, "the IP.BIN"});
    if (request.logo_file)
        inputs.push_back({*request.logo_file, "the logo picture"});
    disc::check_output_destination(request.output, inputs);
}

std::vector<std::uint8_t> read_logo_file(const std::string& path) {
    const std::vector<std::uint8_t> file = read_small_file(path, kLogoFileLimit);
    try {
        std::vector<std::uint8_t> mr = ipbin::logo_from_file(file);
        // An MR file is stored as it is, pixels past its end included.
        if (const std::size_t past_end = ipbin::starts_with_mr_magic(file) ? ipbin::decode_mr(mr).pixels_past_end : 0)
            disc::write_info(std::string(kTool) + ": " + path + ": its " + ipbin::past_end_text(past_end) +
                             "; stored as it is\n");
        return mr;
    } catch (const ipbin::LogoError& error) {
        throw disc::file_error(path, error.what());
    }
}

// "title, areas and check value"
std::string listed(const std::vector<std::string>& parts) {
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i)
        text += (i == 0 ? "" : i + 1 == parts.size() ? " and " : ", ") + parts[i];
    return text;
}

} // namespace

int run_set(const std::vector<std::string>& args) {
    Request request;
    const auto files = disc::parse_tool_arguments(kUsage, args, set_options(request));
    if (!files)
        return 0;
    if (request.logo_file && request.no_logo)
        throw disc::UsageError("--logo and --no-logo exclude each other");
    take_files(*files, request);
    check_destination(request);

    const std::vector<std::uint8_t> before = read_ip_bin(request.input);
    if (request.logo_file) {
        request.changes.logo = ipbin::LogoChange::replace;
        request.changes.logo_mr = read_logo_file(*request.logo_file);
    } else if (request.no_logo) {
        request.changes.logo = ipbin::LogoChange::clear;
    }
    if (request.changes.logo != ipbin::LogoChange::keep) {
        const ipbin::LogoInfo logo = ipbin::inspect_logo(before);
        if (logo.state == ipbin::LogoState::none && !logo.area_blank)
            warn(request.input + ": the 8,192 bytes at 0x3820 held data that is not a logo; " +
                 (request.no_logo ? "--no-logo clears them" : "--logo replaces them"));
    }

    std::vector<std::uint8_t> after = before;
    try {
        ipbin::apply_changes(after, request.changes);
    } catch (const disc::UsageError&) {
        throw;
    } catch (const disc::Error& error) {
        throw disc::file_error(request.input, error.what());
    }

    // In place, the file stays the file it was: its permissions, owner and links are kept.
    disc::AtomicOutputFile file(request.output,
                                request.in_place ? disc::ReplaceMode::in_place : disc::ReplaceMode::new_file);
    file.write(after);
    file.commit();
    const std::vector<std::string> changed = ipbin::changed_parts(before, after);
    disc::write_info(std::string(kTool) + ": wrote " + request.output + ": " +
                     (changed.empty() ? std::string("nothing changed") : listed(changed) + " changed") + "\n");
    return 0;
}

} // namespace ipbin_tool
