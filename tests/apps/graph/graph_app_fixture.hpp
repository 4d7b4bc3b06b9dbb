#pragma once
// The graph app driven headless, with its log folder (and so its database)
// in a folder of its own and Japan's time zone.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "apps/graph/app_graph.hpp"
#include "core/utils/zvn_queue.hpp"
#include "host/zvn_file/zvn_cwd.hpp"
#include "tests/support/shell/shell_fixture.hpp"
#include "tests/support/tz_guard.hpp"

namespace graphtest {

class GraphAppFixture : public shelltest::ShellFixture {
protected:
    ZVNUTILS::SmplBuf_WChar saved_log, saved_exe;
    std::filesystem::path log;
    zvntest::TzGuard tz{"JST-9"};

    void SetUp() override {
        ShellFixture::SetUp();
        // A fresh stretch of time: the frame keeps its last ESC and refresh
        // times from one app to the next.
        static uint32_t base = 1000000;
        base += 1000000;
        ZVNSYS::TestClock::set(base);
        ZVN::g_lang = 1;
        saved_log = ZVN::the_cwd._dir_log;
        saved_exe = ZVN::the_cwd._filename_exe;
        log = dir / "log";
        std::filesystem::create_directories(log);
        set_log(log.string());
        ZVN::the_cwd._filename_exe = L"zvnkestra";
        the_uart_queue.clear();
    }
    void TearDown() override {
        ShellFixture::TearDown();
        the_uart_queue.clear();
        ZVN::the_cwd._dir_log = saved_log;
        ZVN::the_cwd._filename_exe = saved_exe;
    }
    static void set_log(const std::string& p) {
        ZVN::the_cwd._dir_log.resize(0);
        ZVN::the_cwd._dir_log << p.c_str();
    }
    App_Graph& graph() { return static_cast<App_Graph&>(*app); }
};

} // namespace graphtest
