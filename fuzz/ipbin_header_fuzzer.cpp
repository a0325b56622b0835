// Arbitrary bytes as an IP.BIN for ipbin: the report (as text and JSON) of any header, and
// changes whose values come from the input, which must touch nothing but their fields, the area
// texts, the logo area and the check value.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "ipbin/field_rules.h"
#include "ipbin/header_edit.h"
#include "ipbin/header_report.h"
#include "ipbin/logo.h"

#include "cd/ip_bin.h"
#include "common/error.h"

#include "show_report.h"

namespace {

// Takes a value of up to `length` bytes from the input, as an option's value would be typed.
class Values {
  public:
    explicit Values(std::span<const std::uint8_t> input) : input_(input) {}
    std::string next(std::size_t length) {
        const std::size_t take = std::min(length, input_.size() - position_);
        std::string value(input_.begin() + static_cast<std::ptrdiff_t>(position_),
                          input_.begin() + static_cast<std::ptrdiff_t>(position_ + take));
        position_ += take;
        return value;
    }

  private:
    std::span<const std::uint8_t> input_;
    std::size_t position_ = 0;
};

// Runs one option's rule; a refused value leaves the change unset.
template <class Rule>
void try_value(Rule rule) {
    try {
        rule();
    } catch (const disc::UsageError&) {
    }
}

bool outside_changes(std::size_t offset) {
    const bool header = offset >= 0x20 && offset < 0x100;
    const bool area_text = offset >= 0x3700 && offset < 0x3760 && offset % 32 >= 4;
    const bool logo = offset >= ipbin::kLogoOffset && offset < ipbin::kLogoOffset + ipbin::kLogoAreaSize;
    return !header && !area_text && !logo;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);
    // The input is the IP.BIN, cut or padded with zeros to 32,768 bytes, with the hardware id put
    // in so that every input reaches the fields.
    std::vector<std::uint8_t> ip_bin(cd::kIpBinSize, 0);
    std::copy_n(input.begin(), std::min(size, ip_bin.size()), ip_bin.begin());
    std::copy(cd::kHardwareId.begin(), cd::kHardwareId.end(), ip_bin.begin());
    ipbin::require_ip_bin(ip_bin);
    const ipbin::HeaderReport report = ipbin::read_header_report(ip_bin);
    const std::string text = ipbin_tool::report_text(report);
    const std::string json = ipbin_tool::report_json(report);
    // Reports are printable: any byte of the header is shown escaped.
    for (const std::string* shown : {&text, &json})
        if (std::any_of(shown->begin(), shown->end(),
                        [](char c) { return c != '\n' && (static_cast<unsigned char>(c) < 0x20 || c == 0x7F); }))
            __builtin_trap();

    // The bytes after the hardware id give the values of every option.
    Values values(input.subspan(std::min(size, cd::kHardwareId.size())));
    ipbin::HeaderChanges changes;
    try_value([&] { changes.title = ipbin::text_value(ipbin::kTitle, values.next(130)); });
    try_value([&] { changes.company = ipbin::text_value(ipbin::kCompany, values.next(17)); });
    try_value([&] { changes.product = ipbin::text_value(ipbin::kProductNumber, values.next(11)); });
    try_value([&] { changes.version = ipbin::version_value(values.next(6)); });
    try_value([&] { changes.date = ipbin::date_value(values.next(8)); });
    try_value([&] { changes.boot_file = ipbin::boot_file_value(values.next(17)); });
    try_value([&] { changes.areas = ipbin::areas_value(values.next(3)); });
    try_value([&] { changes.peripherals = ipbin::peripherals_value(values.next(7)); });
    try_value([&] { changes.vga = ipbin::yes_no_value("--vga", values.next(3)); });
    try_value([&] { changes.disc = ipbin::disc_value(values.next(5)); });
    try_value([&] { changes.media = ipbin::media_value(values.next(6)); });
    changes.logo = size % 3 == 0 ? ipbin::LogoChange::clear : ipbin::LogoChange::keep;

    std::vector<std::uint8_t> changed = ip_bin;
    try {
        ipbin::apply_changes(changed, changes);
    } catch (const disc::Error&) {
        return 0; // a device information too long to take the new disc number
    }
    for (std::size_t i = 0; i < changed.size(); ++i)
        if (changed[i] != ip_bin[i] && outside_changes(i))
            __builtin_trap();
    if (!ipbin::read_header_report(changed).check_matches())
        __builtin_trap();
    (void)ipbin::changed_parts(ip_bin, changed);
    return 0;
}
