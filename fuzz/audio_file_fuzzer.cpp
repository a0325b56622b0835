// Arbitrary bytes as a music file for vorlix --audio: the WAV reader and the decoders (AIFF,
// FLAC, Ogg Vorbis through libsndfile), then the track's CD audio, copied or converted. The
// reader must refuse with a reason or give a track of exactly the length it counted.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cd/audio_file.h"
#include "cd/audio_track_reader.h"
#include "common/error.h"

namespace {

// Converting more than this takes long and finds nothing new: only the header is read then.
constexpr std::uint64_t kMostConverted = 8u << 20;

const std::string& input_path() {
    static const std::string path = [] {
        const char* folder = std::getenv("TMPDIR");
        return std::string(folder != nullptr ? folder : "/tmp") + "/audio-fuzz-" + std::to_string(getpid()) +
               ".wav";
    }();
    return path;
}

} // namespace

// libsndfile 1.2.0 keeps the Vorbis header state of an Ogg stream it refuses (its open returns
// without clearing it): a leak of the library's, once per refused file, which the tool ends with.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:vorbis_info_init\n";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& path = input_path();
    if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
        const bool written = std::fwrite(data, 1, size, file) == size;
        if (std::fclose(file) != 0 || !written)
            __builtin_trap();
    } else {
        __builtin_trap();
    }
    try {
        const cd::AudioFile audio = cd::inspect_audio_file(path);
        if (audio.data_bytes > kMostConverted ||
            (!audio.converted && audio.data_offset + audio.data_bytes > size))
            return 0;
        cd::AudioTrackReader reader(audio);
        std::vector<std::uint8_t> buffer(4 * 2352);
        std::uint64_t total = 0;
        while (const std::size_t count = reader.read(buffer))
            total += count;
        reader.finish();
        if (total != audio.data_bytes)
            __builtin_trap();
    } catch (const disc::Error&) {
        // A refused file is a correct answer.
    }
    return 0;
}
