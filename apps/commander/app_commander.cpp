/*
 * Sends commands to child modules from an opening list and two command screens that share one
 * frame. setup() prepares terminals and layout, then registers the three tabs; a key passes
 * through frame_key(), which may switch tabs, and otherwise goes to the open screen. A command
 * screen fills the parser's payload through command(), and send_command() turns it into a text
 * frame for the log and the module. Payload and terminals are shared by the screens, so a screen
 * rebuilds the payload before sending and picks its layout when it is set up.
 */
#include "apps/commander/app_commander.hpp"

#include "core/utils/zvn_printf.hpp"
#include "host/serial/zvn_serial.hpp"

ZVN_APP_TEXTS(App_Commander,
    L"Commander コマンダー (命令送信)",
    L"Commander (send an order to a child device)",
    L"コマンダーは子機に命令を送信します。\r\n"
    L"\r\n"
    L"コマンダーからのコマンドを送信する親機には App_Fenra を書き込みます。"
    L"App_Fenra と子機のアプリケーションIDとチャネルは同じに設定します。\r\n",
    L"Commander will send an order to child devices.\r\n"
    L"\r\n"
    L"App_Fenra is written to the parent machine that sends commands from the Commander. "
    L"Application ID and Channel are set the same for App_Fenra and the child device.\r\n")

namespace {

// The second rectangle starts where the first ends, at y 340 (40 + 300), so a change to one height
// has to be matched in the other.
constexpr ZVNTAB::FrameSpec SPEC = {
    App_Commander::APP_ID, 256, 16, {0, 40, 640, 300}, {0, 340, 640, 116}, true, 1, 0,
};

const ZVN::ML_STR_LITERAL TITLE_NAME = {{L"ｺﾏﾝﾀﾞｰ\x1b[0m", L"Commander\x1b[0m"}};
const wchar_t* const TITLE_SUFFIX[3] = {L":---", L":ZORVANE", L":NOTICE"};
const ZVN::ML_STR_LITERAL NAV = {{L"     --/長押:戻る            --/--                --/ﾘｾｯﾄ",
                                  L"     --/Long:Back            --/--                --/RST"}};
const ZVN::ML_STR_LITERAL NAV_OPEN = {{L"    ↑/長押:戻る           選択/--                ↓/ﾘｾｯﾄ",
                                       L"    ↑/Long:BACK         SELECT/--                ↓/RST"}};

// Tab of each item = its value.
const ZVNTAB::OpeningList::Item ITEMS[] = {
    {{{L"App_Zorvane 0x80ｺﾏﾝﾄﾞ", L"App_Zorvane 0x80 cmd"}},
     1,
     {{L"ZORVANE標準アプリ(App_Zorvane)の0x80コマンドを送信します。"
       L"0x80コマンドは無線で相手側のディジタル・PWMポートを制御します。\r\n"
       L"(KESTRAに接続するZORVANEにはApp_FenraまたはQORASTICK用のApp_Zorvaneを書き込み、"
       L"通信するZORVANE同士はアプリケーションIDと無線チャネルを同じに設定します。)",
       L"Sends the 0x80 command of the ZORVANE standard application (App_Zorvane)."
       L"The 0x80 command controls the other side's digital PWM port via radio.\r\n"
       L"(The ZORVANE to be connected to the KESTRA is programmed with App_Fenra or App_Zorvane for "
       L"QORASTICK, and the ZORVANEs to be connected to each other are configured with the same "
       L"Application ID and Radio channel.)"}}},
    {{{L"NOTICE JOV LED", L"NOTICE JOV LED"}},
     2,
     {{L"通知用JOV(NOTICE JOV)のLED制御を行います。\r\n"
       L"(KESTRAに接続するZORVANEにはApp_Fenraを書き込み、"
       L"通信するZORVANE同士はアプリケーションIDと無線チャネルを同じに設定します。)",
       L"LED control for notification JOV (NOTICE JOV).\r\n"
       L"(The ZORVANE to be connected to the KESTRA is programmed with App_Fenra, and the ZORVANEs to be "
       L"connected to each other are configured with the same Application ID and Radio channel.)"}}},
};

} // namespace

App_Commander::App_Commander() : TabFrame(SPEC, -1) {
    // A copy takes the frames sent.
    _ptermMain = &_trm_log;
}

App_Commander::~App_Commander() { close_tab(); }

void App_Commander::setup() {
    load_settings();
    setup_screen();
    save_layout();
    set_nav_bar();
    // The order here fixes the tab numbers: request_tab(), TITLE_SUFFIX, the SCR_ID constants and
    // the values in ITEMS rely on it.
    add_tabs({{L"---", &App_Commander::hndr_SCR_OPEN},
              {L"ZORVANE", &App_Commander::hndr_SCR_ZORVANE80},
              {L"NOTICE", &App_Commander::hndr_SCR_NOTICE1}});
    set_title_bar(0);
}

// The keys taken here do not reach a screen, so an Input table cannot use 't' or 'n'; KEEP passes
// the key on to take_keys().
int App_Commander::frame_key(int key) {
    if (key == 't') request_tab(1);
    else if (key == 'n') request_tab(2);
    else return KEEP;
    return TAKEN;
}

// A number outside 0 to 2 gives a null suffix instead of reading past the table.
void App_Commander::set_title_bar(int n) { set_title(TITLE_NAME, n >= 0 && n <= 2 ? TITLE_SUFFIX[n] : nullptr); }

void App_Commander::set_nav_bar() { set_nav(NAV); }

void App_Commander::screen_layout_opening() { shift_layout(0, ZVNTAB::FONT_LOG_OPENING); }

void App_Commander::screen_layout_apps() { shift_layout(APPS_LAYOUT_DELTA, ZVNTAB::FONT_LOG); }

void App_Commander::send_command() {
    // Framed once: the log shows exactly the bytes that go out, and the
    // port gets them in one write, so nothing else can come between them.
    // ":", payload and LRC in hex, CR LF.
    ZVNUTILS::SmplBuf_ByteSL<2 * (SPEC.parser_bytes + 1) + 3> frame;
    // The frame has twice the payload's size plus five characters: the 7 bytes of the LED off form
    // become 1 + 14 + 2 + 2 = 19.
    _parser._vOutput(_parser.get_payload(), frame);
    _trm_log << ZVN::make_printobj("[%d] ", int(ZVNSYS::u32GetTick_ms()));
    for (uint32_t i = 0; i < frame.length(); i++) _trm_log(char(frame[int(i)]));
    ZVN::WrtZVN.write(frame.begin(), frame.length());
}

void App_Commander::hndr_SCR_OPEN(unsigned ev, unsigned) { run_tab<SCR_OPEN>(ev); }
void App_Commander::hndr_SCR_ZORVANE80(unsigned ev, unsigned) { run_tab<SCR_ZORVANE80>(ev); }
void App_Commander::hndr_SCR_NOTICE1(unsigned ev, unsigned) { run_tab<SCR_NOTICE1>(ev); }

void App_Commander::SCR_OPEN::setup() {
    // The layout call clears both terminals, so it has to come before the list is drawn.
    _app.screen_layout_opening();
    _app.set_title_bar(0);
    _app.set_nav(NAV_OPEN);
    _list.show(_app, ITEMS, 2, 2);
}
