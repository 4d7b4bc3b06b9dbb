// The settings file as outside input: any image is loaded into settings sets
// of every value type, shown on the settings list and saved back; any bytes
// are also read as a serialized payload.
#include <cstdint>
#include <cstdlib>

#include "core/settings/zvn_intrct_internal.hpp"
#include "core/settings/zvn_nvm.hpp"
#include "core/settings/zvn_stg.hpp"

namespace {

ZVNSTG_tsDatum num(uint8_t type, uint8_t len) {
    ZVNSTG_tsDatum d{};
    d.u8Type = type;
    d.u8Len = len;
    return d;
}
// The literal's 15 written zeros and its own terminator make 16 zero bytes, so a default can be
// read to the full 15 characters of the longest text in TABLE without leaving the literal.
ZVNSTG_tsDatum text(uint8_t max) {
    ZVNSTG_tsDatum d{};
    d.u8Type = ZVNSTG_TYPE_STR;
    d.u8Len = max;
    d.uDatum.pcstr = "\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0";
    return d;
}

const ZVNSTG_tsElementDef TABLE[] = {
    {1, num(ZVNSTG_TYPE_U8, 1), "A", "a", "", ZVNSTG_INPUT_HEX, 2, 'a', 0, 0xFF, ZVNSTGS_VLD_u32MinMax},
    {2, num(ZVNSTG_TYPE_I8, 1), "B", "b", "", ZVNSTG_INPUT_DEC, 4, 'b', 0, 0, ZVNSTGS_VLD_u32MinMax},
    {3, text(8), "C", "c", "", ZVNSTG_INPUT_TEXT, 8, 'c', 0, 0, ZVNSTGS_VLD_u32String},
    {4, num(ZVNSTG_TYPE_U16, 2), "D", "d", "", ZVNSTG_INPUT_TEXT | 0x80, 8, 'd', 0, 0, ZVNSTGS_VLD_u32ChList},
    {5, num(ZVNSTG_TYPE_I16, 2), "E", "e", "", ZVNSTG_INPUT_DEC10, 4, 'e', 0, 0, ZVNSTGS_VLD_u32MinMax},
    {6, num(ZVNSTG_TYPE_U32, 4), "F", "f", "", ZVNSTG_INPUT_DEC100, 8, 'f', 0, 0, ZVNSTGS_VLD_u32MinMax},
    {7, num(ZVNSTG_TYPE_I32, 4), "G", "g", "", ZVNSTG_INPUT_HEX, 8, 'g', 0, 0, ZVNSTGS_VLD_u32MinMax},
    {8, text(15), "H", "h", "", ZVNSTG_INPUT_TEXT, 15, 'h', 0, 0, ZVNSTGS_VLD_u32String},
    {9, num(ZVNSTG_TYPE_U16, 2), "I", "i", "", ZVNSTG_INPUT_TEXT | 0x80, 10, 'i', 0, 0, ZVNSTGS_VLD_u32UartBaudOpt},
    {ZVNSTG_END_ID, {}, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, nullptr},
};
const uint8_t CUSTOM[] = {5, 2, 0x21, 0x80, 9, 0};
const ZVNSTG_tsSettingsListItem LIST[] = {
    {0, 0, {TABLE, nullptr, nullptr}, {nullptr, nullptr, nullptr}},
    {0, 3, {TABLE, nullptr, TABLE}, {nullptr, CUSTOM, nullptr}},
    {0xFF, 0xFF, {nullptr, nullptr, nullptr}, {nullptr, nullptr, nullptr}},
};

// Adding up the characters makes use of each one the screen prints; the unsigned sum may wrap, as
// nothing reads it.
struct Sink : ZVN::IStreamOut {
    size_t n = 0;
    ZVN::IStreamOut& operator()(char c) override {
        n += uint8_t(c);
        return *this;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The image in memory: no file is read or written.
    EEP_6x_vLoadInMemory(data, size);

    // These arrays are the storage f is set up over, so they must outlive it; each pass of the
    // loop reuses them.
    ZVNSTG_tsDatum datums[16];
    const ZVNSTG_tsElementDef* defs[16];
    uint8_t keys[16];
    ZVNSTG_tuDatum custom[2];
    uint8_t texts[40];
    ZVN_tsBuffer tb{texts, sizeof texts, 0};
    ZVNSTG_tsFinal f;
    Sink sink;
    _tsZVNTERM_FILE fp{};
    C_ZVN_printf_support::s_init(&fp, &sink, nullptr);
    // Each pass starts f afresh, fills in the definitions from LIST, and only then loads the image
    // over them and draws the result. Slot 3 also saves, so slots 4 to 7 are loaded after a save.
    // When the loop ends, f still holds slot 7, which the payload calls below work on.
    for (uint8_t slot = 0; slot < 8; slot++) {
        ZVNSTG_vInit_tsFinal(&f, nullptr, datums, &tb, defs, keys, 16, custom, 2);
        ZVNSTG_u32SetBaseInfoToFinal(&f, 0x12345678, 0, 1, 1);
        ZVNSTG_u32SetSettingsToFinal(&f, 0, slot, LIST);
        ZVNSTG_u32LoadDataFrAppstrg(&f, 0, slot, 0x12345678, 1, 0);
        _ZVNINTRCT_sContext* c = ZVNINTRCT_pscInit(&f, nullptr, &fp, nullptr, nullptr);
        ZVNINTCT_vSerUpdateScreen_settings(c);
        if (slot == 3) ZVNSTG_u32SaveDataToAppStrg(&f, 0, slot, 0x12345678, 1, ZVNSTG_SAVE_WITH_EARLIER);
    }
    s_bDumpSector(&fp, 1);

    // The buffer lengths below are cast to uint8_t, hence the cut at 255: an input of 300 bytes
    // would otherwise give a length of 44.
    uint8_t payload[255];
    size_t n = size < sizeof payload ? size : sizeof payload;
    for (size_t i = 0; i < n; i++) payload[i] = data[i];
    ZVN_tsBuffer in{payload, uint8_t(n), uint8_t(n)};
    uint8_t outb[128];
    ZVN_tsBuffer out{outb, sizeof outb, 0};
    // The same bytes are first taken as a command's input, with the reply limited to the 128 bytes
    // of outb.
    ZVNSTG_CMD_u32CmdOp(0xF2, &in, &out, &f);
    ZVNSTG_tsSlice sl;
    // The result is tested for its OK bit, and sl is applied to f only when that is set, so a
    // slice that failed to load is never used.
    if (ZVNSTG_u32SliceLoad(&sl, &in) & ZVNSTG_OK) ZVNSTG_u32FinalLoad(&sl, &f, 0);
    return 0;
}
