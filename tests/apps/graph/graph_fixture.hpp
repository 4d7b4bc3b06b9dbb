#pragma once
// A sensor database in a folder of its own, read back through a second
// connection as another program would.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include <SQLiteCpp/Database.h>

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
