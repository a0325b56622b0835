/*
 * Implements --extract, which reads the CDI layout and the per-track file plan from the image.
 * Before anything is written, it checks the folder and every target path. It then writes each
 * track through its own atomic output file, while an OutputFileSet is told before and after each
 * commit. At the end it prints any left-out-sector notes, then either the burn recipe or the
 * reason there is none, then a summary. A shared running index pairs each track, in session order,
 * with files[index] and paths[index].
 */
#include "extract_command.h"

#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include "burn_recipe.h"
#include "cd/cdi_extract.h"
#include "cd/cdi_reader.h"
#include "cd/image_check.h"
#include "common/console.h"
#include "common/error.h"
#include "common/file_io.h"

namespace vorlix {

namespace {

constexpr const char* kTool = "vorlix";
// Images below this many sectors (about 32 MB) extract too fast to need a progress line.
constexpr std::uint64_t kProgressFromSectors = 16384;

// The bytes are read as UTF-8 through char8_t. The plain std::string constructor would read them
// in the platform's native narrow encoding instead.
std::filesystem::path native_path(const std::string& utf8) {
    return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

std::string joined(const std::string& folder, const std::string& name) {
#ifdef _WIN32
    // A separator is added only when the folder does not already end in one. On Windows ':' counts
    // too, so "C:" joins as "C:name". An empty folder yields the bare name.
    const bool separated = folder.empty() || folder.back() == '/' || folder.back() == '\\' || folder.back() == ':';
    return folder + (separated ? "" : "\\") + name;
#else
    const bool separated = folder.empty() || folder.back() == '/';
    return folder + (separated ? "" : "/") + name;
#endif
}

// Anything at the path, a dangling link included.
bool something_at(const std::string& path) {
    // symlink_status does not follow links, so a dangling link still counts. If the status cannot
    // be read, the error form yields a status that exists() reports as false.
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(native_path(path), error));
}

} // namespace

int run_extract(const ExtractCommand& command) {
    // input must outlive image, because the read lambda captures it by reference and every later
    // read goes through it.
    disc::InputFile input(command.image);
    const cd::ImageSource image{
        command.image, input.size(),
        [&input](std::uint64_t offset, std::span<std::uint8_t> buffer) { input.read_at(offset, buffer); }, {}};
    const cd::CdiLayout layout = cd::read_cdi_layout(image);
    const std::vector<cd::TrackFile> files = cd::track_files(image, layout);

    // Every check before the first file: the folder is new, or holds none of the files.
    if (something_at(command.folder) && !disc::is_directory(command.folder))
        throw disc::file_error(command.folder, "is not a folder");
    // All paths are built and checked before anything is written, so a clash on the last track
    // fails before the first file exists.
    std::vector<std::string> paths;
    std::uint64_t sectors = 0;
    std::uint64_t bytes = 0;
    for (const cd::TrackFile& file : files) {
        paths.push_back(joined(command.folder, file.name));
        if (something_at(paths.back()))
            throw disc::file_error(paths.back(), "already exists; --extract writes only new files (choose a new "
                                                 "or empty folder)");
        // bytes is used only in the final summary.
        bytes += file.bytes;
    }
    // The sector total over all sessions is the progress line's goal and decides whether one is
    // shown.
    for (const auto& session : layout.sessions)
        for (const cd::CdiTrackLayout& track : session)
            sectors += track.length;

    // written is told committing(path) just before each commit and committed() after it, and
    // keep() is called only once every track and the progress line are done.
    disc::OutputFileSet written(command.folder, paths);
    written.make_folder();
    std::unique_ptr<disc::Progress> progress;
    if (sectors >= kProgressFromSectors)
        progress = std::make_unique<disc::Progress>(kTool, "extracting", sectors);
    // Notes are held back so they do not break into the progress line. They are printed after
    // finish().
    std::vector<std::string> notes; // said after the progress line
    std::size_t index = 0;
    for (const auto& session : layout.sessions)
        for (const cd::CdiTrackLayout& track : session) {
            const cd::TrackFile& file = files[index];
            const std::string& path = paths[index++];
            disc::AtomicOutputFile output(path);
            cd::extract_track(
                image, track, file, [&output](std::span<const std::uint8_t> data) { output.write(data); },
                [&progress](std::uint32_t done) {
                    if (progress)
                        progress->advance(done);
                });
            // A file that appeared meanwhile is someone's: never replaced.
            if (something_at(path))
                throw disc::file_error(path, "appeared while the track was written; it was left as it is");
            written.committing(path);
            output.commit();
            written.committed();
            // The LBA is widened to 64 bits before the addition, so it cannot wrap in 32 bits. For
            // example, a start of 11702 and 300 volume sectors give "from LBA 12002".
            if (file.left_out != 0)
                notes.push_back(std::string(kTool) + ": " + path + ": left out " +
                                disc::count_of(file.left_out, "mode 2 form 2 sector", "mode 2 form 2 sectors") +
                                " after the end of the ISO volume (from LBA " +
                                std::to_string(std::uint64_t{track.start_lba} + file.volume_sectors) +
                                "): they hold no file\n");
        }
    if (progress)
        progress->finish();
    written.keep();
    for (const std::string& note : notes)
        disc::write_info(note);
    // When the layout cannot be burnt, only a warning goes to stderr and stdout gets no recipe.
    // The summary is still printed.
    if (const std::string unburnable = cd::unburnable_reason(layout); !unburnable.empty())
        disc::write_stderr(std::string(kTool) + ": warning: no burn recipe: " + unburnable +
                           "; no burner writes these tracks to one disc\n");
    else
        disc::write_stdout(burn_recipe(layout, files, paths));
    disc::write_info(std::string(kTool) + ": wrote " +
                     disc::count_of(files.size(), "track file", "track files") + " into " + command.folder +
                     " (" + disc::megabytes(bytes) + ")\n");
    return 0;
}

} // namespace vorlix
