#pragma once
// Why a port did not open or was closed under us, and the words a user
// reads for it (the console, the port-selection and no-port screens).
#include "host/serial/ftdi/zvn_ftd2xx.hpp"

#include <cstdint>
#include <string>

namespace ZVN {

enum class PortOpenError : uint8_t {
    NONE,
    NOT_FOUND,      // no such device, or not in the port list
    PERMISSION,     // this account may not open it
    BUSY,           // another program holds it
    NOT_A_TERMINAL, // it opens but is no serial line
    ADAPTER,        // the FTDI adapter refused (D2XX status)
    OTHER,          // any other system error (errno)
};

// The class of an errno of open(2), or of tcgetattr when at_line is true.
PortOpenError open_error_of_errno(int e, bool at_line);

// A port that did not open.
struct PortOpenFailure {
    char name[32] = {};
    bool tty = true;
    PortOpenError code = PortOpenError::NONE;
    int err = 0;              // errno, 0 when none is known
    FT_STATUS status = FT_OK; // adapters: FT_OpenEx's status
};

// A port closed because its device went away, or because it stopped
// taking the bytes written to it.
struct LostPort {
    char name[32] = {};
    int kind = -1;  // SerialDuo::KIND_*
    int reason = 0; // errno (tty, 0 for a hang-up) or D2XX status (adapter)
    bool stalled = false; // it took no data for a while (reason 0)
};

// Bytes written to a port that were not sent.
struct DroppedOutput {
    char name[32] = {};
    uint64_t bytes = 0;
};

// A rate the port did not take (a tty takes those of its table only): it
// runs on at the rate it had.
struct RefusedBaud {
    char name[32] = {};
    int baud = 0;    // asked for
    int running = 0; // the rate it runs at, 0 when not known
};

// What happened, then what to do: one line each, no line ends.
struct PortWords {
    std::string what, todo;
};
// lang: 1 English, else Japanese.
PortWords port_open_words(const PortOpenFailure& f, int lang);
PortWords port_lost_words(const LostPort& lost, int lang);
PortWords dropped_output_words(const DroppedOutput& d, int lang);
// Adapters left out of the list because their serial number could not be read.
PortWords unreadable_adapters_words(int count, int lang);
// The simulator's socket that could not be reached (its control bytes
// shown as '?').
PortWords sim_socket_words(const ZVNFTDI::SimSocketFault& f, int lang);
// A rate the port did not take: the rate it stays at, and the rates a
// board UART takes.
PortWords refused_baud_words(const RefusedBaud& r, int lang);
// The words as two lines for the person at the console ("*** " before
// each), the one way they are said there; nothing when there are none.
void say_on_console(const PortWords& w);

} // namespace ZVN
