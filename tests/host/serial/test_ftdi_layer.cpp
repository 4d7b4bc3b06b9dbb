// The FT_* layer: device snapshot and details, handles, the host buffer,
// CBUS levels, and the default backends on a machine without adapters.
#include "host/serial/ftdi/zvn_ftdi_fake.hpp"

#include "core/utils/zvn_sys.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

using namespace ZVNFTDI;

namespace {

// Drives the FT_* calls from listing to closing, mostly against a FakeBackend, and checks the host
// buffer, the CBUS state and the text filter directly. FT_CreateDeviceInfoList takes a snapshot,
// FT_GetDeviceInfoDetail reads it by index, and FT_OpenEx finds a device by serial and gives the
// handle that the other calls need. The backends, the environment and the test clock are shared by
// the whole process, so tests set them up before the first call that depends on them.
std::vector<std::string> listed_serials() {
    uint32_t n = 0;
    EXPECT_EQ(FT_CreateDeviceInfoList(&n), FT_OK);
    std::vector<std::string> v;
    for (uint32_t i = 0; i < n; ++i) {
        char s[FT_SERIAL_SIZE];
        if (FT_GetDeviceInfoDetail(i, nullptr, nullptr, nullptr, nullptr, s, nullptr, nullptr) == FT_OK)
            v.push_back(s);
    }
    return v;
}

} // namespace

// Adapters may be plugged into the machine running this, so the list is not required to be empty,
// only to lack the simulator's serial.
TEST(FtdiLayer, DefaultBackendsWithoutAdaptersGiveAnEmptyListNotAnError) {
    reset_backends();
    unsetenv(kSimEnv);
    for (const std::string& s : listed_serials()) EXPECT_NE(s, kSimSerial);
    // A path that is not a socket lists no simulator either.
    setenv(kSimEnv, "/nonexistent/zvn.sock", 1);
    for (const std::string& s : listed_serials()) EXPECT_NE(s, kSimSerial);
    // Starts as a non-null value, so the null seen afterwards proves that a failed FT_OpenEx
    // clears the handle.
    FT_HANDLE h = reinterpret_cast<FT_HANDLE>(1);
    EXPECT_NE(FT_OpenEx(kSimSerial, FT_OPEN_BY_SERIAL_NUMBER, &h), FT_OK);
    EXPECT_EQ(h, nullptr);
    // The environment belongs to the process and would otherwise carry over into later tests.
    unsetenv(kSimEnv);
}

TEST(FtdiLayer, DetailsOfTheSnapshot) {
    FakeBackend fake;
    // Declared after fake and so destroyed before it, while the backend it was given a pointer to
    // is still alive.
    ScopedBackends sb({&fake});
    DeviceInfo d;
    // Twenty characters, more than the serial buffer takes, as the 80 of the description are for
    // its own. The expected results are 15 and 63 characters, each followed by a NUL.
    d.serial = "0123456789ABCDEFGHIJ";
    d.description = std::string(80, 'd');
    d.type = FT_DEVICE_X_SERIES;
    d.id = 0x04036015;
    d.location = 0x0105;
    fake.add(d);
    fake.add("OTHER", "QORASTICK");

    uint32_t n = 0;
    ASSERT_EQ(FT_CreateDeviceInfoList(&n), FT_OK);
    ASSERT_EQ(n, 2u);
    // The outputs start with values that differ from the expected ones, so a field left unwritten
    // is noticed.
    uint32_t flags = 9, type = 0, id = 0, loc = 0;
    // Four spare bytes follow each buffer. Filled with 'x' beforehand, the first of them shows
    // whether the copy ran past the size the API promises.
    char serial[FT_SERIAL_SIZE + 4];
    char desc[FT_DESCRIPTION_SIZE + 4];
    std::memset(serial, 'x', sizeof serial);
    std::memset(desc, 'x', sizeof desc);
    FT_HANDLE h = reinterpret_cast<FT_HANDLE>(1);
    ASSERT_EQ(FT_GetDeviceInfoDetail(0, &flags, &type, &id, &loc, serial, desc, &h), FT_OK);
    EXPECT_EQ(std::string(serial), "0123456789ABCDE") << "cut to the buffer with its NUL";
    EXPECT_EQ(serial[FT_SERIAL_SIZE], 'x');
    EXPECT_EQ(std::string(desc), std::string(63, 'd'));
    EXPECT_EQ(desc[FT_DESCRIPTION_SIZE], 'x');
    EXPECT_EQ(flags, 0u);
    EXPECT_EQ(type, FT_DEVICE_X_SERIES);
    EXPECT_EQ(id, 0x04036015u);
    EXPECT_EQ(loc, 0x0105u);
    EXPECT_EQ(h, nullptr);
    // With two devices, index 2 is the first one out of range. All the output pointers may be
    // null, here and in the calls below that want just one field.
    EXPECT_EQ(FT_GetDeviceInfoDetail(2, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              FT_DEVICE_NOT_FOUND);

    // The snapshot is taken by FT_CreateDeviceInfoList, and shows open devices.
    ASSERT_EQ(FT_OpenEx("OTHER", FT_OPEN_BY_SERIAL_NUMBER, &h), FT_OK);
    // The devices are gone from the backend, yet index 1 still answers from the old snapshot. Its
    // flags are 0 because that snapshot was taken before the open.
    fake.clear_devices();
    ASSERT_EQ(FT_GetDeviceInfoDetail(1, &flags, nullptr, nullptr, nullptr, serial, nullptr, nullptr), FT_OK);
    EXPECT_EQ(std::string(serial), "OTHER");
    EXPECT_EQ(flags, 0u);
    // The handle is still open, so a new snapshot marks the device as opened. It is now the only
    // one, hence index 0.
    fake.add("OTHER", "QORASTICK");
    ASSERT_EQ(FT_CreateDeviceInfoList(&n), FT_OK);
    ASSERT_EQ(FT_GetDeviceInfoDetail(0, &flags, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), FT_OK);
    EXPECT_EQ(flags, FT_FLAGS_OPENED);
    EXPECT_EQ(FT_Close(h), FT_OK);
}

TEST(FtdiLayer, OpenFailuresAndStaleHandles) {
    FakeBackend fake;
    ScopedBackends sb({&fake});
    fake.add("S1", "QORASTICK");
    FT_HANDLE h = nullptr;
    EXPECT_EQ(FT_OpenEx("S2", FT_OPEN_BY_SERIAL_NUMBER, &h), FT_DEVICE_NOT_FOUND);
    // A device with this description exists; it is the way of opening that is refused.
    EXPECT_EQ(FT_OpenEx("QORASTICK", FT_OPEN_BY_DESCRIPTION, &h), FT_NOT_SUPPORTED);
    EXPECT_EQ(FT_OpenEx(nullptr, FT_OPEN_BY_SERIAL_NUMBER, &h), FT_INVALID_PARAMETER);
    ASSERT_EQ(FT_OpenEx("S1", FT_OPEN_BY_SERIAL_NUMBER, &h), FT_OK);
    FT_HANDLE h2 = nullptr;
    EXPECT_EQ(FT_OpenEx("S1", FT_OPEN_BY_SERIAL_NUMBER, &h2), FT_DEVICE_NOT_OPENED) << "already open";
    ASSERT_EQ(FT_Close(h), FT_OK);

    // Every call on a closed or made-up handle is refused.
    uint32_t u = 0;
    uint8_t b = 0;
    int32_t port = 0;
    char buf[4];
    // A closed handle, a null one and the address of a local variable that never came from
    // FT_OpenEx. The casts give the list a single element type, which the loop needs to deduce it.
    for (FT_HANDLE bad : {h, static_cast<FT_HANDLE>(nullptr), static_cast<FT_HANDLE>(&u)}) {
        EXPECT_EQ(FT_SetLatencyTimer(bad, 2), FT_INVALID_HANDLE);
        EXPECT_EQ(FT_SetTimeouts(bad, 1, 1), FT_INVALID_HANDLE);
        EXPECT_EQ(FT_SetBaudRate(bad, 9600), FT_INVALID_HANDLE);
        EXPECT_EQ(FT_SetFlowControl(bad, 0, 0, 0), FT_INVALID_HANDLE);
        EXPECT_EQ(FT_SetDataCharacteristics(bad, 8, 0, 0), FT_INVALID_HANDLE);
        EXPECT_EQ(FT_Purge(bad, 3), FT_INVALID_HANDLE);
        EXPECT_EQ(FT_GetQueueStatus(bad, &u), FT_INVALID_HANDLE);
        EXPECT_EQ(FT_Read(bad, buf, 1, &u), FT_INVALID_HANDLE);
        EXPECT_EQ(FT_Write(bad, buf, 1, &u), FT_INVALID_HANDLE);
        EXPECT_EQ(FT_GetBitMode(bad, &b), FT_INVALID_HANDLE);
        EXPECT_EQ(FT_SetBitMode(bad, 0xF0, 0x20), FT_INVALID_HANDLE);
        EXPECT_EQ(FT_GetComPortNumber(bad, &port), FT_INVALID_HANDLE);
        // Closing a second time is an error too, not a silent success.
        EXPECT_EQ(FT_Close(bad), FT_INVALID_HANDLE);
    }
}

TEST(FtdiLayer, FakeRecordsCallsOnProgramTimeAndKeepsCbusLevels) {
    // The fake stamps its calls from this clock, so the times are exact: 500 at first, 520 after
    // the advance.
    ZVNSYS::TestClock::enable(500);
    FakeBackend fake;
    ScopedBackends sb({&fake});
    fake.add("S1", "QORASTICK");
    FT_HANDLE h = nullptr;
    ASSERT_EQ(FT_OpenEx("S1", FT_OPEN_BY_SERIAL_NUMBER, &h), FT_OK);
    // Drops the record of the open, so that calls[0] is the first FT_GetBitMode.
    fake.clear_calls();
    uint8_t pins = 0;
    ASSERT_EQ(FT_GetBitMode(h, &pins), FT_OK);
    EXPECT_EQ(pins, 0x0F) << "no bit mode: pins read high";
    ZVNSYS::TestClock::advance(20);
    // The high four bits choose outputs and the low four give their levels: 0xF1 drives all four
    // pins, with only CBUS0 high, and reads back as 0x01.
    ASSERT_EQ(FT_SetBitMode(h, 0xF1, FT_BITMODE_CBUS_BITBANG), FT_OK);
    ASSERT_EQ(FT_GetBitMode(h, &pins), FT_OK);
    EXPECT_EQ(pins, 0x01);
    auto calls = fake.calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[1].name, "FT_SetBitMode");
    EXPECT_EQ(calls[1].args, (std::vector<uint32_t>{0xF1, 0x20}));
    EXPECT_EQ(calls[0].t_ms, 500u);
    EXPECT_EQ(calls[1].t_ms, 520u);
    EXPECT_EQ(fake.state("S1").cbus.mask, 0xF1);
    int32_t port = 0;
    EXPECT_EQ(FT_GetComPortNumber(h, &port), FT_OK);
    // The call succeeds even though there is no COM port; -1 says so.
    EXPECT_EQ(port, -1);
    FT_Close(h);
    ZVNSYS::TestClock::disable();
}

TEST(FtdiLayer, CbusLevels) {
    struct Case {
        // A pin reads its own level bit when it is an output, and 1 when it is an input. For 0x31,
        // CBUS0 and CBUS1 are outputs at 1 and 0, and the two inputs add 0x0C, giving 0x0D.
        uint8_t mask, mode, levels;
    } cases[] = {
        {0xFF, FT_BITMODE_RESET, 0x0F},        // not in CBUS mode
        {0xF0, FT_BITMODE_CBUS_BITBANG, 0x00}, // all outputs low
        {0xF9, FT_BITMODE_CBUS_BITBANG, 0x09},
        {0x31, FT_BITMODE_CBUS_BITBANG, 0x0D}, // CBUS2 and 3 inputs read high
        {0x0F, FT_BITMODE_CBUS_BITBANG, 0x0F}, // all inputs
    };
    for (const Case& c : cases) {
        CbusState s;
        s.set(c.mask, c.mode);
        EXPECT_EQ(s.levels(), c.levels) << std::hex << int(c.mask);
    }
}

TEST(FtdiLayer, HostBufferKeepsOrderAndDropsTheNewestWhenFull) {
    // Room for 8 bytes. After "ab" is read, "cdef" remains, so of the six bytes pushed next "ghij"
    // fits and "kl" is dropped and counted.
    HostBuffer hb(8);
    uint8_t out[16];
    // Nothing ever came: the read times out with nothing.
    EXPECT_EQ(hb.read(out, 1, 1), 0u);
    hb.push(reinterpret_cast<const uint8_t*>("abcdef"), 6);
    // A read takes no more than it asked for, and the rest stays queued in order.
    ASSERT_EQ(hb.read(out, 2, 1), 2u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 2), "ab");
    hb.push(reinterpret_cast<const uint8_t*>("ghijkl"), 6);
    EXPECT_EQ(hb.queued(), 8u);
    EXPECT_EQ(hb.dropped(), 2u);
    // Asking for more than is there waits for the time-out, then gives what there is.
    ASSERT_EQ(hb.read(out, 16, 5), 8u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 8), "cdefghij");
    hb.push(reinterpret_cast<const uint8_t*>("x"), 1);
    hb.clear();
    EXPECT_EQ(hb.queued(), 0u);
}

TEST(FtdiLayer, PrintableKeepsVisibleAscii) {
    // The escape byte goes but "[31m" stays, since those characters are visible. The space is kept
    // and the tab is not. The space also ends the \xa9 escape, which would otherwise take in the C
    // as another hex digit.
    const char raw[] = "A\x1b[31mB\x7f\xc3\xa9 C\tD";
    // sizeof counts the closing NUL as well, and it must be filtered out like the other control
    // bytes.
    EXPECT_EQ(printable(raw, sizeof raw), "A[31mB CD");
    // The length alone sets the end, so text without a NUL can be passed in: 4 gives "unte".
    EXPECT_EQ(printable("unterminated", 4), "unte");
}
