// The serial log: its name and exact bytes on a fixed clock, appending,
// the pause while firmware is written, and the failures (a full disk too).
#include "host/sdl2_input/zvn_serial_log.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "core/utils/zvn_sys.hpp"
#include "host/zvn_file/zvn_path.hpp"
#include "tests/support/file_size_limit.hpp"
#include "tests/support/tz_guard.hpp"

namespace fs = std::filesystem;

namespace {

class SerialLogTest : public ::testing::Test {
protected:
    zvntest::TzGuard tz{"UTC0"};
    // One folder per test: ctest runs the cases of this fixture in parallel.
    fs::path dir = fs::path(ZVN_TEST_BIN_DIR) / "tmp" / "sdl2_input_serial_log" /
                   ::testing::UnitTest::GetInstance()->current_test_info()->name();
    ZVNUTILS::SmplBuf_WChar wdir;
    ZVNSDL::SerialLog log;

    void SetUp() override {
        fs::remove_all(dir);
        fs::create_directories(dir);
        ZVN::from_utf8(wdir, dir.string().c_str());
        ZVNSYS::TestClock::enable(0);
        // 2024-01-01 12:00:00 UTC.
        ZVNSYS::TestClock::set_wall_ns(1704110400LL * 1000000000LL + 250000000LL);
    }
    void TearDown() override {
        ZVNSDL::set_prog_running_check(nullptr);
        ZVNSYS::TestClock::disable();
    }
    static std::string read(const fs::path& p) {
        std::ifstream f(p, std::ios::binary);
        std::ostringstream s;
        s << f.rdbuf();
        return s.str();
    }
};

const uint8_t AB[] = {'A', 'B'};
const uint8_t OK[] = {'O', 'K'};

} // namespace

TEST_F(SerialLogTest, NameAndBytes) {
    ASSERT_TRUE(log.start(wdir));
    const fs::path file = dir / "zvnkestra_20240101-120000.log";
    EXPECT_EQ(fs::path(log.path()), file);
    log.log_sent(AB, 2);
    log.log_received(OK, 2);
    EXPECT_EQ(log.stop(), file.string());
    EXPECT_EQ(read(file), std::string("[20240101-120000]\n\xAB" "AB\xBB" "OK"));
    // Nothing after the stop.
    log.log_sent(AB, 2);
    EXPECT_EQ(read(file).size(), 24u);
}

TEST_F(SerialLogTest, SecondLogInTheSameSecondAppends) {
    ASSERT_TRUE(log.start(wdir));
    log.log_received(OK, 2);
    log.stop();
    ASSERT_TRUE(log.start(wdir));
    log.log_received(AB, 1);
    log.stop();
    EXPECT_EQ(read(dir / "zvnkestra_20240101-120000.log"), "[20240101-120000]\nOK[20240101-120000]\nA");
}

TEST_F(SerialLogTest, WriteHookAndPauseWhileFirmwareIsWritten) {
    // The global log behind Serial2's write hook.
    ASSERT_TRUE(ZVNSDL::the_serial_log.start(wdir));
    static bool running = true;
    ZVNSDL::set_prog_running_check([] { return running; });
    s_ser_hook_on_write(AB, 2);
    ZVNSDL::the_serial_log.log_received(OK, 2);
    running = false;
    s_ser_hook_on_write(OK, 1);
    const std::string path = ZVNSDL::the_serial_log.stop();
    EXPECT_EQ(read(path), std::string("[20240101-120000]\n\xABO\xBB"));
}

TEST_F(SerialLogTest, FailuresLeaveNothingOpen) {
    // No folder, a folder that does not exist, a path too long to keep.
    ZVNUTILS::SmplBuf_WChar none;
    EXPECT_FALSE(log.start(none));
    ZVNUTILS::SmplBuf_WChar missing;
    ZVN::from_utf8(missing, (dir / "missing").string().c_str());
    EXPECT_FALSE(log.start(missing));
    std::string deep = dir.string();
    while (deep.size() < 1000) deep += "/abcdefghij";
    fs::create_directories(deep);
    ZVNUTILS::SmplBuf_WChar long_dir;
    ZVN::from_utf8(long_dir, deep.c_str());
    EXPECT_FALSE(log.start(long_dir)); // over 1023 bytes with the name
    EXPECT_FALSE(log.is_on());
    EXPECT_TRUE(fs::is_empty(deep));
    EXPECT_EQ(log.stop(), "");
}

TEST_F(SerialLogTest, FullDiskStopsTheLogAtTheLastWholeWrite) {
    const fs::path file = dir / "zvnkestra_20240101-120000.log";
    const std::string head = "[20240101-120000]\n";
    ASSERT_TRUE(log.start(wdir));
    EXPECT_TRUE(log.take_changed());
    {
        // Room for the head, one sent record and two bytes more: the second
        // sent record is cut short, the received bytes after it are refused.
        zvntest::FileSizeLimit full(head.size() + 4 + 2 + 1);
        log.log_sent(AB, 2);
        log.log_received(OK, 2);
        EXPECT_TRUE(log.is_on());
        EXPECT_TRUE(log.take_failure_lines(1).empty());
        log.log_sent(AB, 2);
        log.log_received(OK, 2);
    }
    EXPECT_FALSE(log.is_on());
    EXPECT_TRUE(log.failed());
    EXPECT_TRUE(log.take_changed());
    EXPECT_EQ(log.path(), "");
    EXPECT_EQ(read(file), head + "\xAB" "AB\xBB" "OK");
    // Said once, with the reason and what to do.
    const std::vector<std::string> lines = log.take_failure_lines(1);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("*** Serial log stopped: writing " + file.string() + " failed (File too large).", 0), 0u)
        << lines[0];
    EXPECT_EQ(lines[1], "*** Free some disk space, then start a new log with Alt+L.");
    EXPECT_TRUE(log.take_failure_lines(1).empty());
    // Nothing more is written, and a stop has nothing to close.
    log.log_received(OK, 2);
    EXPECT_EQ(log.stop(), "");
    EXPECT_EQ(read(file).size(), head.size() + 6);

    // A new log clears the failure; its next failure is told again (here in
    // Japanese), a long record cut short goes too, and the head of a log
    // that cannot be written is undone.
    ASSERT_TRUE(log.start(wdir));
    EXPECT_FALSE(log.failed());
    const auto started = fs::file_size(file);
    {
        zvntest::FileSizeLimit full(started + 100);
        const std::vector<uint8_t> big(600, 'x');
        log.log_sent(big.data(), int(big.size()));
    }
    EXPECT_FALSE(log.is_on());
    EXPECT_EQ(fs::file_size(file), started);
    const std::vector<std::string> jp = log.take_failure_lines(0);
    ASSERT_FALSE(jp.empty());
    EXPECT_NE(jp[0].find("シリアルログを停止しました"), std::string::npos);
    const auto size = fs::file_size(file);
    {
        zvntest::FileSizeLimit full(size + 3);
        EXPECT_FALSE(log.start(wdir));
    }
    EXPECT_FALSE(log.is_on());
    EXPECT_EQ(fs::file_size(file), size);
}
