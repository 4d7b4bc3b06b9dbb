// Every packet kind, named explicitly or identified, over payloads of 0 to 600
// bytes held in a heap block of exactly that size.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/fmt/zvn_fmt.hpp"

using namespace ZVNFMT;

namespace {
void check(bool ok) { if (!ok) std::abort(); }

// Each extraction runs whatever the payload holds; the two sample counts are then held to the
// capacity of their structs.
void extract_all(const ZvnPacketJov& j) {
    JovMag m; JovAmb a; JovDuz d; ZvnYUL y; ZvnNESK n;
    j >> m; j >> a; j >> d; j >> y; j >> n;
    check(d.u8samples <= JovDuz::MAX_SAMPLES);
    check(y.u8samples <= ZvnYUL::MAX_SAMPLES);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 600) size = 600;
    std::unique_ptr<uint8_t[]> p(new uint8_t[size ? size : 1]);
    if (size) std::memcpy(p.get(), data, size);
    uint32_t len = uint32_t(size);

    E_PKT id = identify_packet_type(p.get(), len);
    // Kind 0 leaves the choice to identification, 1 to 6 name a type outright, and 7 must be
    // refused with a null pointer.
    for (unsigned kind = 0; kind <= 7; kind++) {
        spZvnPacket sp = newZvnPacket(p.get(), len, kind);
        if (kind == 7 || (kind == 0 && id == E_PKT_NONE)) {
            check(!sp);
            continue;
        }
        check(sp && sp->get_type() == (kind ? kind : id));
        if (sp->get_type() == E_PKT_JOV) {
            const auto& j = refZvnPacketGen<ZvnPacketJov>(sp);
            // A nonzero entry length must leave 15 bytes of the payload over: with 600 bytes it
            // may be at most 585.
            check(j.u32entry_len + 15 <= len || j.u32entry_len == 0);
            extract_all(j);
        }
    }
    // Checked one way only: a payload may fit the layout without being identified as this type.
    if (id == E_PKT_JOV) check(ZvnPacketJov::is_layout(p.get(), len));
    return 0;
}
