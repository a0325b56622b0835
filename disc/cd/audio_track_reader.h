// One audio track's CD audio, read as it is written into an image: a plain copy of a file already
// in CD form, or the conversion of any other. Memory stays bounded whatever the file's length.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "cd/audio_file.h"
#include "common/file_io.h"

namespace cd {

class AudioDecoder;
class CdAudioConverter;

class AudioTrackReader {
  public:
    // Opens the file; throws "path: changed while it was being converted; run again when it is
    // final" unless it is as it was inspected.
    explicit AudioTrackReader(const AudioFile& audio);
    AudioTrackReader(const AudioTrackReader&) = delete;
    AudioTrackReader& operator=(const AudioTrackReader&) = delete;
    ~AudioTrackReader();

    // Fills `out` (a multiple of 4 bytes) with the next bytes of CD audio; returns the count, fewer
    // only at the end: audio.data_bytes in all. A file that changes or is cut short while it is read
    // throws the message above.
    std::size_t read(std::span<std::uint8_t> out);
    // Throws the message above unless the file is still as it was inspected.
    void finish() const;

  private:
    std::size_t read_next(std::span<std::uint8_t> out);

    const AudioFile& audio_;
    disc::InputFile file_;
    std::uint64_t left_;
    std::unique_ptr<AudioDecoder> decoder_;
    std::unique_ptr<CdAudioConverter> converter_;
};

} // namespace cd
