// bexil IPBIN ISO: writes the 32,768 bytes of an IP.BIN over the start of an ISO image.
#include <optional>
#include <string>
#include <vector>

#include "cd/ip_injector.h"
#include "common/console.h"
#include "common/tool_main.h"

namespace {

constexpr const char* kTool = "bexil";
constexpr const char* kUsage = "usage: bexil IPBIN ISO\n";
constexpr const char* kHelp =
    "Writes the IP.BIN initial program (exactly 32768 bytes) over the first 32768 bytes\n"
    "of an ISO 9660 image, in place, and changes nothing else.\n"
    "\n"
    "  IPBIN  the initial program; it must start with the hardware id \"SEGA SEGAKATANA \"\n"
    "  ISO    the image, at least 17 sectors with a primary volume descriptor at sector 16\n"
    "\n"
    "Warns, and still writes, when the boot file named in the IP.BIN is not in the image's\n"
    "root folder, is an ELF file or is not scrambled (a CD-R needs it scrambled), and when\n"
    "the device-info CRC does not match.\n"
    "\n"
    "  -h, --help   show this text\n"
    "  --version    show the version\n";

int run(const std::vector<std::string>& args) {
    if (const std::optional<int> stop = disc::handle_standard_arguments({kTool, kUsage, kHelp}, args, 2))
        return *stop;
    const cd::InjectionResult result = cd::inject_ip_bin(args[0], args[1]);
    for (const std::string& warning : result.warnings)
        disc::write_stderr(std::string(kTool) + ": warning: " + warning + "\n");
    disc::write_stdout(std::string(kTool) + ": wrote " + args[0] + " into " + args[1] + "\n");
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    return disc::run_tool(kTool, argc, argv, run);
}
