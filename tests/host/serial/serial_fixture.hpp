#pragma once
// A port-list world for tests: a temporary "/dev/" folder, the fake FTDI
// backend in place of the real ones, and pseudo-terminals to stand for ttys.
#include "host/serial/ftdi/zvn_ftdi_fake.hpp"
#include "host/serial/zvn_serial.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace zvntest {

struct Pty {
    int master = -1;
    std::string slave;
    Pty() {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0) slave = ptsname(master);
    }
    ~Pty() {
        if (master >= 0) close(master);
    }
    void send(const std::string& s) const { (void)!::write(master, s.data(), s.size()); }
    // What the port wrote, waiting up to 30 s for n bytes.
    std::string take(size_t n) const {
        std::string got;
        for (int i = 0; i < 30000 && got.size() < n; ++i) {
            char b[4096];
            ssize_t r = ::read(master, b, sizeof b);
            if (r > 0)
                got.append(b, size_t(r));
            else
                usleep(1000);
        }
        return got;
    }
};

// A temporary folder as the ttys' "/dev/" root for the test's life.
struct TempDevRoot {
    std::filesystem::path dev;
    TempDevRoot() {
        char t[] = "/tmp/zvn_devXXXXXX";
        if (mkdtemp(t)) dev = t;
        ZVN::SerialTermios::set_dev_root(dev.string() + "/");
    }
    ~TempDevRoot() {
        Serial2.close_port();
        ZVN::SerialTermios::set_dev_root("/dev/");
        if (!dev.empty()) std::filesystem::remove_all(dev);
    }
};

class PortWorld : public ::testing::Test, protected TempDevRoot {
protected:
    ZVNFTDI::FakeBackend fake;

    void SetUp() override {
        ASSERT_FALSE(dev.empty());
        ZVNFTDI::set_backends({&fake});
    }
    void TearDown() override {
        Serial2.close_port();
        Serial2.set_write_hook(nullptr);
        Serial2.discard_input();
        ZVNFTDI::reset_backends();
    }
    // "/dev/<name>" as a plain file (listing only) or a link to a pty.
    void make_node(const char* name) { close(creat((dev / name).c_str(), 0600)); }
    void link_node(const char* name, const std::string& target) {
        ASSERT_EQ(symlink(target.c_str(), (dev / name).c_str()), 0);
    }
};

} // namespace zvntest
