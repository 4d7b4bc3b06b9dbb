#pragma once
// Fixed rings: FixedQueue (indexed from either end) and InputQueue (drops the
// oldest element when full, optionally locked).
#include <cstdint>
#include <memory>
#include <mutex>

namespace ZVNUTILS {

template <typename T, bool LOCK>
class FixedQueue {
public:
    std::unique_ptr<T[]> _ring;
    uint16_t _idx_w = 0;
    uint16_t _idx_r = 0;
    uint16_t _count = 0;
    uint16_t _cap = 0;
    std::mutex _lock;
    // Removals so far (pops and drops): identifies the current front element.
    uint32_t _removed = 0;

    FixedQueue() = default;
    explicit FixedQueue(uint16_t cap) { setup(cap); }

    void setup(uint16_t cap) {
        _ring.reset(cap ? new T[cap]() : nullptr);
        _cap = cap;
        _idx_w = _idx_r = _count = 0;
        _removed = 0;
    }

    uint16_t count() const { return _count; }
    uint16_t size() const { return _count; }
    uint16_t capacity() const { return _cap; }
    bool empty() const { return _count == 0; }
    bool full() const { return _count >= _cap; }

    // Callers check that the queue is not full first.
    void _push(const T& v) {
        _ring[_idx_w] = v;
        _idx_w = uint16_t(_idx_w + 1 == _cap ? 0 : _idx_w + 1);
        _count++;
    }

    // i >= 0: i-th oldest; i < 0: counted back from the newest (-1 newest).
    T& _at(int i) {
        int s;
        if (i >= 0) {
            s = _idx_r + i;
            if (s >= _cap) s -= _cap;
        } else {
            s = _idx_w + i;
            if (s < 0) s += _cap;
        }
        return _ring[s];
    }

    void _drop_front() {
        _ring[_idx_r] = T{};
        _idx_r = uint16_t(_idx_r + 1 == _cap ? 0 : _idx_r + 1);
        _count--;
        _removed++;
    }

    void clear() {
        while (_count) _drop_front();
    }
};

template <typename T, bool LOCK>
class InputQueue {
    std::unique_ptr<FixedQueue<T, LOCK>> _q;

    struct Guard {
        std::mutex* m;
        explicit Guard(std::mutex& mx) : m(LOCK ? &mx : nullptr) { if (m) m->lock(); }
        ~Guard() { if (m) m->unlock(); }
    };

public:
    explicit InputQueue(uint16_t cap) : _q(std::make_unique<FixedQueue<T, LOCK>>(cap)) {}

    // Replaces the ring with a new one; contents are lost. Only while no
    // other thread uses the queue.
    void recreate(uint16_t cap) { _q = std::make_unique<FixedQueue<T, LOCK>>(cap); }

    void push(const T& v) {
        Guard g(_q->_lock);
        if (_q->_cap == 0) return;
        if (_q->_count == _q->_cap) _q->_drop_front();
        if (_q->_count < _q->_cap) _q->_push(v);
    }

    // The oldest element (0-255 for bytes), or -1 when empty.
    int pop_front() {
        Guard g(_q->_lock);
        if (_q->_count == 0) return -1;
        T v = _q->_ring[_q->_idx_r];
        _q->_drop_front();
        return int(v);
    }

    // The oldest element; only called when not empty.
    T front() {
        Guard g(_q->_lock);
        return _q->_ring[_q->_idx_r];
    }

    // Looks at the front: returns false when empty, else the element and a
    // ticket that pop_front_if() accepts only while it is still the front.
    bool peek_front(T& v, uint32_t& ticket) {
        Guard g(_q->_lock);
        if (_q->_count == 0) return false;
        v = _q->_ring[_q->_idx_r];
        ticket = _q->_removed;
        return true;
    }
    bool pop_front_if(uint32_t ticket) {
        Guard g(_q->_lock);
        if (_q->_count == 0 || _q->_removed != ticket) return false;
        _q->_drop_front();
        return true;
    }

    bool empty() {
        Guard g(_q->_lock);
        return _q->_count == 0;
    }
    uint16_t count() {
        Guard g(_q->_lock);
        return _q->_count;
    }
    uint16_t size() { return count(); }
    uint16_t capacity() {
        Guard g(_q->_lock);
        return _q->_cap;
    }
    void clear() {
        Guard g(_q->_lock);
        _q->clear();
    }
};

} // namespace ZVNUTILS

// Bytes received from the serial port, filled by the sketch loop.
extern ZVNUTILS::InputQueue<unsigned char, true> the_uart_queue;
