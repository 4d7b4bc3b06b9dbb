#pragma once
// A transport whose far end is the simulator's bootloader (or scripted raw
// replies), recording every operation and report in one trace; image files
// in a temporary folder; a loop that drives a run on the virtual clock.
#include "apps/firmprog/zvn_firmprog.hpp"
#include "core/utils/zvn_sys.hpp"
#include "tools/modsim/zvn_modsim_bootloader.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace zvntest {

inline std::string hex(const std::string& s) {
    std::string o;
    char b[4];
    for (unsigned char c : s) {
        std::snprintf(b, sizeof b, "%s%02X", o.empty() ? "" : " ", c);
        o += b;
    }
    return o;
}

inline std::string join(const std::vector<std::string>& v) {
    std::string o;
    for (const auto& s : v) o += (o.empty() ? "" : " ") + s;
    return o;
}

struct FakeBl : ZVN::IZvnBlProtocol {
    // Operations as "begin", "connect", "W:<type>", "B:<baud>", "R" (reset),
    // "H" (hold reset), "P:<0|1>"; the reports are added by Trace below.
    std::vector<std::string>& trace;
    ZVNMODSIM::Bootloader module;
    std::map<uint8_t, std::string> raw; // request type -> reply sent in place of the module's
    std::string rx;                     // bytes on their way to the engine
    std::vector<std::string> frames;    // every request frame written
    bool connect_ok = true;

    explicit FakeBl(std::vector<std::string>& t) : trace(t) {}

    void setup() override { trace.push_back("setup"); }
    void begin() override { trace.push_back("begin"); }
    void set_modctl_enabled(bool) override {}
    bool get_modctl_enabled() override { return true; }
    void serial_write(const char* d, int n) override {
        std::string f(d, size_t(n));
        frames.push_back(f);
        char b[8];
        std::snprintf(b, sizeof b, "W:%02X", n > 1 ? uint8_t(f[1]) : 0);
        trace.push_back(b);
        auto it = n > 1 ? raw.find(uint8_t(f[1])) : raw.end();
        if (it != raw.end()) {
            rx += it->second;
            return;
        }
        std::string out;
        for (char c : f) module.on_byte(uint8_t(c), ZVNSYS::u32GetTick_ms(), out);
        module.tick(ZVNSYS::u32GetTick_ms(), out);
        rx += out;
    }
    bool connect() override {
        trace.push_back("connect");
        module.enter(ZVNSYS::u32GetTick_ms());
        return connect_ok;
    }
    void change_baud(int baud) override { trace.push_back("B:" + std::to_string(baud)); }
    bool reset_module() override {
        trace.push_back("R");
        return true;
    }
    bool hold_reset_pin() override {
        trace.push_back("H");
        return true;
    }
    bool setpin(bool on) override {
        trace.push_back(on ? "P:1" : "P:0");
        return true;
    }
};

// The engine over a FakeBl, its reports in the same trace:
// "r<state>>" a request, "r<state><" an accepted response, "r<state><ng" a
// failed check, and for writing and verifying "r<state><" + the progress.
struct Engine {
    std::vector<std::string> trace;
    std::vector<uint32_t> progress[2]; // write, verify
    FakeBl* bl = new FakeBl(trace);
    ZVN::ZvnProg prog{bl};

    Engine() {
        ZVNSYS::TestClock::enable(1000);
        prog._cb = &Engine::cb;
        prog._cb_user = this;
    }
    ~Engine() { ZVNSYS::TestClock::disable(); }

    static void cb(ZVN::ZvnProg::E_ST_ZVNBLP st, int is_resp, ZVN::APIRET r, ZVN::BlFrame&, void* user) {
        auto* e = static_cast<Engine*>(user);
        std::string t = "r" + std::to_string(int(st)) + (is_resp ? "<" : ">");
        bool pass = st == ZVN::ZvnProg::WRITE_FLASH || st == ZVN::ZvnProg::VERIFY_FLASH;
        if (is_resp && pass && ZVN::apiret_ok(r)) {
            e->progress[st == ZVN::ZvnProg::VERIFY_FLASH].push_back(ZVN::apiret_value(r));
            if (e->progress[st == ZVN::ZvnProg::VERIFY_FLASH].size() > 4) return; // keep long runs short
            t += std::to_string(ZVN::apiret_value(r));
        } else if (!ZVN::apiret_ok(r)) {
            t += "ng";
        }
        e->trace.push_back(t);
    }

    // Feeds replies until the run ends; idle passes advance the clock 10 ms.
    // Returns process_input's nonzero result, 0 when the run never ended.
    int run(uint32_t max_idle = 1000) {
        for (uint32_t idle = 0; idle < max_idle;) {
            if (!bl->rx.empty()) {
                int c = uint8_t(bl->rx[0]);
                bl->rx.erase(0, 1);
                if (int r = prog.process_input(c)) return r;
                continue;
            }
            std::string out;
            bl->module.tick(ZVNSYS::u32GetTick_ms(), out);
            bl->rx += out;
            if (!bl->rx.empty()) continue;
            if (int r = prog.process_input(-1)) return r;
            ZVNSYS::TestClock::advance(10);
            ++idle;
        }
        return 0;
    }
};

// Image files (4 header bytes, then the image) in a temporary folder.
struct ImageDir {
    std::filesystem::path dir;
    ImageDir() {
        char t[] = "/tmp/zvn_imgXXXXXX";
        if (mkdtemp(t)) dir = t;
    }
    ~ImageDir() {
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }
    // A file of `file_size` bytes; byte i of the file is a fixed pattern.
    static std::string pattern(uint32_t file_size) {
        std::string s(file_size, '\0');
        for (uint32_t i = 0; i < file_size; i++) s[i] = char(uint8_t(i * 7 + 3 + (i >> 8)));
        return s;
    }
    std::shared_ptr<ZVN::ZvnFile> open(const std::string& bytes, const char* name = "firm.bin") {
        std::string p = (dir / name).string();
        if (FILE* f = std::fopen(p.c_str(), "wb")) {
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
        auto file = std::make_shared<ZVN::ZvnFile>(4096);
        ZVNUTILS::SmplBuf_WChar w;
        w << p.c_str();
        file->open(w);
        return file;
    }
};

} // namespace zvntest
