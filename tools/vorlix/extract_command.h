// vorlix --extract FOLDER IMAGE: writes each track of a CDI image as a file a burner takes
// and prints how to burn them.
#pragma once

#include <string>

namespace vorlix {

struct ExtractCommand {
    std::string folder; // created if missing; it must hold none of the track files
    std::string image;
};

// Prints the recipe on stdout and returns 0; throws disc::Error with no track file left
// behind when the image cannot be read or a file cannot be written.
int run_extract(const ExtractCommand& command);

} // namespace vorlix
