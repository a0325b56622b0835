// ipbin set [options] IP.BIN OUT: the fields given, checked before anything is read, then the
// IP.BIN with them changed, written whole to OUT (or over IP.BIN with --in-place).
#include "commands.h"

#include "ipbin/field_options.h"
#include "ipbin/header_edit.h"

#include "common/console.h"
#include "common/error.h"
#include "common/file_io.h"

#include <optional>
#include <utility>

namespace ipbin_tool {
namespace {

struct Request {
    ipbin::FieldOptions fields;
    bool in_place = false;
    std::string input;
    std::string output;
};

std::vector<disc::ToolOption> set_options(Request& request) {
    std::vector<disc::ToolOption> options = ipbin::field_options(request.fields);
    options.push_back({"--in-place", nullptr, false, [&request](const std::string&) { request.in_place = true; }});
    return options;
}

// IP.BIN OUT, or with --in-place IP.BIN (or the same file twice).
void take_files(const std::vector<std::string>& files, Request& request) {
    auto [input, output] = disc::take_input_output_files(files, request.in_place, "the IP.BIN");
    request.input = std::move(input);
    request.output = std::move(output);
}

void check_destination(const Request& request) {
    std::vector<disc::ToolInput> inputs;
    if (!request.in_place)
        inputs.push_back({request.input, "the IP.BIN"});
    if (request.fields.logo_file)
        inputs.push_back({*request.fields.logo_file, "the logo picture"});
    disc::check_output_destination(request.output, inputs);
}

// "title, areas and check value"
std::string listed(const std::vector<std::string>& parts) {
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i)
        text += (i == 0 ? "" : i + 1 == parts.size() ? " and " : ", ") + parts[i];
    return text;
}

} // namespace

int run_set(const std::vector<std::string>& args) {
    Request request;
    const auto files = disc::parse_tool_arguments(kUsage, args, set_options(request));
    if (!files)
        return 0;
    ipbin::check_field_options(request.fields);
    take_files(*files, request);
    check_destination(request);

    const std::vector<std::uint8_t> before = read_ip_bin(request.input);
    const std::vector<std::uint8_t> after = ipbin::changed_ip_bin(before, request.input, request.fields, kTool, warn);

    // In place, the file stays the file it was: its permissions, owner and links are kept.
    disc::AtomicOutputFile file(request.output,
                                request.in_place ? disc::ReplaceMode::in_place : disc::ReplaceMode::new_file);
    file.write(after);
    file.commit();
    const std::vector<std::string> changed = ipbin::changed_parts(before, after);
    disc::write_info(std::string(kTool) + ": wrote " + request.output + ": " +
                     (changed.empty() ? std::string("nothing changed") : listed(changed) + " changed") + "\n");
    return 0;
}

} // namespace ipbin_tool
