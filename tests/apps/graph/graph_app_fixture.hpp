#pragma once
// The graph app driven headless, with its log folder (and so its database)
// in a folder of its own and Japan's time zone.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "apps/graph/app_graph.hpp"
#include "apps/graph/scr_wsns_db.hpp"
#include "core/utils/zvn_queue.hpp"
#include "host/zvn_file/zvn_cwd.hpp"
#include "tests/support/shell/shell_fixture.hpp"
#include "tests/support/tz_guard.hpp"
#include "tests/support/zvn_packet_fixture.hpp"

namespace graphtest {

// The graph app's log folder (and so its database) at `log`, created, and
// the program named zvnkestra; both put back when the guard goes.
class LogFolderGuard {
public:
    explicit LogFolderGuard(const std::filesystem::path& log)
        : _saved_log(ZVN::the_cwd._dir_log), _saved_exe(ZVN::the_cwd._filename_exe) {
        std::filesystem::create_directories(log);
        set_log(log.string());
        ZVN::the_cwd._filename_exe = L"zvnkestra";
    }
    ~LogFolderGuard() {
        ZVN::the_cwd._dir_log = _saved_log;
        ZVN::the_cwd._filename_exe = _saved_exe;
    }
    LogFolderGuard(const LogFolderGuard&) = delete;
    LogFolderGuard& operator=(const LogFolderGuard&) = delete;

    static void set_log(const std::string& p) {
        ZVN::the_cwd._dir_log.resize(0);
        ZVN::the_cwd._dir_log << p.c_str();
    }

private:
    ZVNUTILS::SmplBuf_WChar _saved_log, _saved_exe;
};

class GraphAppFixture : public shelltest::ShellFixture {
protected:
    std::filesystem::path log;
    std::optional<LogFolderGuard> log_folder;
    zvntest::TzGuard tz{"JST-9"};

    void SetUp() override {
        ShellFixture::SetUp();
        // A fresh stretch of time: the frame keeps its last ESC and refresh
        // times from one app to the next.
        static uint32_t base = 1000000;
        base += 1000000;
        ZVNSYS::TestClock::set(base);
        ZVN::g_lang = 1;
        log = dir / "log";
        log_folder.emplace(log);
        the_uart_queue.clear();
    }
    void TearDown() override {
        ShellFixture::TearDown();
        the_uart_queue.clear();
        log_folder.reset();
    }
    static void set_log(const std::string& p) { LogFolderGuard::set_log(p); }
    App_Graph& graph() { return static_cast<App_Graph&>(*app); }
    int screen_id() { return graph()._hndlr_dc ? graph()._hndlr_dc->_scr_id : -1; }
    App_Graph::SCR_WSNS_DB& db_screen() {
        EXPECT_EQ(screen_id(), App_Graph::SCR_WSNS_DB::SCR_ID);
        return static_cast<App_Graph::SCR_WSNS_DB&>(*graph()._hndlr_dc);
    }
    // A framed payload into the received-byte queue.
    void receive(const ZVNTEST::Bytes& payload) {
        for (char c : ZVNTEST::ascii_frame(payload)) the_uart_queue.push(uint8_t(c));
    }
    // An ambient sensor-board packet of a node.
    static ZVNTEST::Bytes ambient(uint32_t source = 0x82345678, uint16_t temp = 2345) {
        ZVNTEST::JovBuilder j;
        j.board = 2;
        j.event_pkt = true;
        j.source = source;
        j.volt(3200).u16(0x01, 0, {temp}).u16(0x02, 0, {5000}).u32(0x03, 0, {300});
        return j.build();
    }
};

} // namespace graphtest
