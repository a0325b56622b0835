/*
 * Turns the disc options the tools share into values, reports on the audio files, and words the
 * finished disc's layout. Each parser throws disc::UsageError naming the values it accepts.
 */
#include "cd/layout_options.h"

#include "common/console.h"
#include "common/error.h"

namespace cd {

namespace {

// "4:02": minutes and seconds of so many sectors.
std::string play_time(std::uint64_t sectors) {
    // Whole seconds, rounded down. Example: 242 seconds gives 242 / 60 = 4 minutes and 242 % 60 =
    // 2, which is below 10 and so gets a leading 0: "4:02".
    const std::uint64_t seconds = sectors / kSectorsPerSecond;
    const std::string tens = seconds % 60 < 10 ? "0" : "";
    return std::to_string(seconds / 60) + ":" + tens + std::to_string(seconds % 60);
}

} // namespace

DiscCapacity parse_capacity(const std::string& value) {
    // The list of choices is built while matching, so it is complete only when nothing matched,
    // the only time it is used.
    std::string choices;
    for (const DiscCapacity& capacity : kDiscCapacities) {
        if (std::to_string(capacity.minutes) == value)
            return capacity;
        // The first value gets no separator, the last " or ", and the others ", ".
        const bool last = &capacity == &kDiscCapacities.back();
        choices += (choices.empty() ? "" : last ? " or " : ", ") + std::to_string(capacity.minutes);
    }
    throw disc::UsageError("--capacity " + value + ": expected " + choices + " (minutes)");
}

DiscLayout parse_layout(const std::string& value) {
    if (value == "audio-data")
        return DiscLayout::audio_data;
    if (value == "data-data")
        return DiscLayout::data_data;
    throw disc::UsageError("--layout " + value + ": expected audio-data or data-data");
}

std::vector<AudioFile> inspect_audio(const std::string& tool, const std::vector<std::string>& paths) {
    // Every file is inspected before the first note is written, so if an inspection throws,
    // nothing has been printed yet.
    std::vector<AudioFile> audio;
    for (const std::string& path : paths)
        audio.push_back(inspect_audio_file(path));
    for (const AudioFile& file : audio) {
        for (const std::string& note : file.notes)
            disc::write_info(tool + ": " + file.path + ": " + note + "\n");
        if (file.is_padded_to_shortest())
            disc::write_info(tool + ": " + file.path + ": " + file.length_text() +
                             " long; padded with silence to 4 seconds, the shortest track a disc holds\n");
    }
    return audio;
}

std::string layout_summary(const ConversionResult& result) {
    const std::string data = "data track of " + std::to_string(result.iso_sectors) + " sectors at " +
                             std::to_string(result.iso_start);
    // In data/data the image is session 1 and a boot track of fixed size is session 2; otherwise
    // session 1 is audio.
    if (result.layout == DiscLayout::data_data)
        return "session 1 " + data + ", session 2 data track of " + std::to_string(kDataDataBootTrackSectors) +
               " sectors at " + std::to_string(result.boot_track_start) + " (data/data)";
    // With no audio tracks, session 1 is still named as audio, with no track range or play time.
    if (result.audio_tracks == 0)
        return "session 1 audio, session 2 " + data;
    // Example: 2 tracks give "audio tracks 1-2", 1 gives "audio track 1".
    const std::string tracks =
        result.audio_tracks == 1 ? "audio track 1" : "audio tracks 1-" + std::to_string(result.audio_tracks);
    return "session 1 " + tracks + " (" + play_time(result.audio_sectors) + "), session 2 " + data;
}

} // namespace cd
