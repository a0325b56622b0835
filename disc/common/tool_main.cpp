#include "tool_main.h"

#include <exception>
#include <new>

#include "console.h"
#include "error.h"
#include "utf8.h"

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

} // namespace disc
