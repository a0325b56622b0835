// The five texts the user types into the main window, read when Make runs.
#pragma once

#include <string>

namespace pipeline {

// All texts in the ANSI code page, exactly as typed.
struct JobValues {
    std::string source;      // Source directory
    std::string ip_bin;      // IP.BIN
    std::string temp_iso;    // Temp ISO
    std::string volume_name; // Volume name (at most 16 characters, enforced by the field)
    std::string destination; // Destination file
};

} // namespace pipeline
