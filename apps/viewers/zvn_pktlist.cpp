// The packet list of the packet monitor: one row per source node.
#include <algorithm>
#include <cstring>

#include "apps/viewers/app_zuvurir.hpp"
#include "apps/viewers/zvn_viewers_common.hpp"
#include "core/cui/zvn_keys.hpp"
#include "core/utils/zvn_lang.hpp"
#include "core/utils/zvn_printf.hpp"

using ZVNFMT::spZvnPacket;
using View = App_Zuvurir::SCR_ZUVURIR::pkt_data_and_view;

namespace {

const ZVN::ML_STR_LITERAL TITLE_FMT = {{L"簡易モニタ: ｸﾞﾗﾝｻｰ\x1b[0m : ", L"Simple Mon: Zuvurir\x1b[0m : "}};
const ZVN::ML_STR_LITERAL BANNER = {{L"  -- ZORVANE Fenra で受信したパケット情報を表示します --",
                                     L"-- Displays packet information received in ZORVANE Fenra --"}};
const ZVN::ML_STR_LITERAL LEGEND_LIST = {{L"     ↑/長押:戻る          決定/ｿｰﾄ               ↓/ﾘｾｯﾄ",
                                          L"     ↑/Long:BACK         ELECT/SORT              ↓/RST"}};
const ZVN::ML_STR_LITERAL LEGEND_SOLO = {{L"     --/長押:戻る            --/--                --/ﾘｾｯﾄ",
                                          L"     --/Long:BACK            --/--                --/RST"}};
const ZVNVIEW::ML_U8 SORT_MSG = {{"\x1b[30;33m[%s]でソートしました\x1b[0m", "\x1b[30;33mSorted by [%s]\x1b[0m"}};

// Sort key names {Japanese, English}.
const char SORT_NAMES[View::SORT_KEYS][2][32] = {
    {"論理ID", "LID"},
    {"シリアル番号", "SerialNo"},
    {"リンク品質 Lq", "Link Quality"},
    {"電圧 mV", "Vcc mV"},
    {"時間 s", "Time s"},
};

// The value that orders packets by key k, ascending.
uint32_t sort_value(int k, const ZVNFMT::ZvnPacket& p) {
    // The sort is ascending, so values that should come highest first are inverted. A link quality
    // of 200 gives 55 and one of 100 gives 155, which puts the better link on top; inverting the
    // tick likewise puts the largest first.
    switch (k) {
    case 0: return p.u8id_src;
    case 1: return p.u32addr_src;
    case 2: return 0xFFu - p.u8lqi;
    case 3: return p.u16volt;
    default: return ~p.u32tick;
    }
}

// Refined labels of sensor-board packets.
const wchar_t* const wstr_Name3_JOVderived[3] = {L"EVT", L"YUL", L"NSK"};

} // namespace

bool View::add_entry(spZvnPacket p) {
    // Only source addresses with the top bit set are listed: 0x81000000 is accepted, 0x01000000 is
    // not.
    if (!p || p->get_type() == ZVNFMT::E_PKT_NONE || !(p->u32addr_src & 0x80000000u)) return false;
    // The next free slot number is offered; for a known node try_emplace changes nothing and
    // returns its existing slot.
    const auto [it, added] = _index.try_emplace(p->u32addr_src, int(_row_of.size()));
    if (added) {
        // The row is taken before the packet is appended. Slots, rows and entries grow together,
        // so the third node gets slot 2 and row 2 even after a sort; only later sorts move it to
        // another row.
        _row_of.push_back(int(_entries.length()));
        _slot_of.push_back(it->second);
        _entries.push_back(p);
        _entry_count = int(_entries.length());
    } else {
        // The newest packet replaces the node's old one in its current row, so arrivals do not
        // reorder the list.
        _entries[_row_of[size_t(it->second)]] = p;
    }
    if (!_b_solo) return true;

    // The list above is kept up to date in solo mode too, but only a packet from the watched node
    // asks for a redraw. The ring's first packet identifies that node, so the ring must not be
    // empty here.
    if (_solo_ring.empty() || p->u32addr_src != _solo_ring._at(0)->u32addr_src) return false;
    // The oldest packet makes room for the new one, while _solo_total goes on counting past the
    // ring's 32.
    if (_solo_ring.full()) _solo_ring._drop_front();
    _solo_total++;
    _solo_ring._push(p);
    return true;
}

void View::sort_entries() {
    const int k = _sort_key;
    const size_t n = size_t(_entry_count);
    if (n > 1) {
        // Equal values keep their order: the row breaks the tie. A merge
        // sort, quicker than std::sort on rows already partly in order.
        _order.resize(n);
        // The sort value fills the upper 32 bits and the row the lower: value 55 in row 3 becomes
        // 0x0000003700000003. Comparing these plain integers avoids touching the packets during
        // the sort.
        for (size_t r = 0; r < n; r++) _order[r] = uint64_t(sort_value(k, *_entries[int(r)])) << 32 | r;
        std::stable_sort(_order.begin(), _order.end());
        _moved.resize(n);
        for (size_t i = 0; i < n; i++) {
            // The cast keeps the low 32 bits, which are the row the packet came from.
            const size_t r = uint32_t(_order[i]);
            _moved[i] = std::move(_entries[int(r)]);
            // _slot_of must still describe the old rows throughout this loop, so it is rebuilt
            // only afterwards. If old rows 2, 0, 1 become 0, 1, 2 and slots matched rows before,
            // _row_of ends as {1, 2, 0} and _slot_of as {2, 0, 1}.
            _row_of[size_t(_slot_of[r])] = int(i);
        }
        for (size_t i = 0; i < n; i++) _entries[int(i)] = std::move(_moved[i]);
        for (size_t s = 0; s < n; s++) _slot_of[size_t(_row_of[s])] = int(s);
    }
    // Each call moves on to the next key, even when there was nothing to sort; after key 4 comes
    // 0.
    _sort_key = k >= 0 && k < SORT_KEYS - 1 ? k + 1 : 0;
}

void View::print_obj(spZvnPacket& p) {
    ZVNTERM::ITerm& t = *_trm_list;
    const wchar_t* label = ZVNFMT::pkt_type_label(p->get_type());
    if (p->get_type() == ZVNFMT::E_PKT_JOV) {
        const auto& j = ZVNFMT::refZvnPacketGen<ZVNFMT::ZvnPacketJov>(p);
        // For a packet that is not an event packet, the board decides the label before the event
        // flag does. If no branch matches, the general type label stays.
        if (!j.u8evt_pkt) {
            if (j.u8pcb == ZVNFMT::E_JOV_PCB_YUL) label = wstr_Name3_JOVderived[1];
            else if (j.u8pcb == ZVNFMT::E_JOV_PCB_NESK) label = wstr_Name3_JOVderived[2];
            else if (j.u8evt_flag) label = wstr_Name3_JOVderived[0];
        } else if (j.u8pcb == 4) {
            label = wstr_Name3_JOVderived[0];
        }
    }
    if (label) t << label;
    ZVN::fPrintf(t, "%3d/x%08X %3dLq %4dmV", p->u8id_src, unsigned(p->u32addr_src), p->u8lqi, p->u16volt);
    const ZVNVIEW::Tenths s = ZVNVIEW::time_tenths(p->u32tick);
    ZVN::fPrintf(t, " %4u.%us", unsigned(s.whole), unsigned(s.tenth));
}

void View::update_term_full(spZvnPacket p, bool full) {
    ZVNTERM::ITerm& t = *_trm_list;
    if (_b_full_redraw) {
        _b_full_redraw = false;
        full = true;
    }
    if (full) t << "\x1b[2J\x1b[H";
    // Rows are numbered from 1: on page 1 with 10 rows, first is 10 and entries 11 to 20 are
    // drawn.
    const int rows = _rows > 0 ? _rows : 1, first = _page * rows;
    for (int i = first + 1; i <= first + rows && i <= _entry_count; i++) {
        spZvnPacket& e = _entries[i - 1];
        // A partial update finds its row by pointer identity, which works because add_entry stored
        // this same packet. If that row is on another page nothing is drawn, but the page count
        // below is still brought up to date. Callers without a packet pass full.
        if (!full && e.get() != p.get()) continue;
        ZVN::fPrintf(t, "\x1b[%d;1H\x1b[K%2d:", i - first, i);
        if (e) {
            if (e->get_type() == ZVNFMT::E_PKT_NONE) {
                t << "---";
            } else {
                if (i == _selected) t << "\x1b[7m";
                print_obj(e);
                if (i == _selected) t << "\x1b[0m";
            }
        }
        t << "\x1b[4G";
    }
    update_status();
}

void View::update_term_solo(spZvnPacket, bool) {
    ZVNTERM::ITerm& t = *_trm_list;
    t << "\x1b[2J\x1b[H";
    const int count = _solo_ring.count();
    if (count > 0) {
        t << "\x1b[H";
        // The last line is kept for the summary. With 10 rows and 32 packets, n is 9 and the loop
        // prints packets 23 to 31, the newest at the bottom.
        const int n = std::min(count, _rows - 1);
        for (int i = count - n; i < count; i++) {
            print_obj(_solo_ring._at(i));
            t << ZVN::crlf;
        }
        unsigned sum = 0;
        // The average covers the whole ring, not just the rows printed, whereas the total also
        // includes packets already dropped.
        for (int i = 0; i < count; i++) sum += _solo_ring._at(i)->u8lqi;
        const unsigned avg = sum / unsigned(count);
        ZVN::fPrintf(t, "\x1b[%d;1H\x1b[7m\x1b[K\x1b[G", t.rows());
        if (_b_wide) ZVN::fPrintf(t, "Total=%upkt LQav=%u(of%d)", unsigned(_solo_total), avg, count);
        else ZVN::fPrintf(t, "%upkt LQav=%u", unsigned(_solo_total), avg);
        ZVN::fPrintf(t, "\x1b[0m\x1b[%d;1H", n);
    }
    update_status();
}

void View::solo_clear() {
    _solo_ring.clear();
    _solo_ring._idx_r = _solo_ring._idx_w = 0;
}

void View::enter_solo_mode() {
    // Covers a selection of 0, which means none, as well as one past the end of the list.
    if (_selected < 1 || _selected > _entry_count) return;
    spZvnPacket& p = _entries[_selected - 1];
    if (!p) return;
    _b_solo = true;
    solo_clear();
    // The node's latest packet seeds the ring after the clear; without it add_entry would find the
    // ring empty and refuse every later packet. It also counts as the first in the total.
    _solo_ring._push(p);
    _solo_node = p->u32addr_src;
    _solo_total = 1;
    update_term_solo();
}

void View::update_status() {
    char s[32];
    if (_b_solo) {
        ZVN::snPrintf(s, sizeof s, "---");
    } else {
        // Rounds up: 25 entries on 10 rows give 24 / 10 + 1 = 3 pages. For an empty list -1 / 10
        // truncates to 0, which gives one page.
        const int pages = _rows > 0 ? (_entry_count - 1) / _rows + 1 : 1;
        ZVN::snPrintf(s, sizeof s, "[%d/%d]", _page + 1, pages);
    }
    // The title stays as it is while its text does not change.
    if (_title_fmt == _title_shown_fmt && std::strcmp(s, _title_shown) == 0) return;
    _title_shown_fmt = _title_fmt;
    std::strcpy(_title_shown, s);
    _trm_title->clear_screen();
    *_trm_title << ZVNTAB::TITLE_HEAD << _title_fmt << s;
}

void View::reinit_screen() {
    _b_full_redraw = true;
    _page = 0;
    _rows = _trm_list->rows();
    _b_wide = _trm_list->cols() > 37;
    *_trm_list << "\x1b[2J\x1b[H";
    update_status();
}

App_Zuvurir::SCR_ZUVURIR::SCR_ZUVURIR(App_Zuvurir& app) : TabScreen(app) {
    _view._trm_list = &app._trm_main;
    _view._trm_title = &app._trm_title;
}

void App_Zuvurir::SCR_ZUVURIR::setup() {
    _app.load_settings();
    _view._title_fmt = TITLE_FMT;
    _app.screen_layout_apps();
    // Follows the layout change because it reads the terminal's new row and column counts. It also
    // arms a full redraw, so the first listed packet wipes the banner written below.
    _view.reinit_screen();
    _app._trm_main.move_cursor(0, 6);
    _app._trm_main << BANNER.get() << ZVN::crlf;
    set_nav_bar();
}

void App_Zuvurir::SCR_ZUVURIR::set_nav_bar() { _app.set_nav(_view._b_solo ? LEGEND_SOLO : LEGEND_LIST); }

void App_Zuvurir::SCR_ZUVURIR::loop() {
    using namespace ZVNCUI;
    if (_to_sort_msg.is_timeout()) {
        _to_sort_msg.stop();
        _b_log_muted = false;
    }
    View& v = _view;
    for (int k; (k = _app.screen_key()) != KEY_NONE;) {
        // Cleared by the keys that draw for themselves or change nothing in the list.
        bool redraw = true;
        switch (k) {
        case KEY_ENTER:
        case KEY_BTN_B:
            redraw = false;
            if (!v._b_solo) {
                v.enter_solo_mode();
                set_nav_bar();
            }
            break;
        case KEY_ESC:
        case KEY_BTN_A_LONG:
            // Outside solo mode this ends the pass at once: remaining keys and queued bytes are
            // not handled here.
            if (!v._b_solo) return;
            // Cleared before the redraw, since update_status would otherwise still write "---" in
            // place of the page numbers.
            v._b_solo = false;
            v.solo_clear();
            v.update_term_full(nullptr, true);
            set_nav_bar();
            redraw = false;
            break;
        case KEY_UP:
        case KEY_BTN_A:
        case KEY_DOWN:
        case KEY_BTN_C: {
            const bool up = k == KEY_UP || k == KEY_BTN_A;
            v._selected += up ? -1 : 1;
            // The selection wraps at both ends, and from 0 Up goes to the last entry and Down to
            // the first. The page follows it: with 10 rows, entry 25 is on page 2.
            if (v._selected < 1) v._selected = v._entry_count;
            else if (v._selected > v._entry_count) v._selected = 1;
            if (v._selected >= 1 && v._selected <= v._entry_count) v._page = (v._selected - 1) / v._rows;
            break;
        }
        case KEY_RIGHT:
        case KEY_LEFT:
            // Pages wrap too: with 25 entries on 10 rows, Right from page 2 gives 0 and Left from
            // page 0 gives 24 / 10 = 2. On reaching page 1 a selection from elsewhere becomes 10,
            // so the next Down picks entry 11, the page's first.
            if (k == KEY_RIGHT) v._page = (v._page + 1) * v._rows < v._entry_count ? v._page + 1 : 0;
            else v._page = v._page > 0 ? v._page - 1 : (v._entry_count > 0 ? (v._entry_count - 1) / v._rows : 0);
            // A selection off the new page goes just before its first row.
            if (v._selected <= v._page * v._rows || v._selected > (v._page + 1) * v._rows)
                v._selected = v._page * v._rows;
            break;
        case KEY_BTN_B_LONG:
            redraw = false;
            _sort();
            break;
        default:
            redraw = false;
            // Typed characters join the module's bytes in the queue and are parsed by
            // process_input at the end of this pass.
            if (k >= 32 && k <= 126) the_uart_queue.push(uint8_t(k));
            break;
        }
        if (!redraw) continue;
        if (v._b_solo) v.update_term_solo();
        else v.update_term_full(nullptr, true);
    }
    process_input();
}

void App_Zuvurir::SCR_ZUVURIR::_sort() {
    View& v = _view;
    // Read before sort_entries moves on to the next key, so the message names the key just used.
    const int k = v._sort_key >= 0 && v._sort_key < View::SORT_KEYS ? v._sort_key : 0;
    v.sort_entries();
    if (v._b_solo) v.update_term_solo();
    else v.update_term_full(nullptr, true);
    ZVNTERM::ITerm& log = _app._trm_log;
    log.clear_screen();
    ZVN::fPrintf(log, SORT_MSG.get(), SORT_NAMES[k][ZVN::g_lang == 1 ? 1 : 0]);
    _to_sort_msg.start();
    // While muted, parse_a_byte leaves the log alone, so the message is not cleared by the next
    // packet; loop lifts the mute after SORT_MSG_MS.
    _b_log_muted = true;
}

void App_Zuvurir::SCR_ZUVURIR::process_input() {
    for (int c; (c = the_uart_queue.pop_front()) >= 0;) parse_a_byte(char(c));
}

void App_Zuvurir::SCR_ZUVURIR::parse_a_byte(char c) {
    // Being static, the count carries on when the screen is created again. Frames that arrive
    // while the log is muted are not counted.
    static uint32_t ct = 0;
    if (_parser._u8Parse(uint8_t(c)) != ZVNSERCMD::E_ST_COMPLETE) return;
    ZVNTERM::ITerm& log = _app._trm_log;
    const bool muted = _b_log_muted;
    if (!muted) {
        log.clear_screen();
        ZVN::fPrintf(log, "PKT(%u)", unsigned(ct++));
    }
    spZvnPacket p = ZVNFMT::newZvnPacket(_parser.get_payload());
    if (!muted) ZVN::fPrintf(log, ":Typ=%d", p ? int(p->get_type()) : 0);
    if (!p || p->get_type() == ZVNFMT::E_PKT_NONE) return;
    if (!muted)
        ZVN::fPrintf(log, ":Lq=%d:Ad=%08X(%02X),Tms=%d", p->u8lqi, unsigned(p->u32addr_src), p->u8id_src,
                     int(p->u32tick));
    // False for a refused packet and, in solo mode, for one from another node; neither changes
    // what is shown.
    if (!_view.add_entry(p)) return;
    if (_view._b_solo) _view.update_term_solo();
    else _view.update_term_full(p, false);
}
