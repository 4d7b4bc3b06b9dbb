#pragma once
// The text of a message box laid out in lines that keep the box narrow on
// any screen: the box is as wide as its longest line, and a path or a
// sentence on one line can make it wider than the display.
#include <string>

namespace ZVNSDL {

// Most cells a line of a box takes: a character of U+0000-U+00FF or a
// half-width katakana one cell, a combining mark none, any other two.
constexpr unsigned BOX_LINE_CELLS = 72;

// Each line of text (lines end at LF, CR LF or CR) broken into lines of
// at most BOX_LINE_CELLS cells by the one line-break rule
// (core/utils/zvn_line_break.hpp): at the last space that fits, or in
// Japanese between two characters that may part; a word longer than a
// line after a '/' where one fits, else where the line is full. Lines end
// with LF.
std::string box_wrapped(const std::string& text);

// text with path, where it occurs, set on lines of its own (broken after
// a '/' where it is longer than a line, never at a space), the rest
// wrapped as box_wrapped does. A path that does not occur changes nothing
// but the wrapping.
std::string box_with_path(const std::string& text, const std::string& path);

} // namespace ZVNSDL
