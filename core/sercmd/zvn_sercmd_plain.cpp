// The plain-function frame parsers over ZVNSERCMD_tsSerCmd.
#include "core/sercmd/zvn_sercmd.hpp"

#include <cstring>

namespace {

using ZVNSERCMD::E_ST_CHECKSUM;
using ZVNSERCMD::E_ST_COMPLETE;
using ZVNSERCMD::E_ST_ERROR;
using ZVNSERCMD::E_ST_IDLE;
using ZVNSERCMD::E_ST_READING;

// A null buffer forces the capacity to 0, so the parsers' bounds tests fail before the first
// write. The memset wipes the whole record, so callers set their function pointers afterwards.
void s_vInit(ZVNSERCMD_tsSerCmd* p, uint8_t* buf, uint16_t size, uint16_t timeout_ms) {
    std::memset(p, 0, sizeof(*p));
    p->au8data = buf;
    p->u16maxlen = buf ? size : 0;
    p->u16timeout = timeout_ms;
}

void s_vBegin(ZVNSERCMD_tsSerCmd* p, uint8_t state) {
    p->u8state = state;
    p->u16pos = 0;
    p->u16len = 0;
    p->u8check = 0;
    p->u32timestamp = u32TickCount_ms;
}

// True when a frame is open and more than the time-out passed since its start.
bool s_bExpired(const ZVNSERCMD_tsSerCmd* p) {
    // A time-out of 0 switches the test off. The unsigned subtraction survives a wrap of the tick
    // counter: a start at 0xFFFFFFF0 and a tick of 0x10 give 32 ms.
    return p->u16timeout && p->u8state != E_ST_IDLE && !(p->u8state & 0x80)
        && uint32_t(u32TickCount_ms - p->u32timestamp) > p->u16timeout;
}

int s_iHex(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A line or raw frame may hold at most size - 2 bytes: reaching size - 1 is an error.
bool s_bFull(const ZVNSERCMD_tsSerCmd* p) { return p->u16len + 2 >= p->u16maxlen; }

void s_vWrite(const ZVNSERCMD_tsSerCmd* p, ZVN::IStreamOut& out) {
    for (uint16_t i = 0; i < p->u16len && i < p->u16maxlen; i++) out(char(p->au8data[i]));
}

} // namespace

// ---- ASCII ----

void ZVNSERCMD_Ascii_vInit(ZVNSERCMD_tsSerCmd* p, uint8_t* buf, uint16_t size, uint16_t timeout_ms) {
    s_vInit(p, buf, size, timeout_ms);
    p->u8Parse = SerCmdAscii_u8Parse;
    p->vOutput = ZVNSERCMD_Ascii_vOutput;
}

uint8_t SerCmdAscii_u8Parse(ZVNSERCMD_tsSerCmd* p, uint8_t c) {
    if (s_bExpired(p)) p->u8state = E_ST_IDLE;
    // Bit 7 marks a finished result. It lasts until the next byte, so the caller must take the
    // frame before feeding more.
    if (p->u8state & 0x80) p->u8state = E_ST_IDLE;
    if (p->u8state == E_ST_IDLE) {
        if (c == ':') s_vBegin(p, E_ST_READING);
        return p->u8state;
    }
    if (p->u8state != E_ST_READING) return p->u8state;

    int v = s_iHex(c);
    if (v >= 0) {
        uint16_t i = uint16_t(p->u16pos / 2);
        if ((p->u16pos & 1) == 0) {
            // The checksum byte is stored too, so a frame that carries one needs room for its
            // payload plus one byte.
            if (i >= p->u16maxlen) return p->u8state = E_ST_ERROR;
            p->au8data[i] = uint8_t(v << 4);
        } else {
            p->au8data[i] = uint8_t(p->au8data[i] | v);
            p->u8check = uint8_t(p->u8check + p->au8data[i]);
        }
        p->u16pos++;
        return p->u8state;
    }
    if (c == '\r' || c == '\n') {
        // A frame needs whole pairs, at least one payload byte and the checksum. All bytes must
        // sum to 0 modulo 256: for :0102FD the sum is 0x100, which leaves 0, and the length is 6 /
        // 2 - 1 = 2.
        if (p->u16pos < 4 || (p->u16pos & 1)) {
            p->u8state = E_ST_ERROR;
        } else if (p->u8check != 0) {
            p->u8state = E_ST_CHECKSUM;
        } else {
            p->u8state = E_ST_COMPLETE;
            p->u16len = uint16_t(p->u16pos / 2 - 1);
        }
        return p->u8state;
    }
    if (c == 'X') {
        // 'X' closes a frame without a checksum, so each pair is payload: :0102X gives length 2.
        // After an odd number of digits it is ignored.
        if (p->u16pos >= 2 && (p->u16pos & 1) == 0) {
            p->u8state = E_ST_COMPLETE;
            p->u16len = uint16_t(p->u16pos / 2);
        }
        return p->u8state;
    }
    return p->u8state = E_ST_IDLE;
}

void ZVNSERCMD_Ascii_vOutput(ZVNSERCMD_tsSerCmd* p, ZVN::IStreamOut& out) {
    uint16_t n = p->u16len < p->u16maxlen ? p->u16len : p->u16maxlen;
    ZVNSERCMD::AsciiParser::s_vOutput(p->au8data, n, out);
}

// ---- binary ----

void ZVNSERCMD_Binary_vInit(ZVNSERCMD_tsSerCmd* p, uint8_t* buf, uint16_t size, uint16_t timeout_ms) {
    s_vInit(p, buf, size, timeout_ms);
    p->u8Parse = SerCmdBinary_u8Parse;
    p->vOutput = ZVNSERCMD_Binary_vOutput;
}

namespace {
// Lengths that do not fit are refused here, before state 4 stores payload without a bounds test of
// its own. u16pos is cleared because state 3 kept the high length bits in it.
uint8_t s_u8BinLength(ZVNSERCMD_tsSerCmd* p, uint16_t len) {
    if (len == 0 || len > p->u16maxlen) return p->u8state = E_ST_ERROR;
    p->u16len = len;
    p->u16pos = 0;
    p->u8check = 0;
    return p->u8state = 4;
}
} // namespace

uint8_t SerCmdBinary_u8Parse(ZVNSERCMD_tsSerCmd* p, uint8_t c) {
    if (s_bExpired(p)) p->u8state = E_ST_IDLE;
    if (p->u8state & 0x80) p->u8state = E_ST_IDLE;
    switch (p->u8state) {
    case E_ST_IDLE:
        if (c == 0xA5) s_vBegin(p, 1);
        break;
    case 1:
        p->u8state = c == 0x5A ? 2 : E_ST_ERROR;
        break;
    case 2:
        // Bit 7 announces a two-byte length, high bits first: 0x81 0x02 gives (1 << 8) | 2 = 258.
        // Lengths up to 127 take one byte.
        if (c & 0x80) {
            p->u16pos = uint16_t((c & 0x7F) << 8);
            p->u8state = 3;
        } else if (c == 0) {
            p->u8state = E_ST_ERROR;
        } else {
            s_u8BinLength(p, c);
        }
        break;
    case 3:
        s_u8BinLength(p, uint16_t(p->u16pos | c));
        break;
    case 4:
        // Only the length ends the payload, so 0xA5 may occur inside it. The check is an XOR:
        // payload 01 02 04 needs 07.
        p->au8data[p->u16pos++] = c;
        p->u8check ^= c;
        if (p->u16pos >= p->u16len) p->u8state = 5;
        break;
    case 5:
        p->u8state = c == p->u8check ? E_ST_COMPLETE : E_ST_CHECKSUM;
        break;
    default:
        break;
    }
    return p->u8state;
}

void ZVNSERCMD_Binary_vOutput(ZVNSERCMD_tsSerCmd* p, ZVN::IStreamOut& out) {
    uint16_t n = p->u16len < p->u16maxlen ? p->u16len : p->u16maxlen;
    ZVNSERCMD::BinaryParser::s_vOutput(p->au8data, n, out);
}

// ---- text line ----

void ZVNSERCMD_Chat_vInit(ZVNSERCMD_tsSerCmd* p, uint8_t* buf, uint16_t size) {
    s_vInit(p, buf, size, 0);
    p->u8Parse = SerCmdChat_u8Parse;
    p->vOutput = SerCmdChat_Output;
}

uint8_t SerCmdChat_u8Parse(ZVNSERCMD_tsSerCmd* p, uint8_t c) {
    if (p->u8state & 0x80) p->u8state = E_ST_IDLE;
    bool text = (c >= 0x20 && c <= 0x7E) || c == '\t';
    if (p->u8state == E_ST_IDLE) {
        // Control bytes before any text are skipped, so blank lines and the LF of a CR LF pair
        // yield no empty line.
        if (!text) return p->u8state;
        s_vBegin(p, 1);
    } else if (c == 0x08 || c == 0x7F) {
        if (p->u16len) p->u16len--;
        // Rubbing out the last character closes the line, so a following CR does not complete an
        // empty one.
        if (p->u16len == 0) p->u8state = E_ST_IDLE;
        return p->u8state;
    } else if (c == '\r' || c == '\n') {
        return p->u8state = E_ST_COMPLETE;
    } else if (!text) {
        return p->u8state = E_ST_IDLE;
    }
    if (s_bFull(p)) return p->u8state = E_ST_ERROR;
    p->au8data[p->u16len++] = c;
    return p->u8state;
}

void SerCmdChat_Output(ZVNSERCMD_tsSerCmd* p, ZVN::IStreamOut& out) { s_vWrite(p, out); }

// ---- gap time-out ----

void SerCmdTimeout_vInit(ZVNSERCMD_tsSerCmd* p, uint8_t* buf, uint16_t size, uint16_t timeout_ms) {
    s_vInit(p, buf, size, timeout_ms);
    p->u8Parse = SerCmdTimeout_u8Parse;
    p->vOutput = SerCmdTimeout_Output;
    p->bComplete = SerCmdTimeout_bComplete;
}

// Never reports completion itself. The stamp moves with each stored byte, so
// SerCmdTimeout_bComplete measures the gap since the last one, not the age of the frame.
uint8_t SerCmdTimeout_u8Parse(ZVNSERCMD_tsSerCmd* p, uint8_t c) {
    if (p->u8state & 0x80) p->u8state = E_ST_IDLE;
    if (p->u8state == E_ST_IDLE) s_vBegin(p, 1);
    if (s_bFull(p)) return p->u8state = E_ST_ERROR;
    p->au8data[p->u16len++] = c;
    p->u32timestamp = u32TickCount_ms;
    return p->u8state;
}

void SerCmdTimeout_Output(ZVNSERCMD_tsSerCmd* p, ZVN::IStreamOut& out) { s_vWrite(p, out); }

// Must be polled, because silence and not a byte ends the frame. With a time-out of 100 and the
// last byte at tick 1000 it turns true at 1101, and stays true until the next byte.
bool SerCmdTimeout_bComplete(ZVNSERCMD_tsSerCmd* p) {
    if (p->u16timeout == 0) return false;
    if (p->u8state == E_ST_COMPLETE) return true;
    if (p->u8state == 1 && uint32_t(u32TickCount_ms - p->u32timestamp) > p->u16timeout) {
        p->u8state = E_ST_COMPLETE;
        return true;
    }
    return false;
}
