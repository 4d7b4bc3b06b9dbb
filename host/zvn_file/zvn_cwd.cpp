/*
 * Works out at start-up where the program, its SDK and its working folders are, and reads single
 * "KEY = value" settings from text files. begin() fills the working and executable folders first;
 * _resolve() then runs steps that each build on the ones before: SDK folder, library folder,
 * variables, export to the process environment, workspace folders. The variables live in _env and
 * what they replaced in _before_export, both guarded by _env_lock, so that child environments can
 * be built on other threads. The folder fields have no lock: they are filled during begin() and
 * read afterwards.
 */
#include "host/zvn_file/zvn_cwd.hpp"

#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <regex>

#include "core/settings/zvn_nvm.hpp"
#include "host/linux_term/zvn_console_out.hpp"
#include "host/process/zvn_cpu_count.hpp"
#include "host/zvn_file/zvn_file.hpp"
#include "host/zvn_file/zvn_proc.hpp"

namespace ZVN {

const wchar_t* const WSTR_LANG_NAMES[2] = {L"[JAPANESE]", L"[ENGLISH]"};

ZvnCwd the_cwd;

// Terminated once by begin(): readers on other threads never write.
const wchar_t* get_dir_zvnapps() {
    const wchar_t* p = the_cwd._dir_zvnapps.data();
    return p ? p : L"";
}

std::FILE* open_text_file(const char* utf8_path) {
    if (!utf8_path) return nullptr;
    // O_NONBLOCK lets the open of a FIFO return at once instead of waiting for a writer, and
    // O_NOCTTY keeps a terminal device from becoming the controlling terminal.
    int fd = ::open(utf8_path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return nullptr;
    std::FILE* f = fdopen(fd, "r");
    // fdopen owns the descriptor only when it succeeds, so it is closed by hand here; after
    // success the caller's fclose closes both.
    if (!f) ::close(fd);
    return f;
}

bool read_text_line(std::FILE* f, std::string& line) {
    line.clear();
    // An int, not a char, so that a byte 0xFF in the file is not taken for EOF.
    int c;
    bool any = false;
    while ((c = std::fgetc(f)) != EOF) {
        any = true;
        line.push_back(char(c));
        if (c == '\n') break;
    }
    // Tells an empty line from the end of the file: "\n" returns true with an empty line, and a
    // last line without LF is still returned.
    if (!any) return false;
    ZVNUTILS::remove_endl(line);
    return true;
}

namespace {

bool is_folder(const SmplBuf_WChar& p) {
    // c_str() may write the terminator into the buffer, so it is called on a copy and the caller's
    // text stays as it is.
    SmplBuf_WChar t = p;
    return ZvnDir::is_dir(t.c_str());
}

// The key inserted into a pattern as plain text.
std::string regex_escape(const char* key) {
    std::string r;
    for (; *key; key++) {
        // "A.B" becomes "A\.B", so the dot matches a dot and nothing else. '-' needs no escape
        // outside brackets.
        if (std::strchr("\\^$.|?*+()[]{}", *key)) r.push_back('\\');
        r.push_back(*key);
    }
    return r;
}

// Lines longer than this are not matched: the value pattern recurses once
// per character.
constexpr size_t MAX_MATCH_LINE = 4096;

// re is anchored at the start of the line and begins with key: a line
// that does not begin with it is passed over without the pattern.
bool search_value(const std::regex& re, const char* key, const std::string& line, std::string& value) {
    // A line shorter than the key compares unequal as well, so it needs no test of its own.
    if (line.size() > MAX_MATCH_LINE || line.compare(0, std::strlen(key), key) != 0) return false;
    std::smatch m;
    if (!std::regex_search(line, m, re)) return false;
    // Group 1 stops at the first character that is not a letter, digit, '_' or '-': "KEY = my-sdk
    // ; note" gives "my-sdk".
    value = m[1].str();
    return true;
}

// The pattern of a key's line; the keys read last stay compiled, as the
// same few keys are read again and again. Copies share the compiled form.
std::optional<std::regex> key_pattern(const char* key) {
    static std::mutex lock;
    static std::map<std::string, std::regex> compiled;
    // Held through the compile too, so two threads never change the map at once. The pattern is
    // returned by value: a reference into the map would dangle once another thread clears it.
    std::lock_guard<std::mutex> g(lock);
    if (auto it = compiled.find(key); it != compiled.end()) return it->second;
    std::regex re;
    try {
        // Between the key and '=' only blanks may stand, so "KEY_2 = x" passes the prefix test for
        // KEY but does not match here.
        re.assign("^" + regex_escape(key) + "[ \\t]*=[ \\t]*([a-zA-Z0-9_\\-]+)", std::regex::ECMAScript);
    } catch (const std::regex_error&) {
        return std::nullopt;
    }
    // The whole cache is dropped before a 17th key goes in, which bounds it without tracking use;
    // a dropped key is simply compiled again.
    if (compiled.size() >= 16) compiled.clear();
    compiled.emplace(key, re);
    return re;
}

// The build's locale, LANG=C, is the build's alone (child_env): the
// program keeps the user's.
constexpr const char* BUILD_LOCALE = "LANG";

// The locale named loads ("": the one the environment names), and its
// character type is UTF-8.
bool loads_as_utf8(const char* name) {
    // Builds a separate locale object, so the locale the program runs with is not changed by the
    // trial.
    const locale_t l = ::newlocale(LC_ALL_MASK, name, locale_t(0));
    if (!l) return false;
    const bool utf8 = std::strcmp(::nl_langinfo_l(CODESET, l), "UTF-8") == 0;
    ::freelocale(l);
    return utf8;
}

// The first locale `locale -a` lists that loads as UTF-8; "" when none
// does, or the list does not come within LOCALE_LIST_WAIT_S.
constexpr int LOCALE_LIST_WAIT_S = 2;
std::string listed_utf8_locale() {
    ZvnCmdPipe pipe("locale -a 2>/dev/null", 256);
    ZVNUTILS::SmplBuf_Byte line;
    // The steady clock does not jump when the system time is set, so the wait cannot be stretched
    // or cut by it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(LOCALE_LIST_WAIT_S);
    while (std::chrono::steady_clock::now() < deadline && pipe.readline(line, 100)) {
        // Built from pointer and length, as the line buffer is not assumed to be terminated.
        std::string name(reinterpret_cast<const char*>(line.data()), line.length());
        ZVNUTILS::remove_endl(name);
        if (!name.empty() && loads_as_utf8(name.c_str())) return name;
    }
    return {};
}

} // namespace

// The fixed name is tried first because that needs no child process; the list is asked for only
// when it does not load.
std::string ZvnCwd::_utf8_locale() const {
    if (loads_as_utf8(_own_locale.c_str())) return _own_locale;
    return listed_utf8_locale();
}

// ---- ZvnConf

bool ZvnConf::_read_conf_stream(std::FILE* f, const char* key, const Callback& cb) {
    if (!f || !key) return false;
    // Compiled at the first line that begins with the key.
    std::optional<std::regex> re;
    std::string line, value;
    while (read_text_line(f, line)) {
        if (line.compare(0, std::strlen(key), key) != 0) continue;
        // A pattern that cannot be compiled ends the search as "not found", since no later line
        // could match either.
        if (!re && !(re = key_pattern(key))) return false;
        // A line that begins with the key but does not match is passed over and the search goes
        // on: after "KEY_2 = a", a line "KEY = b" still gives "b".
        if (search_value(*re, key, line, value)) {
            // The text belongs to a local string, so the callback must copy it if it is needed
            // after the call.
            cb(value.c_str());
            return true;
        }
    }
    return false;
}

bool ZvnConf::_read_conf_file(const char* utf8_path, const char* key, const Callback& cb) {
    std::FILE* f = open_text_file(utf8_path);
    if (!f) return false;
    bool r = _read_conf_stream(f, key, cb);
    std::fclose(f);
    return r;
}

// The file is opened and read anew for each key, so an edit to it is seen at the next call.
bool ZvnConf::_read_conf_body(const char* key, const Callback& cb) {
    return _read_conf_file(to_utf8(the_cwd.conf_path()).c_str(), key, cb);
}

// out is touched only when the key is found; otherwise it keeps what the caller put there.
bool ZvnConf::read_conf(const char* key, ZVNUTILS::SmplBuf_Byte& out) {
    return _read_conf_body(key, [&](const char* v) { for (; *v; v++) out(*v); });
}

bool ZvnConf::read_conf(const char* key, ZVNUTILS::SmplBuf_ByteSL<1024>& out) {
    return _read_conf_body(key, [&](const char* v) { for (; *v; v++) out(*v); });
}

bool ZvnConf::read_conf(const char* key, SmplBuf_WChar& out) {
    return _read_conf_body(key, [&](const char* v) { out << v; });
}

// ---- ZvnCwd

SmplBuf_WChar ZvnCwd::conf_path() const {
    SmplBuf_WChar name;
    // The stem comes from _filename_exe, already without ".run": for "/opt/app/zvn.run" the result
    // is "/opt/app/zvn.ini".
    _make_full_path_copy(name, L'.', _filename_exe, L"ini");
    return make_full_path(_dir_exe, name);
}

void ZvnCwd::change_dir(const SmplBuf_WChar& path) {
    // This moves the whole process, so relative paths on every thread follow; _dir_cur and
    // _dir_launch are not updated.
    int r = ::chdir(to_utf8(path).c_str());
    (void)r;
}

void ZvnCwd::_get_cur_dir() {
    char buf[1024];
    _dir_cur.resize(0);
    // When getcwd fails, because the folder was deleted or its path does not fit, both _dir_cur
    // and _dir_launch end up empty.
    if (::getcwd(buf, sizeof(buf))) put_os_path(_dir_cur, buf);
    _dir_launch = _dir_cur;
}

void ZvnCwd::_get_exe_dir() {
    char buf[1024];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    // readlink does not terminate its result, hence the byte kept free above. A failure (-1) gives
    // an empty path.
    buf[n > 0 ? n : 0] = 0;
    _set_exe_path(buf);
}

void ZvnCwd::_set_exe_path(const char* path) {
    SmplBuf_WChar p;
    put_os_path(p, path);
    _dir_exe.resize(0);
    _filename_exe.resize(0);
    uint32_t pos = find_last_pathsep(p);
    // Without a separator both fields stay empty, which _resolve() tests before it makes the save
    // file's name.
    if (pos == p.length()) return;
    for (uint32_t i = 0; i < pos; i++) _dir_exe.push_back(p[int(i)]);
    for (uint32_t i = pos + 1; i < p.length(); i++) _filename_exe.push_back(p[int(i)]);
    uint32_t n = _filename_exe.length();
    // For "/opt/app/zvn.run" the last separator is at 8 and the name has 7 characters; the 4 from
    // index 3 on are ".run", so "zvn" remains. A file named just ".run" keeps its name, as n must
    // exceed 4.
    if (n > 4 && starts_with_nocase(_filename_exe.data() + n - 4, 4, ".run")) _filename_exe.resize(n - 4);
}

void ZvnCwd::begin() {
    _get_cur_dir();
    _get_exe_dir();
    _resolve();
    _begun = true;
}

void ZvnCwd::_print_text(const char* name, const std::string& text) const {
    if (_begun) ZVNCON::console_line(std::string(name) + ": " + text);
    else std::fprintf(stderr, "%s: %s\n", name, text.c_str());
}

void ZvnCwd::_resolve() {
    _save_profile_name.resize(0);
    if (!_dir_exe.empty() && !_filename_exe.empty()) {
        SmplBuf_WChar name;
        _make_full_path_copy(name, L'.', _filename_exe, L"sav");
        _save_profile_name << to_utf8(make_full_path(_dir_exe, name)).c_str();
        // Only the program's own instance sets the global; another ZvnCwd must not redirect where
        // settings are saved.
        if (this == &the_cwd) zvnsettings_save_filepath = reinterpret_cast<const char*>(_save_profile_name.c_str());
    }
    // The order matters: the library folder is looked for inside the SDK folder, the variables are
    // made from both, and the export copies what _env holds at that moment. Values set later reach
    // children through child_env(), not the process environment.
    _get_sdk_dir();
    _get_sdk_zvnnet_lib();
    _set_sdk_env();
    set_kqsdk_env(0, false);
    _export_env();
    _get_wks_dir();

    // Writes each terminator now, while one thread runs, so that readers can later use data()
    // without changing the buffer. A new folder field read that way must join this list.
    for (SmplBuf_WChar* f : {&_dir_launch, &_dir_exe, &_dir_log, &_dir_docs, &_filename_exe, &_dir_cur, &_dir_sdk,
                             &_dir_zvnapps, &_dir_wks_plyxs, &_dir_wks_plyx_extras, &_dir_wks_zvnapps,
                             &_dir_zvnnet_lib})
        f->c_str();

    _print_var("_dir_sdk", _dir_sdk);
    _print_var("_save_profile_name", _save_profile_name);
    _print_var("_dir_cur", _dir_cur);
    _print_var("_dir_exe", _dir_exe);
    _print_var("_filename_exe", _filename_exe);
    _print_var("_dir_launch", _dir_launch);
    _print_var("_dir_zvnapps", _dir_zvnapps);
    _print_var("_dir_zvnnet_lib", _dir_zvnnet_lib);
    _print_var("_dir_wks_plyxs", _dir_wks_plyxs);
    _print_var("_dir_wks_plyx_extras", _dir_wks_plyx_extras);
    _print_var("_dir_wks_zvnapps", _dir_wks_zvnapps);
    _print_var("_dir_log", _dir_log);
    _print_var("_dir_docs", _dir_docs);
}

void ZvnCwd::_get_sdk_dir() {
    SmplBuf_WChar name;
    // The configuration value is one folder name, not a path, because the pattern takes no '/' or
    // '.'.
    if (!ZvnConf::_read_conf_file(to_utf8(conf_path()).c_str(), "KQSDK", [&](const char* v) { name << v; }))
        name = L"KQSDK";
    _dir_sdk.resize(0);

    // A folder searched by name must hold both ZVNNET and ChipLib; the executable's folder and its
    // parent, tried further down, need ChipLib alone.
    auto sdk_at = [&](const SmplBuf_WChar& d) {
        return is_folder(make_full_path(d, L"ZVNNET")) && is_folder(make_full_path(d, L"ChipLib"));
    };
    SmplBuf_WChar c = make_full_path(_dir_cur, name);
    if (sdk_at(c)) { _dir_sdk = c; return; }
    c = make_full_path(_dir_exe, name);
    if (sdk_at(c)) { _dir_sdk = c; return; }
    if (is_folder(make_full_path(_dir_exe, L"ChipLib"))) { _dir_sdk = _dir_exe; return; }
    if (is_folder(make_full_path(_dir_exe, L"..", L"ChipLib"))) { _dir_sdk = make_full_path(_dir_exe, L".."); return; }
    // Tried last, and still the user's own value: _export_env(), which overwrites KQSDK_ROOT, runs
    // later. If it does not fit either, _dir_sdk stays empty.
    if (const char* env = std::getenv("KQSDK_ROOT")) {
        c.resize(0);
        put_os_path(c, env);
        // Index -1 is the last character. _dir_sdk is kept without its final '/', since
        // _set_sdk_env() adds one: "/opt/sdk/" is stored as "/opt/sdk" and exported as
        // "/opt/sdk/".
        if (!c.empty() && c[-1] == L'/') c.resize(c.length() - 1);
        if (!c.empty() && sdk_at(c)) _dir_sdk = c;
    }
}

void ZvnCwd::_get_sdk_zvnnet_lib() {
    SmplBuf_WChar zvnnet = make_full_path(_dir_sdk, L"ZVNNET");
    _dir_zvnnet_lib.resize(0);
    if (std::FILE* f = open_text_file(to_utf8(make_full_path(zvnnet, L"usever.mk")).c_str())) {
        // Returning false asks for the next value, so a line naming a folder that does not exist
        // is passed over.
        _read_usever_stream(f, [&](const std::string& value) {
            SmplBuf_WChar c = make_full_path(zvnnet, value.c_str());
            if (!is_folder(c)) return false;
            _dir_zvnnet_lib = c;
            return true;
        });
        std::fclose(f);
    }
    // Reached when usever.mk is missing or names no existing folder; "current" is taken without a
    // check that it exists.
    if (_dir_zvnnet_lib.empty()) _dir_zvnnet_lib = make_full_path(zvnnet, L"current");
}

void ZvnCwd::_read_usever_stream(std::FILE* f, const std::function<bool(const std::string&)>& take) {
    static const std::regex re("^ZVNNET_DIR[ \\t]*=[ \\t]*([a-zA-Z0-9_\\-]+)", std::regex::ECMAScript);
    std::string line, value;
    while (read_text_line(f, line))
        if (search_value(re, "ZVNNET_DIR", line, value) && take(value)) return;
}

void ZvnCwd::_set_var(const char* name, const std::string& value) {
    {
        // The block ends the lock before the value is printed, so console output never holds up a
        // thread that wants the variables.
        std::lock_guard<std::mutex> g(_env_lock);
        _env[name] = value;
    }
    _print_var(name, value);
}

void ZvnCwd::_set_sdk_env() {
    _set_var("KQSDK_ROOT", to_utf8(_dir_sdk) + "/");
    _set_var("KQSDK_ZVNNET_LIBSRC", to_utf8(_dir_zvnnet_lib) + "/");
    _set_var("LANG", "C");
}

// From 4 CPUs on, one is left free: 8 gives 7, while 3 and 4 both give 3. A count of 0 still gives
// one job.
uint8_t ZvnCwd::_jobs_for_cpus(uint8_t n) {
    if (n == 0) return 1;
    if (n <= 3) return n;
    return uint8_t(n - 1);
}

void ZvnCwd::set_kqsdk_env(uint8_t jobs, bool disable_lto) {
    if (jobs == 0) jobs = _jobs_for_cpus(uint8_t(ZVNSYS::Get_CPU_COUNT()));
    _set_var("KQSDK_MAKE_JOBS", "-j" + std::to_string(unsigned(jobs)));
    if (disable_lto) _set_var("KQSDK_MAKE_DISABLE_LTO", "DISABLE_LTO=1");
}

void ZvnCwd::_export_env() {
    // Looked for before the lock: listing the locales starts a child, whose
    // environment comes from without_exports.
    const bool users_utf8 = loads_as_utf8("");
    const std::string own = users_utf8 ? std::string() : _utf8_locale();
    std::lock_guard<std::mutex> g(_env_lock);
    auto put = [&](const std::string& k, const std::string& v) {
        // Recorded at the first export only; a second one would otherwise store the program's own
        // value as the user's.
        if (!_before_export.count(k)) {
            // The old value is copied into a string before setenv runs, as setenv may make
            // getenv's pointer invalid.
            const char* was = std::getenv(k.c_str());
            _before_export[k] = was ? std::optional<std::string>(was) : std::nullopt;
        }
        ::setenv(k.c_str(), v.c_str(), 1);
    };
    for (auto& [k, v] : _env)
        if (k != BUILD_LOCALE) put(k, v);
    if (users_utf8) return;
    // LC_ALL, over every other locale variable. The program never sets the
    // C library's locale itself; SDL sets it from the environment while it
    // starts its X11 input, then puts back what was there ("C"), and its X11
    // message box sets it only in the child it forks to draw the box. So
    // numbers keep their '.' but for that moment of the start, and the
    // boxes find a UTF-8 character type.
    if (!own.empty()) put("LC_ALL", own);
    else ZVNCON::console_line(NO_UTF8_LOCALE_LINE);
}

// Exported names are dropped from env first, then those that had a value come back at the end:
// with KQSDK_ROOT "/a" before and "/b/" exported, "KQSDK_ROOT=/b/" goes and "KQSDK_ROOT=/a" is
// appended. An entry without '=' counts as a name as a whole.
std::vector<std::string> ZvnCwd::without_exports(const std::vector<std::string>& env) const {
    std::lock_guard<std::mutex> g(_env_lock);
    std::vector<std::string> r;
    for (const std::string& kv : env)
        if (!_before_export.count(kv.substr(0, kv.find('=')))) r.push_back(kv);
    for (const auto& [k, was] : _before_export)
        if (was) r.push_back(k + "=" + *was);
    return r;
}

std::vector<std::string> ZvnCwd::child_env() const {
    std::lock_guard<std::mutex> g(_env_lock);
    std::vector<std::string> r;
    for (auto& [k, v] : _env) r.push_back(k + "=" + v);
    return r;
}

std::string ZvnCwd::env_value(const char* name) const {
    std::lock_guard<std::mutex> g(_env_lock);
    auto it = _env.find(name);
    // find rather than [], which would add an empty variable that child_env() would then pass on.
    return it == _env.end() ? std::string() : it->second;
}

void ZvnCwd::_get_wks_dir() {
    auto pick = [&](SmplBuf_WChar& field, std::initializer_list<SmplBuf_WChar> cands) {
        for (auto& c : cands) {
            // Set before the test, so when no candidate exists the field keeps the last one, not
            // an empty path.
            field = c;
            if (is_folder(c)) return;
        }
    };
    auto four = [&](SmplBuf_WChar& field, const wchar_t* n) {
        pick(field, {make_full_path(_dir_launch, n), make_full_path(_dir_exe, n),
                     make_full_path(_dir_sdk, L"..", n), make_full_path(_dir_sdk, n)});
    };
    four(_dir_zvnapps, L"BIN");
    four(_dir_log, L"log");
    pick(_dir_docs, {make_full_path(_dir_sdk, L"docs"), make_full_path(_dir_exe, L"docs"),
                     make_full_path(_dir_launch, L"docs")});
    // All four places are tried for Wks_Plyxs before any for Plyx_samples, so a Wks_Plyxs inside
    // the SDK wins over a Plyx_samples in the launch folder.
    pick(_dir_wks_plyxs,
         {make_full_path(_dir_launch, L"Wks_Plyxs"), make_full_path(_dir_exe, L"Wks_Plyxs"),
          make_full_path(_dir_sdk, L"..", L"Wks_Plyxs"), make_full_path(_dir_sdk, L"Wks_Plyxs"),
          make_full_path(_dir_launch, L"Plyx_samples"), make_full_path(_dir_exe, L"Plyx_samples"),
          make_full_path(_dir_sdk, L"..", L"Plyx_samples"), make_full_path(_dir_sdk, L"Plyx_samples")});
    four(_dir_wks_plyx_extras, L"Plyx_extras");
    four(_dir_wks_zvnapps, L"Wks_ZvnApps");
}

} // namespace ZVN
