/*
 * Stream output and string helpers: the << overloads pass text and special objects down to the
 * stream's own character writers and return the stream, so calls chain.
 */
#include <string>

#include "core/utils/zvn_buffer.hpp"
#include "core/utils/zvn_lang.hpp"
#include "core/utils/zvn_printf.hpp"
#include "core/utils/zvn_queue.hpp"
#include "core/utils/zvn_stream.hpp"

ZVNUTILS::InputQueue<unsigned char, true> the_uart_queue(4096);

namespace ZVN {

int g_lang = 0;

IStream_endl crlf;
IStream_endl Endl;

IStreamOut& IStreamOut::operator<<(const char* s) {
    // A null string writes nothing.
    if (s) for (; *s; s++) (*this)(*s);
    return *this;
}

IStreamOut& IStreamOut::operator<<(const wchar_t* s) {
    if (s) for (; *s; s++) write_w(*s);
    return *this;
}

IStreamOut& IStreamOut::operator<<(const IStreamSpecial& sp) { return sp(*this); }

IStreamOut& IStreamOut::operator<<(const _printobj& p) {
    p.do_print(*this);
    return *this;
}

IStreamOut& IStream_endl::operator()(IStreamOut& out) const {
    if (!_b_lf_only) out('\r');
    out('\n');
    return out;
}

} // namespace ZVN

namespace ZVNUTILS {

void remove_endl(std::string& s) {
    // At most two trailing characters go, CR or LF in either order: "a\r\n" becomes "a", but
    // "a\r\n\n" keeps its "\r".
    for (int k = 0; k < 2 && !s.empty(); k++) {
        char c = s.back();
        if (c == '\r' || c == '\n') s.pop_back();
        else break;
    }
}

unsigned strlen_vis(const wchar_t* s) {
    unsigned w = 0;
    if (!s) return 0;
    for (; *s; s++) {
        // Only the low 16 bits choose the width: U+1F600 is judged as 0xF600 and counts 2.
        unsigned c = unsigned(*s) & 0xFFFF;
        w += (c <= 0xFF || (c >= 0xFF61 && c <= 0xFF9F)) ? 1 : 2;
    }
    return w;
}

} // namespace ZVNUTILS
