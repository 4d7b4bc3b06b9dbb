#pragma once
// printf-style formatting into any stream, direct or deferred (printf objects).
#include <cstdarg>
#include <cstddef>
#include <tuple>
#include <type_traits>
#include <utility>

#include "core/utils/zvn_stream.hpp"

namespace ZVN {

// The formatter: standard conversions plus %b (binary); every output
// character goes to out(c, arg). Returns the number of characters produced.
int zvn_vformat(void (*out)(char, void*), void* arg, const char* fmt, va_list ap);
int zvn_format(void (*out)(char, void*), void* arg, const char* fmt, ...);

// Output callback of fPrintf: the byte hook of the stream p.
void zvn_vOutputStream(char c, void* p);

int fPrintf(IStreamOut& out, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
int snPrintf(char* buf, size_t n, const char* fmt, ...) __attribute__((format(printf, 3, 4)));

// Formatter's own console hook (standard output); nothing prints through it.
void _putchar(char c);

// A format; written to a stream it writes the format verbatim.
class _printobj {
public:
    const char* _fmt;
    explicit _printobj(const char* fmt) : _fmt(fmt) {}
    virtual ~_printobj() = default;
    virtual void do_print(IStreamOut& out) const;
    static void _out_fct(char c, void* p);
};

namespace _detail {
template <typename A>
auto va_pass(const A& a) {
    if constexpr (std::is_enum_v<A>) return static_cast<std::underlying_type_t<A>>(a) + 0;
    else if constexpr (std::is_same_v<A, float>) return double(a);
    else if constexpr (std::is_integral_v<A> && sizeof(A) < sizeof(int)) return int(a);
    else return a;
}
} // namespace _detail

// A format with its arguments, formatted only when written to a stream.
template <typename... Args>
class _printobj_args : public _printobj {
public:
    std::tuple<Args...> _args;
    explicit _printobj_args(const char* fmt, Args... a) : _printobj(fmt), _args(a...) {}
    void do_print(IStreamOut& out) const override {
        std::apply([&](const Args&... a) {
            zvn_format(&_printobj::_out_fct, &out, _fmt, _detail::va_pass(a)...);
        }, _args);
    }
};

template <typename A1> using _printobj_1 = _printobj_args<A1>;
template <typename A1, typename A2> using _printobj_2 = _printobj_args<A1, A2>;
template <typename A1, typename A2, typename A3> using _printobj_3 = _printobj_args<A1, A2, A3>;
template <typename A1, typename A2, typename A3, typename A4> using _printobj_4 = _printobj_args<A1, A2, A3, A4>;
template <typename A1, typename A2, typename A3, typename A4, typename A5>
using _printobj_5 = _printobj_args<A1, A2, A3, A4, A5>;
template <typename A1, typename A2, typename A3, typename A4, typename A5, typename A6>
using _printobj_6 = _printobj_args<A1, A2, A3, A4, A5, A6>;

inline _printobj make_printobj(const char* fmt) { return _printobj(fmt); }

template <typename... Args>
    requires (sizeof...(Args) > 0)
_printobj_args<std::decay_t<Args>...> make_printobj(const char* fmt, Args&&... a) {
    return _printobj_args<std::decay_t<Args>...>(fmt, std::forward<Args>(a)...);
}

} // namespace ZVN
