// What vorlix does: checks an ISO (and the music for audio tracks) and writes them as a
// self-booting two-session CDI image, in the audio/data or the data/data layout.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "cd/audio_file.h"
#include "cd/boot_check.h"
#include "cd/cd_layout.h"
#include "cd/cdi_descriptor.h"
#include "cd/iso_volume.h"
#include "cd/sector_pipeline.h"
#include "common/deferred_bytes.h"
#include "common/file_io.h"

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

// Where the capacity check places an ISO laid out for `start` in the layout of `options`.
[[nodiscard]] IsoPlace iso_place(const ConversionOptions& options, std::uint32_t start);

// The disc an ISO of `iso_sectors` sectors makes with the layout and music of `options`
// (`image_name`: the image file's base name, which the descriptor records).
[[nodiscard]] CdiDisc plan_cdi_disc(const ConversionOptions& options, std::uint32_t iso_sectors,
                                    const std::string& image_name, const std::string& volume_id);

// What a summary says about a planned disc (the boot report is left to the caller).
[[nodiscard]] ConversionResult describe_disc(const CdiDisc& disc, const ConversionOptions& options,
                                             std::uint64_t image_bytes);

class TrackWriter;

// Writes a planned disc into `output`, one pass from front to end: write_leading_tracks() (the
// music, or the silent track; the data track's pregap), then the ISO's sectors, either all from a
// file (read_iso) or as they come (write_iso, or iso_space and commit_iso to make them straight in
// the buffer), then finish() (the
// data/data layout's second session, from the first sectors it kept, and the descriptor). The
// ISO must be laid out for the disc's data track and hold exactly its sectors.
class CdiImageWriter {
  public:
    CdiImageWriter(disc::AtomicOutputFile& output, const CdiDisc& disc, const ConversionOptions& options);
    CdiImageWriter(const CdiImageWriter&) = delete;
    CdiImageWriter& operator=(const CdiImageWriter&) = delete;
    ~CdiImageWriter();

    void write_leading_tracks();
    void read_iso(disc::InputFile& input);
    void write_iso(std::span<const std::uint8_t> bytes);
    [[nodiscard]] std::span<std::uint8_t> iso_space();
    void commit_iso(std::size_t count);
    // In place of commit_iso: the next `count` bytes of the space are `source`'s from `offset`,
    // fetched by the thread that encodes them. False when they are needed now (the first sectors
    // of a data/data ISO, which its second session repeats): the caller fills the space itself.
    [[nodiscard]] bool defer_iso(const std::shared_ptr<disc::DeferredBytes>& source, std::uint64_t offset,
                                 std::size_t count);
    // Throws disc::Error naming `iso_name` when a data/data ISO has no descriptor set terminator
    // in the sectors session 2 repeats.
    void finish(const std::string& iso_name);

  private:
    [[nodiscard]] const CdiTrack& data_track() const; // the track the ISO's sectors go into
    [[nodiscard]] std::uint64_t kept_limit() const;

    const CdiDisc& disc_;
    const ConversionOptions& options_;
    std::unique_ptr<TrackWriter> tracks_;
    std::unique_ptr<DataTrackEncoder> iso_track_;
    std::vector<std::uint8_t> kept_; // data/data: the ISO's first sectors, for session 2
    std::uint8_t* space_ = nullptr;   // what iso_space() handed out last
    std::uint64_t iso_sectors_ = 0;   // taken so far
};

// Reads a data track's user data back from an image being written (not yet committed), by LBA.
[[nodiscard]] UserDataReader written_image_reader(disc::AtomicOutputFile& output, const CdiDisc& disc);

// Throws disc::Error with no file left at `dest_path` (an existing one stays as it was)
// when the ISO cannot boot, cannot be read, changes while it is read, or the image cannot be written.
ConversionResult convert_iso_to_cdi(const std::string& iso_path, const std::string& dest_path,
                                    const ConversionOptions& options = {});

} // namespace cd
