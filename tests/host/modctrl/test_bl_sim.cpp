// End to end: identify, erase, write and verify an image into the module
// simulator over the FTDI simulator socket (pins included) and over a
// pseudo-terminal; injected faults end in failure at the normal baud.
#include "tests/apps/firmprog/firmprog_fixture.hpp"
#include "tests/host/modctrl/sim_rig.hpp"

#include <cstdio>
#include <cstring>
#include <map>
#include <tuple>

using ZVN::ZvnProg;
using Fault = ZVNMODSIM::Bootloader::Fault;
using zvntest::ImageDir;
using zvntest::SimRig;

namespace {

const std::vector<int> kInfo = {1, 2, 3, 4, 5};
const std::vector<int> kWrite = {1, 2, 3, 6, 7, 8};

void expect_flash_holds(SimRig& r, const std::string& file) {
    auto flash = r.flash();
    ASSERT_EQ(ZVNMODSIM::Bootloader::FLASH_SIZE, flash.size());
    EXPECT_EQ(file.substr(4), std::string(flash.begin(), flash.begin() + long(file.size() - 4)));
    // Nothing written past the last block.
    uint32_t end = ((uint32_t(file.size()) - 4) / 128 + 1) * 128;
    auto used = std::find_if(flash.begin() + end, flash.end(), [](uint8_t b) { return b != 0xFF; });
    EXPECT_EQ(ZVNMODSIM::Bootloader::FLASH_SIZE, uint32_t(used - flash.begin()));
}

// Writes file through the engine to its end; the flash holds it.
void write_image(SimRig& r, ImageDir& d, const std::string& file) {
    ASSERT_TRUE(r.prog.set_firmware_data(d.open(file)));
    ASSERT_TRUE(r.prog.begin(ZvnProg::BL_PROTOCOL_ERASE_AND_WRITE));
    ASSERT_EQ(1, r.run());
    ASSERT_EQ(ZvnProg::FINISH, r.prog.get_state());
    expect_flash_holds(r, file);
}

// The port and the module back at 115200 and the module's application running.
void expect_back_at_normal_baud(SimRig& r, bool pins) {
    EXPECT_TRUE(SimRig::wait_for([&] { return r.sim.link_baud() == 115200; }));
    if (pins) {
        EXPECT_TRUE(SimRig::wait_for([&] { return r.sim.mode() == ZVNMODSIM::Mode::Application; }));
    }
}

} // namespace

TEST(BlSim, IdentifiesWritesAndVerifiesOverTheSocket) {
    ImageDir d;
    SimRig r(true);
    ASSERT_TRUE(r.ok);
    ASSERT_TRUE(r.prog.begin(ZvnProg::BL_PROTOCOL_GET_MODULE_INFO));
    ASSERT_EQ(1, r.run());
    ASSERT_EQ(ZvnProg::FINISH, r.prog.get_state());
    EXPECT_EQ(kInfo, r.requests);
    EXPECT_EQ(kInfo, r.responses);
    EXPECT_EQ(1, r.prog._i32module_type);
    EXPECT_EQ(0x10408686u, r.prog._u32chip_id);
    EXPECT_EQ(0x81234567u, r.prog._u32serial);
    // Identified: the module stays in its bootloader at 500000 baud.
    EXPECT_EQ(500000u, r.sim.link_baud());
    EXPECT_EQ(ZVNMODSIM::Mode::Bootloader, r.sim.mode());
    auto bauds = r.sim.baud_changes();
    ASSERT_GE(bauds.size(), 2u);
    EXPECT_EQ(38400u, bauds[bauds.size() - 2]);
    EXPECT_EQ(500000u, bauds.back());

    const std::string file = ImageDir::pattern(16004 + 4);
    r.requests.clear();
    ASSERT_NO_FATAL_FAILURE(write_image(r, d, file));
    EXPECT_EQ(kWrite, r.requests);

    EXPECT_TRUE(r.transport->reset_module());
    expect_back_at_normal_baud(r, true);
    EXPECT_EQ(0xFF, r.sim.cbus().first); // all pins idle, CBUS0 high
}

TEST(BlSim, WritesOverAPseudoTerminal) {
    ImageDir d;
    SimRig r(false);
    ASSERT_TRUE(r.ok);
    EXPECT_FALSE(r.transport->get_modctl_enabled()); // no pins on a tty here
    r.enter_bootloader();
    const std::string file = ImageDir::pattern(5000);
    ASSERT_NO_FATAL_FAILURE(write_image(r, d, file));
    EXPECT_EQ(500000u, r.sim.link_baud());

    // Still in the bootloader at 500000 (nothing reset it): identify again.
    r.requests.clear();
    ASSERT_TRUE(r.prog.begin(ZvnProg::BL_PROTOCOL_GET_MODULE_INFO));
    ASSERT_EQ(1, r.run());
    EXPECT_EQ(ZvnProg::FINISH, r.prog.get_state());

    r.transport->reset_module();
    expect_back_at_normal_baud(r, false);
}

TEST(BlSim, WritesWithWhatTheHostSendsPacedToo) {
    for (bool socket : {true, false}) {
        SCOPED_TRACE(socket ? "socket" : "pty");
        ZVNMODSIM::Simulator::Options o;
        o.pace_host = true;
        ImageDir d;
        SimRig r(socket, o);
        ASSERT_TRUE(r.ok);
        if (!socket) r.enter_bootloader();
        const std::string file = ImageDir::pattern(5000);
        ASSERT_NO_FATAL_FAILURE(write_image(r, d, file));
    }
}

// Every fault kind against every request type, over the socket and over a
// pseudo-terminal. A run ends in success only where the reply may be taken
// (the connect reply's content, a reply late but within the time-out, an
// unknown chip id) or where the fault does not touch that request; write
// and read faults spoil the block at 2048 only. The time-out runs on
// program time that waits for the simulator: a reply 1000 ms after its
// request is in time, one 1001 ms after is not, on any machine.
class BlSimFaults : public testing::TestWithParam<std::tuple<bool, uint8_t>> {};

TEST_P(BlSimFaults, EndInSuccessOnlyWhereTheReplyMayBeTaken) {
    const auto [socket, req] = GetParam();
    const std::map<uint8_t, int> state_of = {{0x27, 1}, {0x25, 2}, {0x2C, 3}, {0x32, 4},
                                             {0x1F, 5}, {0x07, 6}, {0x09, 7}, {0x0B, 8}};
    const int state = state_of.at(req);
    const bool write = state >= 6;
    struct Case {
        const char* name;
        ZVNMODSIM::Bootloader::FaultSpec fault;
        bool fails;
        uint8_t exchange; // when it fails
    } cases[] = {
        {"bad checksum", {Fault::BadChecksum}, true, 0x83},
        {"wrong type", {Fault::WrongType}, true, 0x84},
        {"error status", {Fault::ErrorStatus}, req != 0x27, 0x81},
        {"silence", {Fault::Silence}, true, 0x82},
        {"300 ms late", {Fault::Delay, 300}, false, 0},
        {"1 s late", {Fault::Delay, 1000}, false, 0},
        {"1001 ms late", {Fault::Delay, 1001}, true, 0x82},
        {"1.5 s late", {Fault::Delay, 1500}, true, 0x82},
        {"truncated", {Fault::Truncated}, true, 0x82},
        {"flash id mismatch", {Fault::FlashIdMismatch}, req == 0x25, 0x81},
        {"unknown chip", {Fault::UnknownChip}, false, 0},
        {"corrupted read-back", {Fault::CorruptRead}, req == 0x0B, 0x81},
    };
    const std::string file = ImageDir::pattern(4000);
    for (Case c : cases) {
        SCOPED_TRACE(c.name);
        c.fault.address = 2048;
        ImageDir d;
        SimRig r(socket);
        ASSERT_TRUE(r.ok);
        r.sim.with_core([&](ZVNMODSIM::ModuleCore&) { r.bl->set_fault(req, c.fault); });
        if (!socket) r.enter_bootloader();
        if (write) {
            ASSERT_TRUE(r.prog.set_firmware_data(d.open(file)));
        }
        ASSERT_TRUE(r.prog.begin(write ? ZvnProg::BL_PROTOCOL_ERASE_AND_WRITE : ZvnProg::BL_PROTOCOL_GET_MODULE_INFO));
        ASSERT_EQ(1, r.run());
        if (c.fails) {
            EXPECT_EQ(ZvnProg::FINISH_ERROR, r.prog.get_state());
            ASSERT_FALSE(r.requests.empty());
            EXPECT_EQ(state, r.requests.back());
            EXPECT_EQ(c.exchange, r.transport->exchange_state());
            expect_back_at_normal_baud(r, socket);
            continue;
        }
        ASSERT_EQ(ZvnProg::FINISH, r.prog.get_state());
        EXPECT_EQ(write ? kWrite : kInfo, r.requests);
        if (write) {
            expect_flash_holds(r, file);
        } else {
            bool unknown = c.fault.kind == Fault::UnknownChip && req == 0x32;
            EXPECT_EQ(unknown ? 0x10401234u : 0x10408686u, r.prog._u32chip_id);
            EXPECT_EQ(unknown ? 0 : 1, r.prog._i32module_type);
            EXPECT_EQ(0x81234567u, r.prog._u32serial);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    EveryRequest, BlSimFaults,
    testing::Combine(testing::Bool(), testing::Values(0x27, 0x25, 0x2C, 0x32, 0x1F, 0x07, 0x09, 0x0B)),
    [](const testing::TestParamInfo<BlSimFaults::ParamType>& p) {
        char b[16];
        std::snprintf(b, sizeof b, "%s_%02X", std::get<0>(p.param) ? "socket" : "pty", std::get<1>(p.param));
        return std::string(b);
    });
