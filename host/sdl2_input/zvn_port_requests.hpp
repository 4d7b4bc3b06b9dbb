#pragma once
// Alt-key commands that touch the port, the pins or the port list, handed
// from the window to the next application pass and refused while firmware
// is being written.
#include <cstdint>
#include <atomic>
#include <mutex>

namespace ZVNSDL {

// What the requests do to the port; the default works on Serial2 and the
// port list.
class PortOps {
public:
    virtual ~PortOps() = default;
    virtual bool is_open() = 0;
    virtual void write(const char* data, int length) = 0;
    virtual void flush() = 0;
    virtual void set_baud(int baud) = 0;
    virtual void reset_module() = 0;
    virtual int entry_count() = 0;
    virtual bool open_entry(int index) = 0;
    virtual void close_and_rescan() = 0;
};

class Serial2PortOps : public PortOps {
public:
    // The bootloader transport's reset (back to the normal rate, reset
    // pulse); set by start-up.
    using ResetFn = void (*)();
    std::atomic<ResetFn> reset_fn{nullptr};

    bool is_open() override;
    void write(const char* data, int length) override;
    void flush() override;
    void set_baud(int baud) override;
    void reset_module() override;
    int entry_count() override;
    bool open_entry(int index) override;
    void close_and_rescan() override;
};
extern Serial2PortOps the_serial2_ops;

class PortRequests {
public:
    enum Kind : uint8_t { NONE = 0, RESET, OPEN_ENTRY, CLOSE_RESCAN, PLUS3 };
    static constexpr int MAX_PENDING = 8;
    static constexpr uint32_t PLUS_GUARD_MS = 400;
    static constexpr int RESET_BAUD = 115200;
    static constexpr int RESET_WAIT_MS = 10;

    // Main thread: false when refused (firmware being written, or full).
    bool post(Kind kind, int arg = 0);
    // Application pass (not while firmware is written: then every pending
    // request is dropped).
    void serve(bool prog_running, PortOps& ops);
    // Main thread: true once after a request changed the port or the list.
    bool take_changed() { return _changed.exchange(false); }
    bool idle();

    // Called by serve() on the still-open port before a request closes it
    // or opens a list entry: an app that holds the module in a state only
    // that port can end (the writer, its bootloader) ends it there. One
    // holder at a time; set and cleared on the application pass only.
    using BeforeChange = void (*)(void* user);
    void set_before_change(BeforeChange fn, void* user);
    // Clears the hook when user is the one that set it.
    void clear_before_change(void* user);

private:
    struct Req {
        Kind kind;
        int arg;
    };
    std::mutex _lock;
    Req _q[MAX_PENDING] = {};
    int _n = 0;
    // "+" "+" "+" with the guard time between, spread over passes.
    int _plus_sent = 0;
    uint32_t _plus_tick = 0;
    std::atomic<bool> _changed{false};
    BeforeChange _before = nullptr;
    void* _before_user = nullptr;
    void before_change(PortOps& ops);
};
extern PortRequests the_port_requests;

} // namespace ZVNSDL
