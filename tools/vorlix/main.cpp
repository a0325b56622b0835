// vorlix ISO DEST: writes an ISO image (and any music as audio tracks) as a self-booting
// two-session CDI disc image and says whether it will boot; vorlix --msinfo prints the sector
// the ISO must be built for; vorlix --check IMAGE reads any CDI image as a console does.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cd/audio_file.h"
#include "cd/cd_layout.h"
#include "cd/cdi_converter.h"
#include "cd/cdi_reader.h"
#include "cd/layout_options.h"
#include "cd/verdict_lines.h"
#include "check_command.h"
#include "extract_command.h"
#include "common/console.h"
#include "common/error.h"
#include "common/file_io.h"
#include "common/tool_main.h"

namespace {

constexpr const char* kTool = "vorlix";
constexpr const char* kSynopsis =
    "vorlix [options] ISO DEST, or vorlix --msinfo [options], or vorlix --check [-q] IMAGE, or vorlix --extract "
    "FOLDER IMAGE";
constexpr const char* kHelp =
    "Writes an ISO 9660 image as a self-booting two-session CDI disc image. The default layout,\n"
    "audio/data: audio tracks in session 1 (one silent track unless --audio gives music) and\n"
    "the ISO as a mode 2 data track in session 2 (at sector 11702 without music).\n"
    "\n"
    "  ISO   built with mkisofs -C 0,N for the N that --msinfo prints (0,11702 without music)\n"
    "        and holding an IP.BIN (see bexil)\n"
    "  DEST  the image to write; it appears only when complete\n"
    "\n"
    "  --audio FILE        an audio track: WAV, AIFF, FLAC or Ogg Vorbis (converted to CD audio\n"
    "                      unless it is 16-bit stereo at 44100 Hz), or raw CD audio named .raw\n"
    "                      or .pcm; repeat for tracks 1, 2, ... (at most 98)\n"
    "  --layout LAYOUT     audio-data (the default) or data-data: the ISO from sector 0 in\n"
    "                      session 1, its IP.BIN and volume descriptors again in session 2\n"
    "  --msinfo            print the sector the ISO must be built for, as mkisofs -C wants it\n"
    "                      (0,11702 by default), from --audio and --layout alone; no files\n"
    "  --check IMAGE       read a CDI image as a console does, verify the error codes of\n"
    "                      every data sector and say whether it boots (exit code 0 only\n"
    "                      if it does, 1 if not); with -q only the last line\n"
    "  --extract FOLDER    write each track of the CDI image IMAGE into FOLDER as a file a\n"
    "                      burner takes (trackNN.raw audio, trackNN.iso data) and print\n"
    "                      how to burn them; FOLDER must not hold those files yet\n"
    "  --capacity MINUTES  the CD-R to fit: 74, 80, 90 or 99 minutes (default 80); with\n"
    "                      --check, the disc to judge the image for\n"
    "  --threads N         encode (or check) on N threads, 1 to 64; 1 starts no thread at all\n"
    "                      (default: one a processor)\n"
    "  --strict            exit with code 3 when the image was written but will not boot\n"
    "  -q, --quiet         print only errors and warnings\n"
    "  -h, --help          show this text\n"
    "  --version           show the version\n"
    "\n"
    "Exit code 0 when written (the last line says whether it will boot), 1 on an error,\n"
    "2 on a wrong command line, 3 with --strict when written but it will not boot.\n";
// These three strings are passed to both parse_tool_arguments and run_tool.
constexpr disc::ToolUsage kUsage{kTool, kSynopsis, kHelp};
// Images below this many sectors (32 MB) convert too fast to need a progress line.
constexpr std::uint64_t kProgressFromSectors = 16384;
// --threads accepts 1 through this value. Without --threads, options.threads keeps its default.
constexpr unsigned kMostThreads = 64;

// A CDI image where the ISO goes: the two arguments were most likely swapped.
void refuse_cdi_image_as_iso(const std::string& iso) {
    // A path that is not a regular file is passed on unchanged, and the conversion reports it.
    if (!disc::is_regular_file(iso))
        return; // the conversion says what is wrong with it
    // cdi is set only when the file holds no ISO volume and also ends like a CDI image, so a
    // readable ISO is never refused here.
    bool cdi = false;
    try {
        disc::InputFile file(iso);
        const cd::ImageSource image{
            iso, file.size(), [&file](std::uint64_t offset, std::span<std::uint8_t> buffer) { file.read_at(offset, buffer); },
            {}};
        cdi = !cd::holds_iso_volume(image) && cd::ends_as_cdi_image(image);
    } catch (const disc::Error&) {
        return; // the same: read again by the conversion, which names the fault
    }
    if (cdi)
        throw disc::file_error(iso, "is a CDI image, not an ISO image: vorlix ISO DEST reads the ISO and writes the "
                                    "CDI image DEST (were the two swapped? vorlix --check reads a CDI image)");
}

// The handlers only record what was given. Dispatch is in this order: --extract first, then
// --check, then --msinfo, then conversion. Each mode rejects options that do not apply to it
// before it counts the files.
int run(const std::vector<std::string>& args) {
    cd::ConversionOptions options;
    bool check = false;
    bool msinfo = false;
    bool layout_given = false;
    bool strict = false;
    std::optional<std::string> extract_folder;
    // Capacity is kept apart from options.capacity so the code can tell whether it was given.
    // --extract refuses it, and --check receives it only as given.
    std::optional<cd::DiscCapacity> capacity; // as given
    std::vector<std::string> audio_paths;
    const std::vector<disc::ToolOption> own_options{
        {"--check", nullptr, false, [&](const std::string&) { check = true; }},
        {"--extract", nullptr, true, [&](const std::string& value) { extract_folder = value; }},
        // With --check the exit code already says whether the image boots.
        {"--strict", nullptr, false, [&](const std::string&) { strict = true; }},
        {"--capacity", nullptr, true, [&](const std::string& value) { capacity = cd::parse_capacity(value); }},
        {"--msinfo", nullptr, false, [&](const std::string&) { msinfo = true; }},
        {"--audio", nullptr, true,
         [&](const std::string& value) {
             // An empty value is refused at once, so no empty path reaches inspect_audio.
             if (value.empty())
                 throw disc::UsageError("--audio needs a file name");
             audio_paths.push_back(value);
         }},
        {"--layout", nullptr, true,
         [&](const std::string& value) {
             options.layout = cd::parse_layout(value);
             // options.layout alone cannot show whether --layout was typed, so that is recorded
             // separately for the --check and --extract checks.
             layout_given = true;
         }},
        {"--threads", nullptr, true,
         [&](const std::string& value) {
             options.threads = disc::parse_number_option("--threads", value, 1, kMostThreads);
         }},
    };
    // When no file list comes back, the program exits 0 with nothing more done.
    const std::optional<std::vector<std::string>> files = disc::parse_tool_arguments(kUsage, args, own_options);
    if (!files)
        return 0;
    if (extract_folder) {
        // Only the first offending option, in this order, is named. --strict and --threads are not
        // rejected here.
        if (check || capacity || msinfo || layout_given || !audio_paths.empty())
            throw disc::UsageError(std::string("--extract takes no ") +
                                   (check      ? "--check"
                                    : capacity ? "--capacity"
                                    : msinfo   ? "--msinfo"
                                    : layout_given ? "--layout"
                                                   : "--audio"));
        if (extract_folder->empty())
            throw disc::UsageError("--extract needs a folder name");
        // --extract takes exactly one file, the CDI image, and the folder comes from the option's
        // value.
        disc::require_file_count(*files, 1);
        return vorlix::run_extract({*extract_folder, (*files)[0]});
    }
    if (check) {
        // --check accepts --capacity and --threads, and its quiet flag is the tool-wide one.
        if (msinfo || layout_given || !audio_paths.empty())
            throw disc::UsageError(std::string(msinfo ? "--msinfo" : !audio_paths.empty() ? "--audio" : "--layout") +
                                   " does not go with --check");
        disc::require_file_count(*files, 1);
        return vorlix::run_check({(*files)[0], disc::is_quiet(), options.threads, capacity});
    }
    // Only a given --capacity replaces the default in options.
    if (capacity)
        options.capacity = *capacity;
    // Audio is rejected for data/data, whether or not the layout came from --layout.
    if (options.layout == cd::DiscLayout::data_data && !audio_paths.empty())
        throw disc::UsageError("--audio: the data/data layout has no audio tracks");
    // The limit is checked against the count of --audio options before any audio file is opened.
    if (audio_paths.size() > cd::kMostAudioTracks)
        throw disc::UsageError("--audio given " + std::to_string(audio_paths.size()) + " times: at most " +
                               std::to_string(cd::kMostAudioTracks) + " audio tracks (99 tracks on a disc)");
    // --msinfo writes no files. The audio is still inspected because it feeds the session-start
    // calculation, and the result is printed as "0,N" for mkisofs -C.
    if (msinfo) {
        disc::require_file_count(*files, 0);
        options.audio = cd::inspect_audio(kTool, audio_paths);
        disc::write_stdout("0," + std::to_string(cd::iso_session_start(options.layout, options.audio,
                                                                       options.capacity)) +
                           "\n");
        return 0;
    }
    disc::require_file_count(*files, 2);
    const std::string& iso = (*files)[0];
    const std::string& dest = (*files)[1];
    // The swap check runs before audio inspection, so swapped arguments are reported before any
    // audio error.
    refuse_cdi_image_as_iso(iso);
    options.audio = cd::inspect_audio(kTool, audio_paths);

    // total holds the last cumulative count, because the callback reports a running total and
    // advance() takes a step. For example, calls with 1000 and then 2500 advance by 1000 and then
    // 1500.
    std::uint64_t total = 0;
    std::unique_ptr<disc::Progress> shown;
    // The progress line is created on the first callback, with that call's total and the size
    // threshold. If the callback never runs, there is no line and no finish().
    options.progress = [&](std::uint64_t done, std::uint64_t all) {
        if (!shown)
            shown = std::make_unique<disc::Progress>(kTool, "converting", all, kProgressFromSectors);
        shown->advance(done - total);
        total = done;
    };
    const cd::ConversionResult result = cd::convert_iso_to_cdi(iso, dest, options);
    if (shown)
        shown->finish();
    // The verdict's warnings are split around the summary line: some go before it, and the last
    // one comes after it.
    const cd::VerdictLines verdict = cd::verdict_lines(dest, result.boot);
    for (const std::string& warning : verdict.warnings_first)
        disc::write_stderr(std::string(kTool) + ": warning: " + warning + "\n");
    disc::write_info(std::string(kTool) + ": wrote " + dest + " (" + disc::megabytes(result.image_bytes) +
                     "): " + cd::layout_summary(result) + ", volume \"" + result.volume_id + "\"" +
                     verdict.summary_ending + "\n");
    if (!verdict.last_warning.empty())
        disc::write_stderr(std::string(kTool) + ": warning: " + verdict.last_warning + "\n");
    // An image that will not boot still exits 0 unless --strict was given.
    return strict && verdict.will_not_boot() ? disc::kWillNotBootExitCode : 0;
}

} // namespace

// run_tool takes argc and argv and calls run with the arguments.
int main(int argc, char** argv) {
    return disc::run_tool(kUsage, argc, argv, run);
}
