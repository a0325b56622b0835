/*
 * Reads a CDI image's trailer and descriptor into a CdiLayout and answers questions about that
 * layout. read_cdi_layout takes the version and the descriptor's size from the last 8 bytes, loads
 * the descriptor and walks its session and track blocks through DescriptorCursor, whose every read
 * is bounds-checked. read_track_block refuses blocks that cannot be right. The loop gives each
 * track its number and its byte offset, tracks being stored back to back from byte 0 in descriptor
 * order. The lookups after it read no sectors, and ends_as_cdi_image and holds_iso_volume probe
 * what a file is without throwing.
 */
#include "cd/cdi_reader.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "cd/boot_check.h"
#include "cd/cd_layout.h"
#include "cd/iso_volume.h"
#include "cd/mode2_sector.h"
#include "common/byte_order.h"
#include "common/console.h"
#include "common/error.h"

namespace cd {

namespace {

constexpr std::size_t kTrailerSize = 8; // u32 version, u32 descriptor size
// The 2.x and 3.0 layouts keep the descriptor's offset, not its size, in the trailer and
// shape their track blocks differently; they are named when refused.
constexpr std::uint32_t kCdiVersion2 = 0x80000004u;
constexpr std::uint32_t kCdiVersion3 = 0x80000005u;
// Far more than any real descriptor (a few hundred bytes a track): a bigger one is damage.
constexpr std::uint64_t kLargestDescriptor = 4u * 1024 * 1024;
// The upper bound read_cdi_layout accepts for the session count; zero is refused as well.
constexpr std::size_t kLargestSessionCount = 99;

// The bytes cdi_descriptor.cpp writes at the start of every track block; a block without them is
// refused.
constexpr std::array<std::uint8_t, 12> kBlockMarker{0xFF, 0xFF, 0x00, 0x00, 0x01, 0x00,
                                                    0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF};
constexpr std::uint32_t kMediumMarker = 0x80000000u;
constexpr std::size_t kSessionBlockSize = 15;
constexpr std::size_t kSessionTrackCount = 1; // u16 inside the session block

// Track block fields after the name; F (the name length) is added to each.
constexpr std::size_t kFieldNameLength = 0x10;
constexpr std::size_t kFieldMediumMarker = 0x24;
constexpr std::size_t kFieldIndexCount = 0x30;
constexpr std::size_t kFieldPregap = 0x32;
constexpr std::size_t kFieldLength = 0x36;
// A count of CD-Text blocks; read_track_block refuses any track where it is not 0.
constexpr std::size_t kFieldCdTextBlocks = 0x3A;
constexpr std::size_t kFieldMode = 0x40;
constexpr std::size_t kFieldStartLba = 0x50;
constexpr std::size_t kFieldTotalLength = 0x54;
constexpr std::size_t kFieldSizeCode = 0x68;
constexpr std::size_t kTrackBlockSize = 0xEC;
// Only tracks with a pregap (index 0) and index 1 are accepted.
constexpr std::uint16_t kIndexCount = 2;

// Nothing an image describes can be larger than the largest disc vorlix knows; what a
// descriptor declares beyond it is damage, refused before any sector is read.
constexpr DiscCapacity kLargestDisc = kDiscCapacities.back();
// Track 1's pregap is stored but lies before LBA 0, outside the disc's capacity.
constexpr std::uint64_t kMostStoredSectors = std::uint64_t{kLargestDisc.sectors} + kPregapSectors;

std::string largest_disc_text() {
    return "the largest disc (" + std::to_string(kLargestDisc.minutes) + " minutes, " +
           std::to_string(kLargestDisc.sectors) + " sectors)";
}

std::string hex32(std::uint32_t value) {
    std::array<char, 16> text{};
    std::snprintf(text.data(), text.size(), "0x%08X", static_cast<unsigned>(value));
    return text.data();
}

// Reads the descriptor's fields; every read is checked against the descriptor's end.
class DescriptorCursor {
  public:
    // Holds a reference to the path, so the cursor must not outlive the caller's string.
    DescriptorCursor(const std::string& path, std::span<const std::uint8_t> bytes) : path_(path), bytes_(bytes) {}

    [[nodiscard]] std::size_t position() const { return at_; }
    // Tests the offset first and then the count against what is left, so offset + count is never
    // formed and cannot wrap past the check.
    void need(std::size_t offset, std::size_t count, const char* what) const {
        if (offset > bytes_.size() || count > bytes_.size() - offset)
            throw disc::file_error(path_, std::string("the descriptor ends inside ") + what +
                                              ": the image is damaged or cut short");
    }
    [[nodiscard]] const std::uint8_t* at(std::size_t offset, std::size_t count, const char* what) const {
        need(offset, count, what);
        return bytes_.data() + offset;
    }
    [[nodiscard]] std::uint8_t u8(std::size_t offset, const char* what) const { return *at(offset, 1, what); }
    [[nodiscard]] std::uint16_t u16(std::size_t offset, const char* what) const {
        return disc::get_le16(at(offset, 2, what));
    }
    [[nodiscard]] std::uint32_t u32(std::size_t offset, const char* what) const {
        return disc::get_le32(at(offset, 4, what));
    }
    // The position moves only after the whole span is checked, so a failed advance leaves it where
    // it was.
    void advance(std::size_t count, const char* what) {
        need(at_, count, what);
        at_ += count;
    }

  private:
    const std::string& path_;
    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
};

// Codes 0 to 4 are the known sizes; a higher one is refused here rather than reaching
// sector_size_of's fallback to 2352.
std::uint32_t sector_size_for_code(std::uint32_t code, const std::string& path, const std::string& which) {
    if (code > static_cast<std::uint32_t>(SectorSizeCode::bytes2448))
        throw disc::file_error(path, which + " has an unknown sector size code " + std::to_string(code));
    return sector_size_of(static_cast<SectorSizeCode>(code));
}

CdiTrackLayout read_track_block(DescriptorCursor& cursor, const std::string& path, std::uint32_t session,
                                std::size_t number) {
    const std::string which = "track " + std::to_string(number);
    const std::size_t block = cursor.position();
    const char* what = "a track block";
    const std::uint8_t* marker = cursor.at(block, kBlockMarker.size(), what);
    if (!std::equal(kBlockMarker.begin(), kBlockMarker.end(), marker))
        throw disc::file_error(path, "the descriptor's block of " + which + " does not start with its marker");
    // The name's length is read first because every later offset depends on it; the whole block,
    // 0xEC + f bytes, is then checked once before any field after the name is read.
    const std::size_t f = cursor.u8(block + kFieldNameLength, what);
    const std::size_t b = block + f; // fields after the name
    cursor.need(block, kTrackBlockSize + f, what);
    if (cursor.u32(b + kFieldMediumMarker, what) != kMediumMarker)
        throw disc::file_error(path, "the descriptor's block of " + which + " lacks its 0x80000000 marker");
    if (cursor.u16(b + kFieldIndexCount, what) != kIndexCount)
        throw disc::file_error(path, which + " has " + std::to_string(cursor.u16(b + kFieldIndexCount, what)) +
                                         " indexes; only tracks with a pregap and index 1 are supported");
    if (cursor.u32(b + kFieldCdTextBlocks, what) != 0)
        throw disc::file_error(path, which + " carries CD-Text, which is not supported");

    CdiTrackLayout track;
    track.session = session;
    track.mode = cursor.u32(b + kFieldMode, what);
    if (track.mode > 2)
        throw disc::file_error(path, which + " has an unknown track mode " + std::to_string(track.mode));
    track.sector_size = sector_size_for_code(cursor.u32(b + kFieldSizeCode, what), path, which);
    track.pregap = cursor.u32(b + kFieldPregap, what);
    track.length = cursor.u32(b + kFieldLength, what);
    track.start_lba = cursor.u32(b + kFieldStartLba, what);
    const std::uint32_t total_length = cursor.u32(b + kFieldTotalLength, what);
    // Summed in 64 bits, so a pregap and length whose sum would wrap a u32 cannot match a small
    // total.
    if (std::uint64_t{track.pregap} + track.length != total_length)
        throw disc::file_error(path, which + "'s lengths disagree (pregap " + std::to_string(track.pregap) +
                                         " + " + std::to_string(track.length) + " sectors, total " +
                                         std::to_string(total_length) + "): the descriptor is damaged");
    // stored_layout takes any 2336-byte track as mode 2 storage with a subheader, which a mode 1
    // sector lacks.
    if (track.mode == 1 && track.sector_size == kMode2SectorSize)
        throw disc::file_error(path, which + " stores mode 1 sectors in 2336 bytes, which is not supported");
    if (track.end_lba() > kLargestDisc.sectors)
        throw disc::file_error(path, which + " ends at LBA " + std::to_string(track.end_lba()) + ", past the end of " +
                                         largest_disc_text() + ": the descriptor is damaged");
    // Before LBA 0 a disc holds only the first track's pregap, from LBA -150 (00:00:00) on.
    const std::int64_t earliest = number == 1 ? -std::int64_t{kPregapSectors} : 0;
    if (track.first_lba() < earliest)
        throw disc::file_error(path, which + "'s pregap of " + std::to_string(track.pregap) +
                                         " sectors would start at LBA " + std::to_string(track.first_lba()) +
                                         (number == 1 ? ", before LBA -150, where a disc begins"
                                                      : ", before LBA 0 (only track 1's pregap lies before it)") +
                                         ": the descriptor is damaged");
    // The cursor moves past the block only after every check passed.
    cursor.advance(kTrackBlockSize + f, what);
    return track;
}

// "game.iso" -> "game.cdi": the image to suggest for an ISO.
std::string cdi_name_for(const std::string& iso_path) {
    const std::size_t name = iso_path.find_last_of("/\\:") + 1; // 0 when there is no folder part
    const std::size_t dot = iso_path.rfind('.');
    // A dot counts only after the last separator: "dir.v/game" gives "dir.v/game.cdi", "game.iso"
    // gives "game.cdi".
    const bool has_extension = dot != std::string::npos && dot > name;
    return (has_extension ? iso_path.substr(0, dot) : iso_path) + ".cdi";
}

} // namespace

// Treats the file as a plain ISO of 2048-byte sectors; a file smaller than the smallest ISO is not
// read at all.
bool holds_iso_volume(const ImageSource& image) {
    if (image.size < std::uint64_t{kMinimumIsoSectors} * kIsoSectorSize)
        return false;
    std::array<std::uint8_t, kIsoSectorSize> sector{};
    image.read_at(std::uint64_t{kPrimaryDescriptorSector} * kIsoSectorSize, sector);
    return is_primary_descriptor(sector);
}

// The trailer tests of read_cdi_layout without the throws, and the 2.x and 3.0 versions, which
// read_cdi_layout refuses by name, count as CDI here.
bool ends_as_cdi_image(const ImageSource& image) {
    if (image.size < kTrailerSize)
        return false;
    std::array<std::uint8_t, kTrailerSize> trailer{};
    image.read_at(image.size - kTrailerSize, trailer);
    const std::uint32_t version = disc::get_le32(trailer.data());
    const std::uint32_t descriptor_size = disc::get_le32(trailer.data() + 4);
    const bool known = is_supported_cdi_version(version) || version == kCdiVersion2 || version == kCdiVersion3;
    return known && descriptor_size >= kTrailerSize && descriptor_size <= image.size &&
           descriptor_size <= kLargestDescriptor;
}

// Chosen by size first: 2048 bytes is user data only and 2336 is mode 2 with a subheader, whatever
// the mode; any other size is a raw sector, mode 1 when the track says so, raw mode 2 otherwise.
StoredSectorLayout CdiTrackLayout::stored_layout() const {
    if (sector_size == kIsoSectorSize)
        return StoredSectorLayout::user_data_only;
    if (sector_size == kMode2SectorSize)
        return StoredSectorLayout::mode2;
    return mode == 1 ? StoredSectorLayout::raw_mode1 : StoredSectorLayout::raw_mode2;
}

// Skips what the stored sector keeps before its user data: the subheader, sync and header, or
// both, by the layout above.
std::size_t CdiTrackLayout::user_data_offset() const {
    switch (stored_layout()) {
    case StoredSectorLayout::user_data_only:
        return 0;
    case StoredSectorLayout::mode2:
        return kSubheaderSize;
    case StoredSectorLayout::raw_mode1:
        return kRawSyncSize + kRawHeaderSize;
    case StoredSectorLayout::raw_mode2:
        return kRawSyncSize + kRawHeaderSize + kSubheaderSize;
    }
    return 0;
}

bool is_supported_cdi_version(std::uint32_t version) {
    return version == kCdiVersion;
}

CdiLayout read_cdi_layout(const ImageSource& image) {
    const std::string& path = image.path;
    if (image.size < kTrailerSize)
        throw disc::file_error(path, "is " + disc::byte_count(image.size) + ", too short for a CDI image");
    std::array<std::uint8_t, kTrailerSize> trailer{};
    image.read_at(image.size - kTrailerSize, trailer);
    CdiLayout layout;
    layout.version = disc::get_le32(trailer.data());
    const std::uint32_t descriptor_size = disc::get_le32(trailer.data() + 4);
    // Versions 2.x and 3.0 are refused by name before the general test.
    if (layout.version == kCdiVersion2 || layout.version == kCdiVersion3)
        throw disc::file_error(path, "unsupported CDI version " + hex32(layout.version) +
                                         " (only version " + hex32(kCdiVersion) + " images can be checked)");
    if (!is_supported_cdi_version(layout.version)) {
        // A file whose last bytes name no CDI version but that holds an ISO volume gets the vorlix
        // command to convert it instead.
        if (holds_iso_volume(image))
            throw disc::file_error(path, "is an ISO 9660 image, not a CDI image; make a CDI image of it with vorlix " +
                                             command_word(path) + " " + command_word(cdi_name_for(path)));
        throw disc::file_error(path, "is not a CDI image, or is cut short: its last 8 bytes name no CDI version "
                                     "(found " + hex32(layout.version) + ")");
    }
    if (descriptor_size < kTrailerSize || descriptor_size > image.size || descriptor_size > kLargestDescriptor)
        throw disc::file_error(path, "its descriptor size " + std::to_string(descriptor_size) +
                                         " does not fit in the file: the image is damaged");
    // The size counts the trailer, so the descriptor starts that many bytes before the end and its
    // body is descriptor_size − 8 bytes.
    layout.descriptor_offset = image.size - descriptor_size;
    std::vector<std::uint8_t> bytes(descriptor_size - kTrailerSize);
    image.read_at(layout.descriptor_offset, bytes);

    DescriptorCursor cursor(path, bytes);
    // Readers take the first two bytes as the session count, each session block's second and
    // third as its track count.
    const std::uint16_t session_count = cursor.u16(0, "the session count");
    if (session_count == 0 || session_count > kLargestSessionCount)
        throw disc::file_error(path, "its descriptor names " + std::to_string(session_count) +
                                         " sessions: the image is damaged");
    // One byte only: the writer stores the count in one byte, and the first session block starts
    // at byte 1.
    cursor.advance(1, "the session count");
    std::uint64_t data_offset = 0;
    std::uint64_t stored_sectors = 0;
    std::size_t track_number = 1;
    for (std::uint32_t session = 0; session < session_count; ++session) {
        // The track count is a u16 at byte 1 of the session block; the whole 15 bytes are then
        // skipped.
        const std::uint16_t track_count = cursor.u16(cursor.position() + kSessionTrackCount, "a session block");
        cursor.advance(kSessionBlockSize, "a session block");
        if (track_count == 0)
            throw disc::file_error(path, "session " + std::to_string(session + 1) + " has no tracks");
        std::vector<CdiTrackLayout> tracks;
        for (std::uint16_t t = 0; t < track_count; ++t) {
            CdiTrackLayout track = read_track_block(cursor, path, session, track_number);
            track.number = static_cast<std::uint32_t>(track_number);
            // The running total is checked before the offset grows, so a descriptor claiming
            // absurd lengths fails here.
            stored_sectors += track.total_length();
            if (stored_sectors > kMostStoredSectors)
                throw disc::file_error(path, "its tracks store " + std::to_string(stored_sectors) +
                                                 " sectors or more, more than " + largest_disc_text() +
                                                 " holds: the descriptor is damaged");
            // A 302-sector audio track with a 150-sector pregap at 2352 bytes takes 452 × 2352 =
            // 1,063,104 bytes, and the next track starts at that byte.
            track.data_offset = data_offset;
            data_offset += track.stored_bytes();
            // A track's sectors may not reach into the descriptor; a cut-short file fails here.
            if (data_offset > layout.descriptor_offset)
                throw disc::file_error(path, "track " + std::to_string(track_number) + "'s sectors end at byte " +
                                                 std::to_string(data_offset) + ", past the descriptor at byte " +
                                                 std::to_string(layout.descriptor_offset) +
                                                 ": the image is cut short or damaged");
            tracks.push_back(track);
            ++track_number;
        }
        layout.sessions.push_back(std::move(tracks));
    }
    return layout;
}

// The pregap counts as part of the track; the first match in descriptor order is returned.
const CdiTrackLayout* track_holding(const CdiLayout& layout, std::uint32_t lba) {
    for (const auto& session : layout.sessions)
        for (const CdiTrackLayout& track : session)
            if (track.first_lba() <= std::int64_t{lba} && std::int64_t{lba} < std::int64_t{track.start_lba} + track.length)
                return &track;
    return nullptr;
}

// The first data track of the last session, where the converter puts the boot track in both
// layouts; null when that session has none.
const CdiTrackLayout* boot_track(const CdiLayout& layout) {
    if (layout.sessions.empty())
        return nullptr;
    for (const CdiTrackLayout& track : layout.sessions.back())
        if (track.is_data())
            return &track;
    return nullptr;
}

// Two non-empty sessions with a data track first in session 2; session 1 all audio gives
// audio/data, all data gives data/data, a mix gives other.
DiscLayoutKind layout_kind(const CdiLayout& layout) {
    if (layout.sessions.size() != 2 || layout.sessions[0].empty() || layout.sessions[1].empty() ||
        !layout.sessions[1].front().is_data())
        return DiscLayoutKind::other;
    const auto& first = layout.sessions[0];
    if (std::none_of(first.begin(), first.end(), [](const CdiTrackLayout& t) { return t.is_data(); }))
        return DiscLayoutKind::audio_data;
    if (std::all_of(first.begin(), first.end(), [](const CdiTrackLayout& t) { return t.is_data(); }))
        return DiscLayoutKind::data_data;
    return DiscLayoutKind::other;
}

const char* layout_kind_name(DiscLayoutKind kind) {
    switch (kind) {
    case DiscLayoutKind::audio_data:
        return "audio/data";
    case DiscLayoutKind::data_data:
        return "data/data";
    case DiscLayoutKind::other:
        break;
    }
    return "other";
}

// The largest end of any track, 0 for an empty layout.
std::uint64_t disc_end_lba(const CdiLayout& layout) {
    std::uint64_t end = 0;
    for (const auto& session : layout.sessions)
        for (const CdiTrackLayout& track : session)
            end = std::max(end, track.end_lba());
    return end;
}

// One pass sorts each track against the LBA: holding it (pregap included), ending at or before it,
// or starting after it; without a holder, the nearest tracks on each side decide what the gap is.
DiscPlace place_of(const CdiLayout& layout, std::uint64_t lba) {
    DiscPlace place;
    const CdiTrackLayout* before = nullptr; // the track that ends last at or before lba
    const CdiTrackLayout* after = nullptr;  // the track that starts first after lba
    for (const auto& session : layout.sessions)
        for (const CdiTrackLayout& track : session) {
            if (track.first_lba() <= static_cast<std::int64_t>(lba) && lba < track.end_lba()) {
                // A data track wins where a damaged descriptor lets tracks overlap: it is what reads.
                if (place.track == nullptr || (track.is_data() && !place.track->is_data())) {
                    place.kind = track.is_data() ? DiscPlace::Kind::data_track : DiscPlace::Kind::audio_track;
                    place.track = &track;
                }
            } else if (track.end_lba() <= lba) {
                // `before` keeps the track that ends latest, `after` the one that starts earliest.
                if (before == nullptr || track.end_lba() > before->end_lba())
                    before = &track;
            } else if (after == nullptr || track.first_lba() < after->first_lba()) {
                after = &track;
            }
        }
    if (place.track != nullptr)
        return place;
    if (after == nullptr) {
        place.kind = DiscPlace::Kind::past_the_end;
    } else if (before != nullptr && before->session < after->session) {
        place.kind = DiscPlace::Kind::between_sessions;
        place.session_before = before->session;
    } else {
        place.kind = DiscPlace::Kind::between_tracks;
    }
    return place;
}

std::string describe_place(const CdiLayout& layout, const DiscPlace& place) {
    switch (place.kind) {
    case DiscPlace::Kind::data_track:
        return "in data track " + std::to_string(place.track->number);
    case DiscPlace::Kind::audio_track:
        return "in audio track " + std::to_string(place.track->number);
    case DiscPlace::Kind::between_sessions:
        return "in the gap between sessions " + std::to_string(place.session_before + 1) + " and " +
               std::to_string(place.session_before + 2);
    case DiscPlace::Kind::between_tracks:
        return "in no track of the image";
    case DiscPlace::Kind::past_the_end:
        break;
    }
    // Past the end: the message recomputes the disc's end from the layout.
    return "past the end of the image (its last track ends before LBA " + std::to_string(disc_end_lba(layout)) + ")";
}

} // namespace cd
