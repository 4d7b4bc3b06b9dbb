#include "core/settings/zvn_nvm.hpp"

#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "core/utils/zvn_checksum.hpp"

const char* zvnsettings_save_filepath = nullptr;

namespace {

uint8_t s_image[EEP_6x_SIZE];
bool s_loaded = false;
// False when a file exists that could not be read: writing the image would
// then replace other records with what we failed to read.
bool s_writable = false;
// The image lives in memory only: writes never reach a file.
bool s_memory = false;

std::string s_path() { return zvnsettings_save_filepath ? zvnsettings_save_filepath : "zvnstgs.sav"; }

bool s_write_all(int fd, const uint8_t* p, size_t n) {
    while (n) {
        ssize_t r = ::write(fd, p, n);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        p += r;
        n -= size_t(r);
    }
    return true;
}

// Writes the image to a temporary file, flushes it to disk and renames it
// over the settings file, so a power cut leaves the old or the new file.
bool s_write_file() {
    if (s_memory) return true;
    std::string path = s_path();
    std::string tmp = path + ".tmp";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    bool ok = s_write_all(fd, s_image, sizeof s_image) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (ok) ok = ::rename(tmp.c_str(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(tmp.c_str());
        return false;
    }
    std::string dir = ".";
    if (auto k = path.rfind('/'); k != std::string::npos) dir = k ? path.substr(0, k) : "/";
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

void s_load() {
    if (s_loaded) return;
    s_loaded = true;
    std::memset(s_image, 0, sizeof s_image);
    int fd = ::open(s_path().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        std::memset(s_image, 0xFF, sizeof s_image);
        s_writable = (errno == ENOENT);
        if (s_writable) s_write_file();
        return;
    }
    size_t got = 0;
    bool ok = true;
    while (got < sizeof s_image) {
        ssize_t r = ::read(fd, s_image + got, sizeof s_image - got);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) ok = false;
        if (r <= 0) break;
        got += size_t(r);
    }
    ::close(fd);
    s_writable = ok;
    if (!ok) std::memset(s_image, 0xFF, sizeof s_image);
}

bool s_in_image(uint32_t pos, uint32_t len) { return pos + len <= EEP_6x_SIZE; }

// Changes the image and writes it out once, so everything `edit` changes
// reaches the file in one replace; a write that fails puts the image back.
template <class F>
bool s_update(F&& edit) {
    s_load();
    if (!s_writable) return false;
    uint8_t before[EEP_6x_SIZE];
    std::memcpy(before, s_image, sizeof before);
    edit();
    if (s_write_file()) return true;
    std::memcpy(s_image, before, sizeof before);
    return false;
}

} // namespace

bool EEP_6x_bRead(uint16_t u16pos, uint16_t u16len, uint8_t* pu8dst) {
    if (!s_in_image(u16pos, u16len)) return false;
    s_load();
    if (u16len) std::memcpy(pu8dst, s_image + u16pos, u16len);
    return true;
}

bool EEP_6x_bWrite(uint16_t u16pos, uint16_t u16len, const uint8_t* pu8src) {
    if (!s_in_image(u16pos, u16len)) return false;
    return s_update([&] {
        if (u16len) std::memcpy(s_image + u16pos, pu8src, u16len);
    });
}

void EEP_6x_vUnload() {
    s_loaded = false;
    s_writable = false;
    s_memory = false;
}

void EEP_6x_vLoadInMemory(const uint8_t* pu8src, size_t len) {
    std::memset(s_image, 0, sizeof s_image);
    if (len > sizeof s_image) len = sizeof s_image;
    if (len) std::memcpy(s_image, pu8src, len);
    s_loaded = true;
    s_writable = true;
    s_memory = true;
}

bool ZVNNVM_bRead(ZVN_tsBuffer* pBuf, uint8_t u8sector) {
    uint8_t rec[6 + 255];
    uint16_t pos = uint16_t(EEP_6x_SECTOR_SIZE * u8sector);
    if (!pBuf || !EEP_6x_bRead(pos, 8, rec)) return false;
    uint32_t magic = uint32_t(rec[0]) | uint32_t(rec[1]) << 8 | uint32_t(rec[2]) << 16 | uint32_t(rec[3]) << 24;
    uint8_t len = rec[4];
    if (len == 0 || magic != ZVNNVM_MAGIC) return false;
    if (!EEP_6x_bRead(pos, uint16_t(6 + len), rec)) return false;
    if (ZVN_CRC8_u8Calc(rec + 6, len) != rec[5] || len > pBuf->u8bufflen_max) return false;
    std::memcpy(pBuf->pu8buff, rec + 6, len);
    pBuf->u8bufflen = len;
    return true;
}

bool ZVNNVM_bErase(uint8_t u8sector) {
    uint8_t ff[EEP_6x_SECTOR_SIZE];
    std::memset(ff, 0xFF, sizeof ff);
    return EEP_6x_bWrite(uint16_t(EEP_6x_SECTOR_SIZE * u8sector), EEP_6x_SECTOR_SIZE, ff);
}

bool ZVNNVM_bWrite(ZVN_tsBuffer* pBuf, uint8_t u8sector) {
    if (!pBuf) return false;
    uint8_t len = pBuf->u8bufflen;
    unsigned last = unsigned(u8sector) + (len + 6u) / EEP_6x_SECTOR_SIZE;
    // The whole range is checked first, so a record that would cross the
    // end of the image erases nothing.
    if (last >= EEP_6x_SECTORS) return false;
    uint8_t rec[6 + 255];
    rec[0] = uint8_t(ZVNNVM_MAGIC);
    rec[1] = uint8_t(ZVNNVM_MAGIC >> 8);
    rec[2] = uint8_t(ZVNNVM_MAGIC >> 16);
    rec[3] = uint8_t(ZVNNVM_MAGIC >> 24);
    rec[4] = len;
    rec[5] = ZVN_CRC8_u8Calc(pBuf->pu8buff, len);
    if (len) std::memcpy(rec + 6, pBuf->pu8buff, len);
    // The erase of the sectors and the record go to the file together: a
    // crash leaves the old record or the new one, never an erased slot.
    uint8_t* at = s_image + EEP_6x_SECTOR_SIZE * u8sector;
    return s_update([&] {
        std::memset(at, 0xFF, EEP_6x_SECTOR_SIZE * (last - u8sector + 1));
        std::memcpy(at, rec, 6u + len);
    });
}

bool ZVNNVM_bReadSectorRaw(uint8_t* pu8dst, uint8_t u8sector, uint8_t u8len) {
    if (u8len == 0 || u8len > EEP_6x_SECTOR_SIZE) u8len = EEP_6x_SECTOR_SIZE;
    return EEP_6x_bRead(uint16_t(EEP_6x_SECTOR_SIZE * u8sector), u8len, pu8dst);
}

uint8_t ZVN_CRC8_u8Calc(const uint8_t* pu8data, uint8_t u8len) { return ZVNUTILS::CRC8_u8Calc(pu8data, u8len); }
uint8_t ZVN_CRC8_u8CalcU32(uint32_t u32val) { return ZVNUTILS::CRC8_u8CalcU32(u32val); }
uint8_t ZVN_XOR_u8Calc(const uint8_t* pu8data, uint8_t u8len) { return ZVNUTILS::XOR_u8Calc(pu8data, u8len); }
