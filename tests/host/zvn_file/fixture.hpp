/*
 * Gives a test a scratch folder under the system's temporary directory, filled and read by paths
 * relative to its root and removed with its contents at the end of its scope. An environment
 * variable can likewise be put back as it was, set or unset. Both work through their destructors,
 * so a test that returns early is tidied up too.
 */
#pragma once
// A scratch folder tree for file-service tests.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/utils/zvn_buffer.hpp"
#include "host/zvn_file/zvn_path.hpp"

struct TempTree {
    std::filesystem::path root;

    TempTree() {
        // mkdtemp writes the final name over the X's, so it needs this writable string.
        std::string t = (std::filesystem::temp_directory_path() / "zvnfile-XXXXXX").string();
        root = ::mkdtemp(t.data());
    }
    ~TempTree() {
        // Taking an error code keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    std::string path(const std::string& rel = "") const { return rel.empty() ? root.string() : (root / rel).string(); }
    ZVNUTILS::SmplBuf_WChar wpath(const std::string& rel = "") const {
        ZVNUTILS::SmplBuf_WChar w;
        w << path(rel).c_str();
        return w;
    }
    void dir(const std::string& rel) const { std::filesystem::create_directories(root / rel); }
    void file(const std::string& rel, const std::string& text) const {
        std::filesystem::create_directories((root / rel).parent_path());
        std::ofstream(root / rel, std::ios::binary) << text;
    }
    std::string read(const std::string& rel) const {
        std::ifstream f(root / rel, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
};

// Restores an environment variable at the end of a test.
struct EnvGuard {
    std::string name;
    bool had;
    std::string old;
    explicit EnvGuard(const char* n) : name(n), had(std::getenv(n) != nullptr), old(had ? std::getenv(n) : "") {}
    ~EnvGuard() {
        if (had) ::setenv(name.c_str(), old.c_str(), 1);
        else ::unsetenv(name.c_str());
    }
};

inline std::string u8(const ZVNUTILS::SmplBuf_WChar& w) { return ZVN::to_utf8(w); }
