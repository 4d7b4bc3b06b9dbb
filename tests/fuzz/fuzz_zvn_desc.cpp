// Description-file reader: the first byte picks the language.
#include <cstdint>
#include <cstdio>
#include <string>

#include "host/zvn_file/zvn_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    std::FILE* f = fmemopen(text.empty() ? nullptr : text.data(), text.size(), "r");
    if (!f) return 0;
    ZVN::ZvnDesc d;
    d._load_stream(f, uint8_t(data[0] & 1));
    std::fclose(f);
    // Only web addresses survive as the URL.
    if (!d._url.empty() && !ZVN::is_web_address(d._url.data(), d._url.length())) __builtin_trap();
    return 0;
}
