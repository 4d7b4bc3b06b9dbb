#pragma once
// How an opener ended, and the words for its failures on the console and a
// status line: for this folder's openers (zvn_opener.cpp) and their words
// (zvn_opener_words.cpp).
#include <atomic>
#include <memory>
#include <string>

#include "host/zvn_file/zvn_opener.hpp"

namespace ZVN {

// How an opener ended: filled in when it ended, then `ended` is set.
struct OpenerEnd {
    std::atomic<bool> ended{false};
    bool known = true; // false: its status could not be learned
    int status = 0;    // exit status; -1 when a signal ended it
    int signal = 0;
    bool path_missing = false; // a local path that named nothing then
    bool failed() const { return !known || status != 0; }
};

// The most of an opener's last line a console line tells.
constexpr size_t OPENER_SAID_MAX = 160;

// The last non-empty line of an opener's output as a terminal may show it
// (it is outside input), at most OPENER_SAID_MAX bytes.
std::string opener_last_line(const std::string& out);
// The words of a start that failed, in a language (0 Japanese, else
// English): for a status line, and in English for the console.
std::string opener_start_words(const OpenResult& r, int lang);
// The console's line about an opener that ended with a failure, with what
// it said last.
std::string opener_end_line(const std::string& program, const std::string& path, const OpenerEnd& e,
                            const std::string& said);

} // namespace ZVN
