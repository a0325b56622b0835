// What vorlix and mkdisc say after writing an image: whether a console will boot it.
#pragma once

#include <string>
#include <vector>

#include "cd/boot_check.h"

namespace cd {

struct VerdictLines {
    std::vector<std::string> warnings_first; // before the summary line: "IMAGE: the boot file ..."
    std::string summary_ending;              // appended to the summary line: ", bootable" or nothing
    std::string last_warning;                // after the summary: "IMAGE will not boot: ...", or empty

    [[nodiscard]] bool will_not_boot() const { return !last_warning.empty(); }
};

[[nodiscard]] VerdictLines verdict_lines(const std::string& image, const BootReport& boot);

} // namespace cd
