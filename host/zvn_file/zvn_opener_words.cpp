/*
 * Puts the outcome of an external opener into words, for the console in English and for a status
 * line in the language g_lang selects. end_reason() supplies the cause to both opener_end_line()
 * and OpenResult::words(), so the two agree. Output of the opener itself passes through
 * opener_last_line(), which reduces it to one displayable line. The fields of OpenerEnd other than
 * `ended` are plain, so words() reads them after it has seen that flag set.
 */
#include <cctype>
#include <cstring>

#include "core/utils/zvn_lang.hpp"
#include "host/zvn_file/zvn_opener_internal.hpp"

namespace ZVN {

namespace {

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

// Why an opener that ended failed: for a status line in English (a
// sentence) and Japanese; `sentence` when the English begins with a capital
// that a console line writes small.
struct EndReason {
    std::string en, ja;
    bool sentence = false;
};

// xdg-open's exit statuses say what went wrong; another command's only
// that it failed.
EndReason end_reason(const std::string& program, const OpenerEnd& e) {
    // Tested before the program's name, so xdg-open killed by signal 9 is told as a signal too.
    if (e.status < 0) {
        const std::string s = std::to_string(e.signal);
        return {program + " was ended by signal " + s, program + " がシグナル " + s + " で終了しました"};
    }
    if (program == "xdg-open") {
        switch (e.status) {
        case 1: return {"xdg-open refused its arguments (status 1)", "xdg-open が引数を受け付けません(状態 1)"};
        case 2: return {"The file does not exist (xdg-open status 2)", "ファイルがありません(xdg-open 状態 2)", true};
        case 3:
            return {"No program is set up to open this kind of file (xdg-open status 3)",
                    "この種類のファイルを開くプログラムが設定されていません(xdg-open 状態 3)", true};
        case 4:
            return {"xdg-open started a program that failed (status 4)",
                    "xdg-open が起動したプログラムが失敗しました(状態 4)"};
        // Other statuses get the general words below: 5 gives "xdg-open ended with status 5".
        default: break;
        }
    }
    const std::string n = std::to_string(e.status);
    EndReason r{program + " ended with status " + n, program + " が状態 " + n + " で終了しました"};
    if (e.path_missing) {
        r.en += " (the file does not exist)";
        r.ja += "(ファイルがありません)";
    }
    return r;
}

} // namespace

std::string opener_last_line(const std::string& out) {
    size_t end = out.size();
    while (end > 0 && std::isspace(static_cast<unsigned char>(out[end - 1]))) end--;
    if (end == 0) return "";
    // out[end - 1] is not white space, so the search finds the break before the last line. For
    // "a\n  bc \n", end is 6, lf is 1 and the result is "bc".
    const size_t lf = out.find_last_of("\r\n", end - 1);
    // Skipping the indent needs no bound, because the character at end - 1 stops it.
    size_t begin = lf == std::string::npos ? 0 : lf + 1;
    while (out[begin] == ' ' || out[begin] == '\t') begin++;
    std::string line = out.substr(begin, end - begin);
    // A NUL would end the text early when it is read through c_str().
    for (char& c : line)
        if (c == '\0') c = '?';
    SmplBuf_WChar raw, shown;
    put_os_path(raw, line.c_str());
    put_shown_text(shown, raw.data(), raw.length());
    std::string said;
    for (uint32_t i = 0; i < shown.length(); i++) {
        const std::string c = to_utf8(shown.data() + i, 1);
        // The cut falls between characters: after 159 bytes a three-byte character is left out
        // whole.
        if (said.size() + c.size() > OPENER_SAID_MAX) {
            said += "...";
            break;
        }
        said += c;
    }
    return said;
}

std::string opener_start_words(const OpenResult& r, int lang) {
    if (lang == 0) {
        if (r.not_installed) return r.program + " がインストールされていません。開けません: " + r.path;
        return r.program + " を起動できません(" + std::strerror(r.error) + "): " + r.path;
    }
    if (r.not_installed) return r.program + " is not installed; could not open " + r.path;
    return "Could not start " + r.program + " (" + std::strerror(r.error) + ") to open " + r.path;
}

std::string opener_end_line(const std::string& program, const std::string& path, const OpenerEnd& e,
                            const std::string& said) {
    std::string line;
    if (!e.known) {
        line = "The opener " + quoted(program) + " may not have opened " + path + ": its exit status could not be learned.";
    } else {
        EndReason r = end_reason(program, e);
        // Reasons that begin with the program's name keep their case.
        if (r.sentence) r.en[0] = char(std::tolower(static_cast<unsigned char>(r.en[0])));
        line = "The opener " + quoted(program) + " could not open " + path + ": " + r.en + ".";
    }
    if (!said.empty()) line += " It said: " + said;
    return line;
}

std::string OpenResult::words() const {
    if (failed()) return opener_start_words(*this, g_lang == 0 ? 0 : 1);
    // Empty means nothing to tell: no end is recorded, the opener still runs, or it succeeded. The
    // acquire load must come before the other fields are read.
    if (!end || !end->ended.load(std::memory_order_acquire) || !end->failed()) return "";
    if (!end->known) {
        if (g_lang == 0) return program + " の終了状態を取得できませんでした。開けていない可能性があります: " + path;
        return "The exit status of " + program + " could not be learned; it may not have opened " + path;
    }
    const EndReason r = end_reason(program, *end);
    if (g_lang == 0) return r.ja + "。開けません: " + path;
    return r.en + "; could not open " + path;
}

} // namespace ZVN
