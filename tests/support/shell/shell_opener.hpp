#pragma once
// Stand-in desktop openers: an "xdg-open" first on PATH (the system's
// folders after it), with the executable and documents folders fixed; all
// put back at the end. OpenerOnPath runs a script of the test's own;
// RecordingOpener appends each argument to a file; HeldOpener waits to be
// released, then fails as an opener does long after it started (a browser
// it became, say).
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/zvn_file/zvn_cwd.hpp"
#include "host/zvn_file/zvn_opener.hpp"

namespace shelltest {

class OpenerOnPath {
public:
    // The script becomes dir/bin/xdg-open.
    OpenerOnPath(const std::filesystem::path& dir, const std::string& script) {
        const std::filesystem::path bin = dir / "bin";
        std::filesystem::create_directories(bin);
        std::ofstream(bin / "xdg-open") << script;
        ::chmod((bin / "xdg-open").c_str(), 0755);
        const char* p = std::getenv("PATH");
        _had_path = p != nullptr;
        _old_path = p ? p : "";
        ::setenv("PATH", (bin.string() + ":" + _old_path).c_str(), 1);
        _saved_exe = ZVN::the_cwd._dir_exe;
        _saved_docs = ZVN::the_cwd._dir_docs;
        ZVN::the_cwd._dir_exe = L"/opt/zvn";
        ZVN::the_cwd._dir_docs = L"/opt/zvn/docs";
    }
    ~OpenerOnPath() {
        ZVN::_wait_for_openers();
        if (_had_path) ::setenv("PATH", _old_path.c_str(), 1);
        else ::unsetenv("PATH");
        ZVN::the_cwd._dir_exe = _saved_exe;
        ZVN::the_cwd._dir_docs = _saved_docs;
    }
    OpenerOnPath(const OpenerOnPath&) = delete;
    OpenerOnPath& operator=(const OpenerOnPath&) = delete;

private:
    bool _had_path = false;
    std::string _old_path;
    ZVNUTILS::SmplBuf_WChar _saved_exe, _saved_docs;
};

class RecordingOpener : public OpenerOnPath {
public:
    // The opener lives in dir/bin and writes dir/calls.
    explicit RecordingOpener(const std::filesystem::path& dir)
        : OpenerOnPath(dir, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + (dir / "calls").string() + "'\n"),
          _calls(dir / "calls") {}

    // The paths opened so far (waits for the openers to end).
    std::vector<std::string> opened() const {
        ZVN::_wait_for_openers();
        std::vector<std::string> r;
        std::ifstream f(_calls);
        for (std::string l; std::getline(f, l);) r.push_back(l);
        return r;
    }
    void forget() const { std::filesystem::remove(_calls); }

private:
    std::filesystem::path _calls;
};

class HeldOpener : public OpenerOnPath {
public:
    // Each opener waits until release(), writes a line to its standard
    // error, then ends with xdg-open's status 3 (no program for the file).
    explicit HeldOpener(const std::filesystem::path& dir)
        : OpenerOnPath(dir, "#!/bin/sh\nwhile [ ! -e '" + (dir / "go").string() +
                                "' ]; do sleep 0.01; done\necho \"xdg-open: no method available for opening '$1'\" >&2\n"
                                "exit 3\n"),
          _go(dir / "go") {}
    ~HeldOpener() { release(); }

    // The openers started so far end; returns once they have and were told.
    void release() const {
        { std::ofstream go(_go); }
        ZVN::_wait_for_openers();
        std::filesystem::remove(_go);
    }

    // What a status line says then, before the path.
    static constexpr const char* REASON =
        "No program is set up to open this kind of file (xdg-open status 3); could not open ";

private:
    std::filesystem::path _go;
};

} // namespace shelltest
