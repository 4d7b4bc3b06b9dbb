/*
 * Runs the SDL window. Each loop pass drains the events, serves pending requests and, when the
 * window is to be drawn, converts the marked LCD rows into a picture, uploads them to a texture
 * and presents the frame if something visible changed. Passes that present nothing turn, after a
 * while, into waits for an event. Rows are converted under gMutex_Render, while the SDL drawing
 * happens outside it. The SCREEN_ globals hold the picture's size and offset, which
 * refresh_entirescreen() works out anew from the window's actual size.
 */
#include "host/sdl2_main/zvn_app_core_sdl.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/lcd/zvn_lcd.hpp"
#include "core/utils/zvn_stream.hpp"
#include "core/utils/zvn_sys.hpp"
#include "host/linux_term/zvn_linux_console.hpp"
#include "host/linux_term/zvn_wrtcon.hpp"
#include "host/process/zvn_busy.hpp"
#include "host/process/zvn_main_state.hpp"
#include "host/process/zvn_png.hpp"
#include "host/sdl2_input/zvn_box_text.hpp"
#include "host/sdl2_main/zvn_window_events.hpp"
#include "host/sdl2_main/zvn_window_internal.hpp"
#include "host/serial/zvn_serial.hpp"

int SCREEN_WIDTH = ZVNSDL::LCD_W;
int SCREEN_HEIGHT = ZVNSDL::LCD_H;
int SCREEN_POS_X = 0;
int SCREEN_POS_Y = 0;

SDL_Window* g_sdl_window = nullptr;
SDL_Renderer* g_sdl_renderer = nullptr;
SDL_Surface* g_sdl_icon_surface = nullptr;
// The value SDL_RegisterEvents() gives on failure; while it stands, push_window_event() drops its
// events.
uint32_t g_sdl2_user_event_type = uint32_t(-1);

std::unique_ptr<app_core_sdl> the_app_core;

using namespace ZVNSDL;

namespace {

// Runs f with the draw colour set to opaque black, then restores it.
template <class F>
void s_with_black(F f) {
    Uint8 r, g, b, a;
    SDL_GetRenderDrawColor(g_sdl_renderer, &r, &g, &b, &a);
    SDL_SetRenderDrawColor(g_sdl_renderer, 0, 0, 0, 255);
    f();
    SDL_SetRenderDrawColor(g_sdl_renderer, r, g, b, a);
}

bool s_lock_render(std::unique_lock<std::timed_mutex>& lk) {
    lk = std::unique_lock<std::timed_mutex>(gMutex_Render, std::defer_lock);
    // The wait is bounded so that a long drawing cannot stall the window. When it runs out,
    // _copy_marked_rows() leaves the flags set and a later pass picks the rows up.
    if (lk.try_lock_for(std::chrono::milliseconds(RENDER_MUTEX_WAIT_MS))) return true;
    ZVN::WrtCon << "!";
    return false;
}

// Display i's area for windows (without panels where SDL knows them).
bool s_display_area(int i, Rect& r) {
    SDL_Rect d;
    // SDL gives a negative index for a window whose display it cannot find; that is refused here.
    if (i < 0 || (SDL_GetDisplayUsableBounds(i, &d) != 0 && SDL_GetDisplayBounds(i, &d) != 0)) return false;
    r = {d.x, d.y, d.w, d.h};
    return true;
}

} // namespace

std::vector<Rect> desktop_displays() {
    std::vector<Rect> r;
    Rect d;
    for (int i = 0; i < SDL_GetNumVideoDisplays(); i++)
        if (s_display_area(i, d)) r.push_back(d);
    return r;
}

Borders window_borders(SDL_Window* window) {
    Borders b = {0, 0, 0, 0};
    // Four zeros are treated like a failed query, so a framed window is not placed as if it had no
    // title bar.
    if (window && SDL_GetWindowBordersSize(window, &b.top, &b.left, &b.bottom, &b.right) == 0 &&
        (b.top || b.left || b.bottom || b.right))
        return b;
    return BORDERS_ASSUMED;
}

void push_window_event(int32_t code, void* data1, void* data2) {
    if (g_sdl2_user_event_type == uint32_t(-1)) return;
    SDL_Event ev;
    std::memset(&ev, 0, sizeof ev);
    ev.type = g_sdl2_user_event_type;
    ev.user.code = code;
    ev.user.data1 = data1;
    ev.user.data2 = data2;
    // SDL copies the event into its queue, so a local variable is enough.
    SDL_PushEvent(&ev);
}

// The trailing () zero both arrays, so no row counts as waiting for upload at first.
app_core_sdl::app_core_sdl()
    : _picture(new uint32_t[size_t(TEX_W) * TEX_H]()), _row_changed(new uint8_t[TEX_H]()) {
    if (const char* d = std::getenv("ZVN_TEST_SHOT")) _shot_dir = d;
}

app_core_sdl::~app_core_sdl() {
    ZVNSDL::the_serial_log.stop();
    // Textures before the renderer that made them.
    _help.release_textures();
    for (SDL_Texture** t : {&_tex_main, &_tex_overlay, &_tex_inputbox}) {
        if (*t) SDL_DestroyTexture(*t);
        *t = nullptr;
    }
    // Each pointer is tested and then cleared, which also covers a start-up that stopped halfway.
    // The window goes after its renderer, and SDL_Quit() comes last.
    if (g_sdl_icon_surface) SDL_FreeSurface(g_sdl_icon_surface);
    g_sdl_icon_surface = nullptr;
    if (g_sdl_renderer) SDL_DestroyRenderer(g_sdl_renderer);
    g_sdl_renderer = nullptr;
    if (g_sdl_window) SDL_DestroyWindow(g_sdl_window);
    g_sdl_window = nullptr;
    SDL_Quit();
}

void app_core_sdl::init_sdl() {
    SDL_RendererInfo info{};
    SDL_GetRendererInfo(g_sdl_renderer, &info);
    // convert_row() writes texels in this order and the main texture's format has to match it, or
    // red and blue would change places.
    _texel_order = texel_order_for(info.name);
    const uint32_t main_format = _texel_order == TEXEL_ABGR ? SDL_PIXELFORMAT_ABGR8888 : SDL_PIXELFORMAT_ARGB8888;
    struct {
        SDL_Texture** tex;
        uint32_t format;
        int w, h;
    } const made[] = {{&_tex_main, main_format, TEX_W, TEX_H},
                      {&_tex_overlay, SDL_PIXELFORMAT_RGBA8888, LCD_W, LCD_H},
                      {&_tex_inputbox, SDL_PIXELFORMAT_RGBA8888, 320, 32}};
    for (const auto& m : made) {
        *m.tex = SDL_CreateTexture(g_sdl_renderer, m.format, SDL_TEXTUREACCESS_STREAMING, m.w, m.h);
        if (!*m.tex) exit_err("SDL_CreateTexture()");
    }
    SDL_Rect r = {100, 100, 100, 100};
    SDL_SetTextInputRect(&r);
    SDL_StartTextInput();
    // The whole picture is converted on the first frame.
    ZVNARD::LcdScreen& lcd = M5.Lcd;
    for (int y = 0; y < lcd.height; y++) lcd.row_flags[y] = 1;
}

void app_core_sdl::init_sdl_sub() {
    _help.init_sdl_sub(g_sdl_renderer, ZVNSDL::PortPaneInfo::from_ports(ZVNSDL::the_serial_log.is_on()));
}

void app_core_sdl::update_help_screen() { _input.rebuild_help(); }

void app_core_sdl::render_help_screen() {
    _help.render_help_screen(g_sdl_renderer, _tex_overlay, screen_area(), g_enable_fade_effect);
}

void app_core_sdl::render_texte_box() { _help.render_texte_box(g_sdl_renderer, _tex_inputbox); }

// Later calls paint over earlier ones, so the buttons end up on top.
void app_core_sdl::_draw_overlays() {
    render_help_screen();
    render_texte_box();
    _help.render_buttons(g_sdl_renderer, screen_area(), g_enable_fade_effect);
}

ZVNSDL::ScreenArea app_core_sdl::screen_area() {
    return ZVNSDL::ScreenArea{SCREEN_WIDTH, SCREEN_HEIGHT, SCREEN_POS_X, SCREEN_POS_Y};
}

void app_core_sdl::window_pixels(int& w, int& h) {
    w = h = 0;
    if (g_sdl_window) SDL_GetWindowSize(g_sdl_window, &w, &h);
}

bool app_core_sdl::fade_enabled() { return g_enable_fade_effect; }

// Only raises the flag; the loop ends at the start of a later pass, once _exit is done.
void app_core_sdl::request_quit() { g_quit_sdl_loop = true; }

void show_message_box(Uint32 flags, const char* title, const char* text) {
    // The X11 driver forks to show the box and waits for the child: a quit
    // meanwhile ends the program through its watchdog, and the child with it.
    ForkedChildEndsWithProgram tied;
    // The wrapped string is a temporary that lives until the end of this statement, so its c_str()
    // stays valid while the box is open.
    SDL_ShowSimpleMessageBox(flags, title, ZVNSDL::box_wrapped(text).c_str(), g_sdl_window);
}

void app_core_sdl::info_box(const char* text) {
    show_message_box(SDL_MESSAGEBOX_INFORMATION, ZVNSDL::InputEvents::INFO_TITLE, text);
}

void app_core_sdl::loop() {
    while (loop_pass()) {
    }
}

bool app_core_sdl::loop_pass() {
    if (_exit.done(g_quit_sdl_loop)) return false;
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) handle_sdl_event(ev);
    _apply_cursor_request();
    _input.main_pass();
    if (_on_pass) _on_pass();

    // A pass that draws is paced from its own start, one that does not from the end of the pass
    // before.
    uint32_t pace_from = _last_present_tick;
    bool presented = false;
    if (should_render(_focused, _minimised, _unfocused_count)) {
        pace_from = SDL_GetTicks();
        const int handle = Serial2.get_handle();
        if (handle != _last_port_handle) { // the overlay's help text follows the port
            _last_port_handle = handle;
            update_help_screen();
        }
        _help.refresh_consoles();
        presented = _render_pass();
    }
    // A renderer may claim vertical sync and still return at once (the
    // software and dummy ones do), and a pass that presents nothing does
    // not wait for it: a pass never takes less than ~15 ms.
    if (!_wait_quietly(presented)) {
        const int d = idle_delay_ms(pace_from, SDL_GetTicks());
        if (d > 0) SDL_Delay(uint32_t(d));
    }
    _last_present_tick = SDL_GetTicks();

    const bool quit = g_quit_sdl_loop;
    // Read before pass_end(), which may move the countdown. A countdown already running gets its
    // text written bare and refreshed at once; otherwise the text starts on a new line.
    const int before = _exit.countdown;
    const char* text = _exit.pass_end(quit, g_enable_fade_effect);
    if (before >= 0) {
        con_screen << text;
        con_screen.refresh();
    } else if (*text) {
        con_screen << ZVN::crlf << text;
    }
    return true;
}

bool app_core_sdl::_wait_quietly(bool presented) {
    // Counts the passes in a row that presented nothing, held at QUIET_PASSES; a presented frame
    // sets it back to 0.
    _quiet_passes = presented ? 0 : std::min(_quiet_passes + 1, QUIET_PASSES);
    const int wait =
        quiet_wait_ms(_quiet_passes, _minimised, g_app_busy, g_quit_sdl_loop || _exit.countdown >= 0);
    if (wait == 0) return false;
    // Rows not drawn yet (unfocused) or a pass drawing: keep the pace.
    if (!_minimised && !arm_wait_for_rows()) return false;
    SDL_Event ev;
    const bool got = SDL_WaitEventTimeout(&ev, wait) == 1;
    // The wait is over, so rows marked from here on need no wake event; the next pass looks at
    // them anyway.
    _waiting_for_rows = false;
    // The wait took this event off the queue, so it would be lost if it were not handled here.
    if (got) handle_sdl_event(ev);
    return true;
}

bool app_core_sdl::arm_wait_for_rows() {
    // Does not wait: if the lock is taken, a drawing may be under way and the caller keeps its
    // pace. Testing the rows and raising the flag under the lock leaves no gap for a drawer that
    // holds it too: either the test sees its rows, or its call to wake_for_marked_rows() sees the
    // flag.
    std::unique_lock<std::timed_mutex> lk(gMutex_Render, std::try_to_lock);
    if (!lk.owns_lock() || M5.Lcd.any_row_changed()) return false;
    _waiting_for_rows = true;
    return true;
}

void app_core_sdl::wake_for_marked_rows() {
    if (!_waiting_for_rows || !M5.Lcd.any_row_changed()) return;
    // exchange() lets one caller alone push the event for a wait, however many rows are marked
    // meanwhile.
    if (_waiting_for_rows.exchange(false)) push_window_event(EV_WAKE, nullptr, nullptr);
}

// The caller holds gMutex_Render. Returns the number of LCD rows converted, not of texture rows.
int app_core_sdl::_render_main_screen_copy_buffer() {
    ZVNARD::LcdScreen& lcd = M5.Lcd;
    int n = 0;
    const int rows = lcd.height < LCD_H ? lcd.height : LCD_H;
    for (int y = 0; y < rows; y++) {
        if (!lcd.is_row_changed(y)) continue;
        lcd.clear_row_flag(y);
        int nr = 0;
        // One LCD row can fill several texture rows: convert_row() returns the first and puts
        // their number in nr. With 40 returned and nr at 2, rows 40 and 41 are marked for upload.
        const int ty = convert_row(_render_method, lcd, y, _picture.get(), TEX_W, &nr, _texel_order);
        for (int i = 0; i < nr; i++) _row_changed[ty + i] = 1;
        n++;
    }
    return n;
}

// Joins neighbouring changed rows into one upload: with rows 3, 4 and 5 marked, y is 3 and e stops
// at 6, which gives a rectangle 3 rows high.
void app_core_sdl::_upload_changed_rows() {
    for (int y = 0; y < TEX_H;) {
        if (!_row_changed[y]) {
            y++;
            continue;
        }
        int e = y;
        while (e < TEX_H && _row_changed[e]) _row_changed[e++] = 0;
        SDL_Rect r = {0, y, TEX_W, e - y};
        // The pitch is a whole picture row in bytes, four for each uint32_t texel.
        SDL_UpdateTexture(_tex_main, &r, _picture.get() + size_t(y) * TEX_W, TEX_W * 4);
        y = e;
    }
}

// Returns 0 as well when the program is busy or the lock was not had in time. No frame is kept
// then, so _render_pass() asks for it again in the next pass.
int app_core_sdl::_copy_marked_rows(bool keep_frame) {
    if (g_app_busy) return 0; // the picture stays as it is
    std::unique_lock<std::timed_mutex> lk;
    if (!s_lock_render(lk)) return 0;
    const int n = _render_main_screen_copy_buffer();
    if (keep_frame) {
        const ZVNARD::LcdScreen& lcd = M5.Lcd;
        // Copied under the same lock as the rows, so the kept frame shows the same state as the
        // converted picture.
        _shot_frame.reset(new uint8_t[size_t(LCD_W) * LCD_H * 3]);
        for (int y = 0; y < LCD_H; y++)
            for (int x = 0; x < LCD_W; x++) {
                const ZVNARD::RGBA& p = lcd.pixel(x, y);
                uint8_t* o = &_shot_frame[(size_t(y) * LCD_W + x) * 3];
                o[0] = p.r, o[1] = p.g, o[2] = p.b;
            }
    }
    return n;
}

void app_core_sdl::_draw_main(int brightness) {
    _upload_changed_rows();
    SDL_SetRenderTarget(g_sdl_renderer, nullptr);
    // SDL multiplies each channel by this value over 255: at a brightness of 128, a channel of 200
    // is shown as about 100.
    SDL_SetTextureColorMod(_tex_main, Uint8(brightness), Uint8(brightness), Uint8(brightness));
    const Rect s = source_rect(_render_method);
    SDL_Rect src = {s.x, s.y, s.w, s.h};
    SDL_Rect dst = {0, 0, SCREEN_WIDTH, SCREEN_HEIGHT};
    SDL_RenderCopy(g_sdl_renderer, _tex_main, &src, &dst);
}

int app_core_sdl::_next_brightness(bool unfocused) {
    return _bright.next(unfocused, _exit.countdown, screen_busy_long(ZVNSYS::u32GetTick_ms()));
}

void app_core_sdl::render_main_screen(bool unfocused) {
    _copy_marked_rows(false);
    _draw_main(_next_brightness(unfocused));
}

bool app_core_sdl::_render_pass() {
    _render_passes++;
    const bool shot_due = !_shot_dir.empty() && !_shot_done && !_shot_frame && _render_passes >= SHOT_AFTER_PASSES;
    // Comes before the decision to draw, because the number of rows copied is part of it.
    const int rows = _copy_marked_rows(shot_due);
    // What the look of the window depends on apart from the rows. The overlays are drawn only with
    // the focus, so without it their state counts as 0 and cannot force a frame.
    const FrameState now{_next_brightness(!_focused), _render_method, _fullscreen_mode, SCREEN_WIDTH, SCREEN_HEIGHT,
                         SCREEN_POS_X, SCREEN_POS_Y, _focused ? _help.shown_state() : 0u};
    // A kept screenshot frame also forces drawing, as the window picture is read back from a drawn
    // frame.
    const bool changed = rows > 0 || _force_frame || _shot_frame || !(now == _last_frame) || (_focused && _help.changing());
    if (!changed) return false;
    _force_frame = false;
    _last_frame = now;
    // An offset picture leaves bars that _draw_main() does not paint. They are cleared for each
    // frame, since SDL does not promise what the back buffer holds after a present.
    if (_fullscreen_mode != 0 && (SCREEN_POS_X != 0 || SCREEN_POS_Y != 0))
        s_with_black([] { SDL_RenderClear(g_sdl_renderer); });
    _draw_main(now.brightness);
    if (_focused) _draw_overlays();
    // Has to come before the present, after which the pixels can no longer be relied on.
    _take_screenshot_if_asked();
    SDL_RenderPresent(g_sdl_renderer);
    _presented_frames++;
    return true;
}

void app_core_sdl::_take_screenshot_if_asked() {
    if (!_shot_frame || _shot_done) return;
    // Set before anything can fail, so the shot is tried once only.
    _shot_done = true;
    const int w = SCREEN_WIDTH, h = SCREEN_HEIGHT;
    std::unique_ptr<uint8_t[]> px(new uint8_t[size_t(w) * h * 3]);
    if (SDL_RenderReadPixels(g_sdl_renderer, nullptr, SDL_PIXELFORMAT_RGB24, px.get(), w * 3) != 0) return;
    write_png_rgb(_shot_dir + "/window.png", w, h, px.get());
    write_png_rgb(_shot_dir + "/frame.png", LCD_W, LCD_H, _shot_frame.get());
    _shot_frame.reset();
    if (std::FILE* f = std::fopen((_shot_dir + "/shot.txt").c_str(), "w")) {
        std::fprintf(f, "method %d\n", _render_method);
        std::fclose(f);
    }
}

void app_core_sdl::_apply_cursor_request() {
    // A negative value means that no request is waiting.
    const int r = _take_cursor_request();
    if (r >= 0) SDL_ShowCursor(r ? SDL_ENABLE : SDL_DISABLE);
}

// Also the step that makes a new size, method or full-screen mode take effect: the callers set
// their fields first, and the geometry is then computed from them.
void app_core_sdl::refresh_entirescreen() {
    s_with_black([] {
        SDL_RenderClear(g_sdl_renderer);
        SDL_RenderPresent(g_sdl_renderer);
    });
    int w = 0, h = 0;
    // Read back rather than assumed, because the window manager may have given another size than
    // the one asked for.
    SDL_GetWindowSize(g_sdl_window, &w, &h);
    const Geometry g = compute_geometry(_fullscreen_mode, _size_index, w, h);
    SCREEN_WIDTH = g.screen_w;
    SCREEN_HEIGHT = g.screen_h;
    SDL_Rect vp = {g.viewport.x, g.viewport.y, g.viewport.w, g.viewport.h};
    SDL_RenderSetViewport(g_sdl_renderer, &vp);
    SCREEN_POS_X = vp.x;
    SCREEN_POS_Y = vp.y;
    std::unique_lock<std::timed_mutex> lk;
    if (s_lock_render(lk)) {
        ZVNARD::LcdScreen& lcd = M5.Lcd;
        // The place of a row in the picture can depend on the render method, so all rows are
        // converted again.
        for (int y = 0; y < lcd.height; y++) lcd.row_flags[y] = 1;
    }
    _help.mark_all();
    _force_frame = true; // also while busy, when no row is copied
}

void app_core_sdl::_apply_size(int n) {
    _size_index = n;
    const Size s = window_size(n);
    SCREEN_WIDTH = s.w;
    SCREEN_HEIGHT = s.h;
    if (_fullscreen_mode == 0) {
        // The window stays on its display where it fits; a larger size
        // shows its top left corner (title bar) there.
        int x = 0, y = 0;
        SDL_GetWindowPosition(g_sdl_window, &x, &y);
        Rect d;
        // Without a known display the window is resized where it stands.
        if (s_display_area(SDL_GetWindowDisplayIndex(g_sdl_window), d)) {
            // The place is worked out for the new size, borders included, before that size is set.
            const Point p = place_window(x, y, s.w, s.h, window_borders(g_sdl_window), {d});
            if (p != Point{x, y}) SDL_SetWindowPosition(g_sdl_window, p.x, p.y);
        }
    }
    SDL_SetWindowSize(g_sdl_window, s.w, s.h);
    refresh_entirescreen();
}

void app_core_sdl::set_size_index(int n) {
    n = clamp_size_index(n);
    // The present size is left alone here, while next_size() applies its result without comparing.
    if (n != _size_index) _apply_size(n);
}

void app_core_sdl::next_size() { _apply_size(next_size_index(_size_index)); }

void app_core_sdl::set_render_method(int m) {
    _render_method = clamp_render_method(m);
    // The method decides which part of the texture is shown, so the frame has to be built anew.
    refresh_entirescreen();
}

void app_core_sdl::next_render_method() {
    _render_method = ZVNSDL::next_render_method(_render_method);
    refresh_entirescreen();
}

void app_core_sdl::toggle_fullscreen(bool stretched) {
    // Any full-screen mode leads back to the window first: asking for the stretched mode (2) while
    // in mode 1 ends full screen instead of switching.
    if (_fullscreen_mode != 0) {
        SDL_SetWindowFullscreen(g_sdl_window, 0);
        _fullscreen_mode = 0;
    } else {
        _fullscreen_mode = stretched ? 2 : 1;
        SDL_SetWindowFullscreen(g_sdl_window, SDL_WINDOW_FULLSCREEN);
    }
    refresh_entirescreen();
}

void app_core_sdl::leave_fullscreen() {
    if (_fullscreen_mode == 0) return;
    SDL_SetWindowFullscreen(g_sdl_window, 0);
    _fullscreen_mode = 0;
}

void app_core_sdl::on_focus_gained() {
    _focused = 1;
    // The screen saver is held off only while the window has the focus.
    SDL_DisableScreenSaver();
}

void app_core_sdl::on_focus_lost() {
    _focused = 0;
    SDL_EnableScreenSaver();
}

void app_core_sdl::handle_window_event(const SDL_WindowEvent& ev) {
    const Uint8 e = ev.event;
    // The window's contents may be gone after an expose, so everything is drawn again.
    if (e == SDL_WINDOWEVENT_EXPOSED) refresh_entirescreen();
    if (e == SDL_WINDOWEVENT_FOCUS_GAINED) on_focus_gained();
    if (e == SDL_WINDOWEVENT_FOCUS_LOST) on_focus_lost();
    if (e == SDL_WINDOWEVENT_MINIMIZED || e == SDL_WINDOWEVENT_HIDDEN) _minimised = 1;
    // An expose counts as visible too, so drawing resumes even if no restore event comes.
    if (e == SDL_WINDOWEVENT_SHOWN || e == SDL_WINDOWEVENT_EXPOSED || e == SDL_WINDOWEVENT_RESTORED) _minimised = 0;
    if (e == SDL_WINDOWEVENT_CLOSE) g_quit_sdl_loop = true;
}

void app_core_sdl::handle_user_event(const SDL_UserEvent& ev) {
    // The code packs a kind in its top byte, sign bit left out, and a value in the low 24 bits:
    // 0x02000003 splits into kind 0x02000000 and value 3.
    const int32_t kind = ev.code & 0x7F000000;
    const int32_t value = ev.code & 0x00FFFFFF;
    if (kind == EV_SET_SIZE) set_size_index(value);
    else if (kind == EV_SET_METHOD) set_render_method(value);
}

void app_core_sdl::handle_sdl_event(const SDL_Event& ev) {
    // A wake event comes from the program itself and leaves the quiet count alone. Any other event
    // starts the count again and is reported through _on_input.
    if (ev.type != g_sdl2_user_event_type || ev.user.code != EV_WAKE) {
        _quiet_passes = 0;
        if (_on_input) _on_input();
    }
    if (ev.type == SDL_QUIT) g_quit_sdl_loop = true;
    if (ev.type == g_sdl2_user_event_type) {
        handle_user_event(ev.user);
        // User events end here and do not reach the input handling.
        return;
    }
    if (ev.type == SDL_WINDOWEVENT) handle_window_event(ev.window);
    _input.handle(ev);
}
