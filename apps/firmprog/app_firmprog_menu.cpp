// The action menu: what to write or build.
#include "apps/firmprog/app_firmprog_screens.hpp"

#include "core/cui/zvn_keyinput.hpp"
#include "core/utils/zvn_lang.hpp"
#include "host/shell_menu/zvn_appdata.hpp"
#include "host/shell_menu/zvn_shell_screen.hpp"
#include "host/zvn_file/zvn_cwd.hpp"
#include "host/zvn_file/zvn_file.hpp"
#include "host/zvn_file/zvn_opener.hpp"

using namespace ZVNCUI;
using ZVN::ML_STR_LITERAL;
using Menu = App_FirmProg::Screen_OpenMenu;

// Static, so the chosen row outlives this screen and setup() can select it again; -1 means nothing
// was chosen yet.
int App_FirmProg::Screen_OpenMenu::_i_selected = -1;

namespace {

// Ordered by the ROW_ values, which index it. The last two texts are placeholders:
// update_dropmenu() replaces them as soon as their rows exist.
const ML_STR_LITERAL ROWS[6] = {
    {{L"BINから選択", L"Select from BIN"}},
    {{L"Plyxビルド&書換", L"Plyx build&Wrt"}},
    {{L"ZORVANE APPSビルド&書換", L"ZORVANE APPS build&Wrt"}},
    {{L"Plyxエクストラ", L"Plyx Extra"}},
    {{L"指定", L"Specified Folder"}},
    {{L"直前", L"Prev"}},
};

// Indexed by the selected row, so it needs one entry per menu row, in the same order.
const ML_STR_LITERAL DESCRIPTIONS[6] = {
    {{L"BINﾃﾞｨﾚｸﾄﾘにあるﾌｧｰﾑｳｪｱﾌｧｲﾙを書き込みます。ﾌｧｲﾙ名に VERDO または ROSK が含まれている必要があります",
      L"Writes the firmware to be stored in the BIN directory. The file name must contain VERDO or ROSK."}},
    {{L"Plyx(ﾌﾟﾘｸｽ)を選択、ﾋﾞﾙﾄﾞして書き込みます。(設定や状況によって書き込みは実行しません)",
      L"Select Plyx, build and write. (Writing is not executed depending on settings and circumstances.)"}},
    {{L"ZORVANE Appsをﾋﾞﾙﾄﾞして書き込みます。(設定や状況によって書き込みは実行しません)",
      L"Build and write ZORVANE Apps. (Writing is not executed depending on settings and circumstances)"}},
    {{L"このﾃﾞｨﾚｸﾄﾘにはより複雑なPlyx(ﾌﾟﾘｸｽ)が含まれます。", L"This directory contains the more complex Plyx."}},
    {{L"ﾃﾞｨﾚｸﾄﾘをﾄﾞﾗｯｸﾞ･ｱﾝﾄﾞ･ﾄﾞﾛｯﾌﾟしておきます。このﾒﾆｭｰを選択するとそのﾃﾞｨﾚｸﾄﾘを一覧します。",
      L"Drag and and drop a directory. Selecting this menu item will list the directory."}},
    {{L"最後に実行したﾒﾆｭｰを再度実行します。実行内容は選択の種類によって変化します。",
      L"Re-executes the last menu item. The contents of the execution will change depending on the type of "
      L"selection."}},
};

// Build modes the menu hands to the build screen.
constexpr int MODE_LIST_PLYX = 0x1001, MODE_LIST_APPS = 0x1002, MODE_BUILD_PLYX = 0x1011, MODE_BUILD_APPS = 0x1012;

// src must be a different object from dst, which is emptied before the append.
template <class D, class S>
void assign(D& dst, const S& src) {
    dst.resize(0);
    dst << src;
}

void set_text(ZVNCUI::ZVN_ListView::text_type& t, const wchar_t* a, const App_FirmProg::WStr* b = nullptr) {
    t.resize(0);
    t << a;
    if (b) t << *b;
}

} // namespace

void App_FirmProg::Screen_OpenMenu::setup() {
    _ptrm_title->clear_screen();
    *_ptrm_title << ML_STR_LITERAL{{L"\e[G\e[1mZORVANE\e[0m®\e[1mKESTRA\e[0m アプリ書換",
                                    L"\e[G\e[1mZORVANE\e[0m®\e[1mKESTRA\e[0m Wrt App Firm"}}
                        .get();
    for (int i = ROW_BIN; i <= ROW_DROP; i++) _menu.push_back(ML_STR_LITERAL(ROWS[i]), uint16_t(i));
    // Each call fills the rows that exist so far: with five rows the drop row passes the size test
    // and the repeat row does not; with six, both do.
    update_dropmenu();
    _menu.push_back(ML_STR_LITERAL(ROWS[ROW_REPEAT]), uint16_t(ROW_REPEAT));
    update_dropmenu();
    // The option is cleared once read, so it preselects the repeat row a single time.
    if (parent()._i_option == OPT_REPEAT) {
        parent()._i_option = 0;
        _i_selected = ROW_REPEAT;
    }
    _ptrm_main->clear_screen();
    _menu.attach_term(*_ptrm_main, 1, uint8_t(_ptrm_main->rows() - 1), false);
    _menu.reset_selection();
    if (_i_selected >= 0 && _i_selected < _menu.size()) _menu.update_selection_absolute(int16_t(_i_selected));
    else _menu.update_view(true, -1, -1);
    update_navigation();
    parent()._b_new_drop = true;
    parent().disp_module_info();
}

void App_FirmProg::Screen_OpenMenu::repeat_suffix(WStr& out) {
    out.resize(0);
    const wchar_t* none = ML_STR_LITERAL{{L" [無し]", L"[None]"}}.get();
    auto bracket = [&](const WStr& s) {
        if (s.empty()) {
            out << none;
            return;
        }
        out << L" [" << ZVN::shown_text(s) << L"]";
    };
    // With demo in _build_name after a Plyx build, the suffix is [demo] and the row reads Last
    // [demo]; an empty name shows [None]. A number without a case leaves the suffix empty.
    switch (_last_menu_number) {
    case ROW_BIN: bracket(_firmfile_disp); break;
    case ROW_PLYX:
    case ROW_APPS:
    case ROW_EXTRA: bracket(_build_name); break;
    case ROW_DROP: out << L" []"; break;
    case -1: out << none; break;
    default: break;
    }
}

// Also replaces the refusal text that no_selection() may have left in either of these rows.
void App_FirmProg::Screen_OpenMenu::update_dropmenu() {
    if (_menu.size() > ROW_DROP) set_text(_menu.get(ROW_DROP).text, L"---");
    if (_menu.size() > ROW_REPEAT) {
        WStr suffix;
        repeat_suffix(suffix);
        set_text(_menu.get(ROW_REPEAT).text, ML_STR_LITERAL{{L"再書換", L"Last"}}.get(), &suffix);
    }
    _menu.update_view(true, -1, _menu._sel_row);
}

void App_FirmProg::Screen_OpenMenu::update_navigation() {
    _ptrm_nav->clear_screen();
    *_ptrm_nav << ML_STR_LITERAL{{L"     ↑/長押:MENU          選択/--                ↓/--",
                                  L"     ↑/Long:MENU        SELECT/--                ↓/--"}}
                      .get();
}

void App_FirmProg::Screen_OpenMenu::no_selection(int row) {
    if (row >= 0 && row < _menu.size()) set_text(_menu.get(int16_t(row)).text, ML_STR_LITERAL{{L"選択不可", L"No Sel"}});
    // No exit was written, so the screen stays open; both flags are cleared so the refused choice
    // does not remain pending.
    _menu._b_confirmed = 0;
    _menu._b_completed = 0;
    _menu.update_view(true, -1, _menu._sel_row);
}

// For /home/me/proj/ the trailing separator is dropped, leaving 13 characters, the last separator
// is found at index 8, and the result is /home/me and proj. A bare proj gives an empty workspace,
// a lone / an empty name. Both outputs are emptied first, so neither may be the path itself.
void App_FirmProg::Screen_OpenMenu::split_project_path(const WStr& path, WStr& workspace, WStr& name) {
    auto is_sep = [&](uint32_t i) { return path[int(i)] == L'/' || path[int(i)] == L'\\'; };
    workspace.resize(0);
    name.resize(0);
    uint32_t n = path.length();
    while (n > 1 && is_sep(n - 1)) n--;
    // While sep equals n, no separator has been found; the tests below rely on that.
    uint32_t sep = n;
    for (uint32_t i = n; i > 0 && sep == n; i--)
        if (is_sep(i - 1)) sep = i - 1;
    const uint32_t from = sep == n ? 0 : sep + 1;
    for (uint32_t i = 0; i < sep && sep < n; i++) workspace.push_back(path[int(i)]);
    // A project at the top of the tree ("/proj") lives in "/".
    if (sep < n && workspace.empty()) workspace.push_back(path[int(sep)]);
    for (uint32_t i = from; i < n; i++) name.push_back(path[int(i)]);
}

void App_FirmProg::Screen_OpenMenu::resolve_dots(WStr& folder) {
    // The last component, trailing separators aside ("a/../" ends in "..").
    WStr workspace, last;
    split_project_path(folder, workspace, last);
    // An ordinary last name, or none at all as for a lone separator, leaves the folder as it was
    // dropped. So does a failed lookup below.
    if (last.empty() || ZVN::_make_full_path_is_empty(last) == 0) return;
    ZVN::SmplBuf_WChar path, real;
    path << folder;
    if (ZVN::ZvnDir::resolve(path.c_str(), real)) assign(folder, real);
}

void App_FirmProg::Screen_OpenMenu::drop_action(int row) {
    // Nothing has been dropped, so the remembered menu number stays as it was. The refusal appears
    // in the row that was pressed, which can be the repeat row as well as the drop row.
    if (_dirname_drop.empty()) {
        no_selection(row);
        return;
    }
    _last_menu_number = ROW_DROP;
    // Must come before the join and the split, which would otherwise take a final .. as a step or
    // as the project's name.
    resolve_dots(_dirname_drop);
    ZVN::SmplBuf_WChar build = ZVN::make_full_path(_dirname_drop, L"build");
    // The order of the tests decides: a folder with a build subfolder is a project even when it
    // also holds .BIN files, a folder with .BIN files comes next, and anything else is listed as a
    // workspace.
    if (ZVN::ZvnDir::is_dir(build.c_str())) {
        _build_project_prev.resize(0);
        _build_project.resize(0);
        _build_name.resize(0);
        _build_workspace.resize(0);
        split_project_path(_dirname_drop, _build_workspace, _build_name);
        // With VSC set, the build folder is handed over as the place of the firmware files;
        // otherwise a build is requested by its mode.
        if (sAppData.VSC) {
            assign(_firmfile_dir, build);
            exit(-1, 1);
        } else {
            exit(MODE_BUILD_PLYX, 3);
        }
        return;
    }
    ZVN::SmplBuf_WChar folder;
    folder << _dirname_drop;
    if (!ZVN::ZvnDir::find_files(folder.c_str(), L".BIN").empty()) {
        assign(_firmfile_dir, _dirname_drop);
        exit(-1, 1);
        return;
    }
    assign(_build_workspace, _dirname_drop);
    _build_project_prev.resize(0);
    _build_project.resize(0);
    _build_name.resize(0);
    exit(MODE_LIST_PLYX, 3);
}

void App_FirmProg::Screen_OpenMenu::run_row(int row) {
    ZVN::ZvnCwd& cwd = ZVN::the_cwd;
    const bool vsc = sAppData.VSC != 0;
    auto list_workspace = [&](int number, const ZVN::SmplBuf_WChar& ws, int mode, bool keep_prev) {
        _last_menu_number = number;
        assign(_build_workspace, ws);
        // The old project has to be saved before it is emptied below; only the APPS row keeps it.
        if (keep_prev) assign(_build_project_prev, _build_project);
        else _build_project_prev.resize(0);
        _build_project.resize(0);
        exit(mode, 3);
    };
    switch (row) {
    case ROW_BIN:
        assign(_firmfile_dir, ZVN::get_dir_zvnapps());
        _last_menu_number = ROW_BIN;
        exit(-1, 1);
        break;
    case ROW_PLYX: list_workspace(ROW_PLYX, cwd._dir_wks_plyxs, MODE_LIST_PLYX, false); break;
    case ROW_APPS: list_workspace(ROW_APPS, cwd._dir_wks_zvnapps, MODE_LIST_APPS, true); break;
    case ROW_EXTRA: list_workspace(ROW_EXTRA, cwd._dir_wks_plyx_extras, MODE_LIST_PLYX, false); break;
    case ROW_DROP: drop_action(row); break;
    case ROW_REPEAT:
        // A case returns when enough is remembered to run again and otherwise breaks out to the
        // refusal below. After ROW_PLYX with a name, VSC off gives exit(0x1011, 3) and VSC on
        // gives exit(-1, 2). With nothing run yet, -1 has no case and is refused.
        switch (_last_menu_number) {
        case ROW_BIN:
            if (!_firmfile_disp.empty() && !_firmfile_name.empty()) return exit(-1, 2);
            break;
        case ROW_PLYX:
        case ROW_EXTRA:
            if (!_build_name.empty()) return vsc ? exit(-1, 2) : exit(MODE_BUILD_PLYX, 3);
            break;
        case ROW_APPS:
            if (!_build_name.empty()) return vsc ? exit(-1, 2) : exit(MODE_BUILD_APPS, 3);
            break;
        // The folder is examined afresh, so a build subfolder made since the last run changes the
        // outcome.
        case ROW_DROP: return drop_action(row);
        default: break;
        }
        no_selection(row);
        break;
    default: break;
    }
}

void App_FirmProg::Screen_OpenMenu::open_row_folder(int row) {
    ZVN::ZvnCwd& cwd = ZVN::the_cwd;
    // Stays default-constructed when nothing is opened, for example when the dropped path is not a
    // folder; tell_open() receives it all the same.
    ZVN::OpenResult r;
    switch (row) {
    case ROW_BIN: r = ZVN::shell_open_default(ZVN::make_full_path(ZVN::get_dir_zvnapps())); break;
    case ROW_PLYX: r = ZVN::shell_open_default(ZVN::make_full_path(cwd._dir_wks_plyxs)); break;
    case ROW_APPS: r = ZVN::shell_open_default(ZVN::make_full_path(cwd._dir_wks_zvnapps)); break;
    case ROW_EXTRA: r = ZVN::shell_open_default(ZVN::make_full_path(cwd._dir_wks_plyx_extras)); break;
    case ROW_DROP: {
        ZVN::SmplBuf_WChar d;
        d << _dirname_drop;
        if (!d.empty() && ZVN::ZvnDir::is_dir(d.c_str())) r = ZVN::shell_open_default(d);
        break;
    }
    case ROW_REPEAT: {
        ZVN::SmplBuf_WChar p = ZVN::make_full_path(_build_workspace, _build_project, _build_name);
        if (sAppData.VSC) r = ZVN::shell_open_by_command(p, L"code");
        else r = ZVN::shell_open_default(p);
        break;
    }
    default: break;
    }
    tell_open(r);
}

void App_FirmProg::Screen_OpenMenu::loop() {
    App_FirmProg& app = parent();
    if (app._b_new_drop) {
        update_dropmenu();
        app._b_new_drop = false;
    }
    ZVNCUI::KeyInput& kb = *ZVN::the_keyboard;
    // Stops as soon as an exit is requested, so keys typed after a choice stay queued instead of
    // acting on this menu.
    do {
        const int key = kb.get_a_byte();
        // The list sees each key first, and the branches below get only what it did not use. A
        // remapped button is pushed back into the queue, so it passes through here again as its
        // new key.
        if (!_menu.empty() && _menu.key_event(key)) {
            update_navigation();
            const int16_t sel = _menu.get_selected_index();
            if (_menu.take_completed()) {
                // Stored before run_row(), which may request the exit that ends this screen.
                _i_selected = sel;
                run_row(sel);
            } else if (sel >= 0 && sel < _menu.size()) {
                _ptrm_log->clear_screen();
                app.disp_module_info();
                *_ptrm_log << "\e[32m" << DESCRIPTIONS[sel].get() << "\e[0m";
            }
        } else if (key == KEY_ESC || key == KEY_BTN_A_LONG) {
            exit(-1, -1);
        } else if (key == KEY_BTN_C_LONG) {
            open_row_folder(_menu.get_selected_index());
        } else if (int k = ZVNSHELL::remap_button(key)) {
            kb.push(k);
        }
    } while (!kb.empty() && app._mgr._next_app == 0);
    app.screen_refresh();
}
