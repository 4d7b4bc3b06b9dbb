#pragma once
// Tab bar on a terminal's top row: each tab is a screen handler of the app;
// leaving the current tab asks for a yes/no confirmation first.
#include <cstdint>
#include <memory>

#include "core/appdefs/zvn_appdefs.hpp"
#include "core/cui/zvn_button.hpp"

namespace ZVNCUI {

class IZVN_WidEv_Tab {
public:
    virtual ~IZVN_WidEv_Tab() = default;
    virtual void call_ev_tab_press(int i) = 0;
};

// The tab handlers of an app T (an ZVN::APP_HNDLR<T>).
template <class T>
class ZVN_WidEv_Tab : public IZVN_WidEv_Tab {
public:
    using hndlr_type = typename ZVN::APP_HNDLR<T>::hndlr_type;
    T* _app;
    ZVNUTILS::SimpleBuffer<hndlr_type> _hndlrs;

    explicit ZVN_WidEv_Tab(T* app, uint32_t room = 16) : _app(app), _hndlrs(room) {}
    // Makes handler i the app's current handler (exit, then enter with 0).
    void call_ev_tab_press(int i) override {
        if (!_app || i < 0 || uint32_t(i) >= _hndlrs.length() || !_hndlrs[i]) return;
        _app->new_hndlr(_hndlrs[i], 0);
    }
};

class ZVN_WidSet_Tabs {
public:
    static constexpr uint32_t SPIN_MS = 100;
    static constexpr uint8_t YES_COL = 6, NO_COL = 12, PROMPT_COL = 18;

    ZVNUTILS::SimpleBuffer<std::unique_ptr<ZVN_Button>> _tabs;
    ZVNUTILS::SimpleBuffer<std::unique_ptr<ZVN_Button>> _confirm; // [YES], [NO]
    ZVNTERM::ITerm* _pterm;
    std::unique_ptr<IZVN_WidEv_Tab> _ev;
    int8_t _tab_req = -1;   // tab to enter at the next check_events (no confirmation)
    uint8_t _tab_cur = 0;
    uint8_t _next_col = 2;
    uint8_t _b_confirming = 0;
    bool _b_sel_yes = true;  // [YES] is the selected confirmation button
    uint32_t tick_last = 0;  // last spinner step
    uint8_t spin_step = 0;

    template <class T>
    ZVN_WidSet_Tabs(T* app, ZVNTERM::ITerm& term)
        : _tabs(16), _confirm(2), _pterm(&term), _ev(std::make_unique<ZVN_WidEv_Tab<T>>(app)) {
        _make_confirm_buttons();
    }

    // Appends a tab labelled /label\; the first one is entered at once.
    template <class T>
    void add(const wchar_t* label, void (T::*hndlr)(unsigned, unsigned)) {
        auto* ev = dynamic_cast<ZVN_WidEv_Tab<T>*>(_ev.get());
        if (!ev) return;
        _add_button(label);
        ev->_hndlrs.push_back(hndlr);
        if (ev->_hndlrs.length() == 1) ev->call_ev_tab_press(0);
    }

    // The owner's request for a tab, entered without confirmation.
    void request_tab(int i) { _tab_req = int8_t(i); }
    int current_tab() const { return _tab_cur; }
    bool is_confirming() const { return _b_confirming != 0; }

    void update_view();
    // Serves a pending request and the waiting key codes; true when a tab
    // change was requested or made in this call.
    bool check_events();

private:
    void _make_confirm_buttons();
    void _add_button(const wchar_t* label);
    void _spinner();
};

} // namespace ZVNCUI
