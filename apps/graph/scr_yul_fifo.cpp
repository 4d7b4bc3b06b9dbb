// The accelerometer tab's intake: frames to samples, node slots, release of
// due samples, the per-node CSV file and the demo data.
#include "apps/graph/scr_yul_fifo.hpp"

#include <unistd.h>

#include <cmath>
#include <exception>
#include <ostream>
#include <sstream>

#include "core/fmt/zvn_fmt.hpp"
#include "core/utils/zvn_printf.hpp"

namespace {

using XYZT = App_Graph::SCR_YUL_FIFO::XYZT;
using Queue = App_Graph::SCR_YUL_FIFO::Queue;

// When the queue is full the new entry is lost and the waiting ones stay, so samples already
// scheduled in pend keep their order and times.
void push_if_room(Queue& q, const XYZT& v) {
    if (!q.full()) q._push(v);
}
// A full history loses its front entry instead, so the newest one always gets in.
void push_drop_oldest(Queue& q, const XYZT& v) {
    if (q.full()) q._drop_front();
    q._push(v);
}
void push_gaps_if_room(Queue& q) {
    for (int i = 0; i < App_Graph::SCR_YUL_FIFO::GAP_GROUP; i++) push_if_room(q, XYZT{});
}
void push_gaps_drop_oldest(Queue& q) {
    for (int i = 0; i < App_Graph::SCR_YUL_FIFO::GAP_GROUP; i++) push_drop_oldest(q, XYZT{});
}

// Time of sample i of a packet with period p (1/1024 ms); never 0, which
// marks a gap.
uint32_t sample_time(uint32_t tick, int i, int32_t p) {
    // The product is taken in 64 bits because a large index times a long period can exceed 32.
    // With p = 10240, sample 3 lies 30 ms after tick; the sum may wrap past 2^32, which the due
    // test allows for.
    const uint32_t t = tick + uint32_t((int64_t(i) * p) / 1024);
    return t ? t : 1;
}

XYZT make_sample(int x, int y, int z, uint32_t tick, int i, int32_t p, uint16_t seq) {
    return XYZT{x, y, z, sample_time(tick, i, p), int32_t(tick), seq};
}

// Big-endian and signed: bytes FF 38 join to 0xFF38, which the last cast turns into -200.
int16_t be16(const uint8_t* p) { return int16_t(uint16_t(p[0] << 8 | p[1])); }

struct Sums {
    int32_t x = 0, y = 0, z = 0;
    void add(const XYZT& s) {
        x += s.x;
        y += s.y;
        z += s.z;
    }
    void print(ZVN::IStreamOut& t, int n) const {
        // A packet may announce zero samples, so n is tested before it divides.
        if (n) ZVN::fPrintf(t, "/%5d,%5d,%5d", int(x / n), int(y / n), int(z / n));
        else ZVN::fPrintf(t, "/%5d,%5d,%5d", 0, 0, 0);
    }
};

} // namespace

void App_Graph::hndr_SCR_YUL_FIFO(unsigned ev, unsigned) { run_tab<SCR_YUL_FIFO>(ev); }

// ---- slots and info lines

void App_Graph::SCR_YUL_FIFO::_DATA::alloc_data(uint32_t id) {
    // Once this returns, a nonzero sid means that all three queues exist. Other methods test only
    // sid before they dereference them.
    sid = id;
    disp = std::make_unique<Queue>(DISP_CAP);
    pend = std::make_unique<Queue>(PEND_CAP);
    arrivals = std::make_unique<ZVNUTILS::FixedQueue<uint32_t, false>>(ARRIVALS_CAP);
    u16seq_last = 0;
    seq_cont = 0;
}

App_Graph::SCR_YUL_FIFO::_INFO::Text& App_Graph::SCR_YUL_FIFO::_INFO::add(const char* lbl) {
    if (n >= LINES) {
        spare.clear();
        return spare;
    }
    label[n].clear();
    label[n] << lbl;
    value[n].clear();
    return value[n++];
}

void App_Graph::SCR_YUL_FIFO::_INFO::csv_out(std::ostream& out) {
    if (cursor < n) {
        out << ',' << reinterpret_cast<const char*>(label[cursor].c_str()) << ','
            << reinterpret_cast<const char*>(value[cursor].c_str());
    } else {
        // Two separators, as in a real line, keep the column count the same after the labels run
        // out.
        out << ",,";
    }
    cursor++;
}

void App_Graph::SCR_YUL_FIFO::export_info_append_generic_info(_INFO& info, uint32_t sid,
                                                              const ZVNSYS::ZvnLocalTime& lt) {
    ZVN::fPrintf(info.add("ModuleSID"), "%08X", unsigned(sid));
    // The mask clears the top bit so that %d does not print a negative tick.
    ZVN::fPrintf(info.add("Tick[ms]"), "%d", int(ZVNSYS::u32GetTick_ms() & 0x7FFFFFFF));
    ZVN::fPrintf(info.add("Date"), "%04d/%02d/%02d", lt.year, lt.month, lt.day);
    ZVN::fPrintf(info.add("Time"), "%02d:%02d:%02d", lt.hour, lt.minute, lt.second);
    ZVN::fPrintf(info.add("Time_Msec_part"), "%d", lt.millisecond);
}

void App_Graph::SCR_YUL_FIFO::export_single_data(std::ostream& out, int32_t ct, const XYZT& s, bool newline) {
    char b[96];
    if (!s.is_gap()) {
        ZVN::snPrintf(b, sizeof b, "%d,%d,%d,%u,%1.3f,%1.3f,%1.3f", int(ct), int(s.t_pkt), int(s.seq),
                      unsigned(s.t_smpl), s.x / 1000.0, s.y / 1000.0, s.z / 1000.0);
        out << b;
    } else {
        if (ct >= 0) out << ct;
        // Six separators stand for the seven columns of a sample row, so whatever is appended next
        // lands in the Label column.
        out << ",,,,,,";
    }
    if (newline) {
        out << '\n';
        out.flush();
    }
}

void App_Graph::SCR_YUL_FIFO::_open_csv(_DATA& d) {
    char prefix[32];
    ZVN::snPrintf(prefix, sizeof prefix, "accel_%08X_", unsigned(d.sid));
    d.log = std::make_unique<ZVN::ZvnLogFile>(prefix, "csv", true);
    d.csv_end = _DATA::CsvEnd::NONE;
    if (!d.log->open(true)) {
        d.csv_end = _DATA::CsvEnd::NOT_MADE;
        d.csv_errno = d.log->error();
        return;
    }
    // Counting starts from the size at opening, so cutting back after a failed write keeps
    // whatever the file already held.
    d.whole = d.log->size_at_open();
    try {
        _INFO info;
        export_info_append_generic_info(info, d.sid, d.log->time_opened());
        // On failure _csv_line() has already closed the file and noted the reason, so there is
        // nothing left to do here.
        if (!_csv_line(d, "#,T_PKT[ms],SEQ,T_SMPL[ms],X[G],Y[G],Z[G],Label,Info\n")) return;
        for (int i = 0; i < info.n; i++) {
            std::ostringstream line;
            // A default sample is a gap and -1 suppresses the row number, so the seven data
            // columns stay blank and the row reads ",,,,,,,ModuleSID,..." under Label and Info.
            // These rows are not counted in d.rows.
            export_single_data(line, -1, XYZT{}, false);
            info.csv_out(line);
            line << '\n';
            if (!_csv_line(d, line.str())) return;
        }
    } catch (const std::exception&) {
        // With the file closed csv_open() is false, so later samples skip the CSV while the slot
        // goes on feeding the display.
        d.log->close();
    }
}

bool App_Graph::SCR_YUL_FIFO::_csv_line(_DATA& d, const std::string& line) {
    std::ostream& os = d.log->os();
    os << line;
    d.log->flush();
    // Tested after the flush, so whole grows only for a line that got through both steps.
    if (os) {
        d.whole += int64_t(line.size());
        return true;
    }
    // Stop saving; a line cut short by the failed write is taken off again
    // (a file left without one is already gone).
    d.csv_errno = d.log->error();
    d.log->close();
    // Works by path because the log is closed by now. If whole is 1000 and a failed write left
    // 1020 bytes, the last 20 go.
    [[maybe_unused]] const int cut = ::truncate(d.log->path(), off_t(d.whole));
    d.csv_end = _DATA::CsvEnd::WRITE_FAILED;
    return false;
}

// Has two uses. A nonzero sid finds that node's slot or claims a free one, opening its CSV file;
// sid 0 steps the selection to the next used slot, whatever select says. Returns -1 when there is
// no slot to give.
int App_Graph::SCR_YUL_FIFO::locate_data_buffer(uint32_t sid, bool select) {
    if (sid == 0) {
        for (int k = 1; k < SLOTS; k++) {
            // From slot 1 the search visits 2, 3 and 0, leaving out the current slot, which is the
            // fallback below.
            const int i = (_i_cur + k) % SLOTS;
            if (_slots[i].sid) {
                _i_cur = i;
                return i;
            }
        }
        return _slots[_i_cur].sid ? _i_cur : -1;
    }
    int free = -1;
    for (int i = 0; i < SLOTS; i++) {
        if (_slots[i].sid == sid) {
            if (select) _i_cur = i;
            return i;
        }
        // The scan goes on after a free slot is found, since the node may already own a later one
        // and must not get two.
        if (free < 0 && !_slots[i].sid) free = i;
    }
    if (free < 0) return -1;
    _slots[free].alloc_data(sid);
    _open_csv(_slots[free]);
    if (select) _i_cur = free;
    return free;
}

// Records this arrival and returns the period in 1/1024 ms, so call it once per packet. The
// estimate rests on at most ten arrivals, that is nine intervals, and applies this packet's n to
// each of them.
int32_t App_Graph::SCR_YUL_FIFO::assume_sample_period_us(int slot, uint32_t tick, int n) {
    if (slot < 0 || slot >= SLOTS || !_slots[slot].sid) return 0;
    auto& a = *_slots[slot].arrivals;
    if (a.full()) a._drop_front();
    a._push(tick);
    if (a.count() <= 2) return PERIOD_DEFAULT;
    uint32_t s = 0;
    int32_t k = 0;
    for (int i = 1; i < a.count(); i++) {
        const uint32_t d = a._at(i) - a._at(i - 1);
        // A long pause is left out together with its samples, so it does not stretch the period.
        if (d > INTERVAL_MAX_MS) continue;
        s += d;
        k += n;
    }
    // Keeps the divisor below from being zero, for instance when one interval counted and n is 1,
    // or when every interval was too long.
    if (k <= 1) return PERIOD_DEFAULT;
    // Ten arrivals 160 ms apart with n = 16 give s = 1440 and k = 144, so 1440 * 1024 / 143 =
    // 10311, about 10.07 ms.
    return int32_t(uint64_t(s) * 1024 / uint32_t(k - 1));
}

// ---- frames

void App_Graph::SCR_YUL_FIFO::_take_sample(_DATA& d, const XYZT& s) {
    // The display queue and the file are independent: a sample that finds pend full still gets its
    // CSV row.
    push_if_room(*d.pend, s);
    if (!d.csv_open()) return;
    std::ostringstream line;
    export_single_data(line, d.rows + 1, s, false);
    line << '\n';
    // The number advances only after a successful write, so row numbers run from 1 without holes.
    if (_csv_line(d, line.str())) d.rows++;
}

void App_Graph::SCR_YUL_FIFO::parse_a_byte(char c) {
    if (_parser._u8Parse(uint8_t(c)) != ZVNSERCMD::E_ST_COMPLETE) return;
    // Both packet handlers write through _pkt_line, so it must be set before either is called.
    _pkt_line = &_app.log_line(true);
    ZVN::fPrintf(*_pkt_line, "PKT(%04d)", int(_u32pkt_ct));
    _u32pkt_ct++;
    const ZVNFMT::spZvnPacket pkt = ZVNFMT::newZvnPacket(_parser.get_payload());
    // A frame that yields no packet object gets kind 0: it is counted and logged, but reaches no
    // handler.
    const int kind = pkt ? int(pkt->get_type()) : 0;
    ZVN::fPrintf(*_pkt_line, ":Typ=%d", kind);
    if (kind == ZVNFMT::E_PKT_APPMARL) _tag_packet(ZVNFMT::refZvnPacketGen<ZVNFMT::ZvnPacketAppMARL>(pkt));
    else if (kind == ZVNFMT::E_PKT_JOV) _board_packet(ZVNFMT::refZvnPacketGen<ZVNFMT::ZvnPacketJov>(pkt));
}

void App_Graph::SCR_YUL_FIFO::_tag_packet(const ZVNFMT::ZvnPacketAppMARL& p) {
    const uint32_t len = p.payload.length();
    // Twelve bytes are the six before the samples plus one sample of three 16-bit values.
    if (p.u8sns != 0x35 || len < 12) return;
    const uint8_t* b = p.payload.data();
    ZVN::fPrintf(*_pkt_line, ":M=%02X:Ct=%d", b[4], b[5]);
    const int ct = b[5];
    // Leaves before a slot is looked up, so an empty packet neither claims one nor counts as an
    // arrival.
    if (ct == 0) return;
    const int slot = locate_data_buffer(p.u32addr_src, false);
    if (slot < 0) return;
    _DATA& d = _slots[slot];
    const uint32_t tick = ZVNSYS::u32GetTick_ms();
    const int32_t per = assume_sample_period_us(slot, tick, ct);
    const int room = int((len - 6) / 6);
    Sums sum;
    // The count byte is limited by the payload length: a count of 10 in 30 bytes gives room = 4,
    // so four samples are read.
    for (int i = 0; i < ct && i < room; i++) {
        const uint8_t* q = b + 6 + 6 * i;
        const XYZT s = make_sample(be16(q), be16(q + 2), be16(q + 4), tick, i, per, p.u16seq);
        _take_sample(d, s);
        sum.add(s);
    }
    sum.print(*_pkt_line, ct);
}

void App_Graph::SCR_YUL_FIFO::_board_packet(const ZVNFMT::ZvnPacketJov& p) {
    ZVN::fPrintf(*_pkt_line, ":Lq=%d:Ad=%08X:JOV=%d:ID=%d", p.u8lqi, unsigned(p.u32addr_src), p.u8pcb, p.u8id_src);
    *_pkt_line << ZVN::crlf;
    // With the data flag set, board id 3 is the motion board; with it
    // clear, id 5 the motion tag.
    const bool motion_board = p.u8evt_pkt && p.u8pcb == ZVNFMT::E_JOV_PCB_DUZ;
    const bool motion_tag = !p.u8evt_pkt && p.u8pcb == ZVNFMT::E_JOV_PCB_YUL;
    if (!motion_board && !motion_tag) return;

    int n;
    int32_t present;
    // These point into duz or yul, which are declared outside the branches so that they outlive
    // them.
    const int16_t *xs, *ys, *zs;
    int first_bit;
    ZVNFMT::JovDuz duz;
    ZVNFMT::ZvnYUL yul;
    if (motion_board) {
        p >> duz;
        n = duz.u8samples;
        present = int32_t(duz.u32present);
        xs = duz.i16x, ys = duz.i16y, zs = duz.i16z;
        // For the motion board, bit j + 1 of present tells whether sample j exists; bit 0 belongs
        // to no sample.
        first_bit = 1;
    } else {
        p >> yul;
        if (!(yul.u32present & 8)) return;
        ZVN::fPrintf(*_pkt_line, ":SAMPLES=%d:SR=%d", yul.u8samples, yul.u8rate);
        n = yul.u8samples;
        present = -1;
        xs = yul.i16x, ys = yul.i16y, zs = yul.i16z;
        // Zero also switches off the presence test in the loop, so every sample of a motion tag is
        // taken.
        first_bit = 0;
    }
    const int slot = locate_data_buffer(p.u32addr_src, false);
    if (slot < 0) return;
    _DATA& d = _slots[slot];
    const uint32_t tick = ZVNSYS::u32GetTick_ms();
    const int32_t per = assume_sample_period_us(slot, tick, n);
    if (motion_board) {
        ZVN::fPrintf(*_pkt_line, ":SAMPLES=%d:SR=%d", duz.u8samples, duz.u8rate);
        // Continuity per node: another board's packets do not break it.
        if (p.u16seq == uint16_t(d.u16seq_last + 1)) {
            // The cast to 16 bits in the test lets 65535 be followed by 0 without a break.
            d.seq_cont++;
        } else {
            d.seq_cont = 0;
            // Queued ahead of this packet's samples, so the break falls between the old data and
            // the new.
            push_gaps_if_room(*d.pend);
        }
        d.u16seq_last = p.u16seq;
        ZVN::fPrintf(*_pkt_line, ":SQT=%u", unsigned(d.seq_cont));
    }
    Sums sum;
    for (int j = 0; j < n; j++) {
        // With present = 0x0A, samples 0 and 2 are taken and 1 is skipped. Times use j, so sample
        // 2 keeps its place two periods after the first.
        if (first_bit && !(present & (1 << (j + first_bit)))) continue;
        const XYZT s = make_sample(xs[j], ys[j], zs[j], tick, j, per, p.u16seq);
        _take_sample(d, s);
        sum.add(s);
    }
    // Markers follow each motion-tag packet, so each one is drawn as a separate burst.
    if (motion_tag) push_gaps_if_room(*d.pend);
    sum.print(*_pkt_line, n);
}

// ---- release, flush, demo

bool App_Graph::SCR_YUL_FIFO::release_due(uint32_t now) {
    bool changed = false;
    for (int i = 0; i < SLOTS; i++) {
        _DATA& d = _slots[i];
        if (!d.sid) continue;
        Queue& pend = *d.pend;
        Queue& disp = *d.disp;
        // A silent node gets one group of markers: then the newest entry is one.
        if (!pend.empty()) {
            const XYZT& s = pend._at(-1);
            // Silence counts from the packet's arrival, not from the estimated sample time.
            if (!s.is_gap() && now - uint32_t(s.t_pkt) > SILENCE_MS) push_gaps_drop_oldest(pend);
        } else if (!disp.empty()) {
            const XYZT& s = disp._at(-1);
            // The history is often full, so the markers must push out old entries; otherwise none
            // would get in.
            if (!s.is_gap() && now - uint32_t(s.t_pkt) > SILENCE_MS) push_gaps_drop_oldest(disp);
        }
        // Pausing stops only the release. Samples still collect in pend, and once it is full new
        // ones are lost to the display.
        if (_b_pause) continue;
        bool moved = false;
        // Stops at the first entry not yet due, so order is kept and a marker waits behind earlier
        // samples. A sample timed 1000 is held at now = 999 and released at 1000.
        while (!pend.empty() && is_due(pend._at(0), now)) {
            // Must come before the drop, after which _at(0) would be the following entry.
            push_drop_oldest(disp, pend._at(0));
            pend._drop_front();
            moved = true;
        }
        if (moved && i == _i_cur) changed = true;
    }
    return changed;
}

void App_Graph::SCR_YUL_FIFO::flush_periodic(uint32_t now) {
    static uint32_t t_last_flush = 0;
    if (now - t_last_flush <= FLUSH_MS) return;
    for (_DATA& d : _slots)
        if (d.sid && d.csv_open()) d.log->flush();
    t_last_flush = now;
}

// Queues 512 samples at the default period, spread over about 5.1 s, so they scroll in like live
// data. They bypass _take_sample(), so no CSV rows are written for them.
void App_Graph::SCR_YUL_FIFO::put_demo_data() {
    const int slot = locate_data_buffer(DEMO_SID, true);
    if (slot < 0) {
        _app.log_line(false) << "\x1b[31mERROR: REACHES MAX NODES.\x1b[0m";
        return;
    }
    UpdateLbl_Btn_Node(slot);
    update_screen();
    Queue& pend = *_slots[slot].pend;
    const uint32_t tick = ZVNSYS::u32GetTick_ms();
    constexpr double PI = 3.14159265358979323846;
    for (int i = 0; i < DEMO_SAMPLES; i++) {
        // Periods in samples are 128 for a, 4 for b and 16 for both c and the square wave s; at 10
        // ms each, b is 25 Hz and c 6.25 Hz. The slow a swings amp between 250 and 500.
        const double a = std::sin(2 * PI * i / 128), b = std::sin(PI * i / 2), c = std::sin(PI * i / 8);
        const double s = (i & 8) ? 1.0 : -1.0, amp = 375 + 125 * a;
        // The offsets of +1250 here and -1250 for z keep the three traces apart; x stays within
        // 650 to 1850, well inside 16 bits.
        const int16_t x = int16_t(int((0.2 * b + s) * amp + 1250));
        const int16_t y = int16_t(int((375 - 125 * a) * b));
        const int16_t z = int16_t(int(amp * c - 1250));
        push_if_room(pend, make_sample(x, y, z, tick, i, PERIOD_DEFAULT, uint16_t(i)));
    }
}
