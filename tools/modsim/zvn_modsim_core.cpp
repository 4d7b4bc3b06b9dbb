// The simulated module: application mode, interactive settings mode, pins.
#include "tools/modsim/zvn_modsim.hpp"

#include "core/sercmd/zvn_sercmd.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdarg>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace ZVNMODSIM {

namespace {

class StringSink : public ZVN::IStreamOut {
public:
    std::string s;
    ZVN::IStreamOut& operator()(char c) override {
        s.push_back(c);
        return *this;
    }
};

std::string fmt(const char* f, ...) {
    char buf[256];
    va_list ap;
    va_start(ap, f);
    std::vsnprintf(buf, sizeof buf, f, ap);
    va_end(ap);
    return buf;
}

// Refuses empty text, trailing characters and anything over ten characters, the length of
// 4294967295. v keeps its old value on failure.
bool parse_uint(const std::string& s, int base, uint32_t& v) {
    if (s.empty() || s.size() > 10) return false;
    char* end = nullptr;
    unsigned long x = std::strtoul(s.c_str(), &end, base);
    if (*end || x > 0xFFFFFFFFul) return false;
    v = uint32_t(x);
    return true;
}

// Blanks go first, so "01 AB" and "01AB" give the same two bytes. An odd number of digits, no
// digits or any other character fails and leaves out untouched.
bool hex_bytes(const std::string& s, std::string& out) {
    std::string h;
    for (char c : s)
        if (c != ' ' && c != '\t') h.push_back(c);
    if (h.empty() || h.size() % 2) return false;
    std::vector<uint8_t> p;
    for (size_t i = 0; i < h.size(); i += 2) {
        uint32_t v = 0;
        if (!std::isxdigit(uint8_t(h[i])) || !std::isxdigit(uint8_t(h[i + 1]))) return false;
        parse_uint(h.substr(i, 2), 16, v);
        p.push_back(uint8_t(v));
    }
    out = ascii_frame(p.data(), p.size());
    return true;
}

const uint32_t kBauds[] = {9600, 19200, 38400, 57600, 115200, 230400};

// The longest payload a logged frame may have.
constexpr uint32_t kFramePayloadMax = 1024;

} // namespace

std::string ascii_frame(const uint8_t* p, size_t n) {
    StringSink s;
    ZVNSERCMD::AsciiParser::s_vOutput(p, uint32_t(n), s);
    return s.s;
}

// Turns each plain line into a step ending in CR LF. A step's pause is the current interval plus
// all @wait values since the last step: with an interval of 1000, two lines of @wait 500 make the
// next step wait 2000 and the one after it 1000 again. On a parse error out keeps the steps read
// so far.
bool parse_script(const std::string& text, uint32_t interval_ms, Script& out, std::string* err) {
    out = Script{};
    std::istringstream in(text);
    std::string line;
    uint32_t every = interval_ms, extra = 0;
    int no = 0;
    auto fail = [&](const char* what) {
        if (err) *err = fmt("line %d: %s", no, what);
        return false;
    };
    while (std::getline(in, line)) {
        ++no;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        if (line[0] != '@') {
            out.steps.push_back({every + extra, line + "\r\n"});
            extra = 0;
            continue;
        }
        std::string word = line.substr(1, line.find(' ') == std::string::npos ? std::string::npos : line.find(' ') - 1);
        std::string arg = line.find(' ') == std::string::npos ? "" : line.substr(line.find(' ') + 1);
        uint32_t v = 0;
        if (word == "every") {
            if (!parse_uint(arg, 10, v)) return fail("@every needs milliseconds");
            // Holds for the steps that follow; those already stored keep their pause.
            every = v;
        } else if (word == "wait") {
            if (!parse_uint(arg, 10, v)) return fail("@wait needs milliseconds");
            extra += v;
        } else if (word == "frame") {
            std::string f;
            if (!hex_bytes(arg, f)) return fail("@frame needs hex bytes");
            out.steps.push_back({every + extra, f});
            extra = 0;
        } else if (word == "loop") {
            if (!arg.empty()) return fail("@loop takes nothing after it");
            // Applies to the whole script, wherever the line stands.
            out.loop = true;
        } else {
            return fail("unknown directive");
        }
    }
    return true;
}

bool load_script(const std::string& path, uint32_t interval_ms, Script& out, std::string* err) {
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        if (err) *err = "cannot open " + path;
        return false;
    }
    std::stringstream ss;
    ss << f.rdbuf();
    return parse_script(ss.str(), interval_ms, out, err);
}

// Three copies of the settings: the menu changes _edit, its S key copies that to _saved, and
// restart copies _saved to _active, which the UART rate and the banner use. A new baud rate
// therefore takes effect only after a restart.
ModuleCore::ModuleCore(Options o)
    : _opt(std::move(o)), _saved(_opt.settings), _active(_saved), _edit(_saved) {}

void ModuleCore::power_on(uint32_t now_ms) {
    _now = now_ms;
    _uart_at = now_ms;
    _uart_free_ms = 0;
    _pin_reset = _pin_prog = _pin_aux = false;
    restart(now_ms, false, false);
}

// Works on the edges of reset. The other two pins choose the mode only at the moment reset is
// released; a change at another time is just recorded.
void ModuleCore::set_pins(bool reset, bool program, bool aux, uint32_t now_ms) {
    _now = now_ms;
    bool was = _pin_reset;
    _pin_reset = reset;
    _pin_prog = program;
    _pin_aux = aux;
    if (reset && !was) {
        _mode = Mode::Reset;
        _banner_due = false;
        // Held in reset, the UART stops sending.
        _uart_at = now_ms;
        _uart_free_ms = 0;
    } else if (!reset && was) {
        restart(now_ms, program, aux);
    }
}

// Begins the module's run again from _saved, dropping unsaved edits, half-typed input and a
// half-received frame. program wins over aux when both are set, and the bootloader path returns
// before a banner is scheduled.
void ModuleCore::restart(uint32_t now_ms, bool program, bool aux) {
    ++_restarts;
    _active = _saved;
    _edit = _saved;
    _plus = 0;
    _input_key = 0;
    _line.clear();
    _step = 0;
    if (_frames_parser) _frames_parser->reinit();
    _frame_text.clear();
    if (program) {
        _mode = Mode::Bootloader;
        if (_bl) _bl->enter(now_ms);
        return;
    }
    _mode = aux ? Mode::Interactive : Mode::Application;
    // tick prints the banner or the menu once BOOT_MS has passed, and the script waits for that
    // too.
    _banner_due = true;
    _boot_at = now_ms + BOOT_MS;
}

void ModuleCore::set_link(uint32_t baud, bool is_8n1) {
    _link_baud = baud;
    _link_8n1 = is_8n1;
}

uint32_t ModuleCore::uart_baud() const { return (_mode == Mode::Bootloader && _bl) ? _bl->baud() : _active.baud; }

bool ModuleCore::link_matches() const { return _link_8n1 && _link_baud == uart_baud(); }

// _uart_free_ms is relative to _uart_at, so both move together here; afterwards it says how many
// milliseconds from now the UART falls idle, negative if it already has.
void ModuleCore::uart_anchor(uint32_t now) {
    // A schedule looks back no further than the 32-bit clock compares.
    _uart_free_ms = std::max(uart_free_in(now), double(INT32_MIN));
    _uart_at = now;
}

// start_ms counts from now, like the anchored _uart_free_ms, and the text starts at the later of
// the two. A byte takes ten bits on the line, so 96 bytes at 9600 baud keep the UART busy for 100
// ms. The bytes join _out at once; only the schedule moves. On a mismatched link each byte is
// replaced, 'A' (0x41) becoming 0x94.
void ModuleCore::emit(const std::string& s, double start_ms) {
    if (_mode == Mode::Reset) return;
    uart_anchor(_now);
    // A rate of 0 would divide by zero below.
    const uint32_t baud = uart_baud() ? uart_baud() : 115200;
    _uart_free_ms = std::max(start_ms, _uart_free_ms) + double(s.size()) * 10000.0 / double(baud);
    if (link_matches()) {
        _out += s;
        return;
    }
    // What a UART at another rate makes of it.
    for (char c : s) _out.push_back(char(0x80 | (uint8_t(c) ^ 0x55)));
}

std::string ModuleCore::take_output() {
    std::string o;
    o.swap(_out);
    return o;
}

void ModuleCore::rx(uint8_t b, uint32_t now_ms) {
    _now = now_ms;
    if (_mode == Mode::Reset) return;
    if (!link_matches()) {
        ++_garbled;
        return;
    }
    _received.push_back(char(b));
    switch (_mode) {
    case Mode::Application: app_rx(b, now_ms); break;
    case Mode::Interactive: interactive_rx(b, now_ms); break;
    case Mode::Bootloader:
        if (_bl) {
            std::string o;
            _bl->on_byte(b, now_ms, o);
            emit(o);
        }
        break;
    case Mode::Reset: break;
    }
}

// Counts a '+' towards "+++"; true on the third.
static bool count_plus(uint8_t b, uint32_t now, int& plus, uint32_t& at) {
    if (b != '+') {
        plus = 0;
        return false;
    }
    // Unsigned subtraction keeps the gap right when the clock wraps. A '+' that comes too soon or
    // too late after the last one counts as a new first one.
    uint32_t gap = now - at;
    if (plus > 0 && gap >= ModuleCore::PLUS_GAP_MIN_MS && gap <= ModuleCore::PLUS_GAP_MAX_MS)
        ++plus;
    else
        plus = 1;
    at = now;
    if (plus < 3) return false;
    plus = 0;
    return true;
}

void ModuleCore::app_rx(uint8_t b, uint32_t now_ms) {
    if (_frames_parser) frame_rx(b);
    // The echo precedes the mode change, so the third '+' is seen before the menu.
    emit(std::string(1, char(b)));
    if (count_plus(b, now_ms, _plus, _plus_at)) enter_interactive();
}

// A call that changes nothing keeps the parser and the log; a real change discards the partial
// text and the frames not yet taken.
void ModuleCore::log_frames(bool on) {
    if (on == logs_frames()) return;
    _frames_parser = on ? std::make_unique<ZVNSERCMD::AsciiParser>(kFramePayloadMax) : nullptr;
    _frame_text.clear();
    _frames.clear();
}

std::vector<std::string> ModuleCore::take_frames() {
    std::vector<std::string> f;
    f.swap(_frames);
    return f;
}

// Collects the raw text beside the parser, since a failed frame is logged as it was received and a
// good one as its payload in hex, such as "01 AB". States with the top bit set end a frame; the
// others, idle aside, go on collecting.
void ModuleCore::frame_rx(uint8_t b) {
    const uint8_t st = _frames_parser->_u8Parse(b);
    if (st == ZVNSERCMD::E_ST_IDLE) {
        _frame_text.clear();
        return;
    }
    // Stops the text at 2052 characters, so a frame that does not end cannot grow it further.
    if (_frame_text.size() < 2 * kFramePayloadMax + 4 && b != '\r' && b != '\n') _frame_text.push_back(char(b));
    if (!(st & 0x80)) return;
    std::string line;
    if (st == ZVNSERCMD::E_ST_COMPLETE) {
        const ZVNSERCMD::Payload& p = _frames_parser->get_payload();
        for (uint32_t i = 0; i < p.length(); i++) line += fmt(i ? " %02X" : "%02X", p[int(i)]);
        if (b == 'X') line += " (no checksum)";
    } else {
        line = _frame_text + (st == ZVNSERCMD::E_ST_CHECKSUM ? " (wrong checksum)" : " (broken)");
    }
    _frames.push_back(line);
    _frame_text.clear();
}

// Reached by the third '+' or, after a restart with aux set, from tick. Editing starts from
// _saved, so changes left unsaved on an earlier visit are gone.
void ModuleCore::enter_interactive() {
    _mode = Mode::Interactive;
    _edit = _saved;
    _input_key = 0;
    emit("\r\n!INF ENTERING CONFIG MODE\r\n");
    show_menu();
}

// The script's position is kept, so tick goes on with the step it had reached.
void ModuleCore::leave_interactive(const char* notice) {
    emit(std::string("\r\n") + notice + "\r\n");
    _mode = Mode::Application;
    _input_key = 0;
}

void ModuleCore::show_menu() {
    emit(fmt("\r\n--- CONFIG/%s/SID=0x%08X ---\r\n", _opt.name.c_str(), _opt.serial_id));
    emit(fmt(" a: set Application ID (0x%08X)\r\n", _edit.app_id));
    emit(fmt(" i: set Device ID (%u=0x%02X)\r\n", _edit.device_id, _edit.device_id));
    emit(fmt(" c: set Channel (%u)\r\n", _edit.channel));
    emit(fmt(" b: set UART baud (%u)\r\n", _edit.baud));
    emit(" [ S: save | R: reset | X: exit ]\r\n");
}

// Has two states. With _input_key set, bytes go into _line until Enter or Escape, and '+' is
// ordinary text; otherwise a byte is a menu key or part of the "+++" that leaves the menu.
void ModuleCore::interactive_rx(uint8_t b, uint32_t now_ms) {
    if (_input_key) {
        if (b == '\r' || b == '\n') {
            finish_input();
        } else if (b == 0x1B) {
            _input_key = 0;
            emit("\r\n");
            show_menu();
        } else if (b == 0x08 || b == 0x7F) {
            if (!_line.empty()) {
                _line.pop_back();
                emit("\b \b");
            }
        } else if (b >= 0x20 && b < 0x7F && _line.size() < 32) {
            _line.push_back(char(b));
            emit(std::string(1, char(b)));
        }
        return;
    }
    if (count_plus(b, now_ms, _plus, _plus_at)) {
        leave_interactive("!INF EXIT INTERACTIVE MODE.");
        return;
    }
    const char* prompt = nullptr;
    switch (b) {
    case 'a': prompt = "Input Application ID (HEX:32bit): "; break;
    case 'i': prompt = "Input Device ID (1-100,120): "; break;
    case 'c': prompt = "Input Channel (11-26): "; break;
    case 'b': prompt = "Input UART baud (9600-230400): "; break;
    case 'S':
        _saved = _edit;
        emit("\r\n!INF SAVE COMPLETE. APPLIED AT RESET.\r\n");
        show_menu();
        return;
    case 'R':
        emit("\r\n!INF RESET SYSTEM.\r\n");
        // Goes to application mode whatever the aux and program pins say.
        restart(now_ms, false, false);
        return;
    case 'X': leave_interactive("!INF EXIT INTERACTIVE MODE."); return;
    case '\r':
    case '\n': show_menu(); return;
    default: return;
    }
    _input_key = char(b);
    _line.clear();
    emit(std::string("\r\n") + prompt);
}

// An empty line keeps the old value and counts as valid. A bad value changes nothing either, but
// prints an error; both paths clear the input state and show the menu again.
void ModuleCore::finish_input() {
    uint32_t v = 0;
    bool ok = true;
    if (!_line.empty()) {
        std::string s = _line;
        switch (_input_key) {
        case 'a':
            if (s.rfind("0x", 0) == 0 || s.rfind("0X", 0) == 0) s = s.substr(2);
            // strtoul would also take a sign or leading blanks, so the digits are checked first. A
            // bare "0x" leaves an empty string, which parse_uint refuses.
            ok = s.size() <= 8 && s.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos &&
                 parse_uint(s, 16, v);
            if (ok) _edit.app_id = v;
            break;
        case 'i':
            ok = s.find_first_not_of("0123456789") == std::string::npos && parse_uint(s, 10, v) &&
                 ((v >= 1 && v <= 100) || v == 120);
            if (ok) _edit.device_id = v;
            break;
        case 'c':
            ok = s.find_first_not_of("0123456789") == std::string::npos && parse_uint(s, 10, v) && v >= 11 &&
                 v <= 26;
            if (ok) _edit.channel = v;
            break;
        case 'b':
            ok = s.find_first_not_of("0123456789") == std::string::npos && parse_uint(s, 10, v);
            if (ok) {
                ok = false;
                for (uint32_t r : kBauds) ok = ok || r == v;
            }
            if (ok) _edit.baud = v;
            break;
        }
    }
    _input_key = 0;
    _line.clear();
    emit(ok ? "\r\n" : "\r\n!ERR INVALID VALUE\r\n");
    show_menu();
}

void ModuleCore::tick(uint32_t now_ms) {
    _now = now_ms;
    // The signed difference stays right when the 32-bit clock wraps.
    if (_banner_due && int32_t(now_ms - _boot_at) >= 0) {
        _banner_due = false;
        if (_mode == Mode::Application) {
            emit(fmt("!INF %s, SID=0x%08X, LID=0x%02X\r\n", _opt.name.c_str(), _opt.serial_id,
                     _active.device_id));
            _step = 0;
            _step_from = now_ms;
        } else if (_mode == Mode::Interactive) {
            enter_interactive();
        }
    }
    if (_mode == Mode::Application && !_banner_due) {
        const auto& st = _opt.script.steps;
        // A due line waits for the UART to finish what it is sending, and
        // the next one's pause counts from when it started. Every line keeps
        // the UART busy a while, so this ends; a tick long after the last
        // sends at most 64 KiB.
        uart_anchor(now_ms);
        for (size_t sent = 0; sent < 64 * 1024 && _step < st.size();) {
            // Milliseconds from now, negative when late. With _step_from at 1000, a pause of 1000
            // and a tick at 2005, due is -5; if the UART has been idle longer, the line is booked
            // as started at -5 and _step_from becomes 2000, so late ticks do not add up.
            const double due = double(int32_t(_step_from + st[_step].delay_ms - now_ms));
            const double start = std::max(due, _uart_free_ms);
            if (start > 0) break;
            emit(st[_step].bytes, start);
            // Counting at least 1 ends the loop even for steps without bytes.
            sent += std::max<size_t>(1, st[_step].bytes.size());
            _step_from = now_ms + uint32_t(int32_t(std::floor(start)));
            if (++_step == st.size() && _opt.script.loop) _step = 0;
        }
    }
    if (_mode == Mode::Bootloader && _bl) {
        std::string o;
        _bl->tick(now_ms, o);
        emit(o);
    }
}

} // namespace ZVNMODSIM
