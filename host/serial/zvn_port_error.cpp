/*
 * Turns the ways a serial port can fail into a pair of lines, one saying what happened and one
 * saying what to do, in English when lang is 1 and in Japanese otherwise. Code that opens a port
 * classes its errno with open_error_of_errno and stores the class in a record, which the matching
 * words function later turns into text. Where a record or count can say that nothing happened, the
 * pair comes back empty and say_on_console prints nothing. The functions keep no state of their
 * own and share only the small text helpers.
 */
#include "host/serial/zvn_port_error.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "host/linux_term/zvn_console_out.hpp"
#include "host/serial/zvn_serial.hpp"

namespace ZVN {

// Errno 0 gives NONE, which SerialFtdi::_open reads as no reason known. ECONNREFUSED is no result
// of opening a tty; it is classed here because that method also passes in the errno left by its
// backend.
PortOpenError open_error_of_errno(int e, bool at_line) {
    switch (e) {
    case 0: return PortOpenError::NONE;
    case ENOENT:
    case ENODEV:
    case ENXIO:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
    case ECONNREFUSED: return PortOpenError::NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS: return PortOpenError::PERMISSION;
    case EBUSY: return PortOpenError::BUSY;
    case ENOTTY:
    case EISDIR: return PortOpenError::NOT_A_TERMINAL;
    // tcgetattr may answer EINVAL for a descriptor that is no terminal. From open or tcsetattr the
    // same code says nothing about the kind of device, so it stays OTHER there.
    case EINVAL: return at_line ? PortOpenError::NOT_A_TERMINAL : PortOpenError::OTHER;
    default: return PortOpenError::OTHER;
    }
}

namespace {

// Takes strings only, so callers turn numbers into text first. A format with a single %s leaves b
// unused, and a result longer than 255 bytes is cut.
std::string fmt(const char* f, const char* a, const char* b = "") {
    char buf[256];
    std::snprintf(buf, sizeof buf, f, a, b);
    return buf;
}

// " (the errno's text)", or nothing when none is known.
std::string because(int err) { return err ? std::string(" (") + std::strerror(err) + ")" : std::string(); }

// The manual's section on connecting a module installs the rule (the port
// screen's status line holds 106 cells).
const char* const UDEV_TODO[2] = {
    "説明書「モジュールの接続」の udev ルール scripts/99-zvn-ftdi.rules を入れ、アダプタを挿し直してください。",
    "Install the udev rule scripts/99-zvn-ftdi.rules (manual: Connecting a module), then replug the adapter."};

} // namespace

PortWords port_open_words(const PortOpenFailure& f, int lang) {
    // Also the index into UDEV_TODO, where 0 is Japanese and 1 is English.
    const int en = lang == 1;
    const char* n = f.name;
    switch (f.code) {
    case PortOpenError::NONE: return {};
    case PortOpenError::NOT_FOUND:
        // A name missing from the port list comes with err 0, so the second %s is empty and the
        // sentence ends right after "found". With an errno, its text follows in brackets.
        return {fmt(en ? "Serial port %s was not found%s." : "シリアルポート %s が見つかりません%s。", n,
                    because(f.err).c_str()),
                en ? "Plug the adapter in, then press Alt+0 to list the ports again."
                   : "アダプタを接続してから Alt+0 でポートを再検索してください。"};
    case PortOpenError::PERMISSION:
        // The remedy depends on the device: a tty needs membership of a group, an adapter needs
        // the udev rule.
        return {fmt(en ? "Serial port %s: permission denied, this account may not open it."
                       : "シリアルポート %s: アクセス権がありません (このアカウントでは開けません)。",
                    n),
                f.tty ? (en ? "Add your account to the dialout group (sudo usermod -aG dialout $USER), log in again."
                            : "アカウントを dialout グループに加え (sudo usermod -aG dialout $USER)、ログインし直してください。")
                      : UDEV_TODO[en]};
    case PortOpenError::BUSY:
        return {fmt(en ? "Serial port %s is busy: another program has it open."
                       : "シリアルポート %s は使用中です (他のプログラムが開いています)。",
                    n),
                en ? "Close that program (a terminal program, ModemManager), then choose the port again."
                   : "そのプログラム (端末ソフト, ModemManager) を終了してから、もう一度選んでください。"};
    case PortOpenError::NOT_A_TERMINAL:
        return {fmt(en ? "%s is not a serial port: not a terminal%s." : "%s はシリアルポートではありません: 端末ではない%s。",
                    n, because(f.err).c_str()),
                fmt(en ? "Check that %s names a serial device (a board UART or a USB serial adapter)."
                       : "%s がシリアルデバイス (ボードの UART, USB シリアル) か確認してください。",
                    n)};
    case PortOpenError::ADAPTER: {
        char st[32];
        std::snprintf(st, sizeof st, "%u", unsigned(f.status));
        return {fmt(en ? "Adapter %s did not open: adapter error, D2XX status %s." : "アダプタ %s を開けません: D2XX status %s。",
                    n, st) ,
                en ? "Unplug the adapter, plug it in again, then choose it again."
                   : "アダプタを抜き挿ししてから、もう一度選んでください。"};
    }
    case PortOpenError::OTHER: break;
    }
    return {fmt(en ? "Serial port %s cannot be opened%s." : "シリアルポート %s を開けません%s。", n, because(f.err).c_str()),
            en ? "Check the device and its cable, then choose the port again."
               : "デバイスとケーブルを確認してから、もう一度選んでください。"};
}

PortWords port_lost_words(const LostPort& lost, int lang) {
    const int en = lang == 1;
    char why[96];
    // The stall is tested first because it comes with reason 0, which would otherwise read as a
    // hang-up on a tty or as status 0 on an adapter. Kind 0 is taken as a tty, whose reason is an
    // errno; for other kinds the reason is a D2XX status.
    if (lost.stalled)
        std::snprintf(why, sizeof why, "%s", en ? "it stopped taking data" : "データを受け取らなくなりました");
    else if (lost.kind != 0)
        std::snprintf(why, sizeof why, en ? "adapter error, D2XX status %d" : "アダプタのエラー D2XX status %d", lost.reason);
    else if (lost.reason == 0)
        std::snprintf(why, sizeof why, "%s", en ? "line hung up" : "回線切断");
    else
        std::snprintf(why, sizeof why, "%s", std::strerror(lost.reason));
    return {fmt(en ? "Serial port %s lost (%s): closed." : "シリアルポート %s が失われました (%s)。閉じました。", lost.name, why),
            en ? "Reconnect it, then open it again with Alt+1..8 or Select SERIAL port."
               : "接続し直してから Alt+1..8 かシリアルポート選択で開いてください。"};
}

PortWords dropped_output_words(const DroppedOutput& d, int lang) {
    if (d.bytes == 0) return {};
    const int en = lang == 1;
    char n[24];
    std::snprintf(n, sizeof n, "%llu", static_cast<unsigned long long>(d.bytes));
    return {fmt(en ? "Serial port %s did not take %s bytes in time: they were not sent."
                   : "シリアルポート %s が %s バイトを受け取らなかったため、送信していません。",
                d.name, n),
            en ? "Check the module and its cable, then send them again."
               : "モジュールとケーブルを確認してから、もう一度送ってください。"};
}

PortWords unreadable_adapters_words(int count, int lang) {
    if (count <= 0) return {};
    const int en = lang == 1;
    char n[16];
    std::snprintf(n, sizeof n, "%d", count);
    return {fmt(en ? "%s FTDI adapter(s) connected but not listed: this account may not read them."
                   : "FTDI アダプタ %s 台が接続されていますが、このアカウントでは読めないため一覧にありません。",
                n),
            UDEV_TODO[en]};
}

PortWords sim_socket_words(const ZVNFTDI::SimSocketFault& f, int lang) {
    if (f.err == 0) return {};
    const int en = lang == 1;
    std::string path = f.path;
    // The cast matters where char is signed: bytes of a UTF-8 path from 0x80 up would be negative,
    // count as less than 0x20 and turn into '?'. With it they are kept, and only control bytes are
    // replaced.
    for (char& c : path)
        if (uint8_t(c) < 0x20 || c == 0x7F) c = '?';
    return {fmt(en ? "The simulator's socket %s could not be reached%s." : "シミュレータのソケット %s に接続できません%s。",
                path.c_str(), because(f.err).c_str()),
            en ? "Start the simulator on it (zvnmodsim --socket), or fix ZVN_FTDI_SIM; then press Alt+0."
               : "そこでシミュレータを起動するか (zvnmodsim --socket)、ZVN_FTDI_SIM を直して Alt+0 を押してください。"};
}

PortWords refused_baud_words(const RefusedBaud& r, int lang) {
    if (r.baud == 0) return {};
    const int en = lang == 1;
    std::string rates;
    const size_t n = std::size(SerialTermios::RATES);
    for (size_t i = 0; i < n; i++) {
        // The separator goes before each rate but the first. Three rates A, B and C read "A, B or
        // C" in English and "A, B, C" in Japanese.
        if (i) rates += en && i + 1 == n ? " or " : ", ";
        rates += std::to_string(SerialTermios::RATES[i].baud);
    }
    char had[48];
    // running is 0 when the present rate is not known, so a phrase takes the place of the number.
    if (r.running) std::snprintf(had, sizeof had, en ? "%d bps" : "%d bps のまま", r.running);
    else std::snprintf(had, sizeof had, "%s", en ? "the rate it had" : "元のボーレートのまま");
    char what[192];
    std::snprintf(what, sizeof what,
                  en ? "Serial port %s cannot run at %d bps: it stays at %s."
                     : "シリアルポート %s は %d bps に設定できないため、%sです。",
                  r.name, r.baud, had);
    return {what, fmt(en ? "A board UART takes %s bps: set Baud Rate (BAU) to one of them."
                         : "ボードの UART で使えるボーレートは %s bps です。設定のボーレート (BAU) をそのいずれかにしてください。",
                      rates.c_str())};
}

void say_on_console(const PortWords& w) {
    // An empty what is how the functions above say that there is nothing to report; without this
    // test two bare "*** " lines would appear.
    if (w.what.empty()) return;
    ZVNCON::console_line("*** " + w.what);
    ZVNCON::console_line("*** " + w.todo);
}

} // namespace ZVN
