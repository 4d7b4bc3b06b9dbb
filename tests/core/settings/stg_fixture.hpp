/*
 * Gives the settings tests a private store on disk and a small, known set of elements.
 * StoreFixture redirects the global save path to a new folder and unloads the cached image around
 * each test, so the next access starts from the file. The element tables are combined by LIST, and
 * FinalBox builds a set from that list, loads stored values over it and lets a test enter new ones
 * through the validators. Capture stands in for an output stream.
 */
#pragma once
// Shared fixtures: a settings file in a fresh temporary folder, an output
// capture, and small element tables.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/settings/zvn_nvm.hpp"
#include "core/settings/zvn_stg.hpp"
#include "core/utils/zvn_stream.hpp"

namespace stgtest {

// Points the store at <tmp>/s.sav and forgets any loaded image.
class StoreFixture : public ::testing::Test {
protected:
    std::filesystem::path dir, file;
    // Owns the characters that the global path pointer refers to, so it must stay unchanged while
    // the store is in use.
    std::string file_str;

    void SetUp() override {
        // mkdtemp writes the folder's name over the six X characters, so this has to be a writable
        // array and not a pointer to a literal.
        char tmpl[] = "/tmp/zvnstg-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        file = dir / "s.sav";
        file_str = file.string();
        zvnsettings_save_filepath = file_str.c_str();
        // The image may still hold the data of an earlier path; unloading makes the next access
        // read the new one.
        EEP_6x_vUnload();
    }
    void TearDown() override {
        EEP_6x_vUnload();
        zvnsettings_save_filepath = nullptr;
        std::error_code ec;
        // A test may have taken away rights on the folder, and without them the removal would
        // fail. Errors go to ec, so that cleaning up does not throw.
        std::filesystem::permissions(dir, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(dir, ec);
    }

    // A missing file gives an empty vector, not an error.
    std::vector<uint8_t> file_bytes() const {
        std::ifstream f(file, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
    }
    void write_file(const std::vector<uint8_t>& b) const {
        std::ofstream f(file, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    }
    // A whole image of 0xFF with the given bytes at pos.
    static std::vector<uint8_t> image_with(size_t pos, const std::vector<uint8_t>& bytes) {
        std::vector<uint8_t> img(EEP_6x_SIZE, 0xFF);
        std::copy(bytes.begin(), bytes.end(), img.begin() + long(pos));
        return img;
    }
    // A record as it is laid out in the image: magic, length, CRC, data.
    static std::vector<uint8_t> record(const std::vector<uint8_t>& data) {
        std::vector<uint8_t> r = {0xA5, 0x01, 0xEF, 0x5A, uint8_t(data.size()),
                                  ZVN_CRC8_u8Calc(data.data(), uint8_t(data.size()))};
        r.insert(r.end(), data.begin(), data.end());
        return r;
    }
};

// Collects everything written to it.
struct Capture : ZVN::IStreamOut {
    std::string s;
    ZVN::IStreamOut& operator()(char c) override {
        s += c;
        return *this;
    }
    // Swapping hands over the text and leaves the capture empty, so consecutive checks see just
    // the new output.
    std::string take() {
        std::string r;
        r.swap(s);
        return r;
    }
};

constexpr uint32_t APPID = 0x12345678;

inline ZVNSTG_tsDatum num(uint8_t type, uint32_t v) {
    ZVNSTG_tsDatum d{};
    d.u8Type = type;
    // The two 8-bit types are picked out first; the test for 2 bytes relies on the 16-bit types
    // being numbered no higher than ZVNSTG_TYPE_I16. What remains takes 4 bytes.
    d.u8Len = type == ZVNSTG_TYPE_U8 || type == ZVNSTG_TYPE_I8 ? 1 : type <= ZVNSTG_TYPE_I16 ? 2 : 4;
    ZVNSTG_vSetUDatumFrU32(type, &d.uDatum, v);
    return d;
}
inline ZVNSTG_tsDatum text(uint8_t max, const char* def) {
    ZVNSTG_tsDatum d{};
    d.u8Type = ZVNSTG_TYPE_STR;
    d.u8Len = max;
    // Just the pointer is stored, so the default text must outlive the datum, as a string literal
    // does.
    d.uDatum.pcstr = def;
    return d;
}

inline ZVNSTG_tsElementDef row(uint16_t id, ZVNSTG_tsDatum def, const char* key, const char* label, uint8_t input,
                               uint8_t maxin, char menukey, uint32_t mn, uint32_t mx,
                               ZVNSTG_tpfValidator v = ZVNSTGS_VLD_u32MinMax, const char* help = "") {
    // menukey is taken as a char for readable tables and converted here, because the definition
    // stores a uint8_t.
    return ZVNSTG_tsElementDef{id, def, key, label, help, input, maxin, uint8_t(menukey), mn, mx, v};
}
inline ZVNSTG_tsElementDef end_row() { return ZVNSTG_tsElementDef{ZVNSTG_END_ID, {}, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, nullptr}; }

// Base table: a hex byte, a text of 8, two colours and a baud rate.
inline const ZVNSTG_tsElementDef BASE[] = {
    row(1, num(ZVNSTG_TYPE_U8, 0), "AID", "Startup App.", ZVNSTG_INPUT_HEX, 8, 'a', 0, 0xFF),
    row(3, text(8, "\0\0\0\0\0\0\0"), "FTA", "Serial Device ID", ZVNSTG_INPUT_TEXT, 8, 'F', 0, 0,
        ZVNSTGS_VLD_u32String, "Serial number.\r\nBlank: any"),
    row(4, num(ZVNSTG_TYPE_U32, 0xFFFFFF), "FGC", "FG color", ZVNSTG_INPUT_HEX, 6, 'f', 0, 0xFFFFFF),
    row(5, num(ZVNSTG_TYPE_U32, 0x5A0032), "BGC", "BG color", ZVNSTG_INPUT_HEX, 6, 'b', 0, 0xFFFFFF),
    row(6, num(ZVNSTG_TYPE_U32, 115200), "BAU", "Baud Rate", ZVNSTG_INPUT_DEC, 6, 'B', 9600, 1000000),
    end_row(),
};
// A second table that replaces FGC and adds a signed element.
inline const ZVNSTG_tsElementDef SECOND[] = {
    row(4, num(ZVNSTG_TYPE_U32, 0x00FF00), "FGC", "FG color (2)", ZVNSTG_INPUT_HEX, 6, 'f', 0, 0xFFFFFF),
    row(0x20, num(ZVNSTG_TYPE_I16, uint32_t(-3)), "OFS", "Offset", ZVNSTG_INPUT_DEC, 4, 'o', uint32_t(-10), 10),
    end_row(),
};
// A third table (skipped when the common slot is layered under a slot).
inline const ZVNSTG_tsElementDef THIRD[] = {
    row(0x33, num(ZVNSTG_TYPE_U8, 0), "JOBS", "make jobs", ZVNSTG_INPUT_DEC, 2, 'j', 0, 99),
    end_row(),
};

inline const uint8_t CUSTOM_UNUSE[] = {6, 1, 0, 3, 0, 6, 0};          // remove AID, FTA, BAU
inline const uint8_t CUSTOM_BAUD[] = {6, 6, 0x54, 0x00, 0x00, 0x25, 0x80}; // BAU default 9600

// Custom bytes sit in the same column as the table they accompany, which here is the second one,
// even in the row that has no second table. The row with 0xFF and no tables ends the list.
inline const ZVNSTG_tsSettingsListItem LIST[] = {
    {0, 0, {BASE, nullptr, nullptr}, {nullptr, nullptr, nullptr}},
    {0, 1, {BASE, nullptr, nullptr}, {nullptr, CUSTOM_UNUSE, nullptr}},
    {0, 2, {BASE, SECOND, THIRD}, {nullptr, CUSTOM_BAUD, nullptr}},
    {1, 0, {SECOND, nullptr, nullptr}, {nullptr, nullptr, nullptr}},
    {0xFF, 0xFF, {nullptr, nullptr, nullptr}, {nullptr, nullptr, nullptr}},
};

// A final record with its own arrays.
struct FinalBox {
    ZVNSTG_tsDatum datums[32]{};
    const ZVNSTG_tsElementDef* defs[32]{};
    uint8_t keys[32]{};
    ZVNSTG_tuDatum custom[4]{};
    uint8_t text[64]{};
    ZVN_tsBuffer tb{text, sizeof text, 0};
    ZVNSTG_tsFinal f{};

    explicit FinalBox(uint8_t elements = 32, uint8_t customs = 4) { reset(elements, customs); }
    // Counts smaller than the arrays let a test reach the limits early; larger ones than 32 and 4
    // would claim space that is not there.
    void reset(uint8_t elements = 32, uint8_t customs = 4) {
        ZVNSTG_vInit_tsFinal(&f, nullptr, datums, &tb, defs, keys, elements, custom, customs);
        ZVNSTG_u32SetBaseInfoToFinal(&f, APPID, 0x01030900, 1, 1);
    }
    // Rebuilds the set from LIST and loads it, as the settings-menu object does.
    uint32_t open(uint8_t kind, uint8_t slot, uint32_t flags = 0, const ZVNSTG_tsSettingsListItem* list = LIST) {
        // The order matters: reset the record with full-size arrays, choose the elements, then
        // load stored values for them. Counts passed to the constructor are therefore replaced by
        // 32 and 4. The result returned is that of the load.
        reset();
        ZVNSTG_u32SetSettingsToFinal(&f, kind, slot, list);
        return ZVNSTG_u32LoadDataFrAppstrg(&f, kind, slot, APPID, 1, flags);
    }
    int find(uint16_t id) const {
        for (int i = 0; i < f.u8ElementCount; i++)
            if (f.apEleDefs[i]->u16Id == id) return i;
        return -1;
    }
    // The id must be in the set; find() gives -1 otherwise, and that is no valid index. value()
    // and str() depend on this as well.
    ZVNSTG_tsDatum& d(uint16_t id) { return datums[find(id)]; }
    uint32_t value(uint16_t id) { return ZVNSTG_u32GetU32FrUDatum(d(id).u8Type, &d(id).uDatum); }
    std::string str(uint16_t id) {
        auto& x = d(id);
        // The length comes from u8Len and not from a terminator, so zero bytes inside the text are
        // kept.
        return std::string(reinterpret_cast<const char*>(x.uDatum.pu8), x.u8Len);
    }
    std::vector<uint16_t> ids() const {
        std::vector<uint16_t> r;
        for (int i = 0; i < f.u8ElementCount; i++) r.push_back(f.apEleDefs[i]->u16Id);
        return r;
    }
    // Enters a value as the settings screen does.
    bool enter(uint16_t id, const char* s) {
        int i = find(id);
        uint8_t buf[32] = {};
        size_t n = std::strlen(s);
        std::memcpy(buf, s, n);
        // The buffer is offered with room for 30 characters, so s must be no longer than that; the
        // remaining bytes of buf stay zero.
        ZVN_tsBuffer t{buf, 30, uint8_t(n)};
        bool ok = f.apEleDefs[i]->pfValidate(f.apEleDefs[i], &datums[i], ZVNSTGS_VLD_MODE_PARSE, &t) & ZVNSTG_OK;
        // The state bits are set after a successful parse only, so rejected input does not mark
        // the element as entered.
        if (ok) datums[i].u8State |= ZVNSTG_STATE_ENTERED | ZVNSTG_STATE_LOADED;
        return ok;
    }
};

} // namespace stgtest
