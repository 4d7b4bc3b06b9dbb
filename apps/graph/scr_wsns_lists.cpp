/*
 * Fills and runs the lists in the main terminal's column: nodes, then the years, months and days
 * that hold rows of the chosen node. A setup() builds the rows, and the loop feeds keys to the
 * list view; choosing a row writes the shared selection first and the next sub-screen's code
 * second, so the next screen starts from a complete selection. Moving the cursor updates the
 * selection too, but the graph preview waits until the cursor has rested. List rows are matched to
 * _ents or _values by index, so both sides must change together.
 */
#include "apps/graph/scr_wsns_lists.hpp"

#include "apps/graph/scr_wsns_view.hpp"
#include "apps/graph/wsns_day.hpp"

#include <exception>

#include "core/utils/zvn_printf.hpp"
#include "host/process/zvn_busy.hpp"
#include "host/shell_menu/zvn_shell_screen.hpp"

using SCR = App_Graph::SCR_WSNS_DB;

namespace {

using ZVN::ML_STR_LITERAL;

const ML_STR_LITERAL NAV_NODES = {{L"        ↑/長押:戻る       決定/ソート            ↓/ﾘｾｯﾄ",
                                   L"        ↑/Long:BACK     SELECT/SORT            ↓/RST"}};
const ML_STR_LITERAL NAV_PERIOD = {{L"        ↑/長押:戻る       決定/--                ↓/ﾘｾｯﾄ",
                                    L"        ↑/Long:BACK     SELECT/--                ↓/RST"}};
const ML_STR_LITERAL HELP = {{L"[ﾍﾙﾌﾟ]", L"[HELP]"}};
const ML_STR_LITERAL HELP_REF = {{L"app_loc:MANUAL/jp/content/usage/screens/main_menu/viewer/graph/graph_sns.html",
                                  L"app_loc:MANUAL/en/content/usage/screens/main_menu/viewer/graph/graph_sns.html"}};
const ML_STR_LITERAL DISP = {{L"[表示]", L"[DISP]"}};
const ML_STR_LITERAL SORT = {{L"[ｿｰﾄ ]", L"[SORT]"}};
// Indexed by _i32mode. The labels here and in SORT_LABELS are six columns wide in both languages,
// so changing one does not run into the button beside it.
const ML_STR_LITERAL MODE_LABELS[SCR::subscr_list_nodes::MODES] = {
    {{L"[標準]", L"[Std ]"}}, {{L"[名前]", L"[Name]"}}, {{L"[標２]", L"[Std2]"}}};
// The order must match the cases of _compare(), since _i32sort indexes both.
const ML_STR_LITERAL SORT_LABELS[SCR::subscr_list_nodes::SORT_KEYS] = {
    {{L"[PktT]", L"[PktT]"}}, {{L"[LID ]", L"[LID ]"}}, {{L"[SID ]", L"[SID ]"}},
    {{L"[種別]", L"[Type]"}}, {{L"[名前]", L"[Name]"}}};
const ML_STR_LITERAL TITLE_NODES = {{L"ノード一覧", L"Nodes list"}};
const ML_STR_LITERAL TITLE_YEARS = {{L"年選択", L"Year"}};
const ML_STR_LITERAL TITLE_MONTHS = {{L"月選択", L"Month"}};
const ML_STR_LITERAL TITLE_DAYS = {{L"日選択", L"Day selection"}};
const ML_STR_LITERAL BACK_NODES = {{L"[<<一覧]", L"[<Nodes]"}};
const ML_STR_LITERAL BACK_YEARS = {{L"[<<年選択]", L"[<<Year]"}};
const ML_STR_LITERAL BACK_MONTHS = {{L"[<<月選択]", L"[<<Month]"}};

void title_row(ZVNTERM::ITerm& t, const ML_STR_LITERAL& title) {
    t.move_cursor(0, 1);
    t << "\x1b[40m\x1b[K \x1b[1;33m" << title.get() << "\x1b[0m";
}

void nav_line(App_Graph& app, const ML_STR_LITERAL& text) {
    app._trm_nav.clear_screen();
    app._trm_nav << text.get();
}

// The exclusive end of a month: for 2024/12 it is the start of 2025/01/01, for 2024/02 the start
// of 2024/03/01. Callers subtract 1 to get the month's last second.
int64_t next_month_start(int y, int m) {
    return m >= 12 ? WSnsDay::start(y + 1, 1, 1) : WSnsDay::start(y, m + 1, 1);
}

// The code a key the list did not take asks for (SUB_NONE: none); the
// device buttons become list keys. back SUB_NONE: the list has no back.
int list_key(int k, int back, int forward, const ZVNARD::Rect* graph_press) {
    // The translated key goes back into the keyboard queue instead of being acted on here, so the
    // list view gets the first chance at it; pump_keys() reads it in the same pass.
    if (const int to = ZVNSHELL::remap_button(k)) {
        ZVN::the_keyboard->push(to);
        return SCR::SUB_NONE;
    }
    if (k == ZVNCUI::KEY_RIGHT) return forward;
    if (k == ZVNCUI::KEY_LEFT) return back;
    if (!ZVNCUI::is_mouse_code(k)) return SCR::SUB_NONE;
    const uint8_t kind = ZVNCUI::mouse_kind(k);
    if (kind == ZVNCUI::MOUSE_R_UP) return back;
    // A left press goes forward only for a list that passes a graph area, and only inside that
    // area.
    if (kind == ZVNCUI::MOUSE_L_DOWN && graph_press) {
        if (SCR::_VIEW::is_in_area(*graph_press, ZVNCUI::mouse_x(k), ZVNCUI::mouse_y(k))) return forward;
    }
    return SCR::SUB_NONE;
}

void request(SCR& scr, int code) {
    if (code != SCR::SUB_NONE) scr._requested = code;
}

// The key loop every list runs: each key the frame leaves to the screen
// (or -1 when none) to the list, the keys it does not take to on_key; keys
// pushed meanwhile are handled in the same pass.
template <class C, class S, class O, class K>
void pump_keys(App_Graph& app, SCR::B_subs_view_gen& g, C&& on_chosen, S&& on_sub, O&& on_other, K&& on_key) {
    ZVNCUI::KeyInput* kb = ZVN::the_keyboard;
    // The body runs once even with an empty queue, so the list view is called in every pass. The
    // queue is tested at the end to catch a key that list_key() has just pushed.
    do {
        const int k = app.screen_key();
        if (!g.lv_handle_events(k, on_chosen, on_sub, on_other) && k != ZVNCUI::KEY_NONE) on_key(k);
    } while (!kb->empty());
}

const wchar_t* type_label(int32_t t) {
    switch (t) {
    case 1: return L"MAG";
    case 2: return L"AMB";
    case 3: return L"DUZ";
    case 5: return L"YUL";
    case 6: return L"NSK";
    case 257: return L"ZVL";
    default: return L"UNK";
    }
}

template <class T>
int three_way(T a, T b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

} // namespace

// ---- B_subs_view_gen

void SCR::B_subs_view_gen::arm_preview(int i) {
    // Staying on the same row does not restart the wait, while moving to another does, so running
    // quickly through ten rows draws one preview, that of the last row.
    if (i < 0 || i == _i32last_cursor) return;
    _i32last_cursor = i;
    const uint32_t now = ZVNSYS::u32GetTick_ms();
    // A tick counter that happens to be 0 is stored as 1; otherwise this preview would be lost.
    _u32preview_tick = now ? now : 1; // 0 means idle
}

bool SCR::B_subs_view_gen::take_preview_due() {
    // The unsigned difference stays right when the counter wraps: armed at 0xFFFFFFF0 and read at
    // 0x10, it gives 32 ms. Clearing the tick below makes an armed preview due once.
    if (_u32preview_tick == 0 || ZVNSYS::u32GetTick_ms() - _u32preview_tick <= PREVIEW_MS) return false;
    _u32preview_tick = 0;
    return true;
}

void SCR::B_subs_view_gen::attach_and_draw(ZVNTERM::ITerm& t) {
    // The row count is tested before subtracting because a negative result would wrap in uint8_t:
    // 3 rows would give 255. With 24 rows the list gets 20.
    _lv.attach_term(t, 3, uint8_t(t.rows() > 4 ? t.rows() - 4 : 0), true);
    _lv.reset_selection();
    _lv.update_view(true, -1, -1);
}

void SCR::B_subs_view_gen::select_item(int i) {
    _lv.update_selection_absolute(int16_t(i));
    _lv.update_view(true, -1, -1);
}

// ---- subscr_list_nodes

SCR::subscr_list_nodes::subscr_list_nodes(SCR_WSNS_DB& scr) : _scr(scr), _btns(this, *scr._trm_main) {}

void SCR::subscr_list_nodes::setup() {
    nav_line(_scr._app, NAV_NODES);
    show_list(true);
}

void SCR::subscr_list_nodes::show_list(bool rebuild) {
    ZVNTERM::ITerm& t = *_scr._trm_main;
    t.clear_screen();
    auto redraw = [&] {
        _lv.update_view(true, -1, -1);
        for (int b = 0; b < _btns.size(); b++) _btns[b].update_view();
    };
    // The short way reads the rows again and redraws, leaving the buttons and the selected node as
    // they are.
    if (!rebuild) {
        update_list(true);
        redraw();
        return;
    }
    // Kept before the selection is cleared below, because the node is found again by its id; its
    // index may differ after the new query. An id of 0 stands for no node.
    const uint32_t s = _scr._sel.sid;
    attach_and_draw(t);

    _btns.clear();
    // The positions follow from the label widths with one free column between buttons: six-column
    // labels put them at 0, 7 and 14.
    const int w1 = int(ZVNCUI::text_width(DISP.get(), 8)), w2 = int(ZVNCUI::text_width(SORT.get(), 8));
    _i32btn_disp = _btns.add(0, 0, DISP, [this](int i, uint32_t) { _list_change_order(LU_MODE, i); });
    _i32btn_sort = _btns.add(uint8_t(w1 + 1), 0, SORT, [this](int i, uint32_t) { _list_change_order(LU_SORT, i); });
    _i32btn_dir = _btns.add(uint8_t(w1 + w2 + 2), 0, L"↑", [this](int i, uint32_t) { _list_change_order(LU_REVERSE, i); });
    _btns.add(uint8_t(t.cols() - 1 - 6), 0, HELP, [this](int, uint32_t) { _scr.open_help(HELP_REF.get()); });

    title_row(t, TITLE_NODES);

    SELECTION& sel = _scr._sel;
    if (s != 0) _scr._live.clear();
    // With no node selected, incoming rows of the former node stop updating the selection. The
    // selected year, month and day are kept, and _preview_step() uses them for the next node.
    sel.sid = 0;
    sel.oldest.reset();
    sel.newest.reset();

    update_list(true);
    if (s != 0) {
        const int i = _find(s);
        if (i >= 0) select_item(i);
    }
    redraw();
}

void SCR::subscr_list_nodes::update_list(bool with_texts) {
    WSnsDb* db = _scr._db.get();
    if (!db) return;
    _lv.clear();
    _ents.resize(0);
    // The reference time is taken before the query, so a row stamped while the query runs still
    // counts as new for update_list_lively().
    _lt_ref.now();
    db->query_sorted_sensor_list_named([this](WSnsDb::SENSOR_DATA& d, const ZVNUTILS::SmplBuf_WChar& name) {
        _node_ent e;
        e.d = d;
        for (wchar_t c : name) e.name.push_back(c);
        _ents.push_back(std::move(e));
    });
    // A caller that sorts first passes false and makes the texts afterwards; until then the list
    // view is empty although _ents is filled.
    if (with_texts) _update_list_string();
}

void SCR::subscr_list_nodes::age_text(ZVNUTILS::SmplBuf_WChar& out, int64_t age) {
    static const ML_STR_LITERAL UNITS[3] = {{{L"日前", L"d"}}, {{L"時間前", L"h"}}, {{L"分前", L"m"}}};
    char n[24];
    if (age > 86399) {
        // Half a unit is added before dividing, so ages are rounded to the nearest: 129600 s gives
        // 2 days, 5400 s gives 2 hours and 90 s gives 2 minutes. The unit is chosen before
        // rounding, so 3599 s reads as 60 minutes, not 1 hour.
        ZVN::snPrintf(n, sizeof n, "%d", int((age + 43200) / 86400));
        out << n << UNITS[0].get();
    } else if (age >= 3600) {
        ZVN::snPrintf(n, sizeof n, "%d", int((age + 1800) / 3600));
        out << n << UNITS[1].get();
    } else if (age >= 60) {
        ZVN::snPrintf(n, sizeof n, "%d", int((age + 30) / 60));
        out << n << UNITS[2].get();
    } else if (age >= 20) {
        out << "\x1b[37mNEW!\x1b[130m";
    } else if (age >= 10) {
        out << "\x1b[35mNEW!\x1b[130m";
    } else {
        // Ages under 10 s end here, and so do negative ones, which arise when a row's time stamp
        // is ahead of the clock.
        out << "\x1b[31mNEW!\x1b[130m";
    }
}

// Makes one row's text. For type 1, lid 5, sid 0x81001234 and 3300 mV, mode 0 gives "MAG/005,1234
// " followed by the age, and mode 2 gives "MAG/005,81001234/3300". Mode 1 gives the name alone,
// which is empty for a node without one.
void SCR::subscr_list_nodes::format_line(ZVNUTILS::SmplBuf_WChar& line, const _node_ent& e, int mode, int64_t now,
                                         int name_cols) {
    const WSnsDb::SENSOR_DATA& d = e.d;
    const uint32_t sid = uint32_t(d.sid.value_or(0));
    char b[48];
    line.resize(0);
    if (mode == 1) {
        int w = 0;
        for (wchar_t c : e.name) {
            w += ZVNTERM::char_width(uint32_t(c));
            // The width is tested before the character is added, so a double-width one is not cut
            // in half: with 5 columns, a name of three such characters keeps two.
            if (w > name_cols) break;
            line.push_back(c);
        }
    } else {
        line << type_label(d.pkt_type.value_or(WSnsDb::PKT_TYPE_NULL));
        if (mode == 0) {
            if (d.lid) ZVN::snPrintf(b, sizeof b, "/%03d,%04X ", int(*d.lid), unsigned(sid & 0xFFFF));
            else ZVN::snPrintf(b, sizeof b, "/%08X ", unsigned(sid));
            line << b;
            // A node without a time stamp is measured from epoch 0 and so shows a very large
            // number of days.
            age_text(line, now - d.ts.value_or(0));
        } else {
            if (d.lid) ZVN::snPrintf(b, sizeof b, "/%03d", int(*d.lid));
            else ZVN::snPrintf(b, sizeof b, "/---");
            line << b;
            ZVN::snPrintf(b, sizeof b, ",%08X/%4d", unsigned(sid), int(d.val_vcc_mv.value_or(0)));
            line << b;
        }
    }
    // This limit counts characters, including those of the colour sequences in the age, not
    // columns.
    if (line.length() > uint32_t(LINE_CHARS)) line.resize(LINE_CHARS);
}

void SCR::subscr_list_nodes::_update_list_string() {
    ZVNTERM::ITerm& t = *_scr._trm_main;
    // The scroll position and cursor row are saved here and put back below, so refreshing the
    // texts does not move the list under the user.
    const int16_t top = _lv._page_top, row = _lv._sel_row;
    const int64_t now = ZVNSYS::ZvnLocalTime::epoch_now();
    ZVNUTILS::SmplBuf_WChar line(LINE_CHARS + 1);
    for (uint32_t i = 0; i < _ents.length(); i++) {
        format_line(line, _ents[int(i)], _i32mode, now, int(t.cols()) - 4);
        // Existing rows are rewritten in place and further ones appended, which keeps row i of the
        // list view on entry i of _ents.
        if (int(i) < _lv.size()) {
            ZVNCUI::ZVN_ListView::text_type& text = _lv.get(int16_t(i)).text;
            text.resize(0);
            text << line;
        } else {
            _lv.push_back(line.c_str());
        }
    }
    const int n = _lv.size();
    if (row < 0 || row >= n) return;
    _lv._page_top = top;
    // The selected index is the page top plus the row on the page: top 10 and row 3 need at least
    // 14 entries, otherwise the selection is dropped.
    if (top + row >= n) {
        _lv._sel_row = -1;
        _lv._sel_idx = -1;
    } else {
        _lv._sel_row = row;
        _lv._sel_idx = int16_t(top + row);
    }
    _lv.update_view(true, -1, -1);
}

int SCR::subscr_list_nodes::_find(uint32_t sid) const {
    // An entry without an id counts as 0, which is why callers restoring a selection test for 0
    // first.
    for (uint32_t i = 0; i < _ents.length(); i++)
        if (uint32_t(_ents[int(i)].d.sid.value_or(0)) == sid) return int(i);
    return -1;
}

void SCR::subscr_list_nodes::update_list_lively() {
    const int64_t ref = _lt_ref.epoch;
    WSnsRec::LiveRing& live = _scr._live;
    for (int k = 1; k <= int(live.count()); k++) {
        const WSnsDb::SENSOR_DATA& r = live.at(-k);
        const int64_t ts = r.ts.value_or(0);
        // The ring is read backwards from its end and the walk stops at the first row older than
        // the last query. That reference time does not move here, so later calls meet the same
        // rows again; the time test below and the search by id keep them from changing anything
        // twice.
        if (ts < ref) break;
        const int i = _find(uint32_t(r.sid.value_or(0)));
        if (i >= 0) {
            WSnsDb::SENSOR_DATA& d = _ents[i].d;
            // A known node takes over just the time stamp; its other values stay as queried until
            // the list is next read.
            if (!d.ts || *d.ts < ts) d.ts = ts;
        } else {
            // A node first heard since the query goes to the end, whatever the sort order, and has
            // no name yet.
            _node_ent e;
            e.d = r;
            _ents.push_back(std::move(e));
        }
    }
    _update_list_string();
    _lv.update_view(true, -1, -1);
}

// Missing values compare as 0, so such nodes come first in ascending order. The sign of the result
// is all that _list_sort() uses.
int SCR::subscr_list_nodes::_compare(const _node_ent& a, const _node_ent& b) const {
    switch (_i32sort) {
    case 0: return three_way(a.d.ts.value_or(0), b.d.ts.value_or(0));
    case 1: return three_way(a.d.lid.value_or(0), b.d.lid.value_or(0));
    case 2: return three_way(a.d.sid.value_or(0), b.d.sid.value_or(0));
    case 3: return three_way(a.d.pkt_type.value_or(0), b.d.pkt_type.value_or(0));
    default: return ZVNUTILS::_SmplBuf_SCompare(a.name, b.name);
    }
}

void SCR::subscr_list_nodes::_list_sort() {
    if (_ents.length() < 2) return;
    // Neighbours are swapped until a pass makes no swap: 3, 1, 2 becomes 1, 2, 3 in the first
    // pass, and the second ends the loop.
    for (bool swapped = true; swapped;) {
        swapped = false;
        for (int j = 0; j + 1 < int(_ents.length()); j++) {
            const int c = _compare(_ents[j], _ents[j + 1]);
            // Equal neighbours must not be swapped in either direction: two nodes with the same
            // key would otherwise trade places in every pass and the loop would not end. It also
            // keeps their order.
            if (_b_descending ? c >= 0 : c <= 0) continue;
            ZVNUTILS::_SmplBuf_Swap(_ents, j, j + 1);
            swapped = true;
        }
    }
}

void SCR::subscr_list_nodes::_relabel(int button_index, const wchar_t* label) {
    if (button_index < 0 || button_index >= _btns.size()) return;
    ZVNCUI::ZVN_Button& b = _btns[button_index];
    b._label.resize(0);
    b._label << label;
    // The stored width has to follow the new label; the two are separate fields.
    b._width = uint8_t(ZVNCUI::text_width(b._label));
    b.update_view();
}

void SCR::subscr_list_nodes::_list_change_order(E_LIST_UPDATE what, int button_index) {
    const int cur = _lv.get_selected_index();
    // The node under the cursor is remembered by id, since reading and sorting the entries again
    // changes the indexes. 0 means that no row was selected.
    const uint32_t s = cur >= 0 && cur < int(_ents.length()) ? uint32_t(_ents[cur].d.sid.value_or(0)) : 0;
    if (_scr._db) _scr._commit.restart(*_scr._db);
    update_list(false);
    _lv.reset_selection();
    _lv.update_view(true, -1, -1);
    switch (what) {
    case LU_SORT:
        _i32sort = (_i32sort + 1) % SORT_KEYS;
        // Sorting comes before _update_list_string(), which makes the texts from _ents in their
        // current order.
        _list_sort();
        _relabel(button_index, SORT_LABELS[_i32sort].get());
        _update_list_string();
        break;
    case LU_REVERSE:
        _b_descending = !_b_descending;
        _list_sort();
        _relabel(button_index, _b_descending ? L"↓" : L"↑");
        _update_list_string();
        break;
    case LU_MODE:
        _i32mode = (_i32mode + 1) % MODES;
        _update_list_string();
        _relabel(button_index, MODE_LABELS[_i32mode].get());
        break;
    }
    if (s != 0) {
        const int i = _find(s);
        if (i >= 0) select_item(i);
        _lv.update_view(true, -1, -1);
    }
}

// Makes entry i the selected node; callers check i against _ents first. The live ring is emptied
// when the node changes and kept when the same one is selected again. The time range is looked up
// in both cases, since rows may have arrived meanwhile.
void SCR::subscr_list_nodes::_select_node(int i) {
    SELECTION& sel = _scr._sel;
    const uint32_t sid = uint32_t(_ents[i].d.sid.value_or(0));
    if (sid != sel.sid) {
        _scr._live.clear();
        sel.sid = sid;
    }
    if (sid != 0 && _scr._db) {
        _scr._db->query_oldest_and_newest(sid, sel.oldest, sel.newest);
    } else {
        sel.oldest.reset();
        sel.newest.reset();
    }
}

void SCR::subscr_list_nodes::loop() {
    _btns.check_events();
    const uint32_t now = ZVNSYS::u32GetTick_ms();
    if (now - _u32live_tick > LIVE_MS) {
        update_list_lively();
        _u32live_tick = now;
    }
    auto chosen = [this](int i, const Item&) {
        // The list view's index is checked against the entries before it is used to read one.
        if (i >= int(_ents.length())) return;
        _select_node(i);
        // The day the preview shows, when it shows this node.
        const _VIEW& v = *_scr._view;
        if (_scr._sel.sid == v._preview_sid) {
            _scr._sel.year = v._preview_date.year;
            _scr._sel.month = v._preview_date.month;
            _scr._sel.day = v._preview_date.day;
        }
        _scr._requested = SUB_24HRS;
    };
    pump_keys(
        _scr._app, *this, chosen, [&](int, int i, const Item& it) { chosen(i, it); },
        [this](int i, const Item&) {
            if (i >= int(_ents.length())) return;
            // The selection follows the cursor at once, together with the id text; just the
            // costlier day graph waits for the timer.
            _select_node(i);
            _scr._view->disp_sid_text(_scr._sel.sid, 2);
            arm_preview(i);
        },
        [this](int k) {
            if (k == ZVNCUI::KEY_BTN_B_LONG) _list_change_order(LU_SORT, _i32btn_sort);
            else request(_scr, list_key(k, SUB_NONE, SUB_24HRS, nullptr));
        });
    _preview_step();
}

void SCR::subscr_list_nodes::_preview_step() {
    if (!take_preview_due()) return;
    const SELECTION& sel = _scr._sel;
    // A date still set from an earlier choice is used for this node too; if any part of it is 0,
    // today is shown instead.
    if (sel.year != 0 && sel.month != 0 && sel.day != 0) {
        _scr._view->plot_day_preview(sel.sid, sel.year, sel.month, sel.day);
        return;
    }
    ZVNSYS::ZvnLocalTime lt;
    lt.now();
    _scr._view->plot_day_preview(sel.sid, lt.year, lt.month, lt.day);
}

// ---- the year, month and day lists

SCR::B_subs_period_list::B_subs_period_list(SCR_WSNS_DB& scr) : _scr(scr), _btns(this, *scr._trm_main) {}

void SCR::B_subs_period_list::begin_setup() {
    _scr._trm_main->clear_screen();
    nav_line(_scr._app, NAV_PERIOD);
    _lv.clear();
    _lv._sub_btn_flags = 3;
    _lv._sub_btn_label[0] = L">>";
    _lv._sub_btn_label[1] = L"<<";
    _values.resize(0);
}

void SCR::B_subs_period_list::end_setup(const ML_STR_LITERAL& title) {
    // attach_and_draw() below leaves no row selected. This key waits in the queue until the first
    // loop pass, where it moves the cursor into the list as if the user had pressed it.
    ZVN::the_keyboard->push(ZVNCUI::KEY_DOWN);
    ZVNTERM::ITerm& t = *_scr._trm_main;
    attach_and_draw(t);
    _btns.clear();
    title_row(t, title);
}

// True when the node has a row in the period; callers pass the next period's start minus 1 as
// last. The id is bound as a signed number with the same bits, so 0x81001234 is looked up as
// -2130701772. It needs an open database, and SQLite errors arrive as exceptions, which the
// setup() methods catch.
bool SCR::B_subs_period_list::probe(uint32_t sid, int64_t first, int64_t last) {
    SQLite::Statement q = _scr._db->sql_statement(WSnsDb::SQL::PROBE_PERIOD, int32_t(sid), first, last);
    return q.executeStep();
}

void SCR::B_subs_period_list::add(uint32_t value, const char* text) {
    ZVNUTILS::SmplBuf_WChar w;
    w << text;
    const int n = _lv.size();
    _lv.push_back(w.c_str());
    if (_lv.size() > n) _values.push_back(value); // a full list takes neither
}

void SCR::B_subs_period_list::run_loop(int code_back, int code_forward, bool preview_on_move) {
    _btns.check_events();
    auto value = [this](int i) {
        // The list's index is turned back into the year, month or day added with that row. An
        // index beyond the values changes nothing in the selection.
        if (i < int(_values.length())) on_value(_values[i]);
    };
    pump_keys(
        _scr._app, *this,
        [&](int i, const Item&) {
            // The value is stored before the change is requested, because the next sub-screen
            // reads it from the selection in its setup().
            value(i);
            _scr._requested = code_forward;
        },
        [&](int which, int i, const Item&) {
            value(i);
            _scr._requested = which == 1 ? code_forward : code_back;
        },
        [&](int i, const Item&) {
            value(i);
            if (preview_on_move) arm_preview(i);
        },
        [&](int k) {
            request(_scr, list_key(k, code_back, code_forward,
                                   graph_press_forwards() ? &_scr._view->_area_graph : nullptr));
        });
    preview_step();
}

void SCR::subscr_list_years::setup() {
    begin_setup();
    const uint32_t s = _scr._sel.sid;
    WSnsDb* db = _scr._db.get();
    try {
        ScreenBusy busy;
        auto edge = [&](WSnsSql sql) {
            SQLite::Statement q = db->sql_statement(sql, int32_t(s));
            // No row and a NULL both read as 0, which is taken below as no data for this node.
            return q.executeStep() && !q.getColumn(0).isNull() ? q.getColumn(0).getInt64() : int64_t(0);
        };
        const int64_t lo = db ? edge(WSnsDb::SQL::MIN_TS) : 0, hi = db ? edge(WSnsDb::SQL::MAX_TS) : 0;
        if (lo != 0 && hi != 0) {
            ZVNSYS::ZvnLocalTime a, b;
            a.set_epoch(uint64_t(lo));
            b.set_epoch(uint64_t(hi));
            const int first = a.year, last = b.year;
            char text[8];
            auto add_year = [&](int y) {
                ZVN::snPrintf(text, sizeof text, "%04d", y);
                add(uint32_t(y), text);
            };
            // The first and last years come from existing rows and need no probe. Rows from 2021
            // to 2024 add 2021, probe 2022 and 2023, then add 2024; when both ends fall in one
            // year, it is added once.
            add_year(first);
            for (int y = first + 1; y <= last - 1; y++)
                if (probe(s, WSnsDay::start(y, 1, 1), WSnsDay::start(y + 1, 1, 1) - 1)) add_year(y);
            if (last != first) add_year(last);
        }
    } catch (const std::exception& e) {
        // Years added before the error stay in the list, and the setup goes on, so the way back to
        // the node list is still offered.
        db->on_exception(e);
    }
    end_setup(TITLE_YEARS);
    ZVNTERM::ITerm& t = *_scr._trm_main;
    _btns.add(uint8_t(t.cols() - 1 - int(ZVNCUI::text_width(HELP.get(), 8))), 0, HELP,
              [this](int, uint32_t) { _scr.open_help(HELP_REF.get()); });
    _btns.add(0, 0, BACK_NODES, [this](int, uint32_t) { _scr._requested = SUB_NODES; });
    _scr._view->_clear();
    _scr._view->plot_empty(false);
}

void SCR::subscr_list_months::setup() {
    begin_setup();
    const uint32_t s = _scr._sel.sid;
    const int y = _scr._sel.year;
    try {
        ScreenBusy busy;
        char text[16];
        // The database is tested in the loop condition, so without one the list stays empty and
        // the screen is still completed.
        for (int m = 1; m <= 12 && _scr._db; m++) {
            if (!probe(s, WSnsDay::start(y, m, 1), next_month_start(y, m) - 1)) continue;
            ZVN::snPrintf(text, sizeof text, "%04d/%02d", y, m);
            add(uint32_t(m), text);
        }
    } catch (const std::exception& e) {
        _scr._db->on_exception(e);
    }
    end_setup(TITLE_MONTHS);
    _btns.add(0, 0, BACK_YEARS, [this](int, uint32_t) { _scr._requested = SUB_YEARS; });
    _scr._view->_clear();
    _scr._view->plot_empty(false);
}

void SCR::subscr_list_days::setup() {
    begin_setup();
    const uint32_t s = _scr._sel.sid;
    const int y = _scr._sel.year, m = _scr._sel.month;
    try {
        ScreenBusy busy;
        // Each day from its own local midnight, so a day of 23 or 25 hours
        // keeps its rows.
        int64_t t = WSnsDay::start(y, m, 1);
        const int64_t end = next_month_start(y, m);
        char text[16];
        // The loop ends when t reaches the next month. In February 2023, k = 28 asks for the start
        // of day 29, which has to come out as March 1 and so equals end; this relies on
        // WSnsDay::start() accepting the day after a month's last.
        for (int k = 1; k <= 31 && t < end && _scr._db; k++) {
            const int64_t next = WSnsDay::start(y, m, k + 1);
            if (probe(s, t, next - 1)) {
                ZVN::snPrintf(text, sizeof text, "%04d/%02d/%02d", y, m, k);
                add(uint32_t(k), text);
            }
            // The next day begins exactly where this one ended, so no second is skipped or tested
            // twice.
            t = next;
        }
    } catch (const std::exception& e) {
        _scr._db->on_exception(e);
    }
    end_setup(TITLE_DAYS);
    _btns.add(0, 0, BACK_MONTHS, [this](int, uint32_t) { _scr._requested = SUB_MONTHS; });
}

void SCR::subscr_list_days::preview_step() {
    if (!take_preview_due()) return;
    const SELECTION& sel = _scr._sel;
    // Moving away and back within the wait arms the timer again for the day already drawn; this
    // test saves querying and plotting it a second time.
    if (sel.day == _i32last_day) return;
    _scr._view->plot_day_preview(sel.sid, sel.year, sel.month, sel.day);
    _i32last_day = sel.day;
}
