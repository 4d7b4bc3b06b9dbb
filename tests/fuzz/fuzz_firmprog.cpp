// Firmware image files and bootloader replies: an image of any bytes read
// through ZvnFile and attached, then replies through byte assembly, checks
// and the state machine. After the image, the input is a list of records:
// flags (bit 0: fix the checksum, bit 1: let the time-out pass first, bit 2:
// start a write run instead of an identification when a run begins), then
// N and the N bytes of a frame.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "apps/firmprog/zvn_firmprog.hpp"
#include "core/utils/zvn_sys.hpp"
#include "tests/fuzz/fuzz_tmp.hpp"

namespace {

// Checks that every block request carries the image's bytes at its address.
struct NullBl : ZVN::IZvnBlProtocol {
    const std::string& file;
    explicit NullBl(const std::string& f) : file(f) {}
    void setup() override {}
    void begin() override {}
    void set_modctl_enabled(bool) override {}
    bool get_modctl_enabled() override { return true; }
    void serial_write(const char* d, int n) override {
        if (n != 2 + 4 + 128 + 1 || uint8_t(d[1]) != 0x09) return;
        uint32_t a = uint8_t(d[2]) | uint8_t(d[3]) << 8 | uint8_t(d[4]) << 16 | uint32_t(uint8_t(d[5])) << 24;
        for (uint32_t k = 0; k < 128 && 4 + a + k < file.size(); k++)
            if (d[6 + k] != file[4 + a + k]) __builtin_trap();
    }
    bool connect() override { return true; }
    void change_baud(int) override {}
    bool reset_module() override { return true; }
    bool hold_reset_pin() override { return true; }
    bool setpin(bool) override { return true; }
};

// An image file of the given bytes, opened with the given chunk size; the
// file is rewritten for every input.
std::shared_ptr<ZVN::ZvnFile> image(const uint8_t* bytes, size_t n, uint32_t chunk) {
    const std::string path = zvnfuzz::tmp_dir() + "/firm.bin";
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes, 1, n, f);
        std::fclose(f);
    }
    auto f = std::make_shared<ZVN::ZvnFile>(chunk);
    ZVNUTILS::SmplBuf_WChar w;
    w << path.c_str();
    f->open(w);
    return f;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // First the image file: its length (2 bytes, big-endian, at most what
    // follows), the chunk size it is read in, then its bytes.
    if (size < 3) return 0;
    size_t len = size_t(data[0]) << 8 | data[1];
    static const uint32_t chunks[] = {64, 128, 200, 4096};
    const uint32_t chunk = chunks[data[2] & 3];
    if (len > size - 3) len = size - 3;
    const std::string bytes(reinterpret_cast<const char*>(data + 3), len);
    const uint8_t* img = data + 3;
    std::shared_ptr<ZVN::ZvnFile> file = image(img, len, chunk);
    data += 3 + len;
    size -= 3 + len;

    ZVNSYS::TestClock::enable(0);
    ZVN::ZvnProg prog(new NullBl(bytes));
    ZVN::IZvnBlProtocol& t = prog.transport();
    // An image needs more than its 4 header bytes; the header is the file's start.
    const bool attached = prog.set_firmware_data(file);
    if (attached != (len > 4)) __builtin_trap();
    if (attached && (prog._u32image_size != len - 4 || std::memcmp(prog._header, bytes.data(), 4) != 0 ||
                     prog._u16blk_count != (prog._u32image_size >> 7) + 1))
        __builtin_trap();
    size_t i = 0;
    while (i + 2 <= size) {
        uint8_t flags = data[i], n = data[i + 1];
        i += 2;
        if (!prog.is_running()) {
            bool write = flags & 4;
            if (write && attached) prog.set_firmware_data(image(img, len, chunk));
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
