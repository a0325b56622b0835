// What vorlix does: checks an ISO (and the music for audio tracks) and writes them as a
// self-booting two-session CDI image, in the audio/data or the data/data layout.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "cd/audio_file.h"
#include "cd/boot_check.h"
#include "cd/cd_layout.h"
#include "cd/iso_volume.h"

namespace cd {

struct ConversionResult {
    DiscLayout layout = DiscLayout::audio_data;
    std::uint32_t iso_sectors = 0;
    std::uint32_t iso_start = 0;         // the LBA of the ISO's first sector
    std::uint32_t boot_track_start = 0;  // the last session's data track (the ISO's, in audio/data)
    std::size_t audio_tracks = 0;        // from the music given; 0 with the silent track
    std::uint64_t audio_sectors = 0;     // of those tracks from index 1 on, padding included
    std::uint64_t image_bytes = 0;
    std::string volume_id;
    BootReport boot; // what a console will do with the image
};

struct ConversionOptions {
    unsigned threads = 0; // 0: chosen from the number of processors; 1: no thread is started
    DiscCapacity capacity = kDefaultDiscCapacity; // the CD-R the image must fit
    DiscLayout layout = DiscLayout::audio_data;
    // audio/data only: the music of tracks 1..N (none: one silent track), at most kMostAudioTracks.
    std::vector<AudioFile> audio;
    // Called with (sectors done, sectors in all) as the tracks are written.
    std::function<void(std::uint64_t, std::uint64_t)> progress;
};

// Where the ISO's first sector goes on the disc: the value to build it for (mkisofs -C 0,N).
// audio/data: after the audio tracks (after one silent 302-sector track without music, 11702);
// data/data: 0. Throws disc::Error naming the first audio file after which no data track fits on
// the disc.
[[nodiscard]] std::uint32_t iso_session_start(DiscLayout layout, std::span<const AudioFile> audio,
                                              DiscCapacity capacity = kDefaultDiscCapacity);

// How the capacity check places the ISO on the disc.
struct IsoPlace {
    std::uint64_t other_sectors = kBootSessionLba;      // the disc's sectors besides the ISO's
    std::string where = "after the first session";      // "(at most N after the first session)"
};

// Throws disc::Error "ISO: has N sectors and does not fit on an 80-minute disc ..." unless an ISO of
// `sectors` fits on a disc of that capacity with the rest of the layout; it names the larger ones that hold it.
void check_fits_on_disc(const std::string& iso_path, std::uint64_t sectors, DiscCapacity capacity,
                        const IsoPlace& place = {});

// Throws disc::Error with no file left at `dest_path` (an existing one stays as it was)
// when the ISO cannot boot, cannot be read, changes while it is read, or the image cannot be written.
ConversionResult convert_iso_to_cdi(const std::string& iso_path, const std::string& dest_path,
                                    const ConversionOptions& options = {});

} // namespace cd
