// Payloads of every kind, framed as the module sends them, through the
// accelerometer tab's intake: queues stay within their capacities, the
// current slot stays in range, and due samples are released in order.
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "apps/graph/scr_yul_fifo.hpp"
#include "core/utils/zvn_checksum.hpp"
#include "core/utils/zvn_sys.hpp"
#include "host/zvn_file/zvn_cwd.hpp"

namespace {
void check(bool ok) { if (!ok) std::abort(); }

App_Graph& app() {
    static App_Graph* a = [] {
        ZVNSYS::TestClock::enable(1000);
        // No CSV files: the log folder does not exist.
        ZVN::the_cwd._dir_log.resize(0);
        ZVN::the_cwd._dir_log << L"/nonexistent/zvn-fuzz";
        return new App_Graph(-1);
    }();
    return *a;
}

void feed(App_Graph::SCR_YUL_FIFO& s, const uint8_t* p, size_t n) {
    static const char HEX[] = "0123456789ABCDEF";
    s.parse_a_byte(':');
    for (size_t i = 0; i < n; i++) {
        s.parse_a_byte(HEX[p[i] >> 4]);
        s.parse_a_byte(HEX[p[i] & 15]);
    }
    const uint8_t lrc = ZVNUTILS::LRC_u8Calc(p, uint32_t(n));
    s.parse_a_byte(HEX[lrc >> 4]);
    s.parse_a_byte(HEX[lrc & 15]);
    s.parse_a_byte('\r');
    s.parse_a_byte('\n');
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1200) size = 1200;
    auto s = std::make_unique<App_Graph::SCR_YUL_FIFO>(app());
    // The input is split at 0xFF bytes into payloads, one pass between them.
    size_t from = 0;
    for (size_t i = 0; i <= size; i++) {
        if (i < size && data[i] != 0xFF) continue;
        feed(*s, data + from, i - from);
        from = i + 1;
        ZVNSYS::TestClock::advance(i < size ? 37 : 5000);
        s->release_due(ZVNSYS::u32GetTick_ms());
    }
    check(s->_i_cur >= 0 && s->_i_cur < App_Graph::SCR_YUL_FIFO::SLOTS);
    for (auto& d : s->_slots) {
        if (!d.sid) continue;
        check(d.pend->count() <= App_Graph::SCR_YUL_FIFO::PEND_CAP);
        check(d.disp->count() <= App_Graph::SCR_YUL_FIFO::DISP_CAP);
        check(!d.csv_open() && d.rows == 0);
    }
    return 0;
}
