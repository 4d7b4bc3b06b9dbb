#pragma once
// A folder for a fuzz target's files, made once and removed at exit; in
// memory where the machine has /dev/shm, so that rewriting a file for every
// input costs no disk flush.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace zvnfuzz {

inline const std::string& tmp_dir() {
    static std::string dir;
    if (dir.empty()) {
        char shm[] = "/dev/shm/zvn_fuzzXXXXXX";
        char tmp[] = "/tmp/zvn_fuzzXXXXXX";
        char* made = mkdtemp(shm);
        if (!made) made = mkdtemp(tmp);
        if (!made) std::abort();
        dir = made;
        std::atexit([] { std::filesystem::remove_all(dir); });
    }
    return dir;
}

} // namespace zvnfuzz
