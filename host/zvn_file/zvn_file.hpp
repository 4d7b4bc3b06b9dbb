#pragma once
// Firmware image reader, folder listing, description files, log files and
// the record of the last dropped path.
#include <dirent.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <ostream>
#include <streambuf>
#include <utility>

#include "core/utils/zvn_buffer.hpp"
#include "core/utils/zvn_sys.hpp"
#include "host/zvn_file/zvn_path.hpp"
#include "host/zvn_file/zvn_opener.hpp"

namespace ZVN {

// A file of 1 byte to 512 KiB, read in chunks.
class ZvnFile {
public:
    static constexpr uint32_t MAX_SIZE = 524288;

    explicit ZvnFile(uint32_t chunk_size = 4096);
    ~ZvnFile();
    ZvnFile(const ZvnFile&) = delete;
    ZvnFile& operator=(const ZvnFile&) = delete;

    bool open(const SmplBuf_WChar& path);
    // Loads chunk n (0xFFFF: chunk 0, always re-read).
    bool read_chunk(uint16_t n);
    // Copies up to len bytes from the read position; returns the count.
    uint32_t read(uint8_t* data, uint32_t len);
    // Moves the read position; false when closed or beyond the end.
    bool seek(uint32_t pos);
    void close();

    bool is_open() const { return _b_opened; }
    uint32_t size() const { return _u32size; }
    uint32_t tell() const { return _u32pos; }
    // Offset of the loaded chunk (0xFFFFFFFF when none) and its bytes.
    uint32_t chunk_offset() const { return _u32chunk_offset; }
    uint32_t chunk_length() const { return _chunk.length(); }
    const uint8_t* chunk_data() const { return _chunk.data(); }

private:
    bool _open_utf8(const std::string& path);

    uint32_t _u32chunk_size;
    uint32_t _u32size = 0;
    uint32_t _u32chunk_offset = 0xFFFFFFFF;
    uint32_t _u32pos = 0;
    ZVNUTILS::SimpleBuffer<uint8_t> _chunk;
    bool _b_opened = false;
    int _fd = -1;
};

// Folder listing.
class ZvnDir {
public:
    using Entry = std::pair<SmplBuf_WChar, SmplBuf_WChar>; // (name_raw, name)

    ZvnDir() = default;
    ~ZvnDir();
    ZvnDir(const ZvnDir&) = delete;
    ZvnDir& operator=(const ZvnDir&) = delete;

    static bool is_dir(const wchar_t* path);
    // The folder as the system finds it (links, "." and ".." resolved)
    // into out; false when it cannot be resolved.
    static bool resolve(const wchar_t* path, SmplBuf_WChar& out);
    bool open(const wchar_t* path);
    // Next directory (flags bit 0) or regular file (bit 0 clear).
    bool get_next(SmplBuf_WChar& name_raw, SmplBuf_WChar& name, uint32_t flags);
    // Regular files whose names end with suffix (any case; null: all).
    static ZVNUTILS::SimpleBuffer<Entry> find_files(const wchar_t* folder, const wchar_t* suffix);

private:
    void _release();
    bool _b_opened = false;
    DIR* _dir = nullptr;
    std::string _path;
};

// Title, description and URL of a project's description file.
class ZvnDesc {
public:
    SmplBuf_WChar _title;
    SmplBuf_WChar _desc;
    SmplBuf_WChar _url;
    bool _b_loaded = false;

    bool load(const wchar_t* path, uint8_t lang);
    // The same on an open stream.
    bool _load_stream(std::FILE* f, uint8_t lang);

private:
    bool _parse(std::FILE* f, uint8_t lang);
};

// A time-stamped output file in the log folder. A file that this open made
// and whose first write failed is removed at once, so a full disk leaves no
// empty file behind; error() says why an open or a write failed.
class ZvnLogFile {
public:
    ZvnLogFile(const char* prefix, const char* extension, bool with_timestamp);
    ~ZvnLogFile();
    ZvnLogFile(const ZvnLogFile&) = delete;
    ZvnLogFile& operator=(const ZvnLogFile&) = delete;

    // False when the file cannot be opened: error() holds the errno
    // (ENAMETOOLONG for a name or path that does not fit).
    bool open(bool append);
    std::ostream& os() { return *_os; }
    void flush();
    void close();
    // Closes and takes back what this open wrote: a file it made or
    // replaced is removed, one it appended to is cut back to its old size.
    void discard();
    // Opens the file with the desktop opener.
    OpenResult shell_open();

    bool is_open() const { return _b_opened; }
    // errno of the failed open, or of the first failed write since the open; 0: none.
    int error() const { return _errno; }
    // Size of the file when it was opened (0 when made or replaced).
    int64_t size_at_open() const { return _size_at_open; }
    const char* path() { return reinterpret_cast<const char*>(_path.c_str()); }
    const char* name() { return reinterpret_cast<const char*>(_name.c_str()); }
    const ZVNSYS::ZvnLocalTime& time_opened() const { return _lt; }

private:
    class OutBuf;
    void _write_failed(int err);
    void _remove();

    std::unique_ptr<OutBuf> _fb;
    std::unique_ptr<std::ostream> _os;
    ZVNUTILS::SmplBuf_ByteSL<1024> _path;
    ZVNUTILS::SmplBuf_ByteSL<128> _name;
    ZVNUTILS::SmplBuf_ByteSL<32> _prefix;
    ZVNUTILS::SmplBuf_ByteSL<16> _ext;
    int _fd = -1;
    int _errno = 0;
    int64_t _size_at_open = 0;
    bool _b_opened = false;
    bool _b_timestamp;
    bool _b_append = false;
    bool _b_created = false; // this open made the file
    bool _b_wrote = false;   // a write went through since the open
    bool _b_removed = false;
    ZVNSYS::ZvnLocalTime _lt;
};

// The last path dropped on the window: written by the main thread, taken
// by the application thread.
class ZvnFileDropped {
public:
    bool new_drop(const char* utf8_path);
    // When a new drop is waiting: copies it out, clears the flag, true.
    bool take(SmplBuf_WChar& folder, SmplBuf_WChar* name = nullptr);
    bool is_new() const;

private:
    mutable std::mutex _lock;
    SmplBuf_WChar _folder;
    SmplBuf_WChar _name;
    bool _b_new = false;
};

extern ZvnFileDropped the_file_drop;

} // namespace ZVN
