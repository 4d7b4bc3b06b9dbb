// The project build screen: the project list of a workspace, the build
// with make in the project's "build" folder, and its error log.
#include "apps/firmprog/app_firmprog_screens.hpp"

#include "core/cui/zvn_keyinput.hpp"
#include "core/utils/zvn_lang.hpp"
#include "core/utils/zvn_printf.hpp"
#include "core/utils/zvn_sys.hpp"
#include "host/linux_term/zvn_linux_console.hpp"
#include "host/linux_term/zvn_wrtcon.hpp"
#include "host/process/zvn_cpu_count.hpp"
#include "host/shell_menu/zvn_appdata.hpp"
#include "host/shell_menu/zvn_shell_screen.hpp"
#include "host/zvn_file/zvn_cwd.hpp"

using namespace ZVNCUI;
using ZVN::ML_STR_LITERAL;
using Build = App_FirmProg::Screen_PlyxBuild;

namespace {

constexpr const char* TITLE_HEAD = "\e[G\e[1mZORVANE\e[0m®\e[1mKESTRA\e[0m ";
// The longest part of an error-log line the patterns look at.
constexpr size_t MATCH_MAX = 4096;
// Waits in milliseconds, in order: a build that could not start, a failed build, a success that
// stays on this screen, and hndlr_error. As uint16_t they must stay at or below 65535.
constexpr uint16_t WAIT_START_MS = 3000, WAIT_ERROR_MS = 60000, WAIT_BUILT_MS = 10000, WAIT_LEAVE_MS = 3000;

// Text from a description file shown on a terminal: no control characters
// but its line ends.
void put_filtered(ZVNTERM::ITerm& t, const ZVN::SmplBuf_WChar& s) {
    for (wchar_t c : ZVN::shown_text(s, true)) t.write_w(c);
}

// A name or path on a terminal, its control characters shown as marks.
void put(ZVNTERM::ITerm& t, const App_FirmProg::WStr& s) {
    for (wchar_t c : ZVN::shown_text(s)) t.write_w(c);
}

// A project row's folder name: the row's data holds the name as read (its
// text is the name as shown).
App_FirmProg::WStr row_name(ZVNCUI::ZVN_ListView& list, int16_t row) {
    App_FirmProg::WStr out;
    if (row >= 0 && row < list.size()) out << list.get(row).sub;
    return out;
}

// A line read from a pipe, without up to two trailing CR or LF.
std::string text_line(const ZVNUTILS::SmplBuf_Byte& buf) {
    std::string s(reinterpret_cast<const char*>(buf.data()), buf.length());
    // "ok\r\n" becomes "ok", while "ok\n\n\n" keeps one line end because of the limit of two.
    for (int i = 0; i < 2 && !s.empty() && (s.back() == '\r' || s.back() == '\n'); i++) s.pop_back();
    return s;
}

// At most n bytes, not cutting a UTF-8 character.
std::string cut_utf8(const std::string& s, size_t n) {
    // Past this test n is a valid index. s[n] is the first byte left out: while it is a UTF-8
    // continuation byte (10xxxxxx) the cut would split a character, so n moves back. For the bytes
    // 61 C3 A9 and n = 2, A9 moves n to 1, C3 stops it, and "a" is returned.
    if (s.size() <= n) return s;
    while (n > 0 && (uint8_t(s[n]) & 0xC0) == 0x80) n--;
    return s.substr(0, n);
}

bool same_text(const App_FirmProg::WStr& a, const App_FirmProg::WStr& b) {
    if (a.length() != b.length()) return false;
    for (uint32_t i = 0; i < a.length(); i++)
        if (a[int(i)] != b[int(i)]) return false;
    return true;
}

// dst is emptied before src is read, so src must not be dst itself. A new string built from dst is
// fine, as in list_keys with make_full_path.
template <class D, class S>
void assign(D& dst, const S& src) {
    dst.resize(0);
    dst << src;
}

// "a/b" becomes "a", with "b" as the folder to preselect.
void split_path(App_FirmProg::WStr& project) {
    // Without a separator find_last_pathsep gives the length: the whole text then goes to
    // _build_project_prev and project becomes empty, the top of the workspace. The tail is copied
    // before the resize cuts it off.
    const uint32_t sep = ZVN::find_last_pathsep(project);
    App_FirmProg::WStr& prev = App_FirmProg::_build_project_prev;
    prev.resize(0);
    for (uint32_t i = sep == project.length() ? 0 : sep + 1; i < project.length(); i++) prev.push_back(project[int(i)]);
    project.resize(sep == project.length() ? 0 : sep);
}

void open_folder(ZVN::SmplBuf_WChar& path) {
    App_FirmProg::SubScreen::tell_open(sAppData.VSC ? ZVN::shell_open_by_command(path, L"code")
                                                    : ZVN::shell_open_default(path));
}

} // namespace

Build::Screen_PlyxBuild(int mode) : _mode(mode) {
    // The build's echo goes to standard output while the mirror keeps still.
    ZVNTERM::the_sys_console.set_visible(false);
}

Build::~Screen_PlyxBuild() {
    if (_pipe) _pipe->terminate();
    ZVNTERM::the_sys_console.set_visible(true);
}

// Draws the title and picks the first handler: the build at once in the two MODE_BUILD modes, the
// list if the folder exists, else a message and hndlr_error. The build modes need _build_name set
// beforehand; build_start checks it.
void Build::setup() {
    *_ptrm_main << "\e[2J";
    _ptrm_title->clear_screen();
    const bool plyx = _mode == MODE_LIST_PLYX || _mode == MODE_BUILD_PLYX;
    *_ptrm_title << TITLE_HEAD
                 << (plyx ? ML_STR_LITERAL{{L"Plyx ビルド", L"Plyx build"}}
                          : ML_STR_LITERAL{{L"ZORVANE APPS ビルド", L"ZORVANE APPS build"}})
                        .get();
    if (_mode == MODE_BUILD_PLYX || _mode == MODE_BUILD_APPS) {
        new_hndlr(&Build::hndlr_build);
        return;
    }
    ZVN::SmplBuf_WChar folder = ZVN::make_full_path(_build_workspace, _build_project);
    if (ZVN::ZvnDir::is_dir(folder.c_str())) {
        new_hndlr(&Build::hndlr_plyxdir);
        return;
    }
    put(*_ptrm_main, _build_workspace);
    *_ptrm_main << "/";
    put(*_ptrm_main, _build_project);
    *_ptrm_main << ML_STR_LITERAL{{L"が見つかりません。", L" cannot be found."}}.get() << ZVN::crlf;
    parent().screen_refresh();
    new_hndlr(&Build::hndlr_error);
}

void Build::loop() {
    hndlr_loop();
    parent().screen_refresh();
}

void Build::plyxdir_update_bottom() {
    _ptrm_nav->clear_screen();
    *_ptrm_nav << ML_STR_LITERAL{{L"     ↑/長押:MENU          選択/--                ↓/--",
                                  L"     ↑/Long:MENU        SELECT/--                ↓/--"}}
                      .get();
    _ptrm_nav->refresh();
}

ZVN::SmplBuf_WChar Build::row_folder(int16_t row) {
    return ZVN::make_full_path(_build_workspace, _build_project, row_name(*_plist, row));
}

// ---- the project list

void Build::hndlr_plyxdir(event_type ev, arg_type) {
    // The handlers share one scheme: event 0 on entry, 1 on each pass of the loop, another value
    // on leaving. This one has nothing to undo on leaving.
    if (ev == 1) {
        list_keys();
        return;
    }
    if (ev != 0) return;
    plyxdir_update_bottom();
    ZVNCUI::ZVN_ListView& list = *_plist;
    list.clear();
    list._sub_btn_flags = 0;
    ZVN::ZvnDir dir;
    ZVN::SmplBuf_WChar folder = ZVN::make_full_path(_build_workspace, _build_project);
    if (dir.open(folder.c_str())) {
        ZVN::SmplBuf_WChar raw, name;
        while (dir.get_next(raw, name, 1)) {
            if (name.empty() || name[0] == L'.') continue;
            // The prefix test plus the length of 6 compares the whole name without regard to case:
            // "Common" is skipped, "CommonLib" stays. SOURCE below works the same way.
            if (ZVN::starts_with_nocase(name.data(), name.length(), "COMMON") && name.length() == 6) continue;
            if (ZVN::starts_with_nocase(name.data(), name.length(), "SOURCE") && name.length() == 6) continue;
            ZVN::SmplBuf_WChar shown = ZVN::shown_text(name);
            list.push_back(ML_STR_LITERAL{{shown.c_str(), shown.c_str()}}, ML_STR_LITERAL{{name.c_str(), name.c_str()}});
        }
    }
    // A folder that cannot be opened ends here like one without usable entries; hndlr_error then
    // leaves the screen and does not go one level up.
    if (list.empty()) {
        _ptrm_main->clear_screen();
        *_ptrm_main << ZVN::crlf
                    << ML_STR_LITERAL{{L" Plyx/ｱﾌﾟﾘｿｰｽが見つかりません。", L" Cannot find Plyx app source files."}}.get();
        parent().screen_refresh();
        new_hndlr(&Build::hndlr_error);
        return;
    }
    list.sort_items(false);
    list.attach_term(*_ptrm_main, 0, uint8_t(_ptrm_main->rows()), true);
    list.reset_selection();
    list.update_view(true, -1, -1);
    auto select = [&](const WStr& text) {
        for (int16_t i = 0; i < list.size(); i++)
            if (same_text(row_name(list, i), text)) return list.update_selection_absolute(i) >= 0;
        return false;
    };
    // The rows are sorted by now, so the indexes select finds stay right. _build_name is applied
    // last and wins if both are in the list; when it cannot be selected it is emptied, so no name
    // from another folder remains.
    if (!_build_project_prev.empty()) select(_build_project_prev);
    if (!_build_name.empty() && !select(_build_name)) _build_name.resize(0);
}

void Build::list_keys() {
    ZVNCUI::KeyInput& kb = *ZVN::the_keyboard;
    ZVNCUI::ZVN_ListView& list = *_plist;
    // Works off the queued keys in one pass. continue jumps to the test at the end, while a change
    // of handler returns at once and leaves the remaining keys to the next handler.
    do {
        const int key = kb.get_a_byte();
        if (list.key_event(key)) {
            const int16_t sel = list.get_selected_index();
            if (sel >= 0 && sel < list.size()) {
                ZVN::SmplBuf_WChar desc = ZVN::make_full_path(row_folder(sel), L"000desc.txt");
                _desc.load(desc.c_str(), uint8_t(ZVN::g_lang == 1 ? 1 : 0));
                // Cleared, like the title row, before the load is checked, so a project without a
                // description does not keep the text of the previous row.
                _ptrm_log->clear_screen();
                *_ptrm_info << "\e[2;1H\e[K";
                if (_desc._b_loaded) {
                    *_ptrm_info << "\e[2;1H\e[30;42m\e[K ";
                    put_filtered(*_ptrm_info, _desc._title);
                    *_ptrm_info << "\e[0m";
                    *_ptrm_log << "\e[32m";
                    put_filtered(*_ptrm_log, _desc._desc);
                    *_ptrm_log << "\e[0m";
                }
            }
            plyxdir_update_bottom();
            if (!list.take_completed() || sel < 0 || sel >= list.size()) continue;
            const WStr text = row_name(list, sel);
            ZVN::SmplBuf_WChar folder = row_folder(sel);
            ZVN::SmplBuf_WChar build = ZVN::make_full_path(folder, L"build");
            if (!ZVN::ZvnDir::is_dir(build.c_str())) {
                // One level down (a folder of projects).
                assign(_build_project, ZVN::make_full_path(_build_project, text));
                new_hndlr(&Build::hndlr_plyxdir);
            } else if (sAppData.VSC) {
                // With VSC on nothing is built here: the build folder becomes the image folder,
                // and the chooser is requested by its id, which firmprog_decide follows whatever
                // the argument.
                assign(_build_project_prev, _build_project);
                assign(_build_name, text);
                assign(_firmfile_dir, build);
                exit(SCR_BROWSE, -1);
            } else {
                assign(_build_name, text);
                new_hndlr(&Build::hndlr_build);
            }
            return;
        }
        switch (key) {
        case KEY_ESC:
        case KEY_BTN_A_LONG:
            if (_build_project.empty()) {
                exit(-1, -1);
                return;
            }
            // One level up, the folder just left preselected.
            split_path(_build_project);
            new_hndlr(&Build::hndlr_plyxdir);
            return;
        case KEY_BTN_B_LONG:
            if (_desc._b_loaded && !_desc._url.empty()) tell_open(ZVN::shell_open_help(_desc._url.c_str()));
            break;
        case KEY_BTN_C_LONG: {
            ZVN::SmplBuf_WChar f = row_folder(list.get_selected_index());
            open_folder(f);
            break;
        }
        default:
            // A remapped button goes back into the queue and is read in the next turn, as the
            // queue is then not empty. 0 means no mapping, and the key is dropped.
            if (int k = ZVNSHELL::remap_button(key)) kb.push(k);
            break;
        }
    } while (!kb.empty());
}

// ---- the build

std::string Build::make_command(uint8_t jobs_setting, int cpu_count, int modtype, bool disable_lto, bool clean) {
    int jobs = jobs_setting;
    // A setting of 0 derives the number of jobs from the processor count. That count is limited to
    // 0..255 before the cast, as 256 would otherwise wrap to 0.
    if (jobs == 0) jobs = ZVN::ZvnCwd::_jobs_for_cpus(uint8_t(cpu_count > 255 ? 255 : cpu_count < 0 ? 0 : cpu_count));
    std::string c = "make";
    if (jobs > 1) c += " -j" + std::to_string(jobs);
    c += " USE_APPDEPS=0";
    if (modtype == MOD_VERDO || modtype == MOD_VERDO_BUILD) c += " ZORVANE=VERDO";
    else if (modtype == MOD_ROSK || modtype == MOD_ROSK_BUILD) c += " ZORVANE=ROSK";
    // The clean command returns before the LTO switch and the redirection. A build with 4 jobs for
    // MOD_VERDO gives "make -j4 USE_APPDEPS=0 ZORVANE=VERDO 2>" and the log's name: normal output
    // reaches the pipe, error output goes to the file build_end reads.
    if (clean) return c + " USE_APPDEPS=0 clean";
    if (disable_lto) c += " DISABLE_LTO=1";
    return c + " 2>" + ERROR_LOG;
}

void Build::hndlr_build(event_type ev, arg_type) {
    switch (ev) {
    case 0: build_start(); break;
    case 1: build_tick(); break;
    default:
        _timeout.stop();
        // A pipe still held here means that the handler is left in mid-build, so make has to be
        // ended; after a finished build build_end has already emptied it.
        if (_pipe) _pipe->terminate();
        _pipe.reset();
        break;
    }
}

void Build::build_start() {
    _ptrm_nav->clear_screen();
    *_ptrm_nav << L"     --/長押:MENU         ﾋﾞﾙﾄﾞ/--                --/--";
    _ptrm_nav->refresh();
    // An image of an earlier build is never taken for this one.
    _target.resize(0);
    _exit_status = -1;
    assign(_build_dir, ZVN::make_full_path(_build_workspace, _build_project, _build_name, L"build"));
    const std::string dir = ZVN::to_utf8(_build_dir);
    ZVN::SmplBuf_WChar bd;
    bd << _build_dir;
    // An empty name is refused even if the joined path exists. With no pipe and the timer running,
    // build_tick keeps the message up, takes keys meanwhile and returns to the list when the time
    // is up.
    if (_build_name.empty() || !ZVN::ZvnDir::is_dir(bd.c_str())) {
        *_ptrm_main << ZVN::crlf << "\e[7m";
        put(*_ptrm_main, _build_dir);
        *_ptrm_main << ML_STR_LITERAL{{L"が見つかりません。", L" cannot be found."}}.get() << "\e[0m";
        _timeout.set_timeout(WAIT_START_MS);
        _timeout.start();
        return;
    }
    const int cpus = ZVNSYS::Get_CPU_COUNT();
    const std::string clean =
        make_command(sAppData.JOBS, cpus, _firmfile_modtype, sAppData.DISABLE_LTO != 0, true);
    {
        // Waited for; what it says goes to the console, as the build's output does.
        ZVN::ZvnCmdPipe c(clean.c_str(), LINE_CAP, dir.c_str());
        ZVNUTILS::SmplBuf_Byte buf;
        while (c.started() && c.readline(buf, 100)) {
            const std::string line = text_line(buf);
            if (!line.empty()) ZVN::WrtCon << line.c_str() << ZVN::crlf;
        }
        // The clean run is closed before the build starts, since both at once in one folder could
        // delete files the build has just written. Its status is not looked at: a failed clean
        // does not stop the build.
        c._close();
    }
    const std::string cmd = make_command(sAppData.JOBS, cpus, _firmfile_modtype, sAppData.DISABLE_LTO != 0, false);
    _pipe = std::make_unique<ZVN::ZvnCmdPipe>(cmd.c_str(), LINE_CAP, dir.c_str());
    if (!_pipe->started()) {
        _pipe.reset();
        *_ptrm_main << ZVN::crlf << "\e[7m"
                    << ML_STR_LITERAL{{L"ビルドが開始できません", L"Cannot start build..."}}.get() << "\e[0m";
        _timeout.set_timeout(WAIT_START_MS);
        _timeout.start();
        return;
    }
    _ptrm_main->clear_screen();
    _ptrm_log->clear_screen();
    *_ptrm_main << ML_STR_LITERAL{{L"compiling(コンパイル中)", L"compiling..."}}.get();
    // Compiled once per build rather than for each line. _re_source takes "main" and "cpp" from
    // "Compiling src/main.cpp ..."; it needs the slash before the name and the three dots after
    // it. _re_target takes "app.bin" from "!!!TARGET=app.bin".
    _re_compile = std::regex("^Compiling");
    _re_link = std::regex("-Wl,--gc-sections");
    _re_source = std::regex(R"(/([a-zA-Z0-9_\-]+)\.([cC]|[cC][pP][pP]) \.\.\.)");
    _re_target = std::regex(R"(!!!TARGET=([0-9a-zA-Z_\-]+\.[bB][iI][nN]))");
    _timeout.stop();
}

void Build::take_output_line(const std::string& line) {
    std::smatch m;
    if (std::regex_search(line, _re_compile)) {
        if (std::regex_search(line, m, _re_source)) {
            *_ptrm_main << ".";
            *_ptrm_log << ZVN::crlf << " " << (m[1].str() + "." + m[2].str()).c_str();
        } else if (std::regex_search(line, _re_link)) {
            *_ptrm_main << ZVN::crlf << ML_STR_LITERAL{{L"linking(リンク中)", L"linking..."}}.get();
        }
    }
    // Tested whatever the line starts with; if several lines name a target, the last one stays.
    if (std::regex_search(line, m, _re_target)) assign(_target, m[1].str().c_str());
    ZVN::WrtCon << line.c_str() << ZVN::crlf;
}

void Build::build_tick() {
    // While make runs, a pass takes one line, finds nothing ready yet, or finds output and child
    // both ended and calls build_end. This method reads no keys until then.
    if (_pipe) {
        // One line a pass; a pass without a complete line waits for nothing.
        ZVNSYS::note_more_work();
        ZVNUTILS::SmplBuf_Byte buf;
        if (_pipe->readline(buf, 0)) {
            const std::string line = text_line(buf);
            if (!line.empty()) take_output_line(line);
            return;
        }
        if (_pipe->available()) return; // the output ended, the child not yet
        build_end();
        return;
    }
    if (!_timeout.is_enabled()) return;
    if (_timeout.is_timeout()) {
        new_hndlr(&Build::hndlr_plyxdir);
        return;
    }
    switch (ZVN::the_keyboard->get_a_byte()) {
    case KEY_ENTER:
    case KEY_BTN_B: new_hndlr(&Build::hndlr_build); break;
    case KEY_ESC:
    case KEY_BTN_A_LONG: new_hndlr(&Build::hndlr_plyxdir); break;
    case KEY_BTN_C: tell_open(ZVN::shell_open_default(ZVN::make_full_path(_build_dir, ERROR_LOG))); break;
    case KEY_BTN_C_LONG: {
        ZVN::SmplBuf_WChar up = ZVN::make_full_path(_build_dir, L"..");
        open_folder(up);
        break;
    }
    default: break;
    }
}

void Build::classify_error_line(const std::string& line, ZVNTERM::ITerm& main, ZVNTERM::ITerm& log,
                                ZVN::IStreamOut& console) {
    // Static, so built on the first call. The first test that fits wins: a line with "error:" is
    // an error even if it also says "warning:", and linker messages without "error:" are tried
    // next.
    static const std::regex E(R"(error\:)");
    static const std::regex F(
        R"(([a-zA-Z0-9_\-]+)\.([cC]|[cC][pP][pP]|[hH]|[hH][pP][pP])\:([0-9]+)\:([0-9]+)\:[ \t](fatal error|error):[ \t](.+))");
    static const std::regex W(R"(warning\:)");
    static const std::regex U(R"((\: undefined reference to )(.+))");
    static const std::regex M(R"((\: multiple definition of )(.+))");
    using ZVNTERM::TermAttr;
    // The patterns recurse once per character: a longer line (a template
    // error) is classified by its start; the console still gets it whole.
    const std::string head = cut_utf8(line, MATCH_MAX);
    std::smatch m;
    const char* colour = nullptr;
    if (std::regex_search(head, E)) {
        colour = "\e[31;47m";
        // "src/main.cpp:12:5: error: expected ';'" is shown as ">> main.cpp:12 expected ';'", with
        // at most 64 bytes of the text on the main terminal. An error without file and position,
        // such as "collect2: error: ld returned 1 exit status", is just coloured on the console.
        if (std::regex_search(head, m, F)) {
            const std::string file = m[1].str() + "." + m[2].str();
            main << ZVN::crlf << ">> " << TermAttr(137) << file.c_str() << TermAttr(0) << ":" << m[3].str().c_str()
                 << " " << cut_utf8(m[6].str(), 64).c_str();
            log << ZVN::crlf << ">> " << TermAttr(152) << "ERROR:" << TermAttr(137) << file.c_str() << TermAttr(0)
                << ":" << m[3].str().c_str() << " " << m[6].str().c_str();
        }
    } else if (std::regex_search(head, m, U)) {
        colour = "\e[31;47m";
        main << ZVN::crlf << ">> " << TermAttr(139) << ML_STR_LITERAL{{L"ﾘﾝｶ:未定義:", L"Linker:Undef:"}}.get()
             << TermAttr(0) << m[2].str().c_str();
    } else if (std::regex_search(head, m, M)) {
        colour = "\e[31;47m";
        main << ZVN::crlf << ">> " << TermAttr(139)
             << ML_STR_LITERAL{{L"ﾘﾝｶ:複数定義:", L"Linker:MultiDefs:"}}.get() << TermAttr(0) << m[2].str().c_str();
    } else if (std::regex_search(head, W)) {
        colour = "\e[33;40m";
    }
    if (colour) console << colour << line.c_str() << "\e[0m";
    else console << line.c_str();
    console << ZVN::crlf;
}

void Build::build_end() {
    // The child is closed before its log is read, so that the file is complete; the same call
    // gives the status.
    _exit_status = _pipe->_close();
    _pipe.reset();
    const std::string log_path = ZVN::to_utf8(ZVN::make_full_path(_build_dir, ERROR_LOG));
    // The log is gone through after a successful build too, which brings its warnings to the
    // console. A log that cannot be opened is skipped without a message.
    if (std::FILE* f = ZVN::open_text_file(log_path.c_str())) {
        std::string line;
        while (ZVN::read_text_line(f, line)) classify_error_line(line, *_ptrm_main, *_ptrm_log, ZVN::WrtCon);
        std::fclose(f);
    }
    if (_exit_status != 0) {
        *_ptrm_main << ZVN::crlf << "\e[7m"
                    << ML_STR_LITERAL{{L"ビルド中にエラーを検出しました。", L"Error detected during build."}}.get()
                    << "\e[0m";
        _timeout.set_timeout(WAIT_ERROR_MS);
        _timeout.start();
        return;
    }
    // Hands the image to the chooser and the write screen. Without a TARGET line the name is
    // empty, and the write screen then shows its load error instead of starting.
    assign(_firmfile_dir, _build_dir);
    assign(_firmfile_name, _target);
    assign(_firmfile_disp, _target);
    if (_firmfile_modtype == MOD_VERDO_BUILD || _firmfile_modtype == MOD_ROSK_BUILD) {
        _timeout.set_timeout(WAIT_BUILT_MS);
        _timeout.start();
        *_ptrm_main << ZVN::crlf << "\e[7m" << ML_STR_LITERAL{{L"ビルドが成功しました。", L"Build Successed."}}.get()
                    << "\e[0m";
        return;
    }
    // Argument 1 makes firmprog_decide open the write screen with this image; the two _BUILD types
    // above stay here and fall back to the list after WAIT_BUILT_MS.
    exit(-1, 1);
}

// ---- error

void Build::hndlr_error(event_type ev, arg_type) {
    // The message is already on the terminal when this handler is entered; time or a key ends the
    // screen.
    if (ev == 0) {
        _timeout.set_timeout(WAIT_LEAVE_MS);
        _timeout.start();
        return;
    }
    if (ev != 1) return;
    if (_timeout.is_timeout()) {
        exit(-1, -1);
        return;
    }
    const int key = ZVN::the_keyboard->get_a_byte();
    if (key == KEY_ESC || key == KEY_BTN_B || key == KEY_BTN_A_LONG) exit(-1, -1);
}
