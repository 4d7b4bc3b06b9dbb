#pragma once
// The settings file: a 3840-byte image of 60 sectors of 64 bytes, and the
// record layer on it (magic, length, CRC-8 per record).
#include <cstddef>
#include <cstdint>

// Path of the settings file; null means "zvnstgs.sav" in the working folder.
extern const char* zvnsettings_save_filepath;

constexpr uint16_t EEP_6x_SECTOR_SIZE = 64;
constexpr uint16_t EEP_6x_SECTORS = 60;
constexpr uint16_t EEP_6x_SIZE = EEP_6x_SECTOR_SIZE * EEP_6x_SECTORS;

// A byte buffer the caller owns.
struct ZVN_tsBuffer {
    uint8_t* pu8buff;
    uint8_t u8bufflen_max;
    uint8_t u8bufflen;
};

// Copy from or into the image; a range not wholly inside it is refused.
// The first access loads the image; every write replaces the whole file
// (temporary file, fsync, rename, fsync of the folder), so a crash leaves
// the file as it was before or after the write. A record write, with the
// erase of its sectors, is one such write. A write that fails leaves the
// image as it was, so the image holds what the file holds.
bool EEP_6x_bRead(uint16_t u16pos, uint16_t u16len, uint8_t* pu8dst);
bool EEP_6x_bWrite(uint16_t u16pos, uint16_t u16len, const uint8_t* pu8src);
// Forgets the image so that the next access reads the file again (tests,
// or after the path changed).
void EEP_6x_vUnload();
// Loads the image from bytes as from a file of that content, and keeps it in
// memory only: writes change the image and reach no file until the next
// EEP_6x_vUnload (the fuzz target runs on it).
void EEP_6x_vLoadInMemory(const uint8_t* pu8src, size_t len);

constexpr uint32_t ZVNNVM_MAGIC = 0x5AEF01A5;

bool ZVNNVM_bRead(ZVN_tsBuffer* pBuf, uint8_t u8sector);
bool ZVNNVM_bWrite(ZVN_tsBuffer* pBuf, uint8_t u8sector);
bool ZVNNVM_bErase(uint8_t u8sector);
// Raw sector bytes; a length of 0 means the whole sector.
bool ZVNNVM_bReadSectorRaw(uint8_t* pu8dst, uint8_t u8sector, uint8_t u8len);

uint8_t ZVN_CRC8_u8Calc(const uint8_t* pu8data, uint8_t u8len);
uint8_t ZVN_CRC8_u8CalcU32(uint32_t u32val);
uint8_t ZVN_XOR_u8Calc(const uint8_t* pu8data, uint8_t u8len);
