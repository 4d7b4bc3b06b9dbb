// The bootloader engine over a transport whose far end is the simulator's
// bootloader: request frames, replies and faults, the image passes.
#include "tests/apps/firmprog/firmprog_fixture.hpp"

#include <cstring>

using ZVN::ZvnProg;
using ZVNMODSIM::Bootloader;
using Fault = ZVNMODSIM::Bootloader::Fault;
using zvntest::Engine;
using zvntest::ImageDir;

namespace {

// Builds a whole frame: a count of the bytes that follow it, the type, the payload, and the XOR of
// everything before it. Type 0x28 with one zero byte becomes 03 28 00 2B.
std::string frame(uint8_t type, const std::string& payload) { return Bootloader::frame(type, payload); }

} // namespace

// ---- receive

TEST(BlReceive, AssemblesAndChecksResponses) {
    // Each row feeds raw bytes to a request that awaits type 0x28. The count byte must be at least
    // 2, for type and checksum, so 0 or 1 ends the exchange on the spot. The longest row has 253
    // payload bytes, hence count 255 and a last index of 255. Strings with a zero byte inside need
    // an explicit length, or they would stop at it.
    struct Case {
        const char* name;
        std::string bytes;
        int ends_at; // index of the byte whose call returns true; -1: none
        uint8_t state;
    } cases[] = {
        {"complete", frame(0x28, std::string(1, '\0')), 3, 0x81},
        {"another type", frame(0x26, std::string(1, '\0')), 3, 0x84},
        {"bad checksum", std::string("\x03\x28\x00\x2A", 4), 3, 0x83},
        {"first byte 0", std::string(1, '\0'), 0, 0x82},
        {"first byte 1", "\x01\x28", 0, 0x82},
        {"bytes after the end are ignored", frame(0x28, std::string(1, '\0')) + "\x05\x05", 3, 0x81},
        {"longest frame", frame(0x28, std::string(253, 'x')), 255, 0x81},
        {"incomplete", std::string("\x05\x28\x00", 3), -1, 0x01},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Engine e;
        ZVN::IZvnBlProtocol& t = *e.bl;
        // Leaves room for the count and type bytes, which request_body() fills in before it adds
        // the checksum and sends. A payload would be appended between the two calls.
        t.request().resize(2);
        t.request_body(0x27, 0x28);
        int ended = -1;
        // Feeding goes on after the end is reported, and only the first true is kept. The state
        // check below therefore also shows that trailing bytes do not disturb a finished exchange.
        for (size_t i = 0; i < c.bytes.size(); i++)
            if (t.receive(uint8_t(c.bytes[i])) && ended < 0) ended = int(i);
        EXPECT_EQ(c.ends_at, ended);
        EXPECT_EQ(c.state, t.exchange_state());
        // The response buffer keeps the frame from its count byte on, so it is compared with the
        // start of the input.
        if (c.state == 0x81) {
            EXPECT_EQ(c.bytes.substr(0, t.response().length()),
                      std::string(reinterpret_cast<char*>(t.response().data()), t.response().length()));
        }
    }
}

TEST(BlReceive, TimesOutAfterMoreThanASecond) {
    Engine e;
    ZVN::IZvnBlProtocol& t = *e.bl;
    EXPECT_FALSE(t.receive(-1)); // idle: nothing to time out
    t.request().resize(2);
    t.request_body(0x25, 0x26);
    // The limit is strict: at exactly 1000 ms the exchange is still open, and one more millisecond
    // ends it.
    ZVNSYS::TestClock::advance(1000);
    EXPECT_FALSE(t.receive(-1));
    EXPECT_FALSE(t.receive(-2)); // other negative values are no byte and no check
    ZVNSYS::TestClock::advance(1);
    EXPECT_TRUE(t.receive(-1));
    // A timeout ends in the same state as an impossible first byte, so 0x82 alone does not tell
    // the two apart.
    EXPECT_EQ(0x82, t.exchange_state());
    EXPECT_FALSE(t.receive(-1)); // ended: nothing more until the next request
}

// An expected type of 0 means that no reply is wanted. The frame still goes out, but the exchange
// state stays 0 and bytes that arrive are not taken as a response.
TEST(BlReceive, RequestWithoutExpectedTypeWaitsForNothing) {
    Engine e;
    ZVN::IZvnBlProtocol& t = *e.bl;
    t.request().resize(2);
    t.request().push_back(0x02);
    EXPECT_TRUE(t.request_body(0x27, 0));
    EXPECT_EQ("03 27 02 26", zvntest::hex(e.bl->frames.at(0)));
    EXPECT_EQ(0, t.exchange_state());
    EXPECT_FALSE(t.receive(0x03));
}

// ---- runs: frames, replies and faults

TEST(BlRun, RequestFramesAreExact) {
    ImageDir d;
    Engine e;
    // 204 file bytes are 4 header bytes and a 200-byte image, which takes two blocks of 128. That
    // gives the eight frames below: connect, flash id, select, erase, two writes, two verifies.
    ASSERT_TRUE(e.prog.set_firmware_data(d.open(ImageDir::pattern(204))));
    ASSERT_TRUE(e.prog.begin(ZvnProg::BL_PROTOCOL_ERASE_AND_WRITE));
    // run() returns 1 for a failed run as well, and 0 only when the run never ended, so the final
    // state has to be checked separately.
    ASSERT_EQ(1, e.run());
    ASSERT_EQ(ZvnProg::FINISH, e.prog.get_state());
    const auto& f = e.bl->frames;
    ASSERT_EQ(8u, f.size());
    EXPECT_EQ("03 27 02 26", zvntest::hex(f[0]));
    EXPECT_EQ("02 25 27", zvntest::hex(f[1]));
    EXPECT_EQ("03 2C 08 27", zvntest::hex(f[2]));
    EXPECT_EQ("02 07 05", zvntest::hex(f[3]));
    // Write: N 0x86, type, address 128 little-endian, the block, checksum.
    ASSERT_EQ(135u, f[5].size());
    EXPECT_EQ("86 09 80 00 00 00", zvntest::hex(f[5].substr(0, 6)));
    // The second block starts at image offset 128, which is file offset 132, and only 200 - 128 =
    // 72 image bytes are left for it. The frame still carries a full 128 bytes.
    EXPECT_EQ(ImageDir::pattern(204).substr(132, 72), f[5].substr(6, 72));
    uint8_t x = 0;
    for (size_t i = 0; i < 134; i++) x ^= uint8_t(f[5][i]);
    EXPECT_EQ(x, uint8_t(f[5][134]));
    // A read-back asks for 0x80 bytes in each block, the partly filled last one included. The
    // checksum is 07 ^ 0B ^ 80 = 8C; in the next frame the address byte 80 cancels the length byte
    // and leaves 0C.
    EXPECT_EQ("07 0B 00 00 00 00 80 8C", zvntest::hex(f[6]));
    EXPECT_EQ("07 0B 80 00 00 00 80 0C", zvntest::hex(f[7]));

    Engine i;
    ASSERT_TRUE(i.prog.begin(ZvnProg::BL_PROTOCOL_GET_MODULE_INFO));
    ASSERT_EQ(1, i.run());
    // Identification shares its first three requests with writing and differs from the fourth on.
    EXPECT_EQ("02 32 30", zvntest::hex(i.bl->frames.at(3)));
    EXPECT_EQ("08 1F 70 15 00 01 08 00 7B", zvntest::hex(i.bl->frames.at(4)));
}

TEST(BlRun, RepliesAndFaultsEndInTheirStates) {
    // The order is part of the check: a request is written before it is reported, and the baud
    // rate changes only after the connect reply has arrived, before that reply is reported.
    const std::string P1 = "begin connect W:27 r1> B:500000 r1< ";
    // A run that succeeds ends with its last report: the baud rate is not set back and the module
    // is not reset.
    const std::string INFO = P1 + "W:25 r2> r2< W:2C r3> r3< W:32 r4> r4< W:1F r5> r5<";
    // Failure puts the baud rate back and resets the module. A reply refused for its content is
    // then reported with "ng", except in the write and verify passes, which end without a report,
    // as do timeouts and malformed frames.
    const std::string FAIL = "B:115200 R";
    const std::string ERASED = P1 + "W:25 r2> r2< W:2C r3> r3< W:07 r6> r6< ";
    // In the fault entries the second value is a delay in milliseconds and the third a flash
    // address. Address 128 lets the first block be written and fails the second; 130 likewise
    // spoils a byte of the second block's read-back.
    struct Case {
        const char* name;
        bool write;        // erase and write a 200-byte image, else identify
        uint8_t req;       // request type the fault or raw reply is for
        Bootloader::FaultSpec fault;
        std::string raw;   // reply in place of the module's, when not empty
        int final_state;
        uint8_t exchange;
        std::string trace;
    } cases[] = {
        {"identify", false, 0, {}, "", 0x81, 0x81, INFO},
        {"connect: bad checksum", false, 0x27, {Fault::BadChecksum}, "", 0x82, 0x83, "begin connect W:27 r1> " + FAIL},
        {"connect: 0x26 while 0x28 is awaited", false, 0x27, {}, frame(0x26, std::string("\0\xCC\xEE", 3)), 0x82, 0x84,
         "begin connect W:27 r1> " + FAIL},
        {"connect: silence", false, 0x27, {Fault::Silence}, "", 0x82, 0x82, "begin connect W:27 r1> " + FAIL},
        {"connect: first byte 0", false, 0x27, {}, std::string(1, '\0'), 0x82, 0x82, "begin connect W:27 r1> " + FAIL},
        {"connect: first byte 1", false, 0x27, {}, "\x01", 0x82, 0x82, "begin connect W:27 r1> " + FAIL},
        {"connect: status is not looked at", false, 0x27, {Fault::ErrorStatus}, "", 0x81, 0x81, INFO},
        {"flash id mismatch", false, 0x25, {Fault::FlashIdMismatch}, "", 0x82, 0x81, P1 + "W:25 r2> " + FAIL + " r2<ng"},
        {"flash id too short", false, 0x25, {}, frame(0x26, std::string(1, '\0')), 0x82, 0x81,
         P1 + "W:25 r2> " + FAIL + " r2<ng"},
        {"flash id: error status", false, 0x25, {Fault::ErrorStatus}, "", 0x82, 0x81, P1 + "W:25 r2> " + FAIL + " r2<ng"},
        {"select: error status", false, 0x2C, {Fault::ErrorStatus}, "", 0x82, 0x81,
         P1 + "W:25 r2> r2< W:2C r3> " + FAIL + " r3<ng"},
        {"select: truncated", false, 0x2C, {Fault::Truncated}, "", 0x82, 0x82, P1 + "W:25 r2> r2< W:2C r3> " + FAIL},
        {"chip id: wrong type", false, 0x32, {Fault::WrongType}, "", 0x82, 0x84,
         P1 + "W:25 r2> r2< W:2C r3> r3< W:32 r4> " + FAIL},
        {"chip id too short", false, 0x32, {}, frame(0x33, std::string("\0\1\2", 3)), 0x82, 0x81,
         P1 + "W:25 r2> r2< W:2C r3> r3< W:32 r4> " + FAIL + " r4<ng"},
        {"chip id: error status", false, 0x32, {Fault::ErrorStatus}, "", 0x82, 0x81,
         P1 + "W:25 r2> r2< W:2C r3> r3< W:32 r4> " + FAIL + " r4<ng"},
        {"chip id: unknown chip is no failure", false, 0x32, {Fault::UnknownChip}, "", 0x81, 0x81, INFO},
        {"chip id: 900 ms late", false, 0x32, {Fault::Delay, 900}, "", 0x81, 0x81, INFO},
        {"chip id: 1100 ms late", false, 0x32, {Fault::Delay, 1100}, "", 0x82, 0x82,
         P1 + "W:25 r2> r2< W:2C r3> r3< W:32 r4> " + FAIL},
        {"mac: error status", false, 0x1F, {Fault::ErrorStatus}, "", 0x82, 0x81,
         P1 + "W:25 r2> r2< W:2C r3> r3< W:32 r4> r4< W:1F r5> " + FAIL + " r5<ng"},
        {"erase and write", true, 0, {}, "", 0x81, 0x81,
         ERASED + "W:09 r7> r7<768 W:09 r7<1280 W:0B r8> r8<768 W:0B r8<1280"},
        {"erase: error status", true, 0x07, {Fault::ErrorStatus}, "", 0x82, 0x81,
         P1 + "W:25 r2> r2< W:2C r3> r3< W:07 r6> " + FAIL + " r6<ng"},
        {"write: error status on the second block", true, 0x09, {Fault::ErrorStatus, 0, 128}, "", 0x82, 0x81,
         ERASED + "W:09 r7> r7<768 W:09 " + FAIL},
        {"write: silence", true, 0x09, {Fault::Silence}, "", 0x82, 0x82, ERASED + "W:09 r7> " + FAIL},
        {"verify: corrupted read-back", true, 0x0B, {Fault::CorruptRead, 0, 130}, "", 0x82, 0x81,
         ERASED + "W:09 r7> r7<768 W:09 r7<1280 W:0B r8> r8<768 W:0B " + FAIL},
        {"verify: error status", true, 0x0B, {Fault::ErrorStatus}, "", 0x82, 0x81,
         ERASED + "W:09 r7> r7<768 W:09 r7<1280 W:0B r8> " + FAIL},
        {"verify: short read-back", true, 0x0B, {}, frame(0x0C, std::string(100, '\0')), 0x82, 0x81,
         ERASED + "W:09 r7> r7<768 W:09 r7<1280 W:0B r8> " + FAIL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageDir d;
        Engine e;
        // Faults and raw replies are set before begin(), so that they are in place even for the
        // first request, 0x27.
        if (c.fault.kind != Fault::None) e.bl->module.set_fault(c.req, c.fault);
        if (!c.raw.empty()) e.bl->raw[c.req] = c.raw;
        if (c.write) {
            ASSERT_TRUE(e.prog.set_firmware_data(d.open(ImageDir::pattern(204))));
        }
        ASSERT_TRUE(e.prog.begin(c.write ? ZvnProg::BL_PROTOCOL_ERASE_AND_WRITE : ZvnProg::BL_PROTOCOL_GET_MODULE_INFO));
        EXPECT_TRUE(e.prog.is_running());
        EXPECT_EQ(1, e.run());
        EXPECT_FALSE(e.prog.is_running());
        EXPECT_EQ(c.final_state, e.prog.get_state());
        // The exchange state describes the last frame, not the run. With 0x81 here and a final
        // state of 0x82, the reply was well formed but its content was refused.
        EXPECT_EQ(c.exchange, e.bl->exchange_state());
        EXPECT_EQ(c.trace, zvntest::join(e.trace));
    }
}

TEST(BlRun, IdentificationResults) {
    // The low 16 bits of the chip id decide the type: 0x8686 gives 1, 0xB686 gives 2, and others
    // give 0. The rows 0x8686B686 and 0xB6868686 carry the other value in the high half to show
    // that it is ignored.
    struct Case {
        uint32_t chip_id;
        int type;
    } cases[] = {{0x10408686, 1}, {0x0000B686, 2}, {0x8686B686, 2}, {0xB6868686, 1}, {0x12345678, 0}, {0x00008687, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chip_id);
        Engine e;
        Bootloader::Options o;
        o.chip_id = c.chip_id;
        const uint8_t mac[8] = {0x00, 0x15, 0x8D, 0x00, 0xAB, 0x12, 0x34, 0x56};
        std::memcpy(o.mac, mac, 8);
        e.bl->module = Bootloader(o);
        // A stale value that no row expects, so a result of 0 for an unknown chip shows that the
        // run wrote it.
        e.prog._i32module_type = 7;
        ASSERT_TRUE(e.prog.begin(ZvnProg::BL_PROTOCOL_GET_MODULE_INFO));
        ASSERT_EQ(1, e.run());
        ASSERT_EQ(ZvnProg::FINISH, e.prog.get_state());
        EXPECT_EQ(c.chip_id, e.prog._u32chip_id);
        EXPECT_EQ(c.type, e.prog._i32module_type);
        EXPECT_EQ(0, std::memcmp(mac, e.prog._mac, 8));
        // The serial comes from the last four MAC bytes, high byte first, with a changed top
        // nibble: AB 12 34 56 becomes 0x8B123456.
        EXPECT_EQ(0x8B123456u, e.prog._u32serial);
    }
}

// ---- starting and ending runs

TEST(BlRun, BeginThatFailsIsAFinishedFailure) {
    // The identify sequence has five states, so a pointer 5 further on starts at its end marker.
    // Such a run connects, sends no request and counts as a success, whereas a null sequence is a
    // failure.
    struct Case {
        const char* name;
        bool connect_ok;
        const ZvnProg::E_ST_ZVNBLP* seq;
        bool image;
        bool begun;
        int state;
        std::string trace;
    } cases[] = {
        {"connect fails", false, ZvnProg::BL_PROTOCOL_GET_MODULE_INFO, false, false, 0x82, "begin connect B:115200 R"},
        {"no sequence", true, nullptr, false, false, 0x82, "begin connect B:115200 R"},
        {"empty sequence", true, ZvnProg::BL_PROTOCOL_GET_MODULE_INFO + 5, false, true, 0x81, "begin connect"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Engine e;
        e.bl->connect_ok = c.connect_ok;
        EXPECT_EQ(c.begun, e.prog.begin(c.seq));
        // begin() returning true does not mean that a run is going: the empty sequence is already
        // finished by then.
        EXPECT_FALSE(e.prog.is_running());
        EXPECT_EQ(c.state, e.prog.get_state());
        EXPECT_EQ(c.trace, zvntest::join(e.trace));
        // A caller that waits for the end is told at once.
        EXPECT_NE(0, e.prog.process_input(-1));
    }
}

TEST(BlRun, WriteWithoutImageFails) {
    ImageDir d;
    for (int attach : {0, 1}) {
        SCOPED_TRACE(attach);
        Engine e;
        // A refused image leaves nothing attached, even after a good one.
        if (attach) {
            ASSERT_TRUE(e.prog.set_firmware_data(d.open(ImageDir::pattern(300))));
            // The second file has its own name so that the one still attached is not overwritten.
            // Its 4 bytes are all header, which leaves no image.
            ASSERT_FALSE(e.prog.set_firmware_data(d.open(ImageDir::pattern(4), "tiny.bin")));
        }
        // begin() does not look for an image. The run goes through connect, identify, select and
        // erase, and fails where the first write would be sent, so the erase has already been
        // answered by then.
        ASSERT_TRUE(e.prog.begin(ZvnProg::BL_PROTOCOL_ERASE_AND_WRITE));
        EXPECT_EQ(1, e.run());
        EXPECT_EQ(ZvnProg::FINISH_ERROR, e.prog.get_state());
        EXPECT_EQ("begin connect W:27 r1> B:500000 r1< W:25 r2> r2< W:2C r3> r3< W:07 r6> r6< B:115200 R",
                  zvntest::join(e.trace));
    }
}

TEST(BlRun, AbortEndsARunAsAFailure) {
    Engine e;
    e.bl->module.set_fault(0x2C, {Fault::Silence});
    EXPECT_FALSE(e.prog.abort()); // nothing going
    ASSERT_TRUE(e.prog.begin(ZvnProg::BL_PROTOCOL_GET_MODULE_INFO));
    // Five idle passes advance the clock by 50 ms, well short of the one-second timeout, so the
    // run is still waiting when run() gives up.
    e.run(5); // waiting for the select reply
    ASSERT_TRUE(e.prog.is_running());
    e.trace.clear();
    EXPECT_TRUE(e.prog.abort());
    EXPECT_FALSE(e.prog.is_running());
    EXPECT_EQ(ZvnProg::FINISH_ERROR, e.prog.get_state());
    EXPECT_EQ("B:115200 R", zvntest::join(e.trace)); // no report
    EXPECT_NE(0, e.prog.process_input(-1));
    EXPECT_FALSE(e.prog.abort());
    // The trace is unchanged, so a second abort() does not reset the module again.
    EXPECT_EQ("B:115200 R", zvntest::join(e.trace));
}

TEST(BlRun, ANewRunAfterAFailureStartsAfresh) {
    Engine e;
    // The fault has to be spent by the first run, since the second one must succeed without
    // anything being cleared.
    e.bl->module.set_fault(0x25, {Fault::BadChecksum, 0, -1, 1});
    ASSERT_TRUE(e.prog.begin(ZvnProg::BL_PROTOCOL_GET_MODULE_INFO));
    ASSERT_EQ(1, e.run());
    ASSERT_EQ(ZvnProg::FINISH_ERROR, e.prog.get_state());
    e.trace.clear();
    ASSERT_TRUE(e.prog.begin(ZvnProg::BL_PROTOCOL_GET_MODULE_INFO));
    ASSERT_EQ(1, e.run());
    EXPECT_EQ(ZvnProg::FINISH, e.prog.get_state());
}

// ---- images

TEST(BlImage, SetFirmwareDataRefusesFilesWithoutImage) {
    ImageDir d;
    Engine e;
    EXPECT_FALSE(e.prog.set_firmware_data(nullptr));
    EXPECT_FALSE(e.prog.set_firmware_data(std::make_shared<ZVN::ZvnFile>()));
    struct Case {
        uint32_t file_size;
        bool ok;
        uint16_t blocks;
    } cases[] = {{1, false, 0}, {4, false, 0}, {5, true, 1}, {131, true, 1}, {132, true, 2}, {524288, true, 4096}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file_size);
        EXPECT_EQ(c.ok, e.prog.set_firmware_data(d.open(ImageDir::pattern(c.file_size))));
        EXPECT_EQ(c.ok, e.prog._firm != nullptr);
        EXPECT_EQ(c.blocks, e.prog._u16blk_count);
        if (c.ok) {
            EXPECT_EQ(c.file_size - 4, e.prog._u32image_size);
            EXPECT_EQ(0, std::memcmp(ImageDir::pattern(4).data(), e.prog._header, 4));
        }
    }
    // The header is read from the current position; past the end gives 0xFF.
    auto f = d.open(ImageDir::pattern(6));
    uint8_t skip[4];
    // Moves the position to 4, so just two bytes remain for the header. The file is accepted all
    // the same, because its size of 6 is above 4.
    f->read(skip, 4);
    ASSERT_TRUE(e.prog.set_firmware_data(f));
    const uint8_t want[4] = {uint8_t(ImageDir::pattern(6)[4]), uint8_t(ImageDir::pattern(6)[5]), 0xFF, 0xFF};
    EXPECT_EQ(0, std::memcmp(want, e.prog._header, 4));
}

TEST(BlImage, WriteAndVerifyPasses) {
    struct Case {
        uint32_t image;
        uint16_t blocks;
        uint32_t last_compare; // bytes compared in the last block's verify
    } cases[] = {{1, 1, 5}, {4, 1, 8}, {5, 1, 9}, {128, 2, 4}, {200, 2, 76}, {256, 3, 4}, {524284, 4096, 128}};
    ImageDir d;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.image);
        const std::string file = ImageDir::pattern(c.image + 4);
        const uint32_t last = uint32_t(c.blocks - 1) * 128;
        // The byte past the compared ones is spoiled too: it must not count.
        for (int spoil : {-1, int(c.last_compare) - 1, int(c.last_compare)}) {
            // With a full last block the byte after the compared ones would lie outside the block,
            // so there is nothing to spoil.
            if (spoil >= 128) continue;
            SCOPED_TRACE(spoil);
            Engine e;
            ASSERT_TRUE(e.prog.set_firmware_data(d.open(file)));
            if (spoil >= 0) e.bl->module.set_fault(0x0B, {Fault::CorruptRead, 0, int64_t(last) + spoil});
            ASSERT_TRUE(e.prog.begin(ZvnProg::BL_PROTOCOL_ERASE_AND_WRITE));
            ASSERT_EQ(1, e.run());
            // Only the last compared byte may fail the run; spoiling the one after it must go
            // unnoticed.
            bool fails = spoil == int(c.last_compare) - 1;
            ASSERT_EQ(fails ? ZvnProg::FINISH_ERROR : ZvnProg::FINISH, e.prog.get_state());
            if (spoil >= 0) continue;

            std::vector<std::string> writes, verifies;
            // Frames of other types go to writes too. They all come before the first write, so the
            // next line can drop them as the first four.
            for (const auto& f : e.bl->frames) (f[1] == 0x09 ? writes : f[1] == 0x0B ? verifies : writes).push_back(f);
            writes.erase(writes.begin(), writes.begin() + 4); // connect, identify, select, erase
            ASSERT_EQ(c.blocks, writes.size());
            ASSERT_EQ(c.blocks, verifies.size());
            for (uint32_t b = 0; b < c.blocks; b++) {
                uint32_t addr = b * 128;
                std::string le = {char(addr), char(addr >> 8), char(addr >> 16), char(addr >> 24)};
                EXPECT_EQ(le, writes[b].substr(2, 4));
                EXPECT_EQ(le, verifies[b].substr(2, 4));
            }
            // The image lands at address 0; bytes past it repeat the buffer.
            const auto& flash = e.bl->module.flash();
            EXPECT_EQ(file.substr(4), std::string(flash.begin(), flash.begin() + c.image));
            // The third block begins exactly at the end of the image, so no new data fills the
            // buffer and the second block's bytes are sent again.
            if (c.image == 256) {
                EXPECT_EQ(writes[1].substr(6, 128), writes[2].substr(6, 128));
            }
            if (c.image == 1) {
                EXPECT_EQ(std::string(127, '\0'), writes[0].substr(7, 127)); // zero at start
            }

            for (int pass = 0; pass < 2; pass++) {
                const auto& p = e.progress[pass];
                ASSERT_EQ(c.blocks, p.size());
                // Progress is (blocks done * 1024 + 512) / blocks, rounded down: 768 and 1280 for
                // two blocks.
                for (uint32_t i = 0; i < p.size(); i++) EXPECT_EQ(((i + 1) * 1024 + 512) / c.blocks, p[i]);
                // The final value can exceed 1024: a single block ends at 1536, while 4096 blocks
                // end at exactly 1024.
                EXPECT_EQ(1024u + 512u / c.blocks, p.back());
            }
        }
    }
}
