/*
 * Turns single characters into console output, sent at once or gathered into a line.
 */
#include "host/linux_term/zvn_wrtcon.hpp"

#include "host/linux_term/zvn_console_out.hpp"

ZVN::IStreamOut& ZVN_PutChar_CONIO::operator()(char c) {
    ZVNCON::console_stream(&c, 1);
    return *this;
}

ZVN_PutLine_CONIO::~ZVN_PutLine_CONIO() {
    if (!_line.empty()) ZVNCON::console_line(_line);
}

ZVN::IStreamOut& ZVN_PutLine_CONIO::operator()(char c) {
    if (c != '\n') {
        _line += c;
        return *this;
    }
    // One CR before the newline is dropped, so "ab\r\n" is said as "ab".
    if (!_line.empty() && _line.back() == '\r') _line.pop_back();
    ZVNCON::console_line(_line);
    _line.clear();
    return *this;
}

namespace ZVN {
ZVN_PutChar_CONIO WrtCon;
} // namespace ZVN
