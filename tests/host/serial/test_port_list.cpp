// Listing and labelling the ports: ttys first, FTDI adapters by their USB
// description, at most 8 entries.
#include "serial_fixture.hpp"

#include <cerrno>
#include <functional>
#include <thread>
#include <tuple>
#include <vector>

using E = ZVN::SerialPortEntries;
using Entry = std::tuple<std::string, std::string, int>;

namespace {

// Copies the list's parallel arrays into tuples of name, label and modctl mode, so that one
// comparison checks content, order and length. Slots from ser_count on are not looked at.
std::vector<Entry> entries() {
    std::vector<Entry> v;
    for (int i = 0; i < E::ser_count; ++i) v.emplace_back(E::ser_devname[i], E::ser_desc[i], E::ser_modctl_mode[i]);
    return v;
}

// With the default status the adapter is readable. An error status makes one that has a serial and
// a description, yet counts as failing when its details are asked for.
ZVNFTDI::DeviceInfo adapter(const std::string& serial, const std::string& desc, FT_STATUS detail = FT_OK) {
    ZVNFTDI::DeviceInfo d;
    d.serial = serial;
    d.description = desc;
    d.detail_status = detail;
    return d;
}

} // namespace

class PortList : public zvntest::PortWorld {};

TEST_F(PortList, ListingAndLabels) {
    std::vector<ZVNFTDI::DeviceInfo> nine;
    std::vector<Entry> first8;
    for (int i = 0; i < 9; ++i) {
        nine.push_back(adapter("A" + std::to_string(i), "QORASTICK"));
        // Adapters A0 to A8 are plugged in, but the list ends at 8 entries, so A8 is the one
        // expected to be left out.
        if (i < 8) first8.emplace_back("A" + std::to_string(i), "QORASTICK", 1);
    }
    struct Case {
        const char* what;
        std::vector<const char*> ttys;
        std::vector<ZVNFTDI::DeviceInfo> adapters;
        std::vector<Entry> want;
        // Ends of the two ranges, each one past its last entry. The adapters follow the ttys, so
        // d_end counts both: one tty and one adapter give 1 and 2.
        int c_end, d_end;
    } cases[] = {
        {"uart and a stick", {"serial0"}, {adapter("MW1234", "QORASTICK")},
         {{"serial0", "UART", 0}, {"MW1234", "QORASTICK", 1}}, 1, 2},
        {"the label rules", {},
         {adapter("R2AB", "Zorvane-X-R"), adapter("R1AB", "Zorvane-X-R2 board"), adapter("U1", "Zorvane-X-USB"),
          adapter("G1", "FT232R USB UART"), adapter("Q2", "QORASTICK-LITE"), adapter("Z1", "zorvane-x-r")},
         {{"R2AB", "ZORVANE R2", 1}, {"R1AB", "ZORVANE R", 1}, {"U1", "QORASTICK", 1},
          {"G1", "FTDI_GEN", 0}, {"Q2", "QORASTICK", 1}, {"Z1", "FTDI_GEN", 0}}, 0, 6},
        {"empty serials and failing details are skipped", {"serial1"},
         {adapter("", "QORASTICK"), adapter("B1", "QORASTICK", FT_IO_ERROR), adapter("B2", "QORASTICK")},
         {{"serial1", "UART", 0}, {"B2", "QORASTICK", 1}}, 1, 2},
        {"nine adapters", {}, nine, first8, 0, 8},
        {"two ttys take room from the adapters", {"serial0", "serial1"}, nine,
         [&] {
             // The ttys take 2 of the 8 places, which leaves 6 for A0 to A5. The lambda is called
             // on the spot, while the table is being built.
             std::vector<Entry> w = {{"serial0", "UART", 0}, {"serial1", "UART", 0}};
             w.insert(w.end(), first8.begin(), first8.begin() + 6);
             return w;
         }(),
         2, 8},
        {"device strings keep printable characters only", {},
         {adapter("AB\x07\x1b" "C", "\x1b[2JQORASTICK"), adapter("\x01\x02", "QORASTICK")},
         {{"ABC", "FTDI_GEN", 0}}, 0, 1},
        {"nothing at all", {}, {}, {}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an empty folder and no adapters, otherwise what the case before
        // left behind would be listed too.
        std::filesystem::remove_all(dev);
        std::filesystem::create_directory(dev);
        for (const char* t : c.ttys) make_node(t);
        fake.clear_devices();
        for (const auto& a : c.adapters) fake.add(a);
        E::rescan();
        EXPECT_EQ(entries(), c.want);
        EXPECT_EQ(E::_idx_C_end, c.c_end);
        EXPECT_EQ(E::_idx_D_end, c.d_end);
    }
}

TEST_F(PortList, RescanReplacesTheListAndAppendAdds) {
    make_node("serial0");
    fake.add("S1", "QORASTICK");
    E::rescan();
    // A second search of the same devices leaves 2 entries, not 4, because a rescan starts the
    // list afresh.
    E::rescan();
    EXPECT_EQ(E::ser_count, 2);
    // With true the adapters are appended, even S1 which is already listed. The result is the
    // number added by this call, 1, while the list grows from 2 to 3.
    EXPECT_EQ(ZVN::SerialFtdi::_list_devices(true), 1);
    EXPECT_EQ(E::ser_count, 3);
    // With false the list is emptied first: the three entries, adapters included, give way to the
    // single tty.
    EXPECT_EQ(ZVN::SerialTermios::_list_devices(false), 1);
    EXPECT_EQ(entries(), (std::vector<Entry>{{"serial0", "UART", 0}}));
}

// The list's generation counts the searches that changed it: what was
// listed or left out; a search that finds the same leaves it.
TEST_F(PortList, GenerationCountsTheSearchesThatChangedTheList) {
    struct Step {
        const char* what;
        // The changes build on each other in the order of the table: "nothing new" holds only
        // because S1 from the step before is still plugged in.
        std::function<void()> change;
        bool changed;
    } steps[] = {
        {"an adapter plugged in", [&] { fake.add("S1", "QORASTICK"); }, true},
        {"nothing new", [] {}, false},
        {"a tty appears", [&] { make_node("serial0"); }, true},
        {"another adapter's label", [&] { fake.clear_devices(); fake.add("S1", "FT232R"); }, true},
        {"an adapter that cannot be read", [&] { fake.add("", ""); }, true},
        {"the simulator's socket not reached", [&] { fake.sim_fault = {"/tmp/s.sock", ENOENT}; }, true},
        {"the same socket fault", [] {}, false},
        {"the socket fault's reason", [&] { fake.sim_fault.err = ENOTSOCK; }, true},
        {"everything gone", [&] { fake.clear_devices(); fake.sim_fault = {}; std::filesystem::remove(dev / "serial0"); }, true},
        {"still nothing", [] {}, false},
    };
    // Brings the list in line with the devices present now, so that the first step differs from it
    // by its own adapter alone.
    E::rescan();
    for (const Step& st : steps) {
        SCOPED_TRACE(st.what);
        const uint32_t before = E::generation();
        st.change();
        E::rescan();
        // Only whether the number moved is checked, not by how much.
        EXPECT_EQ(st.changed, E::generation() != before);
        EXPECT_EQ(E::generation(), E::snapshot().generation);
    }
}

TEST_F(PortList, FailingDeviceListAddsNothing) {
    make_node("serial0");
    fake.add("S1", "QORASTICK");
    fake.list_status = FT_IO_ERROR;
    E::rescan();
    EXPECT_EQ(entries(), (std::vector<Entry>{{"serial0", "UART", 0}}));
    // The adapter range is empty, so it ends where the tty range does, at 1.
    EXPECT_EQ(E::_idx_D_end, 1);
}

// One thread rebuilds the list while another takes snapshots: a snapshot is
// never of a half-built list.
TEST_F(PortList, RebuildWhileAnotherThreadReads) {
    make_node("serial0");
    // Names and labels differ from entry to entry, so a snapshot with entries missing, mixed or
    // out of place does not match.
    for (int i = 0; i < 5; ++i) fake.add("D" + std::to_string(i), i % 2 ? "QORASTICK" : "Zorvane-X-R");
    E::rescan();
    // Taken before the thread starts, because entries() reads the arrays directly and not through
    // a snapshot.
    const std::vector<Entry> want = entries();
    std::atomic<bool> done{false};
    std::thread rebuild([&] {
        for (int i = 0; i < 300; ++i) E::rescan();
        done = true;
    });
    int reads = 0, bad = 0;
    while (!done) {
        const ZVN::PortList l = E::snapshot();
        std::vector<Entry> got;
        for (int i = 0; i < l.count; ++i) got.emplace_back(l.entry[i].devname, l.entry[i].desc, l.entry[i].modctl);
        // One tty and five adapters put the ends at 1 and 6. Mismatches are only counted here:
        // leaving the test early with the thread still joinable would end the whole program.
        bad += got != want || l.c_end != 1 || l.d_end != 6;
        ++reads;
    }
    rebuild.join();
    // Without a single read, the zero in bad would prove nothing.
    EXPECT_GT(reads, 0);
    EXPECT_EQ(bad, 0);
}
