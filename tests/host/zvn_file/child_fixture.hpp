#pragma once
// Children for the tests of this folder's child services: a command
// pipe's lines read to its end, and stand-in openers first on PATH.
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/utils/zvn_buffer.hpp"
#include "host/zvn_file/zvn_proc.hpp"
#include "tests/host/zvn_file/fixture.hpp"

inline std::string text(ZVNUTILS::SmplBuf_Byte& b) {
    return std::string(reinterpret_cast<const char*>(b.data()), b.length());
}

// Whether done() holds within ms real milliseconds (a loaded machine is
// slow), looked at every 10 ms.
template <class F>
bool within_ms(int ms, F done) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done() && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done();
}

// Reads every line until the end of the output, waiting for each.
inline std::vector<std::string> all_lines(ZVN::ZvnCmdPipe& p) {
    std::vector<std::string> r;
    ZVNUTILS::SmplBuf_Byte line;
    while (p.available()) {
        if (p.readline(line, 100) && !line.empty()) r.push_back(text(line));
    }
    return r;
}

// A stand-in "xdg-open" (and "my-editor") in a folder of its own, first on
// PATH with the system's folders after it (its script needs sleep and
// such). In the script "@HOLD@" waits until go(), and "@DIR@" is the folder.
struct StandIn {
    TempTree t;
    EnvGuard path_guard{"PATH"};
    explicit StandIn(std::string script) {
        for (auto [mark, with] : {std::pair<std::string, std::string>{"@HOLD@", "while [ ! -e '" + t.path("go") +
                                                                                   "' ]; do sleep 0.01; done"},
                                  {"@DIR@", t.path()}})
            for (size_t at; (at = script.find(mark)) != std::string::npos;) script.replace(at, mark.size(), with);
        for (const char* name : {"xdg-open", "my-editor"}) {
            t.file(std::string("bin/") + name, script);
            ::chmod(t.path(std::string("bin/") + name).c_str(), 0755);
        }
        ::setenv("PATH", (t.path("bin") + ":" + path_guard.old).c_str(), 1);
    }
    void go() const { t.file("go", ""); }
};

