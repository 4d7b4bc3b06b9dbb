/*
 * Keeps elements in one of three states: a heap array held by _own, storage borrowed from a
 * caller, or nothing yet. Appends go through push_back, which may replace an owned array by way of
 * _alloc_move, so pointers from data() or begin() last only until the next growth. Borrowed
 * storage keeps its size, and what does not fit is dropped without a signal. With a stream base,
 * the hook class turns stream writes into the same appends. SimpleBufferL wraps such a borrowing
 * buffer round an array inside itself.
 */
#pragma once
// Growable arrays (owning, viewing or empty) and their fixed-capacity sibling.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "core/utils/zvn_stream.hpp"
#include "core/utils/zvn_utf8.hpp"

namespace ZVNUTILS {

// Empty base for buffers that are plain containers.
class _SimpleBuffer_DummyStreamOut {};

// Holder of a buffer's own heap array.
template <typename T>
struct _SimpleBuffer_Dynamic {
    T* _p;
    // The trailing () value-initialises the array, so numbers start at zero, spare slot included.
    explicit _SimpleBuffer_Dynamic(uint32_t n) : _p(new T[n]()) {}
    ~_SimpleBuffer_Dynamic() { delete[] _p; }
    _SimpleBuffer_Dynamic(const _SimpleBuffer_Dynamic&) = delete;
    _SimpleBuffer_Dynamic& operator=(const _SimpleBuffer_Dynamic&) = delete;
};

template <typename T, typename B, int SPARE> class SimpleBuffer;

// Stream hooks exist only for buffers whose base is ZVN::IStreamOut.
template <typename D, typename B>
class _SimpleBuffer_Hooks : public B {};

// The buffer passes itself as D, so the casts below reach its private _put_byte and _put_wchar;
// the friend declaration in SimpleBuffer permits this.
template <typename D>
class _SimpleBuffer_Hooks<D, ZVN::IStreamOut> : public ZVN::IStreamOut {
public:
    using ZVN::IStreamOut::operator<<;
    ZVN::IStreamOut& operator()(char c) override {
        static_cast<D*>(this)->_put_byte(uint8_t(c));
        return *this;
    }
    ZVN::IStreamOut& write_w(wchar_t c) override {
        static_cast<D*>(this)->_put_wchar(c);
        return *this;
    }
};

template <typename T, typename B = _SimpleBuffer_DummyStreamOut, int SPARE = 0>
class SimpleBuffer : public _SimpleBuffer_Hooks<SimpleBuffer<T, B, SPARE>, B> {
    static constexpr bool is_text = std::is_arithmetic_v<T>;
    static constexpr uint32_t GROW = 64;

    // An owner's _p is the array in _own, a view's is the caller's. Null in both is the empty
    // state, which may still allocate.
    T* _p = nullptr;
    uint32_t _len = 0;
    // Counts usable elements; the SPARE extra ones of an owned array lie beyond it.
    uint32_t _cap = 0;
    std::unique_ptr<_SimpleBuffer_Dynamic<T>> _own;

    template <typename, typename> friend class _SimpleBuffer_Hooks;

    // n must be at least _len. The new array is filled before _own is replaced, because that
    // assignment frees the old one. Callers keep views out, since this would turn them into
    // owners.
    void _alloc_move(uint32_t n) {
        auto h = std::make_unique<_SimpleBuffer_Dynamic<T>>(n + SPARE);
        for (uint32_t i = 0; i < _len; i++) h->_p[i] = std::move(_p[i]);
        _own = std::move(h);
        _p = _own->_p;
        _cap = n;
    }

    // One byte becomes one element; bytes sent to a wchar_t buffer this way are not joined into
    // UTF-8 characters.
    void _put_byte(uint8_t c) {
        if constexpr (std::is_same_v<T, wchar_t>) push_back(wchar_t(c));
        else push_back(T(c));
    }
    void _put_wchar(wchar_t c) {
        // Byte buffers take the UTF-8 form, up to three elements for a character; wider elements
        // take the character itself.
        if constexpr (sizeof(T) == 1) {
            uint8_t b[3];
            int n = utf8_encode(uint32_t(c), b);
            for (int i = 0; i < n; i++) push_back(T(b[i]));
        } else {
            push_back(T(c));
        }
    }

public:
    using value_type = T;

    SimpleBuffer() = default;
    // Sets the capacity only; the length stays 0.
    explicit SimpleBuffer(uint32_t n) { if (n) _alloc_move(n); }
    // Over borrowed storage of n elements (the caller keeps spare room).
    SimpleBuffer(T* p, uint32_t n) : _p(p), _len(0), _cap(p ? n : 0) {}
    // Takes the text up to the first zero: L"abc" has N = 4, so the capacity is 4 and the length
    // 3.
    template <size_t N>
        requires std::is_same_v<T, wchar_t>
    SimpleBuffer(const wchar_t (&s)[N]) {
        _alloc_move(uint32_t(N));
        for (size_t i = 0; i < N && s[i]; i++) _p[_len++] = s[i];
    }

    SimpleBuffer(const SimpleBuffer& o) requires std::is_copy_assignable_v<T> { *this = o; }
    SimpleBuffer(SimpleBuffer&& o) noexcept { *this = std::move(o); }

    // Copying an owner copies its elements. Copying a view copies just the pointer, so both then
    // refer to the same storage, which must outlive them.
    SimpleBuffer& operator=(const SimpleBuffer& o) requires std::is_copy_assignable_v<T> {
        if (this == &o) return *this;
        if (o._own) {
            // Set first, so that the reallocation below has no old elements to move from the
            // pointer it has just cleared.
            _len = 0;
            if (_cap < o._len && (_own || _p == nullptr)) {
                _own.reset();
                _p = nullptr;
                _alloc_move(o._len);
            }
            // A view target cannot grow: with capacity 16 it takes the first 16 of 20 elements.
            uint32_t n = o._len < _cap ? o._len : _cap;
            for (uint32_t i = 0; i < n; i++) _p[i] = o._p[i];
            _len = n;
        } else {
            _own.reset();
            _p = o._p;
            _len = o._len;
            _cap = o._cap;
        }
        return *this;
    }

    // An owner's array changes hands and the source is left empty but usable. A view moves like a
    // copy, and its source goes on viewing the same storage.
    SimpleBuffer& operator=(SimpleBuffer&& o) noexcept {
        if (this == &o) return *this;
        if (o._own) {
            _own = std::move(o._own);
            _p = o._p;
            _len = o._len;
            _cap = o._cap;
            o._p = nullptr;
            o._len = o._cap = 0;
        } else {
            _own.reset();
            _p = o._p;
            _len = o._len;
            _cap = o._cap;
        }
        return *this;
    }

    ~SimpleBuffer() = default;

    // State queries.
    bool is_owner() const { return bool(_own); }
    // False for the empty state, so that push_back and reserve may allocate for it.
    bool is_view() const { return _p != nullptr && !_own; }

    uint32_t length() const { return _len; }
    uint32_t size() const { return _len; }
    uint32_t capacity() const { return _cap; }
    bool empty() const { return _len == 0; }

    T* begin() { return _p; }
    T* end() { return _p + _len; }
    const T* begin() const { return _p; }
    const T* end() const { return _p + _len; }
    T* data() { return _p; }
    const T* data() const { return _p; }

    // i >= 0 from the front, i < 0 from the back (-1 is the last).
    T& operator[](int i) { return _p[i >= 0 ? uint32_t(i) : _len + i]; }
    // The sum is unsigned: with length 5, -1 wraps round to 4. The range is not checked, and an
    // empty buffer has no valid index.
    const T& operator[](int i) const { return _p[i >= 0 ? uint32_t(i) : _len + i]; }

    // Grows by 64 elements at a time (0, 64, 128), so reserve() saves moves when the size is
    // known. The sum is made in 64 bits so that leaving the 32-bit range is noticed; the element
    // is then dropped, as it is by a full view.
    void push_back(const T& v) {
        if (_len < _cap) { _p[_len++] = v; return; }
        uint64_t nc = _cap == 0 ? GROW : uint64_t(_cap) + GROW;
        if (nc > 0xFFFFFFFFull) return;
        if (is_view()) return;
        _alloc_move(uint32_t(nc));
        _p[_len++] = v;
    }
    // Grows by the same rules; an element that is dropped has not been moved from.
    void push_back(T&& v) {
        if (_len < _cap) { _p[_len++] = std::move(v); return; }
        uint64_t nc = _cap == 0 ? GROW : uint64_t(_cap) + GROW;
        if (nc > 0xFFFFFFFFull) return;
        if (is_view()) return;
        _alloc_move(uint32_t(nc));
        _p[_len++] = std::move(v);
    }

    // Writes a zero after the last element and returns the elements; a full
    // buffer of its own grows by one for it (a view cannot).
    T* c_str() requires is_text {
        // A buffer that never had storage gives null rather than an empty text.
        if (!_p) return nullptr;
        // The length never passes _cap, so with a SPARE of 1 this growth is not needed and the
        // zero goes into the spare slot.
        if (_len >= _cap + SPARE && !is_view()) _alloc_move(_len + 1);
        // A full view with SPARE 1 is written at _p[_cap], so its lender must supply one element
        // more than n. With SPARE 0 it gets no zero.
        if (_len < _cap + SPARE) _p[_len] = T(0);
        return _p;
    }

    // Works within the capacity: a larger n changes nothing, so call reserve() first.
    void resize(uint32_t n) {
        if (n > _cap) return;
        // Slots past the old end may hold leftovers: after shrinking from 5 to 2, going back to 5
        // must show fresh values in 2 to 4.
        for (uint32_t i = _len; i < n; i++) _p[i] = T{};
        // Elements that hold resources give them up now, not when the array is freed.
        if constexpr (!std::is_trivially_copyable_v<T>) {
            for (uint32_t i = n; i < _len; i++) _p[i] = T{};
        }
        _len = n;
    }

    // Allocates exactly n, without rounding to GROW.
    void reserve(uint32_t n) {
        if (n == 0 || n <= _cap || is_view()) return;
        _alloc_move(n);
    }

    // Wide-character text forms.
    SimpleBuffer& operator=(const wchar_t* s) requires std::is_same_v<T, wchar_t> {
        resize(0);
        return *this << s;
    }
    SimpleBuffer& operator<<(const wchar_t* s) requires std::is_same_v<T, wchar_t> {
        if (s) for (; *s; s++) push_back(*s);
        return *this;
    }
    template <typename B2, int S2>
    SimpleBuffer& operator<<(const SimpleBuffer<wchar_t, B2, S2>& o) requires std::is_same_v<T, wchar_t> {
        for (auto c : o) push_back(c);
        return *this;
    }
    // Appends a zero-terminated UTF-8 text, decoded.
    SimpleBuffer& operator<<(const char* s) requires std::is_same_v<T, wchar_t> {
        Utf8Decoder d;
        wchar_t c;
        if (s) for (; *s; s++) if (d.feed(uint8_t(*s), c)) push_back(c);
        return *this;
    }
    SimpleBuffer& operator<<(const ZVN::IStreamSpecial& sp) requires std::is_base_of_v<ZVN::IStreamOut, B> {
        sp(*this);
        return *this;
    }
    // The cast picks the base's operator; without it this overload would call itself endlessly.
    SimpleBuffer& operator<<(const ZVN::_printobj& po) requires std::is_base_of_v<ZVN::IStreamOut, B> {
        static_cast<ZVN::IStreamOut&>(*this) << po;
        return *this;
    }
    // Bytes go in unchanged, whereas the wide text below is encoded as UTF-8.
    SimpleBuffer& operator<<(const char* s) requires (sizeof(T) == 1 && std::is_base_of_v<ZVN::IStreamOut, B>) {
        if (s) for (; *s; s++) push_back(T(uint8_t(*s)));
        return *this;
    }
    SimpleBuffer& operator<<(const wchar_t* s) requires (sizeof(T) == 1 && std::is_base_of_v<ZVN::IStreamOut, B>) {
        if (s) for (; *s; s++) _put_wchar(*s);
        return *this;
    }
};

// Fixed capacity N with inline storage; a full one drops what does not fit.
template <typename T, int N>
class SimpleBufferL : public ZVN::IStreamOut {
    // One element above N for the zero of c_str(), matching the SPARE of 1 in _b.
    T _a[N + 1];
    // Has to go on viewing _a; assigning a view to it through get() would point it elsewhere.
    SimpleBuffer<T, ZVN::IStreamOut, 1> _b;

public:
    using buffer_type = SimpleBuffer<T, ZVN::IStreamOut, 1>;

    SimpleBufferL() : _a{}, _b(_a, N) {}
    SimpleBufferL(const SimpleBufferL& o) : _a{}, _b(_a, N) { *this = o; }
    // Goes element by element, because both _b are views and assigning one to the other would
    // share o's array.
    SimpleBufferL& operator=(const SimpleBufferL& o) {
        if (this == &o) return *this;
        _b.resize(0);
        for (auto& c : o._b) _b.push_back(c);
        return *this;
    }
    // Inline storage cannot change hands, so a move is a copy and leaves o as it was.
    SimpleBufferL(SimpleBufferL&& o) noexcept : SimpleBufferL(static_cast<const SimpleBufferL&>(o)) {}
    SimpleBufferL& operator=(SimpleBufferL&& o) noexcept { return *this = static_cast<const SimpleBufferL&>(o); }

    using ZVN::IStreamOut::operator<<;
    ZVN::IStreamOut& operator()(char c) override { _b(c); return *this; }
    ZVN::IStreamOut& write_w(wchar_t c) override { _b.write_w(c); return *this; }

    buffer_type& get() { return _b; }
    const buffer_type& get() const { return _b; }
    operator buffer_type&() { return _b; }

    uint32_t length() const { return _b.length(); }
    uint32_t size() const { return _b.length(); }
    uint32_t capacity() const { return _b.capacity(); }
    bool empty() const { return _b.empty(); }
    T* begin() { return _b.begin(); }
    T* end() { return _b.end(); }
    const T* begin() const { return _b.begin(); }
    const T* end() const { return _b.end(); }
    T& operator[](int i) { return _b[i]; }
    const T& operator[](int i) const { return _b[i]; }
    void push_back(const T& v) { _b.push_back(v); }
    void resize(uint32_t n) { _b.resize(n); }
    void clear() { _b.resize(0); }
    T* c_str() { return _b.c_str(); }

    SimpleBufferL& operator=(const wchar_t* s) requires std::is_same_v<T, wchar_t> { _b = s; return *this; }
    SimpleBufferL& operator<<(const wchar_t* s) { _b << s; return *this; }
    SimpleBufferL& operator<<(const char* s) { _b << s; return *this; }
    SimpleBufferL& operator<<(const ZVN::IStreamSpecial& sp) { sp(*this); return *this; }
    SimpleBufferL& operator<<(const ZVN::_printobj& po) { static_cast<ZVN::IStreamOut&>(*this) << po; return *this; }
    template <typename B2, int S2>
    SimpleBufferL& operator<<(const SimpleBuffer<wchar_t, B2, S2>& o) requires std::is_same_v<T, wchar_t> { _b << o; return *this; }
};

// Common instances.
using SmplBuf_Byte = SimpleBuffer<unsigned char, ZVN::IStreamOut, 1>;
using SmplBuf_ByteS = SimpleBuffer<unsigned char, _SimpleBuffer_DummyStreamOut, 1>;
using SmplBuf_WChar = SimpleBuffer<wchar_t, ZVN::IStreamOut, 1>;
using SmplBuf_WCharS = SimpleBuffer<wchar_t, _SimpleBuffer_DummyStreamOut, 1>;
template <int N> using SmplBuf_ByteSL = SimpleBufferL<unsigned char, N>;
template <int N> using SmplBuf_WCharSL = SimpleBufferL<wchar_t, N>;

// Three-way comparison of wide texts in code-point order: -1, 0 or 1.
template <typename B1, int S1, typename B2, int S2>
int _SmplBuf_SCompare(const SimpleBuffer<wchar_t, B1, S1>& a, const SimpleBuffer<wchar_t, B2, S2>& b) {
    uint32_t n = a.length() < b.length() ? a.length() : b.length();
    for (uint32_t i = 0; i < n; i++) {
        // wchar_t is signed on some platforms; the casts give the same order on all of them.
        uint32_t x = uint32_t(a[int(i)]), y = uint32_t(b[int(i)]);
        if (x < y) return -1;
        if (x > y) return 1;
    }
    // With the common part equal, the shorter text sorts first: L"ab" before L"abc".
    if (a.length() < b.length()) return -1;
    if (a.length() > b.length()) return 1;
    return 0;
}

// Exchanges elements i and j by moving.
template <typename T, typename B, int S>
void _SmplBuf_Swap(SimpleBuffer<T, B, S>& buf, int i, int j) {
    // Spares an element from being move-assigned to itself.
    if (i == j) return;
    T tmp = std::move(buf[i]);
    buf[i] = std::move(buf[j]);
    buf[j] = std::move(tmp);
}

// Strips at most two trailing CR/LF bytes.
template <typename T, typename B, int S>
void remove_endl(SimpleBuffer<T, B, S>& buf) {
    // Enough for one CR LF pair; a text ending in three line feeds keeps one.
    for (int k = 0; k < 2; k++) {
        if (buf.length() == 0) return;
        auto c = buf[-1];
        if (c == '\r' || c == '\n') buf.resize(buf.length() - 1);
        else return;
    }
}
void remove_endl(std::string& s);

// Display width in cells: 1 for 0-255 and half-width katakana, else 2.
unsigned strlen_vis(const wchar_t* s);

} // namespace ZVNUTILS
