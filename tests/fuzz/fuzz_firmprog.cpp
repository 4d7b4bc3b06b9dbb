// Bootloader replies: byte assembly, checks and the state machine. The
// input is a list of records: flags (bit 0: fix the checksum, bit 1: let
// the time-out pass first, bit 2: start a write run instead of an
// identification when a run begins), then N and the N bytes of a frame.
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "apps/firmprog/zvn_firmprog.hpp"
#include "core/utils/zvn_sys.hpp"

namespace {

struct NullBl : ZVN::IZvnBlProtocol {
    void setup() override {}
    void begin() override {}
    void set_modctl_enabled(bool) override {}
    bool get_modctl_enabled() override { return true; }
    void serial_write(const char*, int) override {}
    bool connect() override { return true; }
    void change_baud(int) override {}
    bool reset_module() override { return true; }
    bool hold_reset_pin() override { return true; }
    bool setpin(bool) override { return true; }
};

// A 300-byte image of zeros, made once.
std::shared_ptr<ZVN::ZvnFile> image() {
    static std::string path;
    if (path.empty()) {
        char t[] = "/tmp/zvn_fuzzimgXXXXXX";
        int fd = mkstemp(t);
        if (fd < 0) return nullptr;
        std::string zeros(300, '\0');
        (void)!write(fd, zeros.data(), zeros.size());
        close(fd);
        path = t;
    }
    auto f = std::make_shared<ZVN::ZvnFile>(4096);
    ZVNUTILS::SmplBuf_WChar w;
    w << path.c_str();
    f->open(w);
    return f;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ZVNSYS::TestClock::enable(0);
    ZVN::ZvnProg prog(new NullBl);
    ZVN::IZvnBlProtocol& t = prog.transport();
    size_t i = 0;
    while (i + 2 <= size) {
        uint8_t flags = data[i], n = data[i + 1];
        i += 2;
        if (!prog.is_running()) {
            bool write = flags & 4;
            if (write) prog.set_firmware_data(image());
            prog.begin(write ? ZVN::ZvnProg::BL_PROTOCOL_ERASE_AND_WRITE : ZVN::ZvnProg::BL_PROTOCOL_GET_MODULE_INFO);
        }
        if (flags & 2) {
            ZVNSYS::TestClock::advance(1001);
            prog.process_input(-1);
        }
        std::string f(1, char(n));
        for (size_t k = 0; k < n && i < size; k++) f.push_back(char(data[i++]));
        if ((flags & 1) && f.size() == size_t(n) + 1 && n > 0) {
            uint8_t x = 0;
            for (size_t k = 0; k < n; k++) x ^= uint8_t(f[k]);
            f[n] = char(x);
        }
        for (char c : f)
            if (prog.process_input(uint8_t(c))) break;
        // The response never outgrows its buffer.
        if (t.response().length() > t.response().capacity()) __builtin_trap();
    }
    ZVNSYS::TestClock::disable();
    return 0;
}
