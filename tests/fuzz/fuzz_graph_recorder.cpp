// Payloads of every kind through the recorder's row mapping (no database):
// every row it gives carries the kinds and types the table knows.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "apps/graph/wsns_recorder.hpp"

namespace {
struct NullOut : ZVN::IStreamOut {
    ZVN::IStreamOut& operator()(char) override { return *this; }
};
void check(bool ok) { if (!ok) std::abort(); }
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 600) size = 600;
    std::unique_ptr<uint8_t[]> p(new uint8_t[size ? size : 1]);
    if (size) std::memcpy(p.get(), data, size);
    NullOut trace;
    for (unsigned kind = 0; kind <= 3; kind++) {
        ZVNFMT::spZvnPacket pkt = ZVNFMT::newZvnPacket(p.get(), uint32_t(size), kind);
        WSnsDb::SENSOR_DATA d;
        if (!WSnsRec::fill_record(pkt.get(), d, trace)) continue;
        check(d.sid && d.pkt_type);
        const int32_t t = *d.pkt_type;
        check(t == 257 || t == 259 || t == 1 || t == 2 || t == 3 || t == 5 || t == 6);
    }
    return 0;
}
