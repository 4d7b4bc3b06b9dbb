#pragma once
// The settings engine: element tables, the working ("final") record of one
// settings set, loading the stored differences and saving them, validators
// and text helpers.
//
// How the pieces fit:
// - An element table (ZVNSTG_tsElementDef rows, the program's own) names
//   every setting of a set: id, type, default, validator and texts.
// - The working record holds one value per element: the defaults, then the
//   stored differences laid over them when a slot is loaded.
// - The store (zvn_nvm) keeps, per slot, only the values that differ from the
//   defaults, as one record with magic, length and CRC-8 in the sector file;
//   saving writes the record and the erase of its sectors as one replace of
//   the file.
// - The interactive screens (zvn_intrct, zvn_intct) show and edit the working
//   record on a terminal; ZvnStgsMenu (zvn_stgsmenu) loads a slot for an app
//   and hands the values to the program (vQueryAppData).
#include <cstdint>

#include "core/settings/zvn_nvm.hpp"

// Value types (high nibble of an element code).
constexpr uint8_t ZVNSTG_TYPE_U8 = 1;
constexpr uint8_t ZVNSTG_TYPE_I8 = 2;
constexpr uint8_t ZVNSTG_TYPE_U16 = 3;
constexpr uint8_t ZVNSTG_TYPE_I16 = 4;
constexpr uint8_t ZVNSTG_TYPE_U32 = 5;
constexpr uint8_t ZVNSTG_TYPE_I32 = 6;
constexpr uint8_t ZVNSTG_TYPE_STR = 0x80;

// State flags of a datum.
constexpr uint8_t ZVNSTG_STATE_ORIGIN_MASK = 0x03; // element table 0, 1, 2
constexpr uint8_t ZVNSTG_STATE_CUSTOM = 0x04;      // has a custom default
constexpr uint8_t ZVNSTG_STATE_ENTERED = 0x10;     // entered by the user (with bit 7)
constexpr uint8_t ZVNSTG_STATE_LOADED_EARLIER = 0x40;
constexpr uint8_t ZVNSTG_STATE_LOADED = 0x80;      // loaded by the last load, or entered

// Input kinds of an element.
constexpr uint8_t ZVNSTG_INPUT_TEXT = 0;
constexpr uint8_t ZVNSTG_INPUT_DEC = 1;
constexpr uint8_t ZVNSTG_INPUT_HEX = 2;
constexpr uint8_t ZVNSTG_INPUT_DEC10 = 3;
constexpr uint8_t ZVNSTG_INPUT_DEC100 = 4;
constexpr uint8_t ZVNSTG_INPUT_FORMATTER = 0x80; // the validator formats the value

// Validator modes.
constexpr uint16_t ZVNSTGS_VLD_MODE_PARSE = 1;
constexpr uint16_t ZVNSTGS_VLD_MODE_FORMAT = 2;

constexpr uint32_t ZVNSTG_OK = 0x80000000u;
constexpr uint8_t ZVNSTG_PAYLOAD_FORMAT = 0x01;
constexpr uint8_t ZVNSTG_PAYLOAD_MAX = 128;
constexpr uint16_t ZVNSTG_END_ID = 0xFF;
constexpr uint8_t ZVNSTG_END_KIND = 0xFF;

// One value: an integer of the type's width or a pointer to text bytes.
union ZVNSTG_tuDatum {
    uint8_t u8;
    int8_t i8;
    uint16_t u16;
    int16_t i16;
    uint32_t u32;
    int32_t i32;
    uint8_t* pu8;       // text storage of a working datum
    const char* pcstr;  // default text of an element row
};

struct ZVNSTG_tsDatum {
    uint8_t u8Type;
    uint8_t u8Len;           // bytes; for texts the text length (the maximum in a table row)
    uint8_t u8State;
    uint8_t u8CustomDefault; // 0x80 + place in the custom values, 0 when none
    ZVNSTG_tuDatum uDatum;
};

struct ZVNSTG_tsElementDef;
// (element, datum, mode, text): mode 1 parses the text into the datum, mode 2
// formats the datum into the text. Bit 31 of the result means success.
using ZVNSTG_tpfValidator = uint32_t (*)(const ZVNSTG_tsElementDef* pDef, ZVNSTG_tsDatum* pDatum,
                                         uint16_t u16mode, ZVN_tsBuffer* pText);

// One row of an element table; a table ends with the id 0xFF.
struct ZVNSTG_tsElementDef {
    uint16_t u16Id;
    ZVNSTG_tsDatum sDatum;   // default: type, length, value
    const char* strKey;
    const char* strLabel;
    const char* strHelp;     // lines separated by CR LF
    uint8_t u8InputType;
    uint8_t u8InputMaxLength;
    uint8_t u8MenuKey;
    uint32_t u32Min;         // signed types: the value's bits
    uint32_t u32Max;
    ZVNSTG_tpfValidator pfValidate;
};

// One row of a settings list; a list ends with the kind 0xFF. Custom-default
// lists are bytes: total length, then entries id, code, value.
struct ZVNSTG_tsSettingsListItem {
    uint8_t u8Kind;
    uint8_t u8Slot;
    const ZVNSTG_tsElementDef* apElements[3];
    const uint8_t* apu8CustomDefaults[3];
};

// Status flags of a final record.
constexpr uint8_t ZVNSTG_STATUS_REVERTED = 0x02;

// The working record of one settings set; all arrays belong to the caller.
struct ZVNSTG_tsFinal {
    uint8_t u8ElementCount;
    uint8_t u8ElementMax;
    uint8_t u8CustomMax;
    uint8_t u8Status;
    uint32_t u32AppId;
    uint32_t u32AppVer;
    uint8_t u8VerData;
    uint8_t u8VerDataMin;
    uint8_t u8Kind;
    uint8_t u8Slot;
    const ZVNSTG_tsSettingsListItem* psSetListItem;
    const ZVNSTG_tsSettingsListItem* psSetList;
    ZVN_tsBuffer sStrBuf;
    ZVNSTG_tsDatum* asDatum;
    const ZVNSTG_tsElementDef** apEleDefs;
    uint8_t* au8MenuKeys;
    ZVNSTG_tuDatum* auCustomValues;
};

// A serialized payload while it is read or written: the element part (its
// first byte is the element-byte count) and the header bytes.
struct ZVNSTG_tsSlice {
    ZVN_tsBuffer sBuf;
    uint8_t u8Crc;
    uint8_t u8Ver;
    uint8_t u8Kind;
    uint8_t u8Slot;
};

// Load flags.
constexpr uint32_t ZVNSTG_LOAD_DEFAULTS_ONLY = 0x01;
constexpr uint32_t ZVNSTG_LOAD_SKIP_THIRD = 0x02;
constexpr uint32_t ZVNSTG_LOAD_MARK_ENTERED = 0x04;
// Save flag: also write the values loaded by an earlier load.
constexpr uint32_t ZVNSTG_SAVE_WITH_EARLIER = 0x10000;

// Record callbacks (defined with the settings-menu object).
uint32_t ZVNSTG_cbu32LoadSetting(ZVN_tsBuffer* pBuf, uint8_t u8kind, uint8_t u8slot);
uint32_t ZVNSTG_cbu32SaveSetting(ZVN_tsBuffer* pBuf, uint8_t u8kind, uint8_t u8slot, uint32_t u32flags,
                                 ZVNSTG_tsFinal* pFinal);

void ZVNSTG_vInit_tsFinal(ZVNSTG_tsFinal* pFinal, const ZVNSTG_tsSettingsListItem* pItem, ZVNSTG_tsDatum* asDatum,
                          const ZVN_tsBuffer* pStrBuf, const ZVNSTG_tsElementDef** apEleDefs, uint8_t* au8MenuKeys,
                          uint8_t u8ElementMax, ZVNSTG_tuDatum* auCustom, uint8_t u8CustomMax);
uint32_t ZVNSTG_u32SetBaseInfoToFinal(ZVNSTG_tsFinal* pFinal, uint32_t u32AppId, uint32_t u32AppVer, uint8_t u8VerData,
                                      uint8_t u8VerDataMin);
uint32_t ZVNSTG_u32SetSettingsToFinal(ZVNSTG_tsFinal* pFinal, uint8_t u8kind, uint8_t u8slot,
                                      const ZVNSTG_tsSettingsListItem* pList);
uint32_t ZVNSTG_u32FinalSetDefaults(ZVNSTG_tsFinal* pFinal, uint8_t u8kind);

uint32_t ZVNSTG_u32LoadDataFrAppstrg(ZVNSTG_tsFinal* pFinal, uint8_t u8kind, uint8_t u8slot, uint32_t u32AppId,
                                     uint8_t u8VerMin, uint32_t u32flags);
uint32_t ZVNSTG_u32LoadDataFrAppstrgSingle(ZVNSTG_tsFinal* pFinal, uint8_t u8kind, uint8_t u8slot, uint32_t u32AppId,
                                           uint8_t u8VerMin, uint32_t u32flags);
uint32_t ZVNSTG_u32SaveDataToAppStrg(ZVNSTG_tsFinal* pFinal, uint8_t u8kind, uint8_t u8slot, uint32_t u32AppId,
                                     uint8_t u8Ver, uint32_t u32flags);

// Payload reader and writer. SliceLoad checks the header of a payload and
// views its element part; SliceSavePrep writes a header and views the room
// after it.
uint32_t ZVNSTG_u32SliceLoad(ZVNSTG_tsSlice* pSlice, ZVN_tsBuffer* pPayload);
uint32_t ZVNSTG_u32SliceSavePrep(ZVNSTG_tsSlice* pSlice, ZVN_tsBuffer* pPayload);
uint32_t ZVNSTG_u32FinalLoad(ZVNSTG_tsSlice* pSlice, ZVNSTG_tsFinal* pFinal, uint32_t u32flags);
uint32_t ZVNSTG_u32FinalSave(ZVNSTG_tsSlice* pSlice, ZVNSTG_tsFinal* pFinal, uint32_t u32flags);
uint32_t ZVNSTG_STD_u32FinalToSerializedBuff(ZVNSTG_tsFinal* pFinal, ZVN_tsBuffer* pPayload, uint32_t u32flags);
uint32_t ZVNSTG_CMD_u32SerializedBuffToFinal(ZVNSTG_tsFinal* pFinal, ZVN_tsBuffer* pPayload);
// Settings commands carried in serial payloads; nothing received reaches it.
uint32_t ZVNSTG_CMD_u32CmdOp(uint8_t u8cmd, ZVN_tsBuffer* pInput, ZVN_tsBuffer* pOutput, ZVNSTG_tsFinal* pFinal);

uint32_t ZVNSTG_u32GetU32FrUDatum(uint8_t u8type, const ZVNSTG_tuDatum* pVal);
void ZVNSTG_vSetUDatumFrU32(uint8_t u8type, ZVNSTG_tuDatum* pDst, uint32_t u32val);
void ZVNSTG_vSetUDatumFrUDatum(uint8_t u8type, ZVNSTG_tuDatum* pDst, const ZVNSTG_tuDatum* pSrc);

uint32_t ZVNSTGS_VLD_u32MinMax(const ZVNSTG_tsElementDef* pDef, ZVNSTG_tsDatum* pDatum, uint16_t u16mode,
                               ZVN_tsBuffer* pText);
uint32_t ZVNSTGS_VLD_u32String(const ZVNSTG_tsElementDef* pDef, ZVNSTG_tsDatum* pDatum, uint16_t u16mode,
                               ZVN_tsBuffer* pText);
uint32_t ZVNSTGS_VLD_u32AppId(const ZVNSTG_tsElementDef* pDef, ZVNSTG_tsDatum* pDatum, uint16_t u16mode,
                              ZVN_tsBuffer* pText);
uint32_t ZVNSTGS_VLD_u32ChList(const ZVNSTG_tsElementDef* pDef, ZVNSTG_tsDatum* pDatum, uint16_t u16mode,
                               ZVN_tsBuffer* pText);
uint32_t ZVNSTGS_VLD_u32UartBaudOpt(const ZVNSTG_tsElementDef* pDef, ZVNSTG_tsDatum* pDatum, uint16_t u16mode,
                                    ZVN_tsBuffer* pText);

uint8_t ZVNSTR_u8SplitTokens(char* text, uint8_t u8len, char** apTokens, uint8_t u8maxTokens);
uint32_t ZVNSTR_u32HexstrToNum(const char* text, uint8_t u8len);
int32_t ZVNSTR_i32DecstrToNum(const char* text, uint8_t u8len);
