// Port selection: the list, the automatic choice of the start-up instance,
// buttons, and the no-port screen.
#include <cerrno>
#include <string>
#include <vector>

#include "core/cui/zvn_keys.hpp"
#include "host/sdl2_input/zvn_port_requests.hpp"
#include "host/shell_menu/zvn_stgtables.hpp"
#include "host/shell_selport/app_selport.hpp"
#include "host/zvn_file/zvn_path.hpp"
#include "tests/support/pane_shown.hpp"
#include "tests/support/shell/shell_fixture.hpp"
#include "tests/support/shell/shell_ports.hpp"

namespace {

using namespace ZVNCUI;
using shelltest::row_text;
using shelltest::screen_text;

// Drives the port selection screen from outside: ports are put in place, open() starts the screen,
// keys() and run() work it, and request() and opened() tell how it ended. Some tests that walk a
// table of cases call TearDown() and SetUp() themselves, so that each case starts afresh; the
// framework's own TearDown() then ends the last one.
class SelectPort : public shelltest::ShellFixture {
protected:
    shelltest::Ports ports;
    // A member, so that the terminal behind serial0 outlives the TearDown() and SetUp() calls a
    // test makes between its cases.
    zvntest::Pty pty;
    // Points to the app that TearDown() destroys and is not cleared there, so a case must call
    // open() before it uses this again.
    App_SelectPort* a = nullptr;

    void SetUp() override {
        ShellFixture::SetUp();
        ports.up();
    }
    // The screen goes first, while the ports it may still hold are up; then the rest is undone in
    // the reverse order of SetUp().
    void TearDown() override {
        app.reset();
        ports.down();
        ShellFixture::TearDown();
    }
    // n ports: the tty serial0 (a pseudo-terminal), then FTDI adapters
    // SN000001, SN000002...
    void make_ports(int n) {
        // n = 3 gives serial0, SN000001 and SN000002, which the list shows in that order as rows
        // 1, 2 and 3.
        if (n >= 1) ports.link_node("serial0", pty.slave);
        for (int i = 1; i < n; i++) ports.fake.add("SN00000" + std::to_string(i), "QORASTICK");
    }
    // arg 11 is the start-up instance, which may choose by the stored setting; 0 is the screen
    // opened from the menu. lang is 1 for English and 0 for Japanese, and is set before the screen
    // starts so that its first drawing already uses it.
    void open(int arg, int lang = 1) {
        ZVN::g_lang = lang;
        a = &start<App_SelectPort>(arg);
    }
    // Asked beside request(), because a request to leave does not by itself show which port is
    // open.
    std::string opened() const { return Serial2.is_open() ? Serial2.get_name() : ""; }
};

TEST_F(SelectPort, ListsTtysFirstThenAdaptersAndShowsTheLegend) {
    make_ports(3);
    open(0);
    run(100);
    save_screen("selport_list");
    EXPECT_EQ("ZORVANE®KESTRA Select SERIAL port", row_text(a->_trm_title, 0));
    EXPECT_EQ("1: UART (serial0)", row_text(a->_trm_main, 0));
    // Entry 0 is the tty, so the first adapter's description is entry 1. The row after it can be
    // compared with the same text because make_ports() gives its adapters one description.
    const std::string desc = ZVN::SerialPortEntries::ser_desc[1];
    EXPECT_EQ("2: " + desc + " (SN000001)", row_text(a->_trm_main, 1));
    EXPECT_EQ("3: " + desc + " (SN000002)", row_text(a->_trm_main, 2));
    EXPECT_EQ("     ↑/Long:--          SELECT/--                ↓/--", row_text(a->_trm_nav, 0));
    EXPECT_EQ(a->_ptermMain, &a->_trm_main);
    EXPECT_FALSE(run(1000)); // nothing is chosen without a key
}

// A number counts from 1 over the whole list, ttys included: "2" with two ports takes SN000001,
// the row after serial0, and with one port there is no such row. A name must match in full. In
// each case run() tells whether the screen asked to leave within the time given; false means it
// still waits for the user.
TEST_F(SelectPort, StartUpChoosesFromTheSettingByNumberOrByName) {
    struct Case {
        const char* what;
        const char* fta;
        int arg, n_ports;
        const char* opens; // "" = nothing chosen
    } cases[] = {
        {"number", "2", 11, 2, "SN000001"},
        {"number beyond the list", "2", 11, 1, ""},
        {"number 9", "9", 11, 3, ""},
        {"not the start-up instance", "2", 0, 2, ""},
        {"name of the second adapter", "SN000002", 11, 3, "SN000002"},
        {"name of a tty", "serial0", 11, 3, "serial0"},
        {"a prefix is not the name", "SN00000", 11, 3, ""},
        {"name, opened from the menu", "SN000002", 0, 3, ""},
        {"no setting", "", 11, 3, ""},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        if (c.fta[0]) {
            ASSERT_TRUE(store_values(0, {{STGID_FTA, c.fta}}));
        }
        make_ports(c.n_ports);
        open(c.arg);
        const bool chosen = run(1000);
        EXPECT_EQ(c.opens[0] != 0, chosen);
        if (chosen) {
            EXPECT_EQ(std::pair(-1, 11), request());
            EXPECT_EQ(c.opens, opened());
            // The selected row must be the opened port too, so the list and Serial2 cannot
            // disagree unnoticed; sub is the part of the row that holds the port's name.
            EXPECT_EQ(std::string(c.opens), ZVN::to_utf8(a->_listview.get(a->_listview.get_selected_index()).sub));
        }
    }
}

// The name takes up all eight bytes, so its end must come from the field's length and not from a
// null. ABCDEFGHI begins with the same eight bytes and must not be taken for it.
TEST_F(SelectPort, EightByteNameWithoutTerminatorMatchesExactly) {
    ports.fake.add("ABCDEFGH", "QORASTICK");
    ports.fake.add("ABCDEFGHI", "QORASTICK");
    ASSERT_TRUE(store_values(0, {{STGID_FTA, "ABCDEFGH"}}));
    open(11);
    EXPECT_TRUE(run(1000));
    EXPECT_EQ("ABCDEFGH", opened());
}

TEST_F(SelectPort, ButtonsMoveAndChooseAndTheChosenPortIsReopened) {
    make_ports(3);
    // The screen is not up yet, so the test searches for the ports itself before it opens one by
    // name.
    ZVN::SerialPortEntries::rescan();
    // Held open beforehand, so that choosing this same port below has to go through a close and a
    // new open.
    ASSERT_TRUE(Serial2.open_by_name("SN000002"));
    open(0);
    keys({KEY_BTN_C, KEY_BTN_C, KEY_BTN_C, KEY_BTN_A}); // rows 0, 1, 2, back to 1
    run(50);
    EXPECT_EQ(1, a->_listview.get_selected_index());
    // From row index 1, C moves to index 2, which is SN000002, the port already open, and B
    // chooses it.
    keys({KEY_BTN_C, KEY_BTN_B});
    // Forgets the calls made by the first open, so that what is recorded from here on belongs to
    // the choice alone.
    ports.fake.clear_calls();
    EXPECT_FALSE(run(290)); // the choice completes after 300 ms
    EXPECT_TRUE(run(100));
    EXPECT_EQ(std::pair(-1, 11), request());
    EXPECT_EQ("SN000002", opened());
    std::vector<std::string> open_close;
    // Other driver calls may come in between and are passed over; what counts is one close
    // followed by one open.
    for (auto& n : ports.fake.call_names())
        if (n == "FT_Close" || n == "FT_OpenEx") open_close.push_back(n);
    EXPECT_EQ((std::vector<std::string>{"FT_Close", "FT_OpenEx"}), open_close);
}

// A chosen port that does not open keeps the list up with the reason on the
// status line; another choice then opens and leaves.
TEST_F(SelectPort, APortThatDoesNotOpenSaysWhyAndTheListStays) {
    ports.make_node("serial0"); // listed, but a plain file
    ports.fake.add("SN000001", "QORASTICK");
    // Naming the plain file in the setting makes the start-up rule choose it, so the failure comes
    // without a key.
    ASSERT_TRUE(store_values(0, {{STGID_FTA, "serial0"}}));
    open(11);
    EXPECT_FALSE(run(1000)) << "no request while the port does not open";
    save_screen("selport_open_failed");
    EXPECT_EQ("", opened());
    EXPECT_EQ("serial0 is not a serial port: not a terminal (Inappropriate ioctl for device).",
              row_text(a->_trm_status, 0));
    EXPECT_EQ("Check that serial0 names a serial device (a board UART or a USB serial adapter).",
              row_text(a->_trm_status, 1));
    // Row 2 is the adapter. The digit is taken although the automatic choice has failed, and the
    // request comes only now, with a port really open.
    keys({'2'});
    EXPECT_TRUE(run(1000));
    EXPECT_EQ(std::pair(-1, 11), request());
    EXPECT_EQ("SN000001", opened());
}

// FTDI adapters that are there but cannot be read (no access): the no-port
// screen points to the udev rule in the manual, each line whole on the
// status line in either language.
TEST_F(SelectPort, NoPortScreenSaysWhenAdaptersCannotBeRead) {
    struct Case {
        int lang;
        const char *what, *todo;
    } cases[] = {
        {1, "1 FTDI adapter(s) connected but not listed: this account may not read them.",
         "Install the udev rule scripts/99-zvn-ftdi.rules (manual: Connecting a module), then replug the adapter."},
        {0, "FTDI アダプタ 1 台が接続されていますが、このアカウントでは読めないため一覧にありません。",
         "説明書「モジュールの接続」の udev ルール scripts/99-zvn-ftdi.rules を入れ、アダプタを挿し直してください。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lang);
        TearDown();
        SetUp();
        // This one adapter is the 1 counted in both texts.
        ports.fake.add("", "");
        open(11, c.lang);
        run(100);
        save_screen(std::string("selport_unreadable_") + (c.lang ? "en" : "jp"));
        EXPECT_EQ(c.what, row_text(a->_trm_status, 0));
        EXPECT_EQ(c.todo, row_text(a->_trm_status, 1));
    }
}

// A search elsewhere that changes the list (Alt+0 served on the pump, or
// any other) shows it anew at the next pass, in both directions; the start-up
// rule does not choose from a list shown anew, the user does.
TEST_F(SelectPort, AListChangedByASearchElsewhereIsShownAtTheNextPass) {
    // The lambdas capture nothing, so they convert to plain function pointers, and the same steps
    // below run for either kind of search.
    struct Search {
        const char* what;
        void (*run)();
    } searches[] = {
        {"Alt+0",
         [] {
             // The request is posted and then served by hand, in place of the pump. A failed
             // ASSERT_TRUE leaves only this lambda, not the test.
             ASSERT_TRUE(ZVNSDL::the_port_requests.post(ZVNSDL::PortRequests::CLOSE_RESCAN));
             ZVNSDL::the_port_requests.serve(false, ZVNSDL::the_serial2_ops);
         }},
        {"another search", [] { ZVN::SerialPortEntries::rescan(); }},
    };
    for (const Search& search : searches) {
        SCOPED_TRACE(search.what);
        TearDown();
        SetUp();
        ASSERT_TRUE(store_values(0, {{STGID_FTA, "1"}})); // the start-up rule would take row 1
        open(11);
        run(100);
        // The list has to start out without ports, or the first search would not show the change
        // from the no-port screen to a list.
        ASSERT_NE(std::string::npos, screen_text(a->_trm_main).find("* No SERIAL port found *"));

        ports.fake.add("SN000001", "QORASTICK");
        ports.fake.add("SN000002", "QORASTICK");
        search.run();
        // Row 1 now exists and the setting is 1, so a start-up rule applied again would leave
        // here.
        EXPECT_FALSE(run(1000)) << "nothing is chosen without a key";
        save_screen("selport_list_after_search");
        const std::string desc = ZVN::SerialPortEntries::ser_desc[0];
        EXPECT_EQ("1: " + desc + " (SN000001)", row_text(a->_trm_main, 0));
        EXPECT_EQ("2: " + desc + " (SN000002)", row_text(a->_trm_main, 1));
        // The no-port text had its first hint line on row 3. The new list fills only rows 0 and 1,
        // so text not cleared would still stand here.
        EXPECT_EQ("", row_text(a->_trm_main, 3)) << "the no-port text is gone";
        EXPECT_EQ("     ↑/Long:--          SELECT/--                ↓/--", row_text(a->_trm_nav, 0));

        ports.fake.clear_devices();
        search.run();
        run(50);
        EXPECT_NE(std::string::npos, screen_text(a->_trm_main).find("* No SERIAL port found *"));
        EXPECT_EQ("     --/Long:--            MENU/--                --/--", row_text(a->_trm_nav, 0));

        // A third change, from no ports to one, shows that the new list also takes keys: 1 chooses
        // the adapter just added.
        ports.fake.add("SN000003", "QORASTICK");
        search.run();
        keys({'1'});
        EXPECT_TRUE(run(1000));
        EXPECT_EQ(std::pair(-1, 11), request());
        EXPECT_EQ("SN000003", opened());
    }
}

// The simulator's socket that cannot be reached is named with why on the
// status line, of the no-port screen and of the list; once it is reached,
// the line is cleared as the list comes.
TEST_F(SelectPort, TheSimulatorsSocketThatCannotBeReachedIsNamedWithWhy) {
    const std::string what = "The simulator's socket /tmp/zvn.sock could not be reached (No such file or directory).";
    // ENOENT is what gives the reason in brackets, "No such file or directory", in the expected
    // text.
    ports.fake.sim_fault = {"/tmp/zvn.sock", ENOENT};
    open(11);
    run(100);
    save_screen("selport_sim_socket_unreachable");
    EXPECT_NE(std::string::npos, screen_text(a->_trm_main).find("* No SERIAL port found *"));
    EXPECT_EQ(what, row_text(a->_trm_status, 0));
    EXPECT_NE(std::string::npos, row_text(a->_trm_status, 1).find("--socket")) << row_text(a->_trm_status, 1);

    make_ports(1); // a tty is there: the list says it too
    // The port was added while the screen was up, so a search is needed before the next pass can
    // show it.
    ZVN::SerialPortEntries::rescan();
    run(50);
    EXPECT_EQ("1: UART (serial0)", row_text(a->_trm_main, 0));
    EXPECT_EQ(what, row_text(a->_trm_status, 0));

    // Taking the fault away and adding an adapter stands for the socket being reached. The adapter
    // becomes row 2, as the tty stays first.
    ports.fake.sim_fault = {};
    ports.fake.add("SIM00001", "QORASTICK");
    ZVN::SerialPortEntries::rescan();
    run(50);
    EXPECT_EQ("2: QORASTICK (SIM00001)", row_text(a->_trm_main, 1));
    EXPECT_EQ("", row_text(a->_trm_status, 0));
}

// Every status the screen can show, in both languages, on its status pane:
// what happened on the first row, what to do on the second, each whole.
TEST_F(SelectPort, EveryStatusShowsWholeOnTheStatusPane) {
    using ZVN::PortOpenError;
    struct Failure {
        const char* name;
        bool tty;
        PortOpenError code;
        int err;
    } failures[] = {
        {"serial0", true, PortOpenError::NOT_FOUND, ENOENT},
        {"SN000001", false, PortOpenError::NOT_FOUND, 0},
        {"ttyUSB0", true, PortOpenError::PERMISSION, EACCES},
        {"SN000001", false, PortOpenError::PERMISSION, 0},
        {"ttyACM0", true, PortOpenError::BUSY, EBUSY},
        {"serial1", true, PortOpenError::NOT_A_TERMINAL, ENOTTY},
        {"SN000001", false, PortOpenError::ADAPTER, 0},
        {"serial0", true, PortOpenError::OTHER, EIO},
        // A serial number as long as an adapter's descriptor gives.
        {"A1B2C3D4E5F6G7H8", false, PortOpenError::ADAPTER, 0},
        {"A1B2C3D4E5F6G7H8", false, PortOpenError::PERMISSION, 0},
    };
    // One screen serves for all the texts: ten failures and two other statuses in each language,
    // 24 in all, are written over one another, so remains of a longer text would show up in the
    // next check.
    open(11);
    run(50);
    for (int lang = 0; lang < 2; lang++) {
        std::vector<ZVN::PortWords> all;
        for (const Failure& f : failures) {
            ZVN::PortOpenFailure p;
            std::snprintf(p.name, sizeof p.name, "%s", f.name);
            p.tty = f.tty;
            p.code = f.code;
            p.err = f.err;
            // Only an ADAPTER failure carries a driver status; the system's failures are told by
            // err.
            p.status = f.code == PortOpenError::ADAPTER ? FT_DEVICE_NOT_OPENED : FT_OK;
            all.push_back(ZVN::port_open_words(p, lang));
        }
        // A count of two digits and a long socket path make these lines longer than the ones the
        // other tests show.
        all.push_back(ZVN::unreadable_adapters_words(12, lang));
        all.push_back(ZVN::sim_socket_words({"/run/user/1000/zvnkestra/modsim.sock", ECONNREFUSED}, lang));
        for (const ZVN::PortWords& w : all) {
            SCOPED_TRACE(w.what);
            ZVNSHELL::write_port_status(a->_trm_status, w);
            // Compares the pane as a whole with both texts joined, so that a lost character is
            // noticed; the two checks after it then fix which row each text is on.
            EXPECT_EQ(zvntest::pane_chars(a->_trm_status), zvntest::chars_to_show((w.what + w.todo).c_str()));
            EXPECT_EQ(w.what, row_text(a->_trm_status, 0));
            EXPECT_EQ(w.todo, row_text(a->_trm_status, 1));
        }
    }
}

TEST_F(SelectPort, EscapeOrALongReturnsWithoutAChoice) {
    for (int key : {KEY_ESC, KEY_BTN_A_LONG}) {
        TearDown();
        SetUp();
        make_ports(2);
        open(0);
        // The letter means nothing to the list and must not keep the key after it from working.
        keys({'x', key});
        EXPECT_TRUE(run(50));
        // Second value 0, where a choice gives 11: the caller can tell leaving without a port from
        // leaving with one.
        EXPECT_EQ(std::pair(-1, 0), request());
        EXPECT_EQ("", opened());
    }
}

TEST_F(SelectPort, NoPortScreenInBothLanguages) {
    for (int lang = 0; lang < 2; lang++) {
        open(11, lang);
        run(100);
        save_screen(lang ? "selport_none_en" : "selport_none_jp");
        const std::string t = screen_text(a->_trm_main);
        if (lang) {
            EXPECT_NE(std::string::npos,
                      t.find("\n   * No SERIAL port found *\n\n   Move bake to MENU by\n    Buttonor[Enter].\n"))
                << t;
            EXPECT_EQ("     --/Long:--            MENU/--                --/--", row_text(a->_trm_nav, 0));
        } else {
            EXPECT_NE(std::string::npos, t.find("\n   * シリアルポートが見つかりません *\n\n    ボタンまたは[Enter]で、\n"
                                                "    メニューに移動します。\n"))
                << t;
            EXPECT_EQ("     --/長押:--            ﾒﾆｭｰ/--                --/--", row_text(a->_trm_nav, 0));
        }
    }
}

TEST_F(SelectPort, NoPortScreenLeavesOnKeysAndOnReleasesInsideTheMainArea) {
    // The mouse cases fix the edges of the main area: x 0 and 640 and y 24 and 424 still count as
    // inside, while y 425 and the title's y 10 do not. A release of either button leaves; a press
    // or a move at the same kind of place does not.
    struct Case { const char* what; int code; bool leaves; } cases[] = {
        {"ESC", KEY_ESC, true},
        {"Enter", KEY_ENTER, true},
        {"A", KEY_BTN_A, true},
        {"B", KEY_BTN_B, true},
        {"C", KEY_BTN_C, true},
        {"A long", KEY_BTN_A_LONG, false},
        {"a letter", 'q', false},
        {"release, top-left corner", mouse_code(MOUSE_L_UP, 0, 24), true},
        {"release, bottom-right corner", mouse_code(MOUSE_L_UP, 640, 424), true},
        {"right release", mouse_code(MOUSE_R_UP, 300, 200), true},
        {"release on the title", mouse_code(MOUSE_L_UP, 300, 10), false},
        {"release below the main area", mouse_code(MOUSE_L_UP, 300, 425), false},
        {"press", mouse_code(MOUSE_L_DOWN, 300, 200), false},
        {"move", mouse_code(MOUSE_MOVE, 300, 200), false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one fixture without a TearDown() between them, so a request left by the
        // case before must be cleared first.
        clear_request();
        open(11);
        keys({c.code});
        // 30 ms is enough because leaving this screen does not wait the 300 ms that a choice from
        // the list takes.
        EXPECT_EQ(c.leaves, run(30));
        if (c.leaves) {
            EXPECT_EQ(std::pair(-1, 0), request());
        }
    }
}

} // namespace
