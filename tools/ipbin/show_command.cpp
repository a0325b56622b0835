// ipbin [show] [--json] IP.BIN: every header field, decoded, one per line (or as JSON).
#include "commands.h"
#include "show_report.h"

#include "ipbin/header_report.h"

#include "common/console.h"

namespace ipbin_tool {

int run_show(const std::vector<std::string>& args) {
    bool json = false;
    const std::vector<disc::ToolOption> options{
        {"--json", nullptr, false, [&json](const std::string&) { json = true; }},
    };
    const auto files = disc::handle_standard_arguments(kUsage, args, 1, options);
    if (!files)
        return 0;
    const std::vector<std::uint8_t> ip_bin = read_ip_bin((*files)[0]);
    const ipbin::HeaderReport report = ipbin::read_header_report(ip_bin);
    disc::write_stdout(json ? report_json(report) : report_text(report));
    return 0;
}

} // namespace ipbin_tool
