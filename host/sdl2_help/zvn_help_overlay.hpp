#pragma once
// The help overlay (operations, serial ports and the description of the
// Alt key held), the text-composition box and the four on-screen buttons,
// drawn over the emulated screen while the window has focus.
#include <SDL2/SDL.h>

#include <memory>

#include "core/lcd/zvn_lcd.hpp"
#include "core/lcd/zvn_m5console.hpp"
#include "core/utils/zvn_stream.hpp"
#include "host/sdl2_help/zvn_screen_area.hpp"
#include "host/sdl2_help/zvn_wid_button.hpp"

namespace ZVNSDL {

// What the port pane shows: the port list, the open port and the log.
struct PortPaneInfo {
    static constexpr int MAX_ENTRIES = 8;
    int count = 0;
    char label[MAX_ENTRIES][32] = {};
    char devname[MAX_ENTRIES][32] = {};
    bool open = false;
    char open_name[32] = {};
    bool log_on = false;
    bool log_failed = false; // stopped by a failed write

    // From Serial2 and a snapshot of the port list.
    static PortPaneInfo from_ports(bool log_on);
};

// Writes the port pane's text.
void write_port_pane(ZVN::IStreamOut& out, const PortPaneInfo& info);
// Writes the operations pane's text.
void write_operations_pane(ZVN::IStreamOut& out);
// Registers the overlay's fonts 128 to 131.
void register_overlay_fonts();

class HelpOverlay {
public:
    enum { BTN_CLOSE = 0, BTN_A = 1, BTN_B = 2, BTN_C = 3, BTN_COUNT = 4 };
    static constexpr int INPUTBOX_W = 320;
    static constexpr int INPUTBOX_H = 32;

    // 0 hidden, 1 shown while Alt is held, 2 shown by the hot corner,
    // -7 .. -1 fading out.
    int overlay_state = 0;
    int alt_held = 0;
    // 0 hidden, 1 composing, -31 .. -1 fading out.
    int inputbox_state = 0;
    int inputbox_len = 0;

    ZVNARD::M5Stack dev_overlay;
    ZVNARD::M5Stack dev_inputbox;
    ZVNARD::ZVNTerm_M5_Console con_ops;
    ZVNARD::ZVNTerm_M5_Console con_ports;
    ZVNARD::ZVNTerm_M5_Console con_desc;
    ZVNARD::ZVNTerm_M5_Console con_inputbox;
    // Close, A, B, C.
    std::unique_ptr<zvn_wid_button> buttons[BTN_COUNT];

    HelpOverlay();

    // Fonts, consoles and buttons (renderer may be null: no textures),
    // then the first help text.
    void init_sdl_sub(SDL_Renderer* renderer, const PortPaneInfo& ports);
    // Rewrites the port pane; the first call also writes the operations pane.
    void update_help_screen(const PortPaneInfo& ports);
    // Clears the description pane and writes the text.
    void update_help_desc(const wchar_t* text);

    // Overlay states.
    void show_by_alt() { overlay_state = 1; alt_held = 1; }
    void show_by_hover() { if (overlay_state != 1) overlay_state = 2; }
    void start_fade(bool fade_on) { overlay_state = overlay_fade_start(fade_on); }
    bool is_shown() const { return overlay_state > 0; }

    // The text-composition box: the text being composed, or the committed text.
    void inputbox_composing(const char* utf8, int length);
    void inputbox_committed(const char* utf8);

    // Draws the four consoles into their devices.
    void refresh_consoles();
    // Destroys the buttons' textures (before their renderer goes).
    void release_textures();
    // Marks every row of both devices and redraws the buttons.
    void mark_all();

    // Drawing, each focused rendering pass, in this order.
    void render_help_screen(SDL_Renderer* renderer, SDL_Texture* tex, const ScreenArea& area, bool fade_on);
    void render_texte_box(SDL_Renderer* renderer, SDL_Texture* tex);
    void render_buttons(SDL_Renderer* renderer, const ScreenArea& area, bool fade_on);

    // Offers an event to the buttons in the order close, A, B, C; true when
    // one took it.
    bool offer_to_buttons(const SDL_Event& ev, const ScreenArea& area);

    // What the pieces show (overlay, input box, each button and its look),
    // packed so that two frames can be compared.
    uint32_t shown_state() const;
    // True while a shown piece changes from frame to frame (a fade runs) or
    // its picture changed since it was last drawn.
    bool changing() const;

    // Steps of the drawing that need no renderer: the state after a frame.
    static int next_overlay_state(int state) { return state < 0 ? state + 1 : state; }

private:
    bool _ops_written = false;
};

// Uploads the changed rows of a device into a streaming RGBA8888 texture of
// its size and clears their marks; returns the rows uploaded.
int upload_changed_rows(ZVNARD::LcdScreen& screen, SDL_Texture* tex);

} // namespace ZVNSDL
