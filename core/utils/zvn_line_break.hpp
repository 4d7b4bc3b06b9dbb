#pragma once
// Where a text is broken into lines: the one rule for message boxes and
// terminals alike. The caller gives each character's cells (its own
// measure of width); the rule gives the lines.
//
// A line breaks at the last place that fits: before a run of spaces (the
// run is dropped), or between two characters where either is Japanese
// (any character above U+00FF) and the pair may part: no line starts with
// a closing mark, a small kana or a mark kept with the text before it
// (、。」ー っ ゃ ” … ％ and the like), none ends with an opening mark
// (「（“ and the like). A combining mark always stays with the character
// before it. A word longer than a line breaks after a '/' where one fits,
// else where the line is full.
#include <cstddef>
#include <vector>

namespace ZVNUTILS {

// A mark drawn over the character before it (U+0301, the kana sound
// marks U+3099 and U+309A and the like).
bool is_combining_mark(char32_t c);
// A character no line starts with / ends with.
bool is_no_line_start(char32_t c);
bool is_no_line_end(char32_t c);
// A line may break between before and after (neither a combining mark),
// where neither is a space (spaces are breaks of their own).
bool may_break_between(char32_t before, char32_t after);

// One character to lay out.
struct LineChar {
    char32_t code;
    unsigned cells;
};

// One line: the characters [begin, end) of the text. Spaces dropped at a
// break lie between one line's end and the next line's begin.
struct LineSpan {
    size_t begin, end;
};

// text in lines of at most width cells; the first line has used cells
// of its width taken already (and, when used is not 0, may be empty: the
// text then starts on the next line). in_path: the text is a path, broken
// only after a '/' or where a line is full, never at a space. An empty
// text is one empty line.
std::vector<LineSpan> break_lines(const std::vector<LineChar>& text, unsigned width, unsigned used = 0,
                                  bool in_path = false);

} // namespace ZVNUTILS
