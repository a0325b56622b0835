/*
 * Turns the boot check of an image into the lines of its verdict. IP.BIN warnings always come
 * first, prefixed "IP.BIN: ". A bootable image gets only a summary ending, and any other problem
 * gets a last warning naming the image and the reason.
 */
#include "verdict.h"

namespace vorlix {

VerdictLines verdict_lines(const std::string& image, const cd::BootReport& boot) {
    VerdictLines lines;
    for (const std::string& line : cd::ip_bin_warnings(boot, "IP.BIN"))
        lines.warnings_first.push_back("IP.BIN: " + line);
    if (boot.problem == cd::BootProblem::none) {
        lines.summary_ending = boot.scramble_state == cd::ScrambleState::cannot_tell
                                   ? ", bootable (scramble state unknown)"
                                   : ", bootable";
        return lines;
    }
    if (boot.problem == cd::BootProblem::boot_file_plain)
        lines.warnings_first.push_back(image + ": " + cd::plain_boot_file_warning(boot.boot_file_name));
    lines.last_warning = image + " " + boot.verdict_phrase() + ": " + boot.reason("the root folder of the source");
    return lines;
}

} // namespace vorlix
