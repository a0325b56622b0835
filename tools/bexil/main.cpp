// bexil IPBIN ISO: writes the 32,768 bytes of an IP.BIN over the start of an ISO image.
#include <optional>
#include <string>
#include <vector>

#include "cd/ip_injector.h"
#include "common/console.h"
#include "common/tool_main.h"

namespace {

// The tool's name starts every line this file prints, as in "bexil: warning: ..." and "bexil:
// wrote ...".
constexpr const char* kTool = "bexil";
constexpr const char* kSynopsis = "bexil [-q] [--strict] IPBIN ISO";
constexpr const char* kHelp =
    "Writes the IP.BIN initial program (exactly 32768 bytes) over the first 32768 bytes\n"
    "of an ISO 9660 image, in place, and changes nothing else.\n"
    "\n"
    "  IPBIN  the initial program; it must start with the hardware id \"SEGA SEGAKATANA \"\n"
    "  ISO    the image, at least 17 sectors with a primary volume descriptor at sector 16\n"
    "\n"
    "Warns, and still writes, when the disc will not boot: the boot file named in the IP.BIN\n"
    "is not in the image's root folder (or only in other case), is empty, is an ELF file\n"
    "(plain or scrambled), is larger than the 16711680 bytes of memory it is loaded into, or\n"
    "is not scrambled (a CD-R needs it scrambled); and when the device-information check\n"
    "value does not match (the disc may still start).\n"
    "\n"
    "  --strict     exit with code 3 when the IP.BIN was written but the disc will not boot\n"
    "  -q, --quiet  print only errors and warnings\n"
    "  -h, --help   show this text\n"
    "  --version    show the version\n"
    "\n"
    "Exit code 0 when written, 1 on an error, 2 on a wrong command line, 3 with --strict\n"
    "when written but the disc will not boot.\n";
// One usage object serves both argument handling and run_tool, so the help text, the synopsis and
// the tool name stay the same wherever they are shown.
constexpr disc::ToolUsage kUsage{kTool, kSynopsis, kHelp};

int run(const std::vector<std::string>& args) {
    bool strict = false;
    // The --strict callback sets the local flag through its reference capture while the arguments
    // are parsed, so strict already holds its final value when the exit code is chosen below.
    const std::vector<disc::ToolOption> own_options{
        {"--strict", nullptr, false, [&](const std::string&) { strict = true; }},
    };
    // The 2 goes along with the option list. Indexing [0] and [1] below relies on the returned
    // list holding the two names, IPBIN then ISO.
    const std::optional<std::vector<std::string>> files =
        disc::handle_standard_arguments(kUsage, args, 2, own_options);
    // An empty result means the call has already finished the run, as with -h or --version, so no
    // file is touched and the exit code is 0.
    if (!files)
        return 0;
    const std::string& ip_bin = (*files)[0];
    const std::string& iso = (*files)[1];
    // The result carries warnings and the will-not-boot verdict together. A disc that will not
    // boot still counts as written, so nothing here stops early.
    const cd::InjectionResult result = cd::inject_ip_bin(ip_bin, iso);
    // Warnings go to stderr with the same prefix, so they still appear under -q, which the help
    // says prints only errors and warnings.
    for (const std::string& warning : result.warnings)
        disc::write_stderr(std::string(kTool) + ": warning: " + warning + "\n");
    disc::write_info(std::string(kTool) + ": wrote " + ip_bin + " into " + iso + "\n");
    // && binds tighter than ?:, so code 3 needs both --strict and a disc that will not boot.
    // Without --strict a non-booting disc still exits with 0.
    return strict && result.will_not_boot ? disc::kWillNotBootExitCode : 0;
}

} // namespace

int main(int argc, char** argv) {
    return disc::run_tool(kUsage, argc, argv, run);
}
