#pragma once
// A terminal that records every character written to it, with cell
// coordinates for pointer positions, and a fixture on the virtual clock
// with an empty key queue.
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/cui/zvn_keyinput.hpp"
#include "core/term/zvn_term_null.hpp"
#include "core/utils/zvn_sys.hpp"

namespace cuitest {

// A pointer code at a cell (the recording terminal maps pixels to cells 1:1).
constexpr int M(uint8_t kind, int col, int row) { return ZVNCUI::mouse_code(kind, col, row); }

class RecTerm : public ZVNTERM::ITermNull {
public:
    std::wstring out; // everything written, bytes and wide characters alike

    RecTerm(uint8_t cols, uint8_t rows) : ITermNull(cols, rows) {}
    ZVN::IStreamOut& operator()(char c) override {
        out.push_back(wchar_t(uint8_t(c)));
        return ITermNull::operator()(c);
    }
    ZVN::IStreamOut& write_w(wchar_t c) override {
        out.push_back(c);
        return ITermNull::write_w(c);
    }
    // A pointer position is a cell position; outside the screen is outside.
    ZVNTERM::TermCoord get_term_coord_from_screen(short x, short y) override {
        return {x, y, x >= 0 && y >= 0 && x < cols() && y < rows()};
    }
    std::wstring take() {
        std::wstring s;
        s.swap(out);
        return s;
    }
    // Cell text of a row from a column (empty cells read as nothing).
    std::wstring text(int row, int col = 0, int n = 999) const {
        std::wstring s;
        const ZVNTERM::GBuffer& l = line(row);
        for (int c = col; c < int(l.length()) && c < col + n; c++)
            if (l[c].chr) s.push_back(wchar_t(l[c].chr));
        return s;
    }
    uint16_t attr_at(int row, int col) const { return line(row)[col].attr; }
    // Text by display columns: the cells that start in [dcol, dcol + n).
    std::wstring cols_text(int row, int dcol, int n) const {
        std::wstring s;
        const ZVNTERM::GBuffer& l = line(row);
        int x = 0;
        for (uint32_t c = 0; c < l.length(); c++) {
            if (x >= dcol && x < dcol + n && l[int(c)].chr) s.push_back(wchar_t(l[int(c)].chr));
            x += l[int(c)].width();
        }
        return s;
    }
};

class CuiTest : public ::testing::Test {
protected:
    void SetUp() override {
        ZVNSYS::TestClock::enable(1000);
        ZVN::the_keyboard = &keys;
    }
    void TearDown() override {
        ZVN::the_keyboard = &ZVN::the_sys_keyboard;
        ZVNSYS::TestClock::disable();
    }
    void advance(uint32_t ms) { ZVNSYS::TestClock::advance(ms); }
    // Takes the codes left in the queue.
    std::vector<int> queue_left() {
        std::vector<int> v;
        for (int c; (c = keys.get_a_byte()) != -1;) v.push_back(c);
        return v;
    }
    void push(std::initializer_list<int> codes) {
        for (int c : codes) keys.push(c);
    }

    ZVNCUI::KeyInput keys{64};
};

} // namespace cuitest
