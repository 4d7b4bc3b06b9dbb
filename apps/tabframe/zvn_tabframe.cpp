/*
 * Lays out five text terminals (title, tabs, main, log and key legend) for a tabbed screen and
 * runs a selection list inside the main one. The constructor fixes the rectangles, and
 * setup_screen() then gives the terminals fonts and colours. Ordinary log text goes through
 * log_line(), which hands out a sink while a message from hold_log() is still being held.
 * OpeningList reads its keys through the frame and answers them with a tab request or a note in
 * the log pane.
 */
#include "apps/tabframe/zvn_tabframe.hpp"

#include "core/lcd/fonts/zvn_fonts.hpp"
#include "core/term/zvn_pane_text.hpp"
#include "host/modctrl/zvn_modctrl.hpp"
#include "host/shell_menu/zvn_appdata.hpp"
#include "host/shell_menu/zvn_shell_screen.hpp"

namespace ZVNTAB {

const wchar_t TITLE_HEAD[] = L"\x1b[G\x1b[1mZORVANE\x1b[0m®\x1b[1mKESTRA\x1b[0m ";

bool refresh_due(uint32_t& last) { return ZVNSHELL::refresh_due(last, ZVNSYS::u32GetTick_ms()); }

void reset_module() { ZVN::bl_transport().reset_module(); }

// The title takes y 0-23, the tabs 24-39 and the legend 456-479, which leaves 40-455 for the main
// and log rectangles of the spec. A negative initial_tab is stored as 255, since the field is
// unsigned.
FrameBase::FrameBase(const FrameSpec& spec, int initial_tab)
    : _spec(spec),
      _parser(spec.parser_bytes),
      _trm_title(80, 1, {0, 0, 640, 24}),
      _trm_tabs(80, 2, {0, 24, 640, 16}),
      _trm_main(56, spec.main_rows, spec.main_rect),
      _trm_log(120, 10, spec.log_rect),
      _trm_nav(64, 1, {0, 456, 640, 24}),
      _u8initial_tab(initial_tab < 0 ? 255 : uint8_t(initial_tab)) {
    _app_id = spec.app_id;
    _ptermMain = &_trm_main;
}

void FrameBase::load_settings() const {
    if (ZVN::the_settings_menu) ZVN::the_settings_menu->begin(uint8_t(appid_to_slotid(_spec.app_id)));
}

namespace {
void set_look(ZVNARD::ZVNTerm_M5_Console& t, uint8_t font, uint16_t fg, uint16_t bg) {
    t.set_font(font);
    t.set_color(fg, bg);
    t.set_cursor(ZVNTERM::ITerm::CURSOR_HIDDEN);
}

// Gives the terminal a rectangle (seen whole) and a font fitted into it.
void place(ZVNARD::ZVNTerm_M5_Console& t, ZVNARD::Rect r, uint8_t font) {
    t.set_draw_area(r);
    t.set_view(0, 0, r.w, r.h);
    t.set_font(font);
}
} // namespace

// The fonts are created first because set_look() selects them by id.
void FrameBase::setup_screen() {
    using namespace ZVNFONT;
    _u16col_bg = ZVNSHELL::rgb_to_565(sAppData.BGC);
    _u16col_fg = ZVNSHELL::rgb_to_565(sAppData.FGC);
    createFontMP10_std(FONT_SMALL, 0, 0, 0);
    createFontShinonome16_std(FONT_TABS, 0, 0, 0);
    createFontShinonome16_full(FONT_MAIN, 4, 2, 0);
    createFontMP10_std(FONT_NAV, 0, 0, OPT_DOUBLE_WIDTH | OPT_DOUBLE_HEIGHT);
    createFontShinonome16_std(FONT_TITLE, 0, 0, 0);
    createFontMP12_std(FONT_LOG, 0, 0, 0);
    createFontShinonome14_std(FONT_LOG_OPENING, _spec.opening_line_gap, _spec.opening_char_gap, 0);

    // Foreground and background are swapped here, so the title shows as an inverted bar.
    set_look(_trm_title, FONT_TITLE, _u16col_bg, _u16col_fg);
    set_look(_trm_tabs, FONT_TABS, _u16col_bg, TABS_BG);
    _trm_tabs.set_color_table(ZVNARD::COLTBL_DEFAULT);
    set_look(_trm_main, FONT_MAIN, _u16col_fg, _u16col_bg);
    _trm_main.auto_wrap = _spec.main_wrap ? 1 : 0;
    set_look(_trm_log, FONT_LOG, ZVNSHELL::LOG_FG, ZVNSHELL::BAR_BG);
    set_look(_trm_nav, FONT_NAV, ZVNSHELL::NAV_FG, ZVNSHELL::BAR_BG);
    for (ZVNTERM::ITerm* t : {&_trm_main, &_trm_tabs, &_trm_log, &_trm_nav, &_trm_title}) t->refresh_full();
}

void FrameBase::save_layout() {
    _rect_main_saved = _trm_main.rect;
    _rect_log_saved = _trm_log.rect;
    _b_layout_saved = true;
}

// Moves the border between main and log by to_main pixels, negative to enlarge the log. It starts
// from the saved rectangles, so repeated calls don't add up and 0 restores the saved layout;
// without save_layout() it does nothing. With main h 300 and log y 340, h 116, a to_main of 32
// gives 332, 372 and 84: the log's bottom edge stays at 456. Both panes end up blank, so their
// text must be written again.
void FrameBase::shift_layout(int to_main, uint8_t log_font) {
    if (!_b_layout_saved) return;
    ZVNARD::Rect m = _rect_main_saved, l = _rect_log_saved;
    m.h = uint16_t(m.h + to_main);
    l.y = int16_t(l.y + to_main);
    l.h = uint16_t(l.h - to_main);
    place(_trm_main, m, FONT_MAIN);
    place(_trm_log, l, log_font);
    for (ZVNTERM::ITerm* t : {&_trm_main, &_trm_log}) {
        t->clear_screen();
        t->refresh_full();
    }
}

void FrameBase::set_title(const wchar_t* name, const wchar_t* suffix) {
    _trm_title.clear_screen();
    _trm_title << TITLE_HEAD;
    ZVNTERM::write_pane_text(_trm_title, name);
    ZVNTERM::write_pane_text(_trm_title, suffix);
}

void FrameBase::set_nav(const wchar_t* legend) {
    _trm_nav.clear_screen();
    ZVNTERM::write_pane_text(_trm_nav, legend);
}

// Written straight to the pane, even during a hold, and starts no hold itself: the next
// log_line(true) may replace it.
void FrameBase::show_note(const wchar_t* text) {
    _trm_log.clear_screen();
    _trm_log << "\x1b[32m";
    ZVNTERM::write_pane_text(_trm_log, text);
    _trm_log << "\x1b[0m";
}

void FrameBase::hold_log(const std::string& text, const char* sgr) {
    _trm_log.clear_screen();
    ZVNSHELL::write_shown(_trm_log, text, sgr);
    _b_log_held = true;
    _u32log_held_ms = ZVNSYS::u32GetTick_ms();
}

// No timer ends the hold; the flag drops at the first call made LOG_HOLD_MS or more after
// hold_log().
bool FrameBase::log_held() {
    if (_b_log_held && ZVNSYS::u32GetTick_ms() - _u32log_held_ms >= LOG_HOLD_MS) _b_log_held = false;
    return _b_log_held;
}

void FrameBase::tell_open(const ZVN::OpenResult& r) {
    const std::string w = _openers.add(r);
    if (!w.empty()) show_failure(w);
}

void FrameBase::tell_opener_ends() {
    const std::string w = _openers.take_failure();
    if (!w.empty()) show_failure(w);
}

// Callers write to the result without checking for a hold: during one they get a stream that
// swallows each character. Ask again for each line, as a stream fetched earlier doesn't notice a
// hold that began since.
ZVN::IStreamOut& FrameBase::log_line(bool clear) {
    struct Dropped : ZVN::IStreamOut {
        ZVN::IStreamOut& operator()(char) override { return *this; }
    };
    static Dropped dropped;
    if (log_held()) return dropped;
    if (clear) _trm_log.clear_screen();
    else _trm_log << ZVN::crlf;
    return _trm_log;
}

void FrameBase::refresh_terms() {
    for (ZVNTERM::ITerm* t : {&_trm_main, &_trm_tabs, &_trm_log, &_trm_nav, &_trm_title}) t->refresh();
}

void FrameBase::repaint_tab_area() {
    for (ZVNTERM::ITerm* t : {&_trm_main, &_trm_log}) t->refresh_full();
}

// Only the pointer to items is kept, and _event() reads it later, so the array must outlive the
// list. Rows are pushed in array order, which lets a selected index serve for both.
void OpeningList::show(FrameBase& f, const Item* items, int n, uint8_t rows) {
    _items = items;
    _n = n;
    _lv.attach_term(f._trm_main, 1, rows, false);
    _lv.reset_selection();
    _lv.update_view(true, -1, -1);
    for (int i = 0; i < n; i++) _lv.push_back(ZVN::ML_STR_LITERAL(items[i].text), uint16_t(items[i].tab));
    _lv.update_view(true, -1, -1);
}

// A completed selection asks for the item's tab; any other event shows its note, unless it came
// from the sub button.
void OpeningList::_event(FrameBase& f) {
    const int i = _lv.get_selected_index();
    if (i < 0 || i >= _n || i >= _lv.size()) return;
    if (_lv._b_completed) {
        f.request_tab(_items[i].tab);
    } else if (!_lv.take_sub_button()) {
        f.show_note(_items[i].note);
    }
}

// Takes every pending key. The list has first refusal; a key it leaves is pushed back as its
// remapped code, or dropped when the mapping gives 0.
void OpeningList::loop(FrameBase& f) {
    ZVNCUI::KeyInput* kb = ZVN::the_keyboard;
    for (int k; (k = f.screen_key()) != ZVNCUI::KEY_NONE;) {
        if (_lv.key_event(k)) {
            _event(f);
        } else if (const int to = ZVNSHELL::remap_button(k)) {
            kb->push(to);
        }
    }
    // Called once more without a key, so that an event the list raises on its own is handled too.
    if (_lv.key_event(ZVNCUI::KEY_NONE)) _event(f);
}

} // namespace ZVNTAB
