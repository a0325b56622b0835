// The fault the planting tests look for, on purpose: a program that imports msimg32.dll, as the
// program once did. Beside a planted msimg32.dll it must run the planted one's code; if it does
// not, the planting fixture itself is broken and a test that sees no marker proves nothing.
#include <windows.h>

int main() {
    // Keeps the import: the address of an imported function comes from the import table.
    volatile auto alpha_blend = &AlphaBlend;
    return alpha_blend != nullptr ? 0 : 1;
}
