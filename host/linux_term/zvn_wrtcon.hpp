#pragma once
// Byte stream to the text console the program was started from.
#include "core/utils/zvn_stream.hpp"

// Queues each byte for standard output (zvn_console_out.hpp: never waits
// for the terminal); wide characters are dropped.
class ZVN_PutChar_CONIO : public ZVN::IStreamOut {
public:
    using ZVN::IStreamOut::operator<<;
    ZVN::IStreamOut& operator()(char c) override;
};

namespace ZVN {
// The console stream: messages for the person at the console.
extern ZVN_PutChar_CONIO WrtCon;
} // namespace ZVN
