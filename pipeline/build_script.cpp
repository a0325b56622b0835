/*
 * Composes start.bat from the job values and both working folders, writes it into the temp folder
 * and has the shell open it; a refusal shows one error box and returns before anything is written.
 */
#include "pipeline/build_script.h"

#include "pipeline/script_file.h"
#include "pipeline/script_text.h"
#include "pipeline/tool_check.h"
#include "pipeline/working_folders.h"

namespace pipeline {

void RunBuildScript(const JobValues& values, HWND owner, ShellOpener& opener) {
    const ScriptInputs inputs{values, ToolsFolder(), TempFolder()};
    const ComposedScript script = compose_build_script(inputs, system_code_pages());
    if (script.refused()) {
        ShowBox(script.refusal, "Error", MB_ICONERROR);
        return;
    }
    const std::string path = inputs.temp_folder + kScriptName;
    write_script_file(path, script.bytes);
    opener.open(owner, path, SW_SHOWNORMAL);
}

} // namespace pipeline
