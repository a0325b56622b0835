// ipbin: shows and changes the header of an IP.BIN (title, areas, boot file, logo...), and writes
// its logo out as a PNG picture.
//   ipbin [show] [--json] IP.BIN
//   ipbin set [options] IP.BIN OUT  |  ipbin set [options] --in-place IP.BIN
//   ipbin logo IP.BIN OUT.png
#include "commands.h"

#include <string>
#include <vector>

namespace ipbin_tool {

namespace {

// Adjacent literals join into one synopsis covering all three commands. Because kUsage is shared,
// every command shows this same text.
constexpr const char* kSynopsis = "ipbin [show] [--json] IP.BIN | ipbin set [options] IP.BIN OUT | "
                                  "ipbin set [options] --in-place IP.BIN | ipbin logo IP.BIN OUT.png";
// There is a single help text for show, set and logo. Its "--version" note separates the tool's
// own version from set's product-version option.
constexpr const char* kHelp =
    "Shows and changes the header of an IP.BIN, the 32,768-byte initial program of a disc: the\n"
    "title, the areas, the boot file's name, the logo and the other documented fields. Nothing\n"
    "else in the file changes; the check value is written anew on every write.\n"
    "\n"
    "  ipbin [show] IP.BIN          print every header field, one per line\n"
    "  ipbin set [options] IP.BIN OUT\n"
    "                               write IP.BIN with the fields given changed to OUT\n"
    "  ipbin logo IP.BIN OUT.png    write the logo as a PNG picture\n"
    "\n"
    "Options of show:\n"
    "  --json               print the report as one JSON object\n"
    "\n"
    "Options of set (text is printable ASCII, padded with spaces to the field's width):\n"
    "  --title TEXT         the title, up to 128 characters\n"
    "  --company TEXT       the company, up to 16 characters\n"
    "  --product TEXT       the product number, up to 10 characters\n"
    "  --version V1.000     the product version: a V, a digit, a dot and three digits\n"
    "  --date YYYYMMDD      the release date, a real date; or today\n"
    "  --boot-file NAME     the boot file's name as the disc stores it: upper-case letters,\n"
    "                       digits and _ with one dot, up to 16 characters (1ST_READ.BIN)\n"
    "  --areas JUE          the areas the disc starts in: any of J (Japan), U (USA) and\n"
    "                       E (Europe); the area texts at 0x3700 are rewritten to agree\n"
    "  --vga yes|no         whether the disc runs with a VGA box\n"
    "  --windows-ce yes|no  whether the disc uses Windows CE\n"
    "  --peripherals HEX    every peripheral flag at once, 7 hex digits (E000F10);\n"
    "                       --vga and --windows-ce apply after it\n"
    "  --disc X/Y           this is disc X of Y\n"
    "  --media NAME         CD-ROM, GD-ROM or MIL CD\n"
    "  --logo IMAGE         put the logo from a PNG or MR picture in at 0x3820: at most\n"
    "                       320 x 90 pixels, 128 colours and 8,192 bytes encoded\n"
    "  --no-logo            clear the logo area (8,192 bytes at 0x3820) to zeros\n"
    "  --in-place           replace IP.BIN itself instead of writing OUT\n"
    "\n"
    "OUT appears only when complete, and it must not be IP.BIN (use --in-place for that).\n"
    "\n"
    "  -q, --quiet          print only errors and warnings\n"
    "  -h, --help           show this text\n"
    "  --version            show ipbin's version (in ipbin set it is the product version)\n"
    "\n"
    "Exit code 0 when done, 1 on an error, 2 on a wrong command line (a bad value included).\n";

// A leading -q or --quiet may come before the command word. Only these two spellings are skipped.
bool is_quiet_option(const std::string& arg) { return arg == "-q" || arg == "--quiet"; }

// The command is the first argument other than -q: show, set or logo; anything else means show.
int run(const std::vector<std::string>& args) {
    // Skipping leading quiet options lets "ipbin -q set ..." still find set. at stops at the first
    // other argument, or at the end when every argument is quiet.
    std::size_t at = 0;
    while (at < args.size() && is_quiet_option(args[at]))
        ++at;
    if (at < args.size()) {
        const std::string& word = args[at];
        // The copy drops only the command word and keeps any -q before it, so the command's own
        // parsing still sees it. Example: {"-q","set","--title","X","A","B"} gives at = 1 and rest
        // {"-q","--title","X","A","B"}.
        std::vector<std::string> rest(args);
        rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(at));
        // The word is matched exactly and case-sensitively. A file that is literally named show,
        // set or logo is therefore taken as the command.
        if (word == "show")
            return run_show(rest);
        if (word == "set")
            return run_set(rest);
        if (word == "logo")
            return run_logo(rest);
    }
    // Without a command word, every argument goes to run_show unchanged: "ipbin IP.BIN" acts as
    // "ipbin show IP.BIN". An empty command line, or only -q, also lands here.
    return run_show(args);
}

} // namespace

// kUsage is defined outside the anonymous namespace because commands.h declares it extern.
// run_logo and run_set pass it to their own argument parsing.
const disc::ToolUsage kUsage{kTool, kSynopsis, kHelp};

} // namespace ipbin_tool

// run_tool gets the shared usage and the dispatcher. The exit codes 1 and 2 from the help are not
// produced in this file.
int main(int argc, char** argv) {
    return disc::run_tool(ipbin_tool::kUsage, argc, argv, ipbin_tool::run);
}
