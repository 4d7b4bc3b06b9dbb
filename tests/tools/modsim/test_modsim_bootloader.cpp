// The simulated module's bootloader inside the module: entry, rates,
// frames, flash and fault options.
#include "tools/modsim/zvn_modsim_bootloader.hpp"

#include <gtest/gtest.h>

using ZVNMODSIM::Bootloader;
using ZVNMODSIM::Mode;
using ZVNMODSIM::ModuleCore;
using Fault = Bootloader::Fault;

namespace {

struct Board {
    ModuleCore core;
    Bootloader* bl;
    uint32_t now = 100;

    Board() {
        auto b = std::make_unique<Bootloader>();
        bl = b.get();
        core.set_bootloader(std::move(b));
        core.power_on(now);
    }
    void enter() {
        core.set_pins(true, true, false, now);
        core.set_pins(false, true, false, now);
        core.set_pins(false, false, false, now);
    }
    // Sends a request at the given link rate; the reply after a tick.
    std::string ask(uint32_t baud, uint8_t type, const std::string& payload) {
        core.set_link(baud);
        for (char c : Bootloader::frame(type, payload)) core.rx(uint8_t(c), now);
        now += 1;
        core.tick(now);
        return core.take_output();
    }
};

std::string le32(uint32_t a) { return {char(a), char(a >> 8), char(a >> 16), char(a >> 24)}; }

} // namespace

TEST(SimBootloader, RatesAndEntry) {
    Board b;
    b.enter();
    ASSERT_EQ(Mode::Bootloader, b.core.mode());
    EXPECT_EQ(38400u, b.bl->baud());
    // At the wrong rate the frame never arrives.
    EXPECT_EQ("", b.ask(115200, 0x27, "\x02"));
    EXPECT_GT(b.core.garbled_count(), 0u);
    EXPECT_TRUE(b.bl->requests().empty());
    // The connect reply goes out at 38400, then the module talks at 500000.
    EXPECT_EQ(std::string("\x03\x28\x00\x2B", 4), b.ask(38400, 0x27, "\x02"));
    EXPECT_EQ(500000u, b.bl->baud());
    EXPECT_EQ("", b.ask(38400, 0x25, ""));
    EXPECT_EQ(Bootloader::frame(0x26, std::string("\0\xCC\xEE", 3)), b.ask(500000, 0x25, ""));
    // A new entry starts at 38400 again.
    b.enter();
    EXPECT_EQ(38400u, b.bl->baud());
    EXPECT_EQ("", b.ask(500000, 0x25, ""));
    // Without the program pin the module runs its application.
    b.core.set_pins(true, false, false, b.now);
    b.core.set_pins(false, false, false, b.now);
    EXPECT_EQ(Mode::Application, b.core.mode());
}

TEST(SimBootloader, FlashEraseWriteRead) {
    Board b;
    b.enter();
    b.ask(38400, 0x27, "\x02");
    auto read = [&](uint32_t a, uint8_t n) { return b.ask(500000, 0x0B, le32(a) + char(n)); };
    auto ok_read = [&](const std::string& data) { return Bootloader::frame(0x0C, std::string(1, '\0') + data); };

    EXPECT_EQ(Bootloader::frame(0x0A, std::string(1, '\0')), b.ask(500000, 0x09, le32(0x7FF80) + std::string(128, '\x0F')));
    EXPECT_EQ(ok_read(std::string(128, '\x0F')), read(0x7FF80, 128));
    // Programming only clears bits: a second write without erase mixes.
    b.ask(500000, 0x09, le32(0x7FF80) + std::string(128, '\x3C'));
    EXPECT_EQ(ok_read(std::string(128, '\x0C')), read(0x7FF80, 128));
    EXPECT_EQ(Bootloader::frame(0x08, std::string(1, '\0')), b.ask(500000, 0x07, ""));
    EXPECT_EQ(ok_read(std::string(4, '\xFF')), read(0x7FF80, 4));
    // Past the end of the 512 KiB: status 1, nothing written.
    EXPECT_EQ(Bootloader::frame(0x0A, "\x01"), b.ask(500000, 0x09, le32(0x7FFF0) + std::string(32, '\0')));
    EXPECT_EQ(Bootloader::frame(0x0C, "\x01"), read(0x7FFF0, 32));
    EXPECT_EQ(0xFF, b.bl->flash().back());
    // The flash outlives a reset.
    b.ask(500000, 0x09, le32(0) + "\x12\x34");
    b.enter();
    b.ask(38400, 0x27, "\x02");
    EXPECT_EQ(ok_read("\x12\x34"), read(0, 2));
}

TEST(SimBootloader, FramesAndFaultOptions) {
    Board b;
    b.enter();
    b.ask(38400, 0x27, "\x02");
    // A bad checksum is no frame; a pause of more than 100 ms starts a new one.
    b.core.set_link(500000);
    b.core.rx(0x02, b.now);
    b.core.rx(0x25, b.now);
    b.core.rx(0x00, b.now);
    EXPECT_EQ(1u, b.bl->bad_frames());
    b.core.rx(0x02, b.now);
    b.now += 101;
    EXPECT_EQ(Bootloader::frame(0x26, std::string("\0\xCC\xEE", 3)), b.ask(500000, 0x25, ""));

    // Spoils one reply, then answers normally.
    b.bl->set_fault(0x2C, {Fault::ErrorStatus, 0, -1, 1});
    EXPECT_EQ(Bootloader::frame(0x2D, "\x01"), b.ask(500000, 0x2C, "\x08"));
    EXPECT_EQ(Bootloader::frame(0x2D, std::string(1, '\0')), b.ask(500000, 0x2C, "\x08"));
    // Only the write whose block holds the address.
    b.bl->set_fault(0x09, {Fault::Silence, 0, 200});
    EXPECT_NE("", b.ask(500000, 0x09, le32(0) + std::string(128, '\0')));
    EXPECT_EQ("", b.ask(500000, 0x09, le32(128) + std::string(128, '\0')));
    // A late reply comes with a later tick.
    b.bl->set_fault(0x32, {Fault::Delay, 50});
    EXPECT_EQ("", b.ask(500000, 0x32, ""));
    b.now += 50;
    b.core.tick(b.now);
    EXPECT_EQ(Bootloader::frame(0x33, std::string("\0\x10\x40\x86\x86", 5)), b.core.take_output());
    b.bl->clear_faults();
    EXPECT_EQ(Bootloader::frame(0x33, std::string("\0\x10\x40\x86\x86", 5)), b.ask(500000, 0x32, ""));
}
