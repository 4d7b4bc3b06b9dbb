#pragma once
// Texts of ours put into a pane so that they show whole: broken into rows
// by write_wrapped in a scratch model as wide as the pane, then copied onto
// the pane from the cursor down to its last row. The pane never scrolls for
// them, and the terminal holds no character back at a row's end: a wide
// character that would start in the last column begins the next row.
#include "core/term/zvn_term.hpp"

namespace ZVNTERM {

// Text in the terminal's current attribute; its escape sequences take no
// cell and reach the terminal where they stand (attributes: what one sets
// holds from there). A line end (LF, or CR LF) begins a row. A text too
// long for the rows left takes the last of them up to its width and no
// further; the cursor ends after the text.
void write_pane_text(ITerm& t, const char* utf8);
void write_pane_text(ITerm& t, const wchar_t* text);

} // namespace ZVNTERM
