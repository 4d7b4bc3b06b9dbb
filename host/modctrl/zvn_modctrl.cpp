/*
 * Resets the module or starts its bootloader by timed changes of its pins, and combines those
 * changes with baud rate switches for the bootloader exchange. The transport asks the chooser for
 * the controller of the port that is open at that moment, and that controller drives the pins. A
 * refresh before the pin operations decides whether module control is on; connect() relies on the
 * result of the last refresh. On the GPIO side the constructor looks the lines up and setup() must
 * request them before they can be driven.
 */
#include "host/modctrl/zvn_modctrl.hpp"

#include "core/utils/zvn_sys.hpp"

#include <cstdio>
#include <cstdlib>

// ---- FTDI CBUS

bool ZvnModCtlFTDI::begin() {
    _b_available = _port->get_modctl() != 0;
    return true;
}

void ZvnModCtlFTDI::setpins(int reset, int program, int aux) {
    if (!_port->is_open()) return;
    FT_HANDLE h = _port->get_ft_handle();
    if (!h) return;
    uint8_t levels = 0x0F;
    FT_GetBitMode(h, &levels);
    // The pins are active low, so the levels are inverted to get one bit for each active pin; pins
    // passed as -1 keep their bit.
    uint8_t active = uint8_t(~levels & 0x0F);
    auto put = [&](int v, uint8_t bit) {
        if (v < 0) return;
        active = v ? uint8_t(active | bit) : uint8_t(active & ~bit);
    };
    put(reset, BIT_RESET);
    put(program, BIT_PROG);
    put(aux, BIT_AUX);
    // The high nibble makes all four CBUS pins outputs and the low nibble holds their levels. With
    // no pin active before, setpins(1, 0, -1) gives active = 0x04 and mask = 0xFB, so only CBUS2
    // goes low.
    uint8_t mask = uint8_t(0xF0 | (~active & 0x0F) | 0x01);
    FT_SetBitMode(h, mask, FT_BITMODE_CBUS_BITBANG);
}

bool ZvnModCtlFTDI::reset(bool hold) {
    if (!_port->is_open()) return false;
    // PROGRAM goes idle in the same write that activates RESET, so the module does not come out of
    // reset with PROGRAM active.
    setpins(1, 0, -1);
    if (!hold) {
        ZVNSYS::Sleep_ms(20);
        setpins(0, 0, -1);
    }
    return true;
}

bool ZvnModCtlFTDI::prog() {
    if (!_port->is_open()) return false;
    setpins(1, 1, 0);
    ZVNSYS::Sleep_ms(50);
    // RESET ends while PROGRAM is still active, because the module must see PROGRAM active as it
    // starts.
    setpins(0, 1, 0);
    ZVNSYS::Sleep_ms(200);
    setpins(0, 0, 0);
    return true;
}

bool ZvnModCtlFTDI::setpin(bool on) {
    if (!_port->is_open()) return false;
    // An open port without an FTDI handle has no pins to drive here, which counts as success.
    if (!_port->get_ft_handle()) return true;
    setpins(-1, -1, on ? 1 : 0);
    return true;
}

// ---- Raspberry Pi GPIO

namespace {
// Only while the globals are built, before main and before any thread:
// written straight to standard error, so that it is on the terminal before
// the process ends.
[[noreturn]] void gpio_fatal(const char* msg) {
    std::fprintf(stderr, "%s\n", msg);
    std::exit(1);
}
} // namespace

ZvnModCtlRaspi::ZvnModCtlRaspi(std::unique_ptr<ZVN::IZvnGpio> gpio, bool on_pi) : _gpio(std::move(gpio)) {
    _b_available = on_pi && _gpio != nullptr;
    if (!_b_available) return;
    if (!_gpio->open_chip(CHIP)) gpio_fatal("Failed to open chip");
    // The lines are only looked up here; setup() requests them.
    if (!_gpio->get_line(unsigned(_i32pin_reset)) || !_gpio->get_line(unsigned(_i32pin_prog)) ||
        !_gpio->get_line(unsigned(_i32pin_aux))) {
        _gpio->close_chip();
        gpio_fatal("Failed to get lines");
    }
}

namespace {
// libgpiod on a Raspberry Pi, nothing elsewhere.
std::unique_ptr<ZVN::IZvnGpio> machine_gpio() { return ZVN::is_raspberry_pi() ? ZVN::make_gpiod_gpio() : nullptr; }
} // namespace

ZvnModCtlRaspi::ZvnModCtlRaspi() : ZvnModCtlRaspi(machine_gpio(), true) {}

bool ZvnModCtlRaspi::setup() {
    if (!_b_available) return false;
    // The initial value 1 is the idle level, so requesting the outputs does not itself activate
    // RESET or PROGRAM.
    _gpio->request_output(unsigned(_i32pin_reset), CONSUMER, 1);
    _gpio->request_output(unsigned(_i32pin_prog), CONSUMER, 1);
    _gpio->request_input(unsigned(_i32pin_aux), CONSUMER);
    return true;
}

bool ZvnModCtlRaspi::reset(bool hold) {
    if (!_b_available) return false;
    _gpio->set_value(unsigned(_i32pin_reset), 0);
    if (!hold) {
        ZVNSYS::Sleep_ms(20);
        _gpio->set_value(unsigned(_i32pin_reset), 1);
    }
    return true;
}

bool ZvnModCtlRaspi::prog() {
    if (!_b_available) return false;
    // PROGRAM goes low before RESET and is let go last, so it is active for the whole time the
    // module is leaving reset.
    _gpio->set_value(unsigned(_i32pin_prog), 0);
    _gpio->set_value(unsigned(_i32pin_reset), 0);
    ZVNSYS::Sleep_ms(50);
    _gpio->set_value(unsigned(_i32pin_reset), 1);
    ZVNSYS::Sleep_ms(200);
    _gpio->set_value(unsigned(_i32pin_prog), 1);
    return true;
}

bool ZvnModCtlRaspi::setpin(bool on) {
    if (!_b_available) return false;
    unsigned aux = unsigned(_i32pin_aux);
    if (on) {
        // libgpiod v1 allows one request at a time on a line, so the input request is given back
        // before the line is requested as an output driven low.
        _gpio->release(aux);
        _gpio->request_output(aux, CONSUMER, 0);
    } else {
        // The line is driven to its idle level before it is released and becomes an input again.
        _gpio->set_value(aux, 1);
        _gpio->release(aux);
        _gpio->request_input(aux, CONSUMER);
    }
    return true;
}

bool ZvnModCtlRaspi::set_port_dir(int line, bool output) {
    if (!_b_available || line < 0) return false;
    _gpio->release(unsigned(line));
    // An output starts at 1, the idle level of an active-low pin. Through libgpiod only lines that
    // were looked up before, here the three from the constructor, can be requested.
    return output ? _gpio->request_output(unsigned(line), CONSUMER, 1) : _gpio->request_input(unsigned(line), CONSUMER);
}

bool ZvnModCtlRaspi::set_port_out(int line, int value) {
    if (!_b_available || line < 0) return false;
    return _gpio->set_value(unsigned(line), value);
}

// ---- chooser

ZvnModCtl* ZvnModCtlDuo::active() {
    // Looked up on every call, so the choice follows the port when it is closed or reopened as
    // another kind.
    switch (_port->kind()) {
    case ZVN::SerialDuo::KIND_FTDI: return _ftdi;
    case ZVN::SerialDuo::KIND_TERMIOS: return _raspi;
    default: return nullptr;
    }
}

void ZvnModCtlDuo::begin() {
    _raspi->begin();
    _ftdi->begin();
    // With the port closed there is nothing to decide: pin operations fail.
    ZvnModCtl* a = active();
    _b_available = a ? a->_b_available : true;
}

bool ZvnModCtlDuo::setup() {
    bool r = _raspi->setup();
    bool f = _ftdi->setup();
    return r || f;
}

// ---- bootloader transport

namespace ZVN {

using Lock = std::lock_guard<std::recursive_mutex>;

// Runs both controllers' begin() and keeps the result for connect(). The callers hold the mutex.
bool ZvnBlProtocol::refresh_modctl() {
    _modctl->begin();
    _b_modctl_on = _modctl->_b_enabled && _modctl->_b_available;
    return _b_modctl_on;
}

void ZvnBlProtocol::discard_input() {
    // Polling first brings waiting bytes into the ring, so that they are dropped too and do not
    // show up in the next response.
    _port->update();
    _port->discard_input();
}

void ZvnBlProtocol::setup() {
    Lock lk(_mtx);
    _modctl->setup();
}

void ZvnBlProtocol::begin() {
    Lock lk(_mtx);
    refresh_modctl();
}

void ZvnBlProtocol::set_modctl_enabled(bool on) {
    Lock lk(_mtx);
    _modctl->_b_enabled = on;
}

bool ZvnBlProtocol::get_modctl_enabled() {
    Lock lk(_mtx);
    return refresh_modctl();
}

void ZvnBlProtocol::serial_write(const char* data, int len) {
    Lock lk(_mtx);
    _port->write(reinterpret_cast<const uint8_t*>(data), len);
}

bool ZvnBlProtocol::connect() {
    Lock lk(_mtx);
    // With module control on, every call restarts the bootloader. Without it, the baud rate is
    // switched only on the first call after construction or reset_module(), and later calls just
    // discard input.
    if (_b_modctl_on || !_b_connected) {
        if (_port->is_open()) {
            _port->flush();
            _port->_set_baudrate(_i32baud_bl);
        }
        if (_b_modctl_on && _port->is_open()) {
            if (ZvnModCtl* a = _modctl->active()) a->prog();
        }
        _b_connected = true;
    }
    discard_input();
    return true;
}

void ZvnBlProtocol::change_baud(int baud) {
    Lock lk(_mtx);
    if (!_port->is_open()) return;
    _port->flush();
    _port->_set_baudrate(baud);
    _port->flush();
    ZVNSYS::Sleep_ms(50);
    discard_input();
}

bool ZvnBlProtocol::reset_module() {
    Lock lk(_mtx);
    _port->flush();
    if (_port->is_open()) {
        _port->flush();
        _port->_set_baudrate(get_normal_baud());
    }
    // Makes the next connect() switch to the bootloader baud rate again even when module control
    // is off.
    _b_connected = false;
    ZVNSYS::Sleep_ms(50);
    // Without module control there is no pin to drive and the call succeeds; with control on but
    // no active controller, the result is false.
    if (!refresh_modctl()) return true;
    ZvnModCtl* a = _modctl->active();
    return a && a->reset(false);
}

bool ZvnBlProtocol::hold_reset_pin() {
    Lock lk(_mtx);
    if (!refresh_modctl()) return true;
    ZvnModCtl* a = _modctl->active();
    return a && a->reset(true);
}

bool ZvnBlProtocol::setpin(bool on) {
    Lock lk(_mtx);
    if (!refresh_modctl()) return true;
    ZvnModCtl* a = _modctl->active();
    return a && a->setpin(on);
}

} // namespace ZVN

// ---- the program's objects

ZvnModCtlFTDI objModC_FTDI(&Serial2.ftdi());
// On a Raspberry Pi this constructor opens the GPIO chip before main runs, and a failure there
// ends the process.
ZvnModCtlRaspi objModC_RaspiGPIO;
ZvnModCtlDuo objModC_raspi(&Serial2, &objModC_RaspiGPIO, &objModC_FTDI);
ZVN::ZvnBlProtocol& ZVN::bl_transport() {
    // Built on the first call, which C++ makes safe between threads; its constructor only stores
    // the two pointers.
    static ZvnBlProtocol t(&Serial2, &objModC_raspi);
    return t;
}
