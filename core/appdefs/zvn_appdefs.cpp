#include "core/appdefs/zvn_appdefs.hpp"

namespace ZVN {

APP_MGR the_app;

#define ZVN_APP_TEXTS(T, TJ, TE, LJ, LE) \
    template <> const wchar_t* const APP_DESC<::T>::TITLE_LONG[2] = {TJ, TE}; \
    template <> const wchar_t* const APP_DESC<::T>::LAUNCH_MSG[2] = {LJ, LE};

ZVN_APP_TEXTS(App_Console,
    L"ターミナル (シリアル入出力)",
    L"Terminal (SERIAL In/Out)",
    L"ZORVANE無線モジュールのシリアル入出力を \r\n行うターミナルビューアです。通信条件は、\r\n"
    L"115200bps 8N1 に固定されています。\r\n左ボタン長押またはESCｷｰを素早く２回押し \r\n"
    L"でビューアを終了します。\r\n",
    L"This is a terminal viewer for serial input/output of ZORVANE radio modules."
    L"Communication conditions are fixed to 115200 bps 8N1. "
    L"Exit the viewer by pressing and holding the left button or quickly pressing the ESC key twice.")

ZVN_APP_TEXTS(App_ZorVane,
    L"標準アプリ (0x81ｽﾃｰﾀｽ) ビューア",
    L"Std App (0x81 stat) Viewer",
    L"標準アプリが受信した0x81ステータスを画面に表示します。"
    L"KESTRAボード上のLEDの状態を画面上に再現します。",
    L"The 0x81 status received by the standard app is displayed on the screen. "
    L"The status of the LEDs on the KESTRA board is reproduced on the screen.")

ZVN_APP_TEXTS(App_Graph,
    L"グラフ表示 (加速度ﾘｱﾙﾀｲﾑ,ｾﾝｻｰ)",
    L"Graph View (Accl, Sensors)",
    L"ZORVANEからのメッセージを解釈してグラフを表示します。\r\n"
    L"- 加速度リアルタイム表示: YUL/DUZの加速度、周波数領域での表示、CSV形式での出力\r\n"
    L"- センサー表示: App_ZorVane, JOV, YUL, NESK のメッセージをsqlite3データベースに保存し、"
    L"データで検索、CSV形式で出力します。\r\n",
    L"Interprets messages from ZORVANE and displays graphs.\r\n"
    L"- Real-time accl view: accl of YUL/DUZ, show in freq domain, output in CSV format\r\n"
    L"- Sensors view: store messages from App_ZorVane, JOV, YUL, NESK into sqlite3 database, "
    L"query by data, output in CSV format.\r\n")

ZVN_APP_TEXTS(App_Zuvurir,
    L"簡易確認アプリ (YUL/NESK/Zuvurir)",
    L"Simple Confirmation App (YUL/NESK/Zuvurir)",
    L"無線パケットの到着を簡易的に確認します。\r\n"
    L"YUL -> YULのパケットを解釈します。\r\n"
    L"YUL -> NESKのパケットを解釈します。\r\n"
    L"Zuvurir -> ZORVANEからの多くの種類のパケットを一覧表示します。\r\n",
    L"Simplified confirmation of wireless packet arrival.\r\n"
    L"YUL -> Interprets YUL packets.\r\n"
    L"YUL -> Interprets NESK packets.\r\n"
    L"Zuvurir -> List many kinds of packets from ZORVANE.\r\n")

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

ZVN_APP_TEXTS(App_FirmProg,
    L"アプリ書き換え (BIN書き込み、ビルド)",
    L"Write Firmware (BIN file, build)",
    L"ZORVANEの指定したファームウェアを書き込みます。\r\n"
    L"- ビルド済みBINファイル\r\n"
    L"- ZorVaneAppsのビルド&書き込み\r\n"
    L"- Plyxのビルド&書き込み\r\n",
    L"Write specified firemware of ZORVANE.\r\n"
    L"- Prebuilt BIN file\r\n"
    L"- Build&Wrt of ZorVaneApps\r\n"
    L"- Build&Wrt of Plyx\r\n")

ZVN_APP_TEXTS(App_Interactive,
    L"インタラクティブモード",
    L"Interactive settings mode",
    L"ZORVANEﾓｼﾞｭｰﾙの設定を行うためのｲﾝﾀﾗﾃｨﾌﾞ\r\nﾓｰﾄﾞ画面を表示します。\r\n"
    L"※ 書き込まれているﾌｧｰﾑｳｪｱによって対応\r\n   しないものもあります。",
    L"To configure the ZORVANE module Interactive mode screen. \r\n"
    L"* Some firmware may not be supported.\r\n")

ZVN_APP_TEXTS(App_Settings,
    L"ZORVANE KESTRA の設定",
    L"Settings of ZORVANE KESTRA",
    L"ZORVANE KESTRA の各種設定を行います。\r\n"
    L"※ マウス操作には対応しません。\r\n",
    L"Various settings for ZORVANE KESTRA are made.\r\n"
    L"- no mouse operation supported.\r\n")

ZVN_APP_TEXTS(App_SelectPort,
    L"シリアルポートの選択",
    L"Select SERIAL port",
    L"シリアルポートを選択します。\r\n"
    L"※ Alt(Cmd)+0..9での操作も可能です。\r\n",
    L"Select SERIAL PORT\r\n"
    L"※ It can be seleceted by Alt(Cmd)+0..9 operation as well.\r\n")

ZVN_APP_TEXTS(App_Manual,
    L"マニュアルを開く",
    L"Open manual",
    L"説明書を開く\r\n"
    L"※ ブラウザで資料を開きます\r\n",
    L"Open Manual documents\r\n"
    L"※ Documents are opened with web browser.\r\n")

#undef ZVN_APP_TEXTS

} // namespace ZVN
