/*
 * Formats printf-style text and hands it on one character at a time through a callback, so the
 * same formatter serves streams, buffers and deferred printf objects. zvn_vformat walks the
 * format, rebuilds a conversion as a small spec string and lets the C library's snprintf turn
 * numbers into text; strings, wide strings and binary are laid out here instead. Output passes
 * through a Sink, whose count becomes the return value. The remaining functions wrap that core,
 * each supplying its own callback and target.
 */
#include "core/utils/zvn_printf.hpp"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "core/utils/zvn_utf8.hpp"

namespace ZVN {

namespace {

// n counts the characters handed to out and becomes the formatter's return value. pad writes
// nothing for a zero or negative k, so callers pass width minus length unchecked, even when width
// is -1 for "not given".
struct Sink {
    void (*out)(char, void*);
    void* arg;
    int n = 0;
    void put(char c) { out(c, arg); n++; }
    void pad(char c, int k) { while (k-- > 0) put(c); }
};

// Binary conversion: flags '-' and '0', width, precision (minimum digits).
void fmt_binary(Sink& s, unsigned long long v, bool left, bool zero, int width, int prec) {
    // Digits are collected lowest first and written from the end: 6 is stored as 0, 1, 1 and comes
    // out as 110.
    char digits[64];
    int nd = 0;
    do { digits[nd++] = char('0' + (v & 1)); v >>= 1; } while (v && nd < 64);
    // As with the standard integer conversions, an explicit precision of 0 prints no digits for
    // the value 0; the width still pads.
    if (prec == 0 && nd == 1 && digits[0] == '0') nd = 0;
    int zeros = prec > nd ? prec - nd : 0;
    int body = nd + zeros;
    // Zero padding gives way to '-' and to a precision. For 5 with %08b, nd is 3, so zeros becomes
    // 5 and body 8: no spaces, then 00000101.
    if (!left && zero && prec < 0 && width > body) { zeros += width - body; body = width; }
    if (!left) s.pad(' ', width - body);
    s.pad('0', zeros);
    while (nd) s.put(digits[--nd]);
    if (left) s.pad(' ', width - body);
}

// Width and precision count bytes, and a negative precision means no limit. "abc" with %5.2s gives
// three spaces and ab. A null pointer prints as (null), subject to the same width and precision.
void fmt_string(Sink& s, const char* str, bool left, int width, int prec) {
    if (!str) str = "(null)";
    size_t len = 0;
    while (str[len] && (prec < 0 || len < size_t(prec))) len++;
    if (!left) s.pad(' ', width - int(len));
    for (size_t i = 0; i < len; i++) s.put(str[i]);
    if (left) s.pad(' ', width - int(len));
}

void fmt_wstring(Sink& s, const wchar_t* str, bool left, int width, int prec) {
    if (!str) str = L"(null)";
    // Written as UTF-8; width and precision count characters.
    size_t len = 0;
    while (str[len] && (prec < 0 || len < size_t(prec))) len++;
    if (!left) s.pad(' ', width - int(len));
    for (size_t i = 0; i < len; i++) {
        // Three bytes are enough because utf8_encode has no longer form. The sink counts bytes
        // while the padding counts characters: U+3042 with width 3 writes two spaces and three
        // bytes, adding 5 to the result.
        uint8_t b[3];
        const int n = ZVNUTILS::utf8_encode(uint32_t(str[i]), b);
        for (int k = 0; k < n; k++) s.put(char(b[k]));
    }
    if (left) s.pad(' ', width - int(len));
}

} // namespace

int zvn_vformat(void (*out)(char, void*), void* arg, const char* fmt, va_list ap) {
    Sink s{out, arg};
    if (!fmt) return 0;
    char spec[32];
    char tmp[512];
    for (const char* p = fmt; *p; p++) {
        if (*p != '%') { s.put(*p); continue; }
        // Kept so that an incomplete or unknown conversion can be written out again from its '%'.
        const char* start = p++;
        if (*p == '%') { s.put('%'); continue; }
        bool left = false, zero = false;
        int si = 0;
        spec[si++] = '%';
        // flags
        while (*p && std::strchr("-+ #0", *p)) {
            // The flags are noted here as well as in spec, because binary and string output never
            // reads spec.
            if (*p == '-') left = true;
            if (*p == '0') zero = true;
            // Only the first seven flags are copied into spec; further ones are still read past,
            // so parsing stays in step.
            if (si < 8) spec[si++] = *p;
            p++;
        }
        // -1 means not given, which differs from an explicit 0.
        int width = -1, prec = -1;
        if (*p == '*') {
            width = va_arg(ap, int);
            // A negative '*' width means left-aligned with the positive width. The '-' must also
            // go into spec so that snprintf agrees: -5 becomes %-5d.
            if (width < 0) { left = true; width = -width; if (si < 9) spec[si++] = '-'; }
            p++;
        } else if (*p >= '0' && *p <= '9') {
            width = 0;
            // The limit stops the number from growing, at 999999 at most, so it can't overflow an
            // int; the digits left over are still consumed.
            while (*p >= '0' && *p <= '9') { if (width < 100000) width = width * 10 + (*p - '0'); p++; }
        }
        if (*p == '.') {
            p++;
            // A '.' without digits means precision 0. A negative '*' precision stays negative and
            // so counts as not given.
            prec = 0;
            if (*p == '*') { prec = va_arg(ap, int); p++; }
            else while (*p >= '0' && *p <= '9') { if (prec < 100000) prec = prec * 10 + (*p - '0'); p++; }
        }
        // length modifiers
        int lng = 0; // 1 h, 2 hh, 3 l, 4 ll, 5 z, 6 j, 7 t, 8 L
        if (*p == 'h') { lng = 1; p++; if (*p == 'h') { lng = 2; p++; } }
        else if (*p == 'l') { lng = 3; p++; if (*p == 'l') { lng = 4; p++; } }
        else if (*p == 'z') { lng = 5; p++; }
        else if (*p == 'j') { lng = 6; p++; }
        else if (*p == 't') { lng = 7; p++; }
        else if (*p == 'L') { lng = 8; p++; }
        char conv = *p;
        if (!conv) { // incomplete conversion: write it verbatim
            for (const char* q = start; q < p; q++) s.put(*q);
            // Leaves the format loop; its p++ would otherwise step past the terminating zero.
            break;
        }
        // width and precision go into the spec as numbers
        int m = 0;
        // With the numbers written in place of '*', each snprintf call below needs only the value
        // itself as its argument.
        if (width >= 0) m = std::snprintf(spec + si, sizeof(spec) - si, "%d", width);
        si += m;
        if (prec >= 0) si += std::snprintf(spec + si, sizeof(spec) - si, ".%d", prec);
        // snprintf returns the length it wanted, which can exceed tmp, so the copy stops at the
        // 511 characters tmp can hold. A negative result, an error, writes nothing.
        auto emit = [&](int n) {
            if (n < 0) return;
            int k = n < int(sizeof(tmp)) ? n : int(sizeof(tmp)) - 1;
            for (int i = 0; i < k; i++) s.put(tmp[i]);
        };
        // Completes spec with length modifier, conversion letter and terminator: %-5 with "ll" and
        // d becomes %-5lld. Must run before the snprintf that uses spec.
        auto finish = [&](const char* mod) {
            size_t ml = std::strlen(mod);
            std::memcpy(spec + si, mod, ml);
            spec[si + ml] = conv;
            spec[si + ml + 1] = 0;
        };
        switch (conv) {
        case 'd': case 'i': case 'u': case 'x': case 'X': case 'o': {
            bool sgn = conv == 'd' || conv == 'i';
            // The type given to va_arg must match what the caller passed for this length, or this
            // value and the arguments after it are misread.
            switch (lng) {
            case 3: finish("l"); emit(sgn ? std::snprintf(tmp, sizeof tmp, spec, va_arg(ap, long))
                                            : std::snprintf(tmp, sizeof tmp, spec, va_arg(ap, unsigned long))); break;
            case 4: finish("ll"); emit(sgn ? std::snprintf(tmp, sizeof tmp, spec, va_arg(ap, long long))
                                             : std::snprintf(tmp, sizeof tmp, spec, va_arg(ap, unsigned long long))); break;
            case 5: finish("z"); emit(std::snprintf(tmp, sizeof tmp, spec, va_arg(ap, size_t))); break;
            case 6: finish("j"); emit(sgn ? std::snprintf(tmp, sizeof tmp, spec, va_arg(ap, intmax_t))
                                            : std::snprintf(tmp, sizeof tmp, spec, va_arg(ap, uintmax_t))); break;
            case 7: finish("t"); emit(std::snprintf(tmp, sizeof tmp, spec, va_arg(ap, ptrdiff_t))); break;
            // Arguments shorter than int arrive promoted to int; the h or hh in spec makes
            // snprintf narrow them again.
            case 1: finish("h"); emit(std::snprintf(tmp, sizeof tmp, spec, va_arg(ap, int))); break;
            case 2: finish("hh"); emit(std::snprintf(tmp, sizeof tmp, spec, va_arg(ap, int))); break;
            default: finish(""); emit(sgn ? std::snprintf(tmp, sizeof tmp, spec, va_arg(ap, int))
                                            : std::snprintf(tmp, sizeof tmp, spec, va_arg(ap, unsigned))); break;
            }
            break;
        }
        case 'b': {
            unsigned long long v;
            switch (lng) {
            case 3: v = va_arg(ap, unsigned long); break;
            case 4: v = va_arg(ap, unsigned long long); break;
            case 5: v = va_arg(ap, size_t); break;
            case 6: v = va_arg(ap, uintmax_t); break;
            // Binary doesn't go through snprintf, so the narrowing is done by hand: %hhb of 0x1FF
            // prints eight ones.
            case 1: v = uint16_t(va_arg(ap, unsigned)); break;
            case 2: v = uint8_t(va_arg(ap, unsigned)); break;
            default: v = va_arg(ap, unsigned); break;
            }
            fmt_binary(s, v, left, zero, width, prec);
            break;
        }
        case 'f': case 'F': case 'e': case 'E': case 'g': case 'G': case 'a': case 'A':
            if (lng == 8) { finish("L"); emit(std::snprintf(tmp, sizeof tmp, spec, va_arg(ap, long double))); }
            else { finish(""); emit(std::snprintf(tmp, sizeof tmp, spec, va_arg(ap, double))); }
            break;
        case 'c':
            // A wide character is laid out as a string of one, so a zero character writes only its
            // padding. The plain form below goes by snprintf's count and does write a zero
            // character.
            if (lng == 3) { wchar_t w[2] = {wchar_t(va_arg(ap, wint_t)), 0}; fmt_wstring(s, w, left, width, -1); }
            else { finish(""); emit(std::snprintf(tmp, sizeof tmp, spec, va_arg(ap, int))); }
            break;
        case 's':
            // Strings go straight to the sink and are not held to the size of tmp.
            if (lng == 3) fmt_wstring(s, va_arg(ap, const wchar_t*), left, width, prec);
            else fmt_string(s, va_arg(ap, const char*), left, width, prec);
            break;
        case 'p':
            finish(""); emit(std::snprintf(tmp, sizeof tmp, spec, va_arg(ap, void*)));
            break;
        // The argument is still taken, so that the next conversion reads its own; nothing is
        // printed.
        case 'n':
            (void)va_arg(ap, void*); // never written through
            break;
        default: // unknown conversion: written verbatim
            for (const char* q = start; q <= p; q++) s.put(*q);
            break;
        }
    }
    return s.n;
}

int zvn_format(void (*out)(char, void*), void* arg, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n = zvn_vformat(out, arg, fmt, ap);
    va_end(ap);
    return n;
}

// p must have been an IStreamOut* when it became void*; a pointer to a derived class has to be
// converted to that base first.
void zvn_vOutputStream(char c, void* p) { (*static_cast<IStreamOut*>(p))(c); }

void _printobj::_out_fct(char c, void* p) { (*static_cast<IStreamOut*>(p))(c); }

// A '%' has no meaning here, unlike in the override that carries arguments; a null format writes
// nothing.
void _printobj::do_print(IStreamOut& out) const {
    if (_fmt) for (const char* p = _fmt; *p; p++) out(*p);
}

int fPrintf(IStreamOut& out, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n = zvn_vformat(&zvn_vOutputStream, &out, fmt, ap);
    va_end(ap);
    return n;
}

namespace {
// pos goes on counting after the buffer is full.
struct ArrSink { char* buf; size_t n; size_t pos; };
void arr_out(char c, void* p) {
    auto* a = static_cast<ArrSink*>(p);
    // Leaves the last byte for the terminator. With n of 4, "hello" stores hel, and pos ends at 5.
    if (a->n && a->pos + 1 < a->n) a->buf[a->pos] = c;
    a->pos++;
}
} // namespace

int snPrintf(char* buf, size_t n, const char* fmt, ...) {
    ArrSink a{buf, n, 0};
    va_list ap;
    va_start(ap, fmt);
    int r = zvn_vformat(&arr_out, &a, fmt, ap);
    va_end(ap);
    // Terminates after the text or, if it was cut, in the last byte. With n of 0 buf is never
    // touched. The result is the full length, so a value of n or more means the text was cut.
    if (n) buf[a.pos < n ? a.pos : n - 1] = 0;
    return r;
}

void _putchar(char c) { std::fputc(c, stdout); }

} // namespace ZVN
