#include "command_line.h"

#include <algorithm>
#include <iterator>
#include <limits>

#include "common/error.h"

namespace disc::iso {

namespace {

bool parse_decimal(std::string_view text, std::uint64_t limit, std::uint64_t& value) {
    if (text.empty() || text.size() > 20)
        return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        if (value > (limit - digit) / 10)
            return false;
        value = value * 10 + digit;
    }
    return true;
}

} // namespace

SessionPlacement parse_session(std::string_view text) {
    const std::string shown = "-C " + std::string(text);
    const std::size_t comma = text.find(',');
    std::uint64_t last = 0;
    std::uint64_t next = 0;
    constexpr std::uint64_t kSectorLimit = std::numeric_limits<std::uint32_t>::max();
    if (comma == std::string_view::npos || !parse_decimal(text.substr(0, comma), kSectorLimit, last) ||
        !parse_decimal(text.substr(comma + 1), kSectorLimit, next))
        throw UsageError(shown + ": expected two sector numbers as last,next (for example -C 0,11702)");
    if (last > next)
        throw UsageError(shown + ": the previous session (sector " + std::to_string(last) +
                    ") cannot start after the new one (sector " + std::to_string(next) + ")");
    return {static_cast<std::uint32_t>(last), static_cast<std::uint32_t>(next)};
}

std::int64_t parse_source_date_epoch(std::string_view text) {
    std::uint64_t seconds = 0;
    if (!parse_decimal(text, static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()), seconds))
        throw Error("SOURCE_DATE_EPOCH=" + std::string(text) + ": expected a number of seconds since 1970");
    return static_cast<std::int64_t>(seconds);
}

namespace {

// Options that take a value, by every spelling we accept.
enum class Valued { session, volume, output, application, publisher, preparer, system, volume_set, system_area,
                    charset, exclude, sort };

struct ValuedOption {
    std::string_view name;
    Valued what;
};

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
    {"-sort", Valued::sort},
};

void store(CommandLine& line, Valued what, const std::string& option, const std::string& value,
           bool& empty_output) {
    switch (what) {
    case Valued::session:
        line.session = parse_session(value);
        break;
    case Valued::volume:
        line.volume_name = value;
        break;
    case Valued::output:
        line.output = value;
        empty_output = value.empty();
        break;
    case Valued::application:
        line.texts.application_given = true;
        line.texts.application_id = value;
        break;
    case Valued::publisher:
        line.texts.publisher_id = value;
        break;
    case Valued::preparer:
        line.texts.preparer_id = value;
        break;
    case Valued::system:
        line.texts.system_id = value;
        break;
    case Valued::volume_set:
        line.texts.volume_set_id = value;
        break;
    case Valued::system_area:
        if (value.empty())
            throw UsageError("option " + option + " needs a file name (the value is empty)");
        line.system_area = value;
        break;
    case Valued::charset:
        line.input_charset = value;
        break;
    case Valued::exclude:
        if (value.empty())
            throw UsageError("option " + option + " needs a pattern (the value is empty)");
        line.excludes.push_back(value);
        break;
    case Valued::sort:
        if (value.empty())
            throw UsageError("option " + option + " needs a file name (the value is empty)");
        line.sort_file = value;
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
        const auto valued = std::find_if(std::begin(kValuedOptions), std::end(kValuedOptions),
                                         [&](const ValuedOption& option) { return option.name == argument; });
        if (valued != std::end(kValuedOptions)) {
            if (i + 1 >= arguments.size())
                throw UsageError("option " + argument + " needs a value");
            store(line, valued->what, argument, arguments[++i], empty_output);
        } else if (argument == "-h" || argument == "-help" || argument == "--help") {
            line.help = true;
        } else if (argument == "--version" || argument == "-version") {
            line.version = true;
        } else if (argument == "-joliet" || argument == "-J") {
            line.joliet = true;
        } else if (argument == "-rock" || argument == "-R") {
            line.rock_ridge = true;
        } else if (argument == "-rational-rock" || argument == "-r") {
            line.rock_ridge = true;
            line.rationalize = true;
        } else if (argument == "-l" || argument == "-full-iso9660-filenames") {
            line.long_names = true;
        } else if (argument == "-graft-points") {
            line.graft_points = true;
        } else if (argument == "-quiet" || argument == "-q" || argument == "--quiet") {
            line.quiet = true;
        } else if (argument == "-v" || argument == "-verbose") {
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
    if (line.help || line.version)
        return line;
    if (empty_source)
        throw UsageError("no source folder given (the folder argument is empty)");
    if (line.pathspecs.empty())
        throw UsageError("no source folder given (mkisofs -h shows the usage)");
    if (empty_output)
        throw UsageError("no output file given (the -o value is empty)");
    if (line.output.empty() && !line.print_size)
        throw UsageError("no output file given; name it with -o FILE");
    return line;
}

std::string usage_text() {
    return "Makes an ISO 9660 image of the folders and files named (their contents are merged into\n"
           "the image's root; with -graft-points, IMAGE/PATH=DISK/PATH puts one elsewhere).\n"
           "  -C last,next    lay the image out as a session starting at sector next\n"
           "                  (last, the previous session's start, is only checked)\n"
           "  -V NAME         volume name, up to 32 characters (empty allowed); also -volid\n"
           "  -joliet, -J     add a Joliet tree (Windows names)\n"
           "  -rock, -R       add Rock Ridge entries (real names, modes, owners, links)\n"
           "  -r              Rock Ridge with owners 0 and read-only modes readable by everybody\n"
           "                  (the usual choice for images that must not depend on who built them)\n"
           "  -l              allow ISO names of up to 31 characters; also -full-iso9660-filenames\n"
           "  -G FILE         the system area (first 16 sectors) from FILE, at most 32768 bytes,\n"
           "                  for example an IP.BIN; also -generic-boot\n"
           "  -A TEXT         application id (128 characters); also -appid\n"
           "  -P TEXT         publisher id (128); also -publisher\n"
           "  -p TEXT         data preparer id (128); also -preparer\n"
           "  -sysid TEXT     system id (32)\n"
           "  -volset TEXT    volume set id (128)\n"
           "  -input-charset NAME  the character set of names on disk: UTF-8 (the default),\n"
           "                  ISO8859-1, ISO8859-15, CP1252 or CP437\n"
           "  -m GLOB         leave out what matches GLOB by name or by path; also -exclude, -x\n"
           "  -graft-points   read IMAGE/PATH=DISK/PATH pathspecs (escape = and \\ with \\)\n"
           "  -sort FILE      lines of 'PATH-GLOB WEIGHT': files of higher weight first in the image\n"
           "  -print-size     print the image's size in sectors and write nothing\n"
           "  -strict         exit with code 3 when the image was written but a -G IP.BIN's disc\n"
           "                  will not boot; also --strict\n"
           "  -quiet, -q      print errors and warnings only\n"
           "  -v, -verbose    name every entry whose name was shortened or numbered, and every\n"
           "                  folder moved to rr_moved\n"
           "  -o FILE         the image to write (replaced only when complete); also -output\n"
           "  -h, --help      show this help\n"
           "  --version       show the version\n"
           "SOURCE_DATE_EPOCH, when set, gives the volume dates in seconds since 1970.\n";
}

} // namespace disc::iso
