// The disc options vorlix and mkdisc share: --capacity, --layout and --audio as read from the
// command line, and the summary of the disc's layout.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cd/audio_file.h"
#include "cd/cd_layout.h"
#include "cd/cdi_converter.h"

namespace cd {

// --capacity MINUTES: throws disc::UsageError "--capacity 70: expected 74, 80, 90 or 99 (minutes)".
[[nodiscard]] DiscCapacity parse_capacity(const std::string& value);
// --layout audio-data|data-data: throws disc::UsageError for anything else.
[[nodiscard]] DiscLayout parse_layout(const std::string& value);

// Every audio file is read before anything else is done, so that a bad one stops the run at once;
// a short one is padded, which `tool` says.
[[nodiscard]] std::vector<AudioFile> inspect_audio(const std::string& tool, const std::vector<std::string>& paths);

// "session 1 audio tracks 1-2 (4:02), session 2 data track of 1234 sectors at 18000"
[[nodiscard]] std::string layout_summary(const ConversionResult& result);

} // namespace cd
