// The sub-screen base, module identification and the fatal-error screen.
#include "apps/firmprog/app_firmprog_screens.hpp"

#include "core/cui/zvn_keyinput.hpp"
#include "core/utils/zvn_lang.hpp"
#include "core/utils/zvn_printf.hpp"
#include "core/utils/zvn_queue.hpp"
#include "host/modctrl/zvn_modctrl.hpp"
#include "host/serial/zvn_port_error.hpp"
#include "host/serial/zvn_serial.hpp"
#include "host/shell/zvn_sketch.hpp"

using namespace ZVNCUI;
using ZVN::ML_STR_LITERAL;

namespace {
constexpr const char* TITLE_HEAD = "\e[G\e[1mZORVANE\e[0m®\e[1mKESTRA\e[0m ";
} // namespace

// ---- SubScreen

App_FirmProg* App_FirmProg::SubScreen::_parent = nullptr;

// _parent must point at the application before a sub-screen is built, since each initialiser reads
// through it. The pointers only borrow the parent's terminals and list, so the parent has to
// outlive the screen.
App_FirmProg::SubScreen::SubScreen()
    : _ptrm_main(&_parent->_trm_main),
      _ptrm_info(&_parent->_trm_info),
      _ptrm_title(&_parent->_trm_title),
      _ptrm_log(&_parent->_trm_log),
      _ptrm_nav(&_parent->_trm_nav),
      _plist(&_parent->_listview) {}

// Records the request and comes back like an ordinary call, so a caller that must not go on has to
// return or break by itself.
void App_FirmProg::SubScreen::exit(int requested, int argument) { _parent->_mgr.exit(requested, argument); }

void App_FirmProg::SubScreen::discard_input() {
    the_uart_queue.clear();
    ZVN::the_keyboard->clear();
}

bool App_FirmProg::SubScreen::feed_engine(ZVNSYS::TimeOut& poll) {
    bool ended = false, any = false;
    // A negative value means the queue is empty. The end test comes first, so no byte after the
    // one that ended the run reaches the engine.
    for (int c; !ended && (c = the_uart_queue.pop_front()) >= 0;) {
        any = true;
        ended = ZVN::zvn_prog.process_input(c) != 0;
    }
    // The engine gets -1 only on a pass that found no byte, so a tick never goes ahead of waiting
    // data. Restarting the timer before the call keeps ticks at least one poll interval apart, 32
    // ms for the identification.
    if (!ended && !any && poll.is_timeout()) {
        poll.start();
        ended = ZVN::zvn_prog.process_input(-1) != 0;
    }
    if (ended) the_uart_queue.clear();
    return ended;
}

const char* App_FirmProg::SubScreen::state_name(int state) {
    static const char* const NAMES[] = {"NONE",        "CONNECT",     "IDENTIFY_FLASH", "SELECT_FLASH", "READ_CHIPID",
                                        "READ_MAC_CUSTOM", "ERASE_FLASH", "WRITE_FLASH",    "VERIFY_FLASH"};
    // States 0 to 8 index the table directly, so its order has to follow the enumeration: 3 gives
    // SELECT_FLASH. An unknown number ends in a question mark instead of a read past the table.
    if (state >= 0 && state < int(sizeof NAMES / sizeof NAMES[0])) return NAMES[state];
    if (state == ZVN::ZvnProg::FINISH) return "FINISH";
    if (state == ZVN::ZvnProg::FINISH_ERROR) return "FINISH_ERROR";
    return "?";
}

void App_FirmProg::SubScreen::log_frame(ZVNARD::ZVNTerm_M5_Console& log, ZVN::ZvnProg::E_ST_ZVNBLP state,
                                        int is_response, ZVN::APIRET result, ZVN::BlFrame& frame) {
    // A request opens a new line and its response is appended, so one exchange reads as a single
    // line. Reverse video stays on over the hex bytes until the verdict resets it.
    if (!is_response) log << ZVN::crlf << state_name(state) << "\e[7;1m>\e[0m\e[7m";
    else log << "\e[7;1m<\e[0m\e[7m";
    for (uint32_t i = 0; i < frame.length(); i++) log << ZVN::make_printobj("%02X", unsigned(frame[int(i)]));
    log << (ZVN::apiret_ok(result) ? "\e[0m\e[1mok\e[0m" : "\e[41;37mng\e[0m");
}

void App_FirmProg::SubScreen::tell_open(const ZVN::OpenResult& r) {
    if (_parent) _parent->tell_open_failure(_parent->_openers.add(r));
}

bool App_FirmProg::SubScreen::is_click_in_main(int key) const {
    if (!is_mouse_code(key) || mouse_kind(key) != MOUSE_L_UP) return false;
    const ZVNARD::Rect& r = _ptrm_main->rect;
    const int x = mouse_x(key), y = mouse_y(key);
    // The right and bottom edges are outside: with r.x 10 and r.w 100, x 109 hits and 110 does
    // not.
    return x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
}

// ---- identification

App_FirmProg::Screen_ModIdentify::~Screen_ModIdentify() {
    // The engine is global and holds a bare pointer to this screen, so a live run is aborted and
    // the callback taken down before the object goes. A callback another object has registered
    // meanwhile is left alone.
    if (_b_running) ZVN::zvn_prog.abort();
    if (ZVN::zvn_prog._cb_user == this) {
        ZVN::zvn_prog._cb = nullptr;
        ZVN::zvn_prog._cb_user = nullptr;
    }
}

void App_FirmProg::Screen_ModIdentify::setup() {
    *_ptrm_title << TITLE_HEAD << ML_STR_LITERAL{{L"ｱﾌﾟﾘ書換 - ﾓｼﾞｭｰﾙ認識", L"Wrt App Firm - Identify ZORVANE"}}.get();
    _ptrm_main->clear_screen();
    ZVN::zvn_prog._cb = &Screen_ModIdentify::cb_protocol;
    ZVN::zvn_prog._cb_user = this;
    if (!_b_running) start_protocol();
}

void App_FirmProg::Screen_ModIdentify::start_protocol() {
    reopen_serial();
    ZVN::zvn_prog.transport().hold_reset_pin();
    parent().note_bootloader();
    update_serial_keyb_input(true);
    discard_input();
    // The number printed below is the millisecond tick divided by 1024 and cut to 16 bits: 5000 ms
    // shows as 4.
    _ptrm_main->clear_screen();
    *_ptrm_main << ZVN::make_printobj("Get Module Info(tim=%d)", int((ZVNSYS::u32GetTick_ms() >> 10) & 0xFFFF));
    // What the pump moved in before the run is not part of it.
    the_uart_queue.clear();
    // A run that cannot begin also goes through finish(), so its state is printed and its exit
    // chosen in one place.
    if (!ZVN::zvn_prog.begin(ZVN::ZvnProg::BL_PROTOCOL_GET_MODULE_INFO)) {
        finish();
        return;
    }
    _timeout.start();
    _b_running = true;
}

void App_FirmProg::Screen_ModIdentify::finish() {
    _b_running = false;
    const int state = ZVN::zvn_prog.get_state();
    *_ptrm_main << ZVN::crlf << ZVN::make_printobj("Exit Status = %02x", state);
    if (state != ZVN::ZvnProg::FINISH) {
        exit(-1, 7);
        return;
    }
    const int type = ZVN::zvn_prog._i32module_type;
    // A remembered firmware file belongs to the model it was chosen for. When another type
    // answers, both names are emptied, and the menu then refuses to repeat a BIN write until a
    // file is picked again.
    if (type != _firmfile_modtype) {
        _firmfile_disp.resize(0);
        _firmfile_name.resize(0);
        _firmfile_modtype = type;
    }
    parent().disp_module_info();
    exit(-1, 1);
}

void App_FirmProg::Screen_ModIdentify::loop() {
    if (_b_running && feed_engine(_timeout)) finish();
    // finish() may just have requested an exit; keys are then left unread, so Enter cannot start a
    // new run on a closing screen.
    if (parent()._mgr._next_app == 0) {
        switch (ZVN::the_keyboard->get_a_byte()) {
        case KEY_ENTER:
        case KEY_BTN_B:
            if (!_b_running) start_protocol();
            break;
        case KEY_BTN_A:
            if (_b_running) ZVN::zvn_prog.abort();
            // Cleared so the destructor does not abort the same run a second time.
            _b_running = false;
            exit(-1, -1);
            break;
        default: break;
        }
    }
    parent().screen_refresh();
}

void App_FirmProg::Screen_ModIdentify::cb_protocol(ZVN::ZvnProg::E_ST_ZVNBLP state, int is_response,
                                                   ZVN::APIRET result, ZVN::BlFrame& frame, void* user) {
    if (!user) return;
    // setup() stored this pointer as a Screen_ModIdentify*, so the cast must name exactly that
    // type; with two base classes, a base pointer could hold a different address.
    auto* s = static_cast<Screen_ModIdentify*>(user);
    log_frame(*s->_ptrm_log, state, is_response, result, frame);
}

// ---- fatal error

void App_FirmProg::Screen_FatalError::setup() {
    _ptrm_title->clear_screen();
    *_ptrm_title << TITLE_HEAD << ML_STR_LITERAL{{L"ｱﾌﾟﾘ書換 - エラー", L"Wrt App Firm - Error"}}.get();
    ZVNTERM::ITerm& m = *_ptrm_main;
    m.clear_screen();
    // A closed port and an unrecognised module share this screen: the first case shows why opening
    // failed, the second asks for the wiring to be checked.
    if (!Serial2.is_open()) {
        m << ZVN::crlf << ML_STR_LITERAL{{L"シリアルポートが開かれていません。", L"Serial port is not opened"}}.get()
          << ZVN::crlf;
        // Why the last open failed, in the words of the other screens.
        const ZVN::PortWords why = ZVN::port_open_words(Serial2.open_failure(), ZVN::g_lang);
        if (!why.what.empty()) m << why.what.c_str() << ZVN::crlf << why.todo.c_str() << ZVN::crlf;
        m << ZVN::crlf
          << ML_STR_LITERAL{{L"主ﾒﾆｭｰまたはAlt(Cmd)押ﾒﾆｭｰからｼﾘｱﾙﾎﾟｰﾄを選択します。",
                             L"Select Serial Port from the main menu or the Alt(Cmd) menu."}}
                 .get()
          << "\r\n\r\n";
    } else {
        m << ZVN::crlf
          << ML_STR_LITERAL{{L"ZORVANE 無線モジュールが認識できません。", L"Cannot recognize ZORVANE module."}}.get()
          << ZVN::crlf << ZVN::crlf
          << ML_STR_LITERAL{{L"同じエラーが続く場合は、ZORVANE KESTRAを終了し、USBデ\r\nバイス(QORASITCK,ZORVANE "
                             L"R)を切断し、ZORVANEの配線を\r\n再確認します。改めてUSBデバイスの接続とKESTRAアプリを\r\n"
                             L"起動してください。\r\n",
                             L"If the same error persists, exit ZORVANE KESTRA,disconnect the USB device(QORASITCK, "
                             L"ZORVANE R) and recheck the ZORVANE wiring.Then connect the USB device again and start "
                             L"the KESTRA application."}}
                 .get();
    }
    m << ML_STR_LITERAL{{L"--以下のｷｰで接続せずﾒﾆｭｰに移動(ﾋﾞﾙﾄﾞのみ)--",
                         L"--Following key to Go to menu without connection (Build only)--"}}
             .get()
      << "\r\n B → ZORVANE VERDO\r\n R → ZORVANE ROSK";
    _ptrm_nav->clear_screen();
    *_ptrm_nav << ML_STR_LITERAL{{L"     --/長押:MENU         RETRY/--               --/--",
                                  L"     --/Long:MENU         RETRY/--               --/--"}}
                      .get();
    const int16_t sel = _plist->get_selected_index();
    if (sel >= 0 && sel < _plist->size())
        for (wchar_t c : _plist->get(sel).text) m.write_w(c);
}

void App_FirmProg::Screen_FatalError::build_only(int modtype) {
    // Puts the chosen model where a real identification would leave it, then ends with the same
    // exit value as a successful one.
    _firmfile_modtype = modtype;
    ZVN::zvn_prog._i32module_type = modtype;
    // No module: no serial number either (the menu shows the same line).
    ZVN::zvn_prog._u32serial = 0x0FFFFFFF;
    parent().disp_module_line(0x0FFFFFFF, modtype);
    exit(-1, 1);
}

void App_FirmProg::Screen_FatalError::loop() {
    for (int key; (key = ZVN::the_keyboard->get_a_byte()) != KEY_NONE;) {
        switch (key) {
        case KEY_BTN_A:
        case KEY_BTN_A_LONG:
        case KEY_BTN_C:
        case KEY_ESC: exit(-1, -1); break;
        case KEY_BTN_B:
        case KEY_ENTER:
            reopen_serial();
            // Retry requests APP_ID from the_app instead of ending just this sub-screen, and
            // returns at once, leaving any further keys unread here.
            ZVN::the_app.exit(APP_ID, 0);
            parent().screen_refresh();
            return;
        case 'B': build_only(MOD_VERDO_BUILD); break;
        case 'R': build_only(MOD_ROSK_BUILD); break;
        default:
            // A click becomes an Enter key in the queue this loop is draining, so the retry steps
            // are written only once.
            if (is_click_in_main(key)) ZVN::the_keyboard->push(KEY_ENTER);
            break;
        }
    }
    parent().screen_refresh();
}
