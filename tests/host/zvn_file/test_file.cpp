/*
 * Runs the chunked file reader, the folder listing, the description parser, the log-file writer
 * and the drag-and-drop handover against real files and folders. Tests build their input in a
 * TempTree of their own and compare results as UTF-8 bytes, so a name that is not valid text must
 * still come back unchanged. Many are tables of cases run in one loop, with SCOPED_TRACE naming
 * the case that failed. The log tests share the global the_cwd._dir_log and the test clock, which
 * LogEnv sets up and puts back, so a LogEnv must exist before a log file is opened.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <thread>

#include "host/zvn_file/zvn_cwd.hpp"
#include "host/zvn_file/zvn_file.hpp"
#include "tests/host/zvn_file/fixture.hpp"
#include "tests/support/file_size_limit.hpp"
#include "tests/support/tz_guard.hpp"

using ZVNUTILS::SmplBuf_WChar;

namespace {

// Byte i is i * 7 + (i >> 12) + salt, cut to 8 bits. The first term repeats every 256 bytes and
// would make all 4096-byte chunks alike; the second shifts each chunk by one. Byte 0 is 0 and byte
// 4096 is 1, so data taken from the wrong chunk shows up in a comparison.
std::string pattern(size_t n, int salt = 0) {
    std::string s(n, 0);
    for (size_t i = 0; i < n; i++) s[i] = char((i * 7 + (i >> 12) + size_t(salt)) & 0xFF);
    return s;
}

// Each byte of a UTF-8 text widened to one character, as a folder listing
// gives raw names.
SmplBuf_WChar widened(const std::string& s) {
    SmplBuf_WChar w;
    // The loop variable is unsigned because a signed char would turn 0xE9 into a negative value
    // before widening, not into character 0xE9.
    for (unsigned char c : s) w.push_back(wchar_t(c));
    return w;
}

} // namespace

TEST(ZvnFileRead, WholeChunkFileAndTheChunkAfterIt) {
    TempTree t;
    std::string data = pattern(4096);
    t.file("a.bin", data);
    ZVN::ZvnFile f;
    ASSERT_TRUE(f.open(t.wpath("a.bin")));
    EXPECT_EQ(4096u, f.size());
    EXPECT_EQ(0u, f.chunk_offset());
    EXPECT_EQ(0, std::memcmp(data.data(), f.chunk_data(), 4096));

    // The chunk at the file's end loads as zeros; the one after it does not.
    EXPECT_TRUE(f.read_chunk(1));
    // The file ends exactly where chunk 1 starts, yet that chunk reports a full length; the size,
    // not the chunk length, tells where the data ends.
    EXPECT_EQ(4096u, f.chunk_offset());
    EXPECT_EQ(4096u, f.chunk_length());
    for (uint32_t i = 0; i < 4096; i++) ASSERT_EQ(0, f.chunk_data()[i]);
    EXPECT_FALSE(f.read_chunk(2));
    // A refused chunk leaves no stale length behind from the chunk loaded before it.
    EXPECT_EQ(0u, f.chunk_length());

    // The read position is still 0 here: loading chunks by number does not move it. The request
    // for 5000 bytes is cut to the 4096 that exist, without the zeros of chunk 1.
    std::string got(5000, '\xAA');
    EXPECT_EQ(4096u, f.read(reinterpret_cast<uint8_t*>(got.data()), 5000));
    EXPECT_EQ(data, got.substr(0, 4096));
    EXPECT_EQ(0u, f.read(reinterpret_cast<uint8_t*>(got.data()), 10));
    EXPECT_EQ(0u, f.read(nullptr, 0));
}

TEST(ZvnFileRead, ReadAcrossChunkBoundaryAndSeek) {
    TempTree t;
    std::string data = pattern(10000);
    t.file("a.bin", data);
    ZVN::ZvnFile f;
    ASSERT_TRUE(f.open(t.wpath("a.bin")));
    // From 4090, the read takes 6 bytes from chunk 0 and 122 from chunk 1. Chunk 1 stays loaded,
    // and the position ends at 4090 + 128 = 4218.
    ASSERT_TRUE(f.seek(4090));
    uint8_t buf[128];
    EXPECT_EQ(128u, f.read(buf, 128));
    EXPECT_EQ(0, std::memcmp(data.data() + 4090, buf, 128));
    EXPECT_EQ(4096u, f.chunk_offset());
    EXPECT_EQ(4218u, f.tell());

    // Block reads as the bootloader does them: 4 + n * 128, the last one short.
    ASSERT_TRUE(f.seek(4 + 78 * 128));
    // The block starts at 4 + 9984 = 9988, so 12 bytes are left of the 128 asked for.
    EXPECT_EQ(10000u - (4 + 78 * 128), f.read(buf, 128));
    // The end itself is a valid position, where reads give 0 bytes; one past it is refused.
    EXPECT_TRUE(f.seek(10000));
    EXPECT_EQ(0u, f.read(buf, 1));
    EXPECT_FALSE(f.seek(10001));

    f.close();
    EXPECT_FALSE(f.is_open());
    EXPECT_EQ(0u, f.size());
    EXPECT_FALSE(f.read_chunk(0));
    // Position 0 equals the size now reported, but a closed file refuses even that.
    EXPECT_FALSE(f.seek(0));
    EXPECT_EQ(0u, f.read(buf, 1));
}

TEST(ZvnFileRead, ReloadOfChunkZero) {
    TempTree t;
    t.file("a.bin", std::string(100, 'a'));
    ZVN::ZvnFile f;
    ASSERT_TRUE(f.open(t.wpath("a.bin")));
    // Rewritten while f is open, so what chunk_data() shows tells a cached chunk from one read
    // again.
    t.file("a.bin", std::string(100, 'b'));
    EXPECT_TRUE(f.read_chunk(0)); // already loaded: not read again
    EXPECT_EQ('a', f.chunk_data()[0]);
    // 0xFFFF does not act as a chunk number here: it makes chunk 0 load afresh, as the new content
    // and the offset of 0 show.
    EXPECT_TRUE(f.read_chunk(0xFFFF));
    EXPECT_EQ('b', f.chunk_data()[0]);
    EXPECT_EQ(0u, f.chunk_offset());
}

TEST(ZvnFileRead, SizeLimitsAndWhatIsNotAFile) {
    TempTree t;
    // 524288 bytes, or 128 chunks of 4096, is the largest size accepted; one byte more is refused.
    t.file("max.bin", std::string(524288, 'x'));
    t.file("over.bin", std::string(524289, 'x'));
    t.file("empty.bin", "");
    t.dir("folder");
    // Opening a FIFO for reading normally blocks until a writer comes, so open() must turn it down
    // without waiting, or this test hangs.
    ASSERT_EQ(0, ::mkfifo(t.path("fifo").c_str(), 0600));
    struct Case {
        const char* name;
        bool ok;
    };
    const Case cases[] = {{"max.bin", true}, {"over.bin", false}, {"empty.bin", false},
                          {"folder", false},  {"fifo", false},    {"missing.bin", false}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        ZVN::ZvnFile f;
        if (c.ok) {
            ASSERT_TRUE(f.open(t.wpath("max.bin"))); // an open file is closed by the next open
        }
        EXPECT_EQ(c.ok, f.open(t.wpath(c.name)));
        EXPECT_EQ(c.ok, f.is_open());
        EXPECT_EQ(c.ok ? 524288u : 0u, f.size());
    }
}

TEST(ZvnFileRead, NonAsciiFoldersAndNames) {
    TempTree t;
    t.file("ダウンロード/fw.bin", "1");
    t.file("ダウンロード/é.bin", "2");
    // 0xE9 is é in Latin-1, but followed by '-' it is not valid UTF-8, so this name can be reached
    // only by its bytes.
    t.file("ダウンロード/\xE9-latin1.bin", "3");
    SmplBuf_WChar dir = t.wpath("ダウンロード");
    // The digit in each file tells which one was opened. The name é.bin is given once as the
    // character U+00E9 and once as the two characters C3 A9, and both must reach file 2.
    struct Case {
        const char* what;
        SmplBuf_WChar path;
        char first;
    };
    Case cases[] = {
        {"folder beyond U+00FF", ZVN::make_full_path(dir, L"fw.bin"), '1'},
        {"decoded name", ZVN::make_full_path(dir, "é.bin"), '2'},
        {"name as raw bytes", ZVN::make_full_path(dir, widened("é.bin")), '2'},
        {"name that is not UTF-8", ZVN::make_full_path(dir, widened("\xE9-latin1.bin")), '3'},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        ZVN::ZvnFile f;
        ASSERT_TRUE(f.open(c.path));
        EXPECT_EQ(c.first, char(f.chunk_data()[0]));
    }
}

TEST(ZvnDirList, FindFilesBySuffix) {
    TempTree t;
    for (auto n : {"app.bin", "APP.BIN", ".bin", "x.txt", "é.bin"}) t.file(std::string("d/") + n, "x");
    t.dir("d/sub.bin");
    // Relative link targets resolve from d/: link.bin leads to a file, dead.bin to nothing and
    // linkdir.bin to a folder. Links are judged by their target, so just the first is listed.
    ASSERT_EQ(0, ::symlink("app.bin", t.path("d/link.bin").c_str()));
    ASSERT_EQ(0, ::symlink("missing", t.path("d/dead.bin").c_str()));
    ASSERT_EQ(0, ::symlink("sub.bin", t.path("d/linkdir.bin").c_str()));

    auto names = [](const ZVNUTILS::SimpleBuffer<ZVN::ZvnDir::Entry>& l) {
        std::vector<std::string> r;
        for (auto& e : l) r.push_back(u8(e.second));
        // A folder gives its entries in no set order. Sorting by bytes puts capitals before small
        // letters and é, which starts with 0xC3, last.
        std::sort(r.begin(), r.end());
        return r;
    };
    SmplBuf_WChar d = t.wpath("d");
    auto bins = ZVN::ZvnDir::find_files(d.c_str(), L".BIN");
    // The suffix matches in any case. The name ".bin" is nothing but the suffix and is left out,
    // though it appears below where no suffix is given.
    EXPECT_EQ((std::vector<std::string>{"APP.BIN", "app.bin", "link.bin", "é.bin"}), names(bins));
    for (auto& e : bins) {
        if (u8(e.second) != "é.bin") continue;
        // The raw name keeps each byte as one character.
        ASSERT_EQ(6u, e.first.length());
        // In UTF-8 é is C3 A9, so the five characters of é.bin become six raw ones.
        EXPECT_EQ(wchar_t(0xC3), e.first[0]);
        EXPECT_EQ(wchar_t(0xA9), e.first[1]);
    }
    std::vector<std::string> all = {".bin", "APP.BIN", "app.bin", "link.bin", "x.txt", "é.bin"};
    EXPECT_EQ(all, names(ZVN::ZvnDir::find_files(d.c_str(), nullptr)));
    // An empty suffix means the same as null: no filter.
    EXPECT_EQ(all, names(ZVN::ZvnDir::find_files(d.c_str(), L"")));
    // A path that is not a folder, or null, gives an empty list.
    EXPECT_EQ(0u, ZVN::ZvnDir::find_files(t.wpath("d/x.txt").c_str(), nullptr).length());
    EXPECT_EQ(0u, ZVN::ZvnDir::find_files(nullptr, nullptr).length());
}

TEST(ZvnDirList, FoldersAndIsDir) {
    TempTree t;
    t.dir("d/one");
    t.dir("d/.hidden");
    t.file("d/f", "x");
    ASSERT_EQ(0, ::symlink("one", t.path("d/two").c_str()));
    ZVN::ZvnDir d;
    SmplBuf_WChar raw, name;
    EXPECT_FALSE(d.get_next(raw, name, 1)); // not open
    ASSERT_TRUE(d.open(t.wpath("d").c_str()));
    std::vector<std::string> got;
    while (d.get_next(raw, name, 1)) got.push_back(u8(name));
    std::sort(got.begin(), got.end());
    // With 1 as the last argument, the file f is left out, the link to a folder counts as a
    // folder, and a hidden folder is listed, while "." and ".." are not.
    EXPECT_EQ((std::vector<std::string>{".hidden", "one", "two"}), got);

    EXPECT_FALSE(ZVN::ZvnDir::is_dir(nullptr));
    EXPECT_FALSE(ZVN::ZvnDir::is_dir(L""));
    EXPECT_TRUE(ZVN::ZvnDir::is_dir(t.wpath("d/two").c_str()));
    EXPECT_FALSE(ZVN::ZvnDir::is_dir(t.wpath("d/f").c_str()));
    EXPECT_FALSE(d.open(t.wpath("d/f").c_str()));
}

TEST(ZvnDirList, NamesThatAreNotUtf8AreUsedByTheirBytes) {
    TempTree t;
    // 0xFF and 0xFE cannot occur in UTF-8, and 0xB1 cannot start a character, so neither name can
    // be decoded as text.
    t.file("d/\xff\xfe_VERDO.bin", "1");
    t.file("d/b\xb1./x.bin", "2");
    SmplBuf_WChar d = t.wpath("d");
    std::vector<std::string> files, folders;
    // The path is built from the decoded name, not the raw one: that name must still lead back to
    // the same bytes on disk. x.bin is absent from the result because the search does not go into
    // subfolders.
    for (auto& [raw, name] : ZVN::ZvnDir::find_files(d.c_str(), L".BIN")) {
        files.push_back(u8(name));
        ZVN::ZvnFile f;
        EXPECT_TRUE(f.open(ZVN::make_full_path(d, name))) << u8(name);
    }
    ZVN::ZvnDir dir;
    ASSERT_TRUE(dir.open(d.c_str()));
    SmplBuf_WChar raw, name;
    while (dir.get_next(raw, name, 1)) {
        folders.push_back(u8(name));
        EXPECT_TRUE(ZVN::ZvnDir::is_dir(ZVN::make_full_path(d, name).c_str())) << u8(name);
    }
    EXPECT_EQ(std::vector<std::string>{"\xff\xfe_VERDO.bin"}, files);
    EXPECT_EQ(std::vector<std::string>{"b\xb1."}, folders);
}

TEST(ZvnDescLoad, BothForms) {
    // lang picks the section of a sectioned text: 1 is [ENGLISH], 0 is [JAPANESE]. The plain form
    // loads with either value.
    struct Case {
        const char* what;
        const char* text;
        uint8_t lang;
        bool loaded;
        const char* title;
        const char* desc;
        const char* url;
    };
    // In the plain form the first line is the title and an address goes to url; the rest becomes
    // the description, joined by CR LF. It stops at four lines, blank ones counted and the address
    // not, so line5 is dropped. In the sectioned form a repeated TITLE is appended, blank lines
    // are skipped, a key without a value is plain text, and a line after a URL that has a value is
    // ignored.
    const Case cases[] = {
        {"comments only", ";a\n;b\n", 0, false, "", "", ""},
        {"plain", "Title\nline1\n\nline3\nhttp://example.com/a b\nline4\nline5\n", 0, true, "Title",
         "line1\r\n\r\nline3\r\nline4", "http://example.com/a b"},
        {"plain, BOM, comments and CR LF", "; c\r\n\xEF\xBB\xBFTitel\r\n;x\r\nzeile\r\nHTTPS://b.example/\r\n", 1,
         true, "Titel", "zeile", "HTTPS://b.example/"},
        {"plain, a later address replaces", "T\nhttp://a.example\nhttps://b.example\n", 0, true, "T", "",
         "https://b.example"},
        {"sectioned, English",
         "[ENGLISH]\nTITLE=Hello\nDESC=a\nb\nURL=https://u.example\nc\n[JAPANESE]\nTITLE=x\n", 1, true, "Hello",
         "a\r\nb", "https://u.example"},
        {"sectioned, Japanese later in the file",
         "[ENGLISH]\nTITLE=Hello\nDESC=a\nb\nURL=https://u.example\nc\n[JAPANESE]\nTITLE=x\n", 0, true, "x", "", ""},
        {"sectioned, keys in any case, empty lines and bare keys",
         "[JAPANESE]\ntitle=T1\nTitle=T2\nDesc=d\n\nURL=\nmore\nstray=\n", 0, true, "T1T2", "d\r\nURL=\r\nmore\r\nstray=",
         ""},
        {"sectioned, missing section", "[ENGLISH]\nTITLE=Hello\n", 0, false, "", "", ""},
        {"sectioned, wrong case of the header", "[english]\nTITLE=Hello\n", 1, false, "", "", ""},
        {"only web addresses are kept", "[ENGLISH]\nTITLE=t\nURL=app_loc:../../etc/passwd\n", 1, true, "t", "", ""},
        {"file address dropped", "T\nHTTPfile:///etc/passwd\n", 0, true, "T", "", ""},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempTree t;
        t.file("000desc.txt", c.text);
        ZVN::ZvnDesc d;
        // load() must clear old values even when it returns false: the failing cases expect an
        // empty title, not this one.
        d._title = L"stale";
        EXPECT_EQ(c.loaded, d.load(t.wpath("000desc.txt").c_str(), c.lang));
        EXPECT_EQ(c.loaded, d._b_loaded);
        EXPECT_EQ(c.title, u8(d._title));
        EXPECT_EQ(c.desc, u8(d._desc));
        EXPECT_EQ(c.url, u8(d._url));
    }
    TempTree t;
    // A folder bearing the expected file name is refused like a missing file.
    t.dir("000desc.txt");
    ZVN::ZvnDesc d;
    EXPECT_FALSE(d.load(t.wpath("000desc.txt").c_str(), 0));
    EXPECT_FALSE(d.load(t.wpath("missing").c_str(), 0));
    EXPECT_FALSE(d.load(nullptr, 0));
}

namespace {

// Log folder and clock set for one test.
struct LogEnv {
    // With the zone fixed at UTC, the time set through timegm() below reads the same as local time
    // on any host.
    zvntest::TzGuard tz{"UTC0"};
    TempTree t;
    SmplBuf_WChar saved;
    LogEnv() {
        saved = ZVN::the_cwd._dir_log;
        t.dir("log");
        ZVN::the_cwd._dir_log = t.wpath("log");
        struct tm tmv{};
        // tm_year counts from 1900 and tm_mon from 0, so this is March 2024.
        tmv.tm_year = 2024 - 1900;
        tmv.tm_mon = 2;
        tmv.tm_mday = 5;
        tmv.tm_hour = 7;
        tmv.tm_min = 8;
        tmv.tm_sec = 9;
        // The extra quarter of a second must not show: names and times_opened carry whole seconds,
        // here 09.
        ZVNSYS::TestClock::set_wall_ns(int64_t(timegm(&tmv)) * 1000000000LL + 250000000LL);
    }
    ~LogEnv() {
        // This body runs before the member t is destroyed, so the global folder is put back while
        // the temporary one still exists.
        ZVNSYS::TestClock::set_wall_ns(0);
        ZVN::the_cwd._dir_log = saved;
    }
};

} // namespace

TEST(ZvnLogFileName, NamesOnTheInjectedClock) {
    LogEnv e;
    struct Case {
        const char* prefix;
        const char* ext;
        bool stamp;
        const char* name;
    };
    // A stamped name is the prefix, then date-time as 20240305-070809, a dot and the extension.
    // Without the stamp the prefix stands alone, and any date in it is the caller's.
    const Case cases[] = {
        {"acc_snap_", "csv", true, "acc_snap_20240305-070809.csv"},
        {"accel_863ABCDE_", "csv", true, "accel_863ABCDE_20240305-070809.csv"},
        {"WSns_0000ABCD_2024-03-05", "csv", false, "WSns_0000ABCD_2024-03-05.csv"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        ZVN::ZvnLogFile f(c.prefix, c.ext, c.stamp);
        ASSERT_TRUE(f.open(false));
        EXPECT_STREQ(c.name, f.name());
        EXPECT_EQ(e.t.path(std::string("log/") + c.name), f.path());
        EXPECT_EQ(2024, f.time_opened().year);
        EXPECT_EQ(9, f.time_opened().second);
        f.os() << "row," << 1 << "\n";
        f.close();
        EXPECT_FALSE(f.is_open());
        EXPECT_EQ("row,1\n", e.t.read(std::string("log/") + c.name));
    }
}

TEST(ZvnLogFileName, AppendTruncateAndMissingFolder) {
    LogEnv e;
    e.t.file("log/a.csv", "old\n");
    {
        ZVN::ZvnLogFile f("a", "csv", false);
        ASSERT_TRUE(f.open(true));
        f.os() << "new\n";
        // flush() makes the line readable through another handle while f is still open.
        f.flush();
        EXPECT_EQ("old\nnew\n", e.t.read("log/a.csv"));
    }
    {
        ZVN::ZvnLogFile f("a", "csv", false);
        ASSERT_TRUE(f.open(false));
        f.os() << "only\n";
    } // the destructor closes
    EXPECT_EQ("only\n", e.t.read("log/a.csv"));

    // open() does not create a missing log folder; the check at the end confirms that none
    // appeared.
    ZVN::the_cwd._dir_log = e.t.wpath("no-such-folder");
    ZVN::ZvnLogFile f("a", "csv", false);
    EXPECT_FALSE(f.open(false));
    EXPECT_FALSE(f.is_open());
    EXPECT_FALSE(std::filesystem::exists(e.t.path("no-such-folder")));
}

TEST(ZvnLogFileName, PathTooLongIsRefusedNotCut) {
    LogEnv e;
    // A log folder whose path leaves too little room for the file name.
    std::string rel = "log";
    while (e.t.path(rel).size() < 1000) rel += "/" + std::string(60, 'd');
    // The loop adds 61 characters at a time and can overshoot, so the excess is trimmed to make
    // the path exactly 1000 long: 1057, for example, loses 57.
    rel.resize(rel.size() - (e.t.path(rel).size() - 1000));
    std::filesystem::create_directories(e.t.path(rel));
    ZVN::the_cwd._dir_log = e.t.wpath(rel);
    // The name is 21 characters of prefix, 15 of stamp and 4 of extension, which with the slash
    // makes a path of 1041.
    ZVN::ZvnLogFile f("a_long_enough_prefix_", "csv", true);
    EXPECT_FALSE(f.open(false));
    EXPECT_FALSE(f.is_open());
    // An empty folder shows that no file was made under a shortened name.
    EXPECT_TRUE(std::filesystem::is_empty(e.t.path(rel)));
    ZVN::ZvnLogFile g("ok", "csv", false); // 1000 + "/ok.csv" fits
    EXPECT_TRUE(g.open(false));
}

TEST(ZvnLogFileFailure, OpenSaysWhy) {
    LogEnv e;
    e.t.file("plain", "x");
    struct Case {
        const char* name;
        std::string folder;
        int error;
    };
    const Case cases[] = {
        {"missing folder", "no-such-folder", ENOENT},
        {"folder under a regular file", "plain/log", ENOTDIR},
        {"path that does not fit", "log/" + std::string(1100, 'd'), ENAMETOOLONG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The folder is changed before each open(), and error() then gives the errno value of that
        // failure, or 0 after a success.
        ZVN::the_cwd._dir_log = e.t.wpath(c.folder);
        ZVN::ZvnLogFile f("a", "csv", false);
        EXPECT_FALSE(f.open(true));
        EXPECT_EQ(c.error, f.error());
    }
    ZVN::the_cwd._dir_log = e.t.wpath("log");
    ZVN::ZvnLogFile f("a", "csv", false);
    ASSERT_TRUE(f.open(true));
    EXPECT_EQ(0, f.error());
}

// A full disk: a file the open made and could not write is not left
// behind; a file that was there, or that took a write, stays.
TEST(ZvnLogFileFailure, FailedFirstWriteRemovesOnlyAFileMadeByTheOpen) {
    LogEnv e;
    struct Case {
        const char* name;
        const char* before; // nullptr: no file yet
        const char* first;  // written and flushed before the disk is full
        bool stays;
        const char* left;
    };
    const Case cases[] = {
        {"made, nothing written", nullptr, "", false, ""},
        {"there before", "old\n", "", true, "old\n"},
        {"made, one line written", nullptr, "one\n", true, "one\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes what the case before left; a file that is not there is no error for remove().
        std::filesystem::remove(e.t.path("log/a.csv"));
        if (c.before) e.t.file("log/a.csv", c.before);
        ZVN::ZvnLogFile f("a", "csv", false);
        ASSERT_TRUE(f.open(true));
        f.os() << c.first;
        // Decides the outcome of the first case: with empty text nothing reaches the new file, so
        // it still counts as unwritten when the next write fails.
        f.flush();
        {
            // Caps the file at its present size, 0 or 4 bytes, so the next byte fails with EFBIG.
            // The inner scope ends the limit before the checks.
            zvntest::FileSizeLimit full(std::filesystem::file_size(e.t.path("log/a.csv")));
            f.os() << "more\n";
            f.flush();
        }
        EXPECT_FALSE(f.os());
        EXPECT_EQ(EFBIG, f.error());
        EXPECT_EQ(c.stays, std::filesystem::exists(e.t.path("log/a.csv")));
        f.os() << "later\n"; // the file stays as the failure left it
        f.close();
        // The limit is gone by now, yet close() must neither write the held text nor bring back a
        // removed file.
        EXPECT_EQ(c.stays, std::filesystem::exists(e.t.path("log/a.csv")));
        if (c.stays) {
            EXPECT_EQ(c.left, e.t.read("log/a.csv"));
        }
    }
}

TEST(ZvnLogFileFailure, DiscardTakesBackWhatTheOpenWrote) {
    LogEnv e;
    struct Case {
        const char* name;
        const char* before; // nullptr: no file yet
        bool append;
        bool stays;
    };
    // Appending to "old\n" is undone by cutting the file back to 4 bytes. The replaced file had
    // lost its old text when it was opened, so there is nothing to return to and it is removed
    // like a new one.
    const Case cases[] = {
        {"made", nullptr, true, false},
        {"appended to", "old\n", true, true},
        {"replaced", "old\n", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(e.t.path("log/a.csv"));
        if (c.before) e.t.file("log/a.csv", c.before);
        ZVN::ZvnLogFile f("a", "csv", false);
        ASSERT_TRUE(f.open(c.append));
        EXPECT_EQ(c.before && c.append ? 4 : 0, f.size_at_open());
        // Long enough that part of it may already be in the file, so dropping buffered text alone
        // would not be enough; the last line is left unfinished on purpose.
        f.os() << std::string(10000, 'n') << "\npartial";
        f.discard();
        EXPECT_FALSE(f.is_open());
        EXPECT_EQ(c.stays, std::filesystem::exists(e.t.path("log/a.csv")));
        if (c.stays) {
            EXPECT_EQ(c.before, e.t.read("log/a.csv"));
        }
    }
}

TEST(FileDrop, Forms) {
    TempTree t;
    // These two folders exist so that a path without a closing slash can be recognised as a
    // folder.
    t.dir("proj");
    t.dir("Proj_\xff\xfe_bad");
    struct Case {
        std::string path;
        std::string folder;
        std::string name;
    };
    // An existing folder, or a path ending in a slash, gives that folder and an empty name. Other
    // paths split at the last slash, and without one the folder is empty. A ".." inside the path
    // is kept as written.
    const Case cases[] = {
        {t.path("proj") + "/", t.path("proj"), ""},
        {t.path("proj"), t.path("proj"), ""},
        {"/home/u/a.bin", "/home/u", "a.bin"},
        {"a.bin", "", "a.bin"},
        {"/ダウンロード/é.bin", "/ダウンロード", "é.bin"},
        // Bytes that are not UTF-8 stay the bytes they were.
        {t.path("Proj_\xff\xfe_bad") + "/", t.path("Proj_\xff\xfe_bad"), ""},
        {t.path("proj/\xb1./../a\xe9.bin"), t.path("proj/\xb1./.."), "a\xe9.bin"},
    };
    ZVN::ZvnFileDropped drop;
    SmplBuf_WChar folder, name;
    EXPECT_FALSE(drop.take(folder, &name));
    for (auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_TRUE(drop.new_drop(c.path.c_str()));
        EXPECT_TRUE(drop.is_new());
        ASSERT_TRUE(drop.take(folder, &name));
        EXPECT_EQ(c.folder, u8(folder));
        EXPECT_EQ(c.name, u8(name));
        // Taking a drop uses it up, so a second take() finds nothing until the next new_drop().
        EXPECT_FALSE(drop.take(folder, &name));
    }
}

TEST(FileDrop, HandOverBetweenThreadsIsNeverHalfWritten) {
    ZVN::ZvnFileDropped drop;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < 2000; i++) {
            // Both halves carry the same number, as in /f12/n12, so a folder from one drop paired
            // with a name from another is caught below.
            std::string p = "/f" + std::to_string(i) + "/n" + std::to_string(i);
            drop.new_drop(p.c_str());
        }
        done = true;
    });
    SmplBuf_WChar folder, name;
    int taken = 0;
    // done is looked at before is_new(): once it is set no further drop can come, so a last one
    // still waiting is seen and taken.
    while (!done || drop.is_new()) {
        if (!drop.take(folder, &name)) continue;
        taken++;
        std::string f = u8(folder), n = u8(name);
        ASSERT_EQ(f.substr(2), n.substr(1)) << f << " " << n;
    }
    writer.join();
    // The count is not compared with 2000, because a new drop may replace one the reader has not
    // taken yet.
    EXPECT_GT(taken, 0);
}
