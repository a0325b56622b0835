/*
 * Builds the report for one IP.BIN. It takes the raw text of each table field first, then the
 * decoded device information, check value, areas, peripherals and logo.
 */
#include "ipbin/header_report.h"

#include "ipbin/header_fields.h"
#include "ipbin/peripherals.h"

#include "cd/ip_bin.h"

namespace ipbin {

HeaderReport read_header_report(std::span<const std::uint8_t> ip_bin) {
    HeaderReport report;
    report.hardware_id = read_field(ip_bin, kHardwareId);
    report.maker_id = read_field(ip_bin, kMakerId);
    report.device_info = read_field(ip_bin, kDeviceInfo);
    report.area_symbols = read_field(ip_bin, kAreaSymbols);
    report.peripherals_text = read_field(ip_bin, kPeripherals);
    report.product_number = read_field(ip_bin, kProductNumber);
    report.version = read_field(ip_bin, kVersion);
    report.release_date = read_field(ip_bin, kReleaseDate);
    report.boot_file = read_field(ip_bin, kBootFile);
    report.company = read_field(ip_bin, kCompany);
    report.title = read_field(ip_bin, kTitle);

    report.device = read_device_info(ip_bin);
    // This value is computed from the bytes, not read from them; check_matches compares it with
    // the value stated in the device information.
    report.computed_check = cd::device_info_crc(ip_bin);
    report.areas = read_area_symbols(ip_bin);
    // This must follow the line above, because the area text slots are compared with the areas
    // just read from the area symbols field.
    report.areas_with_wrong_text = regions_with_wrong_text(ip_bin, report.areas);
    report.peripherals = read_peripherals(ip_bin);
    report.logo = inspect_logo(ip_bin);
    return report;
}

} // namespace ipbin
