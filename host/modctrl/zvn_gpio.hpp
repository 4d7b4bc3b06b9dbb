#pragma once
// The few GPIO calls the Raspberry Pi pin controller makes (libgpiod v1
// line interface), behind an interface so a test can stand in a fake chip.
#include <memory>

namespace ZVN {

class IZvnGpio {
public:
    virtual ~IZvnGpio() = default;
    virtual bool open_chip(unsigned num) = 0;
    // Looks up a line of the open chip and keeps its handle.
    virtual bool get_line(unsigned offset) = 0;
    virtual bool request_output(unsigned offset, const char* consumer, int value) = 0;
    virtual bool request_input(unsigned offset, const char* consumer) = 0;
    virtual bool set_value(unsigned offset, int value) = 0;
    // Gives the line's request back (it can then be requested again).
    virtual void release(unsigned offset) = 0;
    virtual void close_chip() = 0;
};

// libgpiod v1.
std::unique_ptr<IZvnGpio> make_gpiod_gpio();

// True when the model file (the device tree's) begins with "Raspberry Pi".
bool is_raspberry_pi(const char* model_path = "/proc/device-tree/model");

} // namespace ZVN
