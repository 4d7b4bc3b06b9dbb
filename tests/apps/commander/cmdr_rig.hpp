#pragma once
// The commander against the simulated module on a fake adapter: the frames
// the module received, the port writes they took, the log pane's lines.
#include <string>
#include <vector>

#include "apps/commander/app_commander.hpp"
#include "tests/support/shell/module_rig.hpp"

namespace cmdrtest {

class CmdrRig : public termtest::TermRig {
protected:
    App_Commander& cmd() { return static_cast<App_Commander&>(*app); }

    void start_commander() {
        start<App_Commander>();
        step();
        mark();
    }
    // Tab i entered now (the request is served at the tab bar's check).
    void to_tab(int i) {
        cmd().request_tab(i);
        step();
        mark();
    }
    // Forgets what was sent so far.
    void mark() {
        sync();
        sent.clear();
        _writes_from = fake.calls().size();
    }
    // The frames the module received since mark(), each with its CR LF.
    std::vector<std::string> frames() const {
        std::vector<std::string> r;
        const std::string s = sent_text();
        for (size_t at = 0; at < s.size();) {
            size_t e = s.find("\r\n", at);
            e = e == std::string::npos ? s.size() : e + 2;
            r.push_back(s.substr(at, e - at));
            at = e;
        }
        return r;
    }
    // Port writes since mark().
    int writes() {
        int n = 0;
        const auto calls = fake.calls();
        for (size_t i = _writes_from; i < calls.size(); i++) n += calls[i].name == "FT_Write";
        return n;
    }
    // Keys typed, then passes until the button presses complete.
    void type(const std::vector<int>& codes) {
        for (int c : codes) ZVN::the_keyboard->push(c);
        step();
    }
    // Pointer code at the centre of a main-terminal display cell.
    int cell(uint8_t kind, int col, int row) {
        const auto& t = cmd()._trm_main;
        return ZVNCUI::mouse_code(kind, t.rect.x + t.text_x + col * t.pitch_w + t.pitch_w / 2,
                                  t.rect.y + t.text_y + row * t.pitch_h + t.pitch_h / 2);
    }
    // A click on a cell, run until the press reports (more than 300 ms).
    void click(int col, int row) {
        type({cell(ZVNCUI::MOUSE_L_DOWN, col, row), cell(ZVNCUI::MOUSE_L_UP, col, row)});
        steps(320);
    }

private:
    size_t _writes_from = 0;
};

} // namespace cmdrtest
