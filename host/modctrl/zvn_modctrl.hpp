#pragma once
// The module's RESET, PROGRAM and aux pins, driven through an FTDI
// adapter's CBUS pins (ZvnModCtlFTDI) or a Raspberry Pi's GPIO lines
// (ZvnModCtlRaspi), chosen by the kind of port that is open (ZvnModCtlDuo);
// and the bootloader transport over Serial2 and those pins (ZvnBlProtocol).
// A pin that is "active" is driven low. Waits block the calling thread.
#include "host/modctrl/zvn_blprotocol.hpp"
#include "host/modctrl/zvn_gpio.hpp"
#include "host/serial/zvn_serial.hpp"

#include <memory>

// What both controllers do.
class ZvnModCtl {
public:
    virtual ~ZvnModCtl() = default;
    virtual bool setup() = 0;
    virtual bool begin() = 0;
    // RESET active; unless hold, a 20 ms pulse.
    virtual bool reset(bool hold) = 0;
    // Starts the bootloader: RESET and PROGRAM active 50 ms, PROGRAM alone 200 ms.
    virtual bool prog() = 0;
    virtual bool setpin(bool on) = 0;

    bool _b_enabled = true;
    bool _b_available = true;
};

// CBUS bit-bang: CBUS0 always high, CBUS1 aux, CBUS2 RESET, CBUS3 PROGRAM.
class ZvnModCtlFTDI : public ZvnModCtl {
public:
    static constexpr uint8_t BIT_AUX = 1 << 1, BIT_RESET = 1 << 2, BIT_PROG = 1 << 3;

    explicit ZvnModCtlFTDI(ZVN::SerialFtdi* port) : _port(port) {}
    bool setup() override { return true; }
    // available = the port-list entry has module pins.
    bool begin() override;
    bool reset(bool hold) override;
    bool prog() override;
    bool setpin(bool on) override;
    // 1 active, 0 idle, -1 keep.
    void setpins(int reset, int program, int aux);

private:
    ZVN::SerialFtdi* _port;
};

// GPIO chip 0: RESET line 22 and PROGRAM line 23 outputs idle high, aux
// line 12 an input when idle. Only on a Raspberry Pi; elsewhere the
// controller is unavailable and never touches GPIO.
class ZvnModCtlRaspi : public ZvnModCtl {
public:
    static constexpr unsigned CHIP = 0;
    static constexpr const char* CONSUMER = "modctrl";

    // The machine's GPIO through libgpiod when it is a Raspberry Pi.
    ZvnModCtlRaspi();
    // On a Pi (on_pi and a gpio), opens the chip and its lines through gpio
    // and ends the process ("Failed to open chip", "Failed to get lines")
    // when it cannot; otherwise unavailable, gpio never called.
    ZvnModCtlRaspi(std::unique_ptr<ZVN::IZvnGpio> gpio, bool on_pi);

    bool setup() override;
    bool begin() override { return true; }
    bool reset(bool hold) override;
    bool prog() override;
    bool setpin(bool on) override;
    bool set_port_dir(int line, bool output);
    bool set_port_out(int line, int value);

    int _i32pin_reset = 22;
    int _i32pin_prog = 23;
    int _i32pin_aux = 12;

private:
    std::unique_ptr<ZVN::IZvnGpio> _gpio;
};

// Picks the controller of the open port's kind.
class ZvnModCtlDuo {
public:
    ZvnModCtlDuo(ZVN::SerialDuo* port, ZvnModCtlRaspi* raspi, ZvnModCtlFTDI* ftdi)
        : _port(port), _raspi(raspi), _ftdi(ftdi) {}

    // FTDI for an FTDI port, the GPIO one for a tty, none when closed.
    ZvnModCtl* active();
    // begin() of both controllers; available = the active one's.
    void begin();
    bool setup();

    bool _b_enabled = true;
    bool _b_available = true;

private:
    ZVN::SerialDuo* _port;
    ZvnModCtlRaspi* _raspi;
    ZvnModCtlFTDI* _ftdi;
};

namespace ZVN {

// Every operation holds mutex(): the pump and a command from the main
// thread never interleave on the port and pins.
class ZvnBlProtocol : public IZvnBlProtocol {
public:
    ZvnBlProtocol(SerialDuo* port, ZvnModCtlDuo* modctl) : _port(port), _modctl(modctl) {}

    void setup() override;
    void begin() override;
    void set_modctl_enabled(bool on) override;
    bool get_modctl_enabled() override;
    void serial_write(const char* data, int len) override;
    bool connect() override;
    void change_baud(int baud) override;
    bool reset_module() override;
    bool hold_reset_pin() override;
    bool setpin(bool on) override;

    bool is_connected() const { return _b_connected; }
    bool is_modctl_on() const { return _b_modctl_on; }

private:
    // Module control on, from the active controller as it is now.
    bool refresh_modctl();
    // Polls once and empties the port's receive ring.
    void discard_input();

    SerialDuo* _port;
    ZvnModCtlDuo* _modctl;
    bool _b_modctl_on = true;
    bool _b_connected = false;
};

// The bootloader transport over Serial2 and objModC_raspi (the engine,
// ZVN::zvn_prog, runs over it).
ZvnBlProtocol& bl_transport();

} // namespace ZVN

extern ZvnModCtlFTDI objModC_FTDI;
extern ZvnModCtlRaspi objModC_RaspiGPIO;
extern ZvnModCtlDuo objModC_raspi;
