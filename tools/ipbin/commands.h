// The three commands of ipbin, each given the arguments after its name.
#pragma once

#include "common/tool_main.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ipbin_tool {

inline constexpr const char* kTool = "ipbin";
extern const disc::ToolUsage kUsage;

int run_show(const std::vector<std::string>& args);
int run_set(const std::vector<std::string>& args);
int run_logo(const std::vector<std::string>& args);

// The IP.BIN at `path`, read whole and checked (32,768 bytes, the hardware id): "path: reason".
[[nodiscard]] std::vector<std::uint8_t> read_ip_bin(const std::string& path);
// A whole file of at most `limit` bytes ("path: larger than ..." otherwise).
[[nodiscard]] std::vector<std::uint8_t> read_small_file(const std::string& path, std::uint64_t limit);

void warn(const std::string& text);

} // namespace ipbin_tool
