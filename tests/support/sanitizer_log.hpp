#pragma once
// Sanitizer reports of a program an end-to-end test starts: written to
// files <prefix>.<pid> instead of its standard error, so that a leak or an
// error at shutdown fails the test.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace zvntest {

// In the child, before exec.
inline void log_sanitizers_to(const std::string& prefix) {
    for (const char* var : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
        const char* old = std::getenv(var);
        std::string v = (old && *old ? std::string(old) + ":" : std::string()) + "log_path=" + prefix;
        setenv(var, v.c_str(), 1);
    }
}

// The reports written under prefix, one after another ("" when none);
// with remove set, the files are removed.
inline std::string sanitizer_reports(const std::string& prefix, bool remove = false) {
    namespace fs = std::filesystem;
    const fs::path p(prefix);
    const std::string base = p.filename().string() + ".";
    std::string all;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(p.parent_path(), ec)) {
        const std::string name = e.path().filename().string();
        if (name.rfind(base, 0) != 0) continue;
        std::ifstream f(e.path());
        std::stringstream ss;
        ss << f.rdbuf();
        all += e.path().string() + ":\n" + ss.str();
        if (remove) fs::remove(e.path(), ec);
    }
    return all;
}

} // namespace zvntest
