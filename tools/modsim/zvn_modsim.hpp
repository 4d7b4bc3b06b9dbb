#pragma once
// A ZORVANE radio module as the workbench sees it, for tests and for a
// person running it beside zvnkestra.
//
// ModuleCore is the module itself, driven by received bytes, pin levels,
// the link's line settings and the time the caller passes in (so timed
// rules can be tested on virtual time). Simulator serves it on a
// pseudo-terminal and/or the FTDI simulator socket (ZVN_FTDI_SIM), on a
// thread of its own.
#include "core/sercmd/zvn_sercmd.hpp"
#include "host/serial/ftdi/zvn_ftdi_simproto.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ZVNMODSIM {

// One scripted transmission: delay_ms after the previous one, send bytes.
struct ScriptStep {
    uint32_t delay_ms = 0;
    std::string bytes;
};

// A fixture or script file, one item a line:
//   # comment         ignored, as are blank lines
//   @every <ms>       the pause before each following line (default: interval)
//   @wait <ms>        an extra pause before the next line
//   @frame <hex>      the payload bytes sent as one ASCII frame
//   @loop             the script repeats from the top when it ends
//   anything else     sent as is (e.g. an already framed ":..." line), then CR LF
// A line beginning with '@' is one of these directives; any other, or one with
// words it does not take, is a bad line.
struct Script {
    std::vector<ScriptStep> steps;
    bool loop = false;
};
// false and *err on a bad line.
bool parse_script(const std::string& text, uint32_t interval_ms, Script& out, std::string* err);
bool load_script(const std::string& path, uint32_t interval_ms, Script& out, std::string* err);

// The ASCII frame of a payload: ":" hex bytes, LRC, CR LF.
std::string ascii_frame(const uint8_t* p, size_t n);

// Values of the interactive settings mode.
struct Settings {
    uint32_t app_id = 0x67720102;
    uint32_t device_id = 120;
    uint32_t channel = 18;
    uint32_t baud = 115200;
};

enum class Mode { Reset, Application, Interactive, Bootloader };

class ModuleCore;

// The module's serial bootloader (program pin held while reset is released).
// Without one the module stays silent in bootloader mode.
class IBootloader {
public:
    virtual ~IBootloader() = default;
    virtual void enter(uint32_t now_ms) = 0;
    virtual void on_byte(uint8_t b, uint32_t now_ms, std::string& out) = 0;
    virtual void tick(uint32_t now_ms, std::string& out) = 0;
    // The rate it talks at (38400 at first).
    virtual uint32_t baud() const = 0;
};

class ModuleCore {
public:
    // "+++": each '+' 200 to 1000 ms after the previous one, nothing between.
    static constexpr uint32_t PLUS_GAP_MIN_MS = 200;
    static constexpr uint32_t PLUS_GAP_MAX_MS = 1000;
    // Time from the release of reset to the banner.
    static constexpr uint32_t BOOT_MS = 5;

    struct Options {
        Settings settings;
        Script script;
        uint32_t serial_id = 0x81000001;
        std::string name = "ZORVANE SIM APP V1-00-0";
    };

    explicit ModuleCore(Options o);
    ModuleCore() : ModuleCore(Options{}) {}

    // Power on: the module starts its application.
    void power_on(uint32_t now_ms);
    // Pin levels, true = active (driven low).
    void set_pins(bool reset, bool program, bool aux, uint32_t now_ms);
    // Line settings of the link; bytes cross only when they match the
    // module's (8N1 at its baud), otherwise they are garbled.
    void set_link(uint32_t baud, bool is_8n1 = true);
    void rx(uint8_t b, uint32_t now_ms);
    void tick(uint32_t now_ms);
    // Bytes the module has sent since the last call.
    std::string take_output();

    // Queues text to send in application mode (a test's or a person's).
    void say(const std::string& bytes) { emit(bytes); }
    void set_bootloader(std::unique_ptr<IBootloader> bl) { _bl = std::move(bl); }

    Mode mode() const { return _mode; }
    const Settings& settings() const { return _active; }
    const Settings& saved_settings() const { return _saved; }
    uint32_t link_baud() const { return _link_baud; }
    bool link_matches() const;
    // Bytes received intact, in order.
    const std::string& received() const { return _received; }
    uint32_t garbled_count() const { return _garbled; }
    uint32_t restarts() const { return _restarts; }

    // The ASCII frames the host sends in application mode, one line of text
    // each (the payload's bytes in hex, or the frame as it came and what is
    // wrong with it), kept from log_frames(true) until taken.
    void log_frames(bool on);
    bool logs_frames() const { return _frames_parser != nullptr; }
    std::vector<std::string> take_frames();

private:
    void restart(uint32_t now_ms, bool program, bool aux);
    // Queues s for sending; its UART starts on it start_ms after the latest
    // time given (or once it is free).
    void emit(const std::string& s, double start_ms = 0);
    uint32_t uart_baud() const;
    // Milliseconds after now until the UART is free (negative: idle since).
    double uart_free_in(uint32_t now) const { return _uart_free_ms - double(int32_t(now - _uart_at)); }
    void uart_anchor(uint32_t now);
    void app_rx(uint8_t b, uint32_t now_ms);
    void frame_rx(uint8_t b);
    void enter_interactive();
    void leave_interactive(const char* notice);
    void interactive_rx(uint8_t b, uint32_t now_ms);
    void show_menu();
    void finish_input();

    Options _opt;
    Settings _saved, _active, _edit;
    Mode _mode = Mode::Reset;
    bool _pin_reset = false, _pin_prog = false, _pin_aux = false;
    uint32_t _link_baud = 115200;
    bool _link_8n1 = true;
    std::string _out, _received;
    uint32_t _garbled = 0, _restarts = 0;
    uint32_t _now = 0; // the latest time it was given
    // Its UART sends 10 bits a byte at its baud; the last byte queued leaves
    // _uart_free_ms after _uart_at.
    uint32_t _uart_at = 0;
    double _uart_free_ms = 0;
    // application
    bool _banner_due = false;
    uint32_t _boot_at = 0;
    size_t _step = 0;
    uint32_t _step_from = 0;
    int _plus = 0;
    uint32_t _plus_at = 0;
    // interactive
    char _input_key = 0; // the setting being typed, 0: menu
    std::string _line;
    std::unique_ptr<IBootloader> _bl;
    // frames from the host
    std::unique_ptr<ZVNSERCMD::AsciiParser> _frames_parser;
    std::string _frame_text; // the frame being read, as it came
    std::vector<std::string> _frames;
};

// One direction of the serial line as the simulator paces it: a byte
// crosses 10 bits at the baud after the one before it, and no sooner than it
// was queued (an idle line saves nothing up). At most MAX bytes wait.
class WireQueue {
public:
    static constexpr size_t MAX = 64 * 1024;

    // Queues what fits of the n bytes at p; the count queued.
    size_t push(const char* p, size_t n, uint64_t now_us);
    size_t room() const { return MAX - _q.size(); }
    const std::string& bytes() const { return _q; }
    // How many of the waiting bytes have crossed by now; baud 0: all of them.
    size_t due(uint64_t now_us, uint32_t baud);
    // Microseconds before the last due() that byte k crossed (0 at baud 0).
    uint64_t crossed_ago_us(size_t k, uint32_t baud) const;
    // Microseconds from the last due() until a millisecond's bytes (or all
    // that wait) have crossed; a millisecond while nothing waits or the
    // reader is blocked.
    uint64_t wait_us(uint32_t baud) const;
    // The first n bytes were handed on; blocked: the reader took no more
    // (the line saves nothing up while it waits).
    void pop(size_t n, bool blocked);
    void clear();

private:
    std::string _q;
    double _credit = 0; // bytes that have crossed, not yet handed on
    uint64_t _at_us = 0;
    bool _blocked = false;
};

// Serves a ModuleCore on a pseudo-terminal and/or a Unix socket speaking the
// FTDI simulator protocol (host/serial/ftdi/zvn_ftdi_simproto.hpp).
class Simulator {
public:
    struct Options {
        ModuleCore::Options module;
        // Send no faster than the link's baud rate allows (10 bits a byte).
        bool pace = true;
        // Take what the host sends no faster than that either.
        bool pace_host = false;
        // Milliseconds for the module's timing; default a monotonic clock.
        std::function<uint32_t()> clock;
    };

    explicit Simulator(Options o);
    Simulator() : Simulator(Options{}) {}
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // Opens a pseudo-terminal; its slave's name is pty_name().
    bool open_pty();
    const std::string& pty_name() const { return _pty_name; }
    // Listens on a Unix socket (a stale file there is replaced).
    bool listen(const std::string& path);
    bool start();
    void stop();

    // Runs f on the module under its lock.
    template <class F>
    auto with_core(F&& f) {
        std::lock_guard<std::mutex> lk(_m);
        return f(_core);
    }
    void set_pins(bool reset, bool program, bool aux);
    void say(const std::string& bytes);
    Mode mode();
    std::string received();
    uint32_t link_baud();
    // Every baud rate the link was set to, in order.
    std::vector<uint32_t> baud_changes();
    // The last CBUS byte from the socket client: mask, mode.
    std::pair<uint8_t, uint8_t> cbus();
    bool client_connected();
    // Bytes written to the host so far.
    uint64_t bytes_sent();
    // Bytes waiting to go to the host (the most on either link), and from it.
    size_t waiting_to_host();
    size_t waiting_from_host();

    // The line at the module's end, for a host on virtual time that lets
    // its time pass only while the module has nothing to do.
    struct LineState {
        uint64_t taken = 0;            // bytes taken from the host, intact or not
        uint64_t sent_since_taken = 0; // bytes sent to the host since it last took one
        bool idle = false;             // nothing waits to cross either way
        uint32_t pass_ms = 0;          // the module's time at its latest pass
    };
    LineState line_state();

private:
    void run();
    void link_changed(uint32_t baud, bool is_8n1);
    void handle_client_bytes(const uint8_t* p, size_t n, uint32_t now);
    void drop_client();
    void set_core_pins(bool reset, bool program, bool aux, uint32_t now);
    uint32_t pace_baud(bool paced);
    void deliver_from_host(uint32_t now);
    void send_to_host();

    Options _opt;
    ModuleCore _core;
    std::mutex _m;
    std::thread _thr;
    bool _running = false;
    int _stop_pipe[2] = {-1, -1};
    int _master = -1, _slave = -1;
    std::string _pty_name;
    uint32_t _pty_baud = 0;
    int _listen = -1, _client = -1;
    std::string _sock_path;
    WireQueue _to_pty, _to_sock, _from_host;
    std::string _sock_out; // a framed chunk the socket has not taken whole
    uint32_t _rx_ms = 0;   // when the last byte from the host crossed
    std::vector<uint32_t> _bauds;
    uint8_t _cbus_mask = 0, _cbus_mode = 0;
    uint64_t _sent = 0;
    uint64_t _taken = 0, _sent_at_take = 0;
    uint32_t _pass_ms = 0;
    ZVNFTDI::SimFrameReader _reader;
    uint32_t _sock_baud = 115200;
    bool _sock_8n1 = true;
};

} // namespace ZVNMODSIM
