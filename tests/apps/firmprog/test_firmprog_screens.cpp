// The firmware writer's screens driven by keys through the application
// pass, against the simulated module and its bootloader on the virtual clock.
#include "firm_rig.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <regex>

#include "core/cui/zvn_keyinput.hpp"
#include "host/sdl2_input/zvn_port_requests.hpp"
#include "host/shell_menu/zvn_appdata.hpp"
#include "tests/support/pane_shown.hpp"
#include "tests/support/console_capture.hpp"
#include "tests/support/screen_marker.hpp"
#include "tests/support/shell/shell_opener.hpp"

using namespace ZVNCUI;
using A = App_FirmProg;
using Fault = ZVNMODSIM::Bootloader::Fault;
using FaultSpec = ZVNMODSIM::Bootloader::FaultSpec;

namespace {

// Adds to the rig a way to hear the module with no writer running; the tests otherwise go through
// the rig's passes, which drive the application as well.
class WriterTest : public firmtest::FirmRig {
protected:
    // What the module sends once the writer has gone (no app to pass it
    // to): passes of the port alone for ms.
    std::string module_says(uint32_t ms = 100) {
        std::string got;
        // Time is virtual and moves in whole passes, so ms is rounded up to a multiple of PASS_MS.
        // The clock moves and the simulation is synchronised before the port is polled, so each
        // poll sees what arrived in that pass.
        for (uint32_t t = 0; t < ms; t += PASS_MS) {
            ZVNSYS::TestClock::advance(PASS_MS);
            sync();
            Serial2.update();
            // Drains the port until it returns a negative value; a zero byte is kept as data.
            for (int c; (c = Serial2.get_a_byte()) >= 0;) got.push_back(char(c));
        }
        return got;
    }
};

// No cell of the terminal holds a control character.
::testing::AssertionResult no_control_cells(const ZVNTERM::ITerm& t) {
    // Reads the terminal's buffer cell by cell rather than its text, so a control character that a
    // text dump might drop or turn into a line break is still found. The first hit ends the search
    // and is reported with its place.
    for (int r = 0; r < t.rows(); r++) {
        const ZVNTERM::GBuffer& l = t.line(r);
        for (uint32_t c = 0; c < l.length(); c++) {
            const uint16_t ch = l[int(c)].chr;
            // A cell of 0 counts as empty and passes. Refused are 0x01 to 0x1F, and 0x7F to 0x9F,
            // which takes in DEL and the C1 controls: 0x9B (CSI) fails, 0xA0 passes.
            if ((ch > 0 && ch < 0x20) || (ch >= 0x7F && ch < 0xA0))
                return ::testing::AssertionFailure() << "control " << ch << " at row " << r << ", column " << c;
        }
    }
    return ::testing::AssertionSuccess();
}

// The cells from..to of a row all keep the attribute of the first one.
::testing::AssertionResult one_attribute(const ZVNTERM::ITerm& t, int row, size_t from, size_t to) {
    const ZVNTERM::GBuffer& l = t.line(row);
    // The column `to` is exclusive, and a line shorter than that ends the check early. If `from`
    // lies past the end of the line nothing is compared and the result is success.
    for (uint32_t c = uint32_t(from); c < to && c < l.length(); c++)
        if (l[int(c)].attr != l[int(from)].attr)
            return ::testing::AssertionFailure() << "attribute " << l[int(c)].attr << " at column " << c;
    return ::testing::AssertionSuccess();
}

// Follows one identification without faults from the first pass to the menu. The texts checked are
// the English ones, which g_lang 1 selects.
TEST_F(WriterTest, IdentificationShowsEachStepThenTheModuleAndTheMenu) {
    ZVN::g_lang = 1;
    start_writer();
    pass_and_watch();
    // The title is read after a single pass because it changes once the menu is reached; the later
    // title check expects it without the "Identify" part.
    EXPECT_EQ("ZORVANE®KESTRA Wrt App Firm - Identify ZORVANE", title());
    ASSERT_TRUE(reach(A::SCR_MENU)) << main_text();
    // Each request with its frame, then its response, then the verdict.
    const std::pair<const char*, const char*> requests[] = {
        {"CONNECT", "03270226"},   {"IDENTIFY_FLASH", "022527"},          {"SELECT_FLASH", "032C0827"},
        {"READ_CHIPID", "023230"}, {"READ_MAC_CUSTOM", "081F7015000108007B"}};
    for (auto& [name, frame] : requests) {
        SCOPED_TRACE(name);
        // The whole line has to match: name, sent frame, its "ok", then the answer and its "ok".
        // The answer's bytes are left open, but at least one hex digit must be there, so a request
        // that was sent and not answered fails.
        const std::regex line(std::string(name) + ">" + frame + "ok<[0-9A-F]+ok");
        EXPECT_TRUE(std::regex_match(log_lines[name], line)) << log_lines[name];
    }
    // Serial number and model come from the simulated module here. On the way without
    // identification the same line shows FFFFFFF as the number.
    EXPECT_EQ("SerialNo=1234567 ZORVANE=VERDO", info());
    EXPECT_EQ(1, ZVN::zvn_prog._i32module_type);
    // The menu: its six rows, the repeat row with nothing to repeat.
    const std::string m = main_text();
    // Looks for each row anywhere in the text, so this checks that the rows are present, not their
    // order.
    for (const char* row : {"1: Select from BIN", "2: Plyx build&Wrt", "3: ZORVANE APPS build&Wrt", "4: Plyx Extra",
                            "5: ---", "6: Last[None]"})
        EXPECT_NE(std::string::npos, m.find(row)) << row << "\n" << m;
    EXPECT_EQ("ZORVANE®KESTRA Wrt App Firm", title());
    // The module stays in its bootloader at the fast rate.
    EXPECT_EQ(500000u, adapter_baud());
}

// Gives each run one faulty answer at a different request and expects the same end for all: the
// fatal screen, the run stopped, the normal rate back and the module restarted.
TEST_F(WriterTest, IdentificationFaultsEndOnTheFatalScreenWithTheModuleReset) {
    struct Case {
        const char* name;
        uint8_t request;
        Fault fault;
    } cases[] = {
        {"silent connect", ZVNMODSIM::Bootloader::REQ_CONNECT, Fault::Silence},
        {"checksum", ZVNMODSIM::Bootloader::REQ_FLASH_ID, Fault::BadChecksum},
        {"wrong type", ZVNMODSIM::Bootloader::REQ_SELECT_FLASH, Fault::WrongType},
        {"flash id", ZVNMODSIM::Bootloader::REQ_FLASH_ID, Fault::FlashIdMismatch},
        {"status", ZVNMODSIM::Bootloader::REQ_READ_MAC, Fault::ErrorStatus},
        {"truncated", ZVNMODSIM::Bootloader::REQ_CHIP_ID, Fault::Truncated},
    };
    ZVN::g_lang = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Faults stay set until they are cleared. Without this the silent connect of the first
        // case would stop every later run at its first request, and the other faults would never
        // be met.
        bl->clear_faults();
        bl->set_fault(c.request, FaultSpec{c.fault});
        // Taken before the writer starts, so restarts during the run count too; hence the check
        // below asks for more than before, not for an exact number.
        const uint32_t restarts = core.restarts();
        start_writer();
        ASSERT_TRUE(reach(A::SCR_FATAL, 3000)) << main_text();
        EXPECT_TRUE(main_has("Cannot recognize ZORVANE module.")) << main_text();
        EXPECT_EQ("     --/Long:MENU         RETRY/--               --/--", nav());
        EXPECT_FALSE(ZVN::zvn_prog.is_running());
        EXPECT_EQ(115200u, adapter_baud());
        // The writer's side is settled as soon as the screen shows. The module's own mode is
        // looked at only after further steps on the virtual clock.
        steps(60);
        EXPECT_EQ(ZVNMODSIM::Mode::Application, core.mode());
        EXPECT_LT(restarts, core.restarts());
    }
}

// Reaches the fatal screen anew for every key and checks either the request made to the
// application or the sub-screen the writer moves to. {-1, 7} leaves, {7, 0} starts the writer
// again, and {0, 0} means that nothing was requested.
TEST_F(WriterTest, FatalScreenKeys) {
    // Set once and not cleared, so the start in each case fails at the connect and lands on the
    // fatal screen.
    bl->set_fault(ZVNMODSIM::Bootloader::REQ_CONNECT, FaultSpec{Fault::Silence});
    struct Case {
        int key;
        std::pair<int, int> app_request; // to ZVN::the_app
        int sub;                         // the writer's sub-screen afterwards
        const char* info;
    } cases[] = {
        {KEY_BTN_A, {-1, 7}, 0, ""},
        {KEY_ESC, {-1, 7}, 0, ""},
        {KEY_BTN_C, {-1, 7}, 0, ""},
        {KEY_BTN_B, {7, 0}, A::SCR_FATAL, ""},
        {mouse_code(MOUSE_L_UP, 100, 100), {7, 0}, A::SCR_FATAL, ""},
        {'B', {0, 0}, A::SCR_MENU, "SerialNo=FFFFFFF ZORVANE=VERDO"},
        {'R', {0, 0}, A::SCR_MENU, "SerialNo=FFFFFFF ZORVANE=ROSK"},
    };
    ZVN::g_lang = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // Drops the request of the case before; the {7, 0} left by the mouse case would otherwise
        // fail the 'B' case, which expects {0, 0}.
        clear_request();
        start_writer();
        ASSERT_TRUE(reach(A::SCR_FATAL, 3000));
        keys({c.key});
        pass_and_watch();
        pass_and_watch();
        EXPECT_EQ(c.app_request, request());
        EXPECT_EQ(c.sub, sub());
        // Only 'B' and 'R' go on to a menu with an info line. They choose a model by hand, with no
        // module identified.
        if (*c.info) {
            EXPECT_EQ(c.info, info());
            // A model chosen by hand has its own type number: 3 for VERDO and 4 for ROSK, whereas
            // an identified VERDO is 1.
            EXPECT_EQ(c.key == 'B' ? 3 : 4, A::_firmfile_modtype);
        }
    }
}

TEST_F(WriterTest, NoPortShowsThePortMessageAndBuildOnlyReachesTheMenu) {
    // Closed after it was open: nothing to explain. A port that did not
    // open: why, and what to do, under the message.
    struct Case {
        const char* open_first;
        const char *why, *todo;
    } cases[] = {
        {nullptr, nullptr, nullptr},
        {"ZZ9", "Serial port ZZ9 was not found.", "Plug the adapter in, then press Alt+0 to list the ports again."},
    };
    ZVN::g_lang = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.open_first ? c.open_first : "closed");
        // Both cases begin from a closed port; the second then makes an open that has to fail,
        // which is what gives the screen a reason to show.
        Serial2.close_port();
        if (c.open_first) {
            ASSERT_FALSE(Serial2.open_by_name(c.open_first));
        }
        start_writer();
        pass_and_watch();
        EXPECT_EQ(A::SCR_FATAL, sub());
        EXPECT_TRUE(main_has("Serial port is not opened")) << main_text();
        // Checked in both directions: the reason must appear after the failed open and must be
        // absent when the port was merely closed.
        EXPECT_EQ(c.why != nullptr, main_has("was not found")) << main_text();
        if (c.why) {
            EXPECT_TRUE(main_has(c.why)) << main_text();
            EXPECT_TRUE(main_has(c.todo)) << main_text();
            // The condition is never true, so this just lets 200 ms of passes go by before the
            // picture is saved.
            run_until([] { return false; }, 200);
            save_screen("writer_no_port_why");
        }
        EXPECT_TRUE(main_has("Select Serial Port from the main menu or the Alt(Cmd) menu.")) << main_text();
        // All of it fits: the last line still shows.
        EXPECT_TRUE(main_has(" R → ZORVANE ROSK")) << main_text();
    }
    // Goes on with the writer of the last case, which is still on its fatal screen with no port
    // open. 'B' must work from there without a module.
    EXPECT_TRUE(main_has(" B → ZORVANE VERDO")) << main_text();
    keys({'B'});
    pass_and_watch();
    EXPECT_EQ(A::SCR_MENU, sub());
    EXPECT_EQ("SerialNo=FFFFFFF ZORVANE=VERDO", info());
}

TEST_F(WriterTest, ASubScreenShowsNothingOfTheOneBeforeInTheMainArea) {
    // From the menu to the chooser, then the write screen; and the no-port
    // screen on to the menu for building only. The main terminal's area is
    // painted over with a marker before each change.
    struct Step {
        int key, to;
    };
    // The order of the cases matters: the second closes the port and nothing in the loop opens it
    // again, so the case that identifies a module has to come first.
    struct Case {
        bool port;
        std::vector<Step> steps;
    } cases[] = {
        {true, {{'1', A::SCR_BROWSE}, {'1', A::SCR_PROG}}},
        {false, {{'B', A::SCR_MENU}, {'1', A::SCR_BROWSE}}},
    };
    // Gives the chooser a first row, without which the second '1' would have nothing to write.
    add_image("App_VERDO_v1.BIN", 1000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port ? "identified" : "no port");
        if (c.port) {
            identify();
        } else {
            Serial2.close_port();
            start_writer();
            ASSERT_TRUE(reach(A::SCR_FATAL));
        }
        for (const Step& st : c.steps) {
            SCOPED_TRACE(st.to);
            // The area is painted over again before every step, since the screen just shown has
            // covered the marker of the step before.
            const ZVNARD::Rect m = writer()._trm_main.rect;
            zvntest::fill_marker(m.x, m.y, m.w, m.h);
            press({st.key});
            ASSERT_EQ(st.to, sub()) << main_text();
            // Leaves 200 ms for drawing that is spread over several passes before the marker is
            // counted.
            run_until([] { return false; }, 200);
            // Marker that is left means the new screen did not paint there, so whatever the screen
            // before had drawn would still be visible at that place.
            const zvntest::MarkerLeft r = zvntest::marker_left();
            if (r.count) save_screen("writer_to_" + std::to_string(st.to));
            EXPECT_EQ(0, r.count) << "first at (" << r.x << ", " << r.y << ")";
        }
    }
}

// Ends an identification while it waits for an answer, first with a key and then by destroying the
// writer, and expects the same clean-up from both.
TEST_F(WriterTest, LeavingIdentificationMidRunResetsTheModule) {
    // A leaves at once; the run is ended, the module reset, the rate back.
    bl->set_fault(ZVNMODSIM::Bootloader::REQ_CHIP_ID, FaultSpec{Fault::Silence});
    start_writer();
    // The chip id is the fourth request of an identification, after connect, flash id and flash
    // select. As it gets no answer, the run is still waiting there when the keys arrive.
    ASSERT_TRUE(run_until([&] { return bl->requests().size() >= 4; }, 2000));
    ASSERT_TRUE(ZVN::zvn_prog.is_running());
    // Both keys are queued together and one is taken per pass, so the first pass shows the effect
    // of B alone and the second that of A.
    keys({KEY_BTN_B, KEY_BTN_A});
    pass_and_watch(); // B does nothing while it runs
    EXPECT_EQ(std::make_pair(0, 0), request());
    pass_and_watch();
    EXPECT_EQ(std::make_pair(-1, 7), request());
    EXPECT_FALSE(ZVN::zvn_prog.is_running());
    EXPECT_EQ(115200u, adapter_baud());
    // Destroying the writer mid-run does the same.
    clear_request();
    const uint32_t restarts = core.restarts();
    start_writer();
    // The bootloader's list of requests goes on growing across runs: 4 from the first run and 4
    // from this one make 8, which is again the unanswered chip id.
    ASSERT_TRUE(run_until([&] { return ZVN::zvn_prog.is_running() && bl->requests().size() >= 8; }, 2000));
    leave_app();
    EXPECT_FALSE(ZVN::zvn_prog.is_running());
    EXPECT_EQ(115200u, adapter_baud());
    EXPECT_LT(restarts, core.restarts());
}

// Takes the writer to one of several states, leaves it, and expects exactly one restart. The reset
// belongs to the writer's end, not to the key that asks to leave.
TEST_F(WriterTest, LeavingTheWriterAfterItsBootloaderRunResetsTheModuleIntoItsApplication) {
    // Each way out once the module is in its bootloader: identified (the
    // menu, the chooser), written, or an image that cannot be opened.
    struct Case {
        const char* name;
        std::vector<int> keys; // from the menu, each waited on
        bool write;            // the keys start a write that succeeds first
        std::vector<int> leave; // then these, up to the request to leave
    } cases[] = {
        {"menu, A long", {}, false, {KEY_BTN_A_LONG}},
        {"menu, ESC", {}, false, {KEY_ESC}},
        {"chooser, ESC twice", {'1'}, false, {KEY_ESC, KEY_ESC}},
        {"written, then A", {'1', '1'}, true, {KEY_BTN_A}},
        {"another app chosen", {}, false, {}},
        {"image gone", {'1'}, false, {'1'}},
    };
    ZVN::g_lang = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder with one image makes '1' in the chooser mean that image in every case.
        std::filesystem::remove_all(bin);
        std::filesystem::create_directories(bin);
        add_image("A_VERDO.BIN", 300);
        clear_request();
        identify();
        for (int k : c.keys) press({k});
        if (c.write) {
            ASSERT_TRUE(run_until([&] { return main_has("Successfuly"); })) << main_text();
        }
        // Removed after the chooser has listed it, so the row can still be chosen and only the
        // opening fails.
        if (std::string(c.name) == "image gone") std::filesystem::remove(bin / "A_VERDO.BIN");
        for (int k : c.leave) press({k});
        // "another app chosen" presses nothing and makes no request; the writer is simply ended by
        // leave_app().
        if (!c.leave.empty()) {
            // The wait allows for the missing image, where the writer asks to leave by itself
            // about 3 seconds after its message. The other cases make their request at the key.
            ASSERT_TRUE(run_until([&] { return ZVN::the_app._next_app != 0; }, 4000)) << main_text();
            EXPECT_EQ(std::make_pair(-1, 7), request());
        }
        // Even with the request made, the module is still in its bootloader. Counting from here
        // shows that the one restart comes from leave_app().
        ASSERT_EQ(ZVNMODSIM::Mode::Bootloader, core.mode());
        const uint32_t restarts = core.restarts();
        leave_app();
        // One reset pulse, the normal rate, and the module talks again.
        const std::string said = module_says();
        EXPECT_EQ(restarts + 1, core.restarts());
        EXPECT_EQ(ZVNMODSIM::Mode::Application, core.mode());
        EXPECT_EQ(115200u, adapter_baud());
        EXPECT_NE(std::string::npos, said.find("ZORVANE SIM APP")) << said;
    }
}

// The writer must not send a reset through a port other than the one it used, since a different
// device may be attached to it.
TEST_F(WriterTest, LeavingAfterThePortChangedLeavesTheOtherModuleAlone) {
    // The module in its bootloader, then another adapter chosen.
    identify();
    fake.add("FT0002", "QORASTICK");
    ZVN::SerialPortEntries::rescan();
    ASSERT_TRUE(Serial2.open_by_name("FT0002"));
    // Marks the end of the calls so far, so that only those made while leaving are searched. The
    // loop looks at the calls of all adapters, old and new.
    const size_t from = fake.calls().size();
    leave_app();
    for (const auto& c : fake.calls(from)) EXPECT_NE("FT_SetBitMode", c.name) << c.serial;
}

// Compares the exact order of calls on the old adapter, because a reset sent after the close could
// not reach the module.
TEST_F(WriterTest, APortRequestResetsTheModuleOnTheOldPortBeforeChangingIt) {
    // Alt+0, or Alt+digit to another adapter, with the module identified:
    // the reset pulse goes out on the port still open, then it is closed;
    // leaving the writer afterwards resets nothing more.
    using K = ZVNSDL::PortRequests;
    // OPEN_ENTRY counts entries from 0, so Alt+2 passes 1, the adapter added below. An empty
    // then_open means that the port ends up closed.
    struct Case {
        const char* name;
        K::Kind kind;
        int arg;
        const char* then_open; // Serial2's name afterwards
    } cases[] = {
        {"Alt+0", K::CLOSE_RESCAN, 0, ""},
        {"Alt+2", K::OPEN_ENTRY, 1, "FT0002"},
    };
    fake.add("FT0002", "QORASTICK");
    ZVN::SerialPortEntries::rescan();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Alt+0 leaves the port closed, so the next case has to open the module's adapter again.
        // This relies on Alt+2 being last: after it the port is open on the other adapter and
        // would not be switched back here.
        if (!Serial2.is_open()) {
            ASSERT_TRUE(Serial2.open_by_name(termtest::ADAPTER));
        }
        identify();
        ASSERT_EQ(ZVNMODSIM::Mode::Bootloader, core.mode());
        const uint32_t restarts = core.restarts();
        size_t from = fake.calls().size();
        ASSERT_TRUE(ZVNSDL::the_port_requests.post(c.kind, c.arg));
        // post() only queues the request; serve() carries it out. No pass of the writer comes
        // between, so the reset has to happen within the serving itself.
        ZVNSDL::the_port_requests.serve(false, ZVNSDL::the_serial2_ops);
        sync();
        // The old adapter's rate, CBUS bytes and close, in order.
        std::string old_port;
        for (const auto& call : fake.calls(from)) {
            // The other adapter's calls are left out, as opening it sets a rate of its own, which
            // would mix into the sequence.
            if (call.serial != termtest::ADAPTER) continue;
            char b[32] = "";
            // Calls with other names leave b empty and add nothing, so only rate, CBUS and close
            // show in the result.
            if (call.name == "FT_SetBitMode") std::snprintf(b, sizeof b, "P:%02X ", unsigned(call.args[0]));
            else if (call.name == "FT_SetBaudRate") std::snprintf(b, sizeof b, "B:%u ", unsigned(call.args[0]));
            else if (call.name == "FT_Close") std::snprintf(b, sizeof b, "close");
            old_port += b;
        }
        // The rate goes back first, so the module's output after the restart is received at
        // 115200. FB has bit 2 clear and FF sets it again, which makes one pulse; the close comes
        // last.
        EXPECT_EQ("B:115200 P:FB P:FF close", old_port);
        EXPECT_STREQ(c.then_open, Serial2.get_name());
        EXPECT_EQ(restarts + 1, core.restarts());
        EXPECT_EQ(ZVNMODSIM::Mode::Application, core.mode());
        from = fake.calls().size();
        leave_app();
        for (const auto& call : fake.calls(from)) EXPECT_NE("FT_SetBitMode", call.name) << call.serial;
        // Still one more than before the request: ending the writer later must not restart the
        // module a second time.
        EXPECT_EQ(restarts + 1, core.restarts());
    }
}

// An image chosen for one model must not be offered for another. The identified module has type 1,
// so a remembered 1 keeps both names, while 2 and 0 clear them.
TEST_F(WriterTest, ANewModuleTypeForgetsTheChosenImage) {
    struct Case {
        int remembered_type;
        bool kept;
    } cases[] = {{1, true}, {2, false}, {0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.remembered_type);
        // These are static members that outlive a writer, so they have to be set before identify()
        // compares the remembered type with the module's.
        A::_firmfile_modtype = c.remembered_type;
        A::_firmfile_name = L"X_VERDO.BIN";
        A::_firmfile_disp = L"X_VERDO";
        identify();
        EXPECT_EQ(c.kept, !A::_firmfile_name.empty());
        EXPECT_EQ(c.kept, !A::_firmfile_disp.empty());
        EXPECT_EQ(1, A::_firmfile_modtype);
    }
}

// ---- write and verify

TEST_F(WriterTest, WritesAndVerifiesTheChosenImage) {
    ZVN::g_lang = 1;
    // What add_image returns is kept and compared with the simulated flash at the end.
    const std::string file = add_image("App_VERDO_v1.BIN", 1000);
    // An image for the other model in the same folder; the chooser must leave it out, or the first
    // row could be the wrong file.
    add_image("App_ROSK_v1.BIN", 300);
    identify();
    choose_first_image();
    EXPECT_EQ("ZORVANE®KESTRA Wrt App Firm - Writing Firm.", title());
    std::vector<std::string> bars;
    ASSERT_TRUE(run_until([&] {
        const std::string row = shelltest::row_text(writer()._trm_main, 4);
        // Keeps a row only if it starts like a bar and differs from the last one kept, so bars
        // holds each state once and its back is the final one.
        if (!row.empty() && row[0] == '|' && (bars.empty() || bars.back() != row)) bars.push_back(row);
        return !ZVN::zvn_prog.is_running() && sub() == A::SCR_PROG && main_has("Successfuly");
    })) << main_text();
    EXPECT_TRUE(flash_holds(file));
    EXPECT_TRUE(main_has("[App_VERDO_v1]")) << main_text();
    EXPECT_TRUE(main_has("Now verifying...")) << main_text();
    EXPECT_TRUE(main_has("Successfuly witten the firm file.(")) << main_text();
    EXPECT_TRUE(main_has("Middle Button or [Enter] to")) << main_text();
    EXPECT_TRUE(main_has("Open Terminal for Interactive mode.")) << main_text();
    // 8 blocks: the bar fills 4 cells a block, the last one all 32.
    ASSERT_FALSE(bars.empty());
    EXPECT_EQ("|" + std::string(32, ' ') + "|", bars.back());
    // More than 100 is expected here: the figure fits half a block counted on top of the finished
    // ones, (8 + 0.5) / 8 = 106%.
    EXPECT_NE(std::string::npos, shelltest::screen_text(writer()._trm_log).find("PROGRESS=106%"))
        << shelltest::screen_text(writer()._trm_log);
    EXPECT_EQ("     ↑/Long:MENU    Succ:SETTING/--              ↓/--", nav());
    // The name is held in a wide string of another type, so it is copied into a std::wstring to be
    // compared.
    EXPECT_EQ(L"App_VERDO_v1.BIN", std::wstring(A::_firmfile_name.begin(), A::_firmfile_name.end()));
    // Menu rows are numbered from 0 here, so this is the row of key '1'. The repeat row uses it
    // together with the remembered name.
    EXPECT_EQ(0, A::_last_menu_number);
}

// The smallest image shows the rounding most plainly: with a single block, (1 + 0.5) / 1 gives
// 150%.
TEST_F(WriterTest, ProgressCellsAndPercentFollowTheBlocks) {
    // One block: PROGRESS=150% at the end of the write and of the verify.
    ZVN::g_lang = 1;
    add_image("ONE_VERDO.BIN", 100);
    identify();
    choose_first_image();
    ASSERT_TRUE(run_until([&] { return main_has("Successfuly"); }));
    // The log's last lines: the write's and the verify's progress.
    const auto& log = writer()._trm_log;
    // The write's line comes above the verify's, and nothing may be logged after them, as they are
    // looked for in the last two rows.
    EXPECT_EQ("PROGRESS=150%", shelltest::row_text(log, log.rows() - 2));
    EXPECT_EQ("PROGRESS=150%", shelltest::row_text(log, log.rows() - 1));
}

// The setting NXT decides what B does after a successful write, and the key guide at the bottom
// has to name the same follow-up. The port stays open in all three cases, at the normal rate.
TEST_F(WriterTest, SuccessLeadsToTheFollowUpBySetting) {
    struct Case {
        uint8_t nxt;
        const char* nav;
        std::pair<int, int> app_request;
        const char* text;
    } cases[] = {
        {0, "     ↑/Long:MENU    Succ:SETTING/--              ↓/--", {8, 7}, "Open Terminal for Interactive mode."},
        {1, "     ↑/Long:MENU    Succ:TERM/--                ↓/--", {1, 7}, "Open Terminal"},
        {2, "     ↑/Long:MENU    Succ:Back/--                ↓/--", {7, 0x1001}, "Open Terminal"},
    };
    ZVN::g_lang = 1;
    add_image("A_VERDO.BIN", 200);
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.nxt));
        clear_request();
        identify();
        // Set after identification and before the write, so a value read once at the writer's
        // start would fail this test.
        sAppData.NXT = c.nxt;
        choose_first_image();
        ASSERT_TRUE(run_until([&] { return main_has("Successfuly"); }));
        EXPECT_TRUE(main_has(c.text));
        EXPECT_EQ(c.nav, nav());
        // Counted after the write has succeeded, so the restart found below comes from the key and
        // not from the write run.
        const uint32_t restarts = core.restarts();
        keys({KEY_BTN_B});
        pass_and_watch();
        EXPECT_EQ(c.app_request, request());
        EXPECT_EQ(115200u, adapter_baud());
        EXPECT_TRUE(Serial2.is_open());
        sync();
        EXPECT_LT(restarts, core.restarts());
    }
}

// The settings with a follow-up are 0 to 2. With 5, Enter must ask for nothing and leave the
// screen as it is, while A still leads out.
TEST_F(WriterTest, AFollowUpSettingOutOfRangeKeepsTheWriteScreenAndItsExits) {
    add_image("A_VERDO.BIN", 200);
    identify();
    sAppData.NXT = 5;
    choose_first_image();
    // g_lang is not set in this test, so the message is expected in Japanese.
    ASSERT_TRUE(run_until([&] { return main_has("書き込みに成功しました"); }));
    keys({KEY_ENTER});
    pass_and_watch();
    EXPECT_EQ(std::make_pair(0, 0), request());
    EXPECT_EQ(A::SCR_PROG, sub());
    keys({KEY_BTN_A});
    pass_and_watch();
    EXPECT_EQ(std::make_pair(-1, 7), request());
}

// Each fault strikes the write run, not the identification before it, and all of them end on the
// same screen with the module restarted. The offsets given lie within the 600 bytes of the image.
TEST_F(WriterTest, WriteFaultsEndOnTheErrorScreenWithTheModuleReset) {
    struct Case {
        const char* name;
        uint8_t request;
        FaultSpec fault;
    } cases[] = {
        {"erase refused", ZVNMODSIM::Bootloader::REQ_ERASE, {Fault::ErrorStatus}},
        {"write refused", ZVNMODSIM::Bootloader::REQ_WRITE, {Fault::ErrorStatus, 0, 256}},
        {"write silent", ZVNMODSIM::Bootloader::REQ_WRITE, {Fault::Silence, 0, 128}},
        {"write checksum", ZVNMODSIM::Bootloader::REQ_WRITE, {Fault::BadChecksum, 0, 384}},
        {"verify differs", ZVNMODSIM::Bootloader::REQ_READ, {Fault::CorruptRead, 0, 300}},
        {"verify wrong type", ZVNMODSIM::Bootloader::REQ_READ, {Fault::WrongType, 0, 0}},
        {"connect silent", ZVNMODSIM::Bootloader::REQ_CONNECT, {Fault::Silence}},
    };
    ZVN::g_lang = 1;
    add_image("A_VERDO.BIN", 600);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clear_request();
        // The faults of the case before have to go before identify(), which must succeed for the
        // chooser to be reached.
        bl->clear_faults();
        identify();
        // Set only after identification, because the write run starts with a connect of its own.
        // Set earlier, the silent connect would end on the fatal screen instead of this one.
        bl->set_fault(c.request, c.fault);
        choose_first_image();
        ASSERT_TRUE(run_until([&] { return main_has("Failed to write the firmware file."); }, 5000)) << main_text();
        EXPECT_FALSE(ZVN::zvn_prog.is_running());
        // The state tells a failed run from a finished one; is_running() is false after both.
        EXPECT_EQ(ZVN::ZvnProg::FINISH_ERROR, ZVN::zvn_prog.get_state());
        EXPECT_EQ(115200u, adapter_baud());
        EXPECT_EQ("     ↑/Long:MENU         ReWrt/--                ↓/--", nav());
        steps(60);
        EXPECT_EQ(ZVNMODSIM::Mode::Application, core.mode());
        // B (as Enter) starts the writer again with the last choice preselected.
        keys({KEY_BTN_B});
        pass_and_watch();
        pass_and_watch();
        EXPECT_EQ(std::make_pair(7, 0x1001), request());
    }
}

// Text that reached the receive queue before the write run began must not be taken for an answer
// from the bootloader.
TEST_F(WriterTest, StartUpTextAlreadyQueuedDoesNotFailTheRun) {
    add_image("A_VERDO.BIN", 200);
    identify();
    press({'1'});
    ASSERT_EQ(A::SCR_BROWSE, sub());
    keys({'1'});
    // The text is pushed before every pass, so some is waiting in whichever pass starts the run.
    // The limit of 100 keeps a writer that never gets there from looping for ever; the assertion
    // after the loop then reports it.
    for (int i = 0; i < 100 && sub() != A::SCR_PROG; i++) {
        // What a module said before the run, already moved by the pump.
        for (char ch : std::string("!INF ZORVANE\r\n")) the_uart_queue.push((unsigned char)ch);
        pass_and_watch();
    }
    ASSERT_EQ(A::SCR_PROG, sub());
    ASSERT_TRUE(run_until([&] { return !ZVN::zvn_prog.is_running(); }));
    EXPECT_EQ(ZVN::ZvnProg::FINISH, ZVN::zvn_prog.get_state()) << main_text();
}

// Destroys the writer in the middle of a write and expects the same clean-up as after an ended
// run.
TEST_F(WriterTest, LeavingMidWriteResetsTheModule) {
    add_image("A_VERDO.BIN", 4000);
    identify();
    choose_first_image();
    // Identification accounts for five of the requests, so more than 10 means the write run is
    // well under way; an image of 4000 bytes leaves it far from done.
    ASSERT_TRUE(run_until([&] { return bl->requests().size() > 10; }));
    ASSERT_TRUE(ZVN::zvn_prog.is_running());
    const uint32_t restarts = core.restarts();
    leave_app();
    EXPECT_FALSE(ZVN::zvn_prog.is_running());
    EXPECT_EQ(115200u, adapter_baud());
    // zvn_prog outlives the writer, so a pointer kept here would refer to an object that is gone.
    EXPECT_EQ(nullptr, ZVN::zvn_prog._cb_user);
    EXPECT_LT(restarts, core.restarts());
}

// ---- the chooser

TEST_F(WriterTest, HostileImageNamesAreShownMarkedAndWrittenByTheirRealName) {
    // Some literals are split in two because a hex escape takes every hex digit that follows:
    // without the split, the 2 after \x9b or the c after \x1b would become part of the escape. A
    // row shows one '?' per control character or invalid byte, so the two bytes c2 9b give one and
    // ff fe give two.
    struct Case {
        const char* file; // the name's bytes
        const char* row;  // the chooser's row
    } cases[] = {
        {"App_\x1b[31mX\nY_VERDO.bin", "1: App_?[31mX?Y_VERDO"},
        {"B\x08\x08\r_VERDO.BIN", "1: B???_VERDO"},
        {"C_\xc2\x9b" "2J_VERDO.bin", "1: C_?2J_VERDO"},               // C1 CSI
        {"E_\x7f\x1b" "c_VERDO.bin", "1: E_??c_VERDO"},
        {"a..b_VERDO.BIN", "1: a..b_VERDO"},                            // dots inside a name
        {"..VERDO_lead.BIN", "1: ..VERDO_lead"},
        {"F_\xff\xfe_VERDO.bin", "1: F_??_VERDO"},                       // not UTF-8
    };
    ZVN::g_lang = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        std::filesystem::remove_all(bin);
        std::filesystem::create_directories(bin);
        const std::string file = add_image(c.file, 300);
        identify();
        press({'1'});
        ASSERT_EQ(A::SCR_BROWSE, sub());
        const auto& m = writer()._trm_main;
        EXPECT_EQ(c.row, shelltest::row_text(m, 0));
        EXPECT_TRUE(no_control_cells(m));
        // Starts at 3 to pass over "1: ". The expected rows are plain ASCII, so their length in
        // bytes is also their number of cells. Had the terminal obeyed ESC[31m, the attribute
        // would change partway along the name.
        EXPECT_TRUE(one_attribute(m, 0, 3, std::strlen(c.row))); // no colour taken
        EXPECT_EQ("ZORVANE®KESTRA Wrt App Firm - Select Firm", title());
        press({'1'});
        ASSERT_EQ(A::SCR_PROG, sub()) << main_text();
        ASSERT_TRUE(run_until([&] { return main_has("Successfuly"); })) << main_text();
        // Shows that the file was opened by its real bytes; a name with '?' in it does not exist
        // in the folder.
        EXPECT_TRUE(flash_holds(file));
        EXPECT_TRUE(main_has("[" + std::string(c.row + 3) + "]")) << main_text();
        EXPECT_TRUE(no_control_cells(m));
        // The menu's repeat row names it the same way.
        leave_app();
        // A new writer builds its menu from the remembered names, so the marking is checked there
        // as well and not just in the chooser.
        identify();
        EXPECT_TRUE(main_has("6: Last [" + std::string(c.row + 3) + "]")) << main_text();
        EXPECT_TRUE(no_control_cells(writer()._trm_main));
        leave_app();
    }
}

// Asks for the image folder to be opened when there is no program to do it, and expects the reason
// both in the log pane and on the console.
TEST_F(WriterTest, AnOpenerThatCannotStartIsToldInTheLogLine) {
    struct Case {
        const char* name;
        std::vector<int> keys; // from the menu, then C long
    } cases[] = {
        {"menu, BIN row", {KEY_DOWN}},
        {"chooser", {'1'}},
    };
    ZVN::g_lang = 1;
    add_image("A_VERDO.BIN", 300);
    // Copied into a string, as the pointer from getenv may no longer be valid once setenv has
    // changed the variable.
    const std::string saved_path = std::getenv("PATH");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        identify();
        for (int k : c.keys) press({k});
        ::setenv("PATH", (dir / "empty").c_str(), 1); // no desktop opener
        zvntest::ConsoleCapture capture;
        press({KEY_BTN_C_LONG});
        // Read, and PATH put back, before the checks, so the cases and tests that follow find the
        // normal search path.
        const std::string console = capture.text();
        ::setenv("PATH", saved_path.c_str(), 1);
        const auto& log = writer()._trm_log;
        std::string text = shelltest::screen_text(log);
        // The message is longer than a row of the log and breaks anywhere, even inside the path,
        // so the line breaks are taken out before searching.
        text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
        EXPECT_NE(std::string::npos, text.find("xdg-open is not installed; could not open " + bin.string())) << text;
        EXPECT_NE(std::string::npos, console.find("xdg-open is not installed; could not open " + bin.string()))
            << console;
        leave_app();
    }
}

// A folder whose opener fails long after C long is told in the log line
// when it ends, while the sub-screen that asked is shown; not once another
// one took its place.
TEST_F(WriterTest, AnOpenerThatFailsLateIsToldInTheLogLine) {
    ZVN::g_lang = 1;
    add_image("A_VERDO.BIN", 300);
    shelltest::HeldOpener opener(dir / "opener");
    // Broken over rows where the log needs: the characters it shows, blanks left out.
    auto log_text = [&] { return zvntest::utf8_of(zvntest::pane_chars(writer()._trm_log)); };
    // The expected reason is reduced in the same way as the log's text, so breaks and blanks
    // cannot make the two differ.
    const std::string told = zvntest::utf8_of(zvntest::chars_to_show(shelltest::HeldOpener::REASON));
    identify();
    press({KEY_DOWN});
    // The opener is held for these 7 seconds, so nothing may be told yet.
    press({KEY_BTN_C_LONG}, 7000);
    EXPECT_EQ(std::string::npos, log_text().find(told)) << log_text();
    opener.release();
    pass_and_watch();
    EXPECT_NE(std::string::npos, log_text().find(told)) << log_text();
    // Without this the message of the first half would still be in the log and the last check
    // would fail.
    writer()._trm_log.clear_screen();

    press({KEY_BTN_C_LONG});
    // Moves on to the chooser while the opener is still held, so its failure now belongs to a
    // sub-screen that is no longer shown.
    press({'1'});
    ASSERT_EQ(App_FirmProg::SCR_BROWSE, sub());
    opener.release();
    // No key, just 100 ms of passes in which a late message would have had time to appear.
    press({KEY_NONE}, 100);
    EXPECT_EQ(std::string::npos, log_text().find(told)) << log_text();
}

TEST_F(WriterTest, ChooserListsTheModelsImagesSortedAndPreselectsTheLastOne) {
    ZVN::g_lang = 1;
    // Upper and lower case must not matter for the model or the ending. Left out are the ROSK
    // image, the .txt file and, below, a folder whose name looks like an image.
    for (const char* n : {"zeta_verdo.bin", "Alpha_VERDO_x.BIN", "beta_ROSK.BIN", "mid_Verdo.Bin", "VERDO.txt"})
        firmtest::write_file(bin / n, firmtest::image_bytes(10));
    std::filesystem::create_directories(bin / "DIR_VERDO.BIN");
    identify();
    press({'1'});
    ASSERT_EQ(A::SCR_BROWSE, sub());
    EXPECT_EQ("ZORVANE®KESTRA Wrt App Firm - Select Firm", title());
    EXPECT_EQ("     ↑/Long:MENU        SELECT/--                ↓/--", nav());
    const std::string m = main_text();
    // Position 0 means that the list starts the text; each row ends with a line break, so the
    // order and the shortened names are checked at once.
    EXPECT_EQ(0u, m.find("1: Alpha_VERDO_x\n2: mid_Verdo\n3: zeta_verdo\n")) << m;
    EXPECT_EQ(std::string::npos, m.find("beta")) << m;
    press({'2'});
    EXPECT_EQ(L"mid_Verdo.Bin", std::wstring(A::_firmfile_name.begin(), A::_firmfile_name.end()));
    EXPECT_EQ(L"mid_Verdo", std::wstring(A::_firmfile_disp.begin(), A::_firmfile_disp.end()));
    // Back in the chooser the last image is the current row.
    leave_app();
    identify();
    press({'1'});
    // The index counts from 0, so row 2 is 1. The choice is remembered although the writer was
    // left before the write had ended.
    EXPECT_EQ(1, writer()._listview.get_selected_index());
    // ESC goes back to the menu.
    press({KEY_ESC});
    EXPECT_EQ(A::SCR_MENU, sub());
}

// The chip id decides which names are listed: the first gives ROSK, and the second, matching
// neither model, lists the images with "undef" in their name.
TEST_F(WriterTest, ChooserOfARoskModuleAndAnEmptyFolder) {
    struct Case {
        uint32_t chip;
        const char* expect;
    } cases[] = {{0x1040B686, "1: b_rosk\n"}, {0x10401234, "1: c_undef\n"}};
    ZVN::g_lang = 1;
    for (const char* n : {"a_VERDO.BIN", "b_rosk.BIN", "c_undef.BIN"}) firmtest::write_file(bin / n, "xxxxxxxx");
    for (const Case& c : cases) {
        // The old writer has to end first, as its reset still needs the bootloader that is
        // replaced below.
        leave_app();
        ZVNMODSIM::Bootloader::Options o;
        o.chip_id = c.chip;
        bl = new ZVNMODSIM::Bootloader(o);
        // The simulated core takes ownership; bl is only a way to reach the object and is valid
        // until the next bootloader is set.
        core.set_bootloader(std::unique_ptr<ZVNMODSIM::IBootloader>(bl));
        identify();
        press({'1'});
        EXPECT_EQ(0u, main_text().find(c.expect)) << main_text();
    }
    std::filesystem::remove_all(bin);
    std::filesystem::create_directories(bin);
    leave_app();
    identify();
    press({'1'});
    EXPECT_TRUE(main_has("Cannot find firmware file.")) << main_text();
    // From the chooser this goes back to the menu, even with an empty list; from the menu the same
    // key leaves the writer.
    press({KEY_BTN_A_LONG});
    EXPECT_EQ(A::SCR_MENU, sub());
}

// Covers files that fail on opening and remembered names that are refused beforehand. In all cases
// the module gets no request, the reason is shown, and the writer leaves by itself.
TEST_F(WriterTest, ImagesThatCannotBeOpenedLeaveTheWriterAfterThreeSeconds) {
    // 1100 characters and the 10 of the ending make 1110, over the limit of 1023 even without the
    // folder. The string has to outlive the table, which holds only a pointer to it.
    const std::string long_name = std::string(1100, 'n') + "_VERDO.BIN";
    const char* const failed = "Failed to open the firm file.";
    const char* const refused = "This file name cannot be used ('/', '\\', \"..\").";
    const char* const too_long = "The file path is over 1023 characters.";
    // The sizes lie outside what is accepted: 4 bytes is too little, and 512 * 1024 + 1 = 524289
    // is one byte over 512 KiB.
    struct Case {
        const char* file;
        size_t size;
        bool remove;        // removed between listing and writing
        const char* chosen; // a remembered name written through the repeat row
        const char* says;
    } cases[] = {
        {"empty_VERDO.BIN", 4, false, nullptr, failed},
        {"big_VERDO.BIN", 512 * 1024 + 1, false, nullptr, failed},
        {"gone_VERDO.BIN", 100, true, nullptr, failed},
        {"a_VERDO.BIN", 100, false, "../BIN/a_VERDO.BIN", refused},
        {"b_VERDO.BIN", 100, false, "x/b_VERDO.BIN", refused},
        {"c_VERDO.BIN", 100, false, "x\\c_VERDO.BIN", refused},
        {"d_VERDO.BIN", 100, false, "..", refused},
        {"e_VERDO.BIN", 100, false, long_name.c_str(), too_long},
    };
    ZVN::g_lang = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::filesystem::remove_all(bin);
        std::filesystem::create_directories(bin);
        firmtest::write_file(bin / c.file, std::string(c.size, 'x'));
        clear_request();
        if (c.chosen) {
            // Stands in for an earlier choice, which the repeat row replays without the chooser.
            // The names survive identify() because the cases before it left the remembered type at
            // 1, the type of this module.
            A::_last_menu_number = 0;
            A::_firmfile_disp = L"a";
            A::_firmfile_name = firmtest::wide(c.chosen).c_str();
        }
        identify();
        // Taken after identification, whose own requests would otherwise hide whether the failed
        // opening sent something.
        const size_t sent = bl->requests().size();
        if (c.chosen) {
            press({'6'});
        } else {
            press({'1'});
            if (c.remove) std::filesystem::remove(bin / c.file);
            press({'1'});
        }
        ASSERT_EQ(A::SCR_PROG, sub()) << main_text();
        EXPECT_TRUE(main_has(c.says)) << main_text();
        EXPECT_EQ(sent, bl->requests().size()); // nothing sent to the module
        const uint32_t t0 = now();
        ASSERT_TRUE(run_until([&] { return ZVN::the_app._next_app != 0; }, 4000));
        // The message must stay for more than 3000 ms, and the request to leave must follow within
        // two passes after that.
        EXPECT_GT(now() - t0, 3000u);
        EXPECT_LE(now() - t0, 3000u + 2 * PASS_MS);
        EXPECT_EQ(std::make_pair(-1, 7), request());
    }
}

} // namespace
