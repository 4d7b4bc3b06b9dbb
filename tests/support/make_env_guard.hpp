#pragma once
// Clears the variables a make hands to the commands it runs (and any other
// names given) for the lifetime of the object, then puts them back. A test
// that reads or sets them sees the same environment whether "make test" ran
// from a terminal (MAKE_TERMOUT, MAKE_TERMERR), from a script, or ctest ran
// alone.
#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zvntest {

class MakeEnvGuard {
public:
    // JOBS: the variable our own Makefile takes on its command line.
    static constexpr const char* NAMES[] = {"MAKEFLAGS",    "MFLAGS",       "MAKELEVEL", "MAKEOVERRIDES",
                                            "MAKE_TERMOUT", "MAKE_TERMERR", "JOBS"};

    explicit MakeEnvGuard(std::initializer_list<const char*> also = {}) {
        for (const char* n : NAMES) clear(n);
        for (const char* n : also) clear(n);
    }
    ~MakeEnvGuard() {
        // Backwards, so a name given twice gets its first value back.
        for (auto it = _saved.rbegin(); it != _saved.rend(); ++it) {
            if (it->second) ::setenv(it->first.c_str(), it->second->c_str(), 1);
            else ::unsetenv(it->first.c_str());
        }
    }
    MakeEnvGuard(const MakeEnvGuard&) = delete;
    MakeEnvGuard& operator=(const MakeEnvGuard&) = delete;

private:
    void clear(const char* name) {
        const char* v = std::getenv(name);
        _saved.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
        ::unsetenv(name);
    }

    std::vector<std::pair<std::string, std::optional<std::string>>> _saved;
};

} // namespace zvntest
