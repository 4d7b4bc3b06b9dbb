#pragma once
// The firmware writer against the simulated module with its bootloader, on
// the virtual clock (the shared module rig), with an image folder of its
// own as the BIN folder and the writer's remembered choice cleared.
#include "apps/firmprog/app_firmprog.hpp"
#include "apps/firmprog/app_firmprog_screens.hpp"
#include "core/cui/zvn_keys.hpp"
#include "host/zvn_file/zvn_cwd.hpp"
#include "tests/support/shell/module_rig.hpp"
#include "tools/modsim/zvn_modsim_bootloader.hpp"

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace firmtest {

// Forgets what earlier runs of the writer remembered.
inline void reset_writer_state() {
    using A = App_FirmProg;
    for (A::WStr* s : {&A::_firmfile_dir, &A::_firmfile_name, &A::_firmfile_disp, &A::_dirname_drop,
                       &A::_build_workspace, &A::_build_project, &A::_build_project_prev, &A::_build_name})
        s->resize(0);
    A::_firmfile_modtype = 0;
    A::_last_menu_number = -1;
    A::Screen_OpenMenu::_i_selected = -1;
    ZVN::zvn_prog._i32module_type = 0;
    ZVN::zvn_prog._u32serial = 0;
    ZVN::zvn_prog._cb = nullptr;
    ZVN::zvn_prog._cb_user = nullptr;
    ZVN::zvn_prog.abort();
}

// The bytes of a test image of n bytes after its 4 header bytes.
inline std::string image_bytes(size_t n, unsigned seed = 7) {
    std::string s(n + 4, '\0');
    for (size_t i = 0; i < s.size(); i++) s[i] = char((i * seed + 3) & 0xFF);
    return s;
}

inline void write_file(const std::filesystem::path& p, const std::string& bytes) {
    if (FILE* f = std::fopen(p.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
}

inline std::wstring wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

class FirmRig : public termtest::TermRig {
protected:
    ZVNMODSIM::Bootloader* bl = nullptr;
    std::filesystem::path bin; // the BIN folder
    ZVNUTILS::SmplBuf_WChar saved_bin;
    // Every line the log terminal showed, by its first word (state name).
    std::map<std::string, std::string> log_lines;

    void SetUp() override {
        TermRig::SetUp();
        reset_writer_state();
        bl = new ZVNMODSIM::Bootloader(bl_options());
        core.set_bootloader(std::unique_ptr<ZVNMODSIM::IBootloader>(bl));
        bin = dir / "BIN";
        std::filesystem::create_directories(bin);
        saved_bin = ZVN::the_cwd._dir_zvnapps;
        ZVN::the_cwd._dir_zvnapps.resize(0);
        ZVN::the_cwd._dir_zvnapps << bin.c_str();
    }
    void TearDown() override {
        app.reset();
        reset_writer_state();
        ZVN::the_cwd._dir_zvnapps.resize(0);
        ZVN::the_cwd._dir_zvnapps << saved_bin;
        TermRig::TearDown();
    }
    virtual ZVNMODSIM::Bootloader::Options bl_options() { return {}; }

    App_FirmProg& writer() { return static_cast<App_FirmProg&>(*app); }
    int sub() { return writer()._mgr._cur_app; }
    std::string main_text() { return shelltest::screen_text(writer()._trm_main); }
    std::string nav() { return shelltest::row_text(writer()._trm_nav, 0); }
    std::string title() { return shelltest::row_text(writer()._trm_title, 0); }
    std::string info() { return shelltest::row_text(writer()._trm_info, 0); }
    bool main_has(const std::string& s) { return main_text().find(s) != std::string::npos; }

    App_FirmProg& start_writer(int option = 0) {
        log_lines.clear();
        return start<App_FirmProg>(option);
    }
    // One pass, noting the log's lines.
    void pass_and_watch() {
        step();
        if (!app) return;
        auto& log = writer()._trm_log;
        for (int r = 0; r < log.rows(); r++) {
            std::string t = shelltest::row_text(log, r);
            if (t.empty()) continue;
            size_t k = 0;
            while (k < t.size() && (std::isupper(uint8_t(t[k])) || t[k] == '_')) k++;
            if (k) log_lines[t.substr(0, k)] = t;
        }
    }
    // Passes until cond holds, the writer asks for another app, or ms pass.
    template <class F>
    bool run_until(F&& cond, uint32_t ms = 20000) {
        for (uint32_t t = 0; t < ms; t += PASS_MS) {
            if (cond()) return true;
            if (ZVN::the_app._next_app != 0) return cond();
            pass_and_watch();
        }
        return cond();
    }
    bool reach(int id, uint32_t ms = 20000) {
        return run_until([&] { return sub() == id; }, ms);
    }
    // Presses keys and lets a list report its choice: passes until the
    // sub-screen changes, another app is asked for, or ms pass.
    void press(std::initializer_list<int> codes, uint32_t ms = 400) {
        keys(codes);
        const int from = sub();
        for (uint32_t t = 0; t < ms && ZVN::the_app._next_app == 0 && sub() == from; t += PASS_MS) pass_and_watch();
    }

    // An image in the BIN folder; its bytes.
    std::string add_image(const std::string& name, size_t n, unsigned seed = 7) {
        std::string b = image_bytes(n, seed);
        write_file(bin / name, b);
        return b;
    }
    bool flash_holds(const std::string& file) {
        const auto& f = bl->flash();
        for (size_t i = 4; i < file.size(); i++)
            if (f[i - 4] != uint8_t(file[i])) return false;
        return true;
    }
    // Identified, in the menu.
    void identify() {
        start_writer();
        ASSERT_TRUE(reach(App_FirmProg::SCR_MENU)) << main_text();
    }
    // From the menu: row 0 (BIN), then the chooser's first row.
    void choose_first_image() {
        press({'1'});
        ASSERT_EQ(App_FirmProg::SCR_BROWSE, sub()) << main_text();
        press({'1'});
        ASSERT_EQ(App_FirmProg::SCR_PROG, sub()) << main_text();
    }
};

} // namespace firmtest
