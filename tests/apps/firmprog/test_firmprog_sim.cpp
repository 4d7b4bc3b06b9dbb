// The writer's real screens against the module simulator on its own
// thread, reached over the FTDI simulator socket (pins included) and over a
// pseudo-terminal (no pins: the test puts the module into its bootloader),
// on program time that waits for the simulator: identify, choose an image
// from the BIN folder, write and verify it, and a fault that ends on the
// error screen at the normal baud.
#include "firm_rig.hpp"
#include "tests/host/modctrl/sim_rig.hpp"

#include <unistd.h>

#include <chrono>

#include "host/shell/zvn_sketch.hpp"

using namespace ZVNCUI;
using A = App_FirmProg;
using Fault = ZVNMODSIM::Bootloader::Fault;

namespace {

class WriterSimTest : public shelltest::ShellFixture, public ::testing::WithParamInterface<bool> {
protected:
    zvntest::SimLink link{zvntest::SimTime::options()};
    zvntest::SimTime time{link.sim};
    ZVNMODSIM::Bootloader* bl = nullptr;
    std::filesystem::path bin;
    ZVNUTILS::SmplBuf_WChar saved_bin;
    bool socket = GetParam();

    void SetUp() override {
        _saved_keyboard = ZVN::the_keyboard;
        ZVN::the_keyboard = &_keys;
        ShellFixture::SetUp();
        firmtest::reset_writer_state();
        auto b = std::make_unique<ZVNMODSIM::Bootloader>();
        bl = b.get();
        ASSERT_TRUE(link.connect(Serial2, socket, std::move(b)));
        s_time = &time;
        Serial2.set_write_hook(&wrote);
        // The module past its start, its banner read.
        const uint32_t booted = ZVNSYS::u32GetTick_ms() + 4 * ZVNMODSIM::ModuleCore::BOOT_MS;
        ASSERT_TRUE(run_until([&] { return int32_t(ZVNSYS::u32GetTick_ms() - booted) >= 0; }, true));
        the_uart_queue.clear();
        bin = dir / "BIN";
        std::filesystem::create_directories(bin);
        saved_bin.resize(0);
        saved_bin << ZVN::the_cwd._dir_zvnapps;
        ZVN::the_cwd._dir_zvnapps.resize(0);
        ZVN::the_cwd._dir_zvnapps << bin.c_str();
        if (!socket) enter_bootloader();
    }
    void TearDown() override {
        app.reset();
        firmtest::reset_writer_state();
        Serial2.set_write_hook(nullptr);
        s_time = nullptr;
        Serial2.close_port();
        the_uart_queue.clear();
        ZVN::the_cwd._dir_zvnapps.resize(0);
        ZVN::the_cwd._dir_zvnapps << saved_bin;
        ShellFixture::TearDown();
        ZVN::the_keyboard = _saved_keyboard;
    }

    void enter_bootloader() {
        link.sim.set_pins(true, true, false);
        link.sim.set_pins(false, true, false);
        link.sim.set_pins(false, false, false);
    }
    A& writer() { return static_cast<A&>(*app); }
    int sub() { return writer()._mgr._cur_app; }
    std::string main_text() { return shelltest::screen_text(writer()._trm_main); }
    bool main_has(const char* s) { return main_text().find(s) != std::string::npos; }

    // Application passes as the pump runs them until cond, or a minute of
    // real time; each lets PASS_MS of program time pass once the module
    // owes nothing (and all it sent was read, while the engine waits for a
    // reply or when asked).
    template <class F>
    bool run_until(F&& cond, bool read_all = false) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < end) {
            if (cond()) return true;
            const ZVN::IZvnBlProtocol& t = ZVN::bl_transport();
            const bool passed = t.exchange_state() == ZVN::IZvnBlProtocol::EXCH_WAITING
                                    ? time.pass_waiting(t, PASS_MS)
                                    : time.pass(PASS_MS, read_all);
            if (!passed) usleep(200);
            time.read(Serial2.update());
            update_serial_keyb_input(false);
            if (app) app->loop();
        }
        return cond();
    }
    void press(int key, int next_sub) {
        keys({key});
        ASSERT_TRUE(run_until([&] { return sub() == next_sub; })) << main_text();
    }
    std::vector<uint8_t> flash() {
        return link.sim.with_core([&](ZVNMODSIM::ModuleCore&) { return bl->flash(); });
    }

private:
    static void wrote(const uint8_t*, int n) {
        if (s_time && n > 0) s_time->wrote(size_t(n));
    }
    static inline zvntest::SimTime* s_time = nullptr;

    ZVNCUI::KeyInput _keys{256};
    ZVNCUI::KeyInput* _saved_keyboard = nullptr;
};

TEST_P(WriterSimTest, IdentifiesWritesAndVerifiesAnImageFromTheBinFolder) {
    ZVN::g_lang = 1;
    const std::string file = firmtest::image_bytes(5000);
    firmtest::write_file(bin / "Test_VERDO.BIN", file);
    start<A>(0);
    ASSERT_TRUE(run_until([&] { return sub() == A::SCR_MENU; })) << main_text();
    EXPECT_EQ("SerialNo=1234567 ZORVANE=VERDO", shelltest::row_text(writer()._trm_info, 0));
    press('1', A::SCR_BROWSE);
    press('1', A::SCR_PROG);
    ASSERT_TRUE(run_until([&] { return !ZVN::zvn_prog.is_running() && main_has("Success"); })) << main_text();
    EXPECT_TRUE(main_has("Successfuly witten the firm file.")) << main_text();
    const auto f = flash();
    EXPECT_EQ(file.substr(4), std::string(f.begin(), f.begin() + long(file.size() - 4)));
    // The follow-up resets the module into its application at 115200.
    keys({KEY_BTN_B});
    ASSERT_TRUE(run_until([&] { return ZVN::the_app._next_app != 0; }));
    EXPECT_EQ(std::make_pair(8, 7), request());
    EXPECT_TRUE(zvntest::wait_for([&] { return link.sim.link_baud() == 115200; }));
    if (socket) {
        EXPECT_TRUE(zvntest::wait_for([&] { return link.sim.mode() == ZVNMODSIM::Mode::Application; }));
    }
}

TEST_P(WriterSimTest, AFailedVerifyEndsOnTheErrorScreenAtTheNormalBaud) {
    ZVN::g_lang = 1;
    firmtest::write_file(bin / "Test_VERDO.BIN", firmtest::image_bytes(1000));
    start<A>(0);
    ASSERT_TRUE(run_until([&] { return sub() == A::SCR_MENU; })) << main_text();
    link.sim.with_core([&](ZVNMODSIM::ModuleCore&) {
        bl->set_fault(ZVNMODSIM::Bootloader::REQ_READ, {Fault::CorruptRead, 0, 500});
        return 0;
    });
    if (!socket) enter_bootloader();
    press('1', A::SCR_BROWSE);
    press('1', A::SCR_PROG);
    ASSERT_TRUE(run_until([&] { return main_has("Failed to write the firmware file."); })) << main_text();
    EXPECT_TRUE(zvntest::wait_for([&] { return link.sim.link_baud() == 115200; }));
}

INSTANTIATE_TEST_SUITE_P(Link, WriterSimTest, ::testing::Values(true, false),
                         [](const auto& i) { return i.param ? "socket" : "pty"; });

} // namespace
