#pragma once
// The lines of a message box's text, as the box shows them.
#include <string>
#include <vector>

namespace zvntest {

// text split at each LF; a text that ends with LF ends with an empty line.
inline std::vector<std::string> box_lines(const std::string& text) {
    std::vector<std::string> v;
    size_t from = 0;
    for (size_t lf; (lf = text.find('\n', from)) != std::string::npos; from = lf + 1)
        v.push_back(text.substr(from, lf - from));
    v.push_back(text.substr(from));
    return v;
}

} // namespace zvntest
