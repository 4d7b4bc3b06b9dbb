#pragma once
// The packet monitor (app id 4): an opening list, the packet list (one row
// per node, sortable, a per-node view) and the NESK and YUL tag pages, on
// the tabbed-app frame.
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "apps/tabframe/zvn_tabframe.hpp"
#include "core/fmt/zvn_fmt.hpp"
#include "core/utils/zvn_buffer.hpp"
#include "core/utils/zvn_queue.hpp"
#include "core/utils/zvn_sys.hpp"

ZVN_DECLARE_APP_DESC(App_Zuvurir)

class App_Zuvurir : public ZVNTAB::TabFrame<App_Zuvurir>, public ZVN::APP_DESC<App_Zuvurir> {
public:
    static constexpr int APP_ID = 4;
    // Pixels the monitor layout moves from the log to the main terminal.
    static constexpr int APPS_SHIFT = 100;

    class SCR_OPEN;
    class SCR_ZUVURIR;
    class SCR_YUL_BASIC;
    class SCR_NESK_BASIC;

    explicit App_Zuvurir(int initial_tab = -1);
    ~App_Zuvurir() override;
    void setup() override;

    // A, B and C clicks become up, Enter and down.
    int frame_key(int key);
    // Title with the suffix of screen n (0 to 3; none for others).
    void set_title_bar(int n);
    void screen_layout_opening() { shift_layout(0, ZVNTAB::FONT_LOG_OPENING); }
    void screen_layout_apps() { shift_layout(APPS_SHIFT, ZVNTAB::FONT_LOG); }

    void hndr_SCR_OPEN(unsigned ev, unsigned arg);
    void hndr_SCR_ZUVURIR(unsigned ev, unsigned arg);
    void hndr_SCR_YUL_BASIC(unsigned ev, unsigned arg);
    void hndr_SCR_NESK_BASIC(unsigned ev, unsigned arg);
};

class App_Zuvurir::SCR_OPEN : public ZVNTAB::TabScreen<App_Zuvurir> {
public:
    static constexpr int SCR_ID = 0;
    ZVNTAB::OpeningList _list{8};

    explicit SCR_OPEN(App_Zuvurir& app) : TabScreen(app) {}
    void setup() override;
    void loop() override { _list.loop(_app); }
};

// The packet list.
class App_Zuvurir::SCR_ZUVURIR : public ZVNTAB::TabScreen<App_Zuvurir> {
public:
    static constexpr int SCR_ID = 1;
    // The muted log after a sort.
    static constexpr uint16_t SORT_MSG_MS = 3000;

    // The list model: one entry per node (its latest packet) in the order
    // the nodes were first seen (or sorted), and in solo mode the node's
    // last packets.
    class pkt_data_and_view {
    public:
        static constexpr int SOLO_RING = 32;
        static constexpr int SORT_KEYS = 5;

        ZVNUTILS::SimpleBuffer<ZVNFMT::spZvnPacket> _entries{8};
        ZVNUTILS::FixedQueue<ZVNFMT::spZvnPacket, false> _solo_ring{SOLO_RING};
        int _page = 0;
        int _rows = 0;          // rows per page
        int _entry_count = 0;
        bool _b_wide = false;   // the list terminal has more than 37 columns
        bool _b_full_redraw = false;
        int _selected = 0;      // 1-based, 0 none
        bool _b_solo = false;
        int _sort_key = 0;
        uint32_t _solo_node = 0;
        uint32_t _solo_total = 0;
        ZVNTERM::ITerm* _trm_list = nullptr;
        ZVNTERM::ITerm* _trm_title = nullptr;
        const wchar_t* _title_fmt = nullptr; // with one %s

        // True when the screen must be updated.
        bool add_entry(ZVNFMT::spZvnPacket p);
        void sort_entries();
        void print_obj(ZVNFMT::spZvnPacket& p);
        void update_term_full(ZVNFMT::spZvnPacket p, bool full);
        void update_term_solo(ZVNFMT::spZvnPacket p = nullptr, bool full = false);
        void enter_solo_mode();
        void update_status();
        // Clears the view for the list terminal's current size.
        void reinit_screen();
        void solo_clear();

    private:
        // Each node has a slot for the life of the list, found by serial so
        // that intake does not search the list; a sort moves rows and
        // leaves the map as it is.
        std::unordered_map<uint32_t, int> _index;
        std::vector<int> _row_of;  // slot -> row
        std::vector<int> _slot_of; // row -> slot
        // Room the sort reuses: sort key << 32 | row, and the rows moved.
        std::vector<uint64_t> _order;
        std::vector<ZVNFMT::spZvnPacket> _moved;
        // What update_status() last wrote to the title.
        const wchar_t* _title_shown_fmt = nullptr;
        char _title_shown[32] = {};
    };

    ZVNSERCMD::AsciiParser _parser{256};
    pkt_data_and_view _view;
    ZVNSYS::TimeOut _to_sort_msg{SORT_MSG_MS};
    bool _b_log_muted = false;

    explicit SCR_ZUVURIR(App_Zuvurir& app);
    void setup() override;
    void loop() override;
    void parse_a_byte(char c);
    void process_input();
    void set_nav_bar();
    void check_for_serial() {}

private:
    void _sort();
};

// The temperature/humidity tag page: the last nine accepted packets.
class App_Zuvurir::SCR_NESK_BASIC : public ZVNTAB::TabScreen<App_Zuvurir> {
public:
    static constexpr int SCR_ID = 3;
    static constexpr int RING = 9;

    int _pkt_count = 0;
    uint8_t _ring_idx = 0;  // the slot of the next accepted packet
    ZVNFMT::spZvnPacket _ring[RING];

    explicit SCR_NESK_BASIC(App_Zuvurir& app) : TabScreen(app) {}
    void setup() override;
    void loop() override;
    void parse_a_byte(char c);
};

// The motion tag page: the latest accepted packet.
class App_Zuvurir::SCR_YUL_BASIC : public ZVNTAB::TabScreen<App_Zuvurir> {
public:
    static constexpr int SCR_ID = 2;

    int _pkt_count = 0;

    explicit SCR_YUL_BASIC(App_Zuvurir& app) : TabScreen(app) {}
    void setup() override;
    void loop() override;
    void parse_a_byte(char c);
    void print_event(const ZVNFMT::JovEvent& ev, int row);
};
