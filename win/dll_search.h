// Where the program's DLLs come from. Windows looks for a DLL that is not one of the system's
// known DLLs in the program's own folder first, and a program is often started from a Downloads
// folder that holds anything. So the program imports only known DLLs (and the common controls,
// which its manifest binds to the system's side-by-side copy), and, first thing, limits every
// later load to the system folder.
#pragma once

namespace win {

// Limits the search of every later DLL load (by the program, and by system code loading DLLs on its
// behalf, such as the file dialogs) to the system folder. SetDefaultDllDirectories is looked up at
// run time: a Windows 7 without update KB2533623 lacks it, and the program must still start there;
// then only the current folder is taken out of the search order. Returns whether the search is
// limited to the system folder.
//
// Then it loads, from the system folder by full path, the DLLs that the themed controls load by
// name later through delayed imports (msimg32), which not every system follows the limit for
// (Wine's loader does not): a later request by name then finds the one already loaded.
bool limit_dll_search_to_system_folder() noexcept;

} // namespace win
