#include "tool_main.h"

#include <exception>
#include <new>
#include <string_view>

#include "console.h"
#include "error.h"
#include "utf8.h"
#include "version.h"

namespace disc {

std::string usage_line(const ToolUsage& usage) {
    return std::string(usage.tool) + ": usage: " + usage.synopsis + "\n";
}

int run_tool(const ToolUsage& usage, int argc, char** argv,
             const std::function<int(const std::vector<std::string>&)>& body) {
    const std::string prefix = std::string(usage.tool) + ": ";
    try {
        std::vector<std::string> args = utf8_arguments(argc, argv);
        if (!args.empty())
            args.erase(args.begin());
        return body(args);
    } catch (const UsageError& error) {
        write_stderr(prefix + error.what() + "\n" + usage_line(usage));
        return kUsageExitCode;
    } catch (const Error& error) {
        write_stderr(prefix + error.what() + "\n");
    } catch (const std::bad_alloc&) {
        write_stderr(prefix + "out of memory\n");
    } catch (const std::exception& error) {
        write_stderr(prefix + error.what() + "\n");
    }
    return 1;
}

namespace {

bool is_option(const std::string& arg) { return arg.size() > 1 && arg[0] == '-'; }

const ToolOption* find_option(const std::vector<ToolOption>& options, std::string_view name) {
    for (const ToolOption& option : options)
        if (name == option.name || (option.short_name != nullptr && name == option.short_name))
            return &option;
    return nullptr;
}

} // namespace

std::optional<std::vector<std::string>> parse_tool_arguments(const ToolUsage& usage,
                                                             const std::vector<std::string>& args,
                                                             const std::vector<ToolOption>& options) {
    // Help and version answer whatever else the line holds (unless the tool's own options
    // give --version a meaning of their own).
    const bool own_version = find_option(options, "--version") != nullptr;
    for (const std::string& arg : args) {
        if (arg == "--")
            break;
        if (arg == "-h" || arg == "--help") {
            write_stdout(usage_line(usage) + "\n" + usage.help);
            return std::nullopt;
        }
        if (arg == "--version" && !own_version) {
            write_stdout(std::string(usage.tool) + " " + TARNWICK_VERSION_STRING + "\n");
            return std::nullopt;
        }
    }
    std::vector<std::string> files;
    bool options_ended = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (options_ended || !is_option(arg)) {
            files.push_back(arg);
            continue;
        }
        if (arg == "--") {
            options_ended = true;
            continue;
        }
        // "--name=value" for the long options that take a value.
        const std::size_t equals = arg.rfind("--", 0) == 0 ? arg.find('=') : std::string::npos;
        const std::string name = arg.substr(0, equals);
        if (name == "-q" || name == "--quiet") {
            if (equals != std::string::npos)
                throw UsageError("option " + name + " takes no value");
            set_quiet(true);
            continue;
        }
        const ToolOption* option = find_option(options, name);
        if (option == nullptr)
            throw UsageError("unknown option " + name);
        if (!option->takes_value) {
            if (equals != std::string::npos)
                throw UsageError("option " + name + " takes no value");
            option->apply("");
        } else if (equals != std::string::npos) {
            option->apply(arg.substr(equals + 1));
        } else {
            if (i + 1 >= args.size())
                throw UsageError("option " + name + " needs a value");
            option->apply(args[++i]);
        }
    }
    return files;
}

std::optional<std::vector<std::string>> handle_standard_arguments(const ToolUsage& usage,
                                                                  const std::vector<std::string>& args,
                                                                  std::size_t file_arguments,
                                                                  const std::vector<ToolOption>& options) {
    std::optional<std::vector<std::string>> files = parse_tool_arguments(usage, args, options);
    if (files)
        require_file_count(*files, file_arguments);
    return files;
}

void require_file_count(const std::vector<std::string>& files, std::size_t count) {
    if (files.size() == count)
        return;
    const auto arguments = [](std::size_t n) {
        return std::to_string(n) + (n == 1 ? " argument" : " arguments");
    };
    if (files.size() < count)
        throw UsageError("expected " + arguments(count) + ", got " + std::to_string(files.size()));
    throw UsageError("expected " + arguments(count) + ", got " + std::to_string(files.size()) + " (extra: " +
                     files[count] + ")");
}

unsigned parse_number_option(std::string_view option, std::string_view value, unsigned lowest, unsigned highest) {
    unsigned long long number = 0;
    bool valid = !value.empty() && value.size() <= 10;
    for (const char c : value) {
        if (c < '0' || c > '9')
            valid = false;
        else
            number = number * 10 + static_cast<unsigned>(c - '0');
    }
    if (!valid || number < lowest || number > highest)
        throw UsageError(std::string(option) + " " + std::string(value) + ": expected a number from " +
                         std::to_string(lowest) + " to " + std::to_string(highest));
    return static_cast<unsigned>(number);
}

} // namespace disc
