// The SDK's usever.mk: every ZVNNET_DIR value found is one run of letters,
// digits, '_' and '-' (it becomes a folder name under the SDK), and the
// reader stops at the value taken.
#include <cstdint>
#include <cstdio>
#include <string>

#include "host/zvn_file/zvn_cwd.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const unsigned take_at = data[0] % 4; // which value is "a folder that exists"
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    std::FILE* f = fmemopen(text.empty() ? nullptr : text.data(), text.size(), "r");
    if (!f) return 0;
    unsigned seen = 0;
    bool after_taken = false;
    ZVN::ZvnCwd::_read_usever_stream(f, [&](const std::string& v) {
        if (seen > take_at) after_taken = true;
        if (v.empty() || v.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-") !=
                             std::string::npos)
            __builtin_trap();
        return seen++ == take_at;
    });
    std::fclose(f);
    if (after_taken) __builtin_trap();
    return 0;
}
