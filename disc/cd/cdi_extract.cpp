/*
 * Turns the tracks of a parsed CDI layout into plain track files. track_files works out each
 * file's name and size, measuring a data track's ISO volume from its primary volume descriptor and
 * counting the mode 2 form 2 sectors past it. extract_track streams a track's sectors in chunks,
 * keeping of each stored sector its 2,352 audio bytes or its 2,048 bytes of user data. Both drop
 * form 2 sectors past the volume by the same rule, so the size track_files reports is what
 * extract_track writes.
 */
#include "cd/cdi_extract.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>

#include "cd/cd_layout.h"
#include "cd/iso_volume.h"
#include "cd/mode2_sector.h"
#include "common/byte_order.h"
#include "common/error.h"

namespace cd {

namespace {

// About 1 MiB of stored sectors per read: 1,048,576 / 2352 gives 445 sectors a chunk.
constexpr std::size_t kChunkBytes = 1024 * 1024;
// Submode bit 5 of a mode 2 subheader: form 2, 2,324 bytes of user data.
constexpr std::uint8_t kSubmodeForm2 = 0x20;
// The submode is the third byte of the subheader.
constexpr std::size_t kSubmodeOffset = 2;
// The little-endian half of the volume space size in a primary volume descriptor.
constexpr std::size_t kVolumeSpaceSizeField = 80;

// Pads to two digits: track 3 gives "03", and a three-digit number stays whole.
std::string two_digits(std::uint32_t number) {
    std::array<char, 16> text{};
    std::snprintf(text.data(), text.size(), "%02u", static_cast<unsigned>(number));
    return text.data();
}

// Where the subheader of a stored mode 2 sector starts, if the sector size stores one.
std::optional<std::size_t> subheader_offset(const CdiTrackLayout& track) {
    switch (track.stored_layout()) {
    case StoredSectorLayout::mode2:
        return 0;
    case StoredSectorLayout::raw_mode2:
        return kRawSyncSize + kRawHeaderSize;
    case StoredSectorLayout::user_data_only:
    case StoredSectorLayout::raw_mode1:
        break;
    }
    return std::nullopt;
}

// Whether the stored sector's subheader says mode 2 form 2.
bool is_form2(const std::uint8_t* sector, std::size_t subheader) {
    return (sector[subheader + kSubmodeOffset] & kSubmodeForm2) != 0;
}

// The sectors of a data track from index 1 on that its ISO volume covers. The volume space size
// counts from the session's start in our images, from LBA 0 in some multi-session ones: past the
// track's length, it is taken as the latter.
std::uint32_t volume_sectors(const ImageSource& image, const CdiTrackLayout& track) {
    // A track too short to reach the descriptor's sector holds no volume descriptor, so all of it
    // counts.
    if (track.length <= kPrimaryDescriptorSector)
        return track.length;
    std::vector<std::uint8_t> sector(track.sector_size);
    image.read_at(track.data_offset + (std::uint64_t{track.pregap} + kPrimaryDescriptorSector) * track.sector_size,
                  sector);
    const auto descriptor = std::span<const std::uint8_t>(sector).subspan(track.user_data_offset()).first<kIsoSectorSize>();
    // Without a primary volume descriptor the whole track is the volume, and nothing is left out.
    if (!is_primary_descriptor(descriptor))
        return track.length;
    const std::uint32_t space = disc::get_le32(descriptor.data() + kVolumeSpaceSizeField);
    // Each reading counts only when it gives at least kMinimumIsoSectors and no more than the
    // track: a 5000-sector track at LBA 11702 whose descriptor says 16702 fails the first and
    // gives 16702 − 11702 = 5000 by the second.
    if (space >= kMinimumIsoSectors && space <= track.length)
        return space;
    if (space >= track.start_lba && space - track.start_lba >= kMinimumIsoSectors &&
        space - track.start_lba <= track.length)
        return space - track.start_lba;
    // A size that fits neither reading falls back to the whole track.
    return track.length;
}

// How many mode 2 form 2 sectors lie past the volume, from index 1 on.
std::uint32_t form2_past_volume(const ImageSource& image, const CdiTrackLayout& track, std::size_t subheader,
                                std::uint32_t volume) {
    // Reads only the subheader of each sector from the volume's end to the track's end; a volume
    // that covers the whole track costs no read.
    std::uint32_t count = 0;
    std::array<std::uint8_t, kSubheaderSize> bytes{};
    for (std::uint32_t index = volume; index < track.length; ++index) {
        image.read_at(track.data_offset + (std::uint64_t{track.pregap} + index) * track.sector_size + subheader, bytes);
        if (is_form2(bytes.data(), 0))
            ++count;
    }
    return count;
}

} // namespace

std::vector<TrackFile> track_files(const ImageSource& image, const CdiLayout& layout) {
    std::vector<TrackFile> files;
    for (const auto& session : layout.sessions)
        for (const CdiTrackLayout& track : session) {
            // Audio needs all 2,352 bytes a sector, so smaller storage is refused before any file
            // is planned.
            if (!track.is_data() && track.sector_size < kRawSectorSize)
                throw disc::file_error(image.path, "track " + std::to_string(track.number) +
                                                       " is audio stored in " + std::to_string(track.sector_size) +
                                                       "-byte sectors, which hold no CD audio");
            TrackFile file;
            file.number = track.number;
            const bool audio = !track.is_data();
            file.name = "track" + two_digits(track.number) + (audio ? ".raw" : ".iso");
            file.volume_sectors = track.length;
            // Only a data track stored with a subheader is measured; audio and other data tracks
            // keep their whole length and leave nothing out.
            if (const std::optional<std::size_t> subheader = audio ? std::nullopt : subheader_offset(track)) {
                file.volume_sectors = volume_sectors(image, track);
                file.left_out = form2_past_volume(image, track, *subheader, file.volume_sectors);
            }
            file.sectors = track.length - file.left_out;
            // A 5000-sector data track with 3 form 2 sectors past its volume: 4997 sectors, 4997 ×
            // 2048 = 10,233,856 bytes.
            file.bytes = std::uint64_t{file.sectors} * (audio ? kRawSectorSize : kIsoSectorSize);
            files.push_back(std::move(file));
        }
    return files;
}

void extract_track(const ImageSource& image, const CdiTrackLayout& track, const TrackFile& file,
                   const std::function<void(std::span<const std::uint8_t>)>& write,
                   const std::function<void(std::uint32_t)>& sectors_done) {
    const std::size_t stored = track.sector_size;
    const std::size_t payload = track.is_data() ? kIsoSectorSize : kRawSectorSize;
    // Where the 2,048 user bytes start in a stored data sector; an audio sector is taken from its
    // first byte.
    const std::size_t at = track.is_data() ? track.user_data_offset() : 0;
    const std::optional<std::size_t> subheader = track.is_data() ? subheader_offset(track) : std::nullopt;
    const auto per_chunk = static_cast<std::uint32_t>(std::max<std::size_t>(1, kChunkBytes / stored));
    std::vector<std::uint8_t> in;
    std::vector<std::uint8_t> out;
    for (std::uint32_t done = 0; done < track.length;) {
        const std::uint32_t count = std::min(per_chunk, track.length - done);
        in.resize(std::size_t{count} * stored);
        // Starts at index 1: the pregap's stored sectors are skipped.
        image.read_at(track.data_offset + (std::uint64_t{track.pregap} + done) * stored, in);
        out.clear();
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint8_t* sector = in.data() + std::size_t{i} * stored;
            // Same test as form2_past_volume, so the sectors skipped here are the ones track_files
            // left out of the file's size.
            if (subheader && is_form2(sector, *subheader)) {
                if (done + i >= file.volume_sectors)
                    continue; // run-out after the volume: no file is there
                throw disc::file_error(image.path, "the sector at LBA " + std::to_string(track.start_lba + done + i) +
                                                       " of track " + std::to_string(track.number) +
                                                       " is mode 2 form 2 inside the ISO volume, whose data a "
                                                       "2048-byte track file cannot hold");
            }
            out.insert(out.end(), sector + at, sector + at + payload);
        }
        // A chunk whose sectors were all skipped is passed on empty; sectors_done counts sectors
        // read, skipped ones included.
        write(out);
        done += count;
        if (sectors_done)
            sectors_done(count);
    }
}

} // namespace cd
