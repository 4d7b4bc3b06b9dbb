#pragma once
// What the sensor database screen records: a decoded packet turned into one
// sensor_data row (with the one-line trace of the packet), the ring of the
// newest stored rows, and the commit schedule of the write transaction.
//
// Rows are written in autocommit mode until the first whole second s of
// program time with s % 10 == 1; from then on inside one transaction that is
// committed, and a new one begun, every ten seconds. A commit that fails
// leaves the transaction open with its rows, so the next commit takes them;
// no database exception leaves these classes.
#include <cstdint>
#include <memory>

#include <SQLiteCpp/Transaction.h>

#include "apps/graph/wsns_db.hpp"
#include "core/fmt/zvn_fmt.hpp"
#include "core/utils/zvn_queue.hpp"
#include "core/utils/zvn_stream.hpp"

namespace WSnsRec {

// pkt_type of the rows of the two digital/analog status reports.
constexpr int32_t PKT_TYPE_ZORVANE = 257;
constexpr int32_t PKT_TYPE_APPQUELL = 259;

// Writes the packet's trace and fills d (a new record) with its row; false
// when the kind or the sensor board gives no row.
bool fill_record(const ZVNFMT::ZvnPacket* pkt, WSnsDb::SENSOR_DATA& d, ZVN::IStreamOut& trace);

// The newest stored rows of every node.
class LiveRing {
public:
    static constexpr uint16_t SIZE = 1024;
    ZVNUTILS::FixedQueue<WSnsDb::SENSOR_DATA, false> q{SIZE};

    // Adds a row; a full ring drops (and resets) its oldest row first.
    void push(const WSnsDb::SENSOR_DATA& d) {
        if (q.full()) q._drop_front();
        q._push(d);
    }
    uint16_t count() const { return q.count(); }
    // Every row reset, both positions back to the start.
    void clear() {
        q.clear();
        q._idx_r = q._idx_w = 0;
    }
    // i >= 0: i-th oldest; i < 0: back from the newest (-1 newest).
    const WSnsDb::SENSOR_DATA& at(int i) { return q._at(i); }
};

// The write transaction and its ten-second commit.
class CommitSchedule {
public:
    // Call once per pass with the program milliseconds; true when a new
    // whole second began (the caller refreshes its local time then).
    bool tick(WSnsDb* db, uint32_t now_ms);
    // Commits and ends the open transaction now and begins a new one (the
    // lists do this before they read). False when the commit failed.
    bool restart(WSnsDb& db);
    // Commits the open transaction (if any) and ends it; before the
    // database goes away. A failed commit is printed and its rows lost.
    void finish(WSnsDb* db);

    bool in_transaction() const { return bool(_tr); }
    uint32_t last_second() const { return _last_s; }

private:
    std::unique_ptr<SQLite::Transaction> _tr;
    uint32_t _last_s = 0;
};

} // namespace WSnsRec
