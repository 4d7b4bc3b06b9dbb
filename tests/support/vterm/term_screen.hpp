#pragma once
// What a terminal shows after the bytes fed to it: a screen of rows x
// columns cells (libvterm), read back a row at a time as UTF-8.
#include <vterm.h>

#include <string>

namespace zvntest {

class TermScreen {
public:
    TermScreen(int rows, int cols) : _rows(rows), _cols(cols), _vt(vterm_new(rows, cols)) {
        vterm_set_utf8(_vt, 1);
        _screen = vterm_obtain_screen(_vt);
        vterm_screen_reset(_screen, 1);
    }
    ~TermScreen() { vterm_free(_vt); }
    TermScreen(const TermScreen&) = delete;
    TermScreen& operator=(const TermScreen&) = delete;

    void feed(const std::string& bytes) {
        if (!bytes.empty()) vterm_input_write(_vt, bytes.data(), bytes.size());
    }
    // The text of row r (0 = top), trailing blanks left out.
    std::string row(int r) const {
        char b[1024];
        const VTermRect rect = {r, r + 1, 0, _cols};
        std::string t(b, vterm_screen_get_text(_screen, b, sizeof b, rect));
        return t.substr(0, t.find_last_not_of(' ') + 1);
    }
    // The first row holding part, or -1.
    int row_with(const std::string& part) const {
        for (int r = 0; r < _rows; r++)
            if (row(r).find(part) != std::string::npos) return r;
        return -1;
    }
    // Every row, one a line.
    std::string text() const {
        std::string t;
        for (int r = 0; r < _rows; r++) t += row(r) + "\n";
        return t;
    }
    int rows() const { return _rows; }

private:
    int _rows, _cols;
    VTerm* _vt;
    VTermScreen* _screen = nullptr;
};

} // namespace zvntest
