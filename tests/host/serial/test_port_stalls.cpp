// Serial2 writing to a far end that takes nothing, over a pseudo-terminal
// nobody reads and over a simulator socket whose peer accepts and never
// reads: writes come back at once, what the port does not take waits in
// its out queue or is told as dropped, and a port that stays stuck is lost.
#include "serial_fixture.hpp"

#include "core/utils/zvn_sys.hpp"
#include "host/serial/ftdi/zvn_ftdi_backend.hpp"
#include "host/serial/ftdi/zvn_ftdi_simproto.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>

using E = ZVN::SerialPortEntries;

namespace {

std::string pattern(size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s.push_back(char(i * 7 % 251));
    return s;
}

// The far end of the port: nothing is read from it until the test says.
class Peer {
public:
    virtual ~Peer() = default;
    // Opens Serial2 on it; false when it could not be set up.
    virtual bool open(const std::filesystem::path& dev) = 0;
    // Reads at most n bytes of what the port sent (0: all there is now).
    virtual std::string read(size_t n) = 0;
    // Ends the far end, so that a write stuck on it comes back.
    virtual void cut() = 0;
    // The bytes of a write that may be neither taken nor told as dropped
    // when the port closes (the rest of a frame the socket took in part).
    virtual size_t slack() const = 0;
};

class PtyPeer : public Peer {
public:
    bool open(const std::filesystem::path& dev) override {
        if (_pty.slave.empty()) return false;
        std::filesystem::create_symlink(_pty.slave, dev / "serial0");
        ZVNFTDI::set_backends({});
        E::rescan();
        return Serial2.open_by_name("serial0");
    }
    std::string read(size_t n) override {
        std::string got;
        char b[4096];
        while (n == 0 || got.size() < n) {
            const size_t want = n == 0 ? sizeof b : std::min(sizeof b, n - got.size());
            const ssize_t r = ::read(_pty.master, b, want);
            if (r <= 0) break;
            got.append(b, size_t(r));
        }
        return got;
    }
    void cut() override {
        close(_pty.master);
        _pty.master = -1;
    }
    size_t slack() const override { return 0; }

private:
    zvntest::Pty _pty;
};

class SocketPeer : public Peer {
public:
    explicit SocketPeer(size_t frame) : _frame(frame) {}
    ~SocketPeer() override {
        if (_conn >= 0) close(_conn);
        if (_listen >= 0) close(_listen);
        unsetenv(ZVNFTDI::kSimEnv);
        ZVNFTDI::reset_backends();
    }
    bool open(const std::filesystem::path& dev) override {
        const std::string path = (dev / "peer.sock").string();
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
        _listen = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (_listen < 0 || bind(_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(_listen, 1) != 0)
            return false;
        setenv(ZVNFTDI::kSimEnv, path.c_str(), 1);
        ZVNFTDI::reset_backends();
        std::filesystem::create_directories(dev / "none");
        ZVN::SerialTermios::set_dev_root((dev / "none").string() + "/");
        E::rescan();
        if (!Serial2.open_by_name(ZVNFTDI::kSimSerial)) return false;
        _conn = accept4(_listen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        return _conn >= 0;
    }
    std::string read(size_t n) override {
        uint8_t b[4096];
        while (n == 0 || _data.size() < n) {
            const ssize_t r = recv(_conn, b, sizeof b, 0);
            if (r <= 0) break;
            // The payload of a frame counts as it arrives, a cut one too.
            for (ssize_t i = 0; i < r; ++i) {
                if (_in_frame == 0) {
                    _hdr.push_back(char(b[i]));
                    if (_hdr.size() == 3) {
                        _in_frame = size_t(uint8_t(_hdr[1])) << 8 | uint8_t(_hdr[2]);
                        _is_data = uint8_t(_hdr[0]) == ZVNFTDI::kSimData;
                        _hdr.clear();
                    }
                    continue;
                }
                if (_is_data) _data.push_back(char(b[i]));
                --_in_frame;
            }
        }
        const size_t k = n == 0 ? _data.size() : std::min(n, _data.size());
        std::string got = _data.substr(0, k);
        _data.erase(0, k);
        return got;
    }
    void cut() override {
        close(_conn);
        _conn = -1;
    }
    size_t slack() const override { return _frame; }

private:
    size_t _frame;
    int _listen = -1, _conn = -1;
    std::string _hdr, _data;
    size_t _in_frame = 0;
    bool _is_data = false;
};

struct PeerCase {
    const char* name;
    std::function<std::unique_ptr<Peer>()> make;
};

constexpr size_t CHUNK = 100;

const PeerCase PEERS[] = {
    {"tty over a pseudo-terminal nobody reads", [] { return std::unique_ptr<Peer>(new PtyPeer); }},
    {"adapter over a socket whose peer never reads", [] { return std::unique_ptr<Peer>(new SocketPeer(CHUNK)); }},
};

class PortStalls : public ::testing::Test, protected zvntest::TempDevRoot {
protected:
    void SetUp() override {
        ASSERT_FALSE(dev.empty());
        ZVNSYS::TestClock::enable(5000);
    }
    void TearDown() override {
        Serial2.close_port();
        ZVN::DroppedOutput d;
        Serial2.take_dropped(d);
        ZVN::LostPort l;
        Serial2.take_lost(l);
        ZVNSYS::TestClock::disable();
        ZVNFTDI::reset_backends();
    }
    // Writes the bytes in chunks from another thread: true when every write
    // came back within a generous deadline. When they do not, the far end is
    // cut so that the writer can end.
    static bool write_all_returns(Peer& peer, const std::string& bytes) {
        std::atomic<bool> done{false};
        std::thread writer([&] {
            for (size_t off = 0; off < bytes.size(); off += CHUNK)
                Serial2.write(reinterpret_cast<const uint8_t*>(bytes.data()) + off,
                              int(std::min(CHUNK, bytes.size() - off)));
            done = true;
        });
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const bool returned = done;
        if (!returned) peer.cut();
        writer.join();
        return returned;
    }
};

} // namespace

// Nothing is read: the writes come back; the port stays open until it has
// taken none of the waiting bytes for the stall time, then it is lost (as
// stalled, told once); what did not reach the far end is told as dropped.
TEST_F(PortStalls, AFarEndThatTakesNothingIsLostAfterTheStallTimeAndTheRestToldAsDropped) {
    const std::string sent = pattern(200 * 1024);
    for (const PeerCase& c : PEERS) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Peer> peer = c.make();
        ASSERT_TRUE(peer->open(dev));
        const std::string name = Serial2.get_name();
        ASSERT_TRUE(write_all_returns(*peer, sent)) << "a write waited for the far end";

        EXPECT_GE(Serial2.update(), 0);
        ZVNSYS::TestClock::advance(ZVN::PORT_STALL_MS - 1);
        EXPECT_GE(Serial2.update(), 0);
        EXPECT_TRUE(Serial2.is_open()) << "lost before the stall time";
        ZVN::DroppedOutput dropped;
        EXPECT_FALSE(Serial2.take_dropped(dropped)) << "told while bytes still wait";

        ZVNSYS::TestClock::advance(1);
        EXPECT_EQ(Serial2.update(), -1);
        EXPECT_FALSE(Serial2.is_open());
        ZVN::LostPort lost;
        ASSERT_TRUE(Serial2.take_lost(lost));
        EXPECT_EQ(name, lost.name);
        EXPECT_TRUE(lost.stalled);
        EXPECT_NE(std::string::npos, ZVN::port_lost_words(lost, 1).what.find("stopped taking data"));
        EXPECT_FALSE(Serial2.take_lost(lost)) << "told once";

        const std::string arrived = peer->read(0);
        EXPECT_EQ(sent.substr(0, arrived.size()), arrived) << "bytes out of order";
        ASSERT_TRUE(Serial2.take_dropped(dropped));
        EXPECT_EQ(name, dropped.name);
        EXPECT_GT(dropped.bytes, 0u);
        EXPECT_LE(arrived.size() + dropped.bytes, sent.size());
        EXPECT_GE(arrived.size() + dropped.bytes + peer->slack(), sent.size()) << "bytes neither sent nor told";
        EXPECT_FALSE(Serial2.take_dropped(dropped)) << "told once";
    }
}

// The far end takes nothing for a while, then reads a little at a time, each
// time just before the stall time is up: the port stays open, the bytes
// arrive in order, and those that found the out queue full are told as
// dropped once nothing waits any more.
TEST_F(PortStalls, AFarEndThatCatchesUpKeepsThePortAndGetsEveryKeptByteInOrder) {
    const std::string sent = pattern(ZVN::PORT_OUT_QUEUE_MAX + 40 * 1024);
    for (const PeerCase& c : PEERS) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Peer> peer = c.make();
        ASSERT_TRUE(peer->open(dev));
        ASSERT_TRUE(write_all_returns(*peer, sent)) << "a write waited for the far end";
        ASSERT_GT(Serial2.out_waiting(), 0u);

        std::string arrived;
        ZVN::DroppedOutput dropped;
        for (int i = 0; i < 1000 && Serial2.out_waiting() > 0; i++) {
            EXPECT_FALSE(Serial2.take_dropped(dropped)) << "told while bytes still wait";
            ZVNSYS::TestClock::advance(ZVN::PORT_STALL_MS - 1);
            arrived += peer->read(4096);
            Serial2.update();
            ASSERT_TRUE(Serial2.is_open()) << "lost while it took bytes";
        }
        EXPECT_EQ(0u, Serial2.out_waiting());
        // The rest of a frame the socket took in part goes with the polls.
        for (int i = 0; i < 10; i++) {
            Serial2.update();
            arrived += peer->read(0);
        }
        EXPECT_EQ(sent.substr(0, arrived.size()), arrived) << "bytes out of order";
        ASSERT_TRUE(Serial2.take_dropped(dropped));
        EXPECT_EQ(sent.size() - arrived.size(), dropped.bytes);
        EXPECT_FALSE(Serial2.take_dropped(dropped)) << "told once";
        Serial2.close_port();
    }
}
