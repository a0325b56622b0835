/*
 * Plans the two disc layouts vorlix writes and turns a planned disc into the descriptor that
 * closes a CDI image. audio_data_disc and data_data_disc fill a CdiDisc with its sessions, its
 * tracks' start LBAs and its end. build_cdi_descriptor then walks the sessions in order and
 * appends everything through one DescriptorWriter: each session's block followed by a block per
 * track, an empty session block, the disc block, the version and the descriptor's size. Track
 * blocks and the disc block begin with the same head from put_block_head, whose fields after the
 * image name shift by the name's length.
 */
#include "cd/cdi_descriptor.h"

#include <algorithm>
#include <array>

#include "cd/cd_layout.h"
#include "common/byte_order.h"

namespace cd {

namespace {

// Copied at the start of every track block and of the disc block's head; read_cdi_layout refuses a
// track block that does not start with these same bytes.
constexpr std::array<std::uint8_t, 12> kBlockMarker{0xFF, 0xFF, 0x00, 0x00, 0x01, 0x00,
                                                    0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF};
// ansi_name stops at this many output bytes, so the name's length fits the single byte
// put_block_head stores it in.
constexpr std::size_t kLongestImageName = 255;
constexpr std::uint32_t kMediumMarker = 0x80000000u;
constexpr std::uint16_t kMediumTypeCd = 0x0098;
// Every track is written with a pregap and index 1; the reader refuses any other index count.
constexpr std::uint16_t kIndexCount = 2;
constexpr std::size_t kSessionBlockSize = 15;

// Offsets inside a track block after the name; F (the name length) is added to each.
constexpr std::size_t kAfterName = 0x11;
constexpr std::size_t kFieldTwo = 0x1C;
constexpr std::size_t kFieldMediumMarker = 0x24;
constexpr std::size_t kFieldCapacity = 0x28;
constexpr std::size_t kFieldMediumType = 0x2E;
constexpr std::size_t kFieldIndexCount = 0x30;
constexpr std::size_t kFieldPregap = 0x32;
constexpr std::size_t kFieldLength = 0x36;
constexpr std::size_t kFieldMode = 0x40;
constexpr std::size_t kFieldSession = 0x48;
constexpr std::size_t kFieldTrack = 0x4C;
constexpr std::size_t kFieldStartLba = 0x50;
constexpr std::size_t kFieldTotalLength = 0x54;
constexpr std::size_t kFieldSizeCode = 0x68;
constexpr std::size_t kFieldControl = 0x6C;
constexpr std::size_t kFieldTotalLengthAgain = 0x71;
constexpr std::size_t kFieldMarkerFF8 = 0x8A;
constexpr std::size_t kFieldAudioFormat = 0x92;
constexpr std::size_t kFieldMarkerFF4 = 0xD0;
constexpr std::size_t kFieldSessionType = 0xE0;
constexpr std::size_t kFieldNotLast = 0xE6;
constexpr std::size_t kFieldNextSession = 0xE8;
// A track block is 0xEC bytes plus the name: the last field, the u32 at 0xE8, ends exactly at
// 0xEC.
constexpr std::size_t kTrackBlockSize = 0xEC;
// put_block_head writes up to kFieldMediumType + 2 = 0x30 past the name, so this head is exactly
// that part of a track block.
constexpr std::size_t kDiscHeadSize = 0x30; // the track-block-shaped start of the disc block

constexpr std::uint32_t kControlAudio = 0;
constexpr std::uint32_t kControlData = 4;

// A mode 2 form 1 track as the container stores it, after a 150-sector pregap.
CdiTrack data_track(std::uint32_t start_lba, std::uint32_t sectors) {
    // The start LBA is index 1's; the 150 pregap sectors are stored before it in 2336-byte form,
    // so the track takes (150 + sectors) × 2336 bytes of the image.
    return CdiTrack{TrackMode::mode2, SectorSizeCode::bytes2336, kPregapSectors, sectors, start_lba, kControlData};
}

// The file name as an 8-bit text: readers skip it, so anything outside ASCII becomes '_'.
std::string ansi_name(const std::string& utf8) {
    std::string name;
    for (std::size_t i = 0; i < utf8.size() && name.size() < kLongestImageName; ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        // ASCII bytes are kept; a UTF-8 lead byte becomes one '_' and its continuation bytes
        // (10xxxxxx) are dropped, so "é.cdi" (bytes C3 A9 then ".cdi") becomes "_.cdi".
        if (c < 0x80)
            name += static_cast<char>(c);
        else if ((c & 0xC0) != 0x80)
            name += '_';
    }
    return name;
}

class DescriptorWriter {
  public:
    // Appends `count` zero bytes and returns where they start; the pointer is good only until the
    // next grow, since the vector may move, so each put_ function fills its block before growing
    // again.
    std::uint8_t* grow(std::size_t count) {
        const std::size_t at = bytes_.size();
        bytes_.resize(at + count, 0);
        return bytes_.data() + at;
    }
    void u8(std::uint8_t value) { *grow(1) = value; }
    void u32(std::uint32_t value) { disc::put_le32(grow(4), value); }
    void text(const std::string& value) {
        std::uint8_t* p = grow(value.size());
        std::copy(value.begin(), value.end(), p);
    }
    std::vector<std::uint8_t> take() { return std::move(bytes_); }
    [[nodiscard]] std::size_t size() const { return bytes_.size(); }

  private:
    std::vector<std::uint8_t> bytes_;
};

// Marker, track count, name and the medium fields shared by track blocks and the disc block.
void put_block_head(std::uint8_t* block, const std::string& name, std::size_t track_count,
                    std::uint32_t capacity_sectors) {
    // The name's length goes into one byte at 0x10 and the name starts at 0x11; every field set
    // after it is offset by that length.
    std::copy(kBlockMarker.begin(), kBlockMarker.end(), block);
    block[0x0F] = static_cast<std::uint8_t>(track_count);
    block[0x10] = static_cast<std::uint8_t>(name.size());
    std::copy(name.begin(), name.end(), block + kAfterName);
    std::uint8_t* after = block + name.size();
    disc::put_le32(after + kFieldTwo, 2);
    disc::put_le32(after + kFieldMediumMarker, kMediumMarker);
    disc::put_le32(after + kFieldCapacity, capacity_sectors);
    disc::put_le16(after + kFieldMediumType, kMediumTypeCd);
}

// The track count goes into byte 1 and byte 2 stays zero, so the reader's u16 at byte 1 gives the
// same count for counts below 256.
void put_session_block(DescriptorWriter& out, std::size_t track_count) {
    std::uint8_t* block = out.grow(kSessionBlockSize);
    block[1] = static_cast<std::uint8_t>(track_count);
    block[9] = 1;
    block[13] = 0xFF;
    block[14] = 0xFF;
}

struct TrackPlace {
    std::uint32_t session;
    std::uint32_t track_in_session;
    bool last_in_session;
    SessionType session_type;
    std::uint32_t next_session_lba; // only for the last track of a session
};

void put_track_block(DescriptorWriter& out, const std::string& name, std::size_t disc_tracks,
                     std::uint32_t capacity_sectors, const CdiTrack& track, const TrackPlace& place) {
    // The block starts zero-filled, so any field not set below is written as 0.
    std::uint8_t* block = out.grow(kTrackBlockSize + name.size());
    put_block_head(block, name, disc_tracks, capacity_sectors);
    std::uint8_t* after = block + name.size();
    disc::put_le16(after + kFieldIndexCount, kIndexCount);
    disc::put_le32(after + kFieldPregap, track.pregap);
    disc::put_le32(after + kFieldLength, track.length);
    disc::put_le32(after + kFieldMode, static_cast<std::uint32_t>(track.mode));
    disc::put_le32(after + kFieldSession, place.session);
    disc::put_le32(after + kFieldTrack, place.track_in_session);
    disc::put_le32(after + kFieldStartLba, track.start_lba);
    disc::put_le32(after + kFieldTotalLength, track.total_length());
    disc::put_le32(after + kFieldSizeCode, static_cast<std::uint32_t>(track.size_code));
    disc::put_le32(after + kFieldControl, track.control);
    disc::put_le32(after + kFieldTotalLengthAgain, track.total_length());
    std::fill_n(after + kFieldMarkerFF8, 8, 0xFF);
    for (const auto& [index, value] : {std::pair{0, 1u}, {1, 0x80u}, {2, 2u}, {3, 0x10u}, {4, 44100u}})
        disc::put_le32(after + kFieldAudioFormat + 4 * static_cast<std::size_t>(index), value);
    std::fill_n(after + kFieldMarkerFF4, 4, 0xFF);
    // Only a session's last track records the session's type and where the next session starts;
    // the others mark themselves not last and carry a fixed value in place of an LBA.
    if (place.last_in_session) {
        after[kFieldSessionType] = static_cast<std::uint8_t>(place.session_type);
        after[kFieldNotLast] = 0;
        disc::put_le32(after + kFieldNextSession, place.next_session_lba);
    } else {
        after[kFieldNotLast] = 1;
        disc::put_le32(after + kFieldNextSession, 0xFFFF0000u);
    }
}

void put_disc_block(DescriptorWriter& out, const CdiDisc& disc, const std::string& name) {
    std::uint8_t* head = out.grow(kDiscHeadSize + name.size());
    put_block_head(head, name, disc.track_count(), disc.capacity_sectors);
    out.u32(disc.disc_end_lba);
    // Cut to 255 bytes so its length fits the byte written before it; a shorter id is kept whole.
    const std::string volume = disc.volume_id.substr(0, 255);
    out.u8(static_cast<std::uint8_t>(volume.size()));
    out.text(volume);
    out.u8(0);
    out.u32(1);
    out.u32(1);
    out.grow(13); // EAN
    out.u32(0);   // EAN valid
    out.u32(0);   // CD-Text length
    out.grow(8);
}

} // namespace

// A value outside the enum falls through to 2352; read_cdi_layout refuses codes above 4 before
// calling this.
std::uint32_t sector_size_of(SectorSizeCode code) {
    switch (code) {
    case SectorSizeCode::bytes2048:
        return 2048;
    case SectorSizeCode::bytes2336:
        return 2336;
    case SectorSizeCode::bytes2352:
        return 2352;
    case SectorSizeCode::bytes2368:
        return 2368;
    case SectorSizeCode::bytes2448:
        return 2448;
    }
    return 2352;
}

std::size_t CdiDisc::track_count() const {
    std::size_t count = 0;
    for (const CdiSession& session : sessions)
        count += session.tracks.size();
    return count;
}

CdiDisc audio_data_disc(std::span<const std::uint32_t> audio_sectors, std::uint32_t iso_sectors,
                        const std::string& image_name, const std::string& volume_id, DiscCapacity capacity) {
    CdiDisc disc;
    disc.image_name = image_name;
    disc.volume_id = volume_id;
    CdiSession music{SessionType::audio, {}};
    std::uint64_t session_end = 0;
    for (const std::uint32_t sectors : audio_sectors) {
        // Track 1 starts at LBA 0 with its pregap before it; each later one starts 150 sectors
        // after the previous one ends: lengths 302 and 1000 give 0..301 and 452..1451, with
        // session_end 1452.
        const std::uint64_t start = music.tracks.empty() ? 0 : session_end + kPregapSectors;
        music.tracks.push_back(CdiTrack{TrackMode::audio, SectorSizeCode::bytes2352, kPregapSectors, sectors,
                                        static_cast<std::uint32_t>(start), kControlAudio});
        session_end = start + sectors;
    }
    // next_session_start (cd_layout.h) gives the second session's LBA from where the music ends;
    // after one silent 302-sector track it is 11702.
    const auto data_start = static_cast<std::uint32_t>(next_session_start(session_end));
    disc.sessions.push_back(std::move(music));
    disc.sessions.push_back(CdiSession{SessionType::cd_rom_xa, {data_track(data_start, iso_sectors)}});
    // The disc ends with the ISO's last sector; build_cdi_descriptor takes this as the last
    // session's next-session LBA.
    disc.disc_end_lba = data_start + iso_sectors;
    disc.capacity_sectors = capacity.sectors;
    return disc;
}

CdiDisc audio_data_disc(std::uint32_t iso_sectors, const std::string& image_name, const std::string& volume_id,
                        DiscCapacity capacity) {
    const std::array<std::uint32_t, 1> silence{kAudioTrackSectors};
    return audio_data_disc(silence, iso_sectors, image_name, volume_id, capacity);
}

CdiDisc data_data_disc(std::uint32_t iso_sectors, const std::string& image_name, const std::string& volume_id,
                       DiscCapacity capacity) {
    CdiDisc disc;
    disc.image_name = image_name;
    disc.volume_id = volume_id;
    // Session 2 starts where next_session_start puts it after an ISO of iso_sectors at LBA 0.
    const auto boot_start = static_cast<std::uint32_t>(next_session_start(iso_sectors));
    disc.sessions.push_back(CdiSession{SessionType::cd_rom_xa, {data_track(0, iso_sectors)}});
    disc.sessions.push_back(CdiSession{SessionType::cd_rom_xa, {data_track(boot_start, kDataDataBootTrackSectors)}});
    disc.disc_end_lba = boot_start + kDataDataBootTrackSectors;
    disc.capacity_sectors = capacity.sectors;
    return disc;
}

std::vector<std::uint8_t> build_cdi_descriptor(const CdiDisc& disc) {
    const std::string name = ansi_name(disc.image_name);
    DescriptorWriter out;
    // One byte; the reader takes a u16 here, whose high byte is byte 0 of the first session block,
    // which put_session_block leaves zero.
    out.u8(static_cast<std::uint8_t>(disc.sessions.size()));
    for (std::size_t s = 0; s < disc.sessions.size(); ++s) {
        const CdiSession& session = disc.sessions[s];
        put_session_block(out, session.tracks.size());
        // Each session's last track points at the next session's first track; the last session, or
        // one followed by an empty session, points at the disc's end, so the silent-track
        // audio/data disc gives 11702, then 11702 + ISO sectors.
        const std::uint32_t next_session_lba =
            s + 1 < disc.sessions.size() && !disc.sessions[s + 1].tracks.empty()
                ? disc.sessions[s + 1].tracks.front().start_lba
                : disc.disc_end_lba;
        for (std::size_t t = 0; t < session.tracks.size(); ++t) {
            const bool last = t + 1 == session.tracks.size();
            put_track_block(out, name, disc.track_count(), disc.capacity_sectors, session.tracks[t],
                            TrackPlace{static_cast<std::uint32_t>(s), static_cast<std::uint32_t>(t), last,
                                       session.type, next_session_lba});
        }
    }
    // An empty session block closes the list; read_cdi_layout stops after the counted sessions and
    // reads neither it nor the disc block.
    put_session_block(out, 0);
    put_disc_block(out, disc, name);
    out.u32(kCdiVersion);
    // The size counts from the session count byte to the end, this u32 included (hence + 4); the
    // reader steps back that many bytes from the file's end to find the descriptor.
    out.u32(static_cast<std::uint32_t>(out.size() + 4));
    return out.take();
}

} // namespace cd
