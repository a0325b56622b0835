// The application object's default error box, shown by a real process for an error that escapes
// an action run through Application::guarded.
#include <gtest/gtest.h>

#include <ostream>

#include <windows.h>

#include "test_support.h"

namespace {

using namespace pipeline_test;
using namespace std::chrono_literals;

struct ExceptionCase {
    const char* message;
    const char* shown;
};

void PrintTo(const ExceptionCase& test_case, std::ostream* out) {
    *out << test_case.message;
}

class DefaultErrorBox : public testing::TestWithParam<ExceptionCase> {};

TEST_P(DefaultErrorBox, ShowsTheMessageUnderTheApplicationTitleAndCarriesOn) {
    ChildProcess host(L"\"" + own_folder() + L"pipeline_test_host.exe\" exception \"" +
                      from_ansi(GetParam().message) + L"\"");
    const HWND box = wait_for_box(host.id(), "Test host title", 30s);
    ASSERT_NE(box, nullptr) << "no error box";
    EXPECT_EQ(box_text(box), GetParam().shown);
    EXPECT_EQ(box_icon(box), IDI_HAND) << "not the error icon";
    const HWND owner = GetWindow(box, GW_OWNER);
    ASSERT_NE(owner, nullptr);
    EXPECT_EQ(class_name(owner), "TarnwickTestHostMain");
    press_ok(box);
    // The error did not end the program: it returns normally after the box.
    EXPECT_EQ(host.wait(30s), std::optional<DWORD>(0));
}

INSTANTIATE_TEST_SUITE_P(Cases, DefaultErrorBox,
                         testing::Values(ExceptionCase{"Access denied", "Access denied."},
                                         ExceptionCase{"Disk full!", "Disk full!"}));

} // namespace
