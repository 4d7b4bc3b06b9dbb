#include "host/linux_term/zvn_linux_console.hpp"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <mutex>

#include "core/utils/zvn_lang.hpp"
#include "core/utils/zvn_utf8.hpp"
#include "host/linux_term/zvn_console_out.hpp"

namespace {

std::mutex s_mode_lock;
std::atomic<bool> s_raw{false};
bool s_tried = false;
struct termios s_saved;

// The code written for a cell: printable characters as they are, control
// codes (C0, DEL, C1) and surrogates as '?', an empty cell as a space.
uint32_t s_cell_code(uint16_t c) {
    if (c == 0) return ' ';
    if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0) || (c >= 0xD800 && c < 0xE000)) return '?';
    return c;
}

void s_put_cup(std::string& out, int row, int col) {
    char b[32];
    int n = std::snprintf(b, sizeof b, "\x1b[%d;%dH", row, col);
    out.append(b, size_t(n));
}

} // namespace

void _zvn_console_enter_raw() {
    std::lock_guard<std::mutex> lk(s_mode_lock);
    if (s_tried) return;
    s_tried = true;
    // Standard input closed or redirected: no raw mode, output still works.
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &s_saved) != 0) return;
    struct termios raw = s_saved;
    cfmakeraw(&raw);
    raw.c_oflag |= OPOST; // LF still starts a new line
    // Reads return at once; the descriptor itself stays blocking, since it is
    // shared with standard output and the shell.
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) s_raw = true;
}

void _zvn_console_forget_first() {
    std::lock_guard<std::mutex> lk(s_mode_lock);
    if (!s_raw) s_tried = false;
}

void ZVNTerm_LinuxConsole::queue_clear() { ZVNCON::console_clear(); }

void ZVNTerm_LinuxConsole::close_term() {
    // No mirror is drawn any more.
    ZVNCON::console_lines_straight();
    // What is still queued was written for the mode in use.
    ZVNCON::console_drain(CLOSE_DRAIN_MS);
    std::lock_guard<std::mutex> lk(s_mode_lock);
    if (!s_raw) return;
    tcsetattr(STDIN_FILENO, TCSANOW, &s_saved);
    s_raw = false;
}

void ZVNTerm_LinuxConsole::restore_mode_now() {
    // s_saved is written once, before s_raw is first set.
    if (s_raw) tcsetattr(STDIN_FILENO, TCSANOW, &s_saved);
}

bool ZVNTerm_LinuxConsole::is_raw() { return s_raw; }

ZVNTerm_LinuxConsole::ZVNTerm_LinuxConsole(uint8_t columns, uint8_t rows) : ITerm(columns, rows) {
    _zvn_console_enter_raw();
}

ZVNTerm_LinuxConsole::~ZVNTerm_LinuxConsole() { close_term(); }

std::string ZVNTerm_LinuxConsole::_render() const {
    std::string out;
    const int nrows = rows();
    uint64_t all = nrows >= 64 ? ~uint64_t(0) : (uint64_t(1) << nrows) - 1;
    uint64_t marks = dirty & all;
    if (marks == 0) return out;
    if (marks == all) out += "\x1b[2J\x1b[H";
    for (int r = 0; r < nrows; r++) {
        if (!(marks & row_bit(r))) continue;
        s_put_cup(out, r + 1, 1);
        const ZVNTERM::GBuffer& l = line(r);
        int n = int(l.length());
        if (n > 1023) n = 1023;
        for (int i = 0; i < n; i++) {
            uint8_t b[3];
            int k = ZVNUTILS::utf8_encode(s_cell_code(l[i].chr), b);
            out.append(reinterpret_cast<const char*>(b), size_t(k));
        }
        out += "\x1b[K"; // what the row held before may have been longer
    }
    s_put_cup(out, cursor_row() + 1, cursor_disp_col() + 1);
    return out;
}

std::string ZVNTerm_LinuxConsole::dropped_line(uint64_t bytes, int lang) {
    char b[160];
    std::snprintf(b, sizeof b,
                  lang == 1 ? "\r\n*** Console output dropped: the terminal did not take %llu bytes.\r\n"
                            : "\r\n*** 端末が受け取らないため、コンソール出力 %llu バイトを破棄しました。\r\n",
                  static_cast<unsigned long long>(bytes));
    return b;
}

void ZVNTerm_LinuxConsole::refresh() {
    // Output the terminal did not take: say so once it takes output again;
    // the mirror's rows that went with it are drawn anew.
    if (const uint64_t lost = ZVNCON::console_take_drained_drops()) {
        const std::string line = dropped_line(lost, ZVN::g_lang);
        if (is_visible()) {
            *this << line.c_str();
            set_dirty_all();
        } else {
            ZVNCON::console_write(line.data(), line.size());
        }
    }
    // Lines for the person go into the rows, each on a row of its own, so
    // that the repaints keep them as long as the module's lines.
    const std::string lines = ZVNCON::console_take_mirror_lines(is_visible());
    if (!lines.empty()) {
        if (cursor_col() != 0 || has_pending()) *this << "\r\n";
        *this << lines.c_str();
    }
    if (!is_visible()) return;
    const std::string out = _render();
    ZVNCON::console_write(out.data(), out.size());
    clear_dirty();
}

int ZVN_GetChar_CONIO::get_a_byte() {
    if (!s_raw) return -1;
    struct pollfd p = {STDIN_FILENO, POLLIN, 0};
    if (poll(&p, 1, 0) != 1 || !(p.revents & POLLIN)) return -1;
    unsigned char c;
    return read(STDIN_FILENO, &c, 1) == 1 ? int(c) : -1;
}
