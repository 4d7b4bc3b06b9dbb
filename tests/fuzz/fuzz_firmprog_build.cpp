// The lines of make's output and of builderr.log through the build screen:
// compile progress, the target name and the error summary. The screen is
// made ready once by a build whose make is missing (its patterns compiled
// as for every build); then byte 0 says which reader takes the lines
// (bit 0: the output, else the error log) and the rest are lines split at
// LF.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "apps/firmprog/app_firmprog.hpp"
#include "apps/firmprog/app_firmprog_screens.hpp"
#include "core/utils/zvn_sys.hpp"
#include "host/shell_menu/zvn_appdata.hpp"
#include "tests/fuzz/fuzz_tmp.hpp"

namespace {

namespace fs = std::filesystem;
using A = App_FirmProg;
using Build = A::Screen_PlyxBuild;

void check(bool ok) {
    if (!ok) std::abort();
}

struct Console : ZVN::IStreamOut {
    std::string s;
    ZVN::IStreamOut& operator()(char c) override {
        s += c;
        return *this;
    }
};

struct Rig {
    A app{0};
    Build* screen = nullptr;
    Rig() {
        for (auto* t : {&app._trm_title, &app._trm_main, &app._trm_info, &app._trm_log, &app._trm_nav})
            t->set_visible(false);
        const fs::path root = fs::path(zvnfuzz::tmp_dir()) / "build";
        fs::create_directories(root / "ws" / "P" / "build");
        fs::create_directories(root / "nothing");
        setenv("PATH", (root / "nothing").c_str(), 1);
        sAppData.JOBS = 1;
        A::_build_workspace << (root / "ws").c_str();
        A::_build_name << L"P";
        screen = new Build(Build::MODE_BUILD_PLYX);
        screen->setup();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (screen->_pipe && std::chrono::steady_clock::now() < deadline) screen->loop();
        check(!screen->_pipe);
        app._mgr._next_app = 0;
        // The patterns are those of a build.
        screen->take_output_line("!!!TARGET=ready.bin");
        check(screen->_target.length() == 9);
        // What the screen mirrors on the console is not looked at.
        check(std::freopen("/dev/null", "w", stdout) != nullptr);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Rig rig;
    if (size < 1) return 0;
    const bool output = data[0] & 1;
    Build& s = *rig.screen;
    s._target.resize(0);
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    for (size_t from = 0; from <= text.size();) {
        size_t lf = text.find('\n', from);
        if (lf == std::string::npos) lf = text.size();
        const std::string line = text.substr(from, lf - from);
        from = lf + 1;
        if (output) {
            // As the pipe gives them: one line of at most its line size.
            if (line.empty() || line.size() > size_t(Build::LINE_CAP) || line.find('\0') != std::string::npos)
                continue;
            s.take_output_line(line);
            // A target name is one plain file name of the build folder.
            if (!s._target.empty()) check(A::is_plain_file_name(s._target));
        } else {
            Console console;
            Build::classify_error_line(line, *s._ptrm_main, *s._ptrm_log, console);
            // Every line reaches the console whole (up to a NUL).
            check(console.s.find(line.c_str()) != std::string::npos);
        }
    }
    return 0;
}
