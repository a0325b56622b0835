// vorlix --extract: each track of a CDI image as a file a burning program takes: an audio
// track as raw CD audio (2,352 bytes a sector, 16-bit little-endian stereo, as the image stores
// it), a data track as the 2,048 bytes of user data of each sector (an ISO). Both from index 1
// on: the pregaps are the burner's to write.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "cd/cdi_reader.h"

namespace cd {

struct TrackFile {
    std::uint32_t number = 0;  // the track's number on the disc, from 1
    std::string name;          // "track01.raw", "track02.iso"
    std::uint32_t sectors = 0; // the sectors the file holds
    std::uint64_t bytes = 0;   // the file's size
    // A data track: the sectors from index 1 on that its ISO volume covers (the whole track when
    // it holds no volume descriptor, or one that runs past its end). Past them, mode 2 form 2
    // sectors (the run-out some writers put after the volume, holding no file) are left out of
    // the file; inside them, one is refused.
    std::uint32_t volume_sectors = 0;
    std::uint32_t left_out = 0; // mode 2 form 2 sectors past the volume, not in the file
};

// The file of each track, in order; reads the volume descriptor and the subheaders past the
// volume of each data track. Throws disc::Error naming the image for a track no such file can
// hold (audio stored in fewer than 2,352 bytes a sector).
[[nodiscard]] std::vector<TrackFile> track_files(const ImageSource& image, const CdiLayout& layout);

// Writes `file` of `track` to `write` in pieces of about 1 MiB and calls `sectors_done` after
// each with the track's sectors read. Throws disc::Error naming the image for a mode 2 form 2
// sector (whose user data is not 2,048 bytes) inside the ISO volume.
void extract_track(const ImageSource& image, const CdiTrackLayout& track, const TrackFile& file,
                   const std::function<void(std::span<const std::uint8_t>)>& write,
                   const std::function<void(std::uint32_t)>& sectors_done = {});

} // namespace cd
