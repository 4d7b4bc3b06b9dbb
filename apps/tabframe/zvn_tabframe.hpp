#pragma once
// The frame of the tabbed apps (packet monitor, commander, graph app).
//
// How it works
// - An app derives from ZVNTAB::TabFrame<App> (which is a ZVN::APP_DEF and a
//   ZVN::APP_HNDLR<App>) and from ZVN::APP_DESC<App>, and passes a FrameSpec
//   with what differs: id, parser size, main terminal rows, the rectangles
//   built at construction, main auto-wrap, the opening log font's gaps.
// - The frame owns the five terminals (title, tabs, main, log, navigation),
//   the app's ASCII parser, the colours and the saved main/log rectangles.
//   setup_screen() loads colours and fonts; save_layout() stores the current
//   rectangles; shift_layout(d, font) moves d pixels from the log to the main
//   terminal (negative: the other way) relative to the saved rectangles.
// - Each tab is a handler `void hndr_SCR_X(unsigned ev, unsigned arg)` of the
//   app whose body is `run_tab<SCR_X>(ev);`. SCR_X derives from
//   TabScreen<App>, has `static constexpr int SCR_ID` and a constructor
//   taking App&; entering the tab builds a fresh SCR_X (event 0 setup(), 1
//   loop(), 2 leave()); before its setup() the main and log terminals are
//   repainted whole. add_tabs() builds the tab bar and enters tab 0.
// - loop() (the frame's): the tab bar's events, the key rules, the current
//   tab's loop(), then the terminals refreshed at most once per 33 ms.
//   Key rules on the front key: ESC or a right-button release within 499 ms
//   of the previous one, or A long, leaves to the root menu with the app id;
//   C long resets the module; everything else goes to the app's hook
//   `int frame_key(int key)` (optional): KEEP leaves the key for the screen
//   and stops, TAKEN removes it, any other value replaces it (the key is
//   popped before the new code is appended).
//   A first ESC (or a key the hook keeps) stays at the front for the screen.
// - A screen takes its keys with screen_key(): the key the rules left at
//   the front, and keys that came after the rules looked (typed while the
//   screen handled the one before) through the rules first, so that none
//   of the frame's keys is taken by a screen.
// - A typical setup(): load_settings(); setup_screen(); save_layout();
//   add_tabs({{L"---", &App::hndr_SCR_OPEN}, ...}); set_title(name, suffix).
//   An app whose standard layout is the one it was built with calls
//   save_layout() in its constructor instead.
// - OpeningList is the opening tab's list of items with their notes.
// - The app's destructor calls close_tab() first, so that the current tab's
//   leave() runs while the app is whole.
// - feed_frames() drains the_uart_queue through a parser and hands each
//   complete payload to a callback; decode with ZVNFMT::newZvnPacket(payload).
// - show_failure() puts a one-time failure on the log and holds it there for
//   LOG_HOLD_MS (hold_log() any line, in a colour of its own): a screen that
//   writes its own lines (a packet trace) through log_line() has them
//   dropped meanwhile, and goes on with the next one.
// - tell_open() takes what a tab's opener request became: a failure to
//   start is shown at once, a failure the opener ends with later when it
//   comes (the frame's loop() asks after every pass), both by
//   show_failure(), as long as the tab that asked is shown.
// Everything runs on the application pass (timer thread).
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>

#include "core/appdefs/zvn_appdefs.hpp"
#include "core/cui/zvn_keyinput.hpp"
#include "core/cui/zvn_listview.hpp"
#include "core/cui/zvn_tabs.hpp"
#include "core/lcd/zvn_m5console.hpp"
#include "core/sercmd/zvn_sercmd.hpp"
#include "core/utils/zvn_lang.hpp"
#include "core/utils/zvn_queue.hpp"
#include "core/utils/zvn_sys.hpp"
#include "host/zvn_file/zvn_opener.hpp"

namespace ZVNTAB {

// Font ids of the frame.
enum : uint8_t {
    FONT_SMALL = 1,
    FONT_TABS = 10,
    FONT_MAIN = 11,
    FONT_NAV = 12,
    FONT_TITLE = 13,
    FONT_LOG = 14,
    FONT_LOG_OPENING = 15,
};

constexpr uint16_t TABS_BG = 0x8410;
// A second ESC (or right release) at most this long after the previous one leaves.
constexpr uint32_t ESC_DOUBLE_MS = 499;
// A one-time failure stays on the log this long before a screen's own
// lines may take its place.
constexpr uint32_t LOG_HOLD_MS = 4000;

// "ZORVANE®KESTRA " in bold, at the start of every title.
extern const wchar_t TITLE_HEAD[];

// What differs between the tabbed apps.
struct FrameSpec {
    int app_id;
    uint16_t parser_bytes;     // payload capacity of the app's parser
    uint8_t main_rows;         // most rows of the main terminal
    ZVNARD::Rect main_rect;    // rectangles at construction
    ZVNARD::Rect log_rect;
    bool main_wrap;            // main auto-wrap after setup_screen()
    uint8_t opening_line_gap;  // gaps of FONT_LOG_OPENING
    uint8_t opening_char_gap;
};

// Drains the_uart_queue through the parser; on_frame(payload) for each
// complete frame.
template <class F>
void feed_frames(ZVNSERCMD::IParser& parser, F&& on_frame) {
    for (int c; (c = the_uart_queue.pop_front()) >= 0;)
        if (parser._u8Parse(uint8_t(c)) == ZVNSERCMD::E_ST_COMPLETE) on_frame(parser.get_payload());
}

// ESC or a right-button release.
constexpr bool is_esc_key(int k) {
    return k == ZVNCUI::KEY_ESC || (ZVNCUI::is_mouse_code(k) && ZVNCUI::mouse_kind(k) == ZVNCUI::MOUSE_R_UP);
}
// Records the time of an ESC key in t_last; true when it came at most
// ESC_DOUBLE_MS after the previous one.
inline bool esc_again(uint32_t& t_last) {
    const uint32_t now = ZVNSYS::u32GetTick_ms(), last = t_last;
    t_last = now;
    return now - last <= ESC_DOUBLE_MS;
}

// True (and last set to now) when more than 32 ms passed since last.
bool refresh_due(uint32_t& last);
// Pulses the module's reset through the bootloader transport.
void reset_module();

// The part of the frame that does not depend on the app class.
class FrameBase : public ZVN::APP_DEF {
public:
    FrameSpec _spec;
    ZVNSERCMD::AsciiParser _parser;
    ZVNARD::ZVNTerm_M5_Console _trm_title;
    ZVNARD::ZVNTerm_M5_Console _trm_tabs;
    ZVNARD::ZVNTerm_M5_Console _trm_main;
    ZVNARD::ZVNTerm_M5_Console _trm_log;
    ZVNARD::ZVNTerm_M5_Console _trm_nav;
    std::unique_ptr<ZVNCUI::ZVN_WidSet_Tabs> _tabs; // built by add_tabs()
    uint16_t _u16col_bg = ZVNARD::COLOR_BLACK;
    uint16_t _u16col_fg = ZVNARD::COLOR_WHITE;
    uint8_t _u8initial_tab;   // 255: none
    bool _b_layout_saved = false;
    ZVNARD::Rect _rect_main_saved;
    ZVNARD::Rect _rect_log_saved;
    bool _b_log_held = false;
    uint32_t _u32log_held_ms = 0; // when the failure was shown
    ZVN::OpenerWatch _openers;    // the current tab's openers still running
    bool _b_key_left = false;     // the key rules left the front key for the screen
    uint32_t _u32key_left = 0;    // its ticket

    // initial_tab -1 gives 255. Terminals white on black until setup_screen().
    FrameBase(const FrameSpec& spec, int initial_tab);

    // Loads the app's settings slot.
    void load_settings() const;
    // Colours from the settings, the seven fonts, each terminal's font and
    // colours, cursors off, all repainted.
    void setup_screen();
    void save_layout();
    // From the saved rectangles (nothing before save_layout()): main gets
    // to_main pixels more height, the log as many fewer and starts lower;
    // main gets FONT_MAIN, the log log_font; both cleared and repainted.
    void shift_layout(int to_main, uint8_t log_font);

    // Clears the title and writes TITLE_HEAD, name and suffix (null: none).
    void set_title(const wchar_t* name, const wchar_t* suffix = nullptr);
    // Clears the navigation terminal and writes the legend.
    void set_nav(const wchar_t* legend);
    // Clears the log and writes "\e[32m" text "\e[0m".
    void show_note(const wchar_t* text);
    // Clears the log and writes the text (UTF-8; its control characters
    // shown as marks) in red, held there for LOG_HOLD_MS.
    void show_failure(const std::string& text) { hold_log(text, "\x1b[31m"); }
    // The same in the colour sgr.
    void hold_log(const std::string& text, const char* sgr);
    // True while a held line (a failure) holds the log.
    bool log_held();
    // The failure of an opener the current tab started: at once when it
    // did not start, otherwise when it ends with one.
    void tell_open(const ZVN::OpenResult& r);
    // Shows a failure an opener of the current tab ended with since the
    // last call.
    void tell_opener_ends();
    // Where a screen writes a line of its own on the log: the log, cleared
    // first (clear) or on a new line; while a failure holds the log, a sink
    // that drops the line.
    ZVN::IStreamOut& log_line(bool clear);
    // Asks the tab bar for tab i (entered at its next event check).
    void request_tab(int i) {
        if (_tabs) _tabs->request_tab(i);
    }
    // Leaves to the root menu, which highlights this app.
    void leave() const { ZVN::the_app.exit(-1, _spec.app_id); }
    // The next key for the current screen, removed; KEY_NONE when none is
    // waiting.
    virtual int screen_key() = 0;
    // Main, tabs, log, navigation, title.
    void refresh_terms();
    // Main and log repainted whole, their margins included: a tab being
    // entered starts from a screen that holds nothing of the tab before.
    void repaint_tab_area();
};

// The packet monitor, commander and graph opening screens: a list of items
// on the main terminal, each item's explanation in the log when selected,
// its tab entered once the choice completes.
class OpeningList {
public:
    struct Item {
        ZVN::ML_STR_LITERAL text;
        int tab;
        ZVN::ML_STR_LITERAL note;
    };

    OpeningList(int16_t capacity) : _lv(capacity, 32) {}
    // Attaches to the main terminal at row 1 with `rows` rows, no paging,
    // no selection, and draws the items.
    void show(FrameBase& f, const Item* items, int n, uint8_t rows);
    // Takes every key the frame leaves to the screen (A, B, C as up, Enter,
    // down).
    void loop(FrameBase& f);

    ZVNCUI::ZVN_ListView _lv;

private:
    const Item* _items = nullptr;
    int _n = 0;
    void _event(FrameBase& f);
};

// Base of a tab's screen object.
template <class T>
class TabScreen : public ZVN::APP_HANDLR_DC {
public:
    T& _app;
    explicit TabScreen(T& app) : _app(app) {}
    virtual void setup() {}
    virtual void loop() {}
    virtual void leave() {}
};

template <class T>
class TabFrame : public FrameBase, public ZVN::APP_HNDLR<T> {
public:
    using hndlr_type = typename ZVN::APP_HNDLR<T>::hndlr_type;
    // Results of the app's frame_key() hook.
    static constexpr int KEEP = ZVNCUI::KEY_NONE;
    static constexpr int TAKEN = -2;

    struct Tab {
        const wchar_t* label;
        hndlr_type hndlr;
    };

    TabFrame(const FrameSpec& spec, int initial_tab) : FrameBase(spec, initial_tab) {}

    // Builds the tab bar, adds the tabs (the first is entered at once),
    // draws the bar, then asks for the initial tab when there is one.
    void add_tabs(std::initializer_list<Tab> tabs) {
        T* self = static_cast<T*>(this);
        _tabs = std::make_unique<ZVNCUI::ZVN_WidSet_Tabs>(self, _trm_tabs);
        for (const Tab& t : tabs) _tabs->add(t.label, t.hndlr);
        _tabs->update_view();
        if (_u8initial_tab < tabs.size()) _tabs->request_tab(_u8initial_tab);
    }

    // The body of a tab handler: makes sure the context holds a screen S
    // (a fresh one when it holds another), then runs the event.
    template <class S>
    void run_tab(unsigned ev) {
        S& s = this->template hndlr_context<S>(S::SCR_ID, static_cast<T&>(*this));
        switch (ev) {
        case 0:
            _openers.clear();
            repaint_tab_area();
            s.setup();
            break;
        case 1: s.loop(); break;
        case 2: s.leave(); break;
        default: break;
        }
    }

    // The current tab's leave(), then its screen object is gone.
    void close_tab() { this->new_hndlr(nullptr); }

    // Default hook: every other key stays for the screen.
    int frame_key(int) { return KEEP; }

    void loop() override {
        if (_tabs) _tabs->check_events();
        key_rules();
        this->hndlr_loop();
        tell_opener_ends();
        screen_refresh();
    }

    void key_rules() {
        using namespace ZVNCUI;
        static uint32_t t_last = 0;
        KeyInput* kb = ZVN::the_keyboard;
        for (uint32_t ticket = 0;;) {
            const int k = kb->peek(ticket);
            if (k == KEY_NONE) return;
            int to = TAKEN;
            if (is_esc_key(k)) {
                if (!esc_again(t_last)) return left_for_screen(ticket);
                leave();
            } else if (k == KEY_BTN_A_LONG) {
                leave();
            } else if (k == KEY_BTN_C_LONG) {
                reset_module();
            } else {
                to = static_cast<T*>(this)->frame_key(k);
                if (to == KEEP) return left_for_screen(ticket);
            }
            if (!kb->pop_front_if(ticket)) continue;
            if (to != TAKEN) kb->push(to);
        }
    }

    int screen_key() override {
        ZVNCUI::KeyInput* kb = ZVN::the_keyboard;
        for (;;) {
            uint32_t ticket = 0;
            const int k = kb->peek(ticket);
            if (k == ZVNCUI::KEY_NONE) return k;
            if (!_b_key_left || ticket != _u32key_left) {
                key_rules();
                continue;
            }
            _b_key_left = false;
            if (kb->pop_front_if(ticket)) return k;
        }
    }

    // The key rules leave the front key (its ticket) to the screen.
    void left_for_screen(uint32_t ticket) {
        _b_key_left = true;
        _u32key_left = ticket;
    }

    // At most once per 33 ms.
    void screen_refresh() {
        static uint32_t u32mills = 0;
        if (refresh_due(u32mills)) refresh_terms();
    }
};

} // namespace ZVNTAB
