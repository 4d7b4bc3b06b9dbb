#pragma once
// App base, per-app texts, switchable screen handlers and the app manager.
#include <memory>

namespace ZVNTERM { class ITerm; }

namespace ZVN {

// Base of every app and of every sub-screen run through an APP_MGR.
class APP_DEF {
public:
    ZVNTERM::ITerm* _ptermMain = nullptr; // clipboard copy source; not owned
    int _app_id = -1;

    virtual void setup() = 0;
    virtual void loop() = 0;
    virtual ~APP_DEF() = default;

    ZVNTERM::ITerm* get_main_term() const { return _ptermMain; }
    int get_app_id() const { return _app_id; }
};

// Long title and launch message of an app: [0] Japanese, [1] English.
template <class T>
struct APP_DESC {
    static const wchar_t* const TITLE_LONG[2];
    static const wchar_t* const LAUNCH_MSG[2];
};


// Base of a screen handler's context object.
class APP_HANDLR_DC {
public:
    int _scr_id;
    explicit APP_HANDLR_DC(int id = 0) : _scr_id(id) {}
    virtual ~APP_HANDLR_DC() = default;
    int get_scr_id() const { return _scr_id; }
};

// The current screen handler of T with its owned context.
// Events: 0 enter (argument of new_hndlr), 1 tick, 2 exit.
template <class T>
class APP_HNDLR {
public:
    using event_type = unsigned int;
    using arg_type = unsigned int;
    using hndlr_type = void (T::*)(event_type, arg_type);

    hndlr_type _hndlr = nullptr;
    std::unique_ptr<APP_HANDLR_DC> _hndlr_dc;

    void new_hndlr(hndlr_type h, arg_type arg = 0) {
        T* self = static_cast<T*>(this);
        if (_hndlr) (self->*_hndlr)(2, 0);
        _hndlr = nullptr;
        _hndlr_dc.reset();
        _hndlr = h;
        if (_hndlr) (self->*_hndlr)(0, arg);
    }

    // Runs the current handler's tick.
    void hndlr_loop() {
        if (_hndlr) (static_cast<T*>(this)->*_hndlr)(1, 0);
    }

    bool is_hndlr(hndlr_type h) const { return _hndlr == h; }

    // Makes sure the context holds a screen object S with screen id `id`
    // (built from args when not), and returns it.
    template <class S, class... A>
    S& hndlr_context(int id, A&&... args) {
        if (!_hndlr_dc || _hndlr_dc->_scr_id != id) {
            _hndlr_dc.reset();
            _hndlr_dc = std::make_unique<S>(std::forward<A>(args)...);
            _hndlr_dc->_scr_id = id;
        }
        return static_cast<S&>(*_hndlr_dc);
    }
};

// The app switcher record.
class APP_MGR {
public:
    using change_func = int (*)(APP_MGR&, int next_id, int cur_id, int arg);

    std::unique_ptr<APP_DEF> _app;
    int _next_app = 0;
    int _next_arg = 0;
    int _cur_app = 0;
    change_func _pf_change_app = nullptr;

    APP_MGR() = default;
    APP_MGR(const APP_MGR&) = delete;
    APP_MGR& operator=(const APP_MGR&) = delete;

    // Requests a switch, served after the current loop() returns.
    void exit(int next_id, int arg = 0) {
        _next_app = next_id;
        _next_arg = arg;
    }

    // Builds T, makes it current, destroys the previous app, then setup().
    template <class T>
    T& new_app() {
        std::unique_ptr<APP_DEF> old = std::move(_app);
        auto* p = new T();
        _app.reset(p);
        old.reset();
        p->setup();
        return *p;
    }

    APP_DEF* get() const { return _app.get(); }
    explicit operator bool() const { return bool(_app); }

    // Serves a pending request through the switch function; returns true when
    // a switch happened.
    bool process_request() {
        if (_next_app == 0 || !_pf_change_app) return false;
        int next = _next_app, arg = _next_arg;
        int id = _pf_change_app(*this, next, _cur_app, arg);
        _next_app = 0;
        _cur_app = id;
        return true;
    }
};

extern APP_MGR the_app;

} // namespace ZVN

// In an app's header: declares the texts of app T (a class at global scope).
#define ZVN_DECLARE_APP_DESC(T) \
    class T; \
    namespace ZVN { \
    template <> const wchar_t* const APP_DESC<::T>::TITLE_LONG[2]; \
    template <> const wchar_t* const APP_DESC<::T>::LAUNCH_MSG[2]; \
    }

// In an app's source: defines its long title and launch message, each as a
// Japanese and an English text.
#define ZVN_APP_TEXTS(T, TJ, TE, LJ, LE) \
    namespace ZVN { \
    template <> const wchar_t* const APP_DESC<::T>::TITLE_LONG[2] = {TJ, TE}; \
    template <> const wchar_t* const APP_DESC<::T>::LAUNCH_MSG[2] = {LJ, LE}; \
    }
