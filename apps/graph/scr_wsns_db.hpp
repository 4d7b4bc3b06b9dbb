#pragma once
// The Sensor Graph tab: records every received sensor packet into the
// database (only while this tab is shown), traces it on the status terminal,
// and hosts one sub-screen at a time.
//
// How it works
// - setup() narrows the main terminal to a 144-pixel column on the right
//   (the rest is the graph area), opens the database and asks for the node
//   list; a database that does not open asks for the fatal sub-screen.
// - loop() per pass: every waiting byte through parse_a_byte(), the commit
//   schedule (WSnsRec::CommitSchedule), the current sub-screen's loop(),
//   then the sub-screen change asked for in _requested. While a full disk
//   stops the writing the status line says so in place of the trace; once
//   the kept rows are stored, it says for LOG_HOLD_MS how many went in late
//   and how many were dropped.
// - A one-time failure (an opener that does not start, a failed export)
//   is held on the status line (the frame's show_failure()); the trace and
//   the query lines (written through log_line()) and the full-disk line
//   wait until the hold ends.
// - A sub-screen is a class S nested here with `static constexpr int
//   SCR_ID` (its code), a constructor taking SCR_WSNS_DB&, and setup(),
//   loop(), leave(); hndr_subs<S> drives it. sub_handler() (in
//   scr_wsns_subs.cpp) maps each code to its hndr_subs instance; codes
//   whose sub-screen is not built map to none and are not switched to.
// - Sub-screens reach the database, the transaction (_commit), the
//   selection, the live ring and the view directly, and change sub-screen
//   only by writing _requested.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "apps/graph/app_graph.hpp"
#include "apps/graph/wsns_db.hpp"
#include "apps/graph/wsns_recorder.hpp"
#include "core/utils/zvn_sys.hpp"

class App_Graph::SCR_WSNS_DB : public ZVNTAB::TabScreen<App_Graph>, public ZVN::APP_HNDLR<App_Graph::SCR_WSNS_DB> {
public:
    static constexpr int SCR_ID = 2;
    // Sub-screen codes.
    enum : int {
        SUB_NONE = -1,
        SUB_NODES = 1,
        SUB_YEARS = 2,
        SUB_MONTHS = 3,
        SUB_DAYS = 4,
        SUB_LIVE = 6,
        SUB_24HRS = 7,
        SUB_FATAL = 254,
        SUB_BACK = 255,
    };
    // Width of the main terminal's column beside the graph area.
    static constexpr int MAIN_COLUMN_W = 144;

    class _VIEW;
    class B_subs_view_gen;
    class B_subs_period_list;
    class subscr_list_nodes;
    class subscr_list_years;
    class subscr_list_months;
    class subscr_list_days;
    class subscr_live_view;
    class subscr_24hrs;
    class subscr_fatal;

    // The node and period the sub-screens work on.
    struct SELECTION {
        SCR_WSNS_DB* parent = nullptr;
        uint32_t sid = 0;
        int16_t year = 0, month = 0, day = 0;
        std::optional<int64_t> oldest, newest;
        bool new_row = false; // set when a row of sid is stored
    };

    uint32_t _u32pkt_ct = 0;
    ZVNARD::ZVNTerm_M5_Console* _trm_main;
    ZVNARD::ZVNTerm_M5_Console* _trm_status;
    ZVNSERCMD::AsciiParser* _parser;
    std::unique_ptr<WSnsDb> _db;
    std::string _why_not_open; // why db_open() failed: SQLite's words, or ours
    WSnsRec::CommitSchedule _commit; // the open transaction and its schedule
    ZVNSYS::ZvnLocalTime _now;       // refreshed every new second
    int _requested = SUB_NONE;
    int _current = SUB_NONE;
    int _previous = SUB_NONE;
    SELECTION _sel;
    WSnsRec::LiveRing _live;
    std::unique_ptr<_VIEW> _view;
    ZVNARD::Rect _graph_area;

    explicit SCR_WSNS_DB(App_Graph& app);
    ~SCR_WSNS_DB() override;
    SCR_WSNS_DB(const SCR_WSNS_DB&) = delete;
    SCR_WSNS_DB& operator=(const SCR_WSNS_DB&) = delete;

    void setup() override;
    void loop() override;
    // Ends the sub-screen and gives back the app's layout.
    void leave() override;

    // Creates and opens the database in the log folder; false (the reason
    // in _why_not_open, on the status terminal and the console) when it cannot.
    bool db_open();
    // One received byte; a complete frame is traced and, when it gives a
    // row, stored and kept in the live ring.
    void parse_a_byte(char c);
    // Writes the day CSV of a node and opens it; false (and why on the
    // status terminal and stderr) when nothing was exported.
    bool export_sensor_data_day(uint32_t sid, int year, int month, int day);
    // Opens a local help page; an opener that cannot start is told on the
    // status terminal (and the console).
    void open_help(const wchar_t* ref);

    // The path db_open() uses: <log folder>/<program>_WSns.sqlite.
    static std::string db_path();

    template <class S>
    void hndr_subs(unsigned ev, unsigned) {
        S& s = this->template hndlr_context<S>(S::SCR_ID, *this);
        switch (ev) {
        case 0: s.setup(); break;
        case 1: s.loop(); break;
        case 2: s.leave(); break;
        default: break;
        }
    }
    // The handler of a sub-screen code, null when there is none.
    static hndlr_type sub_handler(int code);

private:
    void _change_subscreen();
    // The status line while a full disk stops the recording, and once the
    // kept rows are stored.
    void _show_disk_full();
    bool _shown_full = false;
};

// Code 254: the database did not open; back to the root menu on B, Enter,
// the button, or after 10 s.
class App_Graph::SCR_WSNS_DB::subscr_fatal : public ZVN::APP_HANDLR_DC {
public:
    static constexpr int SCR_ID = SUB_FATAL;
    static constexpr uint32_t TIMEOUT_MS = 10000;

    SCR_WSNS_DB& _scr;
    ZVNCUI::ZVN_WidSet_Buttons _btns;
    uint32_t _u32entry = 0;

    explicit subscr_fatal(SCR_WSNS_DB& scr);
    void setup();
    void loop();
    void leave() { _btns.clear(); }
};

// The graph view (needs the screen above).
#include "apps/graph/scr_wsns_view.hpp"
