/*
 * Draws the help panes, the text-composition box and the buttons over the picture. Text goes into
 * consoles, which draw into two off-screen devices; the changed rows of these are copied to
 * textures and blended in. The panes and the box each follow an integer state: 0 is hidden,
 * positive is shown, and negative counts up to 0 by one step a drawn frame, which is the fade.
 * init_sdl_sub has to run first, because it registers the fonts that the consoles are set to.
 */
#include "host/sdl2_help/zvn_help_overlay.hpp"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "core/lcd/fonts/zvn_fonts.hpp"
#include "core/term/zvn_pane_text.hpp"
#include "core/utils/zvn_lang.hpp"
#include "core/utils/zvn_printf.hpp"
#include "host/serial/zvn_serial.hpp"

namespace ZVNSDL {

namespace {
using ZVN::crlf;
using ML = ZVN::ML_STR_LITERAL;

constexpr uint8_t FONT_PANE = 128;
constexpr uint8_t FONT_DESC = 129;
constexpr uint8_t FONT_INPUTBOX = 131;

constexpr uint16_t FG_PANE = 0xFFDF;
constexpr uint16_t BG_OPS = 0x0000;
constexpr uint16_t BG_PORTS = 0x0008;
constexpr uint16_t BG_DESC = 0x0200;
constexpr uint16_t FG_INPUTBOX = 0x8410;
constexpr uint16_t BG_INPUTBOX = 0xFFDF;

const ML S_SERIAL_PORT{{L"[シリアルポート]", L"[Serial Port]"}};
const ML S_OFFLINE{{L" - ｵﾌﾗｲﾝ", L" - offline"}};
const ML S_RESCAN{{L"切断 & 再スキャン", L"DisConn&ReScan"}};
const ML S_LOG{{L"ログ", L"log"}};
const ML S_RECORDING{{L"記録中", L"Recording"}};
const ML S_LOG_WRITE_FAILED{{L"書込失敗で停止", L"Stopped: write failed"}};

// The operations pane: a fixed text before each label (null: a line of the
// fixed text alone).
struct OpsLine {
    const wchar_t* head;
    ML text;
};
const OpsLine OPS_LINES[] = {
    {L"", {{L"[基本操作]", L"[Basic Ops]"}}},
    {L"ESC   : ", {{L"戻る", L"Back"}}},
    {L"Enter/↑↓→← : ", {{L"選択", L"Sel"}}},
    {L"", {{L"", L""}}},
    {L"", {{L"[ZORVANE 操作]", L"[ZORVANE Ops]"}}},
    {L"Alt+I : + + + ", {{L"(ｲﾝﾀﾗｸﾃｨﾌﾞﾓｰﾄﾞ)", L"(Intrctv mode)"}}},
    {L"Alt+R : ", {{L"モジュールのリセット", L"Reset Module"}}},
    {L"", {{L"", L""}}},
    {L"", {{L"[ボタン操作]", L"[Button Ops]"}}},
    {L"Alt+A : Ａ", {{L"(左)ボタン", L"(Left) Btn"}}},
    {L"Alt+S : Ｂ", {{L"(中)ボタン", L"(Mid) Btn"}}},
    {L"Alt+D : Ｃ", {{L"(右)ボタン", L"(Right) Btn"}}},
    {L"  Shift+Alt 長押し", {{L"", L""}}},
    {L"", {{L"", L""}}},
    {L"", {{L"[コピー＆ペースト]", L"[Copy&Paste]"}}},
    {L"Alt+C : ", {{L"ｸﾘｯﾌﾟﾎﾞｰﾄﾞへコピー", L"Copy to Clipbrd"}}},
    {L"Alt+V : ", {{L"ｸﾘｯﾌﾟﾎﾞｰﾄﾞよりペースト", L"Past from Clipbrd"}}},
    {L"", {{L"", L""}}},
    {L"", {{L"[その他]", L"[Misc]"}}},
    {L"Alt+F : ", {{L"フルスクリーン", L"Full Screen"}}},
    {L"  Shift+Alt", {{L" 可能なら更に拡大", L" Expand more."}}},
    {L"Alt+G : ", {{L"描画方法変更", L"Render method"}}},
    {L"Alt+J : ", {{L"ｳｲﾝﾄﾞｳｻｲｽﾞ変更", L"Window size"}}},
    {L"", {{L"", L""}}},
    {L"Alt+Q : ", {{L"終了", L"Exit"}}},
};

// Fits a pane's grid: two columns fewer than the font allows.
uint8_t pane_columns(const ZVNARD::ZVNTerm_M5_Console& con, uint8_t font) {
    const int pw = ZVNFONT::queryFont(font).pitch_width();
    const int fit = pw > 0 ? con.rect.w / pw : 0;
    // With a pitch of 8, a 320-pixel pane fits 40 columns and gets 38. An unknown pitch or a very
    // narrow pane gives 1, never 0.
    return uint8_t(fit > 2 ? fit - 2 : 1);
}

void prepare(ZVNARD::ZVNTerm_M5_Console& con, uint8_t font, uint8_t cols, uint16_t fg, uint16_t bg) {
    con.set_font(font, cols, 0);
    con.set_color(fg, bg);
    con.cursor_mode = ZVNTERM::ITerm::CURSOR_HIDDEN;
    con.clear_screen();
    con.refresh();
}

// Both tables are indexed by BTN_CLOSE, BTN_A, BTN_B and BTN_C, so their order must follow that
// enum. The places are for a 640 by 480 layout: close ends at the right edge (592 + 48), the
// others at the bottom (456 + 24).
const SDL_Rect BUTTON_RECTS[HelpOverlay::BTN_COUNT] = {
    {592, 0, 48, 24}, {4, 456, 208, 24}, {216, 456, 208, 24}, {428, 456, 208, 24}};
const ML BUTTON_LABELS[HelpOverlay::BTN_COUNT] = {
    {{L"[閉]", L"[×]"}}, {{L"[  A  ]", L"[  A  ]"}}, {{L"[  B  ]", L"[  B  ]"}}, {{L"[  C  ]", L"[  C  ]"}}};
} // namespace

PortPaneInfo PortPaneInfo::from_ports(bool log_on) {
    const ZVN::PortList list = ZVN::SerialPortEntries::snapshot();
    PortPaneInfo p;
    // Ports beyond the eighth are dropped. log_failed keeps its default of false here; a caller
    // that knows of a failed write sets it afterwards.
    p.count = list.count < MAX_ENTRIES ? list.count : MAX_ENTRIES;
    for (int i = 0; i < p.count; i++) {
        std::memcpy(p.label[i], list.entry[i].desc, 32);
        std::memcpy(p.devname[i], list.entry[i].devname, 32);
    }
    p.open = Serial2.is_open();
    std::snprintf(p.open_name, sizeof p.open_name, "%s", Serial2.get_name());
    p.log_on = log_on;
    return p;
}

void write_port_pane(ZVN::IStreamOut& out, const PortPaneInfo& info) {
    out << "\x1b[2J" << "\x1b[31;1m" << S_SERIAL_PORT.get() << "\x1b[0m";
    if (!info.open) out << S_OFFLINE.get();
    for (int j = 1; j <= info.count && j <= PortPaneInfo::MAX_ENTRIES; j++) {
        // The open port is recognised by its device name. info.open is tested as well, so a name
        // kept from a closed port marks nothing.
        const bool is_open = info.open && std::strcmp(info.devname[j - 1], info.open_name) == 0;
        out << crlf;
        ZVN::fPrintf(out, "Alt+%d ", j);
        if (is_open) out << "\x1b[33;1m";
        ZVN::fPrintf(out, "%s(%s)%c", info.label[j - 1], info.devname[j - 1], is_open ? '*' : ' ');
        if (is_open) out << "\x1b[0m";
    }
    out << crlf << "Alt+0 : " << S_RESCAN.get();
    out << crlf << crlf << "Alt+L : " << S_LOG.get();
    // A running log takes precedence, so the failure note appears only while nothing is recorded.
    if (info.log_on) out << "\x1b[33;1m(" << S_RECORDING.get() << ")\x1b[0m";
    else if (info.log_failed) out << "\x1b[31;1m(" << S_LOG_WRITE_FAILED.get() << ")\x1b[0m";
    out << crlf;
}

void write_operations_pane(ZVN::IStreamOut& out) {
    for (const OpsLine& l : OPS_LINES) out << l.head << l.text.get() << crlf;
}

// These numbers must agree with the FONT_ constants above. 129 differs from 128 in its double
// height alone, which is why init_sdl_sub can use one column count for both.
void register_overlay_fonts() {
    ZVNFONT::createFontShinonome16_full(128, 0, 0, 0);
    ZVNFONT::createFontShinonome16_full(129, 0, 0, ZVNFONT::OPT_DOUBLE_HEIGHT);
    ZVNFONT::createFontShinonome16_full(130, 0, 0, ZVNFONT::OPT_DOUBLE_WIDTH);
    ZVNFONT::createFontMP12_std(131, 0, 0, ZVNFONT::OPT_DOUBLE_HEIGHT | ZVNFONT::OPT_DOUBLE_WIDTH);
}

// The consoles are given pointers to the devices, which are declared before them in the class and
// so are built first and destroyed last. Operations fill the left half of the overlay, ports the
// upper right and the description the lower right.
HelpOverlay::HelpOverlay()
    : dev_overlay(640, 480), dev_inputbox(INPUTBOX_W, INPUTBOX_H),
      con_ops(80, 32, ZVNARD::Rect{0, 0, 320, 480}, &dev_overlay),
      con_ports(80, 16, ZVNARD::Rect{320, 0, 320, 240}, &dev_overlay),
      con_desc(80, 16, ZVNARD::Rect{320, 240, 320, 240}, &dev_overlay),
      con_inputbox(80, 1, ZVNARD::Rect{0, 0, INPUTBOX_W, INPUTBOX_H}, &dev_inputbox) {
    for (int i = 0; i < BTN_COUNT; i++) buttons[i] = std::make_unique<zvn_wid_button>(BUTTON_LABELS[i].get(), BUTTON_RECTS[i]);
}

void HelpOverlay::init_sdl_sub(SDL_Renderer* renderer, const PortPaneInfo& ports) {
    register_overlay_fonts();
    // The port and description panes are equally wide, so this count serves both. It queries the
    // font, so the registration must come before it.
    const uint8_t cols = pane_columns(con_ports, FONT_PANE);
    prepare(con_ops, FONT_PANE, pane_columns(con_ops, FONT_PANE), FG_PANE, BG_OPS);
    prepare(con_ports, FONT_PANE, cols, FG_PANE, BG_PORTS);
    prepare(con_desc, FONT_DESC, cols, FG_PANE, BG_DESC);
    prepare(con_inputbox, FONT_INPUTBOX, 0, FG_INPUTBOX, BG_INPUTBOX);
    for (auto& b : buttons) b->setup(renderer);
    update_help_screen(ports);
}

void HelpOverlay::update_help_screen(const PortPaneInfo& ports) {
    write_port_pane(con_ports, ports);
    if (!_ops_written) {
        write_operations_pane(con_ops);
        _ops_written = true;
    }
}

void HelpOverlay::update_help_desc(const wchar_t* text) {
    con_desc << "\x1b[2J\x1b[H";
    ZVNTERM::write_pane_text(con_desc, text);
}

void HelpOverlay::inputbox_composing(const char* utf8, int length) {
    // Empty text starts the fade and any other text shows the box steadily. With a length below 1
    // the box is not drawn at all, whatever the state.
    inputbox_state = (utf8 && utf8[0]) ? 1 : -31;
    inputbox_len = length;
    con_inputbox << "\x1b[2J\x1b[HIME:\x1b[31m" << (utf8 ? utf8 : "") << "\x1b[0m";
}

void HelpOverlay::inputbox_committed(const char* utf8) {
    con_inputbox << "\x1b[2J\x1b[H" << (utf8 ? utf8 : "");
    inputbox_state = -31;
    // The length must be at least 1 here: at 0 render_texte_box would return early, and the fade
    // would neither be drawn nor counted.
    inputbox_len = 1;
}

void HelpOverlay::refresh_consoles() {
    con_ops.refresh();
    con_ports.refresh();
    con_desc.refresh();
    con_inputbox.refresh();
}

void HelpOverlay::release_textures() {
    for (auto& b : buttons) {
        if (b->tex) SDL_DestroyTexture(b->tex);
        // Cleared so that a second call does nothing and no button keeps a dangling texture.
        b->tex = nullptr;
    }
}

void HelpOverlay::mark_all() {
    // With every row marked, the next upload sends the whole picture, as a newly made texture
    // needs.
    for (ZVNARD::LcdScreen* s : {&dev_overlay.Lcd, &dev_inputbox.Lcd})
        for (int y = 0; y < s->height; y++) s->row_flags[y] = 1;
    for (auto& b : buttons) b->redraw(false);
}

uint32_t HelpOverlay::shown_state() const {
    // Bit 0 is the overlay, bit 1 the input box, then each button has four bits: shown, and its
    // look above that. Button A (i = 1) shown with look 2 gives (1 | 4) << 6 = 0x140. A look above
    // 7 would spill into the next button's bits.
    uint32_t v = uint32_t(overlay_state != 0) | uint32_t(inputbox_state != 0 && inputbox_len > 0) << 1;
    for (int i = 0; i < BTN_COUNT; i++)
        if (buttons[i]->is_shown()) v |= (1u | uint32_t(buttons[i]->look.load()) << 1) << (2 + 4 * i);
    return v;
}

bool HelpOverlay::changing() const {
    // A fade changes every frame, a steady overlay only when rows are marked. Marks on a hidden
    // overlay do not count.
    if (overlay_state < 0 || (overlay_state > 0 && dev_overlay.Lcd.any_row_changed())) return true;
    // The same test as in render_texte_box, so a box that is not drawn cannot keep reporting a
    // change.
    if (inputbox_state != 0 && inputbox_len > 0 && (inputbox_state < 0 || dev_inputbox.Lcd.any_row_changed()))
        return true;
    for (const auto& b : buttons)
        if (b->is_shown() && (b->fade.load() > 0 || b->needs_redraw)) return true;
    return false;
}

int upload_changed_rows(ZVNARD::LcdScreen& screen, SDL_Texture* tex) {
    std::vector<uint32_t> row(size_t(screen.width));
    int n = 0;
    for (int y = 0; y < screen.height; y++) {
        if (!screen.is_row_changed(y)) continue;
        // Cleared before the row is read, so a mark set during the copy survives for the next
        // pass.
        screen.clear_row_flag(y);
        const ZVNARD::RGBA* p = screen.row(y);
        for (int x = 0; x < screen.width; x++) row[size_t(x)] = texel_rgba(p[x].r, p[x].g, p[x].b);
        // Without a texture the marks are still cleared and the rows counted.
        if (tex) {
            SDL_Rect r{0, y, screen.width, 1};
            SDL_UpdateTexture(tex, &r, row.data(), screen.width * 4);
        }
        n++;
    }
    return n;
}

void HelpOverlay::render_help_screen(SDL_Renderer* renderer, SDL_Texture* tex, const ScreenArea& area, bool fade_on) {
    // Returning before the upload leaves the marks in place, so text written while hidden reaches
    // the texture once the overlay is shown.
    if (overlay_state == 0) return;
    upload_changed_rows(dev_overlay.Lcd, tex);
    if (renderer && tex) {
        SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_BLEND);
        SDL_SetTextureAlphaMod(tex, Uint8(overlay_alpha(overlay_state, fade_on)));
        SDL_Rect d{0, 0, area.w, area.h};
        SDL_RenderCopy(renderer, tex, nullptr, &d);
    }
    // Advanced after drawing, with or without a renderer: a fade from -7 is drawn seven times, the
    // last at -1, and then becomes 0.
    overlay_state = next_overlay_state(overlay_state);
}

void HelpOverlay::render_texte_box(SDL_Renderer* renderer, SDL_Texture* tex) {
    if (inputbox_state == 0 || inputbox_len < 1) return;
    upload_changed_rows(dev_inputbox.Lcd, tex);
    if (renderer && tex) {
        SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_BLEND);
        SDL_SetTextureAlphaMod(tex, Uint8(inputbox_alpha(inputbox_state)));
        const int w = inputbox_len == 1 ? 16 : INPUTBOX_W;
        // One rectangle serves as source and target, so the box is drawn unscaled at the top left;
        // a length of 1 narrows it to 16 pixels.
        SDL_Rect s{0, 0, w, INPUTBOX_H};
        SDL_RenderCopy(renderer, tex, &s, &s);
    }
    // The composing state 1 is not counted. A fade from -31 ends after 31 drawn frames, and the
    // length is cleared with it.
    if (inputbox_state < 0 && ++inputbox_state == 0) inputbox_len = 0;
}

void HelpOverlay::render_buttons(SDL_Renderer* renderer, const ScreenArea& area, bool fade_on) {
    for (int i : {BTN_A, BTN_B, BTN_C, BTN_CLOSE}) buttons[i]->render_sdl(renderer, area, fade_on);
}

bool HelpOverlay::offer_to_buttons(const SDL_Event& ev, const ScreenArea& area) {
    // Every button sees the event, so the one the pointer left fades out.
    bool taken = false;
    // update stands to the left of ||; the other way round, the buttons after the first taker
    // would be skipped.
    for (auto& b : buttons) taken = b->update(ev, area) || taken;
    return taken;
}

} // namespace ZVNSDL
