#pragma once
// The FTDI adapter calls the port and pin code make, in the D2XX style: a
// status per call (FT_OK on success), the D2XX status and constant values.
// Which adapters exist is decided by the backends (zvn_ftdi_backend.hpp):
// real USB adapters through libftdi1, the module simulator's socket when
// ZVN_FTDI_SIM names one, or a test's fake.
#include <cstdint>
#include <string>

using FT_HANDLE = void*;
using FT_STATUS = uint32_t;

// Status values.
constexpr FT_STATUS FT_OK = 0;
constexpr FT_STATUS FT_INVALID_HANDLE = 1;
constexpr FT_STATUS FT_DEVICE_NOT_FOUND = 2;
constexpr FT_STATUS FT_DEVICE_NOT_OPENED = 3;
constexpr FT_STATUS FT_IO_ERROR = 4;
constexpr FT_STATUS FT_INSUFFICIENT_RESOURCES = 5;
constexpr FT_STATUS FT_INVALID_PARAMETER = 6;
constexpr FT_STATUS FT_INVALID_BAUD_RATE = 7;
constexpr FT_STATUS FT_NOT_SUPPORTED = 17;
constexpr FT_STATUS FT_OTHER_ERROR = 18;

// FT_OpenEx flags.
constexpr uint32_t FT_OPEN_BY_SERIAL_NUMBER = 1;
constexpr uint32_t FT_OPEN_BY_DESCRIPTION = 2;

// Line settings.
constexpr uint8_t FT_BITS_8 = 8;
constexpr uint8_t FT_BITS_7 = 7;
constexpr uint8_t FT_STOP_BITS_1 = 0;
constexpr uint8_t FT_STOP_BITS_2 = 2;
constexpr uint8_t FT_PARITY_NONE = 0;
constexpr uint8_t FT_PARITY_ODD = 1;
constexpr uint8_t FT_PARITY_EVEN = 2;
constexpr uint16_t FT_FLOW_NONE = 0x0000;
constexpr uint16_t FT_FLOW_RTS_CTS = 0x0100;

// FT_Purge mask.
constexpr uint32_t FT_PURGE_RX = 1;
constexpr uint32_t FT_PURGE_TX = 2;

// Bit modes.
constexpr uint8_t FT_BITMODE_RESET = 0x00;
constexpr uint8_t FT_BITMODE_CBUS_BITBANG = 0x20;

// Device flags and types (FT_GetDeviceInfoDetail).
constexpr uint32_t FT_FLAGS_OPENED = 1;
constexpr uint32_t FT_DEVICE_2232C = 4;
constexpr uint32_t FT_DEVICE_232R = 5;
constexpr uint32_t FT_DEVICE_2232H = 6;
constexpr uint32_t FT_DEVICE_4232H = 7;
constexpr uint32_t FT_DEVICE_232H = 8;
constexpr uint32_t FT_DEVICE_X_SERIES = 9;

// Buffer sizes FT_GetDeviceInfoDetail fills (NUL included).
constexpr int FT_SERIAL_SIZE = 16;
constexpr int FT_DESCRIPTION_SIZE = 64;

// Takes a fresh snapshot of the adapters; *num = their count.
FT_STATUS FT_CreateDeviceInfoList(uint32_t* num);
// One entry of the last snapshot. serial and description (buffers of
// FT_SERIAL_SIZE and FT_DESCRIPTION_SIZE bytes) get NUL-terminated texts;
// any pointer may be null.
FT_STATUS FT_GetDeviceInfoDetail(uint32_t index, uint32_t* flags, uint32_t* type, uint32_t* id,
                                 uint32_t* location, void* serial, void* description, FT_HANDLE* handle);
// Opens by serial number (FT_OPEN_BY_SERIAL_NUMBER, arg a C string). On a
// failure errno says why when it is known (EACCES, EBUSY...), else 0.
FT_STATUS FT_OpenEx(const void* arg, uint32_t flags, FT_HANDLE* handle);
FT_STATUS FT_Close(FT_HANDLE handle);
FT_STATUS FT_SetLatencyTimer(FT_HANDLE handle, uint8_t ms);
// A write time-out of 0 keeps a bounded one (a second on USB).
FT_STATUS FT_SetTimeouts(FT_HANDLE handle, uint32_t read_ms, uint32_t write_ms);
FT_STATUS FT_SetBaudRate(FT_HANDLE handle, uint32_t baud);
FT_STATUS FT_SetFlowControl(FT_HANDLE handle, uint16_t flow, uint8_t xon, uint8_t xoff);
FT_STATUS FT_SetDataCharacteristics(FT_HANDLE handle, uint8_t bits, uint8_t stop_bits, uint8_t parity);
FT_STATUS FT_Purge(FT_HANDLE handle, uint32_t mask);
// Bytes waiting in the host buffer.
FT_STATUS FT_GetQueueStatus(FT_HANDLE handle, uint32_t* queued);
// Waits until n bytes are buffered or the read time-out passes; *got = bytes read.
FT_STATUS FT_Read(FT_HANDLE handle, void* buf, uint32_t n, uint32_t* got);
// Writes what the adapter takes without waiting long: *written may be short
// of n with FT_OK (the simulator's adapter never waits; a USB adapter stops
// after some tens of milliseconds, or fails once the adapter takes nothing
// within its write time-out).
FT_STATUS FT_Write(FT_HANDLE handle, const void* buf, uint32_t n, uint32_t* written);
// In CBUS bit-bang mode: the CBUS levels in the low nibble.
FT_STATUS FT_GetBitMode(FT_HANDLE handle, uint8_t* mode);
// mask: CBUS directions (high nibble) and levels (low nibble) in CBUS mode.
FT_STATUS FT_SetBitMode(FT_HANDLE handle, uint8_t mask, uint8_t mode);
// There are no COM ports here: *port = -1.
FT_STATUS FT_GetComPortNumber(FT_HANDLE handle, int32_t* port);

namespace ZVNFTDI {

// The module simulator's socket (named by ZVN_FTDI_SIM) that cannot be
// reached: its path and why (errno); err 0 when nothing is wrong.
struct SimSocketFault {
    std::string path;
    int err = 0;
    bool operator==(const SimSocketFault&) const = default;
};
// What the last FT_CreateDeviceInfoList found wrong with it.
SimSocketFault last_sim_socket_fault();

} // namespace ZVNFTDI
