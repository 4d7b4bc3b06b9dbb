#pragma once
// The port-list world of the serial tests (a "/dev/" folder of its own and
// the fake FTDI backend), usable as a member of another fixture.
#include "tests/host/serial/serial_fixture.hpp"

namespace shelltest {

struct Ports : zvntest::PortWorld {
    void TestBody() override {}
    using PortWorld::fake;
    using PortWorld::link_node;
    using PortWorld::make_node;
    void up() {
        fake.clear_devices();
        fake.clear_calls();
        SetUp();
    }
    // Closes the port and empties the "/dev/" folder for the next case.
    void down() {
        TearDown();
        for (const auto& e : std::filesystem::directory_iterator(dev)) std::filesystem::remove(e.path());
    }
};

} // namespace shelltest
