// What vorlix --extract prints: the track files it wrote and the commands that burn them on
// Linux with wodim, one session at a time.
#pragma once

#include <string>
#include <vector>

#include "cd/cdi_extract.h"
#include "cd/cdi_reader.h"

namespace vorlix {

// `paths` are the track files as the user may type them, one for each track in order.
[[nodiscard]] std::string burn_recipe(const cd::CdiLayout& layout, const std::vector<cd::TrackFile>& files,
                                      const std::vector<std::string>& paths);

// A path as a POSIX shell reads it: as it is when it holds only safe characters, else in single quotes.
[[nodiscard]] std::string shell_quoted(const std::string& path);

} // namespace vorlix
