#pragma once
// A fake GPIO chip that records its calls on the program clock, a temporary
// "/dev/" folder, and a port with both pin controllers and the bootloader
// transport over it.
#include "host/modctrl/zvn_modctrl.hpp"
#include "host/serial/ftdi/zvn_ftdi_fake.hpp"
#include "core/utils/zvn_sys.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace zvntest {

struct GpioLog {
    struct Call {
        std::string what; // "open 0", "line 22", "out 22=1", "in 12", "set 22=0", "rel 12", "close"
        uint32_t t_ms;
    };
    std::vector<Call> calls;
    bool fail_open = false;
    int missing_line = -1;

    // Calls from the first one on, as "<ms after it> <call>".
    std::string timed() const {
        std::string o;
        for (const Call& c : calls)
            o += (o.empty() ? "" : ", ") + std::to_string(c.t_ms - calls.front().t_ms) + " " + c.what;
        return o;
    }
    std::string names() const {
        std::string o;
        for (const Call& c : calls) o += (o.empty() ? "" : ", ") + c.what;
        return o;
    }
};

class FakeGpio : public ZVN::IZvnGpio {
public:
    explicit FakeGpio(GpioLog& log) : _log(log) {}
    bool open_chip(unsigned n) override {
        add("open " + std::to_string(n));
        return !_log.fail_open;
    }
    bool get_line(unsigned l) override {
        add("line " + std::to_string(l));
        return int(l) != _log.missing_line;
    }
    bool request_output(unsigned l, const char* consumer, int v) override {
        EXPECT_STREQ("modctrl", consumer);
        add("out " + std::to_string(l) + "=" + std::to_string(v));
        return true;
    }
    bool request_input(unsigned l, const char* consumer) override {
        EXPECT_STREQ("modctrl", consumer);
        add("in " + std::to_string(l));
        return true;
    }
    bool set_value(unsigned l, int v) override {
        add("set " + std::to_string(l) + "=" + std::to_string(v));
        return true;
    }
    void release(unsigned l) override { add("rel " + std::to_string(l)); }
    void close_chip() override {
        add("close");
        std::fputs("chip closed\n", stderr);
    }

private:
    void add(const std::string& s) { _log.calls.push_back({s, ZVNSYS::u32GetTick_ms()}); }
    GpioLog& _log;
};

// A temporary folder as the ttys' "/dev/".
struct DevRoot {
    std::filesystem::path dev;
    DevRoot() {
        char t[] = "/tmp/zvn_mcdevXXXXXX";
        if (mkdtemp(t)) dev = t;
        ZVN::SerialTermios::set_dev_root(dev.string() + "/");
    }
    ~DevRoot() {
        ZVN::SerialTermios::set_dev_root("/dev/");
        if (!dev.empty()) std::filesystem::remove_all(dev);
    }
    bool link(const char* name, const std::string& target) const {
        return symlink(target.c_str(), (dev / name).c_str()) == 0;
    }
};

// A port (not Serial2), its controllers and a transport over them.
struct PinRig {
    ZVN::SerialDuo port{2048};
    GpioLog gpio;
    ZvnModCtlFTDI ftdi{&port.ftdi()};
    ZvnModCtlRaspi raspi;
    ZvnModCtlDuo duo{&port, &raspi, &ftdi};
    ZVN::ZvnBlProtocol bl{&port, &duo};

    explicit PinRig(bool on_pi) : raspi(std::make_unique<FakeGpio>(gpio), on_pi) {}
    ~PinRig() { port.close_port(); }
};

} // namespace zvntest
