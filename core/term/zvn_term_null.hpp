#pragma once
// A terminal that draws nothing: for tests and for code that only needs the
// model. refresh() records what it would have drawn, then clears the marks.
#include <string>

#include "core/term/zvn_term.hpp"

namespace ZVNTERM {

class ITermNull : public ITerm {
public:
    int refresh_count = 0;      // refreshes that ran while visible
    uint64_t last_dirty = 0;    // dirty rows seen by the last of them
    uint8_t last_req = 0;       // refresh requests seen by the last of them

    ITermNull(uint8_t max_cols, uint8_t max_rows) : ITerm(max_cols, max_rows) {}

    void refresh() override {
        if (!visible) return;
        refresh_count++;
        last_dirty = dirty;
        last_req = refresh_req;
        clear_dirty();
    }

    // The cells of a screen row as text (empty cells as '\0').
    std::wstring row_text(int row) const {
        std::wstring s;
        for (const GChar& g : line(row)) s.push_back(wchar_t(g.chr));
        return s;
    }
};

} // namespace ZVNTERM
