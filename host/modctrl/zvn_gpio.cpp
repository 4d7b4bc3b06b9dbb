/*
 * Drives GPIO lines through libgpiod v1 and recognises a Raspberry Pi by its model file. A chip
 * must be opened and a line looked up before that line can be requested, and requested before it
 * can be set. Line handles belong to the chip, so the map of handles is emptied whenever the chip
 * closes.
 */
#include "host/modctrl/zvn_gpio.hpp"

#include <gpiod.h>

#include <cstdio>
#include <cstring>
#include <map>

namespace ZVN {

namespace {

class GpiodGpio : public IZvnGpio {
public:
    ~GpiodGpio() override { close_chip(); }

    bool open_chip(unsigned num) override {
        // Closing first keeps a second open from leaking the old chip or leaving its handles in
        // the map.
        close_chip();
        _chip = gpiod_chip_open_by_number(num);
        return _chip != nullptr;
    }
    bool get_line(unsigned offset) override {
        if (!_chip) return false;
        gpiod_line* l = gpiod_chip_get_line(_chip, offset);
        if (!l) return false;
        _lines[offset] = l;
        return true;
    }
    bool request_output(unsigned offset, const char* consumer, int value) override {
        gpiod_line* l = line(offset);
        return l && gpiod_line_request_output(l, consumer, value) == 0;
    }
    bool request_input(unsigned offset, const char* consumer) override {
        gpiod_line* l = line(offset);
        return l && gpiod_line_request_input(l, consumer) == 0;
    }
    bool set_value(unsigned offset, int value) override {
        gpiod_line* l = line(offset);
        return l && gpiod_line_set_value(l, value) == 0;
    }
    void release(unsigned offset) override {
        if (gpiod_line* l = line(offset)) gpiod_line_release(l);
    }
    void close_chip() override {
        if (_chip) gpiod_chip_close(_chip); // releases its lines
        _chip = nullptr;
        _lines.clear();
    }

private:
    // Null for an offset that get_line has not stored; callers test for it before they call
    // libgpiod.
    gpiod_line* line(unsigned offset) {
        auto it = _lines.find(offset);
        return it == _lines.end() ? nullptr : it->second;
    }

    gpiod_chip* _chip = nullptr;
    std::map<unsigned, gpiod_line*> _lines;
};

} // namespace

std::unique_ptr<IZvnGpio> make_gpiod_gpio() { return std::make_unique<GpiodGpio>(); }

bool is_raspberry_pi(const char* model_path) {
    static const char kModel[] = "Raspberry Pi";
    FILE* f = model_path ? std::fopen(model_path, "rb") : nullptr;
    if (!f) return false;
    // 12 bytes, the text without its terminating zero, so a longer model name still matches by its
    // beginning.
    char buf[sizeof kModel - 1] = {};
    size_t n = std::fread(buf, 1, sizeof buf, f);
    std::fclose(f);
    return n == sizeof buf && std::memcmp(buf, kModel, sizeof buf) == 0;
}

} // namespace ZVN
