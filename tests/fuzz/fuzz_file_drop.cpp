// A path dropped on the window, as the window hands it over, into the
// firmware writer's drop row: taken by the writer, then chosen in its menu
// (a project with a build folder, a folder of images, or a workspace).
// Byte 0: bit 0 the path under a small tree of such folders (else as
// given), bit 1 the editor setting; the rest is the path.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "apps/firmprog/app_firmprog.hpp"
#include "apps/firmprog/app_firmprog_screens.hpp"
#include "core/cui/zvn_keyinput.hpp"
#include "core/utils/zvn_sys.hpp"
#include "host/shell_menu/zvn_appdata.hpp"
#include "host/zvn_file/zvn_file.hpp"
#include "host/zvn_file/zvn_path.hpp"
#include "tests/fuzz/fuzz_tmp.hpp"

namespace {

using A = App_FirmProg;

void check(bool ok) {
    if (!ok) std::abort();
}

bool is_dir(const ZVN::SmplBuf_WChar& p) {
    ZVN::SmplBuf_WChar t = p;
    return ZVN::ZvnDir::is_dir(t.c_str());
}

// The writer (text only) and a tree with a project, an image folder and a
// workspace of projects.
struct Rig {
    A app{0};
    std::string root;
    Rig() {
        ZVNSYS::TestClock::enable(1000);
        for (auto* t : {&app._trm_title, &app._trm_main, &app._trm_info, &app._trm_log, &app._trm_nav})
            t->set_visible(false);
        namespace fs = std::filesystem;
        root = (fs::path(zvnfuzz::tmp_dir()) / "drop").string();
        for (const char* d : {"proj/build", "bins", "ws/p1/build", "ws/p2"}) fs::create_directories(fs::path(root) / d);
        if (std::FILE* f = std::fopen((fs::path(root) / "bins" / "a_VERDO.bin").c_str(), "wb")) {
            std::fputc(1, f);
            std::fclose(f);
        }
    }
};

void reset_choice() {
    for (A::WStr* s : {&A::_firmfile_dir, &A::_firmfile_name, &A::_firmfile_disp, &A::_dirname_drop,
                       &A::_build_workspace, &A::_build_project, &A::_build_project_prev, &A::_build_name})
        s->resize(0);
    A::_last_menu_number = -1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Rig rig;
    if (size < 1) return 0;
    const uint8_t flags = data[0];
    std::string path = flags & 1 ? rig.root + "/" : "";
    path.append(reinterpret_cast<const char*>(data + 1), size - 1);
    if (path.find('\0') != std::string::npos) return 0; // SDL gives a C string
    sAppData.VSC = uint8_t(flags >> 1 & 1);
    reset_choice();

    // The window's side: the path split into folder and file name.
    ZVN::the_file_drop.new_drop(path.c_str());
    ZVN::SmplBuf_WChar decoded, folder, name;
    ZVN::put_os_path(decoded, path.c_str());
    check(ZVN::the_file_drop.is_new());
    if (!is_dir(decoded)) {
        check(ZVN::the_file_drop.take(folder, &name));
        // Folder, separator and name are the path again.
        const uint32_t back = folder.length() + name.length() + (folder.empty() && name.length() == decoded.length() ? 0 : 1);
        check(back == decoded.length());
        ZVN::the_file_drop.new_drop(path.c_str());
    }

    // The writer takes it at its next pass; its menu's drop row acts on it.
    rig.app.loop();
    check(!ZVN::the_file_drop.is_new());
    A::Screen_OpenMenu menu;
    menu.setup();
    ZVN::the_keyboard->clear();
    ZVN::the_keyboard->push('5');
    for (int i = 0; i < 6 && rig.app._mgr._next_app == 0; i++) {
        menu.loop();
        ZVNSYS::TestClock::advance(100);
    }
    const int next = rig.app._mgr._next_app, arg = rig.app._mgr._next_arg;
    rig.app._mgr._next_app = 0;
    ZVN::the_keyboard->clear();

    if (A::_dirname_drop.empty()) {
        check(next == 0);
        return 0;
    }
    if (next == A::Screen_PlyxBuild::MODE_BUILD_PLYX) {
        // The project's parts name the folder that holds the build folder.
        check(arg == 3 && !A::_build_name.empty());
        check(is_dir(ZVN::make_full_path(A::_build_workspace, A::_build_project, A::_build_name, L"build")));
    } else if (next == -1) {
        check(arg == 1 && is_dir(ZVN::make_full_path(A::_firmfile_dir)));
    } else if (next == A::Screen_PlyxBuild::MODE_LIST_PLYX) {
        check(A::_build_workspace.length() == A::_dirname_drop.length() && A::_build_name.empty());
    }
    return 0;
}
