#pragma once
// Finding the program's window and typing into it on a virtual X display.
// Include after gtest: X11 defines macros such as None and Bool.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace zvntest {

// Windows come and go while the program starts: a request on one that has
// just gone fails with BadWindow, which by default ends the test process.
inline int ignore_x_error(Display*, XErrorEvent*) { return 0; }

// The window's name in UTF-8 (_NET_WM_NAME), which stays whole whatever
// the locale of its program; empty when it has none.
inline std::string utf8_name(Display* d, Window w) {
    Atom type;
    int format;
    unsigned long count = 0, left = 0;
    unsigned char* v = nullptr;
    std::string r;
    if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), 0, 1024, False,
                           XInternAtom(d, "UTF8_STRING", False), &type, &format, &count, &left, &v) == Success &&
        v) {
        if (format == 8) r.assign(reinterpret_cast<const char*>(v), count);
        XFree(v);
    }
    return r;
}

// The first window (depth first) with this name (its WM_NAME, or its
// UTF-8 one), 0 when none.
inline Window window_named(Display* d, Window w, const std::string& name) {
    XSetErrorHandler(&ignore_x_error);
    char* n = nullptr;
    if (XFetchName(d, w, &n) && n) {
        const bool match = name == n;
        XFree(n);
        if (match) return w;
    }
    if (!name.empty() && utf8_name(d, w) == name) return w;
    Window root, parent, *children = nullptr, found = 0;
    unsigned int count = 0;
    if (!XQueryTree(d, w, &root, &parent, &children, &count)) return 0;
    for (unsigned i = 0; i < count && !found; i++) found = window_named(d, children[i], name);
    if (children) XFree(children);
    return found;
}

// Sends a key press or release to the window, as the X server would, with
// the time t (the window takes a release and a press of one key at the
// same time for a held key's repeat).
inline void send_key(Display* d, Window w, KeySym sym, bool press, unsigned int state, Time t = CurrentTime) {
    XEvent e = {};
    e.xkey.type = press ? KeyPress : KeyRelease;
    e.xkey.display = d;
    e.xkey.window = w;
    e.xkey.root = DefaultRootWindow(d);
    e.xkey.time = t;
    e.xkey.state = state;
    e.xkey.keycode = XKeysymToKeycode(d, sym);
    e.xkey.same_screen = True;
    XSendEvent(d, w, True, press ? KeyPressMask : KeyReleaseMask, &e);
    XFlush(d);
}

// Sends a pointer event (motion, or a press or release of the left
// button) at (x, y) in the window, as the X server would.
inline void send_pointer(Display* d, Window w, int type, int x, int y, unsigned int state) {
    XEvent e = {};
    e.type = type;
    long mask = PointerMotionMask;
    if (type == MotionNotify) {
        e.xmotion.display = d;
        e.xmotion.window = w;
        e.xmotion.root = DefaultRootWindow(d);
        e.xmotion.time = CurrentTime;
        e.xmotion.x = x;
        e.xmotion.y = y;
        e.xmotion.state = state;
        e.xmotion.same_screen = True;
    } else {
        mask = type == ButtonPress ? ButtonPressMask : ButtonReleaseMask;
        e.xbutton.display = d;
        e.xbutton.window = w;
        e.xbutton.root = DefaultRootWindow(d);
        e.xbutton.time = CurrentTime;
        e.xbutton.x = x;
        e.xbutton.y = y;
        e.xbutton.state = state;
        e.xbutton.button = Button1;
        e.xbutton.same_screen = True;
    }
    XSendEvent(d, w, True, mask, &e);
    XFlush(d);
}

// Closes a window as its close button would (WM_DELETE_WINDOW).
inline void close_window(Display* d, Window w) {
    XEvent e = {};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, w, False, NoEventMask, &e);
    XFlush(d);
}

// What a window shows: RGB bytes, row by row.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    const uint8_t* at(int x, int y) const { return &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3]; }
    // The w x h rectangle at (x, y), cut to the picture.
    Picture part(int x, int y, int w, int h) const {
        Picture p;
        const int x0 = std::clamp(x, 0, width), y0 = std::clamp(y, 0, height);
        p.width = std::clamp(x + w, x0, width) - x0;
        p.height = std::clamp(y + h, y0, height) - y0;
        if (p.width == 0) p.height = 0;
        for (int r = 0; r < p.height; r++) p.rgb.insert(p.rgb.end(), at(x0, y0 + r), at(x0, y0 + r) + size_t(p.width) * 3);
        return p;
    }
};

// The w x h rectangle at (x, y) of a drawable; empty when it cannot be read.
inline Picture drawable_picture(Display* d, Drawable from, int x0, int y0, int w, int h) {
    Picture pic;
    XImage* img = XGetImage(d, from, x0, y0, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
    if (!img) return pic;
    pic.width = w;
    pic.height = h;
    pic.rgb.resize(size_t(w) * size_t(h) * 3);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            const unsigned long p = XGetPixel(img, x, y);
            uint8_t* o = &pic.rgb[(size_t(y) * size_t(w) + size_t(x)) * 3];
            o[0] = uint8_t(p >> 16);
            o[1] = uint8_t(p >> 8);
            o[2] = uint8_t(p);
        }
    XDestroyImage(img);
    return pic;
}

// The window's picture; empty when it cannot be read.
inline Picture window_picture(Display* d, Window w) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, w, &a)) return {};
    return drawable_picture(d, w, 0, 0, a.width, a.height);
}

// What the screen shows of a window: the part of it on the screen (a window
// that reaches past the screen's edge cannot be read itself); empty when
// none shows.
inline Picture on_screen_picture(Display* d, Window w) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable) return {};
    const Window root = DefaultRootWindow(d);
    int x = 0, y = 0;
    Window child;
    if (!XTranslateCoordinates(d, w, root, 0, 0, &x, &y, &child)) return {};
    const int x0 = std::max(x, 0), y0 = std::max(y, 0);
    const int x1 = std::min(x + a.width, DisplayWidth(d, DefaultScreen(d)));
    const int y1 = std::min(y + a.height, DisplayHeight(d, DefaultScreen(d)));
    if (x1 <= x0 || y1 <= y0) return {};
    return drawable_picture(d, root, x0, y0, x1 - x0, y1 - y0);
}

} // namespace zvntest
