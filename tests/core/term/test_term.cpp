#include <gtest/gtest.h>

#include "core/term/zvn_term_null.hpp"

using ZVNTERM::GChar;
using ZVNTERM::ITermNull;

namespace {

TEST(Term, EightyNarrowCharactersThenWrap) {
    ITermNull t(80, 4);
    for (int i = 0; i < 80; i++) t << "x";
    EXPECT_EQ(t.line(0).length(), 80u);
    EXPECT_EQ(t.cursor_col(), 79);
    EXPECT_TRUE(t.has_pending());
    t << "y";
    EXPECT_EQ(t.line(0)[79], (GChar{'_', 9}));
    EXPECT_EQ(t.row_text(1), L"xy");
    EXPECT_EQ(t.cursor_row(), 1);
    EXPECT_EQ(t.cursor_col(), 2);
}

} // namespace
