// The live sub-screen: the selected node's last 450 seconds.
#include <chrono>

#include "apps/graph/scr_wsns_graphs.hpp"
#include "core/utils/zvn_printf.hpp"
#include "host/process/zvn_busy.hpp"

using Scr = App_Graph::SCR_WSNS_DB;
using Live = Scr::subscr_live_view;

namespace {
// How far a pointer column looks for a bin of the node.
constexpr int32_t PICK_REACH = 4;
} // namespace

// The button set is bound to the main terminal here but starts without buttons;
// show_detailed_info(true) fills it.
Live::subscr_live_view(Scr& scr) : _scr(scr), _btns(this, *scr._trm_main) {}

// The ring is filled before the first plot_live() so that the graph starts with the past rows.
// Without a database the page and its buttons still appear.
void Live::setup() {
    if (_scr._db) db_query_live_data();
    show_detailed_info(true);
}

// _plot_bgs() may have hidden the system cursor in favour of its own marker. The flag is set
// together with the call because _plot_bgs() shows the cursor again only while the flag is false.
void Live::leave() {
    _btns.clear();
    screen_show_cursor();
    view()._cursor_shown = true;
}

// Replaces the ring's content with the node's recent rows. Emptying it first keeps rows that are
// already there from appearing twice.
void Live::db_query_live_data() {
    const int64_t now = ZVNSYS::ZvnLocalTime::epoch_now();
    _scr._commit.restart(*_scr._db);
    _scr._live.q.clear();
    int count = 0;
    const auto started = std::chrono::steady_clock::now();
    // The two bounds lie SECONDS - 1 apart, so counting both ends they cover SECONDS one-second
    // values.
    _scr._db->query_sensor_data(
        _scr._sel.sid, uint64_t(now - (SECONDS - 1)), uint64_t(now),
        [&](WSnsDb::SENSOR_DATA& d) {
            _scr._live.push(d);
            count++;
        },
        1);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    ZVN::fPrintf(_scr._app.log_line(false), "<%d:Q_latest=%08x ct=%d t=%d>", int(ZVNSYS::u32GetTick_ms()),
                 unsigned(_scr._sel.sid), count, int(ms.count()));
}

// Redraws the whole text page. With rebuild_buttons false the existing buttons and their handlers
// stay and are merely drawn again.
void Live::show_detailed_info(bool rebuild_buttons) {
    static const ZVN::ML_STR_LITERAL TITLE = {{L"ライブデータ", L"Live data"}};
    ZVNTERM::ITerm& t = *_scr._trm_main;
    t.clear_screen();
    t.move_cursor(0, 1);
    t << "\x1b[40m\x1b[K \x1b[1;33m" << TITLE.get() << "\x1b[0m";
    _scr._app.set_nav_bar(ZVN::g_lang == 1 ? "    ZOOM↑/Long:BACK       24Hr/Nodes         ZOOM↓/RST"
                                           : "    ｽﾞｰﾑ↑/長押:戻る     24時間/一覧          ｽﾞｰﾑ↓/ﾘｾｯﾄ");
    view().disp_sid_text(_scr._sel.sid, 2);
    t.move_cursor(0, 3);
    ZVN::fPrintf(t, "  SID: %08X", unsigned(_scr._sel.sid));
    t.move_cursor(0, 5);
    t << " DATE: ";
    if (rebuild_buttons) {
        static const ZVN::ML_STR_LITERAL HELP = {{L"[ﾍﾙﾌﾟ]", L"[HELP]"}}, NODES = {{L"[<<一覧]", L"[<Nodes]"}},
                                         YR = {{L"[年]", L"[Yr]"}}, MO = {{L"[月]", L"[Mo]"}},
                                         DY = {{L"[日]", L"[Dy]"}}, DAY = {{L"[<<24時間データ]", L"[<<24Hr Data]"}};
        _btns.clear();
        WSnsNav::add_right(_btns, 0, HELP, [this](int, uint32_t) { _scr.open_help(WSnsNav::HELP_REF.get()); });
        _btns.add(0, 0, NODES, [this](int, uint32_t) { _scr._requested = SUB_NODES; });
        _btns.add(7, 7, YR, [this](int, uint32_t) { _scr._requested = SUB_YEARS; });
        _btns.add(13, 7, MO, [this](int, uint32_t) { _scr._requested = SUB_MONTHS; });
        _btns.add(19, 7, DY, [this](int, uint32_t) { _scr._requested = SUB_DAYS; });
        // Moves the date selection to the local day of the node's newest row before the day view
        // opens. Without a node or a newest row the selected date stays as it was.
        WSnsNav::add_right(_btns, 9, DAY, [this](int, uint32_t) {
            SELECTION& sel = _scr._sel;
            if (sel.sid) {
                if (const std::optional<int64_t> ts = WSnsNav::latest_ts(_scr)) {
                    ZVNSYS::ZvnLocalTime lt;
                    lt.set_epoch(uint64_t(*ts));
                    sel.year = lt.year;
                    sel.month = lt.month;
                    sel.day = lt.day;
                }
            }
            _scr._requested = SUB_24HRS;
        });
    }
    // clear_screen() wiped the button labels too, so they are redrawn even when the set was not
    // rebuilt.
    for (int i = 0; i < _btns.size(); i++) _btns[i].update_view();
}

// Rebuilds the bins from the ring for a window that ends now. The window and bin sizes are set
// first, then the bins are cleared, filled, finalized and drawn. Without a database only the date
// text is refreshed.
void Live::plot_live() {
    ZVNSYS::ZvnLocalTime now;
    now.now();
    _VIEW& v = view();
    if (_scr._db) {
        v._zoom = 1;
        v._offset = 0;
        // The picked sample, to find it again among the new bins.
        int32_t pick_sid = 0;
        // The pick is remembered by node and timestamp because its bin number changes as the
        // window advances: a sample in bin 300 belongs in bin 299 one second later. A pick_sid of
        // 0 means that nothing was picked.
        int64_t pick_ts = 0;
        if (v._pick_bin >= 0 && v._pick_bin < SECONDS) {
            const WSnsDb::SENSOR_DATA* b = v._bins.find(v._pick_bin);
            if (b && b->sid) {
                pick_sid = *b->sid;
                pick_ts = b->ts.value_or(0);
            }
        }
        v._t0 = uint64_t(now.epoch - SECONDS);
        v._t1 = uint64_t(now.epoch);
        v._n_bins = SECONDS;
        v._secs_per_bin = 1;
        // The view keeps its raw slots for the day; a row the recorder
        // places in this window goes to a slot of one second.
        v._secs_per_raw_slot = 1;
        // Stays -1 when the picked sample is no longer found in the ring, and then no pick box is
        // drawn.
        v._pick_bin = -1;
        v._clear_bins_with_times(int64_t(v._t0));
        const int32_t sid = int32_t(_scr._sel.sid);
        for (int i = -1; i >= -int(_scr._live.count()); i--) {
            const WSnsDb::SENSOR_DATA& d = _scr._live.at(i);
            // The ring can hold rows of other nodes, so each row is checked against the selection.
            if (!d.sid || *d.sid != sid) continue;
            const int32_t bin = v.add_entry(d);
            if (pick_sid != 0 && *d.sid == pick_sid && d.ts.value_or(0) == pick_ts) v._pick_bin = bin;
        }
        v.finalize_entry();
        v.plot_graph(false);
    }
    ZVNTERM::ITerm& t = *_scr._trm_main;
    t.move_cursor(10, 5);
    ZVN::fPrintf(t, "%04d/%02d/%02d", int(now.year), int(now.month), int(now.day));
}

// Tells whether a bin holds a row of the selected node. Empty bins fail the test, so the pointer
// and arrow searches skip them.
bool Live::_bin_of_node(int32_t i) {
    const _VIEW& v = *_scr._view;
    const WSnsDb::SENSOR_DATA* b = v._bins.find(i);
    return b && b->sid && uint32_t(*b->sid) == _scr._sel.sid;
}

void Live::_pick_bin(int32_t i) {
    _VIEW& v = view();
    v._pick_bin = i;
    v._pick_slot = -1;
    WSnsNav::take_pick(v, v._bins[i], *_scr._trm_main);
}

void Live::loop() {
    using namespace ZVNCUI;
    _btns.check_events();
    const uint32_t now = ZVNSYS::u32GetTick_ms();
    // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFF00 to
    // 0x00000300 it is 0x400, or 1024 ms, and the plot is due.
    if (now - _u32last_plot > 1000) {
        plot_live();
        _u32last_plot = now;
    }
    _VIEW& v = view();
    const auto is_node = [this](int32_t i) { return _bin_of_node(i); };
    // Takes every waiting key in one pass, so quick pointer moves don't pile up behind the
    // once-a-second plot.
    for (int k; (k = _scr._app.screen_key()) != KEY_NONE;) {
        if (is_mouse_code(k)) {
            const int32_t x = mouse_x(k), y = mouse_y(k);
            if (mouse_kind(k) == MOUSE_R_UP) {
                _scr._requested = SUB_NODES;
            } else if (mouse_kind(k) == MOUSE_MOVE) {
                if (_scr._sel.sid &&
                    (_VIEW::is_in_area(v._area_upper, x, y) || _VIEW::is_in_area(v._area_lower, x, y))) {
                    // plot_live() sets zoom 1 and offset 0, so the column within the plot is also
                    // the bin number. When no bin of the node is in reach, the earlier pick stays.
                    const int32_t i = WSnsNav::nearest(x - v._area_upper.x, PICK_REACH, SECONDS, is_node);
                    if (i >= 0) _pick_bin(i);
                }
                WSnsNav::pointer_to(v, x, y);
            }
            continue;
        }
        switch (k) {
        case KEY_RIGHT:
        case KEY_LEFT: {
            const int dir = k == KEY_RIGHT ? 1 : -1;
            // Without a pick, right starts at the oldest bin and left at the newest. With one, the
            // search starts beside it; right from the last bin gives SECONDS and stops at the
            // range test.
            const int32_t from = v._pick_bin >= 0 ? v._pick_bin + dir : (dir > 0 ? 0 : SECONDS - 1);
            if (from < 0 || from >= SECONDS) break;
            const int32_t i = WSnsNav::first_between(from, dir > 0 ? SECONDS - 1 : 0, is_node);
            if (i < 0) break;
            _pick_bin(i);
            // Redrawn at once so that the pick line follows the key instead of waiting for the
            // next plot.
            v.plot_graph(false);
            break;
        }
        case KEY_BTN_A: ZVN::the_keyboard->push(KEY_UP); break;
        case KEY_BTN_C: ZVN::the_keyboard->push(KEY_DOWN); break;
        // Opens the day view with the selected date as it stands; the newest row's date is looked
        // up by the on-screen button alone.
        case KEY_BTN_B: _scr._requested = SUB_24HRS; break;
        case KEY_BTN_B_LONG: _scr._requested = SUB_NODES; break;
        default: break; // the zoom keys too: the live graph has one zoom
        }
    }
}
