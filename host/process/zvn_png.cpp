/*
 * Turns 8-bit RGB pixels into a PNG file and back without a compression library. The writer builds
 * the whole file in memory, from filtered rows to a zlib stream of stored blocks to three chunks,
 * and only then opens the file. The reader undoes these steps in reverse and refuses compressed
 * blocks, row filters other than 0 and other pixel formats.
 */
#include "host/process/zvn_png.hpp"

#include <cstdio>
#include <cstring>

namespace ZVNSDL {

namespace {

uint32_t crc32(const uint8_t* p, size_t n, uint32_t crc = 0) {
    crc = ~crc;
    for (size_t i = 0; i < n; i++) {
        crc ^= p[i];
        // The mask 0u - (crc & 1) is all ones when the low bit is set, else zero, so the
        // polynomial is applied without a branch.
        for (int k = 0; k < 8; k++) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

void put32(std::vector<uint8_t>& v, uint32_t x) {
    for (int s = 24; s >= 0; s -= 8) v.push_back(uint8_t(x >> s));
}

uint32_t get32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

void chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
    // The length counts the data alone, while the CRC covers type and data, so start is taken
    // after the length.
    put32(out, uint32_t(data.size()));
    size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    put32(out, crc32(&out[start], out.size() - start));
}

const uint8_t SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

} // namespace

bool write_png_rgb(const std::string& path, int w, int h, const uint8_t* rgb) {
    if (w <= 0 || h <= 0 || !rgb) return false;
    std::vector<uint8_t> raw; // filter byte 0, then the row
    const size_t row = size_t(w) * 3;
    raw.reserve((row + 1) * size_t(h));
    for (int y = 0; y < h; y++) {
        raw.push_back(0);
        raw.insert(raw.end(), rgb + size_t(y) * row, rgb + size_t(y + 1) * row);
    }
    std::vector<uint8_t> z = {0x78, 0x01};
    // Adler-32 runs over the uncompressed bytes, filter bytes included; the remainder at each step
    // keeps both halves within 16 bits.
    uint32_t a = 1, b = 0;
    for (uint8_t c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    for (size_t off = 0; off < raw.size();) {
        size_t n = raw.size() - off;
        // A stored block has a 16-bit length. A 640 by 480 picture has 1921 * 480 = 922080 raw
        // bytes: 14 full blocks and a last one of 4590.
        if (n > 65535) n = 65535;
        z.push_back(off + n == raw.size() ? 1 : 0);
        z.push_back(uint8_t(n));
        z.push_back(uint8_t(n >> 8));
        z.push_back(uint8_t(~n));
        z.push_back(uint8_t(~n >> 8));
        z.insert(z.end(), raw.begin() + long(off), raw.begin() + long(off + n));
        off += n;
    }
    put32(z, b << 16 | a);
    std::vector<uint8_t> out(SIGNATURE, SIGNATURE + 8);
    std::vector<uint8_t> ihdr;
    put32(ihdr, uint32_t(w));
    put32(ihdr, uint32_t(h));
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
    chunk(out, "IHDR", ihdr);
    chunk(out, "IDAT", z);
    chunk(out, "IEND", {});
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    // fclose comes first so that the file is closed after a short write too; it also flushes, so
    // its failure counts as a failed write.
    return std::fclose(f) == 0 && ok;
}

bool read_png_rgb(const std::string& path, int& w, int& h, std::vector<uint8_t>& rgb) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::vector<uint8_t> d;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) d.insert(d.end(), buf, buf + n);
    std::fclose(f);
    if (d.size() < 8 || std::memcmp(d.data(), SIGNATURE, 8) != 0) return false;
    std::vector<uint8_t> z;
    w = h = 0;
    for (size_t p = 8; p + 12 <= d.size();) {
        uint32_t len = get32(&d[p]);
        // The loop condition keeps this subtraction from wrapping, and subtracting instead of
        // adding keeps a huge len from overflowing.
        if (len > d.size() - p - 12) return false;
        const uint8_t* type = &d[p + 4];
        const uint8_t* data = &d[p + 8];
        if (!std::memcmp(type, "IHDR", 4) && len >= 13) {
            w = int(get32(data));
            h = int(get32(data + 4));
            if (data[8] != 8 || data[9] != 2 || w <= 0 || h <= 0 || w > 8192 || h > 8192) return false;
        } else if (!std::memcmp(type, "IDAT", 4)) {
            z.insert(z.end(), data, data + len);
        }
        p += 12 + len;
    }
    // Stored blocks only.
    std::vector<uint8_t> raw;
    size_t p = 2;
    for (bool last = false; !last;) {
        if (p + 5 > z.size() || (z[p] & 6) != 0) return false;
        last = z[p] & 1;
        size_t len = size_t(z[p + 1]) | size_t(z[p + 2]) << 8;
        p += 5;
        if (p + len > z.size()) return false;
        raw.insert(raw.end(), z.begin() + long(p), z.begin() + long(p + len));
        p += len;
    }
    const size_t row = size_t(w) * 3;
    // A width of 0 means no IHDR was seen. The exact size match keeps the row reads below in
    // bounds.
    if (w <= 0 || raw.size() != (row + 1) * size_t(h)) return false;
    rgb.clear();
    for (int y = 0; y < h; y++) {
        const uint8_t* r = &raw[size_t(y) * (row + 1)];
        if (r[0] != 0) return false;
        rgb.insert(rgb.end(), r + 1, r + 1 + row);
    }
    return true;
}

} // namespace ZVNSDL
