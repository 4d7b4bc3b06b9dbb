/*
 * Turns received bytes into packets, packets into database rows and live ring entries, and runs
 * one sub-screen at a time on top of that. A pass of loop() handles the waiting bytes before the
 * sub-screen runs, so the sub-screen works with rows stored in the same pass. Sub-screens change
 * places through _requested, which is applied after the current one has returned. A null _db means
 * that nothing is recorded, though packets are still traced. The open transaction in _commit has
 * to be finished while its database still exists.
 */
#include "apps/graph/scr_wsns_db.hpp"

#include <string>

#include "apps/graph/wsns_csv.hpp"
#include "core/term/zvn_pane_text.hpp"
#include "core/utils/zvn_printf.hpp"
#include "core/utils/zvn_queue.hpp"
#include "host/linux_term/zvn_console_out.hpp"
#include "host/zvn_file/zvn_cwd.hpp"
#include "host/zvn_file/zvn_opener.hpp"

namespace {

// One red line on the status terminal.
void status_error(ZVNTERM::ITerm& t, const std::string& s) {
    t.clear_screen();
    t << "\x1b[31m";
    ZVNTERM::write_pane_text(t, s.c_str());
    t << "\x1b[0m";
}

} // namespace

void App_Graph::hndr_SCR_WSNS_DB(unsigned ev, unsigned) { run_tab<SCR_WSNS_DB>(ev); }

App_Graph::SCR_WSNS_DB::SCR_WSNS_DB(App_Graph& app)
    : TabScreen(app),
      _trm_main(&app._trm_main),
      _trm_status(&app._trm_log),
      _parser(&app._parser),
      _view(std::make_unique<_VIEW>(this)) {
    _sel.parent = this;
}

App_Graph::SCR_WSNS_DB::~SCR_WSNS_DB() {
    // The sub-screen goes first because it holds a reference to this screen and uses its database;
    // the transaction is then finished on a connection that is still open.
    new_hndlr(nullptr);
    _commit.finish(_db.get());
    _db.reset();
}

std::string App_Graph::SCR_WSNS_DB::db_path() {
    return ZVN::to_utf8(ZVN::make_full_path(ZVN::the_cwd._dir_log, ZVN::the_cwd._filename_exe)) + "_WSns.sqlite";
}

bool App_Graph::SCR_WSNS_DB::db_open() {
    _commit.finish(_db.get());
    _db.reset();
    _why_not_open.clear();
    const std::string path = db_path();
    // The limit counts UTF-8 bytes, not characters, so a folder name in Japanese uses it up about
    // three times as fast as an ASCII one.
    if (path.size() > WSnsDb::PATH_MAX_BYTES) {
        _why_not_open = ZVN::g_lang == 1 ? "DB path too long" : "データベースのパスが長すぎます";
        ZVNCON::console_line("database path too long (" + std::to_string(path.size()) + " bytes): " + path);
    } else {
        auto db = std::make_unique<WSnsDb>(); // says why on the console itself
        if (db->open(path.c_str())) {
            _db = std::move(db);
            return true;
        }
        // The reason is copied out here because the local database object dies at the end of this
        // block; _db stays null.
        _why_not_open = db->open_failure();
    }
    status_error(*_trm_status, _why_not_open + ": " + path);
    return false;
}

void App_Graph::SCR_WSNS_DB::setup() {
    ZVNARD::ZVNTerm_M5_Console& m = *_trm_main;
    m.clear_screen();
    m.refresh();
    // The graph area on the left, the main terminal a column on the right.
    const ZVNARD::Rect r = m.rect;
    // The graph area gives up 150 pixels for a column of 144. The column's left edge is fixed at
    // 496, so on a 640-pixel terminal starting at 0 the graph ends at 490 and a gap of 6 remains.
    _graph_area = {r.x, r.y, uint16_t(r.w - 150), r.h};
    m.set_draw_area({496, r.y, MAIN_COLUMN_W, r.h});
    m.set_view(0, 0, MAIN_COLUMN_W, r.h);
    m.set_font(m.font_id);
    m.set_font(_trm_status->font_id);
    m.clear_screen();
    m.refresh_full();

    _trm_status->clear_screen();
    _app.set_title_bar(2);
    _app.set_nav_bar();
    char nav[128];
    ZVN::snPrintf(nav, sizeof nav, "    ｽﾞｰﾑ↑/長押:戻る   %9s/%-9s     ｽﾞｰﾑ↓/ﾘｾｯﾄ", "--", "--");
    _app.set_nav_bar(nav);

    _now.now();
    if (!db_open()) {
        _requested = SUB_FATAL;
        return;
    }
    _db->sensor_node_check();

    _VIEW& v = *_view;
    const int16_t R = int16_t(_graph_area.x + _graph_area.w), y = _graph_area.y;
    v._area_graph = _graph_area;
    // The plots are 450 wide and end 4 pixels short of R. The time bar is 452 by 10 and starts one
    // pixel further left and higher than the 450 by 8 scroll bar, which leaves a one-pixel frame
    // around it.
    v._area_upper = {int16_t(R - 454), int16_t(y + 14), 450, 244};
    v._area_lower = {int16_t(R - 454), int16_t(y + 272), 450, 104};
    v._area_time_bar = v._area_time_bar2 = {int16_t(R - 455), int16_t(y + 390), 452, 10};
    v._area_scroll_bar = v._area_scroll_thumb = {int16_t(R - 454), int16_t(y + 391), 450, 8};
    _requested = SUB_NODES;
}

void App_Graph::SCR_WSNS_DB::loop() {
    for (int c; (c = the_uart_queue.pop_front()) >= 0;) parse_a_byte(char(c));
    if (_commit.tick(_db.get(), ZVNSYS::u32GetTick_ms())) {
        _now.now();
        _show_disk_full();
    }
    hndlr_loop();
    _change_subscreen();
}

void App_Graph::SCR_WSNS_DB::leave() {
    new_hndlr(nullptr);
    _app.screen_restore();
}

void App_Graph::SCR_WSNS_DB::_change_subscreen() {
    // The request is cleared before it is acted on, so it causes one switch at most. SUB_BACK goes
    // to _previous, and the two codes then trade places: from 1 to 7, back gives 1, and a second
    // back gives 7 again.
    int code = _requested;
    _requested = SUB_NONE;
    if (code == SUB_BACK) code = _previous;
    if (code == SUB_NONE) return;
    const hndlr_type h = sub_handler(code);
    if (!h) return;
    new_hndlr(h, 0);
    _previous = _current;
    _current = code;
}

void App_Graph::SCR_WSNS_DB::_show_disk_full() {
    if (_app.log_held()) return; // shown once the failure's hold ends
    if (const auto late = _commit.take_stored_late()) {
        // Held a while, else the next packet's trace would hide it at once.
        _app.hold_log(WSnsRec::CommitSchedule::late_words(*late, ZVN::g_lang), late->dropped ? "\x1b[31m" : "\x1b[32m");
        // The held message has replaced the full-disk line. Left true, this flag would make a
        // later call clear the terminal and wipe the trace written since.
        _shown_full = false;
        return;
    }
    const bool full = _commit.disk_full();
    if (full) status_error(*_trm_status, _commit.full_words(ZVN::g_lang));
    else if (_shown_full) _trm_status->clear_screen(); // stored again
    _shown_full = full;
}

void App_Graph::SCR_WSNS_DB::parse_a_byte(char c) {
    if (_parser->_u8Parse(uint8_t(c)) != ZVNSERCMD::E_ST_COMPLETE) return;
    ZVN::IStreamOut& st = _app.log_line(true);
    ZVN::fPrintf(st, "PKT(%u)", unsigned(++_u32pkt_ct));
    const ZVNFMT::spZvnPacket pkt = ZVNFMT::newZvnPacket(_parser->get_payload());
    ZVN::fPrintf(st, ":Typ=%d", pkt ? int(pkt->get_type()) : 0);

    WSnsDb::SENSOR_DATA d;
    // The trace above comes first, so a packet that gives no row still shows its number and type.
    if (!WSnsRec::fill_record(pkt.get(), d, st)) return;
    if (!_db) return;
    const WSnsRec::CommitSchedule::Stored r = _commit.store(*_db, d);
    _show_disk_full();
    if (r == WSnsRec::CommitSchedule::Stored::REFUSED) return;
    _live.push(d);

    if (uint32_t(*d.sid) != _sel.sid) return;
    _sel.new_row = true;
    _sel.newest = d.ts;
    _VIEW& v = *_view;
    const uint64_t ts = uint64_t(*d.ts);
    // A row outside the shown period is in the database and the ring but not in the view. The slot
    // size is checked here because the next line divides by it.
    if (ts < v._t0 || ts >= v._t1 || v._secs_per_raw_slot <= 0) return;
    // With one second a slot, a row 3600 s after _t0 goes to slot 3600; with two seconds a slot it
    // goes to slot 1800.
    const int32_t i = int32_t(ts - v._t0) / v._secs_per_raw_slot;
    if (i >= 0) v._raw.put(i, d); // a slot past the day's length takes nothing
}

void App_Graph::SCR_WSNS_DB::open_help(const wchar_t* ref) {
    _app.tell_open(ZVN::shell_open_help(ref));
}

bool App_Graph::SCR_WSNS_DB::export_sensor_data_day(uint32_t sid, int year, int month, int day) {
    if (!_db) return false;
    std::string path, why;
    const WSnsCsv::Result r = WSnsCsv::export_day(_db.get(), sid, year, month, day, path, why);
    if (r == WSnsCsv::Result::OK) {
        ZVN::SmplBuf_WChar w;
        ZVN::put_os_path(w, path.c_str());
        _app.tell_open(ZVN::shell_open_default(w));
        return true;
    }
    const std::string file = path.empty() ? "" : ": " + path;
    // The console gets the English words (language 1) whatever the user's language is; the status
    // line below uses g_lang.
    ZVNCON::console_line("SCR_WSNS_DB::export_sensor_data_day(): " + WSnsCsv::reason(r, why, 1) + file);
    const char* failed = ZVN::g_lang == 1 ? "CSV export failed: " : "CSV 出力に失敗しました: ";
    _app.show_failure(failed + WSnsCsv::reason(r, why, ZVN::g_lang) + file);
    return false;
}
