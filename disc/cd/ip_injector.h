// What bexil does: writes an IP.BIN over the system area of an ISO image, in place,
// after checking both files.
#pragma once

#include <string>
#include <vector>

namespace cd {

struct InjectionResult {
    std::vector<std::string> warnings; // problems that leave a written but doubtful image
    bool will_not_boot = false;        // one of the warnings says the disc will not boot
};

// Throws disc::Error, before anything is written, when either file is unusable.
InjectionResult inject_ip_bin(const std::string& ip_bin_path, const std::string& iso_path);

// True when the file exists and its read-only attribute (or owner write permission) is off.
[[nodiscard]] bool is_read_only_file(const std::string& path);

} // namespace cd
