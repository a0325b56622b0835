/*
 * Runs --check: it checks the image with the given threads and capacity, prints either the verdict
 * alone or the full report, and maps booting to exit code 0.
 */
#include "check_command.h"

#include "cd/image_check.h"
#include "common/console.h"

namespace vorlix {

int run_check(const CheckCommand& command) {
    const cd::ImageCheckReport report =
        cd::check_cdi_file(command.image, cd::ImageCheckOptions{command.threads, command.capacity});
    disc::write_stdout(command.quiet ? report.verdict() + "\n" : cd::describe_image_check(report));
    return report.bootable() ? 0 : 1;
}

} // namespace vorlix
