#pragma once
// Byte streams to the text console the program was started from.
#include <string>

#include "core/utils/zvn_stream.hpp"

// Queues each byte for standard output (zvn_console_out.hpp: never waits
// for the terminal; a line one thread began is not cut by another's);
// wide characters are dropped. Not made harmless: the build's echo
// writes colour sequences through it.
class ZVN_PutChar_CONIO : public ZVN::IStreamOut {
public:
    using ZVN::IStreamOut::operator<<;
    ZVN::IStreamOut& operator()(char c) override;
};

// Gathers each line written to it and says it at its line end as a line
// for the person (ZVNCON::console_line: whole, on a line of its own, its
// control bytes shown as '?'); what is left at the end is said then. One
// writer at a time.
class ZVN_PutLine_CONIO : public ZVN::IStreamOut {
public:
    using ZVN::IStreamOut::operator<<;
    ZVN_PutLine_CONIO() = default;
    ZVN_PutLine_CONIO(const ZVN_PutLine_CONIO&) = delete;
    ZVN_PutLine_CONIO& operator=(const ZVN_PutLine_CONIO&) = delete;
    ~ZVN_PutLine_CONIO() override;
    ZVN::IStreamOut& operator()(char c) override;

private:
    std::string _line;
};

namespace ZVN {
// The console stream: messages for the person at the console.
extern ZVN_PutChar_CONIO WrtCon;
} // namespace ZVN
