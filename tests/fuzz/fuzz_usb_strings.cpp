// USB descriptor strings: adapters whose serial numbers and descriptions
// are any bytes are listed; the port list holds only printable, terminated
// names that fit, at most its 8 entries, each found again by its name.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/serial/ftdi/zvn_ftdi_fake.hpp"
#include "host/serial/zvn_serial.hpp"

namespace {

void check(bool ok) { if (!ok) std::abort(); }

void check_text(const char* s, size_t size) {
    const char* end = static_cast<const char*>(std::memchr(s, 0, size));
    check(end != nullptr);
    for (const char* p = s; p < end; p++) check(*p >= 0x20 && *p < 0x7F);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Fields separated by 0xFF: serial, description, serial, ...
    const std::string in(reinterpret_cast<const char*>(data), size);
    ZVNFTDI::FakeBackend fake;
    std::string fields[24];
    size_t nf = 0;
    for (size_t i = 0; i <= in.size() && nf < 24; i++) {
        if (i == in.size() || uint8_t(in[i]) == 0xFF) nf++;
        else fields[nf].push_back(in[i]);
    }
    for (size_t k = 0; k < nf; k += 2) fake.add(fields[k], fields[k + 1]);

    // The raw buffers a USB read leaves need not be terminated.
    char raw[16];
    std::memset(raw, 'x', sizeof raw);
    std::memcpy(raw, in.data(), in.size() < sizeof raw ? in.size() : sizeof raw);
    check(ZVNFTDI::printable(raw, sizeof raw).size() <= sizeof raw);

    ZVNFTDI::ScopedBackends use({&fake});
    using E = ZVN::SerialPortEntries;
    E::rescan();
    check(E::ser_count >= 0 && E::ser_count <= E::MAX_ENTRIES);
    for (int i = 0; i < E::ser_count; i++) {
        check_text(E::ser_devname[i], sizeof E::ser_devname[i]);
        check_text(E::ser_desc[i], sizeof E::ser_desc[i]);
        check(E::ser_devname[i][0] != 0);
        int at = E::find(E::ser_devname[i]);
        check(at >= 0 && at <= i);
    }
    return 0;
}
