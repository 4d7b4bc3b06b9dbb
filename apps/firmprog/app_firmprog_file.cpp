// The image chooser and the erase, write and verify screen.
#include "apps/firmprog/app_firmprog_screens.hpp"

#include "core/cui/zvn_keyinput.hpp"
#include "core/utils/zvn_lang.hpp"
#include "core/utils/zvn_printf.hpp"
#include "core/utils/zvn_queue.hpp"
#include "host/linux_term/zvn_wrtcon.hpp"
#include "host/shell_menu/zvn_appdata.hpp"
#include "host/shell_menu/zvn_shell_screen.hpp"
#include "host/zvn_file/zvn_file.hpp"
#include "host/zvn_file/zvn_opener.hpp"

using namespace ZVNCUI;
using ZVN::ML_STR_LITERAL;
using Prog = App_FirmProg::Screen_FileProg;

namespace {
constexpr const char* TITLE_HEAD = "\e[G\e[1mZORVANE\e[0m®\e[1mKESTRA\e[0m ";
constexpr uint32_t DISP_MAX = 256;
constexpr uint32_t PATH_MAX_CHARS = 1023;
// The progress value has 1024 as its full scale, so one of the 32 cells stands for 32 steps.
constexpr int BAR_CELLS = 32;
} // namespace

// ---- chooser

const char* const App_FirmProg::Screen_FileBrowse::MODEL_WORDS[5] = {"UNDEF", "VERDO", "ROSK", "VERDO", "ROSK"};

bool App_FirmProg::Screen_FileBrowse::dispFileName(const wchar_t* name, WStr& out) {
    const int type = ZVN::zvn_prog._i32module_type;
    // A type outside 0 to 4 falls back to the first word, so a file is then listed only if its
    // name contains "UNDEF".
    const char* word = MODEL_WORDS[type >= 0 && type < 5 ? type : 0];
    std::wstring up;
    // Folds ASCII letters to capitals, so the word is found in either case; other characters stay.
    // The length does not change, so an index into up also fits name. A null name gives an empty
    // text, which is turned down below.
    for (const wchar_t* p = name; p && *p; p++) up.push_back(*p >= L'a' && *p <= L'z' ? wchar_t(*p - 32) : *p);
    std::wstring w(word, word + std::char_traits<char>::length(word));
    if (up.find(w) == std::wstring::npos) return false;
    out.resize(0);
    // Drops the last four characters, the ".BIN" the folder was searched for: with type 1,
    // "app_verdo.bin" is shown as "app_verdo", in its own case and cut at DISP_MAX.
    const size_t n = up.size() >= 4 ? up.size() - 4 : 0;
    for (size_t i = 0; i < n && i < DISP_MAX; i++) out.push_back(name[i]);
    return true;
}

void App_FirmProg::Screen_FileBrowse::setup() {
    *_ptrm_main << "\e[2J";
    *_ptrm_title << ML_STR_LITERAL{{L"\e[G\e[1mZORVANE\e[0m®\e[1mKESTRA\e[0m ｱﾌﾟﾘ書換 - ﾌｧｰﾑｳｪｱ選択",
                                    L"\e[G\e[1mZORVANE\e[0m®\e[1mKESTRA\e[0m Wrt App Firm - Select Firm"}}
                        .get();
    _ptrm_nav->clear_screen();
    *_ptrm_nav << ML_STR_LITERAL{{L"     ↑/長押:MENU          選択/--                ↓/--",
                                  L"     ↑/Long:MENU        SELECT/--                ↓/--"}}
                      .get();
    ZVNCUI::ZVN_ListView& list = *_plist;
    list.clear();
    list._sub_btn_flags = 0;
    ZVN::SmplBuf_WChar folder;
    folder << _firmfile_dir;
    for (auto& [raw, name] : ZVN::ZvnDir::find_files(folder.c_str(), L".BIN")) {
        WStr disp;
        if (!dispFileName(name.c_str(), disp)) continue;
        // Shown with its control characters as marks; written by its real
        // name (the decoded name gives its bytes back).
        ZVNCUI::ZVN_ListView::text_type text, data;
        text << ZVN::shown_text(disp);
        data << name;
        list.push_back(ML_STR_LITERAL{{text.c_str(), text.c_str()}}, ML_STR_LITERAL{{data.c_str(), data.c_str()}});
    }
    // With no fitting file the list gets no terminal; loop() passes over it while it is empty and
    // still takes the keys for leaving.
    if (list.empty()) {
        *_ptrm_main << ML_STR_LITERAL{{L"ファームウェアファイルが見つかりません", L"Cannot find firmware file."}}.get();
        return;
    }
    list.sort_items(false);
    list.attach_term(*_ptrm_main, 0, uint8_t(_ptrm_main->rows()), true);
    list.reset_selection();
    list.update_view(true, -1, -1);
    if (_firmfile_name.empty()) return;
    // Preselects the image chosen or built before. It runs after the sort, which changes the
    // indexes, and compares real names, as shown names lack their ending.
    for (int16_t i = 0; i < list.size(); i++) {
        const auto& d = list.get(i).sub;
        if (d.length() != _firmfile_name.length()) continue;
        bool same = true;
        for (uint32_t k = 0; same && k < d.length(); k++) same = d[int(k)] == _firmfile_name[int(k)];
        if (same) {
            list.update_selection_absolute(i);
            break;
        }
    }
}

void App_FirmProg::Screen_FileBrowse::loop() {
    ZVNCUI::KeyInput& kb = *ZVN::the_keyboard;
    ZVNCUI::ZVN_ListView& list = *_plist;
    do {
        const int key = kb.get_a_byte();
        if (!list.empty() && list.key_event(key)) {
            if (!list.take_completed()) continue;
            const int16_t sel = list.get_selected_index();
            if (sel < 0 || sel >= list.size()) continue;
            // The shown text is kept for the write screen's heading, the real name for opening the
            // file. Argument 1 below then leads to that screen.
            _firmfile_disp.resize(0);
            _firmfile_disp << list.get(sel).text;
            _firmfile_name.resize(0);
            _firmfile_name << list.get(sel).sub;
            exit(-1, 1);
        } else if (key == KEY_ESC || key == KEY_BTN_A_LONG) {
            exit(-1, -1);
        } else if (key == KEY_BTN_C_LONG) {
            ZVN::SmplBuf_WChar d;
            d << _firmfile_dir;
            tell_open(ZVN::shell_open_default(d));
        } else if (int k = ZVNSHELL::remap_button(key)) {
            kb.push(k);
        }
    } while (!kb.empty() && parent()._mgr._next_app == 0);
    parent().screen_refresh();
}

// ---- write and verify

Prog::~Screen_FileProg() {
    stop_run();
    // zvn_prog outlives this screen, so a callback left with this pointer would work on a
    // destroyed object. It is taken out only while it is still this screen's own.
    if (ZVN::zvn_prog._cb_user == this) {
        ZVN::zvn_prog._cb = nullptr;
        ZVN::zvn_prog._cb_user = nullptr;
    }
}

void Prog::stop_run() {
    // Called from both the leaving handler and the destructor: the cleared flag makes a second
    // call do nothing.
    if (_b_running) ZVN::zvn_prog.abort();
    _b_running = false;
}

void Prog::setup() {
    *_ptrm_main << "\e[2J";
    _ptrm_title->clear_screen();
    *_ptrm_title << TITLE_HEAD << ML_STR_LITERAL{{L"ｱﾌﾟﾘ書換 - ﾓｼﾞｭｰﾙ認識", L"Wrt App Firm - Writing Firm."}}.get();
    _ptrm_nav->clear_screen();
    *_ptrm_nav << ML_STR_LITERAL{{L"     ↑/長押:MENU          書換/--                ↓/--",
                                  L"     ↑/Long:MENU         Write/--                ↓/--"}}
                      .get();
    // The general reason stands for missing names and for a file that cannot be opened or handed
    // over; the checks below replace it with a closer one.
    ML_STR_LITERAL why{{L"ファイルの読み込みに失敗しました", L"Failed to open the firm file."}};
    if (!_firmfile_dir.empty() && !_firmfile_name.empty()) {
        ZVN::SmplBuf_WChar path;
        path << _firmfile_dir << L"/" << _firmfile_name;
        // The name must be a plain one, so that the joined path stays in _firmfile_dir.
        if (!is_plain_file_name(_firmfile_name)) {
            why = ML_STR_LITERAL{{L"このファイル名は使えません('/', '\\', \"..\")",
                                  L"This file name cannot be used ('/', '\\', \"..\")."}};
        } else if (path.length() > PATH_MAX_CHARS) {
            why = ML_STR_LITERAL{{L"ファイルのパスが1023文字を超えています", L"The file path is over 1023 characters."}};
        } else {
            _firm = std::make_shared<ZVN::ZvnFile>(4096);
            // The file is shared with zvn_prog, and both steps must succeed before a run can
            // start.
            if (_firm->open(path) && ZVN::zvn_prog.set_firmware_data(_firm)) {
                new_hndlr(&Prog::hndlr_start);
                return;
            }
        }
    }
    *_ptrm_main << why.get();
    parent().screen_refresh();
    new_hndlr(&Prog::hndlr_waitexit);
}

void Prog::loop() {
    hndlr_loop();
    parent().screen_refresh();
}

void Prog::start_protocol() {
    discard_input();
    _u32start = ZVNSYS::u32GetTick_ms();
    ZVN::zvn_prog._u16blk_idx = 0;
    // The read moves the file position, and seek(0) puts it back to the first byte before the run.
    if (_firm && _firm->is_open() && _firm->size() > 0) {
        _firm->read_chunk(0xFFFF);
        _firm->seek(0);
    }
    _ptrm_main->clear_screen();
    *_ptrm_main << ZVN::crlf << "[";
    for (wchar_t c : ZVN::shown_text(_firmfile_disp)) _ptrm_main->write_w(c);
    *_ptrm_main << "]";
    // What the pump moved in before the run is not part of it.
    the_uart_queue.clear();
    parent().note_bootloader();
    // A false result is not handled here: hndlr_start sees it in its next pass and ends the run as
    // failed.
    _b_running = ZVN::zvn_prog.begin(ZVN::ZvnProg::BL_PROTOCOL_ERASE_AND_WRITE);
    _timeout.start();
}

void Prog::hndlr_start(event_type ev, arg_type) {
    switch (ev) {
    case 0:
        // The state belongs to the shared engine and may still be FINISH from an earlier run;
        // without NONE a run that cannot begin would be taken for a success. The callback is set
        // before the start, so no early report is lost.
        ZVN::zvn_prog.set_state(ZVN::ZvnProg::NONE);
        ZVN::zvn_prog._cb = &Prog::cb_protocol;
        ZVN::zvn_prog._cb_user = this;
        if (!_b_running) start_protocol();
        break;
    case 1:
        // A run that could not begin ends as a failed one.
        if (_b_running && !feed_engine(_timeout)) break;
        // Cleared before the handler changes, or the leaving event would make stop_run abort a run
        // that has already ended.
        _b_running = false;
        new_hndlr(ZVN::zvn_prog.get_state() == ZVN::ZvnProg::FINISH ? &Prog::hndlr_success : &Prog::hndlr_error);
        break;
    default: stop_run(); break;
    }
}

void Prog::cb_protocol(ZVN::ZvnProg::E_ST_ZVNBLP state, int is_response, ZVN::APIRET result, ZVN::BlFrame& frame,
                       void* user) {
    if (!user) return;
    auto* s = static_cast<Prog*>(user);
    ZVNTERM::ITerm& main = *s->_ptrm_main;
    ZVNTERM::ITerm& log = *s->_ptrm_log;
    const bool block = state == ZVN::ZvnProg::WRITE_FLASH || state == ZVN::ZvnProg::VERIFY_FLASH;
    if (!block) {
        log_frame(*s->_ptrm_log, state, is_response, result, frame);
        return;
    }
    const bool write = state == ZVN::ZvnProg::WRITE_FLASH;
    // A report that is no response opens a phase. The verify heading moves up one row and replaces
    // the write heading, which works because the bar is drawn in the row below without a line end.
    if (!is_response) {
        if (write)
            main << ZVN::crlf << ZVN::crlf
                 << ML_STR_LITERAL{{L"\e[Kファームウェアを書き込んでいます...", L"\e[KNow writing firmware file..."}}.get()
                 << ZVN::crlf;
        else
            main << ML_STR_LITERAL{{L"\e[A\e[G\e[K書き込み内容確認(ベリファイ)中...", L"\e[A\e[G\e[KNow verifying..."}}.get()
                 << ZVN::crlf;
        log << ZVN::crlf;
        return;
    }
    const uint32_t v = ZVN::apiret_value(result);
    // Rounds to the nearest cell: v = 512 gives 528 >> 5 = 16 cells and, below, 51250 >> 10 = 50
    // percent; v = 1024 gives 32 cells and 100 percent. The limit keeps a larger value inside the
    // frame.
    int n = int((v + 16) >> 5);
    if (n > BAR_CELLS) n = BAR_CELLS;
    // \e[G goes back to the first column, so each report redraws the bar in place, blue for
    // writing and green for verifying.
    main << (write ? "\e[G|\e[44;30m" : "\e[G|\e[42;30m");
    for (int i = 0; i < n; i++) main << " ";
    main << "\e[0m";
    for (int i = n; i < BAR_CELLS; i++) main << " ";
    main << "|";
    log << ZVN::make_printobj("\e[GPROGRESS=\e[7m%03d%%\e[0m ", int((v * 100 + 50) >> 10));
}

void Prog::hndlr_success(event_type ev, arg_type) {
    const uint8_t nxt = sAppData.NXT;
    if (ev == 0) {
        ZVN::WrtCon << ZVN::crlf << ZVN::make_printobj("hndlr_success::setup %d", int(ZVNSYS::u32GetTick_ms()));
        ZVNTERM::ITerm& m = *_ptrm_main;
        m << ZVN::crlf << ML_STR_LITERAL{{L"書き込みに成功しました", L"Successfuly witten the firm file."}}.get()
          << ZVN::make_printobj("(%dms)", int(ZVNSYS::u32GetTick_ms() - _u32start)) << ZVN::crlf << ZVN::crlf
          << ML_STR_LITERAL{{L"\e[7m中ボタン\e[0mまたは[\e[7mEnter\e[0m]で",
                             L"\e[7mMiddle Button\e[0m or [\e[7mEnter\e[0m] to"}}
                 .get()
          << ZVN::crlf
          << (nxt == 0 ? ML_STR_LITERAL{{L"ﾀｰﾐﾅﾙ(ｲﾝﾀﾗｸﾃｨﾌﾞﾓｰﾄﾞ用)を開きます。", L"Open Terminal for Interactive mode."}}
                       : ML_STR_LITERAL{{L"ﾀｰﾐﾅﾙを開きます。", L"Open Terminal"}})
                 .get();
        static const ML_STR_LITERAL NAV[3] = {
            {{L"     ↑/長押:MENU     \e[42;30m成功:設定\e[0m/--                ↓/--",
              L"     ↑/Long:MENU    \e[42;30mSucc:SETTING\e[0m/--              ↓/--"}},
            {{L"     ↑/長押:MENU    \e[42;30m成功:ﾀｰﾐﾅﾙ\e[0m/--                ↓/--",
              L"     ↑/Long:MENU    \e[42;30mSucc:TERM\e[0m/--                ↓/--"}},
            {{L"     ↑/長押:MENU    \e[42;30m成功:戻る\e[0m/--                ↓/--",
              L"     ↑/Long:MENU    \e[42;30mSucc:Back\e[0m/--                ↓/--"}},
        };
        _ptrm_nav->clear_screen();
        *_ptrm_nav << NAV[nxt < 2 ? nxt : 2].get();
        return;
    }
    if (ev != 1) return;
    // Empties the key queue in one pass. Argument 1 lets firmprog_decide pick the next app by NXT,
    // -1 leaves for the root menu.
    for (int key; (key = ZVN::the_keyboard->get_a_byte()) != KEY_NONE;) {
        if (key == KEY_BTN_B || key == KEY_ENTER || is_click_in_main(key)) {
            exit(-1, 1);
            return;
        }
        if (key == KEY_ESC || key == KEY_BTN_A || key == KEY_BTN_A_LONG) {
            exit(-1, -1);
            return;
        }
    }
}

void Prog::hndlr_error(event_type ev, arg_type) {
    if (ev == 0) {
        *_ptrm_main << ZVN::crlf << "\e[31;7m"
                    << ML_STR_LITERAL{{L"書き込みに失敗しました", L"Failed to write the firmware file."}}.get() << "\e[0m";
        _ptrm_nav->clear_screen();
        *_ptrm_nav << ML_STR_LITERAL{{L"     ↑/長押:MENU        再書換/--                ↓/--",
                                      L"     ↑/Long:MENU         ReWrt/--                ↓/--"}}
                          .get();
        return;
    }
    if (ev != 1) return;
    for (int key; (key = ZVN::the_keyboard->get_a_byte()) != KEY_NONE;) {
        if (key == KEY_ENTER) {
            exit(-1, 4);
            return;
        }
        // The button and the click become Enter, read in the next turn, so a retry has one way
        // out: argument 4, which opens the writer again with OPT_REPEAT.
        if (key == KEY_BTN_B || is_click_in_main(key)) ZVN::the_keyboard->push(KEY_ENTER);
        else if (key == KEY_ESC || key == KEY_BTN_A_LONG) {
            exit(-1, -1);
            return;
        }
    }
}

void Prog::hndlr_waitexit(event_type ev, arg_type) {
    // No keys are read here: the reason stays up until _timeout_exit has passed.
    if (ev == 0) _timeout_exit.start();
    else if (ev == 1 && _timeout_exit.is_timeout()) exit(-1, -1);
}
