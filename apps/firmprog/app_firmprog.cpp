/*
 * Runs the firmware writer: five terminals, a list and one sub-screen at a time held in _mgr.
 * loop() takes a dropped folder, runs the sub-screen, reports opener failures and then acts on a
 * pending request through change_app(), which carries out what firmprog_decide() returns. Beside
 * this the writer tracks whether the module was left in its bootloader, so that leaving or
 * changing the port resets it first. The static file and project choices outlive the object.
 */
#include "apps/firmprog/app_firmprog.hpp"

#include <cstring>

#include "apps/firmprog/app_firmprog_change.hpp"
#include "apps/firmprog/app_firmprog_screens.hpp"
#include "core/lcd/fonts/zvn_fonts.hpp"
#include "core/settings/zvn_stgsmenu.hpp"
#include "core/utils/zvn_lang.hpp"
#include "core/utils/zvn_printf.hpp"
#include "core/utils/zvn_sys.hpp"
#include "host/linux_term/zvn_linux_console.hpp"
#include "host/modctrl/zvn_modctrl.hpp"
#include "host/sdl2_input/zvn_port_requests.hpp"
#include "host/serial/zvn_serial.hpp"
#include "host/shell_menu/zvn_appdata.hpp"
#include "host/shell_menu/zvn_shell_screen.hpp"
#include "host/zvn_file/zvn_cwd.hpp"
#include "host/zvn_file/zvn_file.hpp"

namespace {
enum : uint8_t { FONT_MAIN = 10, FONT_LOG = 11, FONT_NAV = 12, FONT_TITLE = 13 };
constexpr uint32_t DROP_CAPACITY = 1023;
} // namespace

const uint16_t App_FirmProg::COLTBL_MAIN[8] = {0x0000, 0xF800, 0x1DE3, 0xFFE0, 0x7BFF, 0xF811, 0x07FF, 0xFFDF};
// Types 3 and 4 repeat the names of 1 and 2, since they stand for the same models without a
// module.
const char* const App_FirmProg::MODEL_NAMES[5] = {"NONE", "\e[44mVERDO\e[0m", "\e[41mROSK\e[0m", "\e[44mVERDO\e[0m",
                                                  "\e[41mROSK\e[0m"};

App_FirmProg::WStr App_FirmProg::_firmfile_dir, App_FirmProg::_firmfile_name, App_FirmProg::_firmfile_disp;
int App_FirmProg::_firmfile_modtype = 0;
App_FirmProg::WStr App_FirmProg::_dirname_drop;
App_FirmProg::WStr App_FirmProg::_build_workspace, App_FirmProg::_build_project, App_FirmProg::_build_project_prev,
    App_FirmProg::_build_name;
int App_FirmProg::_last_menu_number = -1;

App_FirmProg::App_FirmProg(int option)
    : _parser(256),
      _trm_title(80, 1, {0, 0, 640, 24}),
      _trm_main(80, 25, {0, 24, 640, 352}),
      _trm_info(80, 4, {0, 376, 640, 32}),
      _trm_log(120, 4, {0, 408, 640, 48}),
      _trm_nav(64, 1, {0, 456, 640, 24}),
      _listview(64, 64),
      _i_option(option) {
    _app_id = APP_ID;
    _ptermMain = &_trm_main;
    // change_app() is static and finds the writer through this pointer.
    SubScreen::_parent = this;
}

App_FirmProg::~App_FirmProg() {
    // The sub-screen goes first: it still uses the terminals and the list,
    // and ends a run that is going.
    _mgr._app.reset();
    // Comes after the sub-screen, so that a run it was doing has ended and release_module() sees
    // the final state.
    release_module();
    // Another writer may have been constructed already and put itself here; its pointer is left
    // alone.
    if (SubScreen::_parent == this) SubScreen::_parent = nullptr;
}

void App_FirmProg::note_bootloader() {
    _b_bootloader = true;
    _bootloader_port = Serial2.get_name();
    // Alt+0 or Alt+digit: the module is reset first, on this port.
    ZVNSDL::the_port_requests.set_before_change(
        [](void* user) { static_cast<App_FirmProg*>(user)->release_module(); }, this);
}

void App_FirmProg::forget_bootloader() {
    _b_bootloader = false;
    ZVNSDL::the_port_requests.clear_before_change(this);
}

// Serves the destructor and the port-change hook, and does nothing unless the flag is set. The
// flag is cleared first, so a second call has no effect. A running write is aborted and a failed
// one left as it is, because those paths reset the module themselves; otherwise it is reset here.
void App_FirmProg::release_module() {
    if (!_b_bootloader) return;
    forget_bootloader();
    // Another port since: its module was never in our bootloader.
    if (!Serial2.is_open() || _bootloader_port != Serial2.get_name()) return;
    if (ZVN::zvn_prog.is_running()) {
        ZVN::zvn_prog.abort();
        return;
    }
    if (ZVN::zvn_prog.get_state() == ZVN::ZvnProg::FINISH_ERROR) return;
    ZVN::zvn_prog.transport().reset_module();
}

void App_FirmProg::setup() {
    if (ZVN::the_settings_menu) ZVN::the_settings_menu->begin(uint8_t(appid_to_slotid(APP_ID)));
    // Filled only while empty, so a folder chosen on an earlier visit is kept.
    if (_firmfile_dir.empty()) _firmfile_dir << ZVN::get_dir_zvnapps();
    setup_screen();
    _mgr._pf_change_app = &App_FirmProg::change_app;
    // This leaves a request in _mgr; the first loop() builds the sub-screen.
    _mgr.exit(Serial2.is_open() ? SCR_IDENTIFY : SCR_FATAL, -1);
}

void App_FirmProg::loop() {
    // Before the sub-screen runs, so it can see a new drop in this same pass.
    take_drop();
    if (_mgr._app) _mgr._app->loop();
    tell_open_failure(_openers.take_failure());
    if (_mgr._next_app != 0) {
        // The request is copied and cleared before change_app(), which runs the new sub-screen's
        // setup(): a request made there would otherwise be wiped, and is served in the next pass
        // instead.
        const int requested = _mgr._next_app, arg = _mgr._next_arg;
        _mgr._next_app = 0;
        _openers.clear();
        _mgr._cur_app = change_app(_mgr, requested, _mgr._cur_app, arg);
    }
}

void App_FirmProg::tell_open_failure(const std::string& words) {
    if (words.empty()) return;
    _trm_log << ZVN::crlf;
    ZVNSHELL::write_failure(_trm_log, words);
}

void App_FirmProg::take_drop() {
    ZVNUTILS::SmplBuf_WChar folder;
    if (!ZVN::the_file_drop.take(folder)) return;
    _dirname_drop.resize(0);
    for (uint32_t i = 0; i < folder.length() && i < DROP_CAPACITY; i++) _dirname_drop.push_back(folder[int(i)]);
    _b_new_drop = true;
}

void App_FirmProg::setup_screen() {
    _u16col_fg = ZVNSHELL::rgb_to_565(sAppData.FGC);
    _u16col_bg = ZVNSHELL::rgb_to_565(sAppData.BGC);
    // The fonts are created before setup_term() refers to them by id.
    ZVNFONT::createFontShinonome16_std(FONT_MAIN, 4, 2, 0);
    ZVNFONT::createFontMP12_std(FONT_LOG, 0, 0, 0);
    ZVNFONT::createFontMP10_std(FONT_NAV, 0, 0, ZVNFONT::OPT_DOUBLE_WIDTH | ZVNFONT::OPT_DOUBLE_HEIGHT);
    ZVNFONT::createFontShinonome16_std(FONT_TITLE, 0, 0, 0);
    _trm_info.set_color_table(COLTBL_MAIN);
    _trm_log.set_color_table(COLTBL_MAIN);
    ZVNSHELL::setup_term(_trm_title, FONT_TITLE, _u16col_bg, _u16col_fg);
    ZVNSHELL::setup_term(_trm_main, FONT_MAIN, _u16col_fg, _u16col_bg);
    ZVNSHELL::setup_term(_trm_info, FONT_MAIN, _u16col_fg, ZVNARD::COLOR_BLACK);
    ZVNSHELL::setup_term(_trm_log, FONT_LOG, ZVNSHELL::LOG_FG, ZVNSHELL::BAR_BG);
    ZVNSHELL::setup_term(_trm_nav, FONT_NAV, ZVNSHELL::NAV_FG, ZVNSHELL::BAR_BG);
}

void App_FirmProg::screen_refresh() {
    static uint32_t u32mills = 0;
    if (!ZVNSHELL::refresh_due(u32mills, ZVNSYS::u32GetTick_ms())) return;
    for (ZVNTERM::ITerm* t : {static_cast<ZVNTERM::ITerm*>(&_trm_main), static_cast<ZVNTERM::ITerm*>(&_trm_info),
                              static_cast<ZVNTERM::ITerm*>(&_trm_log), static_cast<ZVNTERM::ITerm*>(&_trm_nav),
                              static_cast<ZVNTERM::ITerm*>(&_trm_title)})
        t->refresh();
}

void App_FirmProg::disp_module_line(uint32_t serial, int modtype) {
    _trm_info.clear_screen();
    _trm_info << ZVN::ML_STR_LITERAL{{L"ｼﾘｱﾙ番号", L"SerialNo"}}.get();
    // A type outside 0 to 4 shows as NONE instead of indexing past the table.
    const char* model = modtype >= 0 && modtype < 5 ? MODEL_NAMES[modtype] : MODEL_NAMES[0];
    // The low 28 bits fill the seven hex digits: 0x8123ABCD shows as 123ABCD.
    _trm_info << ZVN::make_printobj("=\e[7m%07X\e[0m ZORVANE=%s", unsigned(serial & 0x0FFFFFFF), model);
}

void App_FirmProg::disp_module_info() { disp_module_line(ZVN::zvn_prog._u32serial, ZVN::zvn_prog._i32module_type); }

void App_FirmProg::change_screen_font() {
    // Starts at 1 because the main terminal is set up with entry 0, so the first call already
    // changes the font; after entry 3 the mask leads back to 0.
    static int idx = 1;
    static const uint8_t FONTS[4] = {FONT_MAIN, FONT_LOG, FONT_NAV, FONT_TITLE};
    const uint8_t id = FONTS[idx & 3];
    idx = (idx + 1) & 3;
    _trm_main.set_font(id);
    _trm_main.clear_screen();
    const ZVNFONT::FontDef& f = ZVNFONT::queryFont(id);
    _trm_log << ZVN::make_printobj("\nFont: %s\n      ID=%d H:%d W:%d W_CHRs:%d", f.name ? f.name : "", int(id),
                                   int(f.height), int(f.width), int(f.font_wide_count));
}

void App_FirmProg::change_screen_color() {
    static bool i = false;
    i = !i;
    if (i) _trm_main.set_color(ZVNSHELL::NAV_FG, ZVNSHELL::DIM_BG);
    else _trm_main.set_color(_u16col_fg, _u16col_bg);
    _trm_main.clear_screen();
    _trm_main.refresh_full();
}

void App_FirmProg::reopen_serial() {
    // Copied first, because the name is needed again after the port has been closed.
    char name[32] = {};
    std::snprintf(name, sizeof name, "%s", Serial2.get_name());
    if (Serial2.is_open()) Serial2.close_port();
    if (name[0]) Serial2.open_by_name(name);
}

bool App_FirmProg::is_plain_file_name(const WStr& name) {
    if (name.empty() || ZVN::_make_full_path_is_empty(name) == -1) return false;
    // An embedded zero is refused as well, since code reading the name as a C string would stop
    // there. "a.bin" passes, "x/a.bin" does not.
    for (wchar_t c : name)
        if (c == L'/' || c == L'\\' || c == 0) return false;
    return true;
}

// The caller owns the returned object; build_mode matters to SCR_BUILD alone.
ZVN::APP_DEF* App_FirmProg::make_sub(int id, int build_mode) {
    switch (id) {
    case SCR_BUILD: return new Screen_PlyxBuild(build_mode);
    case SCR_IDENTIFY: return new Screen_ModIdentify();
    case SCR_MENU: return new Screen_OpenMenu();
    case SCR_BROWSE: return new Screen_FileBrowse();
    case SCR_PROG: return new Screen_FileProg();
    case SCR_FATAL: return new Screen_FatalError();
    default: return nullptr;
    }
}

// Carries out the decision in a fixed order: reopen the port, ask the_app to leave, reset the
// module, then switch. Reopening comes first so that a reset goes to the port just opened. The
// returned id becomes loop()'s current one; 0 or a stay leaves the present sub-screen in place.
int App_FirmProg::change_app(ZVN::APP_MGR& mgr, int requested, int current, int argument) {
    const FirmProgChange c = firmprog_decide(requested, current, argument, sAppData.NXT);
    if (c.reopen) reopen_serial();
    if (c.app_next != 0) ZVN::the_app.exit(c.app_next, c.app_arg);
    if (c.reset) {
        ZVNTERM::the_sys_console.clear_screen();
        ZVN::zvn_prog.transport().reset_module();
        // The reset is done, so release_module() must not reset the module a second time.
        if (SubScreen::_parent) SubScreen::_parent->forget_bootloader();
    }
    if (c.sub == 0 || c.stay) return c.sub;
    ZVN::APP_DEF* p = make_sub(c.sub, c.build_mode);
    // The old sub-screen is destroyed after _app points to the new one and before setup() runs,
    // since the two share the terminals and the list. A nonzero c.sub needs a case in make_sub(),
    // as p is used directly.
    std::unique_ptr<ZVN::APP_DEF> old = std::move(mgr._app);
    mgr._app.reset(p);
    old.reset();
    // The main area repainted whole, margins included: nothing of the last
    // sub-screen stays round the new one's text.
    if (SubScreen::_parent) SubScreen::_parent->_trm_main.refresh_full();
    p->setup();
    return c.sub;
}

ZVN_APP_TEXTS(App_FirmProg,
    L"アプリ書き換え (BIN書き込み、ビルド)",
    L"Write Firmware (BIN file, build)",
    L"ZORVANEのアプリを別のものに書き換えます.\r\n"
    L"・用意されたBINファイル\r\n"
    L"・ZORVANE Apps のビルド＆書き換え\r\n"
    L"・Plyx(プリクス) のビルド＆書き換え \r\n",
    L"Write specified firemware of ZORVANE.\r\n"
    L"- Prebuilt BIN file\r\n"
    L"- Build&Wrt of ZorVaneApps\r\n"
    L"- Build&Wrt of Plyx\r\n")
