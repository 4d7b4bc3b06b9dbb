#pragma once
// Drives one shell app without a window: setup(), then passes of 6 ms on
// the virtual clock with key codes pushed into the key queue; the screen is
// read back as text.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/appdefs/zvn_appdefs.hpp"
#include "core/cui/zvn_keyinput.hpp"
#include "core/lcd/zvn_lcd.hpp"
#include "core/settings/zvn_nvm.hpp"
#include "core/settings/zvn_stgsmenu.hpp"
#include "core/term/zvn_term.hpp"
#include "core/utils/zvn_lang.hpp"
#include "core/utils/zvn_sys.hpp"
#include "host/process/zvn_png.hpp"
#include "host/shell_menu/zvn_appdata.hpp"
#include "host/shell_menu/zvn_settings_apply.hpp"

namespace shelltest {

// A screen row as UTF-8, trailing blanks removed.
inline std::string row_text(const ZVNTERM::ITerm& t, int row) {
    std::wstring w;
    const ZVNTERM::GBuffer& l = t.line(row);
    for (uint32_t c = 0; c < l.length(); c++)
        if (l[int(c)].chr) w.push_back(wchar_t(l[int(c)].chr));
    while (!w.empty() && w.back() == L' ') w.pop_back();
    std::string s;
    for (wchar_t c : w) {
        uint32_t u = uint32_t(c);
        if (u < 0x80) s += char(u);
        else if (u < 0x800) s += {char(0xC0 | u >> 6), char(0x80 | (u & 0x3F))};
        else s += {char(0xE0 | u >> 12), char(0x80 | ((u >> 6) & 0x3F)), char(0x80 | (u & 0x3F))};
    }
    return s;
}

// All rows, each ended by '\n'.
inline std::string screen_text(const ZVNTERM::ITerm& t) {
    std::string s;
    for (int r = 0; r < t.rows(); r++) s += row_text(t, r) + "\n";
    return s;
}

// Text the screen broke over rows: the rows from `row` up to the next blank
// row, joined by sep; `row` moves past that blank row.
inline std::string row_group(const ZVNTERM::ITerm& t, int& row, const char* sep) {
    std::string s;
    for (; row < t.rows(); row++) {
        const std::string r = row_text(t, row);
        if (r.empty()) break;
        s += (s.empty() ? "" : sep) + r;
    }
    row++;
    return s;
}

class ShellFixture : public ::testing::Test {
protected:
    std::filesystem::path dir;
    std::string store;
    std::unique_ptr<ZVN::APP_DEF> app;
    int saved_lang = 0;
    static constexpr uint32_t PASS_MS = 6;

    void SetUp() override {
        char t[] = "/tmp/zvnshell-XXXXXX";
        ASSERT_NE(mkdtemp(t), nullptr);
        dir = t;
        store = (dir / "s.sav").string();
        zvnsettings_save_filepath = store.c_str();
        EEP_6x_vUnload();
        ZVNSYS::TestClock::enable(100000);
        saved_lang = ZVN::g_lang;
        sAppData = tsAppData{};
        my_menu._u8slot = 0;
        ZVN::the_keyboard->clear();
        ZVN::ZvnStgsMenu::key_unhandled.clear();
        ZVN::the_app._next_app = 0;
        ZVN::the_app._next_arg = 0;
        ZVN::take_update_settings_request();
    }
    void TearDown() override {
        app.reset();
        ZVN::the_keyboard->clear();
        ZVN::ZvnStgsMenu::key_unhandled.clear();
        ZVN::the_app._next_app = 0;
        ZVN::take_update_settings_request();
        ZVN::g_lang = saved_lang;
        ZVNSYS::TestClock::disable();
        EEP_6x_vUnload();
        zvnsettings_save_filepath = nullptr;
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    // Builds the app as the switcher does and runs its setup().
    template <class T, class... A>
    T& start(A&&... args) {
        app.reset();
        auto p = std::make_unique<T>(std::forward<A>(args)...);
        T& r = *p;
        app = std::move(p);
        r.setup();
        return r;
    }

    void keys(std::initializer_list<int> codes) {
        for (int c : codes) ZVN::the_keyboard->push(c);
    }
    void text_keys(const char* s) {
        for (; *s; s++) ZVN::the_keyboard->push(int(uint8_t(*s)));
    }

    // One pass of the application pump.
    void pass() {
        ZVNSYS::TestClock::advance(PASS_MS);
        app->loop();
    }
    // Passes for up to ms; stops early and returns true when a switch is
    // requested.
    bool run(uint32_t ms) {
        for (uint32_t t = 0; t < ms; t += PASS_MS) {
            pass();
            if (ZVN::the_app._next_app != 0) return true;
        }
        return false;
    }
    void clear_request() {
        ZVN::the_app._next_app = 0;
        ZVN::the_app._next_arg = 0;
    }
    // The requested switch (next id, argument); {0, 0} when none.
    std::pair<int, int> request() const { return {ZVN::the_app._next_app, ZVN::the_app._next_arg}; }

    // Saves the LCD as <build>/screens/<name>.png to look at.
    static void save_screen(const std::string& name) {
        const char* bin = std::getenv("ZVN_TEST_BIN");
        if (!bin) return;
        const std::filesystem::path d = std::filesystem::path(bin) / "screens";
        std::filesystem::create_directories(d);
        const ZVNARD::LcdScreen& l = M5.Lcd;
        std::vector<uint8_t> rgb;
        rgb.reserve(size_t(l.width) * size_t(l.height) * 3);
        for (int y = 0; y < l.height; y++)
            for (int x = 0; x < l.width; x++) {
                const ZVNARD::RGBA& p = l.pixel(x, y);
                rgb.insert(rgb.end(), {p.r, p.g, p.b});
            }
        ZVNSDL::write_png_rgb((d / (name + ".png")).string(), l.width, l.height, rgb.data());
    }

    // Stores values into a slot as the settings screen would: each text
    // goes through the element's validator; false when one is refused.
    bool store_values(uint8_t slot, std::initializer_list<std::pair<uint16_t, const char*>> values) {
        my_menu.begin(slot);
        ZVNSTG_tsFinal& f = my_menu.final_record();
        for (auto& [id, text] : values) {
            int i = 0;
            while (i < f.u8ElementCount && f.apEleDefs[i]->u16Id != id) i++;
            if (i == f.u8ElementCount) return false;
            uint8_t buf[32] = {};
            size_t n = std::strlen(text);
            std::memcpy(buf, text, n);
            ZVN_tsBuffer tb{buf, 30, uint8_t(n)};
            const ZVNSTG_tsElementDef* def = f.apEleDefs[i];
            if (!(def->pfValidate(def, &f.asDatum[i], ZVNSTGS_VLD_MODE_PARSE, &tb) & ZVNSTG_OK)) return false;
            f.asDatum[i].u8State |= ZVNSTG_STATE_ENTERED | ZVNSTG_STATE_LOADED;
        }
        return ZVNSTG_u32SaveDataToAppStrg(&f, 0, slot, ZVN::ZvnStgsMenu::APP_ID, 1, 0) & ZVNSTG_OK;
    }
};

} // namespace shelltest
