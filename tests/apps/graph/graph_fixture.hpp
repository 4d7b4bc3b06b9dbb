#pragma once
// A sensor database in a folder of its own, read back through a second
// connection as another program would.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include <SQLiteCpp/Database.h>

#include "apps/graph/wsns_checkpoint.hpp"
#include "apps/graph/wsns_db.hpp"
#include "host/process/zvn_busy.hpp"
#include "tests/support/tz_guard.hpp"

namespace graphtest {

struct StrOut : ZVN::IStreamOut {
    std::string s;
    using ZVN::IStreamOut::operator<<;
    ZVN::IStreamOut& operator()(char c) override {
        s.push_back(c);
        return *this;
    }
};

// Row columns after the time fields, "|"-separated in SQL quote() form.
inline constexpr const char* ROW_COLUMNS =
    "quote(sid)||'|'||quote(lid)||'|'||quote(lqi)||'|'||quote(pkt_seq)||'|'||quote(pkt_type)||'|'||"
    "quote(value)||'|'||quote(value1)||'|'||quote(value2)||'|'||quote(value3)||'|'||quote(val_vcc_mv)||'|'||"
    "quote(val_dio)||'|'||quote(val_adc1_mv)||'|'||quote(val_adc2_mv)||'|'||quote(val_aux)||'|'||"
    "quote(ev_src)||'|'||quote(ev_id)||'|'||quote(ev_param)";

// Waits until the log checkpoint asked for has ended: a real wait, as the
// checkpointer is a thread (bounded); false when it did not end.
inline bool checkpoint_ends(WSnsDb& db) {
    for (int i = 0; i < 20000 && db.checkpoint_running(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return !db.checkpoint_running();
}

// The threads of this process that bear the checkpointer's name.
inline int checkpointer_threads() {
    int n = 0;
    std::error_code ec;
    for (const auto& t : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        std::ifstream f(t.path() / "comm");
        std::string name;
        std::getline(f, name);
        n += name == WSnsCheckpointer::THREAD_NAME;
    }
    return n;
}

// No checkpointer thread is left (a joined thread may stay listed a moment).
inline bool no_checkpointer_thread() {
    for (int i = 0; i < 1000 && checkpointer_threads() > 0; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return checkpointer_threads() == 0;
}

// The size of a write-ahead log of n frames of 4096-byte pages.
inline uintmax_t log_bytes(int frames) { return 32 + uintmax_t(frames) * (24 + 4096); }

class DbFolder : public ::testing::Test {
protected:
    std::filesystem::path dir;
    std::string file;
    StrOut err;
    std::unique_ptr<WSnsDb> db;
    zvntest::TzGuard tz{"JST-9"};

    void SetUp() override {
        char t[] = "/tmp/zvngraph-XXXXXX";
        ASSERT_NE(mkdtemp(t), nullptr);
        dir = t;
        file = (dir / "zvnkestra_WSns.sqlite").string();
        db = std::make_unique<WSnsDb>();
        db->set_error_output(err);
        ASSERT_TRUE(db->open(file.c_str())) << err.s;
    }
    void TearDown() override {
        db.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
        screen_unset_busy();
    }
    // What another connection sees (committed rows only).
    int64_t committed_rows() {
        SQLite::Database other(file, SQLite::OPEN_READONLY);
        return other.execAndGet("SELECT COUNT(*) FROM sensor_data").getInt64();
    }
    std::string stored_rows() {
        SQLite::Database other(file, SQLite::OPEN_READONLY);
        SQLite::Statement q(other, std::string("SELECT ") + ROW_COLUMNS + " FROM sensor_data ORDER BY _uqid");
        std::string s;
        while (q.executeStep()) s += q.getColumn(0).getString() + "\n";
        return s;
    }
};

} // namespace graphtest
