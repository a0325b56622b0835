/*
 * Turns the argument list into a CommandLine. Each argument is matched exactly against
 * kValuedOptions, whose next argument store parses and checks. It is then matched against
 * kRefusedOptions, which throw with their reason, and then against the plain flags. Any other
 * argument that starts with a dash is an unknown option, an empty one is noted, and the rest
 * become pathspecs. The checks that need the whole line, a source and an output, run after the
 * loop and are skipped for help and version.
 */
#include "command_line.h"

#include <algorithm>
#include <iterator>
#include <limits>

#include "common/error.h"
#include "common/utf8.h"
#include "volume_descriptor.h"

namespace disc::iso {

namespace {

// Accepts only unsigned decimal digits, leading zeros included; more than 20 characters are
// refused outright. Before each step it checks value <= (limit - digit) / 10, so value * 10 +
// digit never exceeds limit. With limit 4294967295, "4294967295" passes and "4294967296" fails at
// its last digit, because 429496729 > 429496728. The digit > limit test keeps limit - digit from
// wrapping when limit is below 9. `value` may hold a partial number when false is returned.
bool parse_decimal(std::string_view text, std::uint64_t limit, std::uint64_t& value) {
    if (text.empty() || text.size() > 20)
        return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        if (digit > limit || value > (limit - digit) / 10)
            return false;
        value = value * 10 + digit;
    }
    return true;
}

} // namespace

SessionPlacement parse_session(std::string_view text) {
    const std::string shown = "-C " + std::string(text);
    // Only the first comma splits, so "1,2,3" leaves "2,3" as the second number, which then fails
    // to parse.
    const std::size_t comma = text.find(',');
    std::uint64_t last = 0;
    std::uint64_t next = 0;
    constexpr std::uint64_t kSectorLimit = std::numeric_limits<std::uint32_t>::max();
    // "-C 0,11702" gives last 0 and next 11702; each must fit in 32 bits.
    if (comma == std::string_view::npos || !parse_decimal(text.substr(0, comma), kSectorLimit, last) ||
        !parse_decimal(text.substr(comma + 1), kSectorLimit, next))
        throw UsageError(shown + ": expected two sector numbers as last,next (for example -C 0,11702)");
    // last equal to next is allowed; only a previous session that starts later is refused.
    if (last > next)
        throw UsageError(shown + ": the previous session (sector " + std::to_string(last) +
                    ") cannot start after the new one (sector " + std::to_string(next) + ")");
    return {static_cast<std::uint32_t>(last), static_cast<std::uint32_t>(next)};
}

std::int64_t parse_source_date_epoch(std::string_view text) {
    std::uint64_t seconds = 0;
    // The limit is the int64 maximum, so the cast below stays non-negative. A minus sign is not a
    // digit, so negative values are refused.
    if (!parse_decimal(text, static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()), seconds))
        throw Error("SOURCE_DATE_EPOCH=" + std::string(text) + ": expected a number of seconds since 1970");
    return static_cast<std::int64_t>(seconds);
}

namespace {

// Options that take a value, by every spelling we accept.
enum class Valued { session, volume, output, application, publisher, preparer, system, volume_set, system_area,
                    charset, exclude, exclude_list, sort, iso_level, directory_mode, file_mode,
                    made_directory_mode, uid, gid };

struct ValuedOption {
    std::string_view name;
    Valued what;
};

// Matched by exact, case-sensitive comparison, so -C sets the session while -c is refused below.
// Several spellings share one Valued. A repeated option replaces the earlier value, except for the
// exclude patterns and -exclude-list, which append.
constexpr ValuedOption kValuedOptions[] = {
    {"-C", Valued::session},         {"-cdrecord-params", Valued::session},
    {"-V", Valued::volume},          {"-volid", Valued::volume},
    {"-o", Valued::output},          {"-output", Valued::output},
    {"-A", Valued::application},     {"-appid", Valued::application},
    {"-P", Valued::publisher},       {"-publisher", Valued::publisher},
    {"-p", Valued::preparer},        {"-preparer", Valued::preparer},
    {"-sysid", Valued::system},      {"-volset", Valued::volume_set},
    {"-G", Valued::system_area},     {"-generic-boot", Valued::system_area},
    {"-input-charset", Valued::charset},
    {"-m", Valued::exclude},         {"-exclude", Valued::exclude},
    {"-x", Valued::exclude},         {"-old-exclude", Valued::exclude},
    {"-exclude-list", Valued::exclude_list},
    {"-sort", Valued::sort},
    {"-iso-level", Valued::iso_level},
    {"-dir-mode", Valued::directory_mode},
    {"-file-mode", Valued::file_mode},
    {"-new-dir-mode", Valued::made_directory_mode},
    {"-uid", Valued::uid},           {"-gid", Valued::gid},
};

// Options of the usual builders that have no place on this console's discs: refused with the reason.
struct RefusedOption {
    std::string_view name;
    std::string_view reason;
};

constexpr std::string_view kNoMerge =
    "merging an earlier session is not supported: a disc for this console has one data session, "
    "laid out with -C alone";
constexpr std::string_view kNoElTorito =
    "El Torito boot records are not supported: this console starts the IP.BIN in the system area, "
    "given with -G";

// Searched for every argument, but used only when kValuedOptions has no match. Each refusal is
// thrown at once, before any later argument is read.
constexpr RefusedOption kRefusedOptions[] = {
    {"-M", kNoMerge},
    {"-dev", kNoMerge},
    {"-prev-session", kNoMerge},
    {"-b", kNoElTorito},
    {"-eltorito-boot", kNoElTorito},
    {"-c", kNoElTorito},
    {"-eltorito-catalog", kNoElTorito},
    {"-no-emul-boot", kNoElTorito},
    {"-hard-disk-boot", kNoElTorito},
    {"-no-boot", kNoElTorito},
    {"-boot-load-seg", kNoElTorito},
    {"-boot-load-size", kNoElTorito},
    {"-boot-info-table", kNoElTorito},
    {"-eltorito-alt-boot", kNoElTorito},
};

// A descriptor text longer than its field is a wrong value on the command line.
void check_text_length(std::string_view shown, const std::string& value, std::size_t limit) {
    // Counts decoded UTF-8 characters, not bytes: a volume name of 32 two-byte characters passes
    // the limit of 32 at 64 bytes.
    if (decode_utf8(value).size() > limit)
        throw UsageError(std::string(shown) + " \"" + value + "\" is longer than " + std::to_string(limit) +
                         " characters");
}

// Permission bits as chmod takes them in octal: "0755", "755", "4755".
std::uint32_t parse_mode(const std::string& option, const std::string& value) {
    // Takes up to five octal digits, so "04755" with its leading zero is allowed, and the value
    // must then be at most 07777. "4755" gives 04755, "10000" reaches 010000 and is refused, and
    // "0789" stops at the 8.
    constexpr std::uint32_t kLargestMode = 07777;
    std::uint32_t mode = 0;
    bool valid = !value.empty() && value.size() <= 5;
    for (char c : value) {
        if (c < '0' || c > '7') {
            valid = false;
            break;
        }
        mode = mode * 8 + static_cast<std::uint32_t>(c - '0');
    }
    if (!valid || mode > kLargestMode)
        throw UsageError(option + " " + value + ": expected permission bits in octal, as chmod takes them "
                         "(for example 0755)");
    return mode;
}

std::uint32_t parse_id(const std::string& option, const std::string& value) {
    std::uint64_t id = 0;
    // Any value from 0 to the 32-bit maximum; a sign or a blank is refused.
    if (!parse_decimal(value, std::numeric_limits<std::uint32_t>::max(), id))
        throw UsageError(option + " " + value + ": expected a number from 0 to 4294967295");
    return static_cast<std::uint32_t>(id);
}

void require_value(const std::string& option, const std::string& value, const char* what) {
    // Used for options whose empty value would name nothing. -V, -A and the other descriptor texts
    // skip it and may be empty.
    if (value.empty())
        throw UsageError("option " + option + " needs " + what + " (the value is empty)");
}

// `option` is the spelling as typed and goes into messages, except for -V, which is reported as
// "volume name". `empty_output` follows the last -o, so a later non-empty value clears an earlier
// empty one.
void store(CommandLine& line, Valued what, const std::string& option, const std::string& value,
           bool& empty_output) {
    switch (what) {
    case Valued::session:
        line.session = parse_session(value);
        break;
    case Valued::volume:
        check_text_length("volume name", value, kVolumeIdLength);
        line.volume_name = value;
        break;
    case Valued::output:
        line.output = value;
        empty_output = value.empty();
        break;
    case Valued::application:
        check_text_length(option, value, kLongIdLength);
        // Set even for an empty value, so an explicit empty -A can be told apart from none.
        line.texts.application_given = true;
        line.texts.application_id = value;
        break;
    case Valued::publisher:
        check_text_length(option, value, kLongIdLength);
        line.texts.publisher_id = value;
        break;
    case Valued::preparer:
        check_text_length(option, value, kLongIdLength);
        line.texts.preparer_id = value;
        break;
    case Valued::system:
        check_text_length(option, value, kSystemIdLength);
        line.texts.system_id = value;
        break;
    case Valued::volume_set:
        check_text_length(option, value, kLongIdLength);
        line.texts.volume_set_id = value;
        break;
    case Valued::system_area:
        require_value(option, value, "a file name");
        line.system_area = value;
        break;
    case Valued::charset:
        require_value(option, value, "a character set name");
        // A UsageError passes through unchanged, and any other Error from the parser is re-raised
        // as a UsageError with the same text. input_charset is stored only after the name parses.
        try {
            line.charset = parse_name_charset(value);
        } catch (const UsageError&) {
            throw;
        } catch (const Error& error) {
            throw UsageError(error.what());
        }
        line.input_charset = value;
        break;
    case Valued::exclude:
        require_value(option, value, "a pattern");
        line.excludes.push_back(value);
        break;
    case Valued::exclude_list:
        require_value(option, value, "a file name");
        line.exclude_lists.push_back(value);
        break;
    case Valued::sort:
        require_value(option, value, "a file name");
        line.sort_file = value;
        break;
    case Valued::iso_level: {
        std::uint64_t level = 0;
        // The limit of 9, with leading zeros allowed, lets "04" pass as 4. "5" fails the range and
        // "10" fails the parse.
        if (!parse_decimal(value, 9, level) || level < 1 || level > 4)
            throw UsageError(option + " " + value + ": expected a level from 1 to 4");
        line.iso_level = static_cast<int>(level);
        break;
    }
    case Valued::directory_mode:
        line.overrides.directory_mode = parse_mode(option, value);
        line.rock_ridge = true; // modes are recorded in Rock Ridge entries only
        break;
    case Valued::file_mode:
        line.overrides.file_mode = parse_mode(option, value);
        line.rock_ridge = true;
        break;
    case Valued::made_directory_mode:
        // Unlike the other mode and owner options, this one does not turn Rock Ridge on.
        line.overrides.made_directory_mode = parse_mode(option, value);
        break;
    case Valued::uid:
        // Owner and group turn Rock Ridge on, as the two mode options above do.
        line.overrides.uid = parse_id(option, value);
        line.rock_ridge = true;
        break;
    case Valued::gid:
        line.overrides.gid = parse_id(option, value);
        line.rock_ridge = true;
        break;
    }
}

} // namespace

CommandLine parse_command_line(const std::vector<std::string>& arguments) {
    CommandLine line;
    bool empty_source = false; // an empty argument, as an unfilled folder field gives
    bool empty_output = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // Both tables are searched for every argument, before any of the flag tests below.
        const auto valued = std::find_if(std::begin(kValuedOptions), std::end(kValuedOptions),
                                         [&](const ValuedOption& option) { return option.name == argument; });
        const auto refused = std::find_if(std::begin(kRefusedOptions), std::end(kRefusedOptions),
                                          [&](const RefusedOption& option) { return option.name == argument; });
        if (valued != std::end(kValuedOptions)) {
            // The value is consumed with ++i, so it is never read as an option or a pathspec: "-V
            // -J" names the volume "-J", and "-o -" selects standard output.
            if (i + 1 >= arguments.size())
                throw UsageError("option " + argument + " needs a value");
            store(line, valued->what, argument, arguments[++i], empty_output);
        } else if (refused != std::end(kRefusedOptions)) {
            throw UsageError("option " + argument + ": " + std::string(refused->reason));
        } else if (argument == "-h" || argument == "-help" || argument == "--help") {
            line.help = true;
        } else if (argument == "--version" || argument == "-version") {
            line.version = true;
        } else if (argument == "-joliet" || argument == "-J") {
            line.joliet = true;
        } else if (argument == "-joliet-long") {
            line.joliet = true;
            line.joliet_long = true;
        } else if (argument == "-rock" || argument == "-R") {
            line.rock_ridge = true;
        } else if (argument == "-rational-rock" || argument == "-r") {
            line.rock_ridge = true;
            line.rationalize = true;
        } else if (argument == "-l" || argument == "-full-iso9660-filenames") {
            line.long_names = true;
        } else if (argument == "-D" || argument == "-disable-deep-relocation") {
            line.no_relocation = true;
        } else if (argument == "-hide-rr-moved") {
            line.hide_rr_moved = true;
        } else if (argument == "-f" || argument == "-follow-links") {
            line.follow_links = true;
        } else if (argument == "-graft-points") {
            line.graft_points = true;
        } else if (argument == "-quiet" || argument == "-q" || argument == "--quiet") {
            line.quiet = true;
        } else if (argument == "-v" || argument == "-verbose") {
            // Counted, so "-v -v" gives 2.
            ++line.verbose;
        } else if (argument == "-print-size") {
            line.print_size = true;
        } else if (argument == "-strict" || argument == "--strict") {
            line.strict = true;
        } else if (argument.size() > 1 && argument.front() == '-') {
            throw UsageError("unknown option " + argument + " (mkisofs -h lists the options)");
        } else if (argument.empty()) {
            empty_source = true;
        } else {
            line.pathspecs.push_back(argument);
        }
    }
    // Help and version skip the checks below, so "-h" alone is accepted. An unknown or refused
    // option anywhere on the line has already thrown inside the loop.
    if (line.help || line.version)
        return line;
    // An empty argument is reported even when other pathspecs were given.
    if (empty_source)
        throw UsageError("no source folder given (the folder argument is empty)");
    if (line.pathspecs.empty())
        throw UsageError("no source folder given (mkisofs -h shows the usage)");
    // An explicit empty -o is refused even with -print-size.
    if (empty_output)
        throw UsageError("no output file given (the -o value is empty)");
    // Without -print-size an output is required; with it, none is needed.
    if (line.output.empty() && !line.print_size)
        throw UsageError("no output file given; name it with -o FILE");
    return line;
}

std::string usage_text() {
    // The text is written out by hand, not built from the option tables, so a change to an
    // option's spelling or range above has to be made here too.
    return "Makes an ISO 9660 image of the folders and files named (their contents are merged into\n"
           "the image's root; with -graft-points, IMAGE/PATH=DISK/PATH puts one elsewhere).\n"
           "  -C last,next    lay the image out as a session starting at sector next\n"
           "                  (last, the previous session's start, is only checked)\n"
           "  -V NAME         volume name, up to 32 characters (empty allowed); also -volid\n"
           "  -joliet, -J     add a Joliet tree (Windows names)\n"
           "  -joliet-long    Joliet names of up to 103 characters instead of 64 (implies -J)\n"
           "  -rock, -R       add Rock Ridge entries (real names, modes, owners, links)\n"
           "  -r              Rock Ridge with owners 0 and read-only modes readable by everybody\n"
           "                  (the usual choice for images that must not depend on who built them)\n"
           "  -l              allow ISO names of up to 31 characters; also -full-iso9660-filenames\n"
           "  -iso-level N    1: 8.3 names (the default); 2 and 3: 31 characters; 4: ISO 9660:1999\n"
           "                  names (as they are, up to 207 bytes, no ;1, folders never moved)\n"
           "  -D              leave folders deeper than 8 levels in place, not under rr_moved;\n"
           "                  also -disable-deep-relocation\n"
           "  -hide-rr-moved  call the folder of moved folders .rr_moved\n"
           "  -f              follow symbolic links: store what they point to under their names;\n"
           "                  also -follow-links (without it a link stays a Rock Ridge link)\n"
           "  -G FILE         the system area (first 16 sectors) from FILE, at most 32768 bytes,\n"
           "                  for example an IP.BIN; also -generic-boot\n"
           "  -A TEXT         application id (128 characters); also -appid\n"
           "  -P TEXT         publisher id (128); also -publisher\n"
           "  -p TEXT         data preparer id (128); also -preparer\n"
           "  -sysid TEXT     system id (32)\n"
           "  -volset TEXT    volume set id (128)\n"
           "  -input-charset NAME  the character set of names on disk: UTF-8 (the default),\n"
           "                  ISO8859-1, ISO8859-15, CP1252 or CP437\n"
           "  -m GLOB         leave out what matches GLOB by name (by path too when GLOB holds a /);\n"
           "                  also -exclude, -x\n"
           "  -exclude-list FILE  leave out what matches any GLOB of FILE, one a line\n"
           "  -dir-mode MODE  permission bits (octal) of every folder read from disk (implies -R)\n"
           "  -file-mode MODE permission bits of every file read from disk (implies -R)\n"
           "  -new-dir-mode MODE  permission bits of folders that graft points make (0555)\n"
           "  -uid N, -gid N  owner and group of everything (implies -R)\n"
           "  -graft-points   read IMAGE/PATH=DISK/PATH pathspecs (escape = and \\ with \\)\n"
           "  -sort FILE      lines of 'PATH-GLOB WEIGHT': files of higher weight first in the image\n"
           "  -print-size     print the image's size in sectors and write nothing\n"
           "  -strict         exit with code 3 when the image was written but a -G IP.BIN's disc\n"
           "                  will not boot; also --strict\n"
           "  -quiet, -q      print errors and warnings only\n"
           "  -v, -verbose    name every entry whose name was shortened or numbered, and every\n"
           "                  folder moved to rr_moved\n"
           "  -o FILE         the image to write (replaced only when complete); - for standard\n"
           "                  output; also -output\n"
           "  -h, --help      show this help\n"
           "  --version       show the version\n"
           "Not supported: -M (merging sessions) and El Torito (-b, -c...): this console boots\n"
           "from the IP.BIN (-G). SOURCE_DATE_EPOCH, when set, gives the volume dates.\n";
}

} // namespace disc::iso
