#pragma once
// Port selection (id 11): lists the serial ports and opens the chosen one as
// Serial2; the first run may choose by itself from the FTA setting. A port
// that does not open keeps the list up with the reason on the status line,
// where also what the list left out is said (an adapter it cannot read, the
// simulator's socket it cannot reach). A search elsewhere that changes the
// list (Alt+0) shows it anew at the next pass.
#include <cstdint>

#include "core/appdefs/zvn_appdefs.hpp"
#include "core/cui/zvn_listview.hpp"
#include "core/lcd/zvn_m5console.hpp"
#include "core/term/zvn_term.hpp"
#include "host/serial/zvn_port_error.hpp"
#include "host/serial/zvn_serial.hpp"

ZVN_DECLARE_APP_DESC(App_SelectPort)

namespace ZVNSHELL {
// What happened (yellow) and what to do (white) on a status pane of two
// rows or more, the pane cleared first; nothing when there is nothing to say.
void write_port_status(ZVNTERM::ITerm& t, const ZVN::PortWords& w);
} // namespace ZVNSHELL

class App_SelectPort : public ZVN::APP_DEF,
                       public ZVN::APP_DESC<App_SelectPort>,
                       public ZVN::APP_HNDLR<App_SelectPort> {
public:
    static constexpr int APP_ID = 11;
    // The argument of the start-up instance (automatic choice allowed).
    static constexpr int ARG_STARTUP = 11;

    ZVNARD::ZVNTerm_M5_Console _trm_title;
    ZVNARD::ZVNTerm_M5_Console _trm_main;
    ZVNARD::ZVNTerm_M5_Console _trm_status;
    ZVNARD::ZVNTerm_M5_Console _trm_nav;
    uint16_t _u16col_bg = 0x0000;
    uint16_t _u16col_fg = 0xFFDF;
    ZVNCUI::ZVN_ListView _listview;
    int _start_arg;

    explicit App_SelectPort(int arg);
    App_SelectPort(const App_SelectPort&) = delete;
    App_SelectPort& operator=(const App_SelectPort&) = delete;

    void setup() override;
    void loop() override;

    void setup_screen();
    void screen_refresh(bool force);
    void hndlr_list(event_type ev, arg_type arg);
    void hndlr_not_found(event_type ev, arg_type arg);

private:
    uint32_t _list_generation = 0; // of the list shown
    bool _shown_once = false;
    // The list or the no-port screen, for the list as it is now.
    void show_ports();
    void _open_chosen();
    static ZVN::PortWords left_out_words(const ZVN::PortList& list);
    // Why a port did not open, or is missing, on the status terminal.
    void show_status(const ZVN::PortWords& w);
};
