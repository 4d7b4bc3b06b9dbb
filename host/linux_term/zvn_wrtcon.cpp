#include "host/linux_term/zvn_wrtcon.hpp"

#include "host/linux_term/zvn_console_out.hpp"

ZVN::IStreamOut& ZVN_PutChar_CONIO::operator()(char c) {
    ZVNCON::console_write(&c, 1);
    return *this;
}

namespace ZVN {
ZVN_PutChar_CONIO WrtCon;
} // namespace ZVN
