// The music of audio tracks. CD audio (WAV files of 16-bit stereo PCM at 44,100 Hz, and raw CD
// audio: .raw, .pcm, the same samples with no header) holds the samples in the byte order a CD
// image stores them in (little-endian, left then right), so its track is a plain copy. Other
// music (WAV in every PCM and float form, AIFF, FLAC, Ogg Vorbis; mono or stereo, any rate) is
// converted to CD audio as the track is written (audio_conversion.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cd/audio_decoder.h"

#include "cd/cd_layout.h"
#include "common/file_io.h"

namespace cd {

inline constexpr std::uint32_t kCdAudioRate = 44100;
inline constexpr unsigned kCdAudioChannels = 2;
inline constexpr unsigned kCdAudioBits = 16;

// Where the samples of one audio file lie, found before any work.
struct AudioFile {
    std::string path;
    std::uint64_t data_offset = 0; // CD audio: the first sample's byte in the file
    std::uint64_t data_bytes = 0; // bytes of CD audio in the track (converted: as the conversion writes them)
    disc::FileStamp stamp;        // the file as it was read; it must not change before it is copied
    bool converted = false;       // the samples go through the decoder and the conversion
    std::uint64_t source_frames = 0; // converted: the frames the file holds
    HeaderPatch patch{};             // converted: how the decoder reads a streamed WAV file's header
    // What the user is told of the file ("FLAC, 48000 Hz, 24-bit, stereo: converted").
    std::vector<std::string> notes{};

    // The track's sectors from index 1 on: the samples padded with silence to whole sectors,
    // and to the shortest track a disc holds.
    [[nodiscard]] std::uint64_t sectors() const;
    // The samples alone fill less than the shortest track.
    [[nodiscard]] bool is_padded_to_shortest() const;
    // "2.5 seconds", "1:02.3": the samples' own length.
    [[nodiscard]] std::string length_text() const;
};

// Reads the file's header. A RIFF/WAVE file's first `data` chunk after its `fmt ` chunk holds the
// samples (a size of 0 or 0xFFFFFFFF, as streaming writers leave it, reaches to the end of the
// file, with a note); in PCM (or the extensible format with a PCM subformat), 2 channels, 44,100 Hz
// and 16 bits it is CD audio, in any other PCM or float form it is converted. A file named .raw or
// .pcm that is no WAV file is CD audio, whole. AIFF, FLAC and Ogg Vorbis files are converted.
// Throws disc::Error "path: reason" for anything else: more than two channels, other formats (MP3,
// compressed WAV forms, ...) naming the format and a command that converts them, damaged headers.
[[nodiscard]] AudioFile inspect_audio_file(const std::string& path);

} // namespace cd
