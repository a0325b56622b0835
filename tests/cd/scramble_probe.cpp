// scramble_probe FILE...: prints the scramble detector's verdict on each file, one
// "verdict<TAB>FILE" line each, reading only the head a checker reads.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "cd/scramble.h"
#include "common/console.h"
#include "common/file_io.h"
#include "common/tool_main.h"

namespace {
constexpr disc::ToolUsage kUsage{"scramble_probe", "scramble_probe FILE...", ""};
} // namespace

int main(int argc, char** argv) {
    return disc::run_tool(kUsage, argc, argv, [](const std::vector<std::string>& files) {
        for (const std::string& path : files) {
            disc::InputFile file(path);
            const std::uint64_t size = file.size();
            std::vector<std::uint8_t> head(static_cast<std::size_t>(std::min<std::uint64_t>(size, cd::kScrambleProbeBytes)));
            file.read_exact(head);
            disc::write_stdout(std::string(cd::scramble_state_name(cd::detect_scramble_state(head, size))) + "\t" +
                               path + "\n");
        }
        return 0;
    });
}
