#pragma once
// The interactive-settings screen (app id 8): resets the module into its
// interactive settings mode (aux pin, else "+++"), lets the user work in it
// as in a terminal and goes back to the root menu when the module leaves it.
#include <regex.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/appdefs/zvn_appdefs.hpp"
#include "core/lcd/zvn_m5console.hpp"
#include "core/utils/zvn_queue.hpp"
#include "core/utils/zvn_sys.hpp"
#include "host/serial/zvn_port_error.hpp"

ZVN_DECLARE_APP_DESC(App_Interactive)

class App_Interactive : public ZVN::APP_DEF,
                        public ZVN::APP_DESC<App_Interactive>,
                        public ZVN::APP_HNDLR<App_Interactive> {
public:
    static constexpr int APP_ID = 8;

    // Watches the module's output for the mode's banner, prompts and exit.
    struct ModeMonitor {
        enum : int { ST_START = 0, ST_WAIT_BANNER = 1, ST_IN_MODE = 3, ST_LEAVING = 4 };
        static constexpr uint16_t QUEUE_SIZE = 255;

        int state = ST_START;
        ZVNSYS::TimeOut timeout;
        std::unique_ptr<ZVNUTILS::FixedQueue<unsigned char, false>> queue;
        bool prompt = false;

        ModeMonitor();
        ~ModeMonitor();
        ModeMonitor(const ModeMonitor&) = delete;
        ModeMonitor& operator=(const ModeMonitor&) = delete;

        // Module text that marks the mode's banner, its exit and a prompt
        // (basic expressions, matched in upper case).
        static constexpr const char* RE_BANNER = "ENTERING.CONFIG.MODE";
        static constexpr const char* RE_EXIT = "!INF.[ER][XE][IS][TE]";
        static constexpr const char* RE_PROMPT = "INPUT.*:";

        // Queues a byte; the oldest is dropped when full.
        void push(unsigned char c);
        // Empties the queue into text (terminated, at most size - 1 bytes):
        // control bytes left out, letters in upper case; a line end clears
        // the prompt flag. Returns the length.
        size_t take_text(char* text, size_t size);
        // Compiles a basic regular expression; false when it does not compile.
        bool set_phase_pattern(const char* re) { return _compile(_phase, _has_phase, re); }
        bool set_prompt_pattern(const char* re) { return _compile(_prompt, _has_prompt, re); }
        // Matches anywhere in the text; false without a pattern.
        bool match_phase(const char* text) const { return _has_phase && !regexec(&_phase, text, 0, nullptr, 0); }
        bool match_prompt(const char* text) const { return _has_prompt && !regexec(&_prompt, text, 0, nullptr, 0); }

    private:
        static bool _compile(regex_t& re, bool& has, const char* pattern);
        regex_t _phase{}, _prompt{};
        bool _has_phase = false, _has_prompt = false;
    };

    ZVNARD::ZVNTerm_M5_Console _trm_title;
    ZVNARD::ZVNTerm_M5_Console _trm_main;
    ZVNARD::ZVNTerm_M5_Console _trm_expl;
    ZVNARD::ZVNTerm_M5_Console _trm_nav;
    uint16_t _u16col_bg = ZVNARD::COLOR_BLACK;
    uint16_t _u16col_fg = ZVNARD::COLOR_WHITE;
    bool _b_zoom = false;
    int _redraw_countdown = 0;
    std::unique_ptr<ModeMonitor> _monitor;
    ZVN::PortWords _refused_baud; // shown in place of the explanation

    App_Interactive();
    ~App_Interactive() override;
    void setup() override;
    void loop() override;

    void setup_screen();
    void change_screen_font();
    void change_screen_color();
    int virt_scrctl(int key, bool force);
    void screen_refresh();
    void monitor_uart(int c);
    void hndlr_init_screen(event_type ev, arg_type arg);
    void hndlr_main_screen(event_type ev, arg_type arg);

private:
    void _leave() { ZVN::the_app.exit(-1, APP_ID); }
};
