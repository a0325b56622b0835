#include "command_line.h"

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

CommandLine parse_command_line(const std::vector<std::string>& arguments) {
    CommandLine line;
    bool have_source = false;
    bool empty_source = false; // an empty argument, as an unfilled folder field gives
    bool empty_output = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        const auto value = [&]() -> const std::string& {
            if (i + 1 >= arguments.size())
                throw UsageError("option " + argument + " needs a value");
            return arguments[++i];
        };
        if (argument == "-h" || argument == "-help" || argument == "--help") {
            line.help = true;
        } else if (argument == "--version" || argument == "-version") {
            line.version = true;
        } else if (argument == "-C") {
            line.session = parse_session(value());
        } else if (argument == "-V") {
            line.volume_name = value();
        } else if (argument == "-o") {
            line.output = value();
            empty_output = line.output.empty();
        } else if (argument == "-joliet" || argument == "-J") {
            line.joliet = true;
        } else if (argument == "-rock" || argument == "-R") {
            line.rock_ridge = true;
        } else if (argument == "-l") {
            line.long_names = true;
        } else if (argument.size() > 1 && argument.front() == '-') {
            throw UsageError("unknown option " + argument + " (mkisofs -h lists the options)");
        } else if (argument.empty()) {
            empty_source = true;
        } else if (have_source) {
            throw UsageError("more than one source folder given: " + line.source + " and " + argument);
        } else {
            line.source = argument;
            have_source = true;
        }
    }
    if (line.help || line.version)
        return line;
    if (empty_source)
        throw UsageError("no source folder given (the folder argument is empty)");
    if (!have_source)
        throw UsageError("no source folder given (mkisofs -h shows the usage)");
    if (empty_output)
        throw UsageError("no output file given (the -o value is empty)");
    if (line.output.empty())
        throw UsageError("no output file given; name it with -o FILE");
    return line;
}

std::string usage_text() {
    return "Makes an ISO 9660 image of FOLDER in FILE.\n"
           "  -C last,next    lay the image out as a session starting at sector next\n"
           "                  (last, the previous session's start, is only checked)\n"
           "  -V NAME         volume name, up to 32 characters (empty allowed)\n"
           "  -joliet, -J     add a Joliet tree (Windows names)\n"
           "  -rock, -R       add Rock Ridge entries (real names, modes, links)\n"
           "  -l              allow ISO names of up to 31 characters\n"
           "  -o FILE         the image to write (replaced only when complete)\n"
           "  -h, --help      show this help\n"
           "  --version       show the version\n"
           "SOURCE_DATE_EPOCH, when set, gives the volume dates in seconds since 1970.\n";
}

} // namespace disc::iso
