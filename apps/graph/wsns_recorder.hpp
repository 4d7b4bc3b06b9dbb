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
//
// A full disk (or database) stops the writing: the transaction is rolled
// back, its rows and every row after them are kept in memory (the newest
// KEEP_ROWS), and at each ten-second commit they are tried again in one
// transaction, until they go in and the writing goes on. Then it is said
// once, on the console and to the screen (take_stored_late()), how many
// rows went in late and how many of the oldest were dropped.
//
// The database's log is checkpointed off the pass (wsns_checkpoint.hpp).
// When it has grown long, a ten-second commit starts a checkpoint (in
// autocommit the first pass that finds it long, so also a long log left by
// an earlier session), and the rows that come while it runs wait in memory:
// the log starts over only at a write that begins after a checkpoint that
// copied all of it. Once it has ended, or HOLD_S have gone by (the log then
// starts over at a later commit), they are stored DRAIN_ROWS a pass, in
// order, the new ones behind them; all at once at the next commit
// (restart() too) or when KEEP_ROWS wait. A row the table refuses never
// waits. While the disk is full no checkpoint is asked for; the commit that
// stores the kept rows asks for one again.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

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
    static constexpr uint16_t KEEP_ROWS = 8192;
    // Waiting rows stored a pass (230 frames/s bring 1.4 a pass).
    static constexpr int DRAIN_ROWS = 16;
    // Longest wait for a checkpoint (s of program time): what waited is
    // stored before the next commit.
    static constexpr uint32_t HOLD_S = 5;
    enum class Stored {
        NOW,     // in the database (inside the open transaction, if any),
                 // or waiting a moment for the log's checkpoint
        KEPT,    // the disk is full: kept in memory to be stored later
        REFUSED, // the database refused the row (the message printed)
    };

    // Stores a row (its time fields filled in).
    Stored store(WSnsDb& db, WSnsDb::SENSOR_DATA& d);
    // Call once per pass with the program milliseconds; true when a new
    // whole second began (the caller refreshes its local time then).
    bool tick(WSnsDb* db, uint32_t now_ms);
    // Commits and ends the open transaction now and begins a new one (the
    // lists do this before they read). False when the commit failed.
    bool restart(WSnsDb& db);
    // Commits the open transaction (if any) and ends it; before the
    // database goes away. A failed commit is printed and its rows lost;
    // while the disk is full, what is lost is said (lost_words()).
    void finish(WSnsDb* db);

    bool in_transaction() const { return bool(_tr); }
    // Rows wait for the log's checkpoint (held), or to be stored.
    bool holding() const { return _held; }
    uint16_t waiting_rows() const { return _waiting; }
    uint32_t last_second() const { return _last_s; }
    // Writing stopped by a full disk.
    bool disk_full() const { return _full; }
    uint16_t kept_rows() const { return _unsaved.count(); }
    // Kept rows dropped, the oldest first, when more than KEEP_ROWS waited.
    uint32_t dropped_rows() const { return _dropped; }
    // The status line while the disk is full; lang 1 English, else Japanese.
    std::string full_words(int lang) const;

    // The kept rows stored once the disk had room again, and the kept rows
    // dropped before they could be.
    struct Late {
        uint32_t stored = 0;
        uint32_t dropped = 0;
    };
    // The last such storing, once; none until the next.
    std::optional<Late> take_stored_late() { return std::exchange(_late, std::nullopt); }
    // Its words (lang 1 English, else Japanese); nothing of a loss when
    // none were dropped.
    static std::string late_words(const Late& l, int lang);

private:
    std::unique_ptr<SQLite::Transaction> _tr;
    uint32_t _last_s = 0;
    // The rows of the open transaction, or every row not stored while full.
    ZVNUTILS::FixedQueue<WSnsDb::SENSOR_DATA, false> _unsaved{KEEP_ROWS};
    bool _full = false;
    uint32_t _dropped = 0;
    uint32_t _untracked = 0; // rows of the open transaction beyond the kept ones
    bool _held = false;      // a checkpoint runs: rows wait
    uint32_t _held_since_ms = 0;
    uint32_t _now_ms = 0;    // the program time of the last pass
    uint16_t _waiting = 0;   // the newest rows of the queue, not stored yet
    std::optional<Late> _late; // not taken yet

    // What is lost when the writing ends while the disk is full: the kept
    // rows and those dropped, in the status line's words.
    std::string lost_words(int lang) const;
    // The dropped rows for the end of such a line ("" when none were).
    std::string dropped_words(int lang) const;
    void _begin(WSnsDb& db);
    void _keep(const WSnsDb::SENSOR_DATA& d);
    void _stop_writing(WSnsDb& db);
    // The kept rows in one transaction; true when they went in.
    bool _store_kept(WSnsDb& db);
    Stored _store(WSnsDb& db, WSnsDb::SENSOR_DATA& d);
    // Up to rows of the waiting rows stored, the oldest first.
    void _drain(WSnsDb& db, int rows);
    // A checkpoint started, the rows held, when the log is long and
    // nothing waits.
    void _checkpoint_when_long(WSnsDb& db);
};

} // namespace WSnsRec
