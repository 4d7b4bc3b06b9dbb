/*
 * Defines the data that drives the system settings: the elements with their defaults, help and
 * limits, the lists of elements that a slot drops, and the menu screens. The base and build tables
 * are each written once as a macro and expanded for Japanese and English, so ids, defaults and
 * limits cannot drift apart between the languages. gen_SetList() picks the element tables and
 * App_Settings::setup() the screens, both by the current language. Element and menu tables carry
 * no count and close with an end record, so new rows go in front of it.
 */
#include "host/shell_menu/zvn_stgtables.hpp"

#include "core/settings/zvn_intct.hpp"

namespace {

// The second value is the datum's length in bytes: 1 here, 4 in s_u32() and 8 in s_str8().
// vQueryAppData() reads it as u8Len to bound its copy of FTA.
constexpr ZVNSTG_tsDatum s_u8(uint8_t v) {
    ZVNSTG_tsDatum d{ZVNSTG_TYPE_U8, 1, 0, 0, {}};
    d.uDatum.u8 = v;
    return d;
}
constexpr ZVNSTG_tsDatum s_u32(uint32_t v) {
    ZVNSTG_tsDatum d{ZVNSTG_TYPE_U32, 4, 0, 0, {}};
    d.uDatum.u32 = v;
    return d;
}
// 8 bytes holding an empty text.
constexpr ZVNSTG_tsDatum s_str8() {
    ZVNSTG_tsDatum d{ZVNSTG_TYPE_STR, 8, 0, 0, {}};
    // Seven written zeros and the literal's own terminator make up the 8 bytes given as the
    // length; a shorter literal could be read past its end.
    d.uDatum.pcstr = "\0\0\0\0\0\0\0";
    return d;
}
constexpr ZVNSTG_tsElementDef s_end() {
    return ZVNSTG_tsElementDef{ZVNSTG_END_ID, {}, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, nullptr};
}

// Rows checked by MM give their lowest and highest value in the two numbers before it; the FTA
// row, checked by STR, leaves both at 0.
constexpr auto MM = ZVNSTGS_VLD_u32MinMax;
constexpr auto STR = ZVNSTGS_VLD_u32String;
constexpr uint8_t TXT = ZVNSTG_INPUT_TEXT, DEC = ZVNSTG_INPUT_DEC, HEX = ZVNSTG_INPUT_HEX;

// Help texts: [0] Japanese, [1] English.
const char* const HELP_AID[2] = {
    "起動時に開始するアプリ番号を指定します。\r\n0は指定なし。1...はメニュー番号です。",
    "Specifies the starting application number.\r\n0 is not specified. 1... is the menu number."};
// The digits XY are stored as one hexadecimal byte: 21 is 0x21, which means 1280x960 with CRT-like
// drawing.
const char* const HELP_SCM[2] = {
    "2桁の文字XYで指定します (X:画面サイズ Y:描画方法)\r\nX 0:640x480 1:1280x720 2:1280x960\r\n"
    "  3:1920x1440 4:2560x1440 5:320x240\r\nY 0:液晶風 1:ブラウン管風 2:ぼかし(拡大時) 3:ブロック",
    "Specify by 2-digit XY character (X: screen size Y: drawing method)\r\nX 0:640x480 1:1280x720 2:1280x960\r\n"
    "  3:1920x1440 4:2560x1440 5:320x240\r\nY 0:LCD-like 1:CRT-like 2:Blur (when enlarged) 3:Block"};
const char* const HELP_FTA[2] = {
    "FTDIデバイスのシリアル番号を指定します。\r\n指定しない場合は空欄にします",
    "Specify the serial number of the FTDI device.\r\nIf not specified, leave blank"};
const char* const HELP_FGC[2] = {
    "文字色をRRGGBBの16進数6文字で指定します。\r\n例: 赤 FF0000, 黒 0000000, 白 FFFFFF",
    "Specify the character color as 6 hexadecimal characters of RRGGBB.\r\nFor example, red, FF0000, black, 0000000, "
    "white, FFFFFF"};
const char* const HELP_BGC[2] = {
    "背景色をRRGGBBの16進数6文字で指定します。\r\n例: 赤 FF0000, 黒 0000000, 白 FFFFFF",
    "Specify the background color as 6 hexadecimal characters of RRGGBB.\r\nFor example, red, FF0000, black, "
    "0000000, white, FFFFFF"};
const char* const HELP_BAU[2] = {
    "ターミナル・インタラクティブモードのボーレートを指定します。\r\n115200bpsが標準で、9600-115200で指定します。\r\n"
    "ZORVANEアプリ側の対応が必要です。",
    "Terminal Interactive mode Specifies the baud rate.\r\n115200 bps is the standard, specified in 9600-115200.\r\n"
    "The ZORVANE application needs to be supported."};
const char* const HELP_JOBS[2] = {
    "ビルド時にmakeが並列に処理するジョブ数です。\r\n0: 論理CPU数の半分が既定になります。\r\n1: 並列処理しません。\r\n"
    "それ以上: ジョブ数。物理CPU数程度が最適です。",
    "The number of jobs to be processed in parallel by make at build time.\r\n0: This defaults to half the number of "
    "logical CPUs.\r\n1: No parallel processing.\r\nAbove: Number of jobs. Around the number of physical CPUs is "
    "optimal."};
const char* const HELP_VSC[2] = {
    "VSCodeでフォルダを開きます\r\n0: 通常の方法でフォルダを開きます。\r\n1: `code'コマンドでフォルダを開きます。\r\n"
    "   VSCodeのインストールと設定が必要です。",
    "Open a folder with VSCode\r\n0: Open the folder in the usual way.\r\n1: Open the folder with the `code' "
    "command.\r\n   VSCode installation and configuration is required."};
const char* const HELP_NXT[2] = {
    "書換完了後の画面を選択します\r\n0: 既定ではインタラクティブモードです。\r\n1: ターミナル画面。\r\n"
    "2: ファームウェア書換メニューに戻ります。",
    "Select the screen after rewriting is completed\r\n0: By default Interactive mode interactive mode.\r\n1: "
    "Terminal screen.\r\n2: Return to the writing firmware menu."};

} // namespace

// L picks the help language and must agree with the names passed beside it. The default SCM of
// 0x02 means 640x480 with the blur method. Colours are stored as 0xRRGGBB and reduced later by
// rgb_to_565(): the default background 0x5A0032 has red 90, green 0 and blue 50, which become 11,
// 0 and 6, or 0x5806. A new element also needs an id in the header and a case in vQueryAppData(),
// or its value never reaches sAppData.
#define ZVN_BASE_TABLE(L, AID_, SCM_, FTA_, FGC_, BGC_, BAU_)                                                    \
    {                                                                                                            \
        {STGID_AID, s_u8(0), "AID", AID_, HELP_AID[L], HEX, 8, 'a', 0, 0xFF, MM},                                \
        {STGID_SCM, s_u8(0x02), "SCM", SCM_, HELP_SCM[L], HEX, 3, 'G', 0, 0xFF, MM},                             \
        {STGID_FTA, s_str8(), "FTA", FTA_, HELP_FTA[L], TXT, 8, 'F', 0, 0, STR},                                 \
        {STGID_FGC, s_u32(0xFFFFFF), "FGC", FGC_, HELP_FGC[L], HEX, 6, 'f', 0, 0xFFFFFF, MM},                    \
        {STGID_BGC, s_u32(0x5A0032), "BGC", BGC_, HELP_BGC[L], HEX, 6, 'b', 0, 0xFFFFFF, MM},                    \
        {STGID_BAU, s_u32(115200), "BAU", BAU_, HELP_BAU[L], DEC, 6, 'B', 9600, 1000000, MM}, s_end(),          \
    }

// A const array at namespace scope is private to its source file unless declared extern first, so
// the tables depend on the header included above to be visible elsewhere.
const ZVNSTG_tsElementDef ZVNSTG_KESTRA_BASE[] = ZVN_BASE_TABLE(
    0, "起動アプリ指定", "画面サイズ・描画方法", "シリアルデバイスID", "文字色", "背景色", "ボーレート");
const ZVNSTG_tsElementDef ZVNSTG_KESTRA_BASE_en[] = ZVN_BASE_TABLE(
    1, "Startup App.", "Screen size and drawing method", "Serial Device ID", "FG color", "BG color", "Baud Rate");
#undef ZVN_BASE_TABLE

// The three options default to 0, which their help texts explain as half the logical CPUs for
// make, opening folders the usual way, and interactive mode after writing.
#define ZVN_BUILD_TABLE(L, JOBS_, VSC_, NXT_)                                                                    \
    {                                                                                                            \
        {STGID_JOBS, s_u8(0), "JOBS", JOBS_, HELP_JOBS[L], DEC, 2, 'j', 0, 0xFFFFFF, MM},                        \
        {STGID_VSC, s_u8(0), "VSC", VSC_, HELP_VSC[L], DEC, 2, 'v', 0, 1, MM},                                   \
        {STGID_NXT, s_u8(0), "NXT", NXT_, HELP_NXT[L], DEC, 2, 'n', 0, 0x10, MM}, s_end(),                      \
    }

const ZVNSTG_tsElementDef ZVNSTG_SLOT_SCREEN_BUILD[] =
    ZVN_BUILD_TABLE(0, "ビルド時のmakeジョブ数", "codeでフォルダを開く(VSCode)", "書換完了後の画面");
const ZVNSTG_tsElementDef ZVNSTG_SLOT_SCREEN_BUILD_en[] = ZVN_BUILD_TABLE(
    1, "Number of make jobs at build time", "Open a folder with VSCode", "Screen after rewriting is completed");
#undef ZVN_BUILD_TABLE

const ZVNSTG_tsElementDef ZVNSTG_SLOT_SCREEN_INTRCT[] = {s_end()};

// The first byte counts the bytes after it: three pairs of id and 0 make 6, and the BAU pair below
// makes 8. Adding or removing a pair means changing that count too.
const uint8_t au8CustomDefault_Unuse_Baud[] = {6, STGID_AID, 0, STGID_SCM, 0, STGID_FTA, 0};
const uint8_t au8CustomDefault_Unuse[] = {8, STGID_AID, 0, STGID_SCM, 0, STGID_FTA, 0, STGID_BAU, 0};

// KIND is pasted onto four function names, so kestra_info yields
// ZVNINTCT_vSerUpdateScreen_kestra_info and three more. A new screen has to provide all four.
#define ZVN_MENU_ROW(ID, NAME, KIND)                                                                             \
    {ID, NAME, ZVNINTCT_vSerUpdateScreen_##KIND, ZVNINTCT_vProcessInputByte_##KIND,                              \
     ZVNINTCT_vProcessInputString_##KIND, ZVNINTCT_u32ProcessMenuEvent_##KIND}
#define ZVN_MENU_END {0xFF, nullptr, nullptr, nullptr, nullptr, nullptr}

// Keep ids and handlers the same as in asFuncs_en; only the names should differ between the two.
const _ZVNINTRCT_sFuncs asFuncs[] = {
    ZVN_MENU_ROW(0, "設定メニュー", defmenus),
    ZVN_MENU_ROW(1, "KESTRA設定", settings),
    ZVN_MENU_ROW(2, "ｾｰﾌﾞﾃﾞｰﾀ ﾕｰﾃｨﾘﾃｨ(ﾀﾞﾝﾌﾟ/消去)", nvmutils),
    ZVN_MENU_ROW(3, "情報", kestra_info),
    ZVN_MENU_END,
};
const _ZVNINTRCT_sFuncs asFuncs_en[] = {
    ZVN_MENU_ROW(0, "Settings Menu", defmenus),
    ZVN_MENU_ROW(1, "KESTRA Settings", settings),
    ZVN_MENU_ROW(2, "Save Data Utils(Dump/Erase)", nvmutils),
    ZVN_MENU_ROW(3, "Info", kestra_info),
    ZVN_MENU_END,
};
#undef ZVN_MENU_ROW
#undef ZVN_MENU_END
