#pragma once
// Serial command framing: the ASCII frame (":" hex digits, LRC, line end) and
// the binary frame (A5 5A, length, bytes, XOR), as byte-at-a-time parsers
// (fed one byte or one received chunk at a time) and writers.
#include <cstddef>
#include <cstdint>

#include "core/utils/zvn_buffer.hpp"
#include "core/utils/zvn_stream.hpp"
#include "core/utils/zvn_sys.hpp"

namespace ZVNSERCMD {

using Payload = ZVNUTILS::SmplBuf_Byte;

// Parser states.
enum : uint8_t {
    E_ST_IDLE = 0x00,
    E_ST_READING = 0x02,
    E_ST_COMPLETE = 0x80,
    E_ST_ERROR = 0x81,
    E_ST_CHECKSUM = 0x82,
};

// Abstract frame parser; owns (or borrows) a payload buffer of fixed capacity.
class IParser {
protected:
    uint8_t _u8state = 0;
    bool _b_own_payload = false;
    Payload* _payload = nullptr;

public:
    explicit IParser(uint32_t capacity) : _b_own_payload(true), _payload(new Payload(capacity)) {}
    // Over a caller's buffer, which must outlive the parser.
    explicit IParser(Payload& borrowed) : _payload(&borrowed) {}
    IParser(const IParser&) = delete;
    IParser& operator=(const IParser&) = delete;

    // Feeds one byte; returns the state after it.
    virtual uint8_t _u8Parse(uint8_t c) = 0;
    // Writes payload as one frame of this parser's format.
    virtual void _vOutput(const Payload& payload, ZVN::IStreamOut& out) = 0;
    virtual ~IParser() { if (_b_own_payload) delete _payload; }
    // Back to idle with an empty payload.
    virtual void reinit() = 0;

    uint8_t get_state() const { return _u8state; }
    bool is_complete() const { return _u8state == E_ST_COMPLETE; }
    // The last frame's payload; the owner may also fill it to encode a command.
    Payload& get_payload() { return *_payload; }
    const Payload& get_payload() const { return *_payload; }
    uint32_t get_capacity() const { return _payload->capacity(); }
};

// ":" + 2N uppercase hex digits (payload then LRC) + CR or LF; or "X" in place
// of the LRC and line end (unchecked). Optional time-out from the colon.
class AsciiParser : public IParser, public ZVNSYS::TimeOut {
    uint16_t _u16count = 0; // hex digits of the current frame
    uint8_t _u8sum = 0;     // sum of its completed bytes

    uint8_t _start_frame(uint32_t now_ms);
    // One byte; now() gives the program time, asked only when a time-out is set.
    template <class Now> uint8_t _step(uint8_t c, Now now);

public:
    explicit AsciiParser(uint32_t capacity, uint16_t timeout_ms = 0)
        : IParser(capacity), ZVNSYS::TimeOut(timeout_ms) {}
    explicit AsciiParser(Payload& borrowed, uint16_t timeout_ms = 0)
        : IParser(borrowed), ZVNSYS::TimeOut(timeout_ms) {}

    uint8_t _u8Parse(uint8_t c) override;
    // As _u8Parse(c), for a byte received at program time now_ms.
    uint8_t _u8Parse(uint8_t c, uint32_t now_ms);
    void _vOutput(const Payload& payload, ZVN::IStreamOut& out) override { s_vOutput(payload, out); }
    void reinit() override;

    // ":" hex(payload) hex(LRC) CR LF.
    static void s_vOutput(const Payload& payload, ZVN::IStreamOut& out);
    static void s_vOutput(const uint8_t* p, uint32_t n, ZVN::IStreamOut& out);
    // b as two uppercase hex digits; adds b to *sum when sum is not null.
    static void vPutByte(uint8_t b, uint8_t* sum, ZVN::IStreamOut& out);
};

// A5 5A, length (1 byte 01-7F, or 2 bytes 0x80|high7, low8; at most 7FFF),
// payload, XOR of the payload; the writer appends 04.
class BinaryParser : public IParser, public ZVNSYS::TimeOut {
    uint16_t _u16len = 0; // length high part while reading it, then bytes stored
    uint8_t _u8xor = 0;

    uint8_t _begin_payload(uint16_t len);
    template <class Now> uint8_t _step(uint8_t c, Now now);

public:
    static constexpr uint16_t MAX_LEN = 0x7FFF;

    explicit BinaryParser(uint32_t capacity, uint16_t timeout_ms = 0)
        : IParser(capacity), ZVNSYS::TimeOut(timeout_ms) {}

    uint8_t _u8Parse(uint8_t c) override;
    // As _u8Parse(c), for a byte received at program time now_ms.
    uint8_t _u8Parse(uint8_t c, uint32_t now_ms);
    void _vOutput(const Payload& payload, ZVN::IStreamOut& out) override { s_vOutput(payload, out); }
    void reinit() override;

    // Writes nothing for a payload longer than MAX_LEN.
    static void s_vOutput(const Payload& payload, ZVN::IStreamOut& out);
    static void s_vOutput(const uint8_t* p, uint32_t n, ZVN::IStreamOut& out);
};

// Feeds n bytes received together to an ASCII or binary parser, reading the
// program clock once for all of them (not at all without a time-out), so a
// time-out runs out only between chunks. on_frame(payload) after each byte
// that completes a frame. Returns the state after the last byte.
template <class P, class F>
uint8_t feed_chunk(P& parser, const uint8_t* p, size_t n, F&& on_frame) {
    const uint32_t now = parser.get_timeout() ? ZVNSYS::u32GetTick_ms() : 0;
    for (size_t i = 0; i < n; i++)
        if (parser._u8Parse(p[i], now) == E_ST_COMPLETE) on_frame(parser.get_payload());
    return parser.get_state();
}

} // namespace ZVNSERCMD

// Plain-function parsers over one record and a caller's buffer.
struct ZVNSERCMD_tsSerCmd {
    uint16_t u16len;        // payload length
    uint8_t* au8data;       // caller's buffer
    uint16_t u16maxlen;     // its size
    uint32_t u32timestamp;  // tick of the frame's first byte (or the last byte: time-out parser)
    uint16_t u16timeout;    // ms, 0 = none
    uint16_t u16pos;        // digits or bytes received
    uint8_t u8check;        // checksum accumulator
    uint8_t u8state;
    uint8_t (*u8Parse)(ZVNSERCMD_tsSerCmd* p, uint8_t c);
    void (*vOutput)(ZVNSERCMD_tsSerCmd* p, ZVN::IStreamOut& out);
    bool (*bComplete)(ZVNSERCMD_tsSerCmd* p);
};

void ZVNSERCMD_Ascii_vInit(ZVNSERCMD_tsSerCmd* p, uint8_t* buf, uint16_t size, uint16_t timeout_ms = 0);
uint8_t SerCmdAscii_u8Parse(ZVNSERCMD_tsSerCmd* p, uint8_t c);
void ZVNSERCMD_Ascii_vOutput(ZVNSERCMD_tsSerCmd* p, ZVN::IStreamOut& out);

void ZVNSERCMD_Binary_vInit(ZVNSERCMD_tsSerCmd* p, uint8_t* buf, uint16_t size, uint16_t timeout_ms = 0);
uint8_t SerCmdBinary_u8Parse(ZVNSERCMD_tsSerCmd* p, uint8_t c);
void ZVNSERCMD_Binary_vOutput(ZVNSERCMD_tsSerCmd* p, ZVN::IStreamOut& out);

// Text lines: printable bytes and TAB, BS/DEL edit, CR/LF completes.
void ZVNSERCMD_Chat_vInit(ZVNSERCMD_tsSerCmd* p, uint8_t* buf, uint16_t size);
uint8_t SerCmdChat_u8Parse(ZVNSERCMD_tsSerCmd* p, uint8_t c);
void SerCmdChat_Output(ZVNSERCMD_tsSerCmd* p, ZVN::IStreamOut& out);

// Raw bytes ended by a gap of more than the time-out (see SerCmdTimeout_bComplete).
void SerCmdTimeout_vInit(ZVNSERCMD_tsSerCmd* p, uint8_t* buf, uint16_t size, uint16_t timeout_ms);
uint8_t SerCmdTimeout_u8Parse(ZVNSERCMD_tsSerCmd* p, uint8_t c);
void SerCmdTimeout_Output(ZVNSERCMD_tsSerCmd* p, ZVN::IStreamOut& out);
bool SerCmdTimeout_bComplete(ZVNSERCMD_tsSerCmd* p);
