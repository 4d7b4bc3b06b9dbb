/*
 * Checks the settings store at two levels: raw byte ranges of a 3840-byte image, and checksummed
 * records that start at one of its 60 sectors of 64 bytes. The image is cached after the first
 * access and written through to the file, so a test that changes the file directly unloads the
 * image around that step. Many cases make saving fail on purpose, by blocking the path or killing
 * the process, and then require that file and image keep their former content.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <random>

#include <sys/wait.h>
#include <unistd.h>

#include "tests/core/settings/stg_fixture.hpp"

using stgtest::StoreFixture;
using Bytes = std::vector<uint8_t>;

class NvmTest : public StoreFixture {};

TEST_F(NvmTest, FreshStartCreatesFileOfFF) {
    uint8_t b[4] = {};
    // The read is what loads the image and creates the file, at full size.
    ASSERT_TRUE(EEP_6x_bRead(100, 4, b));
    EXPECT_EQ(Bytes(b, b + 4), Bytes(4, 0xFF));
    EXPECT_EQ(file_bytes(), Bytes(EEP_6x_SIZE, 0xFF));
    ZVN_tsBuffer buf{b, 4, 0};
    // A blank sector is not a record, so the record read fails although the raw read worked.
    EXPECT_FALSE(ZVNNVM_bRead(&buf, 1));
}

TEST_F(NvmTest, ShortFileLeavesTheRestZero) {
    write_file(Bytes(100, 0x11));
    uint8_t b[2];
    // Byte 99 is the last one in the file and byte 100 the first one past it. The rest reads as
    // zero, unlike a new file, which is filled with 0xFF.
    ASSERT_TRUE(EEP_6x_bRead(99, 2, b));
    EXPECT_EQ(b[0], 0x11);
    EXPECT_EQ(b[1], 0x00);
}

TEST_F(NvmTest, RangesOutsideTheImageAreRefusedWhole) {
    // The image ends at 3839, so a range is valid if pos + len is at most 3840. 65535 + 1 would
    // wrap to 0 in 16 bits and must still be refused.
    struct Case { uint16_t pos, len; bool ok; } cases[] = {
        {0, EEP_6x_SIZE, true}, {3839, 1, true}, {3839, 2, false}, {0, 3841, false}, {3840, 1, false},
        {65535, 1, false}, {64 * 59, 64, true}, {64 * 60, 64, false},
    };
    Bytes src(4096, 0x42);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pos << "+" << c.len);
        EEP_6x_vUnload();
        write_file(Bytes(EEP_6x_SIZE, 0x00));
        // The fill value shows that a refused read leaves the destination untouched, not partly
        // filled.
        Bytes dst(4096, 0x77);
        EXPECT_EQ(EEP_6x_bRead(c.pos, c.len, dst.data()), c.ok);
        if (!c.ok) {
            EXPECT_EQ(dst, Bytes(4096, 0x77));
        }
        EXPECT_EQ(EEP_6x_bWrite(c.pos, c.len, src.data()), c.ok);
        Bytes f = file_bytes();
        ASSERT_EQ(f.size(), EEP_6x_SIZE);
        // The file began as zeros, so counting 0x42 gives the number of bytes written: len if
        // accepted, none if refused.
        size_t changed = size_t(std::count(f.begin(), f.end(), 0x42));
        EXPECT_EQ(changed, c.ok ? c.len : 0u);
    }
}

TEST_F(NvmTest, RecordRoundTripAndLayout) {
    uint8_t data[] = {1, 2, 3};
    ZVN_tsBuffer w{data, 3, 3};
    ASSERT_TRUE(ZVNNVM_bWrite(&w, 9));
    Bytes f = file_bytes();
    // Sector 9 starts at 9 * 64 = 576, and six header bytes plus three of data end at 585. The
    // byte there is 0xFF because the write erases the sector first.
    EXPECT_EQ(Bytes(f.begin() + 576, f.begin() + 585), record({1, 2, 3}));
    EXPECT_EQ(f[585], 0xFF);
    uint8_t out[8] = {};
    ZVN_tsBuffer r{out, 8, 0};
    ASSERT_TRUE(ZVNNVM_bRead(&r, 9));
    EXPECT_EQ(r.u8bufflen, 3);
    EXPECT_EQ(Bytes(out, out + 3), Bytes({1, 2, 3}));
}

TEST_F(NvmTest, DamagedRecordsReadAsAbsent) {
    Bytes good = record({0x10, 0x20, 0x30, 0x40});
    struct Case { const char* what; size_t at; uint8_t val; uint8_t bufmax; } cases[] = {
        {"bad crc", 5, 0x00, 64},
        {"bad magic", 0, 0xA4, 64},
        {"zero length", 4, 0x00, 64},
        {"longer than the buffer", 4, 4, 3},
        {"a changed data byte", 7, 0x21, 64},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes rec = good;
        // This case keeps the record intact; it fails because four bytes of data do not fit a
        // buffer of three.
        if (c.what != std::string("longer than the buffer")) rec[c.at] = c.val;
        EEP_6x_vUnload();
        write_file(image_with(64, rec));
        uint8_t out[64];
        std::memset(out, 0xEE, sizeof out);
        ZVN_tsBuffer r{out, c.bufmax, 0};
        EXPECT_FALSE(ZVNNVM_bRead(&r, 1));
        // A failed read reports length 0 and leaves the buffer's first byte as it was, so
        // unverified data does not reach the caller.
        EXPECT_EQ(r.u8bufflen, 0);
        EXPECT_EQ(out[0], 0xEE);
    }
}

TEST_F(NvmTest, RecordWriteErasesTheSectorsItSpans) {
    // The last sector erased is sector + (6 + len) / 64 in whole numbers. For 57 bytes that is 5 +
    // 63 / 64 = 5, for 58 it is 5 + 64 / 64 = 6, and for 180 from sector 57 it is 57 + 186 / 64 =
    // 59.
    struct Case { uint8_t sector; uint8_t len; int last_erased; } cases[] = {
        {5, 122, 7},  // 128 bytes: sectors 5-7 are erased
        {5, 57, 5},   // 63 bytes fit in sector 5
        {5, 58, 6},   // exactly 64 bytes still erases the next sector
        {57, 180, 59},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.len));
        EEP_6x_vUnload();
        write_file(Bytes(EEP_6x_SIZE, 0x00));
        Bytes data(c.len, 0x33);
        ZVN_tsBuffer w{data.data(), c.len, c.len};
        ASSERT_TRUE(ZVNNVM_bWrite(&w, c.sector));
        Bytes f = file_bytes();
        size_t start = 64u * c.sector, end = start + 6 + c.len;
        // Between the end of the record and the end of the last erased sector nothing but 0xFF may
        // remain.
        for (size_t i = end; i < 64u * (c.last_erased + 1); i++) ASSERT_EQ(f[i], 0xFF) << i;
        // Sector 59 is the last one, so behind it there is no byte to look at.
        if (c.last_erased + 1 < 60) {
            EXPECT_EQ(f[64u * (c.last_erased + 1)], 0x00);
        }
        EXPECT_EQ(f[start - 1], 0x00);
    }
}

TEST_F(NvmTest, RecordThatWouldCrossTheEndChangesNothing) {
    write_file(Bytes(EEP_6x_SIZE, 0x5C));
    Bytes data(60, 0x33); // 66 bytes from sector 59: the erase would reach sector 60
    ZVN_tsBuffer w{data.data(), 60, 60};
    EXPECT_FALSE(ZVNNVM_bWrite(&w, 59));
    EXPECT_FALSE(ZVNNVM_bErase(60));
    // The refusal must come before the erase; otherwise sector 59 would already be blank here.
    EXPECT_EQ(file_bytes(), Bytes(EEP_6x_SIZE, 0x5C));
    uint8_t out[64];
    EXPECT_FALSE(ZVNNVM_bReadSectorRaw(out, 60, 0));
    ASSERT_TRUE(ZVNNVM_bReadSectorRaw(out, 59, 0));
    EXPECT_EQ(out[63], 0x5C);
}

TEST_F(NvmTest, UnreadableExistingFileIsNeverOverwritten) {
    std::filesystem::create_directory(file); // exists, but reading it fails
    uint8_t b[1] = {0};
    // The read is answered with 0xFF, but writes are refused: saving such an image would replace
    // content that could not be read.
    EXPECT_TRUE(EEP_6x_bRead(0, 1, b));
    EXPECT_EQ(b[0], 0xFF);
    EXPECT_FALSE(EEP_6x_bWrite(0, 1, b));
    EXPECT_FALSE(ZVNNVM_bErase(1));
    EXPECT_TRUE(std::filesystem::is_directory(file));
}

TEST_F(NvmTest, FailedWriteKeepsTheOldFile) {
    write_file(Bytes(EEP_6x_SIZE, 0x00));
    // A directory with the temporary file's name makes its creation fail, so the save stops before
    // it touches the real file.
    std::filesystem::create_directory(file_str + ".tmp"); // the new copy cannot be made
    uint8_t b[1] = {0x99};
    EXPECT_FALSE(EEP_6x_bWrite(0, 1, b));
    EXPECT_EQ(file_bytes(), Bytes(EEP_6x_SIZE, 0x00));
    // Nor does the image take it, or a record write and its erase.
    uint8_t data[] = {7, 8};
    ZVN_tsBuffer w{data, 2, 2};
    EXPECT_FALSE(ZVNNVM_bWrite(&w, 2));
    uint8_t img[EEP_6x_SIZE];
    // This reads the cached image, not the file. Zeros prove that the failed writes, and the erase
    // before the record, were undone in memory as well.
    ASSERT_TRUE(EEP_6x_bRead(0, EEP_6x_SIZE, img));
    EXPECT_EQ(Bytes(img, img + EEP_6x_SIZE), Bytes(EEP_6x_SIZE, 0x00));
    std::filesystem::remove(file_str + ".tmp");
    EXPECT_TRUE(EEP_6x_bWrite(0, 1, b));
    EXPECT_EQ(file_bytes()[0], 0x99);
    // After a successful save the temporary file is gone.
    EXPECT_FALSE(std::filesystem::exists(file_str + ".tmp"));
}

TEST_F(NvmTest, FileThatCannotBeCreatedKeepsTheImageInMemory) {
    // The parent folder does not exist, so neither loading nor saving can create the file.
    std::string missing = (dir / "no" / "s.sav").string();
    zvnsettings_save_filepath = missing.c_str();
    EEP_6x_vUnload();
    uint8_t b[1] = {0};
    EXPECT_TRUE(EEP_6x_bRead(0, 1, b));
    EXPECT_EQ(b[0], 0xFF);
    // A write that reaches no file leaves the image as it was.
    uint8_t z[1] = {0x00};
    EXPECT_FALSE(EEP_6x_bWrite(0, 1, z));
    EXPECT_TRUE(EEP_6x_bRead(0, 1, b));
    EXPECT_EQ(b[0], 0xFF);
}

// A child saves two 100-byte records into slot 1 in turn, as fast as it can,
// and is killed at a random moment: the slot must hold one of the two.
TEST_F(NvmTest, SaveKilledAtAnyMomentLeavesTheOldOrTheNewRecord) {
    const Bytes a(100, 0xA1), b(100, 0xB2);
    auto save = [](const Bytes& r) {
        // The buffer type needs writable data, hence the copy of the constant record.
        Bytes copy = r;
        ZVN_tsBuffer w{copy.data(), uint8_t(copy.size()), uint8_t(copy.size())};
        return ZVNNVM_bWrite(&w, 5);
    };
    ASSERT_TRUE(save(a));
    // A fixed seed repeats the same delays on each run, though the point reached by the child
    // still varies.
    std::mt19937 rng(29);
    std::uniform_int_distribution<int> delay_us(0, 30000);
    for (int kill_no = 0; kill_no < 200; kill_no++) {
        SCOPED_TRACE(kill_no);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The child stays in this loop until it is killed, so it never runs the checks or the
            // tear-down. It starts with b because the slot was first filled with a.
            for (bool first = true;; first = !first) save(first ? b : a);
        }
        usleep(useconds_t(delay_us(rng)));
        kill(pid, SIGKILL);
        int status = 0;
        // Waiting ensures that the child is gone before the file is read, and that no zombie
        // processes pile up over 200 rounds.
        ASSERT_EQ(pid, waitpid(pid, &status, 0));
        ASSERT_TRUE(WIFSIGNALED(status));

        // The parent still caches the image from before the fork, so without this the check would
        // not see what the child saved.
        EEP_6x_vUnload();
        uint8_t out[128];
        ZVN_tsBuffer r{out, sizeof out, 0};
        ASSERT_TRUE(ZVNNVM_bRead(&r, 5)) << "the slot's record was erased";
        Bytes got(out, out + r.u8bufflen);
        // The records take 106 bytes and so span two sectors; a half-written one would match
        // neither a nor b.
        ASSERT_TRUE(got == a || got == b);
        ASSERT_EQ(file_bytes().size(), EEP_6x_SIZE);
    }
}

TEST_F(NvmTest, InMemoryImageNeverTouchesTheFile) {
    write_file(Bytes(EEP_6x_SIZE, 0x00));
    const Bytes bytes = {1, 2, 3};
    // From here on, writes change the image in memory and succeed without a file.
    EEP_6x_vLoadInMemory(bytes.data(), bytes.size());
    uint8_t b[4];
    ASSERT_TRUE(EEP_6x_bRead(0, 4, b));
    EXPECT_EQ(Bytes(b, b + 4), Bytes({1, 2, 3, 0})); // the rest zero, as for a short file
    uint8_t data[] = {7, 8};
    ZVN_tsBuffer w{data, 2, 2};
    ASSERT_TRUE(ZVNNVM_bWrite(&w, 2));
    ZVN_tsBuffer r{b, 4, 0};
    ASSERT_TRUE(ZVNNVM_bRead(&r, 2));
    EXPECT_EQ(Bytes(b, b + 2), Bytes({7, 8}));
    EXPECT_EQ(file_bytes(), Bytes(EEP_6x_SIZE, 0x00));
    EXPECT_FALSE(std::filesystem::exists(file_str + ".tmp"));
    // Unloaded, the store reads the file again.
    EEP_6x_vUnload();
    // The file still has its zero in the first place, where the image in memory had 1.
    ASSERT_TRUE(EEP_6x_bRead(0, 1, b));
    EXPECT_EQ(b[0], 0x00);
}

TEST(NvmChecksum, CrcOfValueIsTheCrcOfItsBytesMsbFirst) {
    uint8_t be[] = {0x12, 0x34, 0x56, 0x78};
    // The CRC of a 32-bit value must not depend on the byte order of the machine, so it is
    // compared with the bytes written out from 0x12 to 0x78.
    EXPECT_EQ(ZVN_CRC8_u8CalcU32(0x12345678), ZVN_CRC8_u8Calc(be, 4));
    EXPECT_EQ(ZVN_XOR_u8Calc(be, 4), 0x12 ^ 0x34 ^ 0x56 ^ 0x78);
}
