/*
 * Queues port commands under a lock and carries them out in a later serve() call, so that post()
 * itself does not touch the port. serve() first goes on with a "+++" under way, then takes
 * requests oldest first until the queue is empty or a new "+++" begins. While firmware is being
 * written, post() refuses and serve() drops what is pending, a half-sent "+++" included.
 */
#include "host/sdl2_input/zvn_port_requests.hpp"

#include "core/utils/zvn_sys.hpp"
#include "host/sdl2_input/zvn_serial_log.hpp"
#include "host/serial/zvn_serial.hpp"

namespace ZVNSDL {

Serial2PortOps the_serial2_ops;
PortRequests the_port_requests;

bool Serial2PortOps::is_open() { return Serial2.is_open(); }
void Serial2PortOps::write(const char* data, int length) {
    Serial2.write(reinterpret_cast<const uint8_t*>(data), length);
}
void Serial2PortOps::flush() { Serial2.flush(); }
void Serial2PortOps::set_baud(int baud) { Serial2._set_baudrate(baud); }
void Serial2PortOps::reset_module() {
    if (ResetFn f = reset_fn.load()) f();
}
int Serial2PortOps::entry_count() { return ZVN::SerialPortEntries::snapshot().count; }
bool Serial2PortOps::open_entry(int index) { return Serial2.open_entry(index); }
void Serial2PortOps::close_and_rescan() {
    Serial2.close_port();
    ZVN::SerialPortEntries::rescan();
}

bool PortRequests::post(Kind kind, int arg) {
    if (kind == NONE || prog_running()) return false;
    std::lock_guard<std::mutex> lk(_lock);
    if (_n >= MAX_PENDING) return false;
    _q[_n++] = Req{kind, arg};
    return true;
}

bool PortRequests::idle() {
    std::lock_guard<std::mutex> lk(_lock);
    // A "+++" partly sent has already left the queue, so it has to be counted apart.
    return _n == 0 && _plus_sent == 0;
}

void PortRequests::set_before_change(BeforeChange fn, void* user) {
    _before = fn;
    _before_user = user;
}

void PortRequests::clear_before_change(void* user) {
    // A holder that was replaced meanwhile must not remove the newer holder's hook.
    if (_before_user == user) set_before_change(nullptr, nullptr);
}

void PortRequests::before_change(PortOps& ops) {
    if (_before && ops.is_open()) _before(_before_user);
}

void PortRequests::serve(bool prog_running, PortOps& ops) {
    std::lock_guard<std::mutex> lk(_lock);
    if (prog_running) {
        _n = 0;
        _plus_sent = 0;
        return;
    }
    const uint32_t now = ZVNSYS::u32GetTick_ms();
    // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFF00 to
    // 0x00000064 it is 356, still under 400.
    if (_plus_sent) {
        // The rest of "+++": nothing else goes out inside the guard times.
        if (now - _plus_tick < PLUS_GUARD_MS) return;
        if (!ops.is_open()) {
            _plus_sent = 0;
        } else {
            ops.write("+", 1);
            _plus_tick = now;
            // The count goes 1, 2 and back to 0 with the third sign, which frees the queue from
            // the next pass on.
            if (++_plus_sent == 3) _plus_sent = 0;
            return;
        }
    }
    while (_n > 0) {
        const Req r = _q[0];
        for (int i = 1; i < _n; i++) _q[i - 1] = _q[i];
        _n--;
        switch (r.kind) {
        case PLUS3:
            if (ops.is_open()) {
                ops.write("+", 1);
                _plus_sent = 1;
                _plus_tick = now;
                return; // the other two follow in later passes
            }
            break;
        case RESET:
            if (ops.is_open()) {
                ops.flush();
                ops.set_baud(RESET_BAUD);
                ZVNSYS::Sleep_ms(RESET_WAIT_MS);
                ops.reset_module();
            }
            break;
        case OPEN_ENTRY:
            // The list may have changed since the request was posted, so the index is checked
            // against its present length.
            if (r.arg >= 0 && r.arg < ops.entry_count()) {
                before_change(ops);
                ops.open_entry(r.arg);
                _changed = true;
            }
            break;
        case CLOSE_RESCAN:
            before_change(ops);
            ops.close_and_rescan();
            _changed = true;
            break;
        case NONE: break;
        }
    }
}

} // namespace ZVNSDL
