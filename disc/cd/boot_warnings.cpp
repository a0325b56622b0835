/*
 * Collects an image's warnings. Each IP.BIN warning comes first, with the IP.BIN path in front.
 * Then any boot problem adds one line with the image path in front and marks the disc as one that
 * will not boot.
 */
#include "cd/boot_warnings.h"

namespace cd {

BootWarnings boot_warnings(const BootReport& report, const std::string& image, const std::string& ip_bin) {
    BootWarnings warnings;
    for (const std::string& line : ip_bin_warnings(report, ip_bin))
        warnings.lines.push_back(ip_bin + ": " + line);
    switch (report.problem) {
    case BootProblem::none:
        break;
    case BootProblem::boot_file_plain:
        warnings.lines.push_back(image + ": " + plain_boot_file_warning(report.boot_file_name));
        warnings.will_not_boot = true;
        break;
    // Every problem other than a plain boot file is described by the report's verdict phrase and
    // its reason.
    default:
        warnings.lines.push_back(image + ": " + report.verdict_phrase() + ": " +
                                 report.reason("the image's root folder", ip_bin));
        warnings.will_not_boot = true;
        break;
    }
    return warnings;
}

} // namespace cd
