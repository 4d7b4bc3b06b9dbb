// The program's console objects, in their construction order: the mirror
// first, so that an exit while later globals are built still restores the
// console (its destructor runs at exit).
#include "host/linux_term/zvn_linux_console.hpp"

#include <cstdio>

#include "core/settings/zvn_intrct.hpp"
#include "host/linux_term/zvn_console_out.hpp"

ZVNTerm_LinuxConsole con_screen __attribute__((init_priority(200)))(80, 24);
ZVN_GetChar_CONIO con_keyboard;
namespace ZVNTERM {
ZVNTerm_LinuxConsole& the_sys_console = con_screen;
}

int ZVNTERM_iPutC(int c) {
    const char b = char(c & 0xFF);
    ZVNCON::console_write(&b, 1);
    return c;
}

int ZVNTERM_iGetC() { return con_keyboard.get_a_byte(); }

void ZVNTERM_vInitVSCON(_tsZVNTERM_FILE* file, ZVN::IStreamOut* out, ZVN::IStreamIn* in) {
    C_ZVN_printf_support::s_init(file, out, in);
}
