/*
 * Runs an overlay button as a small state machine driven by events, rendered frames and a one-shot
 * SDL timer. update passes an event to update_core, which changes look, active and fade, draws the
 * label into the button's own console and leaves a click or long press in action until take_action
 * collects it. render_sdl paints changed console rows into a texture, blends it over the screen
 * and steps fade down once a call. The timer callback runs on SDL's timer thread and sets fade
 * back to 0, so look, active and fade are atomics.
 */
#include "host/sdl2_help/zvn_wid_button.hpp"

#include "core/term/zvn_term.hpp"

zvn_wid_button::TimerStarter zvn_wid_button::timer_starter = SDL_AddTimer;

namespace {
constexpr uint16_t LABEL_FG = 0xFFDF;
constexpr uint16_t LABEL_BG = 0x0208;
// A release can never again be measured against a press moved this far.
constexpr uint32_t PRESS_TIME_RETIRE = 86400000;

// Mouse events for finger events, at the finger's point of a window of
// (2 x + w) x (2 y + h).
bool as_mouse_event(const SDL_Event& in, const ZVNSDL::ScreenArea& a, SDL_Event& out) {
    Uint32 type;
    switch (in.type) {
    case SDL_FINGERDOWN: type = SDL_MOUSEBUTTONDOWN; break;
    case SDL_FINGERUP: type = SDL_MOUSEBUTTONUP; break;
    case SDL_FINGERMOTION: type = SDL_MOUSEMOTION; break;
    default: return false;
    }
    out = SDL_Event{};
    // SDL gives a finger position as a fraction of the window, and the margin a.x lies on both
    // sides: with x 80 and w 640 the window is 800 wide, and 0.5 gives 400.
    const int x = int(float(2 * a.x + a.w) * in.tfinger.x);
    const int y = int(float(2 * a.y + a.h) * in.tfinger.y);
    if (type == SDL_MOUSEMOTION) {
        out.motion.type = type;
        out.motion.timestamp = in.tfinger.timestamp;
        out.motion.x = x;
        out.motion.y = y;
    } else {
        out.button.type = type;
        out.button.timestamp = in.tfinger.timestamp;
        out.button.button = SDL_BUTTON_LEFT;
        out.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        out.button.clicks = 1;
        out.button.x = x;
        out.button.y = y;
    }
    return true;
}
} // namespace

// A null text becomes an empty label. con takes the address of dev, so dev has to stay declared
// before con in the class.
zvn_wid_button::zvn_wid_button(const wchar_t* text, SDL_Rect r)
    : label(text ? text : L""), dev(r.w, r.h),
      con(32, 1, ZVNARD::Rect{0, 0, uint16_t(r.w), uint16_t(r.h)}, &dev), rect(r) {
    con.set_color(ZVNARD::COLOR_WHITE, ZVNARD::COLOR_BLACK);
}

zvn_wid_button::~zvn_wid_button() {
    // A pending timer must not reach a destroyed button.
    if (timer) SDL_RemoveTimer(timer);
    if (tex) SDL_DestroyTexture(tex);
}

int zvn_wid_button::label_columns() const {
    int n = 0;
    for (wchar_t c : label) n += ZVNTERM::char_width(uint32_t(c));
    return n;
}

void zvn_wid_button::setup(SDL_Renderer* renderer) {
    int cols = label_columns();
    // Kept within 1..32: an empty label would give 0 columns, and 32 is the width con was built
    // with.
    if (cols < 1) cols = 1;
    con.set_font(FONT_ID, uint8_t(cols > 32 ? 32 : cols), 1);
    con.cursor_mode = ZVNTERM::ITerm::CURSOR_HIDDEN;
    con.set_color(LABEL_FG, LABEL_BG);
    redraw(false);
    // A render target, because render_sdl paints it point by point. An existing texture is kept,
    // so a second call makes no other.
    if (renderer && !tex)
        tex = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGBA8888, SDL_TEXTUREACCESS_TARGET, rect.w, rect.h);
    needs_redraw = true;
}

bool zvn_wid_button::is_over(int x, int y, const ZVNSDL::ScreenArea& a) const {
    // Scaled in integers: in an area 1280 wide at x 0, a rect with x 600 and w 40 reaches from
    // 1200 to 1280.
    const int l = a.x + a.w * rect.x / 640, r = a.x + a.w * (rect.x + rect.w) / 640;
    const int t = a.y + a.h * rect.y / 480, b = a.y + a.h * (rect.y + rect.h) / 480;
    return l <= x && x <= r && t <= y && y <= b;
}

bool zvn_wid_button::update(const SDL_Event& ev, const ZVNSDL::ScreenArea& area) {
    SDL_Event m;
    const SDL_Event& e = as_mouse_event(ev, area, m) ? m : ev;
    // redraw(false) does not mark the texture stale for an ordinary change of look, so the change
    // is found by comparing before and after.
    const int before = look.load();
    const bool taken = update_core(e, area);
    if (look.load() != before) needs_redraw = true;
    return taken;
}

bool zvn_wid_button::update_core(const SDL_Event& ev, const ZVNSDL::ScreenArea& area) {
    if (fade.load() != 0) return false;
    const bool motion = ev.type == SDL_MOUSEMOTION;
    const bool press = ev.type == SDL_MOUSEBUTTONDOWN;
    if (motion || press) {
        const int x = motion ? ev.motion.x : ev.button.x;
        const int y = motion ? ev.motion.y : ev.button.y;
        if (is_over(x, y, area)) {
            if (press) {
                look = LOOK_PRESSED;
                press_time = ev.button.timestamp;
            } else if (look.load() != LOOK_PRESSED) {
                // A move during a press keeps the pressed look, which the release needs to count.
                look = LOOK_HOVER;
            }
            active = 1;
            redraw(false);
            return true;
        }
        // Leaving also drops a press: the look is normal again, so a release after coming back is
        // no click.
        if (active.load()) {
            fade = FADE_LEAVE;
            start_timer1();
            look = LOOK_NORMAL;
            active = 0;
        }
        return false;
    }
    // An action not yet collected blocks the next one, so it is not overwritten.
    if (ev.type == SDL_MOUSEBUTTONUP && is_over(ev.button.x, ev.button.y, area) && look.load() == LOOK_PRESSED &&
        action.load() == ACTION_NONE) {
        // Unsigned, so the difference holds when the millisecond clock wraps. 500 is a click, 501
        // to 9999 a long press, 10000 and more a click again.
        const uint32_t held = ev.button.timestamp - press_time;
        const bool long_press = held >= LONG_MIN_MS && held <= LONG_MAX_MS;
        look = long_press ? LOOK_LONG : LOOK_CLICKED;
        action = long_press ? ACTION_LONG : ACTION_CLICK;
        redraw(false);
        press_time = ev.button.timestamp + PRESS_TIME_RETIRE;
        int idle = 0;
        fade.compare_exchange_strong(idle, FADE_ACTION);
        start_timer1();
        // The console already holds the clicked or long-press colours, so they stay visible during
        // the fade although look is normal again.
        look = LOOK_NORMAL;
        active = 0;
        return true;
    }
    return false;
}

void zvn_wid_button::redraw(bool force) {
    bool reset = false;
    if (look.load() > LOOK_LONG) {
        look = LOOK_NORMAL;
        reset = true;
    }
    if (force || reset) needs_redraw = true;
    con.clear_screen();
    switch (look.load()) {
    case LOOK_PRESSED: con << "\x1b[7m"; break;
    case LOOK_CLICKED: con << "\x1b[36;7m"; break;
    case LOOK_LONG: con << "\x1b[35;7m"; break;
    default: break;
    }
    con << label.c_str() << "\x1b[0m";
    con.refresh();
}

void zvn_wid_button::start_timer1() {
    // A timer left from an earlier fade would end the new one early.
    if (timer) SDL_RemoveTimer(timer);
    timer = timer_starter ? timer_starter(TIMER_MS, callbackTimer1, this) : 0;
}

uint32_t zvn_wid_button::callbackTimer1(uint32_t interval, void* p) {
    (void)interval;
    auto* b = static_cast<zvn_wid_button*>(p);
    b->look = LOOK_NORMAL;
    b->active = 0;
    // Set last, because fade 0 lets update_core take events again.
    b->fade = 0;
    return 0; // once
}

bool zvn_wid_button::is_shown() const {
    const int f = fade.load();
    return active.load() || (f > 0 && (f & 0xF) != 0);
}

void zvn_wid_button::render_sdl(SDL_Renderer* renderer, const ZVNSDL::ScreenArea& area, bool fade_on) {
    if (!is_shown()) return;
    int f = fade.load();
    if (renderer && tex) {
        if (needs_redraw) {
            // Painting the texture changes the renderer's target and draw colour, so both are
            // saved and put back afterwards.
            SDL_Texture* old = SDL_GetRenderTarget(renderer);
            Uint8 r0, g0, b0, a0;
            SDL_GetRenderDrawColor(renderer, &r0, &g0, &b0, &a0);
            SDL_SetRenderTarget(renderer, tex);
            for (int y = 0; y < dev.Lcd.height; y++) {
                if (!dev.Lcd.is_row_changed(y)) continue;
                dev.Lcd.clear_row_flag(y);
                const ZVNARD::RGBA* row = dev.Lcd.row(y);
                for (int x = 0; x < dev.Lcd.width; x++) {
                    SDL_SetRenderDrawColor(renderer, row[x].r, row[x].g, row[x].b, 255);
                    SDL_RenderDrawPoint(renderer, x, y);
                }
            }
            SDL_SetRenderTarget(renderer, old);
            SDL_SetRenderDrawColor(renderer, r0, g0, b0, a0);
        }
        SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_BLEND);
        SDL_SetTextureAlphaMod(tex, Uint8(ZVNSDL::button_alpha(f, fade_on)));
        SDL_Rect d{rect.x * area.w / 640, rect.y * area.h / 480, rect.w * area.w / 640, rect.h * area.h / 480};
        SDL_RenderCopy(renderer, tex, nullptr, &d);
    }
    needs_redraw = false; // drawn, or nothing to draw into
    // Count down; the timer may have reset the counter meanwhile, and then
    // its reset stands.
    while (f > 0) {
        // The low four bits count frames and the high four set the divisor in button_alpha: 0x77
        // starts at 7 * 192 / 8 = 168 and falls by 24 a frame to 0x71, then ends at -1. 0xFF
        // starts at 180 and lasts 15 frames.
        const int next = (f & 0xF) == 1 ? -1 : f - 1;
        if (fade.compare_exchange_weak(f, next)) break;
    }
}
