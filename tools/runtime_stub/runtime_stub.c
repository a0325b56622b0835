/* An empty stand-in for the runtime library that the Tools folder must hold:
   it exports nothing and does nothing when loaded. */
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    (void)instance;
    (void)reason;
    (void)reserved;
    return TRUE;
}
