// Configuration reader. Byte 0 picks the key: one the program reads, or
// (3) the first line of the rest; the rest (after that line) is the file.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/zvn_file/zvn_cwd.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static const char* const keys[3] = {"LANG", "GEOM_X", "GEOM_Y"};
    std::string in(reinterpret_cast<const char*>(data + 1), size - 1);
    std::string key, text = in;
    if (data[0] % 4 < 3) {
        key = keys[data[0] % 4];
    } else {
        size_t lf = in.find('\n');
        if (lf == std::string::npos || lf > 64) return 0;
        key = in.substr(0, lf);
        if (key.find('\0') != std::string::npos) return 0;
        text = in.substr(lf + 1);
    }
    std::FILE* f = fmemopen(text.empty() ? nullptr : text.data(), text.size(), "r");
    if (!f) return 0;
    std::string value;
    bool found = ZVN::ZvnConf::_read_conf_stream(f, key.c_str(), [&](const char* v) { value = v; });
    std::fclose(f);
    // A value is one run of letters, digits, '_' and '-'.
    if (found && (value.empty() || value.find_first_not_of(
            "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-") != std::string::npos))
        __builtin_trap();
    return 0;
}
