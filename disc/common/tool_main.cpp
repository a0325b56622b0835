#include "tool_main.h"

#include <exception>
#include <new>

#include "console.h"
#include "error.h"
#include "utf8.h"
#include "version.h"

namespace disc {

int run_tool(const char* tool, int argc, char** argv,
             const std::function<int(const std::vector<std::string>&)>& body) {
    try {
        std::vector<std::string> args = utf8_arguments(argc, argv);
        if (!args.empty())
            args.erase(args.begin());
        return body(args);
    } catch (const Error& error) {
        write_stderr(std::string(tool) + ": " + error.what() + "\n");
    } catch (const std::bad_alloc&) {
        write_stderr(std::string(tool) + ": out of memory\n");
    } catch (const std::exception& error) {
        write_stderr(std::string(tool) + ": " + error.what() + "\n");
    }
    return 1;
}

std::optional<int> handle_standard_arguments(const ToolUsage& usage, const std::vector<std::string>& args,
                                             std::size_t file_arguments) {
    for (const std::string& arg : args) {
        if (arg == "-h" || arg == "--help") {
            write_stdout(std::string(usage.usage) + "\n" + usage.help);
            return 0;
        }
        if (arg == "--version") {
            write_stdout(std::string(usage.tool) + " " + TARNWICK_VERSION_STRING + "\n");
            return 0;
        }
    }
    for (const std::string& arg : args) {
        if (arg.size() > 1 && arg[0] == '-') {
            write_stderr(std::string(usage.tool) + ": unknown option " + arg + "\n" + usage.usage);
            return kUsageExitCode;
        }
    }
    if (args.size() != file_arguments) {
        write_stderr(usage.usage);
        return kUsageExitCode;
    }
    return std::nullopt;
}

} // namespace disc
