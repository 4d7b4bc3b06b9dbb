// Image and project folder names through the firmware writer: the model
// word check and the name check on the names as given, then the names made
// into a folder of images and a workspace of projects, listed by the file
// chooser and the project list, and rows chosen with the keys.
// Byte 0: bits 0-2 the module type (5-7: none known), bits 3-4 the
// chooser's row; byte 1: four keys of the project list (two bits each: a
// row, or ESC); then records split at LF, each a kind byte (bits 0-1: 0 an image, 1 a
// project folder, 2 a project with a build folder and an image in it,
// 3 a folder of projects) and a name.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "apps/firmprog/app_firmprog.hpp"
#include "apps/firmprog/app_firmprog_screens.hpp"
#include "core/cui/zvn_keyinput.hpp"
#include "core/utils/zvn_sys.hpp"
#include "host/shell_menu/zvn_appdata.hpp"
#include "host/zvn_file/zvn_file.hpp"
#include "host/zvn_file/zvn_path.hpp"
#include "tests/fuzz/fuzz_tmp.hpp"

namespace {

namespace fs = std::filesystem;
using A = App_FirmProg;

void check(bool ok) {
    if (!ok) std::abort();
}

bool is_dir(const ZVN::SmplBuf_WChar& p) {
    ZVN::SmplBuf_WChar t = p;
    return ZVN::ZvnDir::is_dir(t.c_str());
}

// The folders and files made for one input, removed again by their names
// (each before the folder it is in) rather than by listing the folders.
struct Tree {
    struct Made {
        std::string path;
        bool dir;
    };
    std::string root;
    std::vector<Made> made;

    explicit Tree(std::string r) : root(std::move(r)) {
        std::error_code ec;
        fs::remove_all(root, ec);
        fs::create_directories(root);
    }
    // A folder; one that is there already is fine.
    void dir(const std::string& p) {
        if (mkdir(p.c_str(), 0755) == 0) made.push_back({p, true});
    }
    // A file of one byte.
    void file(const std::string& p) {
        const int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) return;
        made.push_back({p, false});
        const char one = 1;
        const ssize_t n = write(fd, &one, 1);
        (void)n;
        close(fd);
    }
    // Empty again. Anything not made here (a folder that stays not empty)
    // goes with the whole folder.
    void clear() {
        bool left = false;
        for (auto it = made.rbegin(); it != made.rend(); ++it)
            if ((it->dir ? rmdir(it->path.c_str()) : unlink(it->path.c_str())) != 0 && errno != ENOENT) left = true;
        made.clear();
        if (!left && rmdir(root.c_str()) == 0 && mkdir(root.c_str(), 0755) == 0) return;
        std::error_code ec;
        fs::remove_all(root, ec);
        fs::create_directories(root);
    }
};

struct Rig {
    A app{0};
    Tree bin{zvnfuzz::tmp_dir() + "/BIN"}, ws{zvnfuzz::tmp_dir() + "/WS"};
    Rig() {
        ZVNSYS::TestClock::enable(1000);
        for (auto* t : {&app._trm_title, &app._trm_main, &app._trm_info, &app._trm_log, &app._trm_nav})
            t->set_visible(false);
    }
    // Passes of a sub-screen, the clock moving on, until it asks to leave.
    template <class S>
    void passes(S& s, int n = 5) {
        for (int i = 0; i < n && app._mgr._next_app == 0; i++) {
            s.loop();
            ZVNSYS::TestClock::advance(100);
        }
    }
};

void reset_choice() {
    for (A::WStr* s : {&A::_firmfile_dir, &A::_firmfile_name, &A::_firmfile_disp, &A::_dirname_drop,
                       &A::_build_workspace, &A::_build_project, &A::_build_project_prev, &A::_build_name})
        s->resize(0);
}

A::WStr wide(const std::string& s) {
    A::WStr w;
    for (char c : s) w.push_back(wchar_t(uint8_t(c)));
    return w;
}

// The model word check on a name as given: listed when the upper-cased
// name holds the word, shown without its last four characters.
void model_word(A::Screen_FileBrowse& b, const A::WStr& name, int type) {
    static const char* const words[5] = {"UNDEF", "VERDO", "ROSK", "VERDO", "ROSK"};
    ZVN::zvn_prog._i32module_type = type;
    A::WStr in = name, out;
    const bool listed = b.dispFileName(in.c_str(), out);
    std::wstring up;
    for (wchar_t c : name) up.push_back(c >= L'a' && c <= L'z' ? wchar_t(c - 32) : c);
    const std::string w = words[type >= 0 && type < 5 ? type : 0];
    check(listed == (up.find(std::wstring(w.begin(), w.end())) != std::wstring::npos));
    if (!listed) return;
    check(out.length() == std::min<uint32_t>(name.length() >= 4 ? name.length() - 4 : 0, 256));
    for (uint32_t i = 0; i < out.length(); i++) check(out[int(i)] == name[int(i)]);
}

// A name the write screen takes is one entry of its folder; one that
// cannot leave it (no separator, not "..") is taken.
void plain_name(const A::WStr& name) {
    bool inside = !name.empty() && !(name.length() == 2 && name[0] == L'.' && name[1] == L'.');
    for (wchar_t c : name) inside = inside && c != L'/' && c != L'\\' && c != 0;
    check(A::is_plain_file_name(name) == inside);
}

// Every listed image the write screen takes by its name opens as the
// write screen opens it.
void check_chooser_rows(ZVNCUI::ZVN_ListView& list) {
    for (int16_t i = 0; i < list.size(); i++) {
        A::WStr data;
        data << list.get(i).sub;
        check(list.get(i).text.length() <= 256);
        if (!A::is_plain_file_name(data)) continue;
        ZVN::SmplBuf_WChar path;
        path << A::_firmfile_dir << L"/" << data;
        ZVN::ZvnFile f(4096);
        check(f.open(path));
    }
}

void run_chooser(Rig& rig, int keys) {
    A::Screen_FileBrowse b;
    b.setup();
    check_chooser_rows(*b._plist);
    ZVN::the_keyboard->push('1' + (keys & 3));
    rig.passes(b);
    if (rig.app._mgr._next_app == -1 && rig.app._mgr._next_arg == 1 && A::is_plain_file_name(A::_firmfile_name)) {
        ZVN::SmplBuf_WChar path;
        path << A::_firmfile_dir << L"/" << A::_firmfile_name;
        ZVN::ZvnFile f(4096);
        check(f.open(path));
    }
    rig.app._mgr._next_app = 0;
    ZVN::the_keyboard->clear();
}

// The project list, with the editor setting on: a project with a build
// folder goes to the chooser of that folder, never to make.
void run_project_list(Rig& rig, int keys, int chooser_keys) {
    sAppData.VSC = 1;
    A::_build_workspace << rig.ws.root.c_str();
    A::Screen_PlyxBuild s(A::Screen_PlyxBuild::MODE_LIST_PLYX);
    s.setup();
    for (int k = 0; k < 4 && rig.app._mgr._next_app == 0; k++, keys >>= 2) {
        ZVNCUI::ZVN_ListView& list = *s._plist;
        for (int16_t i = 0; i < list.size(); i++) {
            const auto& t = list.get(i).text;
            check(t.length() > 0 && t[0] != L'.');
        }
        ZVN::the_keyboard->push((keys & 3) == 3 ? ZVNCUI::KEY_ESC : '1' + (keys & 3));
        rig.passes(s);
    }
    const int next = rig.app._mgr._next_app;
    rig.app._mgr._next_app = 0;
    ZVN::the_keyboard->clear();
    if (next == A::SCR_BROWSE) {
        check(is_dir(ZVN::make_full_path(A::_firmfile_dir)));
        run_chooser(rig, chooser_keys);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Rig rig;
    if (size < 2) return 0;
    const int type = data[0] & 7;
    const int keys = data[0] >> 3, list_keys = data[1];
    std::vector<std::string> records(1);
    for (size_t i = 2; i < size && records.size() <= 32; i++) {
        if (data[i] == '\n') records.emplace_back();
        else records.back().push_back(char(data[i]));
    }

    reset_choice();
    {
        A::Screen_FileBrowse b;
        for (const std::string& r : records) {
            // As a C string, the way the chooser is given names.
            const A::WStr name = wide(r.substr(r.empty() ? 0 : 1).c_str());
            model_word(b, name, type);
            plain_name(name);
        }
    }

    rig.bin.clear();
    rig.ws.clear();
    for (const std::string& r : records) {
        if (r.size() < 2) continue;
        std::string name = r.substr(1);
        for (char& c : name)
            if (c == '/' || c == 0) c = '_';
        if (name == "." || name == "..") continue;
        const std::string project = rig.ws.root + "/" + name;
        switch (r[0] & 3) {
        case 0: rig.bin.file(rig.bin.root + "/" + name); break;
        case 1: rig.ws.dir(project); break;
        case 2:
            rig.ws.dir(project);
            rig.ws.dir(project + "/build");
            rig.ws.file(project + "/build/" + name + ".bin");
            break;
        default:
            rig.ws.dir(project);
            rig.ws.dir(project + "/inner");
            rig.ws.dir(project + "/inner/build");
            break;
        }
    }

    ZVN::zvn_prog._i32module_type = type;
    A::_firmfile_dir << rig.bin.root.c_str();
    run_chooser(rig, keys);
    reset_choice();
    run_project_list(rig, list_keys, keys);
    reset_choice();
    return 0;
}
