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

std::string base_name(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The capacities larger than `capacity` that `holds`, as "90 or 99"; empty when there is none.
std::string larger_capacities(DiscCapacity capacity, const std::function<bool(DiscCapacity)>& holds) {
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
    return IsoSource{file.path(), file.size(), [&file](std::uint64_t offset, std::span<std::uint8_t> buffer) {
                         file.read_at(offset, buffer);
                     }};
}

// An input must hold, when the image is complete, what it held when it was checked.
void check_unchanged(const disc::InputFile& file, const disc::FileStamp& stamp) {
    if (file.stamp() != stamp)
        throw disc::file_error(file.path(), "changed while it was being converted; run again when it is final");
}

// The ISO must be laid out for the place the layout gives it: every address in it counts from there.
void check_session_start(const IsoSource& iso, const PrimaryVolume& volume, std::uint32_t start,
                         const ConversionOptions& options) {
    if (is_laid_out_for_session(iso, volume, start))
        return;
    const bool data_data = options.layout == DiscLayout::data_data;
    const std::string build = "; build it with mkisofs -C 0," + std::to_string(start) +
                              (data_data                ? " (or without -C)"
                               : options.audio.empty() ? ""
                                                        : " (vorlix --msinfo with the same --audio files prints it)");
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

IsoPlace iso_place(const ConversionOptions& options, std::uint32_t start) {
    if (options.layout == DiscLayout::data_data)
        return {kSessionGapSectors + kDataDataBootTrackSectors, "before the second session of the data/data layout"};
    if (options.audio.empty())
        return {};
    const std::size_t count = options.audio.size();
    return {start, "after the first session's " + (count == 1 ? std::string("audio track")
                                                                : std::to_string(count) + " audio tracks")};
}

// Everything that makes an ISO unfit to boot is found here, before any output exists.
PrimaryVolume check_bootable_iso(const IsoSource& iso, std::uint32_t start, const ConversionOptions& options) {
    const PrimaryVolume volume = read_primary_volume(iso);
    // A cut-short copy would boot into missing sectors; more sectors than the volume is padding.
    if (iso.sector_count() < volume.volume_space_size)
        throw disc::file_error(iso.path, "holds " + std::to_string(iso.sector_count()) +
                                             " sectors but its volume descriptor says " +
                                             std::to_string(volume.volume_space_size) +
                                             ": the image is incomplete");
    check_session_start(iso, volume, start, options);
    std::array<std::uint8_t, 16> head{};
    iso.read_at(0, head);
    if (!starts_with_hardware_id(head))
        throw disc::file_error(iso.path, "holds no IP.BIN (its first sector does not start with \"" +
                                             std::string(kHardwareId) +
                                             "\") and cannot boot; inject one with bexil");
    if (iso.size % kIsoSectorSize != 0)
        throw disc::file_error(iso.path, "is " + disc::byte_count(iso.size) +
                                             ", not a whole number of 2048-byte sectors");
    check_fits_on_disc(iso.path, iso.sector_count(), options.capacity, iso_place(options, start));
    return volume;
}

// The sectors session 2 of a data/data disc repeats: the system area and the volume descriptors
// from sector 16 up to and including the set terminator.
std::uint32_t repeated_sectors(const IsoSource& iso) {
    if (const std::optional<std::uint32_t> end = descriptor_set_end(iso, kDataDataBootTrackSectors))
        return *end;
    throw disc::file_error(iso.path, "has no volume descriptor set terminator within its first " +
                                         std::to_string(kDataDataBootTrackSectors) +
                                         " sectors; the data/data layout repeats the descriptors up to it");
}

// Writes the tracks one after another, counting their sectors for the progress callback.
class TrackWriter {
  public:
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
        output_.write_zeros(std::uint64_t{track.pregap} * kRawSectorSize);
        AudioTrackReader reader(audio);
        audio_buffer_.resize(kAudioChunkSectors * kRawSectorSize); // one for all tracks
        std::uint64_t copied = 0;
        while (const std::size_t count = reader.read(audio_buffer_)) {
            output_.write(std::span(audio_buffer_).first(count));
            copied += count;
            advance(count / kRawSectorSize);
        }
        const std::uint64_t track_bytes = std::uint64_t{track.length} * kRawSectorSize;
        output_.write_zeros(track_bytes - copied);
        advance(track.length - copied / kRawSectorSize);
        reader.finish();
    }

    // Mode 2 form 1 sectors of zero user data: a data track's pregap, or a track's padding.
    void empty_data_sectors(std::uint32_t count) {
        for (std::uint32_t i = 0; i < count; ++i)
            output_.write(empty_data_sector_);
    }

    // The first `sectors` sectors of the ISO, encoded.
    void iso_sectors(disc::InputFile& input, std::uint64_t sectors) {
        input.seek(0);
        encode_data_track(input, sectors, output_, [this](std::uint64_t done) { advance(done); },
                          PipelineOptions{options_.threads});
    }

  private:
    void advance(std::uint64_t sectors) {
        done_ += sectors;
        if (options_.progress && sectors != 0)
            options_.progress(done_, total_);
    }

    disc::AtomicOutputFile& output_;
    const ConversionOptions& options_;
    const std::uint64_t total_;
    std::uint64_t done_ = 0;
    std::array<std::uint8_t, kMode2SectorSize> empty_data_sector_{};
    std::vector<std::uint8_t> audio_buffer_;
};

// What a console reads from a data/data disc: session 2's track holds copies of the ISO's first
// `copies` sectors, then empty ones; session 1's track the whole ISO from LBA 0.
UserDataReader data_data_reader(const IsoSource& iso, const CdiTrack& boot_track, std::uint32_t copies) {
    return [&iso, &boot_track, copies](std::uint32_t lba, std::span<std::uint8_t, kIsoSectorSize> sector) {
        if (lba < iso.sector_count()) {
            iso.read_at(std::uint64_t{lba} * kIsoSectorSize, sector);
            return true;
        }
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
    const auto holds = [&](DiscCapacity disc) { return sectors <= disc.max_iso_sectors(place.other_sectors); };
    if (holds(capacity))
        return;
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

ConversionResult convert_iso_to_cdi(const std::string& iso_path, const std::string& dest_path,
                                    const ConversionOptions& options) {
    if (options.layout == DiscLayout::data_data && !options.audio.empty())
        throw disc::Error("the data/data layout has no audio tracks");
    if (options.audio.size() > kMostAudioTracks)
        throw disc::Error("at most " + std::to_string(kMostAudioTracks) + " audio tracks fit on a disc");
    // By identity: the same ISO under another spelling or through a link would be lost too.
    std::vector<disc::ToolInput> inputs{{iso_path, "the ISO"}};
    for (const AudioFile& audio : options.audio)
        inputs.push_back({audio.path, "an audio track's file"});
    disc::check_output_destination(dest_path, inputs);
    const std::uint32_t start = iso_session_start(options.layout, options.audio, options.capacity);
    disc::InputFile input(iso_path);
    const disc::FileStamp stamp = input.stamp();
    const IsoSource iso = iso_source(input);
    const PrimaryVolume volume = check_bootable_iso(iso, start, options);
    const auto iso_sectors = static_cast<std::uint32_t>(iso.sector_count());
    const bool data_data = options.layout == DiscLayout::data_data;
    const std::uint32_t copies = data_data ? repeated_sectors(iso) : 0;

    std::vector<std::uint32_t> audio_sectors;
    for (const AudioFile& audio : options.audio)
        audio_sectors.push_back(static_cast<std::uint32_t>(audio.sectors()));
    const CdiDisc disc =
        data_data ? data_data_disc(iso_sectors, base_name(dest_path), volume.volume_id, options.capacity)
        : audio_sectors.empty()
            ? audio_data_disc(iso_sectors, base_name(dest_path), volume.volume_id, options.capacity)
            : audio_data_disc(audio_sectors, iso_sectors, base_name(dest_path), volume.volume_id, options.capacity);
    const CdiTrack& boot_track = disc.sessions.back().tracks.front();

    ConversionResult result;
    result.layout = options.layout;
    result.iso_sectors = iso_sectors;
    result.iso_start = start;
    result.boot_track_start = boot_track.start_lba;
    result.audio_tracks = options.audio.size();
    for (const std::uint32_t sectors : audio_sectors)
        result.audio_sectors += sectors;
    result.volume_id = volume.volume_id;

    disc::AtomicOutputFile output(dest_path);
    TrackWriter writer(output, options, result.audio_sectors + iso_sectors + (data_data ? boot_track.length : 0));
    if (data_data) {
        const CdiTrack& iso_track = disc.sessions.front().tracks.front();
        writer.empty_data_sectors(iso_track.pregap);
        writer.iso_sectors(input, iso_sectors);
        writer.empty_data_sectors(boot_track.pregap);
        writer.iso_sectors(input, copies);
        writer.empty_data_sectors(boot_track.length - copies);
    } else {
        const std::vector<CdiTrack>& music = disc.sessions.front().tracks;
        if (options.audio.empty())
            writer.silent_track(music.front());
        for (std::size_t i = 0; i < options.audio.size(); ++i)
            writer.audio_track(music[i], options.audio[i]);
        writer.empty_data_sectors(boot_track.pregap);
        writer.iso_sectors(input, iso_sectors);
    }
    output.write(build_cdi_descriptor(disc));
    result.image_bytes = output.position();
    result.boot = data_data ? check_boot_session(data_data_reader(iso, boot_track, copies), boot_track.start_lba)
                            : check_iso_boot(iso, start);
    check_unchanged(input, stamp);
    output.commit();
    return result;
}

} // namespace cd
