// End to end: identify, erase, write and verify an image into the module
// simulator over the FTDI simulator socket (pins included) and over a
// pseudo-terminal; injected faults end in failure at the normal baud.
#include "tests/apps/firmprog/firmprog_fixture.hpp"
#include "tests/host/modctrl/sim_rig.hpp"

#include <cstring>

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
    ASSERT_TRUE(r.prog.set_firmware_data(d.open(file)));
    ASSERT_TRUE(r.prog.begin(ZvnProg::BL_PROTOCOL_ERASE_AND_WRITE));
    ASSERT_EQ(1, r.run());
    ASSERT_EQ(ZvnProg::FINISH, r.prog.get_state());
    EXPECT_EQ(kWrite, r.requests);
    expect_flash_holds(r, file);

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
    ASSERT_TRUE(r.prog.set_firmware_data(d.open(file)));
    ASSERT_TRUE(r.prog.begin(ZvnProg::BL_PROTOCOL_ERASE_AND_WRITE));
    ASSERT_EQ(1, r.run());
    ASSERT_EQ(ZvnProg::FINISH, r.prog.get_state());
    expect_flash_holds(r, file);
    EXPECT_EQ(500000u, r.sim.link_baud());

    // Still in the bootloader at 500000 (nothing reset it): identify again.
    r.requests.clear();
    ASSERT_TRUE(r.prog.begin(ZvnProg::BL_PROTOCOL_GET_MODULE_INFO));
    ASSERT_EQ(1, r.run());
    EXPECT_EQ(ZvnProg::FINISH, r.prog.get_state());

    r.transport->reset_module();
    expect_back_at_normal_baud(r, false);
}

TEST(BlSim, FaultsEndInFailureAtTheNormalBaud) {
    struct Case {
        const char* name;
        bool socket;
        bool write;
        uint8_t req;
        ZVNMODSIM::Bootloader::FaultSpec fault;
        int state;
        int failed_in; // state of the last request sent
        uint8_t exchange;
    } cases[] = {
        {"connect silent", true, false, 0x27, {Fault::Silence}, 0x82, 1, 0x82},
        {"flash id: bad checksum", true, false, 0x25, {Fault::BadChecksum}, 0x82, 2, 0x83},
        {"flash id mismatch", true, false, 0x25, {Fault::FlashIdMismatch}, 0x82, 2, 0x81},
        {"select: wrong type", true, false, 0x2C, {Fault::WrongType}, 0x82, 3, 0x84},
        {"chip id: 1.5 s late", true, false, 0x32, {Fault::Delay, 1500}, 0x82, 4, 0x82},
        {"chip id: 300 ms late", true, false, 0x32, {Fault::Delay, 300}, 0x81, 5, 0x81},
        {"unknown chip", true, false, 0x32, {Fault::UnknownChip}, 0x81, 5, 0x81},
        {"mac: error status", true, false, 0x1F, {Fault::ErrorStatus}, 0x82, 5, 0x81},
        {"erase: error status", true, true, 0x07, {Fault::ErrorStatus}, 0x82, 6, 0x81},
        {"write: truncated", true, true, 0x09, {Fault::Truncated, 0, 2048}, 0x82, 7, 0x82},
        {"verify: corrupted read-back", true, true, 0x0B, {Fault::CorruptRead, 0, 3000}, 0x82, 8, 0x81},
        {"pty: select silent", false, false, 0x2C, {Fault::Silence}, 0x82, 3, 0x82},
        {"pty: corrupted read-back", false, true, 0x0B, {Fault::CorruptRead, 0, 10}, 0x82, 8, 0x81},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageDir d;
        SimRig r(c.socket);
        ASSERT_TRUE(r.ok);
        r.sim.with_core([&](ZVNMODSIM::ModuleCore&) { r.bl->set_fault(c.req, c.fault); });
        if (!c.socket) r.enter_bootloader();
        if (c.write) {
            ASSERT_TRUE(r.prog.set_firmware_data(d.open(ImageDir::pattern(4000))));
        }
        ASSERT_TRUE(r.prog.begin(c.write ? ZvnProg::BL_PROTOCOL_ERASE_AND_WRITE : ZvnProg::BL_PROTOCOL_GET_MODULE_INFO));
        ASSERT_EQ(1, r.run());
        EXPECT_EQ(c.state, r.prog.get_state());
        ASSERT_FALSE(r.requests.empty());
        EXPECT_EQ(c.failed_in, r.requests.back());
        EXPECT_EQ(c.exchange, r.transport->exchange_state());
        if (c.fault.kind == Fault::UnknownChip) {
            EXPECT_EQ(0, r.prog._i32module_type);
        }
        if (c.state == 0x82) expect_back_at_normal_baud(r, c.socket);
    }
}
