// The sub-screens of the database screen by code, and the fatal one.
#include "apps/graph/scr_wsns_db.hpp"
#include "apps/graph/scr_wsns_graphs.hpp"
#include "apps/graph/scr_wsns_lists.hpp"

// Turns a sub-screen code into the hndr_subs instance for that sub-screen; a code outside the list
// gives null, so a caller must test the result. The rest is the screen for a database that could
// not be opened. Its setup() notes the start tick, prints the message, adds the back button and,
// when a reason is recorded, shows it with the database path. Its loop() leaves on the button, a
// timeout or a key.
App_Graph::SCR_WSNS_DB::hndlr_type App_Graph::SCR_WSNS_DB::sub_handler(int code) {
    switch (code) {
    case SUB_NODES: return &SCR_WSNS_DB::hndr_subs<subscr_list_nodes>;
    case SUB_YEARS: return &SCR_WSNS_DB::hndr_subs<subscr_list_years>;
    case SUB_MONTHS: return &SCR_WSNS_DB::hndr_subs<subscr_list_months>;
    case SUB_DAYS: return &SCR_WSNS_DB::hndr_subs<subscr_list_days>;
    case SUB_LIVE: return &SCR_WSNS_DB::hndr_subs<subscr_live_view>;
    case SUB_24HRS: return &SCR_WSNS_DB::hndr_subs<subscr_24hrs>;
    case SUB_FATAL: return &SCR_WSNS_DB::hndr_subs<subscr_fatal>;
    default: return nullptr;
    }
}

App_Graph::SCR_WSNS_DB::subscr_fatal::subscr_fatal(SCR_WSNS_DB& scr) : _scr(scr), _btns(this, *scr._trm_main) {}

void App_Graph::SCR_WSNS_DB::subscr_fatal::setup() {
    static const ZVN::ML_STR_LITERAL LINES[3] = {
        {{L"*** データベースの初期", L"*** Failed to initialize"}},
        {{L"    化に失敗しました。", L"    the database."}},
        {{L"->直前の画面に戻ります。", L"-> back to prev screen."}},
    };
    static const ZVN::ML_STR_LITERAL BACK = {{L"[戻る]", L"[BACK]"}};
    _u32entry = ZVNSYS::u32GetTick_ms();
    ZVNTERM::ITerm& t = *_scr._trm_main;
    t.clear_screen();
    for (int i = 0; i < 3; i++) {
        t.move_cursor(0, uint8_t(4 + i));
        t << LINES[i].get();
    }
    _btns.add(0, 8, BACK, [this](int, uint32_t) { _scr._app.leave(); });
    // Why, and which file: long texts wrap onto the next rows.
    if (_scr._why_not_open.empty()) return;
    t.move_cursor(0, 10);
    t << "\x1b[31m";
    write_wrapped(t, _scr._why_not_open.c_str());
    t << "\x1b[0m" << ZVN::crlf << ZVN::crlf;
    write_wrapped(t, _scr.db_path().c_str());
}

void App_Graph::SCR_WSNS_DB::subscr_fatal::loop() {
    _btns.check_events();
    // The time runs from setup(), so pressing other keys does not prolong the stay.
    if (ZVNSYS::u32GetTick_ms() - _u32entry > TIMEOUT_MS) {
        _scr._app.leave();
        return;
    }
    // Drains the pending keys on each pass; those other than Enter and the B button are dropped.
    for (int k; (k = _scr._app.screen_key()) != ZVNCUI::KEY_NONE;)
        if (k == ZVNCUI::KEY_ENTER || k == ZVNCUI::KEY_BTN_B) _scr._app.leave();
}
