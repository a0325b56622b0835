// vorlix ISO DEST: writes an ISO image as a self-booting two-session CDI disc image.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cd/cd_layout.h"
#include "cd/cdi_converter.h"
#include "common/console.h"
#include "common/tool_main.h"

namespace {

constexpr const char* kTool = "vorlix";
constexpr const char* kUsage = "usage: vorlix ISO DEST\n";
constexpr const char* kHelp =
    "Writes an ISO 9660 image as a self-booting CDI disc image: a silent audio track in\n"
    "session 1 and the ISO as a mode 2 data track at sector 11702 in session 2.\n"
    "\n"
    "  ISO   built with mkisofs -C 0,11702 and holding an IP.BIN (see bexil)\n"
    "  DEST  the image to write; it appears only when complete\n"
    "\n"
    "  -h, --help   show this text\n"
    "  --version    show the version\n";
// Images below this many sectors (32 MB) convert too fast to need a progress line.
constexpr std::uint64_t kProgressFromSectors = 16384;

std::string megabytes(std::uint64_t bytes) {
    const std::uint64_t tenths = (bytes * 10 + 524288) / 1048576;
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " MB";
}

int run(const std::vector<std::string>& args) {
    if (const std::optional<int> stop = disc::handle_standard_arguments({kTool, kUsage, kHelp}, args, 2))
        return *stop;

    std::uint64_t total = 0;
    cd::ConversionOptions options;
    std::unique_ptr<disc::Progress> shown;
    options.progress = [&](std::uint64_t done, std::uint64_t all) {
        if (!shown)
            shown = std::make_unique<disc::Progress>(kTool, "converting", all, kProgressFromSectors);
        shown->advance(done - total);
        total = done;
    };
    const cd::ConversionResult result = cd::convert_iso_to_cdi(args[0], args[1], options);
    if (shown)
        shown->finish();
    disc::write_stdout(std::string(kTool) + ": wrote " + args[1] + " (" + megabytes(result.image_bytes) +
                       "): session 1 audio, session 2 data track of " + std::to_string(result.iso_sectors) +
                       " sectors at " + std::to_string(cd::kBootSessionLba) + ", volume \"" +
                       result.volume_id + "\"\n");
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    return disc::run_tool(kTool, argc, argv, run);
}
