#pragma once
// An app against a simulated module, in-process and on the
// virtual clock: Serial2 is open on a fake FTDI adapter whose writes, pin
// changes and baud changes are replayed into a ModuleCore at the times they
// were made; the module's output comes back through the adapter.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "host/modctrl/zvn_modctrl.hpp"
#include "host/serial/ftdi/zvn_ftdi_fake.hpp"
#include "host/serial/zvn_serial.hpp"
#include "host/shell/zvn_sketch.hpp"
#include "tests/host/serial/serial_fixture.hpp"
#include "tests/support/shell/shell_fixture.hpp"
#include "tools/modsim/zvn_modsim.hpp"

namespace termtest {

inline const char* const ADAPTER = "FT0001";

class TermRig : public shelltest::ShellFixture, protected zvntest::TempDevRoot {
protected:
    ZVNFTDI::FakeBackend fake;
    ZVNMODSIM::ModuleCore core;
    // Firmware that ignores the aux pin at reset (no mode by pin).
    bool ignore_aux = false;
    // Bytes the module received from the app, with their times.
    std::vector<std::pair<uint32_t, char>> sent;
    bool aux_active = false;

    void SetUp() override {
        // The window's key queue, apart from the console's (which the
        // sketch sends to the module).
        _saved_keyboard = ZVN::the_keyboard;
        ZVN::the_keyboard = &_keys;
        ShellFixture::SetUp();
        // A fresh stretch of time for each test: the apps keep their last
        // ESC and refresh times from one start to the next.
        static uint32_t base = 1000000;
        base += 1000000;
        ZVNSYS::TestClock::set(base);
        ASSERT_FALSE(dev.empty());
        ZVNFTDI::set_backends({&fake});
        fake.add(ADAPTER, "QORASTICK");
        ZVN::SerialPortEntries::rescan();
        ASSERT_TRUE(Serial2.open_by_name(ADAPTER));
        the_uart_queue.clear();
        core.power_on(now());
        sync();
    }
    void TearDown() override {
        ShellFixture::TearDown();
        Serial2.close_port();
        Serial2.discard_input();
        the_uart_queue.clear();
        ZVNFTDI::reset_backends();
        ZVN::bl_transport().set_normal_baud(115200);
        ZVN::the_keyboard = _saved_keyboard;
    }

    static uint32_t now() { return ZVNSYS::u32GetTick_ms(); }

    // Replays what the port did since the last call into the module, then
    // hands the module's output to the adapter.
    void sync() {
        // Only the calls not replayed yet: a test makes many thousands.
        const auto calls = fake.calls(_call);
        _call += calls.size();
        for (const auto& c : calls) {
            if (c.serial != ADAPTER) continue;
            core.tick(c.t_ms);
            if (c.name == "FT_OpenEx") {
                _written = 0; // a fresh open starts a fresh record
            } else if (c.name == "FT_Write" && !c.args.empty()) {
                const std::string w = fake.written(ADAPTER, _written);
                for (size_t k = 0; k < c.args[0] && k < w.size(); k++, _written++) {
                    core.rx(uint8_t(w[k]), c.t_ms);
                    sent.emplace_back(c.t_ms, w[k]);
                }
            } else if (c.name == "FT_SetBitMode" && c.args.size() == 2) {
                const bool cbus = c.args[1] == 0x20;
                const uint8_t dir = uint8_t(c.args[0] >> 4), lvl = uint8_t(c.args[0] & 0x0F);
                auto active = [&](int bit) { return cbus && ((dir >> bit) & 1) && !((lvl >> bit) & 1); };
                aux_active = active(1);
                core.set_pins(active(2), active(3), active(1) && !ignore_aux, c.t_ms);
            } else if (c.name == "FT_SetBaudRate" && !c.args.empty()) {
                core.set_link(c.args[0]);
            }
        }
        core.tick(now());
        const std::string out = core.take_output();
        if (!out.empty()) fake.inject(ADAPTER, out);
    }

    // One application pass as the pump runs it: poll the port, the sketch's
    // move into the_uart_queue, the app's loop.
    void step() {
        ZVNSYS::TestClock::advance(PASS_MS);
        sync();
        Serial2.update();
        update_serial_keyb_input(false);
        app->loop();
        sync();
    }
    // Passes for ms; stops early when a switch is requested (true).
    bool steps(uint32_t ms) {
        for (uint32_t t = 0; t < ms; t += PASS_MS) {
            step();
            if (ZVN::the_app._next_app != 0) return true;
        }
        return false;
    }
    // Ends the app as the switcher does, then lets the module answer.
    void leave_app() {
        app.reset();
        sync();
    }

    std::string sent_text(size_t from = 0) const {
        std::string s;
        for (size_t i = from; i < sent.size(); i++) s += sent[i].second;
        return s;
    }
    uint32_t adapter_baud() { return fake.state(ADAPTER).baud; }

private:
    ZVNCUI::KeyInput _keys{256};
    ZVNCUI::KeyInput* _saved_keyboard = nullptr;
    size_t _call = 0;
    size_t _written = 0;
};

} // namespace termtest
