/*
 * Keeps the app names in one flat table, Japanese and English side by side, and returns an empty
 * string for an id or language outside it.
 */
#include "host/shell_menu/zvn_appnames.hpp"

#include "core/utils/zvn_lang.hpp"

const char str_appnames[APPNAMES_IDS * 2][64] = {
    "ビューア", "Viewer",
    "ターミナル", "Terminal",
    "標準アプリ ビューア", "Std App Viewer",
    "グラフ表示 (加速度ﾘｱﾙﾀｲﾑ/ｾﾝｻｰ)", "Graph Viewer(Accl, Sensors)",
    "簡易モニタ (YUL/NESK/Zuvurir)", "Simple monitor (YUL/NESK/Zuvurir)",
    "コマンダー", "Commander",
    "", "",
    "アプリ書換", "Wrt Firmware",
    "インタラクティブモード", "Interactive settings mode",
    "", "",
    "ZORVANE® KESTRAの設定", "Settings of ZORVANE® KESTRA",
    "シリアルポート選択", "Select SERIAL port",
    "説明書", "Open MANUAL",
};

const char* app_name(int id, int lang) {
    if (id < 0 || id >= APPNAMES_IDS || lang < 0 || lang > 1) return "";
    // Id 7 in English is entry 15, "Wrt Firmware".
    return str_appnames[id * 2 + lang];
}
