/*
 * Holds the fixed list that turns a scancode into a front-end command, its argument and its help
 * text. find_alt_key searches it in order and returns a pointer into the static table, so the
 * result stays valid and is not to be freed. What the argument means depends on the command: a
 * button number, a port entry or the index of a library name.
 */
#include "host/sdl2_input/zvn_alt_keys.hpp"

namespace ZVNSDL {

namespace {
using ML = ZVN::ML_STR_LITERAL;

// One text for two keys, F and Return.
const ML D_FULL{{L"フルスクリーン画面に設定します。Shift+で、スクリーン最大に拡大します",
                 L"Set to full screen, Shift+ to zoom to maximum screen size."}};
const ML D_PLUS3{{L"ZORVANE無線モジュールに + + + を入力します", L"Enter + + + into the ZORVANE wireless module."}};
const ML D_OPEN{{L"シリアルポートをオープンします", L"Open SERIAL port"}};
// M and T show no help text: InputEvents::_key deals with LIB_DIR before the step that shows a
// description.
const ML D_NONE{{L"", L""}};

// A scancode names a key by its position, not by the character the layout gives it. Each stands
// here once, since the first match wins. The keys 1 to 8 carry an argument one below their digit,
// so 1 asks for entry 0 and 8 for entry 7.
const AltKey ALT_KEYS[] = {
    {SDL_SCANCODE_A, AltCmd::BUTTON, 0, {{L"ボタンAを入力します", L"Enter button A"}}},
    {SDL_SCANCODE_S, AltCmd::BUTTON, 1, {{L"ボタンBを入力します", L"Enter button B"}}},
    {SDL_SCANCODE_D, AltCmd::BUTTON, 2, {{L"ボタンCを入力します", L"Enter button C"}}},
    {SDL_SCANCODE_C, AltCmd::COPY, 0,
     {{L"画面文字列をクリップボードにコピーします", L"Copies screen strings to the clipboard"}}},
    {SDL_SCANCODE_V, AltCmd::PASTE, 0,
     {{L"クリップボードの文字列をペーストします", L"Paste a string from the clipboard."}}},
    {SDL_SCANCODE_F, AltCmd::FULLSCREEN, 0, D_FULL},
    {SDL_SCANCODE_RETURN, AltCmd::FULLSCREEN, 0, D_FULL},
    {SDL_SCANCODE_G, AltCmd::RENDER_METHOD, 0,
     {{L"画面の描画方法を変更します。キーを押すごとに、LCD風/CRT風/ぼかし/ブロックの順に切り替わります。",
       L"Changes the screen rendering method. Each time the key is pressed, it switches in the order of LCD "
       L"style/CRT style/blurry/block."}}},
    {SDL_SCANCODE_J, AltCmd::WINDOW_SIZE, 0,
     {{L"キーの入力ごとに画面サイズを変更します。", L"Changes the screen size per key entry"}}},
    {SDL_SCANCODE_I, AltCmd::PLUS3, 0, D_PLUS3},
    {SDL_SCANCODE_P, AltCmd::PLUS3, 0, D_PLUS3},
    {SDL_SCANCODE_L, AltCmd::LOG, 0, {{L"zvnkestra.logにシリアルログを追記します", L"Add SERAIL logs to zvnkestra.log"}}},
    {SDL_SCANCODE_Q, AltCmd::QUIT, 0,
     {{L"ZORVANE KESTRAの終演です。ごきげんよう", L"ZORVANE KESTRA fins, Good byte!"}}},
    {SDL_SCANCODE_R, AltCmd::RESET, 0,
     {{L"ZORVANE無線モジュールのハードウェアリセットをします",
       L"Perform a hardware reset of the ZORVANE radio module."}}},
    {SDL_SCANCODE_1, AltCmd::OPEN_PORT, 0, D_OPEN},
    {SDL_SCANCODE_2, AltCmd::OPEN_PORT, 1, D_OPEN},
    {SDL_SCANCODE_3, AltCmd::OPEN_PORT, 2, D_OPEN},
    {SDL_SCANCODE_4, AltCmd::OPEN_PORT, 3, D_OPEN},
    {SDL_SCANCODE_5, AltCmd::OPEN_PORT, 4, D_OPEN},
    {SDL_SCANCODE_6, AltCmd::OPEN_PORT, 5, D_OPEN},
    {SDL_SCANCODE_7, AltCmd::OPEN_PORT, 6, D_OPEN},
    {SDL_SCANCODE_8, AltCmd::OPEN_PORT, 7, D_OPEN},
    {SDL_SCANCODE_0, AltCmd::CLOSE_PORT, 0, {{L"シリアルポートをクローズします", L"Close SERIAL port"}}},
    {SDL_SCANCODE_M, AltCmd::LIB_DIR, 0, D_NONE},
    {SDL_SCANCODE_T, AltCmd::LIB_DIR, 1, D_NONE},
};
} // namespace

const AltKey* find_alt_key(SDL_Scancode sc) {
    for (const AltKey& k : ALT_KEYS)
        if (k.scancode == sc) return &k;
    return nullptr;
}

} // namespace ZVNSDL
