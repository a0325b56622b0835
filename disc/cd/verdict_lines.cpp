/*
 * Turns a boot check's report into the lines printed after an image is written: IP.BIN warnings
 * first, then either an ending for the summary line or a closing warning that the image will not
 * boot.
 */
#include "cd/verdict_lines.h"

namespace cd {

VerdictLines verdict_lines(const std::string& image, const BootReport& boot) {
    VerdictLines lines;
    for (const std::string& line : ip_bin_warnings(boot, "IP.BIN"))
        lines.warnings_first.push_back("IP.BIN: " + line);
    if (boot.problem == BootProblem::none) {
        lines.summary_ending = boot.scramble_state == ScrambleState::cannot_tell
                                   ? ", bootable (scramble state unknown)"
                                   : ", bootable";
        return lines;
    }
    // Only a plain boot file gets a line of its own, ahead of the closing warning.
    if (boot.problem == BootProblem::boot_file_plain)
        lines.warnings_first.push_back(image + ": " + plain_boot_file_warning(boot.boot_file_name));
    lines.last_warning = image + " " + boot.verdict_phrase() + ": " + boot.reason("the root folder of the source");
    return lines;
}

} // namespace cd
