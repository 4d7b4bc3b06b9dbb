#pragma once
// Clickable text buttons on a terminal, and sets of buttons with callbacks.
#include <cstdint>
#include <functional>
#include <memory>

#include "core/cui/zvn_keyinput.hpp"
#include "core/term/zvn_term.hpp"
#include "core/utils/zvn_buffer.hpp"

namespace ZVNCUI {

// Display width of a text: 1 cell for characters up to U+00FF and half-width
// katakana, 2 for the others.
unsigned text_width(const wchar_t* s, uint32_t n);
inline unsigned text_width(const ZVNUTILS::SimpleBuffer<wchar_t>& s) { return text_width(s.data(), s.length()); }

// Sets every cell of a terminal row to a space in the current attribute
// (the line's length stays) and marks the row dirty.
void blank_term_row(ZVNTERM::ITerm& t, int row);

class ZVN_Widget {
protected:
    // The widget under the pointer, shared by all buttons.
    static ZVN_Widget* _ptr_focus_obj;
};

class ZVN_Button : ZVN_Widget {
public:
    static constexpr uint8_t COLOR_NONE = 0xFF;
    // A press reports more than this long after it started.
    static constexpr uint32_t PRESS_MS = 300;

    uint8_t _x, _y, _width;
    ZVNUTILS::SimpleBuffer<wchar_t> _label;
    ZVNTERM::ITerm* _pterm = nullptr;
    uint8_t _b_visible = 1;
    uint8_t _b_hover = 0;        // under the pointer, or selected
    uint8_t _b_fire_on_down = 0; // a click completes on press, not release
    uint8_t _b_pressed = 0;
    uint8_t _b_hover_held = 0;   // keeps the hover look during a simulated press
    uint8_t _b_reported = 0;     // a completed press waits to be collected
    uint32_t _t_press = 0;
    uint8_t _c_bg = COLOR_NONE, _c_fg = COLOR_NONE;
    uint8_t _c_hover_bg = COLOR_NONE, _c_hover_fg = COLOR_NONE;
    // Extra hit rectangle in cells (empty when the width or height is 0).
    uint8_t _ex_x = 0, _ex_y = 0, _ex_w = 0, _ex_h = 0;

    // Width 0: the label's display width; one less when the label holds '&'
    // (it marks the next character as the hot key and takes no cell).
    ZVN_Button(uint8_t x, uint8_t y, const wchar_t* label, uint8_t width = 0, bool fire_on_down = false);
    virtual ~ZVN_Button();
    ZVN_Button(const ZVN_Button&) = delete;
    ZVN_Button& operator=(const ZVN_Button&) = delete;

    void attach_term(ZVNTERM::ITerm& t) { _pterm = &t; }
    void update_view();
    void relocate(uint8_t x, uint8_t y);
    void set_visible(bool b);
    void set_colors(uint8_t bg, uint8_t fg, uint8_t hover_bg, uint8_t hover_fg) {
        _c_bg = bg; _c_fg = fg; _c_hover_bg = hover_bg; _c_hover_fg = hover_fg;
    }
    void set_extra_rect(uint8_t x, uint8_t y, uint8_t w, uint8_t h) { _ex_x = x; _ex_y = y; _ex_w = w; _ex_h = h; }

    // Offers one key code (or -1); true when the button took the event or a
    // press completed.
    virtual bool key_event(int code);

    // Starts a press as a click would, keeping the hover look meanwhile.
    void simulate_press();
    // Reads and clears the reported flag.
    bool take_reported() {
        bool r = _b_reported != 0;
        _b_reported = 0;
        return r;
    }
    bool is_focus() const { return _ptr_focus_obj == this; }
    static bool any_focus() { return _ptr_focus_obj != nullptr; }

private:
    void _start_press();
    bool _hit(int code) const;
    void _blank();
};

// The callbacks of a button set: (button index, user value).
class IZVN_WidEv_Button {
public:
    virtual ~IZVN_WidEv_Button() = default;
    virtual void call_ev_btn_press(int index, int arg, uint32_t value) = 0;
    virtual void clear() = 0;
};

class ZVN_WidEv_Button : public IZVN_WidEv_Button {
public:
    using handler_type = std::function<void(int, uint32_t)>;
    void* _owner = nullptr; // callbacks run only while set
    ZVNUTILS::SimpleBuffer<handler_type> _handlers;

    explicit ZVN_WidEv_Button(void* owner, uint32_t room = 16) : _owner(owner), _handlers(room) {}
    // Calls handler[index](arg, value); an empty handler is skipped.
    void call_ev_btn_press(int index, int arg, uint32_t value) override;
    void clear() override { _handlers.resize(0); }
};

class ZVN_WidSet_Buttons {
public:
    ZVNUTILS::SimpleBuffer<std::unique_ptr<ZVN_Button>> _btns;
    ZVNUTILS::SimpleBuffer<uint32_t> _values;
    ZVNTERM::ITerm* _pterm;
    ZVN_WidEv_Button _ev;

    template <class T>
    ZVN_WidSet_Buttons(T* owner, ZVNTERM::ITerm& term) : _btns(16), _values(16), _pterm(&term), _ev(owner) {}

    // Adds a button at (x, y), draws it and returns its index.
    int add(uint8_t x, uint8_t y, const wchar_t* label, ZVN_WidEv_Button::handler_type handler, uint32_t value = 0);
    // Offers the waiting key codes to the buttons and runs the callbacks of
    // completed presses; codes no button takes stay in the queue.
    void check_events();
    // Empties the set (the buttons stay drawn until the owner redraws).
    void clear();

    int size() const { return int(_btns.length()); }
    ZVN_Button& operator[](int i) { return *_btns[i]; }

private:
    uint32_t _generation = 0; // counts clear() calls
};

} // namespace ZVNCUI
