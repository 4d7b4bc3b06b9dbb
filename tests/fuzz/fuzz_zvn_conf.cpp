// Configuration reader: the first line is the key, the rest the file.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/zvn_file/zvn_cwd.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string in(reinterpret_cast<const char*>(data), size);
    size_t lf = in.find('\n');
    if (lf == std::string::npos || lf > 64) return 0;
    std::string key = in.substr(0, lf);
    if (key.find('\0') != std::string::npos) return 0;
    std::string text = in.substr(lf + 1);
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
