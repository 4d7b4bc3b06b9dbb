#pragma once
// A recording desktop opener: an "xdg-open" first on PATH that appends its
// argument to a file, with the executable and documents folders fixed.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/zvn_file/zvn_cwd.hpp"
#include "host/zvn_file/zvn_proc.hpp"

namespace shelltest {

class RecordingOpener {
public:
    // The opener lives in dir/bin and writes dir/calls.
    explicit RecordingOpener(const std::filesystem::path& dir) : _calls(dir / "calls") {
        const std::filesystem::path bin = dir / "bin";
        std::filesystem::create_directories(bin);
        std::ofstream(bin / "xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << _calls.string() << "'\n";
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
    ~RecordingOpener() {
        ZVN::_reap_children(true);
        if (_had_path) ::setenv("PATH", _old_path.c_str(), 1);
        else ::unsetenv("PATH");
        ZVN::the_cwd._dir_exe = _saved_exe;
        ZVN::the_cwd._dir_docs = _saved_docs;
    }
    RecordingOpener(const RecordingOpener&) = delete;
    RecordingOpener& operator=(const RecordingOpener&) = delete;

    // The paths opened so far (waits for the openers to end).
    std::vector<std::string> opened() const {
        ZVN::_reap_children(true);
        std::vector<std::string> r;
        std::ifstream f(_calls);
        for (std::string l; std::getline(f, l);) r.push_back(l);
        return r;
    }
    void forget() const { std::filesystem::remove(_calls); }

private:
    std::filesystem::path _calls;
    bool _had_path = false;
    std::string _old_path;
    ZVNUTILS::SmplBuf_WChar _saved_exe, _saved_docs;
};

} // namespace shelltest
