#include "ui/credits.h"

#include "resources/version.h"

namespace ui {

std::string main_caption() {
    return std::string(TARNWICK_PRODUCT_NAME) + " - v" + std::to_string(TARNWICK_VERSION_MAJOR) + "." +
           std::to_string(TARNWICK_VERSION_MINOR) + " - " + kAuthorCredit;
}

} // namespace ui
