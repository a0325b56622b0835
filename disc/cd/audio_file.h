// The music of audio tracks: WAV files of 16-bit stereo PCM at 44,100 Hz, or raw CD audio
// (.raw, .pcm: the same samples with no header). Both hold the samples in the byte order a
// CD image stores them in (little-endian, left then right), so a track is a plain copy.
#pragma once

#include <cstdint>
#include <string>

#include "cd/cd_layout.h"
#include "common/file_io.h"

namespace cd {

inline constexpr std::uint32_t kCdAudioRate = 44100;
inline constexpr unsigned kCdAudioChannels = 2;
inline constexpr unsigned kCdAudioBits = 16;

// Where the samples of one audio file lie, found before any work.
struct AudioFile {
    std::string path;
    std::uint64_t data_offset = 0; // the first sample's byte in the file
    std::uint64_t data_bytes = 0;  // bytes of samples
    disc::FileStamp stamp;         // the file as it was read; it must not change before it is copied

    // The track's sectors from index 1 on: the samples padded with silence to whole sectors,
    // and to the shortest track a disc holds.
    [[nodiscard]] std::uint64_t sectors() const;
    // The samples alone fill less than the shortest track.
    [[nodiscard]] bool is_padded_to_shortest() const;
    // "2.5 seconds", "1:02.3": the samples' own length.
    [[nodiscard]] std::string length_text() const;
};

// Reads the file's header: a RIFF/WAVE file whose `fmt ` chunk says PCM (or the extensible
// format with a PCM subformat), 2 channels, 44,100 Hz and 16 bits, its first `data` chunk
// being the samples; or, for a file named .raw or .pcm that is no WAV file, the whole file.
// Throws disc::Error "path: reason" for anything else ("48000 Hz; CD audio is 44100 Hz").
[[nodiscard]] AudioFile inspect_audio_file(const std::string& path);

} // namespace cd
