#pragma once
// Finding the program's window and typing into it on a virtual X display.
// Include after gtest: X11 defines macros such as None and Bool.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zvntest {

// Windows come and go while the program starts: a request on one that has
// just gone fails with BadWindow, which by default ends the test process.
inline int ignore_x_error(Display*, XErrorEvent*) { return 0; }

// The first window (depth first) with this name, 0 when none.
inline Window window_named(Display* d, Window w, const std::string& name) {
    XSetErrorHandler(&ignore_x_error);
    char* n = nullptr;
    if (XFetchName(d, w, &n) && n) {
        const bool match = name == n;
        XFree(n);
        if (match) return w;
    }
    Window root, parent, *children = nullptr, found = 0;
    unsigned int count = 0;
    if (!XQueryTree(d, w, &root, &parent, &children, &count)) return 0;
    for (unsigned i = 0; i < count && !found; i++) found = window_named(d, children[i], name);
    if (children) XFree(children);
    return found;
}

// Sends a key press or release to the window, as the X server would.
inline void send_key(Display* d, Window w, KeySym sym, bool press, unsigned int state) {
    XEvent e = {};
    e.xkey.type = press ? KeyPress : KeyRelease;
    e.xkey.display = d;
    e.xkey.window = w;
    e.xkey.root = DefaultRootWindow(d);
    e.xkey.time = CurrentTime;
    e.xkey.state = state;
    e.xkey.keycode = XKeysymToKeycode(d, sym);
    e.xkey.same_screen = True;
    XSendEvent(d, w, True, press ? KeyPressMask : KeyReleaseMask, &e);
    XFlush(d);
}

// What a window shows: RGB bytes, row by row.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    const uint8_t* at(int x, int y) const { return &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3]; }
};

// The window's picture; empty when it cannot be read.
inline Picture window_picture(Display* d, Window w) {
    Picture pic;
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, w, &a)) return pic;
    XImage* img = XGetImage(d, w, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
    if (!img) return pic;
    pic.width = a.width;
    pic.height = a.height;
    pic.rgb.resize(size_t(a.width) * size_t(a.height) * 3);
    for (int y = 0; y < a.height; y++)
        for (int x = 0; x < a.width; x++) {
            const unsigned long p = XGetPixel(img, x, y);
            uint8_t* o = &pic.rgb[(size_t(y) * size_t(a.width) + size_t(x)) * 3];
            o[0] = uint8_t(p >> 16);
            o[1] = uint8_t(p >> 8);
            o[2] = uint8_t(p);
        }
    XDestroyImage(img);
    return pic;
}

} // namespace zvntest
