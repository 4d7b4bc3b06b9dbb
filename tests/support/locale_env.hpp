#pragma once
// The variables that name a process's locale, and a guard that sets them
// for a test and puts them back after it.
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zvntest {

// LANG, LC_ALL and the variable of each category.
inline const std::vector<std::string>& locale_variables() {
    static const std::vector<std::string> names = {
        "LANG",       "LC_ALL",       "LC_CTYPE",     "LC_NUMERIC",     "LC_TIME",
        "LC_COLLATE", "LC_MONETARY",  "LC_MESSAGES",  "LC_PAPER",       "LC_NAME",
        "LC_ADDRESS", "LC_TELEPHONE", "LC_MEASUREMENT", "LC_IDENTIFICATION"};
    return names;
}

using LocaleVars = std::vector<std::pair<std::string, std::string>>;

// Exactly vars of the locale variables set (the others unset) while it
// lives; every one of them back as it was afterwards.
class LocaleEnv {
public:
    explicit LocaleEnv(const LocaleVars& vars) {
        for (const std::string& n : locale_variables()) {
            const char* v = std::getenv(n.c_str());
            _was.emplace_back(n, v ? std::optional<std::string>(v) : std::nullopt);
            ::unsetenv(n.c_str());
        }
        for (const auto& [n, v] : vars) ::setenv(n.c_str(), v.c_str(), 1);
    }
    ~LocaleEnv() {
        for (const auto& [n, v] : _was) {
            if (v) ::setenv(n.c_str(), v->c_str(), 1);
            else ::unsetenv(n.c_str());
        }
    }
    LocaleEnv(const LocaleEnv&) = delete;
    LocaleEnv& operator=(const LocaleEnv&) = delete;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> _was;
};

} // namespace zvntest
