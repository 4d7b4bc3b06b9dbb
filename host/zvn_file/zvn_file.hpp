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

// A time-stamped output file in the log folder.
class ZvnLogFile {
public:
    ZvnLogFile(const char* prefix, const char* extension, bool with_timestamp);
    ~ZvnLogFile();
    ZvnLogFile(const ZvnLogFile&) = delete;
    ZvnLogFile& operator=(const ZvnLogFile&) = delete;

    bool open(bool append);
    std::ostream& os() { return *_os; }
    void flush();
    void close();
    void shell_open();

    bool is_open() const { return _b_opened; }
    const char* path() { return reinterpret_cast<const char*>(_path.c_str()); }
    const char* name() { return reinterpret_cast<const char*>(_name.c_str()); }
    const ZVNSYS::ZvnLocalTime& time_opened() const { return _lt; }

private:
    std::unique_ptr<std::streambuf> _fb;
    std::unique_ptr<std::ostream> _os;
    ZVNUTILS::SmplBuf_ByteSL<1024> _path;
    ZVNUTILS::SmplBuf_ByteSL<128> _name;
    ZVNUTILS::SmplBuf_ByteSL<32> _prefix;
    ZVNUTILS::SmplBuf_ByteSL<16> _ext;
    bool _b_opened = false;
    bool _b_timestamp;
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
