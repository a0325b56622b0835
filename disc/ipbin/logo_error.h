// The error of a logo that cannot be read or cannot be stored: one sentence saying why, without
// the file's name (the tool adds it).
#pragma once

#include "common/error.h"

#include <string>

namespace ipbin {

class LogoError : public disc::Error {
  public:
    explicit LogoError(const std::string& message) : disc::Error(message) {}
};

} // namespace ipbin
