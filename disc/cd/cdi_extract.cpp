#include "cd/cdi_extract.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>

#include "cd/cd_layout.h"
#include "cd/mode2_sector.h"
#include "common/error.h"

namespace cd {

namespace {

constexpr std::size_t kChunkBytes = 1024 * 1024;
// Submode bit 5 of a mode 2 subheader: form 2, 2,324 bytes of user data.
constexpr std::uint8_t kSubmodeForm2 = 0x20;
constexpr std::size_t kSubmodeOffset = 2;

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

} // namespace

std::vector<TrackFile> track_files(const std::string& image_path, const CdiLayout& layout) {
    std::vector<TrackFile> files;
    for (const auto& session : layout.sessions)
        for (const CdiTrackLayout& track : session) {
            if (!track.is_data() && track.sector_size < kRawSectorSize)
                throw disc::file_error(image_path, "track " + std::to_string(track.number) +
                                                       " is audio stored in " + std::to_string(track.sector_size) +
                                                       "-byte sectors, which hold no CD audio");
            const bool audio = !track.is_data();
            files.push_back({track.number, "track" + two_digits(track.number) + (audio ? ".raw" : ".iso"),
                             std::uint64_t{track.length} * (audio ? kRawSectorSize : kIsoSectorSize)});
        }
    return files;
}

void extract_track(const ImageSource& image, const CdiTrackLayout& track,
                   const std::function<void(std::span<const std::uint8_t>)>& write,
                   const std::function<void(std::uint32_t)>& sectors_done) {
    const std::size_t stored = track.sector_size;
    const std::size_t payload = track.is_data() ? kIsoSectorSize : kRawSectorSize;
    const std::size_t at = track.is_data() ? track.user_data_offset() : 0;
    const std::optional<std::size_t> subheader = track.is_data() ? subheader_offset(track) : std::nullopt;
    const auto per_chunk = static_cast<std::uint32_t>(std::max<std::size_t>(1, kChunkBytes / stored));
    std::vector<std::uint8_t> in;
    std::vector<std::uint8_t> out;
    for (std::uint32_t done = 0; done < track.length;) {
        const std::uint32_t count = std::min(per_chunk, track.length - done);
        in.resize(std::size_t{count} * stored);
        image.read_at(track.data_offset + (std::uint64_t{track.pregap} + done) * stored, in);
        out.resize(std::size_t{count} * payload);
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint8_t* sector = in.data() + std::size_t{i} * stored;
            if (subheader && (sector[*subheader + kSubmodeOffset] & kSubmodeForm2) != 0)
                throw disc::file_error(image.path, "the sector at LBA " + std::to_string(track.start_lba + done + i) +
                                                       " of track " + std::to_string(track.number) +
                                                       " is mode 2 form 2, whose data a 2048-byte track file "
                                                       "cannot hold");
            std::copy_n(sector + at, payload, out.begin() + static_cast<std::ptrdiff_t>(std::size_t{i} * payload));
        }
        write(out);
        done += count;
        if (sectors_done)
            sectors_done(count);
    }
}

} // namespace cd
