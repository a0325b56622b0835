/*
 * Streams one track's CD audio. A file already in CD form is copied from its first sample, and any
 * other is decoded and converted over the same open file. left_ starts at data_bytes and caps
 * every request, so the track ends there on either path.
 */
#include "cd/audio_track_reader.h"

#include <algorithm>

#include "cd/audio_conversion.h"
#include "cd/audio_decoder.h"
#include "common/error.h"

namespace cd {

namespace {

disc::Error changed(const std::string& path) {
    return disc::file_error(path, "changed while it was being converted; run again when it is final");
}

} // namespace

// Holds `audio` by reference, so the AudioFile must outlive the reader. The stamp is checked
// before the decoder reads the file's header.
AudioTrackReader::AudioTrackReader(const AudioFile& audio)
    : audio_(audio), file_(audio.path), left_(audio.data_bytes) {
    finish();
    if (audio.converted) {
        decoder_ = std::make_unique<AudioDecoder>(file_, audio.stamp.size, audio.patch);
        converter_ = std::make_unique<CdAudioConverter>(*decoder_, audio.source_frames);
    } else {
        file_.seek(audio.data_offset);
    }
}

AudioTrackReader::~AudioTrackReader() = default;

void AudioTrackReader::finish() const {
    if (file_.stamp() != audio_.stamp)
        throw changed(audio_.path);
}

std::size_t AudioTrackReader::read_next(std::span<std::uint8_t> out) {
    if (converter_)
        return converter_->read(out);
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), left_));
    std::size_t done = 0;
    while (done < wanted) {
        const std::size_t count = file_.read_some(out.subspan(done, wanted - done));
        if (count == 0)
            throw changed(audio_.path); // it was longer when it was inspected
        done += count;
    }
    return done;
}

std::size_t AudioTrackReader::read(std::span<std::uint8_t> out) {
    if (left_ == 0)
        return 0;
    std::size_t count = 0;
    try {
        count = read_next(out.first(static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), left_))));
    } catch (const disc::Error&) {
        finish(); // a file that changed says so; otherwise the reason stands
        throw;
    }
    // A source that yields nothing while left_ is above zero ended before data_bytes, so the file
    // is taken as changed.
    if (count == 0)
        throw changed(audio_.path);
    left_ -= count;
    return count;
}

} // namespace cd
