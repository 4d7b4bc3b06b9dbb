#pragma once
// Pieces the serial terminal and the interactive-settings screen share:
// colours, key-to-byte mapping, "+++", the zoomed view, paced refresh and
// the font swap that keeps the screen's text.
#include <cstdint>
#include <initializer_list>

#include "core/lcd/zvn_m5console.hpp"
#include "host/serial/zvn_port_error.hpp"

namespace ZVNTRM {

// RGB565 colour table of the main terminals, by SGR colour number.
extern const uint16_t COLTBL_MAIN[8];

// Keys that go to the module as they are: bytes 0-26 and 28-127 as one byte,
// arrows as ANSI cursor sequences. True when the key was sent.
bool send_key_to_module(int key);

// The module's "+++": three '+' 400 ms apart (the pass blocks 800 ms).
void send_plus3();

// The port's baud rate and the rate a module reset returns it to. A rate
// the open port does not take (a tty: its table only) leaves the port at
// the rate it had and is said once on the console, what happened and what
// to do each a line for the person (ZVN::say_on_console): the words for
// the screen, none when the rate was taken.
ZVN::PortWords use_baud(int baud);

// Such words on a terminal, broken between words: what happened, a blank
// line (blank_line), what to do; in yellow, the line ended.
void write_refused_baud(ZVNTERM::ITerm& t, const ZVN::PortWords& w, bool blank_line);

// Visible range [lo, hi) of the cursor's pixel position on one axis, with
// the view not shifted and shifted, and the view offset when shifted.
struct ZoomAxis {
    int lo0, hi0, lo1, hi1;
    int16_t offset;
};

// View control of a zoomed terminal: arrows toggle the shift flags and are
// consumed (-1); -1 passes; any other key lets the view follow the cursor.
// force clears both flags first. Sets changed when force was set or a flag
// changed; the caller moves the view then.
int zoom_view_key(int key, bool force, bool& ix, bool& iy, const ZVNARD::ZVNTerm_M5_Console& t,
                  const ZoomAxis& ax, const ZoomAxis& ay, bool& changed);

// Moves the terminal into a new drawing area and font, keeping its cells:
// the screen is saved (scratch cells), the area set with a view of its full
// size, the current font refitted, the view set to view_w x view_h, the new
// font set asked for cols x rows, then the screen put back; the next full
// repaint clears the whole view.
void refit_keeping_text(ZVNARD::ZVNTerm_M5_Console& t, int scratch_cells, ZVNARD::Rect area, uint16_t view_w,
                        uint16_t view_h, uint8_t font, uint8_t cols, uint8_t rows);

// Paced refresh: runs only when more than 32 ms passed since last_ms. By the
// countdown: 0 refreshes the main terminal then the others, 2 skips a pass
// (countdown 1), 1 repaints every line of the main terminal (countdown 0).
void paced_refresh(uint32_t& last_ms, int& countdown, ZVNTERM::ITerm& main,
                   std::initializer_list<ZVNTERM::ITerm*> others);

// Clears a terminal, writes a text and repaints it.
void write_fresh(ZVNTERM::ITerm& t, const wchar_t* text);

} // namespace ZVNTRM
