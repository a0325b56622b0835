// mkisofs: makes an ISO 9660 image (Joliet, Rock Ridge, -l names) of a folder, laid out
// for a later session of a multi-session disc. An older file at -o is removed before the work
// starts, so on any failure or interrupt no image is left there.
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

#include "build_image.h"
#include "command_line.h"
#include "common/console.h"
#include "common/error.h"
#include "common/file_io.h"
#include "common/tool_main.h"
#include "version.h"

namespace {

constexpr const char* kToolName = "mkisofs";
constexpr disc::ToolUsage kUsage{kToolName, "mkisofs [options] -o FILE FOLDER", ""};
// Smaller images finish before a percentage would be worth reading.
constexpr std::uint64_t kQuietBelowBytes = std::uint64_t{16} << 20;
// Sectors on an 80-minute CD-R; an image ending beyond cannot be burned on one.
constexpr std::uint64_t kCdrSectors = 360000;

std::int64_t volume_date() {
    if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch != nullptr)
        return disc::iso::parse_source_date_epoch(epoch);
    return static_cast<std::int64_t>(std::time(nullptr));
}

int make_image(const disc::iso::CommandLine& line) {
    disc::iso::BuildRequest request;
    request.source = line.source;
    request.output = line.output;
    request.volume_name = line.volume_name;
    request.volume_date = volume_date();
    request.settings.session_start = line.session.start;
    request.settings.joliet = line.joliet;
    request.settings.rock_ridge = line.rock_ridge;
    request.settings.names = line.long_names ? disc::iso::NameLength::long_31 : disc::iso::NameLength::short_8_3;
    request.warn = [](const std::string& message) {
        disc::write_stderr(std::string(kToolName) + ": warning: " + message + "\n");
    };
    std::unique_ptr<disc::Progress> progress;
    request.progress = [&](std::uint64_t bytes, std::uint64_t total) {
        if (!progress)
            progress = std::make_unique<disc::Progress>(kToolName, "of the file data written", total, kQuietBelowBytes);
        progress->advance(bytes);
    };
    disc::iso::BuildSummary summary;
    try {
        summary = disc::iso::build_image(request);
    } catch (...) {
        if (progress)
            progress->finish(); // the error message starts on a line of its own
        throw;
    }
    if (progress)
        progress->finish();
    disc::write_info(std::string(kToolName) + ": " + line.output + ": " + std::to_string(summary.sectors) +
                       " sectors (" + std::to_string(summary.bytes) + " bytes), " + std::to_string(summary.files) +
                       " files, " + std::to_string(summary.directories) + " folders, session at sector " +
                       std::to_string(summary.session_start) + "\n");
    if (std::uint64_t{summary.session_start} + summary.sectors > kCdrSectors)
        disc::write_stderr(std::string(kToolName) + ": warning: the image ends at sector " +
                           std::to_string(std::uint64_t{summary.session_start} + summary.sectors) +
                           ", past the 360000 sectors of an 80-minute CD-R\n");
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::string output;
    bool output_removal_failed = false;
    const int code = disc::run_tool(kUsage, argc, argv, [&](const std::vector<std::string>& arguments) {
        // The output is known before anything else can fail, so a failure can clear it.
        for (std::size_t i = 0; i + 1 < arguments.size(); ++i)
            if (arguments[i] == "-o")
                output = arguments[i + 1];
        const disc::iso::CommandLine line = disc::iso::parse_command_line(arguments);
        if (line.help) {
            disc::write_stdout(disc::usage_line(kUsage) + "\n" + disc::iso::usage_text());
            return 0;
        }
        if (line.version) {
            disc::write_stdout(std::string(kToolName) + " " TARNWICK_VERSION_STRING "\n");
            return 0;
        }
        // The next tools of the build script run whatever happens here, even when this run is
        // interrupted: an older image must be gone before the long work starts. A folder at the
        // path is refused by the build with its own message.
        if (!disc::is_directory(line.output)) {
            try {
                disc::remove_file_if_present(line.output);
            } catch (const disc::Error&) {
                output_removal_failed = true; // said once, not again below
                throw;
            }
        }
        return make_image(line);
    });
    if (code != 0 && !output.empty() && !output_removal_failed) {
        // The next tools of the build script run whatever happens here: never let them
        // find an older image at this path.
        try {
            if (!disc::is_directory(output))
                disc::remove_file_if_present(output);
        } catch (const disc::Error& error) {
            disc::write_stderr(std::string(kToolName) + ": " + error.what() + "\n");
        }
    }
    return code;
}
