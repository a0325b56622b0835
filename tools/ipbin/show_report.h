// The report of ipbin show, as lines for people and as one JSON object for scripts.
#pragma once

#include "ipbin/header_report.h"

#include <string>

namespace ipbin_tool {

// "label:          value" lines, one per header field, in header order.
[[nodiscard]] std::string report_text(const ipbin::HeaderReport& report);

// The same facts as one JSON object with fixed member names.
[[nodiscard]] std::string report_json(const ipbin::HeaderReport& report);

} // namespace ipbin_tool
