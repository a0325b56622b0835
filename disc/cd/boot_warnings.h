// What bexil and mkisofs -G say about the IP.BIN and the boot file of an image they write: one
// warning line for each thing that keeps the disc from starting, and for a check value or area
// texts that do not match.
#pragma once

#include <string>
#include <vector>

#include "cd/boot_check.h"

namespace cd {

struct BootWarnings {
    std::vector<std::string> lines; // each printed after "tool: warning: "
    bool will_not_boot = false;     // one of them says the disc will not boot (exit code 3 with --strict)
};

// `image` and `ip_bin` are the files as the command line named them.
[[nodiscard]] BootWarnings boot_warnings(const BootReport& report, const std::string& image, const std::string& ip_bin);

} // namespace cd
