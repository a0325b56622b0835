#include "ui/credits.h"

#include "resources/version.h"

namespace ui {

namespace {

// "1.1": the version as the program shows it to people.
std::string short_version() {
    return std::to_string(TARNWICK_VERSION_MAJOR) + "." + std::to_string(TARNWICK_VERSION_MINOR);
}

} // namespace

std::string main_caption() {
    return std::string(TARNWICK_PRODUCT_NAME) + " - v" + short_version() + " - " + kAuthorCredit;
}

std::string credit_line() {
    return std::string(TARNWICK_PRODUCT_NAME) + " " + short_version() + " by the " + kAuthorCredit;
}

} // namespace ui
