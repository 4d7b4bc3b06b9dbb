#pragma once
// The sensor database's write-ahead log, checkpointed off the application
// pass.
//
// The recording connection never checkpoints (WSnsDb::set_up_log replaces
// SQLite's automatic checkpoint with a hook that only counts the log's
// frames).
// When asked, the thread of this class copies the log into the database
// file from a connection of its own, in passive mode: it does not take the
// writer's lock to copy and waits for nobody, so the recording connection
// does not wait for it. The locks it holds for a moment are waited out: the
// read marks inside SQLite, the writer's lock (taken to read the log's
// header again when it found a commit rewriting it) by the recording
// connection's brief busy handler. The log starts over at the first write
// that begins after a checkpoint that copied all of it; the commit schedule
// holds its rows back while one runs (wsns_recorder.hpp).
//
// The thread and its connection are made at the first request and end with
// the object: a running checkpoint is interrupted (the log stays whole and
// the pages it copied are good), the thread joined, the connection closed.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

struct sqlite3;

class WSnsCheckpointer {
public:
    // How the checkpoints went so far.
    struct Outcome {
        uint32_t ended = 0; // checkpoints ended (or that could not start)
        bool ok = true;     // the last one of them went well
        std::string why;    // else SQLite's words for it
    };

    // The thread's name (as ps and the debugger show it).
    static constexpr const char* THREAD_NAME = "wsns-checkpoint";

    explicit WSnsCheckpointer(std::string path) : _path(std::move(path)) {}
    ~WSnsCheckpointer();
    WSnsCheckpointer(const WSnsCheckpointer&) = delete;
    WSnsCheckpointer& operator=(const WSnsCheckpointer&) = delete;

    // Starts a checkpoint; false while one runs, or when the thread cannot
    // start (an ended failure then).
    bool request();
    // A requested checkpoint has not ended.
    bool running() const { return _running.load(std::memory_order_acquire); }
    Outcome outcome();

private:
    // A lock held for a moment is tried again for up to this long (ms).
    static constexpr int BUSY_MS = 20;

    const std::string _path;
    std::mutex _m; // guards what follows; never held while the thread works
    std::condition_variable _cv;
    bool _asked = false;
    bool _stop = false;
    sqlite3* _conn = nullptr; // the thread's connection, for the interrupt
    Outcome _out;
    std::atomic<bool> _running{false};
    std::thread _thread;

    void run();
    bool stopping();
    // One checkpoint on c (opened first when null); false with the words.
    bool checkpoint(sqlite3*& c, std::string& why);
    void ended(bool ok, const std::string& why);
};
