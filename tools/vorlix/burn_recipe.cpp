/*
 * Builds the text that --extract prints after it writes the track files: one comment line per
 * track, then one wodim command per session. burn_recipe walks layout.sessions in order twice, and
 * a running index pairs the n-th track across all sessions with files[n] and paths[n].
 * wodim_track_kind picks each track's options, track_description describes it, and shell_quoted
 * makes each path typeable. Every session after the first is preceded by a -msinfo query and a
 * note. Which note depends on that session's first track and on the layout kind.
 */
#include "burn_recipe.h"

#include <algorithm>

#include "cd/image_check.h"

namespace vorlix {

namespace {

// The writer device is fixed at /dev/sr0, and the recipe's heading tells the user to put their own
// writer there.
constexpr const char* kWodim = "wodim dev=/dev/sr0";

// The track options of wodim: raw audio in the byte order of the image (little-endian),
// mode 2 form 1 (CD-ROM XA) or mode 1 data.
const char* wodim_track_kind(const cd::CdiTrackLayout& track) {
    if (!track.is_data())
        return "-audio -swab";
    // Mode 2 gives -xa, and any other data mode gives -data.
    return track.mode == 2 ? "-xa" : "-data";
}

// The file's sectors: a data track's file may leave out the run-out after its ISO volume.
std::string track_description(const cd::CdiTrackLayout& track, const cd::TrackFile& file) {
    if (!track.is_data())
        return "audio, " + std::to_string(file.sectors) + " sectors (" + cd::minutes_seconds_frames(file.sectors) + ")";
    return std::string(track.mode == 2 ? "data (mode 2 form 1)" : "data (mode 1)") + ", " +
           std::to_string(file.sectors) + " sectors at LBA " + std::to_string(track.start_lba);
}

} // namespace

std::string shell_quoted(const std::string& path) {
    // A path is left bare only if it is non-empty and every character is a letter, a digit or one
    // of "/._-+,:@%". An empty path therefore becomes '', which still reaches the command as one
    // argument.
    const bool safe = !path.empty() && std::all_of(path.begin(), path.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               std::string_view("/._-+,:@%").find(c) != std::string_view::npos;
    });
    if (safe)
        return path;
    std::string quoted = "'";
    for (const char c : path)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// files and paths must hold at least one entry per track, in session order; the index into them is
// not bounds-checked.
std::string burn_recipe(const cd::CdiLayout& layout, const std::vector<cd::TrackFile>& files,
                        const std::vector<std::string>& paths) {
    std::string text;
    std::size_t index = 0;
    for (const auto& session : layout.sessions)
        for (const cd::CdiTrackLayout& track : session) {
            text += "# " + files[index].name + ": " + track_description(track, files[index]) + "\n";
            ++index;
        }
    text += "# To burn it on Linux, one session at a time (dev=/dev/sr0: your writer):\n";
    const cd::DiscLayoutKind kind = cd::layout_kind(layout);
    // The second pass restarts the index so that each command names the same file its comment line
    // described.
    index = 0;
    for (std::size_t s = 0; s < layout.sessions.size(); ++s) {
        const auto& session = layout.sessions[s];
        if (s != 0) {
            // The pair is the start LBA of the previous session's first track and of this
            // session's first track. For example, 150 and 11702 give "150,11702".
            const std::string msinfo =
                std::to_string(layout.sessions[s - 1].front().start_lba) + "," + std::to_string(session.front().start_lba);
            text += std::string(kWodim) + " -msinfo\n";
            // The note depends on the session. For an audio session the pair is only informative.
            // For data/data any value is fine, because the file refers back into session 1.
            // Otherwise the ISO was built for that exact start, so a different answer means stop.
            if (!session.front().is_data())
                text += "# the image puts session " + std::to_string(s + 1) + " at " + msinfo + "\n";
            else if (kind == cd::DiscLayoutKind::data_data)
                text += "# it prints where session 2 will start (the image says " + msinfo + "); any value will do: " +
                        files[index].name + " points into session 1\n";
            else
                text += "# it must print " + msinfo + ", where the image puts " + files[index].name +
                        " (an ISO is laid out for one sector); if it prints another, stop\n";
        }
        // -multi goes on every session but the last, so the disc stays open for the next one.
        std::string line = std::string(kWodim) + " -tao" + (s + 1 < layout.sessions.size() ? " -multi" : "");
        // current resets for each session, so each command names its first track's kind.
        const char* current = nullptr;
        for (const cd::CdiTrackLayout& track : session) {
            const char* kind_option = wodim_track_kind(track);
            // The kind is compared as text, and an option is only repeated when the kind changes.
            // For example, audio, audio, data gives "-audio -swab a b -xa c".
            if (current == nullptr || std::string_view(current) != kind_option) {
                line += ' ';
                line += kind_option;
            }
            current = kind_option;
            line += ' ';
            line += shell_quoted(paths[index++]);
        }
        text += line + "\n";
    }
    return text;
}

} // namespace vorlix
