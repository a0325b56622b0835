// Composing the bytes of start.bat from the job values and the two working folders.
//
// The command interpreter gives meaning to some characters even inside double quotes, and the tools
// split their command lines by the usual Windows rules, so each value is carried as follows:
//   - every "%" is written "%%" (the interpreter would otherwise expand variables);
//   - backslashes that end a tool argument are doubled, so "D:\" reaches the tool as D:\ rather than
//     escaping the closing quote (lines 2, 4 and 5; "del" is built into the interpreter and needs none);
//   - a value holding a double quote, CR or LF cannot be carried at all and is refused;
//   - the script is encoded in the console (OEM) code page, which the interpreter reads batch files in;
//     a value with a character that page lacks is refused.
#pragma once

#include <string>
#include <string_view>

#include "pipeline/job_values.h"

namespace pipeline {

// The names the user knows the values by (the group box captions), as refusals give them.
namespace field_name {
inline constexpr std::string_view volume_name = "Volume name";
inline constexpr std::string_view source = "Source directory";
inline constexpr std::string_view ip_bin = "IP.BIN";
inline constexpr std::string_view temp_iso = "Temp ISO";
inline constexpr std::string_view destination = "Destination file";
inline constexpr std::string_view tools_folder = "Tools directory";
inline constexpr std::string_view temp_folder = "Temp directory";
} // namespace field_name

// "<field> contains characters that the command interpreter cannot read."
[[nodiscard]] std::string unreadable_value_refusal(std::string_view field);

struct ScriptInputs {
    JobValues job;
    std::string tools_folder; // ends with "\"
    std::string temp_folder;  // ends with "\" or is empty
};

// The code page the values arrive in and the one the interpreter reads the script in.
struct CodePages {
    unsigned ansi = 0;
    unsigned oem = 0;
};

// The code pages of this system (GetACP, GetOEMCP).
[[nodiscard]] CodePages system_code_pages();

// Either the script's bytes or, when a value cannot be written, the sentence that says why.
struct ComposedScript {
    std::string bytes;
    std::string refusal;
    [[nodiscard]] bool refused() const { return !refusal.empty(); }
};

// The ten lines of start.bat, each ending in CR LF, in the OEM code page.
[[nodiscard]] ComposedScript compose_build_script(const ScriptInputs& inputs, CodePages pages);

} // namespace pipeline
