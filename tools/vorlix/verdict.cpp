#include "verdict.h"

namespace vorlix {

VerdictLines verdict_lines(const std::string& image, const cd::BootReport& boot) {
    VerdictLines lines;
    if (boot.problem == cd::BootProblem::none) {
        lines.summary_ending = boot.scramble_state == cd::ScrambleState::cannot_tell
                                   ? ", bootable (scramble state unknown)"
                                   : ", bootable";
        return lines;
    }
    if (boot.problem == cd::BootProblem::boot_file_plain)
        lines.warnings_first.push_back("the boot file " + boot.boot_file_name +
                                       " is not scrambled: a console reading a CD-R will not start it "
                                       "(emulators will); scramble it with scramble");
    lines.last_warning = image + " " + boot.verdict_phrase() + ": " + boot.reason("the root folder of the source");
    return lines;
}

} // namespace vorlix
