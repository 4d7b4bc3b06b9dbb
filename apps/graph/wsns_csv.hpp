#pragma once
// The day CSV of one node: <log folder>/WSns_<serial>_<yyyy>-<mm>-<dd>.csv,
// one line per sensor_data row of that local day, oldest first.
#include <cstdint>
#include <string>

#include "apps/graph/wsns_db.hpp"

namespace WSnsCsv {

// A real as the CSV writes it: cut (not rounded) to 3, 2, 1 or 0 decimals
// by size, "%1.6f" below 1, "%e" below 0.001 and from 10^7 on.
void append_real(std::string& out, double v);

enum class Result {
    OK,
    NO_DATABASE,
    BAD_DATE,     // not a calendar date: no file name is made from it
    OPEN_FAILED,  // the file could not be created
    WRITE_FAILED, // the file was removed again
};

// Writes the day's file (replacing an older one); path receives its path.
// why receives the system's or SQLite's words of a failure, when it has
// them.
Result export_day(WSnsDb* db, uint32_t sid, int year, int month, int day, std::string& path, std::string& why);

// Why an export failed, in a language (1 English, else Japanese): the
// system's or SQLite's words (why) as they are, else our own for r.
std::string reason(Result r, const std::string& why, int lang);

} // namespace WSnsCsv
