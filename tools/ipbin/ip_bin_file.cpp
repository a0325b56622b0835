// Reading the files ipbin is given.
#include "commands.h"

#include "ipbin/field_options.h"

#include "common/console.h"

namespace ipbin_tool {

// The shared reader is given this tool's name, so its messages name ipbin. The limit passes
// through unchanged.
std::vector<std::uint8_t> read_small_file(const std::string& path, std::uint64_t limit) {
    return ipbin::read_small_file(path, limit, kTool);
}

std::vector<std::uint8_t> read_ip_bin(const std::string& path) { return ipbin::read_ip_bin_file(path); }

// Each call prints one stderr line, "ipbin: warning: " followed by the text.
void warn(const std::string& text) { disc::write_stderr(std::string(kTool) + ": warning: " + text + "\n"); }

} // namespace ipbin_tool
