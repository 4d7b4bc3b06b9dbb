#pragma once
// Sets TZ for the lifetime of the object and restores it afterwards.
#include <cstdlib>
#include <ctime>
#include <string>

namespace zvntest {

struct TzGuard {
    std::string old;
    bool had;
    explicit TzGuard(const char* tz) {
        const char* o = std::getenv("TZ");
        had = o != nullptr;
        if (had) old = o;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~TzGuard() {
        if (had) setenv("TZ", old.c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }
    TzGuard(const TzGuard&) = delete;
    TzGuard& operator=(const TzGuard&) = delete;
};

} // namespace zvntest
