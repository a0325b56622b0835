/*
 * Converts an ISO, with optional audio files for the audio/data layout, into a CDI image.
 * convert_iso_to_cdi checks the inputs and the ISO, and plans the sessions and tracks, before any
 * output exists. It then drives CdiImageWriter in a fixed order: the leading tracks, then the
 * ISO's sectors (through read_iso, or through iso_space, commit_iso and defer_iso), then finish,
 * which writes the data/data boot track and the descriptor. TrackWriter writes the bytes and
 * counts sectors for progress. The output is committed only after the boot check and a last check
 * that the ISO did not change.
 */
#include "cd/cdi_converter.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "cd/audio_track_reader.h"
#include "cd/cd_layout.h"
#include "cd/cdi_descriptor.h"
#include "cd/ip_bin.h"
#include "cd/mode2_sector.h"
#include "cd/sector_pipeline.h"
#include "common/console.h"
#include "common/error.h"
#include "common/file_io.h"

namespace cd {

namespace {

using Sector = std::array<std::uint8_t, kIsoSectorSize>;

// Samples are copied about 1 MiB at a time.
constexpr std::size_t kAudioChunkSectors = 448;

// Splits on either slash kind; a path with neither is returned whole.
std::string base_name(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The capacities larger than `capacity` that `holds`, as "90 or 99"; empty when there is none.
std::string larger_capacities(DiscCapacity capacity, const std::function<bool(DiscCapacity)>& holds) {
    // Only capacities above `capacity` that pass `holds` are listed, in table order.
    std::vector<std::string> fitting;
    for (const DiscCapacity& other : kDiscCapacities)
        if (other.minutes > capacity.minutes && holds(other))
            fitting.push_back(std::to_string(other.minutes));
    std::string larger;
    for (std::size_t i = 0; i < fitting.size(); ++i)
        larger += (i == 0 ? "" : i + 1 == fitting.size() ? " or " : ", ") + fitting[i];
    return larger;
}

IsoSource iso_source(disc::InputFile& file) {
    // The reader holds `file` by reference; the IsoSource is usable only while that InputFile
    // lives.
    return IsoSource{file.path(), file.size(), [&file](std::uint64_t offset, std::span<std::uint8_t> buffer) {
                         file.read_at(offset, buffer);
                     }};
}

// An input must hold, when the image is complete, what it held when it was checked.
void check_unchanged(const disc::InputFile& file, const disc::FileStamp& stamp) {
    // The stamp was taken when the input was opened, so any change during conversion is caught
    // here.
    if (file.stamp() != stamp)
        throw disc::file_error(file.path(), "changed while it was being converted; run again when it is final");
}

// The ISO must be laid out for the place the layout gives it: every address in it counts from there.
void check_session_start(const IsoSource& iso, const PrimaryVolume& volume, std::uint32_t start,
                         const ConversionOptions& options) {
    // An ISO whose addresses match `start` passes quietly; otherwise the message below names a
    // fix.
    if (is_laid_out_for_session(iso, volume, start))
        return;
    const bool data_data = options.layout == DiscLayout::data_data;
    // The hint depends on the layout: data/data may also drop -C, audio/data with audio points to
    // --msinfo, and without audio nothing is added.
    const std::string build = "; build it with mkisofs -C 0," + std::to_string(start) +
                              (data_data                ? " (or without -C)"
                               : options.audio.empty() ? ""
                                                        : " (vorlix --msinfo with the same --audio files prints it)");
    // When no session start can be found at all, the error only says the ISO cannot boot;
    // otherwise it sets the sector found against the one expected.
    const std::optional<std::uint32_t> found = find_session_start(iso, volume);
    if (!found)
        throw disc::file_error(iso.path, "is not laid out for a session at sector " + std::to_string(start) +
                                             " and cannot boot" + build);
    const std::string place =
        data_data ? "the data/data layout puts it at sector 0"
                  : (options.audio.empty() ? "" : "after the audio tracks ") + std::string("the data track starts at sector ") +
                        std::to_string(start);
    throw disc::file_error(iso.path, "is laid out for a session at sector " + std::to_string(*found) + ", but " +
                                         place + build);
}

// Everything that makes an ISO unfit to boot is found here, before any output exists.
PrimaryVolume check_bootable_iso(const IsoSource& iso, std::uint32_t start, const ConversionOptions& options) {
    // Read first: the size check below needs the volume's sector count.
    const PrimaryVolume volume = read_primary_volume(iso);
    // A cut-short copy would boot into missing sectors; more sectors than the volume is padding.
    if (iso.sector_count() < volume.volume_space_size)
        throw disc::file_error(iso.path, "holds " + std::to_string(iso.sector_count()) +
                                             " sectors but its volume descriptor says " +
                                             std::to_string(volume.volume_space_size) +
                                             ": the image is incomplete");
    check_session_start(iso, volume, start, options);
    // Only the first 16 bytes are needed to test for the hardware id that begins an IP.BIN.
    std::array<std::uint8_t, 16> head{};
    iso.read_at(0, head);
    if (!starts_with_hardware_id(head))
        throw disc::file_error(iso.path, "holds no IP.BIN (its first sector does not start with \"" +
                                             std::string(kHardwareId) +
                                             "\") and cannot boot; inject one with bexil");
    if (iso.size % kIsoSectorSize != 0)
        throw disc::file_error(iso.path, "is " + disc::byte_count(iso.size) +
                                             ", not a whole number of 2048-byte sectors");
    // The room left for the ISO depends on what iso_place says sits before it on the disc.
    check_fits_on_disc(iso.path, iso.sector_count(), options.capacity, iso_place(options, start));
    return volume;
}

// The sectors session 2 of a data/data disc repeats: the system area and the volume descriptors
// from sector 16 up to and including the set terminator.
std::uint32_t repeated_sectors(const IsoSource& iso) {
    // The search stops at the boot track's length, because the copies must fit in that track.
    if (const std::optional<std::uint32_t> end = descriptor_set_end(iso, kDataDataBootTrackSectors))
        return *end;
    throw disc::file_error(iso.path, "has no volume descriptor set terminator within its first " +
                                         std::to_string(kDataDataBootTrackSectors) +
                                         " sectors; the data/data layout repeats the descriptors up to it");
}

// What a console reads from a data/data disc: session 2's track holds copies of the ISO's first
// `copies` sectors, then empty ones; session 1's track the whole ISO from LBA 0.
UserDataReader data_data_reader(const IsoSource& iso, const CdiTrack& boot_track, std::uint32_t copies) {
    // Holds `iso` and `boot_track` by reference, so both must outlive the reader. An LBA below the
    // ISO's sector count is read from the ISO itself, because session 1 starts at 0. An LBA inside
    // the boot track reads a copy for its first `copies` sectors and zeros after them. Any other
    // LBA returns false.
    return [&iso, &boot_track, copies](std::uint32_t lba, std::span<std::uint8_t, kIsoSectorSize> sector) {
        if (lba < iso.sector_count()) {
            iso.read_at(std::uint64_t{lba} * kIsoSectorSize, sector);
            return true;
        }
        // The lower bound is tested first, so the unsigned subtraction that follows cannot wrap.
        if (lba < boot_track.start_lba || lba - boot_track.start_lba >= boot_track.length)
            return false;
        const std::uint32_t index = lba - boot_track.start_lba;
        if (index < copies)
            iso.read_at(std::uint64_t{index} * kIsoSectorSize, sector);
        else
            std::fill(sector.begin(), sector.end(), std::uint8_t{0});
        return true;
    };
}

} // namespace

// Writes the tracks one after another, counting their sectors for the progress callback.
class TrackWriter {
  public:
    // One sector of zero user data is encoded once here and reused for every empty data sector.
    TrackWriter(disc::AtomicOutputFile& output, const ConversionOptions& options, std::uint64_t total)
        : output_(output), options_(options), total_(total) {
        const Sector zeros{};
        Mode2Form1Encoder encoder;
        encoder.encode(zeros, empty_data_sector_);
    }

    // The silent track of a disc without music: its pregap and its sectors, all zero.
    void silent_track(const CdiTrack& track) { output_.write_zeros(track.stored_bytes()); }

    // A silent pregap, the samples (converted unless they are CD audio), and silence to the
    // track's end; the file must be as it was inspected.
    void audio_track(const CdiTrack& track, const AudioFile& audio) {
        // The pregap is written as zero bytes and is not counted as progress.
        output_.write_zeros(std::uint64_t{track.pregap} * kRawSectorSize);
        AudioTrackReader reader(audio);
        audio_buffer_.resize(kAudioChunkSectors * kRawSectorSize); // one for all tracks
        std::uint64_t copied = 0;
        // Reads until the reader returns 0; each chunk advances progress by the whole sectors in
        // it.
        while (const std::size_t count = reader.read(audio_buffer_)) {
            output_.write(std::span(audio_buffer_).first(count));
            copied += count;
            advance(count / kRawSectorSize);
        }
        const std::uint64_t track_bytes = std::uint64_t{track.length} * kRawSectorSize;
        // Pads with zeros from the last sample to the track's end; this relies on the samples
        // never exceeding the track's length.
        output_.write_zeros(track_bytes - copied);
        advance(track.length - copied / kRawSectorSize);
        reader.finish();
    }

    // Mode 2 form 1 sectors of zero user data: a data track's pregap, or a track's padding.
    void empty_data_sectors(std::uint32_t count) {
        for (std::uint32_t i = 0; i < count; ++i)
            output_.write(empty_data_sector_);
    }

    // The ISO's sectors, encoded as they come.
    [[nodiscard]] std::unique_ptr<DataTrackEncoder> iso_track() {
        // The encoder reports finished sectors through advance; the thread count comes from the
        // options.
        return std::make_unique<DataTrackEncoder>(output_, [this](std::uint64_t done) { advance(done); },
                                                  PipelineOptions{options_.threads});
    }

    // The ISO's sectors read from a file, encoded.
    void iso_track_from(disc::InputFile& input, std::uint64_t sectors) {
        encode_data_track(
            input, 0, sectors, output_, [this](std::uint64_t done) { advance(done); },
            PipelineOptions{options_.threads});
    }

    // Sectors kept from the ISO, encoded.
    void kept_sectors(std::span<const std::uint8_t> sectors) {
        Mode2Form1Encoder encoder;
        std::array<std::uint8_t, kMode2SectorSize> sector{};
        // Only whole 2048-byte sectors are encoded; trailing bytes short of a sector are skipped.
        for (std::size_t at = 0; at + kIsoSectorSize <= sectors.size(); at += kIsoSectorSize) {
            encoder.encode(std::span<const std::uint8_t, kIsoSectorSize>(sectors.data() + at, kIsoSectorSize), sector);
            output_.write(sector);
        }
        advance(sectors.size() / kIsoSectorSize);
    }

    // Written as given, without encoding, and not counted as progress.
    void descriptor(std::span<const std::uint8_t> bytes) { output_.write(bytes); }

  private:
    // The callback gets the running total and the planned total, and only when `sectors` is
    // nonzero.
    void advance(std::uint64_t sectors) {
        done_ += sectors;
        if (options_.progress && sectors != 0)
            options_.progress(done_, total_);
    }

    disc::AtomicOutputFile& output_;
    // Held by reference: the options must outlive the writer.
    const ConversionOptions& options_;
    const std::uint64_t total_;
    std::uint64_t done_ = 0;
    std::array<std::uint8_t, kMode2SectorSize> empty_data_sector_{};
    std::vector<std::uint8_t> audio_buffer_;
};

// Says what sits before the ISO for the capacity check. For data/data this is the session gap plus
// the 300-sector boot track, even though the ISO starts at 0. Without audio the default place is
// used. With audio it is the data track's start.
IsoPlace iso_place(const ConversionOptions& options, std::uint32_t start) {
    if (options.layout == DiscLayout::data_data)
        return {kSessionGapSectors + kDataDataBootTrackSectors, "before the second session of the data/data layout"};
    if (options.audio.empty())
        return {};
    const std::size_t count = options.audio.size();
    return {start, "after the first session's " + (count == 1 ? std::string("audio track")
                                                                : std::to_string(count) + " audio tracks")};
}

// The start is recomputed after each audio track, so the error names the first file that leaves
// the data track fewer than kMinimumIsoSectors. One 1000-sector track ends session 1 at 1000, so
// the data track starts at 1000 + 11400 = 12400.
std::uint32_t iso_session_start(DiscLayout layout, std::span<const AudioFile> audio, DiscCapacity capacity) {
    if (layout == DiscLayout::data_data)
        return 0;
    if (audio.empty())
        return kBootSessionLba;
    std::vector<std::uint64_t> lengths;
    std::uint64_t start = 0;
    for (const AudioFile& file : audio) {
        lengths.push_back(file.sectors());
        start = next_session_start(audio_session_end(lengths));
        // The same test picks which larger discs to suggest in the error.
        const auto leaves_room = [start](DiscCapacity disc) { return start + kMinimumIsoSectors <= disc.sectors; };
        if (leaves_room(capacity))
            continue;
        const std::string larger = larger_capacities(capacity, leaves_room);
        throw disc::file_error(file.path, "with the audio tracks up to this one the data track would start at sector " +
                                              std::to_string(start) + ", leaving no room for it on " +
                                              disc_name(capacity) + " (" + std::to_string(capacity.sectors) +
                                              " sectors)" +
                                              (larger.empty() ? "" : "; --capacity " + larger + " allows larger discs"));
    }
    return static_cast<std::uint32_t>(start);
}

void check_fits_on_disc(const std::string& iso_path, std::uint64_t sectors, DiscCapacity capacity,
                        const IsoPlace& place) {
    // There are three outcomes: it fits, it fits only on a larger disc (which is named), or it
    // fits on none.
    const auto holds = [&](DiscCapacity disc) { return sectors <= disc.max_iso_sectors(place.other_sectors); };
    if (holds(capacity))
        return;
    // The table is smallest first, so the last entry is the largest disc.
    const DiscCapacity largest = kDiscCapacities.back();
    if (!holds(largest))
        throw disc::file_error(iso_path, "has " + std::to_string(sectors) + " sectors and does not fit on any disc (at most " +
                                             std::to_string(largest.max_iso_sectors(place.other_sectors)) + " " +
                                             place.where + " of " + disc_name(largest) + ")");
    throw disc::file_error(iso_path, "has " + std::to_string(sectors) + " sectors and does not fit on " +
                                         disc_name(capacity) + " (at most " +
                                         std::to_string(capacity.max_iso_sectors(place.other_sectors)) + " " +
                                         place.where + "); --capacity " + larger_capacities(capacity, holds) +
                                         " allows larger discs");
}

CdiDisc plan_cdi_disc(const ConversionOptions& options, std::uint32_t iso_sectors, const std::string& image_name,
                      const std::string& volume_id) {
    if (options.layout == DiscLayout::data_data)
        return data_data_disc(iso_sectors, image_name, volume_id, options.capacity);
    if (options.audio.empty())
        return audio_data_disc(iso_sectors, image_name, volume_id, options.capacity);
    // Lengths are narrowed to 32 bits for the planned disc.
    std::vector<std::uint32_t> audio_sectors;
    for (const AudioFile& audio : options.audio)
        audio_sectors.push_back(static_cast<std::uint32_t>(audio.sectors()));
    return audio_data_disc(audio_sectors, iso_sectors, image_name, volume_id, options.capacity);
}

ConversionResult describe_disc(const CdiDisc& disc, const ConversionOptions& options, std::uint64_t image_bytes) {
    // In data/data the ISO is session 1's first track; otherwise it is the last session's first
    // track. boot_track_start always takes the last session's first track.
    const CdiTrack& iso_track = options.layout == DiscLayout::data_data ? disc.sessions.front().tracks.front()
                                                                       : disc.sessions.back().tracks.front();
    ConversionResult result;
    result.layout = options.layout;
    result.iso_sectors = iso_track.length;
    result.iso_start = iso_track.start_lba;
    result.boot_track_start = disc.sessions.back().tracks.front().start_lba;
    result.audio_tracks = options.audio.size();
    for (const AudioFile& audio : options.audio)
        result.audio_sectors += audio.sectors();
    result.image_bytes = image_bytes;
    result.volume_id = disc.volume_id;
    return result;
}

// Planned progress counts the audio sectors, the ISO's sectors and, for data/data, the boot track;
// pregaps and the silent track are not counted.
CdiImageWriter::CdiImageWriter(disc::AtomicOutputFile& output, const CdiDisc& disc, const ConversionOptions& options)
    : disc_(disc), options_(options) {
    const bool data_data = options.layout == DiscLayout::data_data;
    const ConversionResult planned = describe_disc(disc, options, 0);
    const std::uint64_t total = planned.audio_sectors + planned.iso_sectors +
                                (data_data ? disc.sessions.back().tracks.front().length : 0);
    tracks_ = std::make_unique<TrackWriter>(output, options, total);
}

CdiImageWriter::~CdiImageWriter() = default;

const CdiTrack& CdiImageWriter::data_track() const {
    return options_.layout == DiscLayout::data_data ? disc_.sessions.front().tracks.front()
                                                    : disc_.sessions.back().tracks.front();
}

// Must run before any ISO sectors: session 1's audio tracks (or the silent track when there is no
// audio), then the data track's pregap. In data/data only that pregap is written.
void CdiImageWriter::write_leading_tracks() {
    const CdiTrack& iso_track = data_track();
    if (options_.layout == DiscLayout::audio_data) {
        const std::vector<CdiTrack>& music = disc_.sessions.front().tracks;
        if (options_.audio.empty())
            tracks_->silent_track(music.front());
        for (std::size_t i = 0; i < options_.audio.size(); ++i)
            tracks_->audio_track(music[i], options_.audio[i]);
    }
    tracks_->empty_data_sectors(iso_track.pregap);
}

void CdiImageWriter::read_iso(disc::InputFile& input) {
    // The ISO is given once, either from a file here or through the streamed calls; a second path
    // is refused.
    if (iso_track_ || iso_sectors_ != 0)
        throw disc::Error("internal error: the data track is written twice");
    const CdiTrack& iso_track = data_track();
    if (options_.layout == DiscLayout::data_data) {
        // In data/data the first min(300, length) sectors are kept for the boot track's copies.
        kept_.resize(std::min<std::size_t>(kDataDataBootTrackSectors, iso_track.length) * kIsoSectorSize);
        input.read_at(0, kept_);
    }
    tracks_->iso_track_from(input, iso_track.length);
    iso_sectors_ = iso_track.length;
}

// Creates the encoder on first use and remembers where the free space starts, so that commit_iso
// can copy kept bytes from it.
std::span<std::uint8_t> CdiImageWriter::iso_space() {
    if (!iso_track_)
        iso_track_ = tracks_->iso_track();
    const std::span<std::uint8_t> space = iso_track_->free_space();
    space_ = space.data();
    return space;
}

std::uint64_t CdiImageWriter::kept_limit() const {
    // In data/data this is 300 × 2048 = 614400 bytes; in other layouts nothing is kept.
    return options_.layout == DiscLayout::data_data
               ? std::uint64_t{kDataDataBootTrackSectors} * kIsoSectorSize
               : 0;
}

bool CdiImageWriter::defer_iso(const std::shared_ptr<disc::DeferredBytes>& source, std::uint64_t offset,
                               std::size_t count) {
    // Deferred bytes are not copied into kept_, so deferral is refused until the whole prefix is
    // kept; the caller must then write those bytes through iso_space.
    if (kept_.size() < kept_limit())
        return false;
    iso_track_->commit_deferred(source, offset, count);
    iso_sectors_ = iso_track_->sectors_taken();
    return true;
}

void CdiImageWriter::commit_iso(std::size_t count) {
    const std::uint64_t kept_limit = this->kept_limit();
    if (kept_.size() < kept_limit) {
        // Keeps only what is still missing: with 614000 bytes kept and 2048 committed, 400 are
        // kept.
        const auto keep = static_cast<std::size_t>(std::min<std::uint64_t>(count, kept_limit - kept_.size()));
        kept_.insert(kept_.end(), space_, space_ + keep);
    }
    iso_track_->commit(count);
    iso_sectors_ = iso_track_->sectors_taken();
}

void CdiImageWriter::write_iso(std::span<const std::uint8_t> bytes) {
    // Fills the encoder's free space chunk by chunk until every byte is committed.
    while (!bytes.empty()) {
        const std::span<std::uint8_t> space = iso_space();
        const std::size_t count = std::min(space.size(), bytes.size());
        std::copy_n(bytes.begin(), count, space.begin());
        commit_iso(count);
        bytes = bytes.subspan(count);
    }
}

void CdiImageWriter::finish(const std::string& iso_name) {
    const bool data_data = options_.layout == DiscLayout::data_data;
    const CdiTrack& iso_track = data_track();
    // Every data track sector must have arrived, whichever way the ISO was supplied.
    if (iso_sectors_ != iso_track.length)
        throw disc::Error("internal error: " + std::to_string(iso_sectors_) +
                          " sectors given for a data track of " + std::to_string(iso_track.length));
    if (iso_track_) {
        // Flushed before the boot track, so that its sectors come after the ISO's in the file.
        iso_track_->finish();
        iso_track_.reset();
    }
    if (data_data) {
        // An IsoSource over the kept bytes, so that the same terminator search used on the input
        // runs on the copy.
        const IsoSource kept{iso_name, kept_.size(), [this](std::uint64_t offset, std::span<std::uint8_t> buffer) {
                                 std::copy_n(kept_.begin() + static_cast<std::ptrdiff_t>(offset), buffer.size(),
                                             buffer.begin());
                             }};
        const std::uint32_t copies = repeated_sectors(kept);
        const CdiTrack& boot_track = disc_.sessions.back().tracks.front();
        // The boot track is its pregap, then `copies` encoded sectors, then empty sectors to its
        // length.
        tracks_->empty_data_sectors(boot_track.pregap);
        tracks_->kept_sectors(std::span<const std::uint8_t>(kept_).first(std::size_t{copies} * kIsoSectorSize));
        tracks_->empty_data_sectors(boot_track.length - copies);
    }
    // The descriptor is the last thing written.
    tracks_->descriptor(build_cdi_descriptor(disc_));
}

UserDataReader written_image_reader(disc::AtomicOutputFile& output, const CdiDisc& disc) {
    struct Stored {
        const CdiTrack* track;
        std::uint64_t offset; // of the track's first stored sector
    };
    // Each track's file offset is the sum of the stored bytes of all the tracks before it, in
    // session order.
    std::vector<Stored> tracks;
    std::uint64_t offset = 0;
    for (const CdiSession& session : disc.sessions)
        for (const CdiTrack& track : session.tracks) {
            tracks.push_back({&track, offset});
            offset += track.stored_bytes();
        }
    // The reader holds `output` by reference, and the track pointers point into `disc`, so both
    // must outlive it. Only mode 2 tracks are searched.
    return [&output, tracks](std::uint32_t lba, std::span<std::uint8_t, kIsoSectorSize> sector) {
        for (const Stored& stored : tracks) {
            const CdiTrack& track = *stored.track;
            if (track.mode != TrackMode::mode2 || lba < track.start_lba || lba - track.start_lba >= track.length)
                continue;
            // Stored sectors begin with the pregap: with a pregap of 150, the LBA start + 2 is
            // stored sector 152, at offset + 152 × 2336 + the user data offset.
            const std::uint64_t index = std::uint64_t{track.pregap} + (lba - track.start_lba);
            output.read_at(stored.offset + index * kMode2SectorSize + kMode2UserDataOffset, sector);
            return true;
        }
        return false;
    };
}

ConversionResult convert_iso_to_cdi(const std::string& iso_path, const std::string& dest_path,
                                    const ConversionOptions& options) {
    // Both option checks fail before any file is touched.
    if (options.layout == DiscLayout::data_data && !options.audio.empty())
        throw disc::Error("the data/data layout has no audio tracks");
    if (options.audio.size() > kMostAudioTracks)
        throw disc::Error("at most " + std::to_string(kMostAudioTracks) + " audio tracks fit on a disc");
    // By identity: the same ISO under another spelling or through a link would be lost too.
    std::vector<disc::ToolInput> inputs{{iso_path, "the ISO"}};
    for (const AudioFile& audio : options.audio)
        inputs.push_back({audio.path, "an audio track's file"});
    // Refuses a destination that is one of the inputs.
    disc::check_output_destination(dest_path, inputs);
    const std::uint32_t start = iso_session_start(options.layout, options.audio, options.capacity);
    disc::InputFile input(iso_path);
    const disc::FileStamp stamp = input.stamp();
    const IsoSource iso = iso_source(input);
    const PrimaryVolume volume = check_bootable_iso(iso, start, options);
    const auto iso_sectors = static_cast<std::uint32_t>(iso.sector_count());
    const bool data_data = options.layout == DiscLayout::data_data;
    // The terminator is found before any output is opened, so a missing terminator leaves nothing
    // behind.
    const std::uint32_t copies = data_data ? repeated_sectors(iso) : 0;
    const CdiDisc disc = plan_cdi_disc(options, iso_sectors, base_name(dest_path), volume.volume_id);
    const CdiTrack& boot_track = disc.sessions.back().tracks.front();

    // Nothing appears at dest_path until commit; a throw before it leaves no image.
    disc::AtomicOutputFile output(dest_path);
    CdiImageWriter writer(output, disc, options);
    writer.write_leading_tracks();
    writer.read_iso(input);
    writer.finish(iso_path);
    ConversionResult result = describe_disc(disc, options, output.position());
    // For data/data the boot session is read from the ISO through data_data_reader, not from the
    // written image.
    result.boot = data_data ? check_boot_session(data_data_reader(iso, boot_track, copies), boot_track.start_lba)
                            : check_iso_boot(iso, start);
    // Checked after writing, so that the image holds what the checks saw.
    check_unchanged(input, stamp);
    output.commit();
    return result;
}

} // namespace cd
