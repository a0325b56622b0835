#include "cd/boot_warnings.h"

namespace cd {

BootWarnings boot_warnings(const BootReport& report, const std::string& image, const std::string& ip_bin) {
    BootWarnings warnings;
    if (const std::string device_info = device_info_warning(report, ip_bin); !device_info.empty())
        warnings.lines.push_back(ip_bin + ": " + device_info);
    switch (report.problem) {
    case BootProblem::none:
        break;
    case BootProblem::boot_file_plain:
        warnings.lines.push_back(image + ": " + plain_boot_file_warning(report.boot_file_name));
        warnings.will_not_boot = true;
        break;
    default:
        warnings.lines.push_back(image + ": " + report.verdict_phrase() + ": " +
                                 report.reason("the image's root folder", ip_bin));
        warnings.will_not_boot = true;
        break;
    }
    return warnings;
}

} // namespace cd
