/*
 * Runs write-ahead log checkpoints on a worker thread that sleeps on a condition variable between
 * requests. request() sets _asked and _running and wakes run(), which calls checkpoint() and
 * reports through ended(). The mutex guards the flags, the outcome and the published connection,
 * but is released during the SQLite work. The destructor raises _stop, interrupts that work and
 * joins the thread.
 */
#include "apps/graph/wsns_checkpoint.hpp"

#include <pthread.h>

#include <chrono>
#include <system_error>

#include <sqlite3.h>

WSnsCheckpointer::~WSnsCheckpointer() {
    {
        std::lock_guard<std::mutex> g(_m);
        _stop = true;
        // Done under the lock: run() clears _conn under the same lock before closing, so the
        // interrupt cannot reach a closed connection.
        if (_conn) sqlite3_interrupt(_conn);
    }
    _cv.notify_all();
    if (_thread.joinable()) _thread.join();
}

bool WSnsCheckpointer::request() {
    if (running()) return false;
    // _thread is used here without the lock, so requests should come from one thread at a time.
    if (!_thread.joinable()) {
        try {
            _thread = std::thread([this] { run(); });
            pthread_setname_np(_thread.native_handle(), THREAD_NAME);
        } catch (const std::system_error& e) {
            ended(false, e.what());
            return false;
        }
    }
    {
        std::lock_guard<std::mutex> g(_m);
        _asked = true;
        _running.store(true, std::memory_order_release);
    }
    _cv.notify_one();
    return true;
}

bool WSnsCheckpointer::stopping() {
    std::lock_guard<std::mutex> g(_m);
    return _stop;
}

WSnsCheckpointer::Outcome WSnsCheckpointer::outcome() {
    std::lock_guard<std::mutex> g(_m);
    return _out;
}

void WSnsCheckpointer::ended(bool ok, const std::string& why) {
    std::lock_guard<std::mutex> g(_m);
    _out.ended++;
    _out.ok = ok;
    _out.why = ok ? std::string() : why;
    // Cleared after the result is stored, so whoever sees running() turn false finds the new
    // outcome.
    _running.store(false, std::memory_order_release);
}

void WSnsCheckpointer::run() {
    sqlite3* c = nullptr;
    for (;;) {
        {
            std::unique_lock<std::mutex> lk(_m);
            _cv.wait(lk, [this] { return _stop || _asked; });
            if (_stop) break;
            _asked = false;
        }
        std::string why;
        const bool ok = checkpoint(c, why);
        ended(ok, why);
    }
    {
        std::lock_guard<std::mutex> g(_m);
        _conn = nullptr; // no interrupt from here on
    }
    sqlite3_close(c);
}

bool WSnsCheckpointer::checkpoint(sqlite3*& c, std::string& why) {
    if (!c) {
        // The file exists: the recording connection made it. A first read
        // opens the log (a connection that has read nothing checkpoints
        // nothing).
        int rc = sqlite3_open_v2(_path.c_str(), &c, SQLITE_OPEN_READWRITE, nullptr);
        if (rc == SQLITE_OK) {
            sqlite3_busy_timeout(c, BUSY_MS);
            rc = sqlite3_exec(c, "PRAGMA main.synchronous = NORMAL;PRAGMA main.schema_version;", nullptr, nullptr,
                              nullptr);
        }
        if (rc != SQLITE_OK) {
            // The message belongs to the connection, so it is copied before the close.
            why = c ? sqlite3_errmsg(c) : sqlite3_errstr(rc);
            sqlite3_close(c);
            c = nullptr;
            return false;
        }
        std::lock_guard<std::mutex> g(_m);
        _conn = c;
    }
    // Catches a stop raised before _conn was published, when the destructor had nothing to
    // interrupt.
    if (stopping()) return true;
    int rc = SQLITE_OK;
    for (int tries = 0;; tries++) {
        rc = sqlite3_wal_checkpoint_v2(c, "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        // Busy: the recorder was rewriting the log's header that moment.
        if (rc != SQLITE_BUSY || tries == BUSY_MS || stopping()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (rc == SQLITE_OK || rc == SQLITE_INTERRUPT) return true; // interrupted: the object ends
    why = sqlite3_errmsg(c);
    return false;
}
