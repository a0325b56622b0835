// ipbin show's lines: the field's name, then what it holds and what that means.
#include "show_report.h"

#include "cd/ip_bin.h"
#include "ipbin/display_text.h"
#include "ipbin/field_rules.h"
#include "ipbin/peripherals.h"
#include "ipbin/release_date.h"

#include <vector>

namespace ipbin_tool {
namespace {

// Labels are padded to this width so the values line up in one column.
constexpr std::size_t kLabelWidth = 16;

// The label and its colon are padded with spaces to 16 characters. When they already fill 16 or
// more, one space is added instead. Example: "hardware id:" has 12 characters and gets 4 spaces;
// "product number:" has 15 and gets 1.
void line(std::string& text, const std::string& label, const std::string& value) {
    std::string start = label + ":";
    start.resize(std::max(kLabelWidth, start.size() + 1), ' ');
    text += start + value + "\n";
}

// "text" with the bytes made printable.
std::string quoted(const std::string& bytes) {
    std::string text = "\"";
    text += ipbin::printable(bytes);
    text += '"';
    return text;
}

// The separator goes only before items that follow a non-empty text. An empty list gives an empty
// string.
std::string joined(const std::vector<std::string>& items, const char* separator = ", ") {
    std::string text;
    for (const std::string& item : items)
        text += (text.empty() ? "" : separator) + item;
    return text;
}

// Letters follow kRegions order, one for each region in the set. An empty set gives "".
std::string area_letters(ipbin::AreaSet areas) {
    std::string letters;
    for (const ipbin::Region region : ipbin::kRegions)
        if (areas.has(region))
            letters += ipbin::region_letter(region);
    return letters;
}

// There are three forms: no readable check value, which shows the first four device-information
// bytes and the computed value; a match; or a mismatch, which adds the computed value and the
// command that rewrites it.
std::string check_value(const ipbin::HeaderReport& report) {
    const std::string expected = cd::device_info_check_text(report.computed_check);
    if (!report.device.stated_check)
        return "none (\"" + ipbin::printable(report.device_info.substr(0, 4)) +
               "\" is not hex; the product number and version give " + expected + ")";
    const std::string stated = cd::device_info_check_text(*report.device.stated_check);
    if (report.check_matches())
        return stated + " (matches)";
    return stated + " (does not match: the product number and version give " + expected +
           "; ipbin set --in-place IP.BIN rewrites it)";
}

// expected places each set region's letter at the region's index in a three-space string, then
// drops trailing spaces before comparing with the stored symbols. Example: J and E give "J E", J
// alone gives "J", and none gives "", shown as "no symbols".
std::string areas(const ipbin::HeaderReport& report) {
    std::vector<std::string> names;
    for (const ipbin::Region region : ipbin::kRegions)
        if (report.areas.has(region))
            names.emplace_back(ipbin::region_name(region));
    std::string text = names.empty() ? "none" : joined(names);
    std::string expected = "   ";
    for (const ipbin::Region region : ipbin::kRegions)
        if (report.areas.has(region))
            expected[static_cast<std::size_t>(region)] = ipbin::region_letter(region);
    while (!expected.empty() && expected.back() == ' ')
        expected.pop_back();
    if (report.area_symbols == expected)
        return text + " (" + (expected.empty() ? "no symbols" : "\"" + expected + "\"") + ")";
    return text + " (the field reads \"" + ipbin::printable(report.area_symbols) +
           "\": only J, U and E in the first three places count)";
}

// The --areas hint appears only when at least one area is set, because the command needs letters
// to rewrite the texts.
std::string area_texts(const ipbin::HeaderReport& report) {
    if (report.areas_with_wrong_text.empty())
        return "agree with the areas";
    std::vector<std::string> names;
    for (const ipbin::Region region : report.areas_with_wrong_text)
        names.emplace_back(ipbin::region_name(region));
    const std::string letters = area_letters(report.areas);
    return "disagree with the areas for " + joined(names) +
           (letters.empty() ? std::string() : "; ipbin set --areas " + letters + " rewrites them");
}

// Text that does not parse is shown quoted. Otherwise VGA and Windows CE always appear as yes or
// no, and other set flags are listed by name, skipping those two so they are not said twice.
// Unnamed bits among the 28 follow as "bit N".
std::string peripherals(const ipbin::HeaderReport& report) {
    if (!report.peripherals)
        return quoted(report.peripherals_text) + " (not 7 hex digits)";
    const std::uint32_t flags = *report.peripherals;
    std::string text = ipbin::peripherals_hex(flags) + ": VGA " + ((flags & ipbin::kVgaFlag) ? "yes" : "no") +
                       ", Windows CE " + ((flags & ipbin::kWindowsCeFlag) ? "yes" : "no");
    std::vector<std::string> others;
    std::uint32_t named = 0;
    for (const ipbin::PeripheralFlag& flag : ipbin::peripheral_flags()) {
        named |= flag.bit;
        if (flag.bit != ipbin::kVgaFlag && flag.bit != ipbin::kWindowsCeFlag && (flags & flag.bit))
            others.emplace_back(flag.name);
    }
    for (unsigned bit = 0; bit < 28; ++bit)
        if ((flags & ~named) & (1u << bit))
            others.push_back("bit " + std::to_string(bit));
    return others.empty() ? text : text + "; " + joined(others);
}

// An empty media field reads "none" rather than an empty value.
std::string media(const ipbin::HeaderReport& report) {
    return report.device.media.empty() ? std::string("none") : ipbin::printable(report.device.media);
}

std::string disc(const ipbin::HeaderReport& report) {
    if (!report.device.disc)
        return "not given";
    return std::to_string(report.device.disc->number) + " of " + std::to_string(report.device.disc->count);
}

// The date is always shown. The note appears only when the text is not a real YYYYMMDD date.
std::string release_date(const ipbin::HeaderReport& report) {
    const std::string text = ipbin::printable(report.release_date);
    return ipbin::is_real_date(report.release_date) ? text : text + " (not a real date as YYYYMMDD)";
}

std::string version(const ipbin::HeaderReport& report) {
    const std::string text = ipbin::printable(report.version);
    return ipbin::is_valid_version(report.version)
               ? text
               : text + " (not a version as Vx.yyy: a V, a digit, a dot and three digits)";
}

// An empty name gets its own message, before the name rules are checked.
std::string boot_file(const ipbin::HeaderReport& report) {
    if (report.boot_file.empty())
        return "none (the console finds nothing to start)";
    const std::string text = ipbin::printable(report.boot_file);
    if (ipbin::is_valid_boot_file_name(report.boot_file))
        return text;
    return text + " (not a name the console finds in the root folder: upper-case letters, digits and _, "
                  "with one dot)";
}

// A present logo shows its size, its colours with the singular for one, and its byte count, plus a
// note about left-out pixels when there are any. A damaged logo shows its problem.
std::string logo(const ipbin::HeaderReport& report) {
    const ipbin::LogoInfo& logo = report.logo;
    switch (logo.state) {
    case ipbin::LogoState::present: {
        const std::string text = std::to_string(logo.width) + " x " + std::to_string(logo.height) + " pixels, " +
                                 std::to_string(logo.colours) + (logo.colours == 1 ? " colour, " : " colours, ") +
                                 ipbin::grouped(logo.size) + " bytes";
        return logo.pixels_past_end == 0 ? text : text + "; the " + ipbin::past_end_text(logo.pixels_past_end) + " (left out)";
    }
    case ipbin::LogoState::damaged:
        return "damaged: " + std::string(logo.problem);
    case ipbin::LogoState::none:
        break;
    }
    // A missing logo tells a blank area apart from one holding other data, so the text is not
    // simply "none".
    return logo.area_blank ? "none" : "none (the area at 0x3820 holds other data)";
}

} // namespace

// One line per field, in a fixed order. Each value comes from the helper above or from the
// printable stored text.
std::string report_text(const ipbin::HeaderReport& report) {
    std::string text;
    line(text, "hardware id", ipbin::printable(report.hardware_id));
    line(text, "maker id", ipbin::printable(report.maker_id));
    line(text, "check value", check_value(report));
    line(text, "media", media(report));
    line(text, "disc", disc(report));
    line(text, "areas", areas(report));
    line(text, "area texts", area_texts(report));
    line(text, "peripherals", peripherals(report));
    line(text, "product number", ipbin::printable(report.product_number));
    line(text, "version", version(report));
    line(text, "release date", release_date(report));
    line(text, "boot file", boot_file(report));
    line(text, "company", ipbin::printable(report.company));
    line(text, "title", ipbin::printable(report.title));
    line(text, "logo", logo(report));
    return text;
}

} // namespace ipbin_tool
