#pragma once
// Character sinks and sources, line-end objects.
#include <cstdint>

namespace ZVN {

class _printobj;
class IStreamSpecial;

// Abstract character sink: a byte hook and a wide-character hook.
class IStreamOut {
public:
    virtual ~IStreamOut() = default;
    virtual IStreamOut& operator()(char c) = 0;
    virtual IStreamOut& write_w(wchar_t c) { (void)c; return *this; }

    IStreamOut& operator<<(const char* s);
    IStreamOut& operator<<(const wchar_t* s);
    IStreamOut& operator<<(const IStreamSpecial& sp);
    IStreamOut& operator<<(const _printobj& p);
};

// Abstract source of bytes or key codes; -1 when none is waiting.
class IStreamIn {
public:
    virtual ~IStreamIn() = default;
    virtual int get_a_byte() = 0;
};

// A manipulator applied to the stream it is written to.
class IStreamSpecial {
public:
    virtual ~IStreamSpecial() = default;
    virtual IStreamOut& operator()(IStreamOut& out) const = 0;
};

// Writes CR (unless LF-only) then LF.
class IStream_endl : public IStreamSpecial {
public:
    uint8_t _b_lf_only = 0;
    IStreamOut& operator()(IStreamOut& out) const override;
};

extern IStream_endl crlf;
extern IStream_endl Endl;

} // namespace ZVN
