#pragma once
// The firmware writer's sub-screens. Each one derives from ZVN::APP_DEF (id
// -1) and SubScreen (the parent's terminals and list), and ends itself by
// writing an exit value (requested id, argument) into the parent's manager.
#include <cstdint>
#include <memory>
#include <regex>

#include "apps/firmprog/app_firmprog.hpp"
#include "apps/firmprog/zvn_firmprog.hpp"
#include "host/modctrl/zvn_modctrl.hpp"
#include "core/utils/zvn_sys.hpp"
#include "host/zvn_file/zvn_file.hpp"
#include "host/zvn_file/zvn_opener.hpp"
#include "host/zvn_file/zvn_proc.hpp"

class App_FirmProg::SubScreen {
public:
    ZVNARD::ZVNTerm_M5_Console* _ptrm_main;
    ZVNARD::ZVNTerm_M5_Console* _ptrm_info;
    ZVNARD::ZVNTerm_M5_Console* _ptrm_title;
    ZVNARD::ZVNTerm_M5_Console* _ptrm_log;
    ZVNARD::ZVNTerm_M5_Console* _ptrm_nav;
    ZVNCUI::ZVN_ListView* _plist;
    static App_FirmProg* _parent;

    SubScreen();
    // Writes the exit value into the parent's manager.
    static void exit(int requested, int argument);
    static App_FirmProg& parent() { return *_parent; }

    // Feeds ZVN::zvn_prog while a run goes: every byte waiting in
    // the_uart_queue, or -1 once the poll time-out expired with none
    // waiting. True when the run ended (the rest of the queue is dropped).
    static bool feed_engine(ZVNSYS::TimeOut& poll);
    // Empties the_uart_queue and the key queue.
    static void discard_input();
    // A bootloader report in the log terminal: "\r\n<name>" and the request
    // frame, or the response frame, then the verdict.
    static void log_frame(ZVNARD::ZVNTerm_M5_Console& log, ZVN::ZvnProg::E_ST_ZVNBLP state, int is_response,
                          ZVN::APIRET result, ZVN::BlFrame& frame);
    // The name of a bootloader state for the log.
    static const char* state_name(int state);
    // An opener that could not start, told in the log terminal at once
    // (the console has its line already); one that started is watched, so
    // that a failure it ends with is told there when it comes.
    static void tell_open(const ZVN::OpenResult& r);
    // True for a left-button release inside the main terminal.
    bool is_click_in_main(int key) const;
};

class App_FirmProg::Screen_ModIdentify : public ZVN::APP_DEF, public App_FirmProg::SubScreen {
public:
    static constexpr uint16_t POLL_MS = 32;
    ZVNSYS::TimeOut _timeout{POLL_MS};
    bool _b_running = false;

    ~Screen_ModIdentify() override;
    void setup() override;
    void loop() override;
    void start_protocol();
    static void cb_protocol(ZVN::ZvnProg::E_ST_ZVNBLP state, int is_response, ZVN::APIRET result,
                            ZVN::BlFrame& frame, void* user);

private:
    // The run ended: the verdict and the exit.
    void finish();
};

class App_FirmProg::Screen_FatalError : public ZVN::APP_DEF, public App_FirmProg::SubScreen {
public:
    void setup() override;
    void loop() override;

private:
    // 'B' or 'R': build only for that model.
    void build_only(int modtype);
};

class App_FirmProg::Screen_OpenMenu : public ZVN::APP_DEF, public App_FirmProg::SubScreen {
public:
    enum : int { ROW_BIN = 0, ROW_PLYX = 1, ROW_APPS = 2, ROW_EXTRA = 3, ROW_DROP = 4, ROW_REPEAT = 5 };
    static int _i_selected;
    ZVNCUI::ZVN_ListView _menu{8, 64};

    void setup() override;
    void loop() override;
    void update_dropmenu();
    void update_navigation();
    // The repeat row's text after "Last" by the remembered fields.
    static void repeat_suffix(WStr& out);
    // A dropped project folder as its workspace (before the last separator,
    // "/" at the top of the tree) and its name; trailing separators dropped.
    static void split_project_path(const WStr& path, WStr& workspace, WStr& name);
    // A dropped folder whose last component is "." or "..", which the
    // joiner would take as its own steps, becomes the folder the system
    // finds there; any other is kept.
    static void resolve_dots(WStr& folder);

private:
    void run_row(int row);
    void drop_action(int row);
    void no_selection(int row);
    void open_row_folder(int row);
};

class App_FirmProg::Screen_FileBrowse : public ZVN::APP_DEF, public App_FirmProg::SubScreen {
public:
    static const char* const MODEL_WORDS[5];

    void setup() override;
    void loop() override;
    // The display text (name without its suffix) when the upper-cased name
    // holds the module's model word; false when it is not listed.
    bool dispFileName(const wchar_t* name, WStr& out);
};

class App_FirmProg::Screen_FileProg : public ZVN::APP_DEF,
                                      public App_FirmProg::SubScreen,
                                      public ZVN::APP_HNDLR<App_FirmProg::Screen_FileProg> {
public:
    static constexpr uint16_t POLL_MS = 32;
    static constexpr uint16_t EXIT_MS = 3000;
    ZVNSYS::TimeOut _timeout{POLL_MS};
    ZVNSYS::TimeOut _timeout_exit{EXIT_MS};
    bool _b_running = false;
    uint32_t _u32start = 0;
    std::shared_ptr<ZVN::ZvnFile> _firm;

    ~Screen_FileProg() override;
    void setup() override;
    void loop() override;
    void start_protocol();
    static void cb_protocol(ZVN::ZvnProg::E_ST_ZVNBLP state, int is_response, ZVN::APIRET result,
                            ZVN::BlFrame& frame, void* user);

    void hndlr_start(event_type ev, arg_type arg);
    void hndlr_success(event_type ev, arg_type arg);
    void hndlr_error(event_type ev, arg_type arg);
    void hndlr_waitexit(event_type ev, arg_type arg);

private:
    // Ends a run that is still going (module reset, normal baud back).
    void stop_run();
};

class App_FirmProg::Screen_PlyxBuild : public ZVN::APP_DEF,
                                       public App_FirmProg::SubScreen,
                                       public ZVN::APP_HNDLR<App_FirmProg::Screen_PlyxBuild> {
public:
    enum : int { MODE_LIST_PLYX = 0x1001, MODE_LIST_APPS = 0x1002, MODE_BUILD_PLYX = 0x1011, MODE_BUILD_APPS = 0x1012 };
    static constexpr int LINE_CAP = 4095;
    static constexpr const char* ERROR_LOG = "builderr.log";

    ZVNSYS::TimeOut _timeout;
    WStr _build_dir;
    WStr _target;
    std::unique_ptr<ZVN::ZvnCmdPipe> _pipe;
    std::regex _re_compile, _re_link, _re_source, _re_target;
    int _mode;
    ZVN::ZvnDesc _desc;
    int _exit_status = -1;

    explicit Screen_PlyxBuild(int mode);
    ~Screen_PlyxBuild() override;
    void setup() override;
    void loop() override;
    void plyxdir_update_bottom();

    void hndlr_plyxdir(event_type ev, arg_type arg);
    void hndlr_build(event_type ev, arg_type arg);
    void hndlr_error(event_type ev, arg_type arg);

    // make's command lines for the settings: the build and the clean step.
    static std::string make_command(uint8_t jobs_setting, int cpu_count, int modtype, bool disable_lto, bool clean);
    // One line of builderr.log into the terminals and the console.
    static void classify_error_line(const std::string& line, ZVNTERM::ITerm& main, ZVNTERM::ITerm& log,
                                    ZVN::IStreamOut& console);
    // One line of make's output (CR/LF removed); the target name it reports.
    void take_output_line(const std::string& line);

private:
    void build_start();
    void build_tick();
    void build_end();
    // The project folder a list row names (its decoded name).
    ZVN::SmplBuf_WChar row_folder(int16_t row);
    void list_keys();
};
