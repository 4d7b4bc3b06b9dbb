#include "host/linux_term/zvn_wrtcon.hpp"

#include <cstdio>

ZVN::IStreamOut& ZVN_PutChar_CONIO::operator()(char c) {
    std::putc(static_cast<unsigned char>(c), stdout);
    return *this;
}

namespace ZVN {
ZVN_PutChar_CONIO WrtCon;
} // namespace ZVN
