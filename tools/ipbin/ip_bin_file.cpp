// Reading the files ipbin is given.
#include "commands.h"

#include "ipbin/display_text.h"
#include "ipbin/header_edit.h"

#include "cd/ip_bin.h"
#include "common/console.h"
#include "common/error.h"
#include "common/file_io.h"

namespace ipbin_tool {

std::vector<std::uint8_t> read_small_file(const std::string& path, std::uint64_t limit) {
    disc::InputFile file(path);
    const std::uint64_t size = file.size();
    if (size > limit)
        throw disc::file_error(path, ipbin::grouped(size) + " bytes, more than the " + ipbin::grouped(limit) +
                                         " ipbin reads from such a file");
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    file.read_exact(bytes);
    return bytes;
}

std::vector<std::uint8_t> read_ip_bin(const std::string& path) {
    disc::InputFile file(path);
    if (file.size() != cd::kIpBinSize)
        throw disc::file_error(path, ipbin::wrong_size_reason(file.size()));
    std::vector<std::uint8_t> bytes(cd::kIpBinSize);
    file.read_exact(bytes);
    try {
        ipbin::require_ip_bin(bytes);
    } catch (const disc::Error& error) {
        throw disc::file_error(path, error.what());
    }
    return bytes;
}

void warn(const std::string& text) { disc::write_stderr(std::string(kTool) + ": warning: " + text + "\n"); }

} // namespace ipbin_tool
