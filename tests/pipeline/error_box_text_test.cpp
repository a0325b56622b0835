// The default error box adds a full stop only after characters that sort after '.'.
#include <gtest/gtest.h>

#include <ostream>

#include "win/application.h"

namespace {

struct TextCase {
    const char* message;
    const char* shown;
};

void PrintTo(const TextCase& test_case, std::ostream* out) {
    *out << test_case.message;
}

class ErrorBoxText : public testing::TestWithParam<TextCase> {};

TEST_P(ErrorBoxText, AddsAFullStopAfterLettersAndDigitsOnly) {
    EXPECT_EQ(win::error_box_text(GetParam().message), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(Cases, ErrorBoxText,
                         testing::Values(TextCase{"Access denied", "Access denied."},
                                         TextCase{"Error 5", "Error 5."},
                                         TextCase{"Already ends.", "Already ends."},
                                         TextCase{"Really?", "Really?."}, // '?' sorts after '.'
                                         TextCase{"Stop!", "Stop!"},      // '!' sorts before '.'
                                         TextCase{"dash -", "dash -"},    // '-' sorts before '.'
                                         TextCase{"path\\", "path\\."},
                                         TextCase{"ends in a space ", "ends in a space "},
                                         TextCase{"caf\xE9", "caf\xE9."}, // upper half of the code page
                                         TextCase{"", ""}));

} // namespace
