// ipbin show --json: one object whose member names stay the same from release to release.
// Field texts are given as stored (trailing spaces removed); decoded values beside them.
#include "show_report.h"

#include "cd/ip_bin.h"
#include "ipbin/display_text.h"
#include "ipbin/field_rules.h"
#include "ipbin/json_writer.h"
#include "ipbin/peripherals.h"
#include "ipbin/release_date.h"

namespace ipbin_tool {
namespace {

// Writes a key and then its string value. Each member is one key call followed by one value call,
// and the writer pairs them in that order.
void text_member(ipbin::JsonWriter& json, const char* name, const std::string& value) {
    json.key(name);
    json.string(value);
}

// "state" is always written. size, width, height and colours appear for present and damaged logos,
// pixels_past_end only for present ones, and problem only for damaged ones. So a missing logo
// gives {"state":"none"}.
void logo_member(ipbin::JsonWriter& json, const ipbin::LogoInfo& logo) {
    json.key("logo");
    json.begin_object();
    json.key("state");
    switch (logo.state) {
    case ipbin::LogoState::none: json.string("none"); break;
    case ipbin::LogoState::present: json.string("present"); break;
    case ipbin::LogoState::damaged: json.string("damaged"); break;
    }
    if (logo.state != ipbin::LogoState::none) {
        json.key("size");
        json.number(static_cast<std::int64_t>(logo.size));
        json.key("width");
        json.number(logo.width);
        json.key("height");
        json.number(logo.height);
        json.key("colours");
        json.number(static_cast<std::int64_t>(logo.colours));
    }
    if (logo.state == ipbin::LogoState::present) {
        json.key("pixels_past_end");
        json.number(static_cast<std::int64_t>(logo.pixels_past_end));
    }
    if (logo.state == ipbin::LogoState::damaged)
        text_member(json, "problem", logo.problem);
    json.end_object();
}

// The stored text is always written. vga and windows_ce become null when the text did not parse,
// so the member names stay the same whatever the header holds.
void peripheral_members(ipbin::JsonWriter& json, const ipbin::HeaderReport& report) {
    text_member(json, "peripherals", report.peripherals_text);
    json.key("vga");
    if (report.peripherals)
        json.boolean((*report.peripherals & ipbin::kVgaFlag) != 0);
    else
        json.null();
    json.key("windows_ce");
    if (report.peripherals)
        json.boolean((*report.peripherals & ipbin::kWindowsCeFlag) != 0);
    else
        json.null();
    json.key("peripheral_flags");
    json.begin_array();
    if (report.peripherals) {
        // named collects every known flag bit, whether or not it is set. The second loop can then
        // report only bits no flag describes.
        std::uint32_t named = 0;
        for (const ipbin::PeripheralFlag& flag : ipbin::peripheral_flags()) {
            named |= flag.bit;
            if (*report.peripherals & flag.bit)
                json.string(flag.key);
        }
        // Seven hex digits make 28 bits, so bits 0 to 27 are scanned. Named flags come first in
        // table order, then unknown bits in rising order. Example: only bit 27 set and unnamed
        // gives ["bit_27"].
        for (unsigned bit = 0; bit < 28; ++bit)
            if ((*report.peripherals & ~named) & (1u << bit))
                json.string("bit_" + std::to_string(bit));
    }
    json.end_array();
}

} // namespace

// Members are written in a fixed order, one JSON object built in memory and returned as text.
std::string report_json(const ipbin::HeaderReport& report) {
    ipbin::JsonWriter json;
    json.begin_object();
    text_member(json, "hardware_id", report.hardware_id);
    text_member(json, "maker_id", report.maker_id);
    text_member(json, "device_info", report.device_info);
    json.key("check_value");
    // check_value is null when the device information holds no readable check value.
    // check_value_expected, computed from the product number and version, is always present.
    if (report.device.stated_check)
        json.string(cd::device_info_check_text(*report.device.stated_check));
    else
        json.null();
    text_member(json, "check_value_expected", cd::device_info_check_text(report.computed_check));
    json.key("check_value_matches");
    json.boolean(report.check_matches());
    text_member(json, "media", report.device.media);
    json.key("disc");
    // disc and discs come from the same optional, so they are either both numbers or both null.
    if (report.device.disc)
        json.number(report.device.disc->number);
    else
        json.null();
    json.key("discs");
    if (report.device.disc)
        json.number(report.device.disc->count);
    else
        json.null();

    text_member(json, "area_symbols", report.area_symbols);
    json.key("areas");
    json.begin_object();
    // Every region in kRegions gets a key with true or false, so the object always has the same
    // keys.
    for (const ipbin::Region region : ipbin::kRegions) {
        json.key(ipbin::region_key(region));
        json.boolean(report.areas.has(region));
    }
    json.end_object();
    json.key("area_texts_agree");
    // area_texts_agree and area_texts_differing come from one list: true exactly when the array
    // that follows is empty.
    json.boolean(report.areas_with_wrong_text.empty());
    json.key("area_texts_differing");
    json.begin_array();
    for (const ipbin::Region region : report.areas_with_wrong_text)
        json.string(ipbin::region_key(region));
    json.end_array();

    peripheral_members(json, report);
    text_member(json, "product_number", report.product_number);
    text_member(json, "version", report.version);
    json.key("version_valid");
    // These validity flags are computed here from the stored texts with the same rules report_text
    // uses, so the two outputs agree.
    json.boolean(ipbin::is_valid_version(report.version));
    text_member(json, "release_date", report.release_date);
    json.key("release_date_valid");
    json.boolean(ipbin::is_real_date(report.release_date));
    text_member(json, "boot_file", report.boot_file);
    json.key("boot_file_valid");
    json.boolean(ipbin::is_valid_boot_file_name(report.boot_file));
    text_member(json, "company", report.company);
    text_member(json, "title", report.title);
    logo_member(json, report.logo);
    json.end_object();
    return json.text();
}

} // namespace ipbin_tool
