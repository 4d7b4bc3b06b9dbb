// The program's console objects, in their construction order: the mirror
// first, so that an exit while later globals are built still restores the
// console (its destructor runs at exit).
#include "host/linux_term/zvn_linux_console.hpp"

ZVNTerm_LinuxConsole con_screen __attribute__((init_priority(200)))(80, 24);
ZVN_GetChar_CONIO con_keyboard;
namespace ZVNTERM {
ZVNTerm_LinuxConsole& the_sys_console = con_screen;
}
