/*
 * Reads regular files chunk by chunk, lists folders, parses description texts, writes log files
 * and holds the last path dropped on the program. Paths are wide text inside the program and
 * become UTF-8 just before a system call. The log takes its folder from the_cwd, so
 * ZvnCwd::begin() must have run before a log is opened. Dropped paths pass between threads under a
 * lock; the file, folder, description and log objects have none, so each belongs to one thread at
 * a time.
 */
#include "host/zvn_file/zvn_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cwctype>

#include "host/zvn_file/zvn_cwd.hpp"
#include "host/zvn_file/zvn_opener.hpp"

namespace ZVN {

ZvnFileDropped the_file_drop;

// ---- ZvnFile

ZvnFile::ZvnFile(uint32_t chunk_size) : _u32chunk_size(chunk_size ? chunk_size : 4096), _chunk(_u32chunk_size) {
    _chunk.resize(0);
}

ZvnFile::~ZvnFile() { close(); }

bool ZvnFile::_open_utf8(const std::string& path) {
    // Non-blocking so that a FIFO in its place cannot stall the open.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return false;
    struct stat st{};
    // Checked on the open descriptor, not the path, so the file tested is the one that is read.
    // Empty files are refused along with those above MAX_SIZE.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 1 || st.st_size > off_t(MAX_SIZE)) {
        ::close(fd);
        return false;
    }
    // Fields are set only after every check, so open() can try a second path after a failure.
    _fd = fd;
    _u32size = uint32_t(st.st_size);
    return true;
}

bool ZvnFile::open(const SmplBuf_WChar& path) {
    close();
    bool ok = _open_utf8(to_utf8(path));
    if (!ok) {
        // A chooser passes file names with each byte widened to one
        // character: retry with the last component as those bytes.
        uint32_t pos = find_last_pathsep(path);
        uint32_t start = pos == path.length() ? 0 : pos + 1;
        bool raw = false, fits = true;
        for (uint32_t i = start; i < path.length(); i++) {
            uint32_t c = uint32_t(path[int(i)]);
            // The retry needs a character from 0x80 to 0xFF and none above. The UTF-8 bytes C3 A9
            // of one letter, widened, arrive as two characters; to_utf8 turns them into C3 83 C2
            // A9, which names no such file, while the retry sends C3 A9 again.
            if (c > 0xFF) fits = false;
            if (c >= 0x80) raw = true;
        }
        if (raw && fits) {
            std::string p = to_utf8(path.data(), start);
            for (uint32_t i = start; i < path.length(); i++) p.push_back(char(uint8_t(path[int(i)])));
            ok = _open_utf8(p);
        }
    }
    if (!ok) return false;
    // Set before the first read, because read_chunk() refuses to work on a file not marked open.
    _b_opened = true;
    _u32pos = 0;
    if (!read_chunk(0)) {
        close();
        return false;
    }
    return true;
}

bool ZvnFile::read_chunk(uint16_t n) {
    if (!_b_opened) return false;
    // 0xFFFF is a request, not a chunk number: chunk 0 is read again from the file even when it is
    // already held.
    bool force = n == 0xFFFF;
    if (force) n = 0;
    // Multiplied in 64 bits: with large chunks the product can pass 32 bits and would wrap to the
    // offset of another chunk.
    uint64_t off = uint64_t(n) * _u32chunk_size;
    if (off > _u32size) {
        _chunk.resize(0);
        _u32chunk_offset = 0xFFFFFFFF;
        return false;
    }
    if (!force && _u32chunk_offset == off) return true;
    _chunk.resize(0);
    _chunk.resize(_u32chunk_size);
    // 0xFFFFFFFF means that no chunk is held; it stands while the buffer is being overwritten.
    _u32chunk_offset = 0xFFFFFFFF;
    uint32_t got = 0;
    while (got < _u32chunk_size) {
        // pread takes its own offset, so the descriptor's position does not matter. The loop joins
        // short reads and stops at the end of the file; a last chunk may thus be partly filled,
        // and read() keeps within _u32size.
        ssize_t r = ::pread(_fd, _chunk.data() + got, _u32chunk_size - got, off_t(off + got));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += uint32_t(r);
    }
    _u32chunk_offset = uint32_t(off);
    return true;
}

uint32_t ZvnFile::read(uint8_t* data, uint32_t len) {
    uint32_t done = 0;
    while (done < len && _b_opened && _u32pos < _u32size) {
        // With chunks of 4096, a size of 5000, position 4000 and len 2000, the first round copies
        // 96 bytes from chunk 0 and the second 904 from chunk 1, cut from 1904 by the file's end;
        // 1000 is returned.
        uint16_t n = uint16_t(_u32pos / _u32chunk_size);
        if (!read_chunk(n)) break;
        uint32_t in = _u32pos - _u32chunk_offset;
        uint32_t k = _u32chunk_size - in;
        if (k > len - done) k = len - done;
        if (k > _u32size - _u32pos) k = _u32size - _u32pos;
        std::memcpy(data + done, _chunk.data() + in, k);
        done += k;
        _u32pos += k;
    }
    return done;
}

bool ZvnFile::seek(uint32_t pos) {
    // The end itself is a valid position; a read from there returns 0.
    if (!_b_opened || pos > _u32size) return false;
    _u32pos = pos;
    return true;
}

void ZvnFile::close() {
    if (_fd >= 0) ::close(_fd);
    _fd = -1;
    _b_opened = false;
    _u32size = 0;
    _u32pos = 0;
    // Without this, chunk 0 of the next file opened would count as already held and the old state
    // would be used.
    _u32chunk_offset = 0xFFFFFFFF;
    _chunk.resize(0);
}

// ---- ZvnDir

namespace {
// Type of path following links; 0 when it cannot be read.
mode_t type_of(const char* path) {
    struct stat st{};
    if (::stat(path, &st) != 0) return 0;
    return st.st_mode & S_IFMT;
}
} // namespace

ZvnDir::~ZvnDir() { _release(); }

void ZvnDir::_release() {
    // closedir also closes the descriptor given to fdopendir, so it must not be closed separately.
    if (_dir) ::closedir(_dir);
    _dir = nullptr;
    _b_opened = false;
}

bool ZvnDir::is_dir(const wchar_t* path) {
    if (!path || !path[0]) return false;
    return type_of(to_utf8(path).c_str()) == S_IFDIR;
}

bool ZvnDir::resolve(const wchar_t* path, SmplBuf_WChar& out) {
    if (!is_dir(path)) return false;
    // With a null buffer realpath allocates the result, which is ours to free. out is left alone
    // when it fails.
    char* real = ::realpath(to_utf8(path).c_str(), nullptr);
    if (!real) return false;
    out.resize(0);
    put_os_path(out, real);
    std::free(real);
    return true;
}

bool ZvnDir::open(const wchar_t* path) {
    _release();
    if (!is_dir(path)) return false;
    _path = to_utf8(path);
    // O_DIRECTORY makes the open fail if something other than a folder has taken the path since
    // the check above.
    int fd = ::open(_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    _dir = ::fdopendir(fd);
    if (!_dir) {
        ::close(fd);
        return false;
    }
    _b_opened = true;
    return true;
}

bool ZvnDir::get_next(SmplBuf_WChar& name_raw, SmplBuf_WChar& name, uint32_t flags) {
    if (!_b_opened) return false;
    // Bit 0 of flags asks for folders; without it only regular files are returned.
    mode_t want = (flags & 1) ? S_IFDIR : S_IFREG;
    while (struct dirent* e = ::readdir(_dir)) {
        if ((flags & 1) && (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, ".."))) continue;
        // The type comes from stat on the full path, so a link counts as what it points to and a
        // broken link is skipped.
        if (type_of((_path + "/" + e->d_name).c_str()) != want) continue;
        name_raw.resize(0);
        name.resize(0);
        // The raw name holds one character per byte, the form that ZvnFile::open() can turn back
        // into the exact bytes on disk.
        for (const char* p = e->d_name; *p; p++) name_raw.push_back(wchar_t(uint8_t(*p)));
        put_os_path(name, e->d_name);
        return true;
    }
    return false;
}

ZVNUTILS::SimpleBuffer<ZvnDir::Entry> ZvnDir::find_files(const wchar_t* folder, const wchar_t* suffix) {
    ZVNUTILS::SimpleBuffer<Entry> list;
    ZvnDir d;
    if (!d.open(folder)) return list;
    // A null or empty suffix lists every regular file.
    uint32_t sn = suffix ? uint32_t(std::wcslen(suffix)) : 0;
    SmplBuf_WChar raw, name;
    while (d.get_next(raw, name, 0)) {
        if (sn) {
            // The name must be longer than the suffix, so a file called just ".txt" is not listed
            // for ".txt".
            if (name.length() <= sn) continue;
            bool match = true;
            for (uint32_t i = 0; i < sn && match; i++)
                match = std::towupper(wint_t(name[int(name.length() - sn + i)])) == std::towupper(wint_t(suffix[i]));
            if (!match) continue;
        }
        // Moved out to avoid copies; get_next() empties both buffers before it fills them again.
        // Entries stay in the order readdir gives, unsorted.
        list.push_back(Entry(std::move(raw), std::move(name)));
    }
    return list;
}

// ---- ZvnDesc

namespace {

// Reads the next line that is not a comment, decoded.
bool next_line(std::FILE* f, SmplBuf_WChar& w, bool strip_bom = false) {
    std::string line;
    while (read_text_line(f, line)) {
        if (!line.empty() && line[0] == ';') continue;
        if (strip_bom && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
        from_utf8(w, line.c_str());
        return true;
    }
    return false;
}

bool is_header(const SmplBuf_WChar& w) { return w.length() >= 3 && w[0] == L'[' && w[-1] == L']'; }

bool equals(const SmplBuf_WChar& w, const wchar_t* s) {
    uint32_t n = uint32_t(std::wcslen(s));
    return w.length() == n && std::wmemcmp(w.data(), s, n) == 0;
}

// "KEY=" with at least one character after it: appends the rest to out.
bool key_value(const SmplBuf_WChar& w, const char* key, SmplBuf_WChar& out) {
    uint32_t k = uint32_t(std::strlen(key));
    if (w.length() < k + 1 || !starts_with_nocase(w.data(), w.length(), key)) return false;
    for (uint32_t i = k; i < w.length(); i++) out.push_back(w[int(i)]);
    return true;
}

} // namespace

bool ZvnDesc::load(const wchar_t* path, uint8_t lang) {
    _title.resize(0);
    _desc.resize(0);
    _url.resize(0);
    _b_loaded = false;
    if (!path) return false;
    std::string p = to_utf8(path);
    // Tested first because a folder can also be opened for reading.
    if (type_of(p.c_str()) != S_IFREG) return false;
    std::FILE* f = open_text_file(p.c_str());
    if (!f) return false;
    bool r = _load_stream(f, lang);
    std::fclose(f);
    return r;
}

bool ZvnDesc::_load_stream(std::FILE* f, uint8_t lang) {
    _title.resize(0);
    _desc.resize(0);
    _url.resize(0);
    _b_loaded = _parse(f, lang);
    // Only web addresses are kept: the URL is handed to the desktop opener.
    if (!is_web_address(_url.data(), _url.length())) _url.resize(0);
    return _b_loaded;
}

bool ZvnDesc::_parse(std::FILE* f, uint8_t lang) {
    SmplBuf_WChar w;
    if (!next_line(f, w, true)) return false;

    // Without a section header the text has no languages: the first line is the title and up to
    // four more form the description. A line starting with HTTP becomes the URL and does not count
    // towards the four.
    if (!is_header(w)) {
        _title = w;
        int lines = 0;
        while (lines < 4 && next_line(f, w)) {
            if (w.length() > 4 && starts_with_nocase(w.data(), w.length(), "HTTP")) {
                _url = w;
                continue;
            }
            if (lines) _desc << L"\r\n";
            _desc << w;
            lines++;
        }
        return true;
    }

    // Any lang but 1 selects the Japanese section.
    const wchar_t* wanted = WSTR_LANG_NAMES[lang == 1 ? 1 : 0];
    // Skips ahead to the wanted section, starting with the line already read; a file without that
    // section fails to load.
    while (!equals(w, wanted)) {
        if (!next_line(f, w)) return false;
    }
    // Lines without a key continue the description while this is set: "DESC=a" followed by "b"
    // gives "a", CR LF, "b". A TITLE= or URL= line ends it, and empty lines are dropped.
    bool in_desc = false;
    while (next_line(f, w)) {
        if (is_header(w)) break;
        if (w.empty()) continue;
        if (w.length() >= 7 && key_value(w, "TITLE=", _title)) { in_desc = false; continue; }
        if (w.length() >= 6 && key_value(w, "DESC=", _desc)) { in_desc = true; continue; }
        if (w.length() >= 5 && key_value(w, "URL=", _url)) { in_desc = false; continue; }
        if (in_desc) _desc << L"\r\n" << w;
    }
    return true;
}

// ---- ZvnLogFile

// The file's buffer: what is written goes out with write(2) when the buffer
// is full or flushed; the first failure goes to the file and fails every
// write after it.
class ZvnLogFile::OutBuf : public std::streambuf {
public:
    explicit OutBuf(ZvnLogFile& f) : _f(f) { setp(_b, _b + sizeof _b); }

protected:
    int_type overflow(int_type c) override {
        if (!_drain()) return traits_type::eof();
        // eof asks for a flush with no character to store. Otherwise there is room for c, since
        // _drain() has just emptied the buffer.
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }
    int sync() override { return _drain() ? 0 : -1; }

private:
    bool _drain() {
        const char* p = pbase();
        size_t n = size_t(pptr() - pbase());
        // The buffer is marked empty at once, even if the write then fails; p and n were taken
        // before, and the bytes stay in place until they are written.
        setp(_b, _b + sizeof _b);
        if (_f._errno) return false;
        if (!n) return true;
        while (n) {
            const ssize_t w = ::write(_f._fd, p, n);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                // A write that returns 0 sets no errno, so it is recorded as EIO rather than tried
                // forever.
                _f._write_failed(w < 0 ? errno : EIO);
                return false;
            }
            p += w;
            n -= size_t(w);
        }
        _f._b_wrote = true;
        return true;
    }

    ZvnLogFile& _f;
    char _b[4096];
};

ZvnLogFile::ZvnLogFile(const char* prefix, const char* extension, bool with_timestamp) : _b_timestamp(with_timestamp) {
    _prefix << prefix;
    _ext << extension;
}

ZvnLogFile::~ZvnLogFile() { close(); }

bool ZvnLogFile::open(bool append) {
    close();
    _errno = 0;
    _size_at_open = 0;
    _b_append = append;
    _b_created = _b_wrote = _b_removed = false;
    _lt.now();
    std::string name = reinterpret_cast<const char*>(_prefix.c_str());
    if (_b_timestamp) {
        char ts[64];
        std::snprintf(ts, sizeof(ts), "%04d%02d%02d-%02d%02d%02d", _lt.year, _lt.month, _lt.day, _lt.hour,
                      _lt.minute, _lt.second);
        name += ts;
    }
    name += ".";
    name += reinterpret_cast<const char*>(_ext.c_str());
    std::string full = to_utf8(make_full_path(the_cwd._dir_log, name.c_str()));
    _name.clear();
    _path.clear();
    // A name or path that does not fit is refused, never cut to another file's name.
    if (name.size() > _name.capacity() || full.size() > _path.capacity()) {
        _errno = ENAMETOOLONG;
        return false;
    }
    _name << name.c_str();
    _path << full.c_str();

    // Made here, or there already: only a file this open made is ever removed.
    const int flags = O_WRONLY | O_CLOEXEC | O_NOCTTY | (append ? O_APPEND : O_TRUNC);
    // O_EXCL makes success mean that this call created the file. The second open leaves out
    // O_CREAT, so a file deleted in between gives an error, not a new file that would not count as
    // ours.
    _fd = ::open(path(), flags | O_CREAT | O_EXCL, 0644);
    _b_created = _fd >= 0;
    if (_fd < 0 && errno == EEXIST) _fd = ::open(path(), flags);
    if (_fd < 0) {
        _errno = errno;
        return false;
    }
    struct stat st{};
    // Kept for discard(), which cuts an appended file back to this length.
    if (append && !_b_created && ::fstat(_fd, &st) == 0) _size_at_open = int64_t(st.st_size);
    try {
        _fb = std::make_unique<OutBuf>(*this);
        _os = std::make_unique<std::ostream>(_fb.get());
    } catch (...) {
        // Set before discard(), which keeps an error already recorded. discard() goes by _fd, so
        // it works although _b_opened is still false.
        _errno = ENOMEM;
        discard();
        return false;
    }
    _b_opened = true;
    return true;
}

void ZvnLogFile::_write_failed(int err) {
    _errno = err;
    // A file made here that never took a write holds nothing worth keeping.
    if (_b_created && !_b_wrote) _remove();
}

void ZvnLogFile::_remove() {
    // Unlinked at most once per open: a second call could delete a file that someone has since
    // made under the same name. The open descriptor stays valid after the unlink.
    if (!_b_removed) ::unlink(path());
    _b_removed = true;
}

void ZvnLogFile::flush() {
    if (_b_opened && _os) _os->flush();
}

void ZvnLogFile::close() {
    // The order is fixed: the last text needs the descriptor still open, and the stream must go
    // before the buffer it points to. _errno is not reset, so a failure of this last write can
    // still be read after closing.
    if (_os) _os->flush();
    _os.reset();
    _fb.reset();
    if (_fd >= 0) ::close(_fd);
    _fd = -1;
    _b_opened = false;
}

void ZvnLogFile::discard() {
    // After close() there is no descriptor left, so a closed log can no longer be discarded.
    if (_fd < 0) return;
    _os.reset(); // what is still buffered is dropped
    _fb.reset();
    // A file opened for truncation lost its old content already, so it is removed whole. An
    // existing file opened for append is cut back instead: 500 bytes at open and 120 written since
    // leave the first 500.
    if (_b_created || !_b_append) _remove();
    else if (::ftruncate(_fd, off_t(_size_at_open)) != 0 && !_errno) _errno = errno;
    close();
}

OpenResult ZvnLogFile::shell_open() {
    SmplBuf_WChar p;
    put_os_path(p, path());
    return shell_open_default(p);
}

// ---- ZvnFileDropped

bool ZvnFileDropped::new_drop(const char* utf8_path) {
    SmplBuf_WChar p, folder, name;
    put_os_path(p, utf8_path);
    // A dropped folder gives a folder and an empty name; a file "/a/b.txt" gives "/a" and "b.txt".
    if (ZvnDir::is_dir(p.c_str())) {
        folder = p;
        if (!folder.empty() && (folder[-1] == L'/' || folder[-1] == L'\\')) folder.resize(folder.length() - 1);
    } else {
        uint32_t pos = find_last_pathsep(p);
        if (pos == p.length()) {
            name = p;
        } else {
            for (uint32_t i = 0; i < pos; i++) folder.push_back(p[int(i)]);
            for (uint32_t i = pos + 1; i < p.length(); i++) name.push_back(p[int(i)]);
        }
    }
    // The path is taken apart before the lock, which covers only the handover. A drop not yet
    // taken is replaced by the newer one.
    std::lock_guard<std::mutex> g(_lock);
    _folder = std::move(folder);
    _name = std::move(name);
    _b_new = true;
    return true;
}

bool ZvnFileDropped::take(SmplBuf_WChar& folder, SmplBuf_WChar* name) {
    std::lock_guard<std::mutex> g(_lock);
    // Each drop is given out once; when there is none, the caller's buffers are left unchanged.
    if (!_b_new) return false;
    folder.resize(0);
    folder << _folder;
    if (name) {
        name->resize(0);
        *name << _name;
    }
    _b_new = false;
    return true;
}

bool ZvnFileDropped::is_new() const {
    // The answer may be out of date once the lock is released, so a caller must still check what
    // take() returns.
    std::lock_guard<std::mutex> g(_lock);
    return _b_new;
}

} // namespace ZVN
