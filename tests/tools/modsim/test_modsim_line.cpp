// The simulator's line over a pseudo-terminal, on real time (so the bounds
// are loose): a script faster than the baud is paced by it without bytes
// piling up or the simulator spinning, a reset drops what was not sent yet,
// and what the host sends can be paced too and waits bounded.
#include "tests/support/raw_tty.hpp"
#include "tools/modsim/zvn_modsim.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>

using namespace ZVNMODSIM;
using Clock = std::chrono::steady_clock;

namespace {

double cpu_seconds() {
    struct rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// The simulator on a pseudo-terminal, and the host's end of it (raw, 115200).
struct PtyLine {
    Simulator sim;
    int fd = -1;
    std::string got; // what the host read

    explicit PtyLine(Simulator::Options o = {}) : sim(std::move(o)) {
        if (!sim.open_pty()) return;
        fd = zvntest::open_raw_tty(sim.pty_name());
        if (!sim.start()) fd = -1;
    }
    ~PtyLine() {
        sim.stop();
        if (fd >= 0) close(fd);
    }
    // Reads for the given seconds or until done(count so far) holds.
    template <class F>
    size_t read_for(double seconds, F&& done) {
        size_t n = 0;
        char b[4096];
        for (const auto t0 = Clock::now(); since(t0) < seconds;) {
            struct pollfd p = {fd, POLLIN, 0};
            if (poll(&p, 1, 10) > 0) {
                const ssize_t r = ::read(fd, b, sizeof b);
                if (r > 0) n += size_t(r), got.append(b, size_t(r));
            }
            if (done(n)) break;
        }
        return n;
    }
    size_t read_for(double seconds) {
        return read_for(seconds, [](size_t) { return false; });
    }
};

} // namespace

TEST(SimLine, AScriptFasterThanTheBaudIsPacedByIt) {
    // 82 bytes every 5 ms is 16400 bytes a second; the line carries 11520.
    Simulator::Options o;
    ASSERT_TRUE(parse_script("@every 5\n" + std::string(80, 'x') + "\n@loop\n", 0, o.module.script, nullptr));
    PtyLine l(o);
    ASSERT_GE(l.fd, 0);
    l.read_for(0.3);
    size_t most_waiting = 0;
    const double cpu0 = cpu_seconds();
    const uint64_t sent0 = l.sim.bytes_sent();
    const auto t0 = Clock::now();
    const size_t n = l.read_for(1.5, [&](size_t) {
        most_waiting = std::max(most_waiting, l.sim.waiting_to_host());
        return false;
    });
    const double wall = since(t0), cpu = cpu_seconds() - cpu0;
    // What it wrote meanwhile (no faster than the line, a chunk's slack),
    // and what the host read (a loaded machine slows the reader).
    EXPECT_LE(double(l.sim.bytes_sent() - sent0), 11520 * wall + 256);
    EXPECT_GE(double(n), 11520 * wall * 0.6);
    EXPECT_LE(most_waiting, 1024u) << "bytes pile up in the simulator";
    EXPECT_LT(cpu, wall / 2) << "the simulator spins: " << cpu << " s of CPU in " << wall << " s";
}

TEST(SimLine, AResetDropsWhatTheModuleHadNotSentYet) {
    PtyLine l;
    ASSERT_GE(l.fd, 0);
    auto banners = [&] {
        size_t n = 0;
        for (size_t at = 0; (at = l.got.find("!INF ", at)) != std::string::npos; at++)
            n += l.got.find("\r\n", at) != std::string::npos;
        return n;
    };
    l.read_for(30, [&](size_t) { return banners() == 1; });
    ASSERT_EQ(1u, banners());
    const uint64_t banner = l.sim.bytes_sent();
    // What fills the line for five seconds at 115200; reset once some of it came.
    const size_t said = 11520 * 5;
    l.sim.say(std::string(said, 'a'));
    l.read_for(30, [&](size_t) { return l.got.find('a') != std::string::npos; });
    l.sim.set_pins(true, false, false);
    EXPECT_EQ(0u, l.sim.waiting_to_host());
    const uint64_t before_reset = l.sim.bytes_sent() - banner;
    EXPECT_LT(before_reset, said) << "all was sent before the reset";
    l.sim.set_pins(false, false, false);

    // The new banner, and no more of what was said.
    l.read_for(30, [&](size_t) { return banners() == 2; });
    ASSERT_EQ(2u, banners()) << "no banner after the reset";
    EXPECT_EQ(size_t(before_reset), size_t(std::count(l.got.begin(), l.got.end(), 'a')));
}

TEST(SimLine, WhatTheHostSendsCanBePacedAndWaitsBounded) {
    Simulator::Options o;
    o.pace_host = true;
    PtyLine l(o);
    ASSERT_GE(l.fd, 0);
    l.read_for(0.1);

    // 2304 bytes take 0.2 s at 115200; they arrive whole and in order.
    std::string block;
    for (int i = 0; i < 2304; i++) block.push_back(char('0' + i % 64));
    const auto t0 = Clock::now();
    ASSERT_EQ(ssize_t(block.size()), ::write(l.fd, block.data(), block.size()));
    l.read_for(10, [&](size_t) { return l.sim.received().size() >= block.size(); });
    const double took = since(t0);
    EXPECT_EQ(block, l.sim.received());
    EXPECT_GE(took, 0.19) << "faster than the line";

    // The host sends far more than the line carries: at most 64 KiB wait.
    const std::string big(200 * 1024, 'b');
    size_t off = 0, most_waiting = 0;
    for (const auto t1 = Clock::now(); since(t1) < 0.5;) {
        const ssize_t r = ::write(l.fd, big.data() + off, big.size() - off);
        if (r > 0) off += size_t(r);
        most_waiting = std::max(most_waiting, l.sim.waiting_from_host());
        usleep(1000);
    }
    EXPECT_LE(most_waiting, WireQueue::MAX);
    EXPECT_GT(most_waiting, 0u);
}
