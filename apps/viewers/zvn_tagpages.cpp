// The packet monitor's NESK (temperature/humidity tag) and YUL (motion
// tag) pages.
#include <algorithm>

#include "apps/viewers/app_zuvurir.hpp"
#include "apps/viewers/zvn_viewers_common.hpp"
#include "core/cui/zvn_keys.hpp"
#include "core/term/zvn_term.hpp"
#include "core/utils/zvn_printf.hpp"

using ZVNFMT::spZvnPacket;
using ZVNFMT::ZvnPacketJov;
using ZVNTERM::TermAttr;

namespace {

constexpr uint16_t ATTR_NORTH = 0x9F; // white on red
constexpr uint16_t ATTR_SOUTH = 0xCF; // white on blue
constexpr uint16_t ATTR_ART = 0xF8;   // black on white
constexpr uint16_t ATTR_ART_RED = 0xF9;

const ZVN::ML_STR_LITERAL LEGEND = {{L"    --/長押:戻る             --/--                --/ﾘｾｯﾄ",
                                     L"    --/Long:BACK             --/--                --/RST"}};
const ZVN::ML_STR_LITERAL BANNER_NESK = {{L"  -- ZORVANE NESKからのﾒｯｾｰｼﾞを解釈・表示します --",
                                          L"-- Interpret and display messages from ZORVANE NESK --"}};
const ZVN::ML_STR_LITERAL BANNER_YUL = {{L"  -- ZORVANE YULからのﾒｯｾｰｼﾞを解釈・表示します --",
                                         L"-- Interpret and display messages from ZORVANE YUL --"}};

// The borders, the heading and the cells nesk_row prints line up only because their widths are
// matched by hand, so a change to one column has to be made in all of them.
const wchar_t TBL_TOP[] = L"┌-------┬---┬-------┬-------┬-------┬------┐";
const ZVN::ML_STR_LITERAL TBL_HEAD = {{L"｜時間(s)｜ ID｜VCC(mV)｜温度(C)｜湿度(%)｜ 磁石 ｜",
                                       L"｜TIME(s)｜ ID｜VCC(mV)｜TEMP(C)｜HUM (%)｜ MAG  ｜"}};
const wchar_t TBL_SEP[] = L"├-------┼---┼-------┼-------┼-------┼------┤";
const wchar_t TBL_BOTTOM[] = L"└-------┴---┴-------┴-------┴-------┴------┘";
// Stands in for a voltage, temperature or humidity that the packet lacks. It has a left bar only,
// because the next cell brings its own.
const wchar_t CELL_EMPTY[] = L"｜         ";
// Ends the row with its own right bar, since the magnet column is the last one.
const wchar_t CELL_NO_MAG[] = L"｜ ---- ｜";
const ZVN::ML_STR_LITERAL CELL_MAG_NONE = {{L"｜ なし ｜", L"｜ None ｜"}};
const ZVN::ML_STR_LITERAL LABEL_NORTH = {{L"[Ｎ極]", L"[N po]"}};
const ZVN::ML_STR_LITERAL LABEL_SOUTH = {{L"[Ｓ極]", L"[S po]"}};
// Indexed by the magnet value (0 none, 1 north, 2 south). Code that reads it must first check that
// the value is below 3.
const char* const MAG_LOG[3] = {"NO MANGET", "N POLE", "S POLE"};

// Both languages must keep the same two integer conversions in the same order, because node_lines
// passes one argument list to whichever text is chosen.
const ZVNVIEW::ML_U8 NESK_HEAD = {{"■ パケット (#%04d, 種別:%02d)", "■ Packet (#%04d, Typ:%02d)"}};
const ZVNVIEW::ML_U8 YUL_HEAD = {{"■ パケット (#%04d, 種別:%02d)", "■ Packet (#%04d, Type:%02d)"}};
const char NODE_LINE[] = "  ID=%02d AD=0x%08X LQ=%03d SQ=%04d";

const ZVN::ML_STR_LITERAL YUL_VOLT = {{L"■ 電圧", L"■ Volt"}};
const ZVN::ML_STR_LITERAL YUL_MAG = {{L"■ 磁石 ", L"■ MAG"}};
const ZVN::ML_STR_LITERAL YUL_ACCEL = {{L"■ 加速度 ", L"■ Accel"}};
const ZVN::ML_STR_LITERAL NO_DATA = {{L" データなし", L"No data"}};
const ZVN::ML_STR_LITERAL YUL_NORTH = {{L"[Ｎ極]", L"N po"}};
const ZVN::ML_STR_LITERAL YUL_SOUTH = {{L"[Ｓ極]", L"S po"}};
const ZVN::ML_STR_LITERAL YUL_MAG_NONE = {{L"検出無し", L"None"}};
const ZVNVIEW::ML_U8 YUL_SAMPLES = {{"(ｻﾝﾌﾟﾙ=%02d, ﾚｰﾄID=%02d)", "(Smpl=%02d, RateID=%02d)"}};
const ZVNVIEW::ML_U8 EVENT_HEAD = {{"■ イベント (ID=0x%02x SRC=0x%02x) = ", "■ EVENT(ID = 0x %02x SRC = 0x %02x) = "}};

// Event art: three lines at column 16 below the event line; `tail` follows
// the first line in normal colours.
struct EventArt {
    uint8_t id;
    ZVN::ML_STR_LITERAL name;
    uint16_t attr;
    // Exactly three entries, as print_event draws three without checking for null.
    const wchar_t* lines[3];
    const wchar_t* tail;
};
const ZVN::ML_STR_LITERAL DICE = {{L"ダイス", L"Dice"}};
// Looked up by id with the first match winning, so ids must stay unique while their order is free.
// An id with no entry, such as 7, is shown by print_event as EVENT_OTHER without art.
const EventArt EVENT_ART[] = {
    {1, DICE, ATTR_ART_RED, {L"　　　", L"　●　", L"　　　"}, nullptr},
    {2, DICE, ATTR_ART, {L"●　　", L"　　　", L"　　●"}, nullptr},
    {3, DICE, ATTR_ART, {L"●　　", L"　●　", L"　　●"}, nullptr},
    {4, DICE, ATTR_ART, {L"●　●", L"　　　", L"●　●"}, nullptr},
    {5, DICE, ATTR_ART, {L"●　●", L"　●　", L"●　●"}, nullptr},
    {6, DICE, ATTR_ART, {L"●　●", L"●　●", L"●　●"}, nullptr},
    {8, {{L"シェイク", L"SHAKE"}}, ATTR_ART, {L"    _____    ", L"(( ⇔___/| ))", L"   |____|/   "}, L" SHAKE!"},
    {16, {{L"ムーブ", L"MOVE"}}, ATTR_ART, {L"    _____    ", L" ⊃★___/|   ", L"   |____|/ ミ"}, L" ACCEL! "},
};
const wchar_t EVENT_OTHER[] = L"その他";

// The result points into the static table, so it stays valid and nobody frees it. Null means the
// id has no art.
const EventArt* find_art(uint8_t id) {
    for (const EventArt& a : EVENT_ART)
        if (a.id == id) return &a;
    return nullptr;
}

// Shared entry steps of both pages.
void enter_page(App_Zuvurir& app, int title, const wchar_t* banner) {
    app.screen_layout_apps();
    app._trm_main.clear_screen();
    app._trm_log.clear_screen();
    app.set_title_bar(title);
    app.set_nav(LEGEND);
    // The banner stays on the page until the first accepted packet, when node_lines clears the
    // screen.
    app._trm_main.move_cursor(0, 6);
    app._trm_main << banner << ZVN::crlf;
}

// Keys are only the frame's: what it leaves to the page is dropped. Every
// byte waiting goes to parse_a_byte.
template <class S>
void page_loop(S& s) {
    // Drains the waiting keys before any received byte is handled.
    while (s._app.screen_key() != ZVNCUI::KEY_NONE) {}
    // A negative result from pop_front ends the loop, which is why c is an int and is narrowed to
    // char only after the test.
    for (int c; (c = the_uart_queue.pop_front()) >= 0;) s.parse_a_byte(char(c));
}

// The log line's start for a complete frame; the packet as a sensor-board
// packet, or null for any other.
const ZvnPacketJov* log_packet(ZVNTERM::ITerm& log, const spZvnPacket& p, int number) {
    // Clearing here, for each complete frame, means the log holds the newest packet only, even one
    // the page goes on to reject.
    log.clear_screen();
    // A payload that gave no packet is still logged, with type 0, and then leaves by the null
    // return below.
    ZVN::fPrintf(log, "PKT(%d):Typ=%d", number, p ? int(p->get_type()) : 0);
    if (!p || p->get_type() != ZVNFMT::E_PKT_JOV) return nullptr;
    const ZvnPacketJov& j = ZVNFMT::refZvnPacketGen<ZvnPacketJov>(p);
    ZVN::fPrintf(log, ":Lq=%d:Ad=%08X:JOV=%d:ID=%d", j.u8lq, unsigned(j.u32ser_src), j.u8pcb, j.u8lid);
    log << ZVN::crlf;
    // The pointer refers to the packet held by p, so the caller has to keep p alive for as long as
    // it uses the result.
    return &j;
}

void node_lines(ZVNTERM::ITerm& t, const ZVNVIEW::ML_U8& head, int number, int kind, const ZvnPacketJov& j) {
    // The page is redrawn from nothing for each accepted packet. Without this, parts that are
    // drawn only sometimes, such as event art, would linger from the packet before.
    t.clear_screen();
    t.move_cursor(0, 0);
    ZVN::fPrintf(t, head.get(), number, kind);
    t << ZVN::crlf;
    ZVN::fPrintf(t, NODE_LINE, j.u8lid, unsigned(j.u32ser_src), j.u8lq, j.u16seq);
}

// Hundredths as "%3d.%02d"; values between -1 and 0 keep their sign.
void hundredths(ZVNTERM::ITerm& t, int v) {
    const int a = v < 0 ? -v : v;
    // Integer division drops the sign here: -5 / 100 is 0, so the other branch would print 0.05.
    // This one prints -0.05 at the same width. From -100 down the quotient carries the sign
    // itself: -1234 gives -12 and 34, shown as -12.34.
    if (v < 0 && a < 100) ZVN::fPrintf(t, "｜  -0.%02d", a % 100);
    else ZVN::fPrintf(t, "｜ %3d.%02d", v / 100, a % 100);
}

// An event packet (u8evt_pkt set) has to come from the AMB board, and any other packet from a NESK
// tag. nesk_row relies on this when it treats whatever is not a NESK as AMB.
bool nesk_accepts(const ZvnPacketJov& j) {
    return j.u8evt_pkt ? j.u8pcb == ZVNFMT::E_JOV_PCB_AMB : j.u8pcb == ZVNFMT::E_JOV_PCB_NESK;
}
// The same split for the motion page: event packets from DUZ, the others from YUL.
bool yul_accepts(const ZvnPacketJov& j) {
    return j.u8evt_pkt ? j.u8pcb == ZVNFMT::E_JOV_PCB_DUZ : j.u8pcb == ZVNFMT::E_JOV_PCB_YUL;
}

// One table row of an accepted packet; log (the newest row only) gets its values.
void nesk_row(ZVNTERM::ITerm& t, const ZvnPacketJov& q, ZVNTERM::ITerm* log) {
    // The wrap in time_tenths keeps the whole seconds at 9999 or less, so they fit the four digits
    // below. For example, 12345678 ms becomes 2345728 after rounding and wrapping, shown as
    // 2345.7.
    const ZVNVIEW::Tenths s = ZVNVIEW::time_tenths(q.u32tick);
    ZVN::fPrintf(t, "｜ %4u.%1u｜%3d", unsigned(s.whole), unsigned(s.tenth), q.u8lid);

    // Selects which of n and a gets filled. The other stays unread, and the shared locals below
    // carry the values on to one set of cell code.
    const bool tag = q.u8pcb == ZVNFMT::E_JOV_PCB_NESK;
    ZVNFMT::ZvnNESK n;
    ZVNFMT::JovAmb a;
    uint16_t volt;
    int temp;
    uint32_t hum;
    bool has_volt, has_temp, has_hum;
    if (tag) {
        q >> n;
        volt = n.u16volt, temp = n.i16temp, hum = n.u16hum;
        // The presence bits differ between the two sources: temperature is 8 and humidity 16 here,
        // but 2 and 4 for AMB. Only the voltage bit, 1, is the same.
        has_volt = n.u32present & 1, has_temp = n.u32present & 8, has_hum = n.u32present & 16;
    } else {
        q >> a;
        volt = a.u16volt, temp = a.i16temp, hum = a.u16hum;
        has_volt = a.u32present & 1, has_temp = a.u32present & 2;
        // AMB humidity also depends on the raw temperature: from -32768 to -32760 the humidity
        // cell stays blank even if its bit is set.
        has_hum = (a.u32present & 4) && a.i16temp >= -32759;
    }
    if (has_volt) {
        ZVN::fPrintf(t, "｜  %4d ", volt);
        if (log) ZVN::fPrintf(*log, ":VCC=%d", volt);
    } else {
        t << CELL_EMPTY;
    }
    if (has_temp) {
        hundredths(t, temp);
        if (log) ZVN::fPrintf(*log, ":TMP=%d", temp);
    } else {
        t << CELL_EMPTY;
    }
    if (has_hum) {
        // Caps the humidity at 100.00 %, so a raw 10250 is shown as 100.00 and logged as 10000.
        // The cap comes before the conversion to int, so a large unsigned value cannot turn
        // negative.
        const int h = int(std::min<uint32_t>(hum, 10000));
        hundredths(t, h);
        if (log) ZVN::fPrintf(*log, ":HUM=%d", h);
    } else {
        t << CELL_EMPTY;
    }
    // tag is tested first because n is filled only for a NESK; the order keeps an AMB row from
    // reading it.
    if (!tag || !(n.u32present & 4)) {
        t << CELL_NO_MAG;
        return;
    }
    switch (n.u8mag) {
    // The attribute is reset before the closing bar, so the colour covers the label alone.
    case 1: t << L"｜" << TermAttr(ATTR_NORTH) << LABEL_NORTH.get() << TermAttr(0) << L"｜"; break;
    case 2: t << L"｜" << TermAttr(ATTR_SOUTH) << LABEL_SOUTH.get() << TermAttr(0) << L"｜"; break;
    case 0: t << CELL_MAG_NONE.get(); break;
    default: break;
    }
    if (log) *log << ":MAG=(" << (n.u8mag < 3 ? MAG_LOG[n.u8mag] : "") << ")";
}

// The values of the YUL page from a motion tag or a motion board.
struct Motion {
    // parse_a_byte fills this struct with positional brace lists, so the order of the fields is
    // part of the contract: moving one means changing both lists.
    bool has_volt = false, has_mag = false, has_samples = false;
    uint16_t volt = 0;
    uint8_t mag = 0, samples = 0, rate = 0;
    // Borrowed from the yul or duz object that was extracted, which must outlive this struct. They
    // stay null until one is assigned.
    const int16_t *x = nullptr, *y = nullptr, *z = nullptr;
};

// Reads eight values unconditionally, so the caller must first know that at least eight samples
// exist.
int mean8(const int16_t* v) {
    int sum = 0;
    for (int i = 0; i < 8; i++) sum += v[i];
    // The shift rounds down rather than towards zero: a sum of -9 gives -2, where a division by 8
    // would give -1.
    return sum >> 3;
}

} // namespace

void App_Zuvurir::SCR_NESK_BASIC::setup() { enter_page(_app, 3, BANNER_NESK); }
void App_Zuvurir::SCR_NESK_BASIC::loop() { page_loop(*this); }

void App_Zuvurir::SCR_NESK_BASIC::parse_a_byte(char c) {
    // The parser belongs to the app and both pages feed this same one, so a frame's state is not
    // kept per page.
    ZVNSERCMD::AsciiParser& parser = _app._parser;
    if (parser._u8Parse(uint8_t(c)) != ZVNSERCMD::E_ST_COMPLETE) return;
    ZVNTERM::ITerm &log = _app._trm_log, &t = _app._trm_main;
    spZvnPacket p = ZVNFMT::newZvnPacket(parser.get_payload());
    const ZvnPacketJov* j = log_packet(log, p, ++_pkt_count);
    if (!j) return;

    // An event whose source and id are both 0xFF is treated as no event and left out of the log.
    const bool event = j->u8evt_flag && !(j->u8evt_src == 0xFF && j->u8evt_id == 0xFF);
    if (event) ZVN::fPrintf(log, ":EVENT:ID=%d", j->u8evt_id);
    // A rejected packet has already been counted and logged, but it leaves the table and the ring
    // as they were.
    if (!nesk_accepts(*j)) return;
    log << ":JOV_AMB";
    // Stored before drawing, so that the loop below finds this packet at i == 0.
    _ring[_ring_idx] = p;
    ZVN::fPrintf(log, ":EX(%d,%d,%d)", j->u8data_kind, j->u8info1, j->u8info2);
    if (event) ZVN::fPrintf(log, ":EVENT=%d", j->u8evt_id);

    node_lines(t, NESK_HEAD, _pkt_count, int(p->get_type()), *j);
    t.move_cursor(0, 2);
    t << TBL_TOP << ZVN::crlf << TBL_HEAD.get() << ZVN::crlf << TBL_SEP << ZVN::crlf;
    for (int i = 0; i < RING; i++) {
        // Walks from the newest slot backwards. Adding RING keeps the sum from going negative:
        // with a RING of 8 and _ring_idx at 2, i = 3 reads slot 7.
        const ZvnPacketJov& q = ZVNFMT::refZvnPacketGen<ZvnPacketJov>(_ring[(_ring_idx + RING - i) % RING]);
        if (!nesk_accepts(q)) continue;
        nesk_row(t, q, i == 0 ? &log : nullptr);
        t << ZVN::crlf;
    }
    t << TBL_BOTTOM << ZVN::crlf;
    // Advanced only after drawing, since the loop takes _ring_idx as the newest slot. Once the
    // ring is full, the next store replaces the oldest packet.
    _ring_idx = uint8_t((_ring_idx + 1) % RING);
}

void App_Zuvurir::SCR_YUL_BASIC::setup() { enter_page(_app, 2, BANNER_YUL); }
void App_Zuvurir::SCR_YUL_BASIC::loop() { page_loop(*this); }

void App_Zuvurir::SCR_YUL_BASIC::parse_a_byte(char c) {
    ZVNSERCMD::AsciiParser& parser = _app._parser;
    if (parser._u8Parse(uint8_t(c)) != ZVNSERCMD::E_ST_COMPLETE) return;
    ZVNTERM::ITerm &log = _app._trm_log, &t = _app._trm_main;
    spZvnPacket p = ZVNFMT::newZvnPacket(parser.get_payload());
    const ZvnPacketJov* j = log_packet(log, p, _pkt_count++);
    if (!j) return;

    if (j->u8evt_flag) ZVN::fPrintf(log, ":EVENT=%d", j->u8evt_id);
    if (!yul_accepts(*j)) return;
    const bool tag = j->u8pcb == ZVNFMT::E_JOV_PCB_YUL;
    log << (tag ? ":YUL" : "DUZ");
    ZVN::fPrintf(log, ":EX(%d,%d,%d)", j->u8data_kind, j->u8info1, j->u8info2);

    ZVNFMT::ZvnYUL yul;
    ZVNFMT::JovDuz duz;
    Motion m;
    if (tag) {
        *j >> yul;
        m = {bool(yul.u32present & 1), bool(yul.u32present & 4), bool(yul.u32present & 8), yul.u16volt,
             yul.u8mag, yul.u8samples, yul.u8rate, yul.i16x, yul.i16y, yul.i16z};
    } else {
        *j >> duz;
        // DUZ has no magnet value, so that flag is false, and its samples are marked by bit 2
        // where YUL uses bit 8.
        m = {bool(duz.u32present & 1), false, bool(duz.u32present & 2), duz.u16volt,
             0, duz.u8samples, duz.u8rate, duz.i16x, duz.i16y, duz.i16z};
    }

    node_lines(t, YUL_HEAD, _pkt_count, int(p->get_type()), *j);
    // Row 3 puts the art on rows 4 to 6, clear of the voltage on row 8. DUZ events are logged
    // above but not drawn.
    if (tag && j->u8evt_flag) print_event(*j, 3);

    t.move_cursor(0, 8);
    t << YUL_VOLT.get();
    if (m.has_volt) {
        ZVN::fPrintf(log, ":VCC=%d", m.volt);
        ZVN::fPrintf(t, " VCC=%04dmV", m.volt);
    } else {
        t << NO_DATA.get();
    }

    if (tag) {
        t.move_cursor(0, 10);
        t << YUL_MAG.get();
        if (m.has_mag) {
            log << ":MAG=(";
            switch (m.mag) {
            case 1: t << TermAttr(ATTR_NORTH) << YUL_NORTH.get() << TermAttr(0); break;
            case 2: t << TermAttr(ATTR_SOUTH) << YUL_SOUTH.get() << TermAttr(0); break;
            case 0: t << YUL_MAG_NONE.get(); break;
            default: break;
            }
            // Values of 3 and up are logged as empty brackets instead of indexing past MAG_LOG.
            log << (m.mag < 3 ? MAG_LOG[m.mag] : "") << ")";
        } else {
            t << NO_DATA.get();
        }
    }

    t.move_cursor(0, 12);
    t << YUL_ACCEL.get();
    if (!m.has_samples) {
        if (tag) t << NO_DATA.get();
        return;
    }
    ZVN::fPrintf(t, YUL_SAMPLES.get(), m.samples, m.rate);
    t << ZVN::crlf;
    ZVN::fPrintf(log, "DUZ:SAMPLES=%d:SR=%d", m.samples, m.rate);
    // mean8 needs eight samples; with fewer, the page stops at the count and rate.
    if (m.samples < 8) return;
    const int mx = mean8(m.x), my = mean8(m.y), mz = mean8(m.z);
    ZVN::fPrintf(log, ":(%d,%d,%d)", mx, my, mz);
    ZVN::fPrintf(t, "   X=%04dmG, Y=%04dmG, Z=%04dmG", mx, my, mz);
}

void App_Zuvurir::SCR_YUL_BASIC::print_event(const ZVNFMT::JovEvent& ev, int row) {
    ZVNTERM::ITerm& t = _app._trm_main;
    t.move_cursor(0, uint8_t(row));
    ZVN::fPrintf(t, EVENT_HEAD.get(), ev.u8evt_id, ev.u8evt_src);
    const EventArt* a = find_art(ev.u8evt_id);
    t << (a ? a->name.get() : EVENT_OTHER) << ZVN::crlf;
    if (!a) return;
    for (int i = 0; i < 3; i++) {
        // Each line is placed by its own cursor move, because a line break would not return to
        // column 16.
        t.move_cursor(16, uint8_t(row + 1 + i));
        t << TermAttr(a->attr) << a->lines[i] << TermAttr(0);
        if (i == 0 && a->tail) t << a->tail;
    }
}
