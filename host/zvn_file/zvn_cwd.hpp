#pragma once
// Working folders, the SDK environment and the configuration file.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/utils/zvn_buffer.hpp"
#include "host/zvn_file/zvn_path.hpp"

namespace ZVN {

// What the console says once at start-up when no UTF-8 locale loads.
constexpr char NO_UTF8_LOCALE_LINE[] =
    "*** No UTF-8 locale loads on this machine, not even C.UTF-8: message boxes show no Japanese. "
    "Install one (C.UTF-8, say) or start the program with LANG naming one.";

// Section names of description files, by language (0 Japanese, 1 English).
extern const wchar_t* const WSTR_LANG_NAMES[2];

class ZvnCwd {
public:
    SmplBuf_WChar _dir_launch;
    SmplBuf_WChar _dir_exe;
    SmplBuf_WChar _dir_log;
    SmplBuf_WChar _dir_docs;
    SmplBuf_WChar _filename_exe;
    SmplBuf_WChar _dir_cur;
    SmplBuf_WChar _dir_sdk;
    SmplBuf_WChar _dir_zvnapps;
    SmplBuf_WChar _dir_wks_plyxs;
    SmplBuf_WChar _dir_wks_plyx_extras;
    SmplBuf_WChar _dir_wks_zvnapps;
    SmplBuf_WChar _dir_zvnnet_lib;
    ZVNUTILS::SmplBuf_Byte _save_profile_name;

    // Finds every folder, exports the SDK variables but the build's LANG=C,
    // takes a UTF-8 locale for the program where the user's is not one (see
    // _export_env) and prints them. Called once on the main thread, before
    // the application pass's timer starts: of the program's threads only
    // the child watcher runs then (a child may start), and none reads or
    // changes the environment.
    void begin();
    // Changes the process's working folder; the result is ignored.
    static void change_dir(const SmplBuf_WChar& path);
    // Sets KQSDK_MAKE_JOBS (jobs 0: from the CPU count) and, when asked,
    // KQSDK_MAKE_DISABLE_LTO. Safe on any thread: the values go to children
    // through their own environment (see child_env).
    void set_kqsdk_env(uint8_t jobs, bool disable_lto);

    // "NAME=value" for every SDK variable set so far.
    std::vector<std::string> child_env() const;
    // env ("NAME=value" entries) with every variable the program exported
    // back as it was before: its value then, or left out when it had none.
    std::vector<std::string> without_exports(const std::vector<std::string>& env) const;
    // Value of one SDK variable ("" when not set).
    std::string env_value(const char* name) const;

    // The configuration file: the executable's name with "ini", beside it.
    SmplBuf_WChar conf_path() const;

    // Make jobs for a CPU count of n.
    static uint8_t _jobs_for_cpus(uint8_t n);
    // The ZVNNET_DIR values of a usever.mk stream in order, each given to
    // take until it returns true.
    static void _read_usever_stream(std::FILE* f, const std::function<bool(const std::string&)>& take);

protected:
    void _get_cur_dir();
    void _get_exe_dir();
    void _set_exe_path(const char* path);
    // Steps after the working and executable folders are known.
    void _resolve();
    void _get_sdk_dir();
    void _get_sdk_zvnnet_lib();
    void _set_sdk_env();
    void _get_wks_dir();
    // The SDK variables, but the build's locale, into the process's
    // environment; where the locale the environment names does not load
    // with a UTF-8 character type, LC_ALL too, naming the locale
    // _utf8_locale() gives, or, when it gives none, NO_UTF8_LOCALE_LINE
    // said once on the console. Each one's value before is kept for
    // without_exports.
    void _export_env();
    // A locale that loads with a UTF-8 character type: _own_locale when it
    // does, else the first `locale -a` lists that does; "" when none does.
    std::string _utf8_locale() const;
    // The locale tried first for the program's own: the system's message
    // boxes take theirs from the environment, and draw no Japanese without
    // a UTF-8 character type. Tests name one the machine lacks.
    std::string _own_locale = "C.UTF-8";
    void _set_var(const char* name, const std::string& value);

    // "name: text", wide texts as UTF-8: on standard error until begin()
    // has ended (start-up, before the application pass's timer starts),
    // then as a console line, which never waits for the terminal.
    template <typename Buf>
    void _print_var(const char* name, const Buf& buf) const {
        std::string v;
        if constexpr (sizeof(*buf.begin()) == 1) v.assign(buf.begin(), buf.end());
        else v = to_utf8(buf);
        _print_text(name, v);
    }
    void _print_text(const char* name, const std::string& text) const;

private:
    mutable std::mutex _env_lock;
    std::map<std::string, std::string> _env;
    // Each exported variable's value before its first export (none: unset).
    std::map<std::string, std::optional<std::string>> _before_export;
    bool _begun = false;
};

extern ZvnCwd the_cwd;

// The folder of prebuilt firmware images, terminated.
const wchar_t* get_dir_zvnapps();

// The configuration reader: "KEY = value" lines, the first match wins.
class ZvnConf {
public:
    using Callback = std::function<void(const char*)>;

    static bool read_conf(const char* key, ZVNUTILS::SmplBuf_Byte& out);
    static bool read_conf(const char* key, ZVNUTILS::SmplBuf_ByteSL<1024>& out);
    static bool read_conf(const char* key, SmplBuf_WChar& out);
    // Finds key in the_cwd's configuration file; cb gets the value.
    static bool _read_conf_body(const char* key, const Callback& cb);
    // The same on a given file or an open stream.
    static bool _read_conf_file(const char* utf8_path, const char* key, const Callback& cb);
    static bool _read_conf_stream(std::FILE* f, const char* key, const Callback& cb);
};

// Reads one LF-ended line and strips up to two trailing CR/LF; false at
// the end of the file.
bool read_text_line(std::FILE* f, std::string& line);
// Opens a file for reading, close-on-exec (null when it cannot).
std::FILE* open_text_file(const char* utf8_path);

} // namespace ZVN
