// ipbin logo IP.BIN OUT.png: the logo in the IP.BIN, as a PNG picture (8-bit RGBA, opaque).
#include "commands.h"

#include "ipbin/logo.h"
#include "ipbin/logo_error.h"

#include "imaging/png_encoder.h"

#include "common/console.h"
#include "common/error.h"
#include "common/file_io.h"

namespace ipbin_tool {

int run_logo(const std::vector<std::string>& args) {
    const auto files = disc::handle_standard_arguments(kUsage, args, 2);
    if (!files)
        return 0;
    const std::string& input = (*files)[0];
    const std::string& output = (*files)[1];
    // The string comparison catches identical spellings, and same_file catches other paths to the
    // same file. Both are checked before anything is read, so the PNG can never overwrite its own
    // source.
    if (input == output || disc::same_file(input, output))
        throw disc::file_error(output, "is the IP.BIN itself; choose another destination");
    disc::check_output_destination(output, {{input, "the IP.BIN"}});

    const std::vector<std::uint8_t> ip_bin = read_ip_bin(input);
    ipbin::MrImage logo;
    // A LogoError says only what is wrong with the logo. Rethrowing it as a file error adds the
    // input path to the message.
    try {
        logo = ipbin::read_logo(ip_bin);
    } catch (const ipbin::LogoError& error) {
        throw disc::file_error(input, error.what());
    }
    // The whole PNG is built in memory before the output file is opened. A failure while reading
    // or encoding therefore leaves no partial output behind.
    const std::vector<std::uint8_t> png = imaging::encode_png(ipbin::logo_picture(logo));

    // The picture is written and then committed. Both info lines come after the commit, so they
    // report only output that exists.
    disc::AtomicOutputFile file(output);
    file.write(png);
    file.commit();
    // Pixels past the end are left out of the picture and only reported here. The output is still
    // written.
    if (logo.pixels_past_end != 0)
        disc::write_info(std::string(kTool) + ": " + input + ": the logo's " +
                         ipbin::past_end_text(logo.pixels_past_end) + " (left out)\n");
    // The palette size picks the singular: a one-entry palette gives "1 colour".
    disc::write_info(std::string(kTool) + ": wrote " + output + " (" + std::to_string(logo.width) + " x " +
                     std::to_string(logo.height) + " pixels, " + std::to_string(logo.palette.size()) +
                     (logo.palette.size() == 1 ? " colour)" : " colours)") + "\n");
    return 0;
}

} // namespace ipbin_tool
