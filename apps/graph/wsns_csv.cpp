/*
 * Exports one sensor's readings for one local day from the database to a CSV file. export_day()
 * checks the date, opens the file, writes a header taken from the table's description and then one
 * line per row, with append_real() shaping the fractional numbers. Lines are flushed one by one,
 * so a write error stops the loop early, and an unfinished file is discarded. reason() turns the
 * result into words for the user.
 */
#include "apps/graph/wsns_csv.hpp"

#include <cmath>
#include <cstring>
#include <exception>

#include "apps/graph/wsns_day.hpp"
#include "core/utils/zvn_printf.hpp"
#include "core/utils/zvn_sys.hpp"
#include "host/zvn_file/zvn_file.hpp"

namespace WSnsCsv {

namespace {

template <typename... A>
void appendf(std::string& out, const char* fmt, A... a) {
    // A piece has to fit in 64 bytes with its terminator; longer lines are built from several
    // calls.
    char b[64];
    ZVN::snPrintf(b, sizeof b, fmt, a...);
    out += b;
}

// Writes one line and flushes it; false when the file did not take it.
bool put_line(ZVN::ZvnLogFile& f, const std::string& line) {
    f.os() << line << '\n';
    f.flush();
    return bool(f.os());
}

} // namespace

// Keeps fewer decimals as the number grows. Half a millionth is added first, then digits are cut
// off: 12.3456 becomes 12.345 and 12345.67 becomes 12345.6. The sign is written separately because
// the rest works on the absolute value.
void append_real(std::string& out, double v) {
    if (v < 0) out += '-';
    const double m = v == 0 ? 0.0 : std::fabs(v) + 0.0000005;
    if (m == 0) {
        out += "0.0";
    } else if (m < 0.001) {
        appendf(out, "%e", m);
    } else if (m < 1) {
        appendf(out, "%1.6f", m);
    } else if (m < 2147483647.0) {
        const int i = int(m);
        const int f = int((m - i) * 1000000);
        if (i <= 999) appendf(out, "%d.%03d", i, f / 1000);
        else if (i <= 9999) appendf(out, "%d.%02d", i, f / 10000);
        else if (i <= 99999) appendf(out, "%d.%01d", i, f / 100000);
        else if (i <= 9999999) appendf(out, "%d", i);
        else appendf(out, "%e", m);
    } else {
        appendf(out, "%e", m); // also inf and nan
    }
}

// path is set once opening has been tried, even if that fails. why may stay empty, and reason()
// then supplies a general text.
Result export_day(WSnsDb* db, uint32_t sid, int year, int month, int day, std::string& path, std::string& why) {
    path.clear();
    why.clear();
    if (!db || !db->db()) return Result::NO_DATABASE;
    // The local day, midnight to midnight; a day the month does not have is
    // refused.
    const bool in_range = year >= 1970 && year <= 9999;
    const WSnsDay::Window w = in_range ? WSnsDay::window(year, month, day) : WSnsDay::Window{};
    ZVNSYS::ZvnLocalTime back;
    back.set_epoch(uint64_t(w.start));
    if (!in_range || back.year != year || back.month != month || back.day != day) return Result::BAD_DATE;
    char prefix[32];
    ZVN::snPrintf(prefix, sizeof prefix, "WSns_%08X_%04d-%02d-%02d", unsigned(sid), year, month, day);
    ZVN::ZvnLogFile f(prefix, "csv", false);
    if (!f.open(false)) {
        why = std::strerror(f.error());
        path = f.path();
        return Result::OPEN_FAILED;
    }
    path = f.path();

    bool ok = true;
    std::string line;
    try {
        SQLite::Statement q = db->sql_statement(WSnsDb::SQL::TABLE_INFO);
        for (int n = 0; q.executeStep(); n++) {
            if (n) line += ',';
            // The header must match the rows below: the first column is replaced by a running
            // count, and the third becomes two, the raw time and the readable date.
            if (n == 0) line += "ct";
            else if (n == 2) line += "ts,date";
            else line += q.getColumn(1).getText();
        }
    } catch (const std::exception&) {
        // the header stays as far as it got
    }
    ok = put_line(f, line);

    try {
        // The sensor id is bound as a signed number: 0x81000000 goes in as -2130706432. The cast
        // to unsigned further down prints it as 0x81000000 again.
        SQLite::Statement q = db->sql_statement(WSnsDb::SQL::DAY_EXPORT, int32_t(sid), w.start, w.end - 1);
        ZVNSYS::ZvnLocalTime lt;
        const int cols = q.getColumnCount();
        for (int ct = 1; ok && q.executeStep(); ct++) {
            line.clear();
            appendf(line, "%d", ct);
            for (int c = 1; c < cols; c++) {
                line += ',';
                const SQLite::Column col = q.getColumn(c);
                const char* name = q.getColumnName(c);
                // The comma is already written, so a skipped value leaves an empty field and the
                // later columns keep their places.
                if (col.isNull() || col.isText() || col.isBlob()) continue;
                if (std::strcmp(name, "sid") == 0) {
                    appendf(line, "0x%08X", unsigned(col.getInt()));
                } else if (std::strcmp(name, "ts") == 0) {
                    // The reading's own local time.
                    const int64_t ts = col.getInt64();
                    lt.set_epoch(uint64_t(ts));
                    appendf(line, "%lld,", (long long)ts);
                    appendf(line, "%04d/%02d/%02d %02d:%02d:%02d", int(lt.year), int(lt.month), int(lt.day),
                            int(lt.hour), int(lt.minute), int(lt.second));
                } else if (col.isInteger()) {
                    appendf(line, "%d", col.getInt());
                } else {
                    append_real(line, col.getDouble());
                }
            }
            ok = put_line(f, line);
        }
    } catch (const std::exception& e) {
        why = e.what();
        ok = false;
    }
    if (ok) {
        f.close();
        return Result::OK;
    }
    // The text of a database exception takes precedence; the file's own error is used only if
    // there was none.
    if (why.empty() && f.error()) why = std::strerror(f.error());
    f.discard(); // never left looking like an export
    return Result::WRITE_FAILED;
}

std::string reason(Result r, const std::string& why, int lang) {
    // A specific text from the system or SQLite wins over the general ones and is returned
    // untranslated.
    if (!why.empty()) return why;
    const bool en = lang == 1;
    switch (r) {
    case Result::OK: return {};
    case Result::NO_DATABASE: return en ? "no database" : "データベースが開いていません";
    case Result::BAD_DATE: return en ? "not a date" : "日付が正しくありません";
    case Result::OPEN_FAILED:
    case Result::WRITE_FAILED: break;
    }
    return en ? "the file could not be written" : "ファイルに書き込めません";
}

} // namespace WSnsCsv
