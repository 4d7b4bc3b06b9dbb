#pragma once
// The firmware writer (app id 7). It identifies the module on Serial2
// through its bootloader, offers what to write, builds and writes, then
// hands over to the terminal, the interactive settings or itself again.
//
// The work is split into sub-screens switched by the writer's own APP_MGR
// (_mgr), apart from ZVN::the_app: a sub-screen ends by writing a requested
// id and an argument into _mgr, and change_app() (a pure table) picks the
// next one. The choice (image, build project, last menu action) lives in
// static members, so it survives leaving and re-entering the writer.
//
//   1 Screen_ModIdentify  2 Screen_OpenMenu   3 Screen_FileBrowse
//   4 Screen_PlyxBuild    5 Screen_FileProg   6 Screen_FatalError
#include <cstdint>
#include <string>

#include "core/appdefs/zvn_appdefs.hpp"
#include "core/cui/zvn_listview.hpp"
#include "core/lcd/zvn_m5console.hpp"
#include "core/sercmd/zvn_sercmd.hpp"
#include "core/utils/zvn_buffer.hpp"
#include "host/zvn_file/zvn_opener.hpp"

ZVN_DECLARE_APP_DESC(App_FirmProg)

class App_FirmProg : public ZVN::APP_DEF, public ZVN::APP_DESC<App_FirmProg> {
public:
    static constexpr int APP_ID = 7;
    // Launch option: the menu preselects the repeat row.
    static constexpr int OPT_REPEAT = 0x1001;
    enum : int { SCR_IDENTIFY = 1, SCR_MENU = 2, SCR_BROWSE = 3, SCR_BUILD = 4, SCR_PROG = 5, SCR_FATAL = 6 };
    // Module types: 1, 2 identified; 3, 4 no module, build only.
    enum : int { MOD_NONE = 0, MOD_VERDO = 1, MOD_ROSK = 2, MOD_VERDO_BUILD = 3, MOD_ROSK_BUILD = 4 };
    static const uint16_t COLTBL_MAIN[8];
    // "ZORVANE=" texts by module type.
    static const char* const MODEL_NAMES[5];

    using WStr = ZVNUTILS::SimpleBuffer<wchar_t, ZVNUTILS::_SimpleBuffer_DummyStreamOut, 1>;

    class SubScreen;
    class Screen_ModIdentify;
    class Screen_OpenMenu;
    class Screen_FileBrowse;
    class Screen_PlyxBuild;
    class Screen_FileProg;
    class Screen_FatalError;

    ZVNSERCMD::AsciiParser _parser;
    ZVNARD::ZVNTerm_M5_Console _trm_title;
    ZVNARD::ZVNTerm_M5_Console _trm_main;
    ZVNARD::ZVNTerm_M5_Console _trm_info;
    ZVNARD::ZVNTerm_M5_Console _trm_log;
    ZVNARD::ZVNTerm_M5_Console _trm_nav;
    uint16_t _u16col_bg = ZVNARD::COLOR_BLACK;
    uint16_t _u16col_fg = ZVNARD::COLOR_WHITE;
    ZVNCUI::ZVN_ListView _listview;
    bool _b_new_drop = false;
    ZVN::APP_MGR _mgr;
    int _i_option;
    // The module was put into its bootloader and has not been reset since:
    // leaving the writer, or a port request changing the port, resets it
    // into its application. The port it was on.
    bool _b_bootloader = false;
    std::string _bootloader_port;
    // Openers the current sub-screen started that still run: a failure
    // they end with is told in the log line while it is shown.
    ZVN::OpenerWatch _openers;

    static WStr _firmfile_dir, _firmfile_name, _firmfile_disp;
    static int _firmfile_modtype;
    static WStr _dirname_drop;
    static WStr _build_workspace, _build_project, _build_project_prev, _build_name;
    static int _last_menu_number;

    explicit App_FirmProg(int option);
    ~App_FirmProg() override;
    void setup() override;
    void loop() override;

    void setup_screen();
    // At most once per 33 ms: every terminal repainted.
    void screen_refresh();
    void disp_module_info();
    // Writes "SerialNo=<serial>" and the model name into the module-info terminal.
    void disp_module_line(uint32_t serial, int modtype);
    void change_screen_font();
    void change_screen_color();
    // An opener's failure in the log line, in red (nothing for "").
    void tell_open_failure(const std::string& words);

    // The switching table; returns the new current id.
    static int change_app(ZVN::APP_MGR& mgr, int requested, int current, int argument);
    // Closes Serial2 and opens it again by its name (stays closed without one).
    static void reopen_serial();
    // A file name of the image folder as the writer accepts it, one that
    // cannot leave its folder: not empty, not "..", no '/' or '\\'.
    static bool is_plain_file_name(const WStr& name);

private:
    // The drop intake at the start of every loop().
    void take_drop();
    // A run over the bootloader starts: the module on Serial2 enters it.
    // Until it is reset, a port request resets it before changing the port.
    void note_bootloader();
    // The module was reset (or is not ours to reset any more).
    void forget_bootloader();
    // Resets the module into its application when the writer left it in
    // its bootloader (a run that failed or was ended did so already): on
    // leaving, and before a port request closes or changes the port.
    void release_module();
    // Builds the sub-screen of an id (null for ids without one).
    static ZVN::APP_DEF* make_sub(int id, int build_mode);
};
