#pragma once
// The accelerometer real-time graph tab.
//
// How it works
// - Intake (scr_yul_fifo.cpp): every received frame goes through
//   parse_a_byte(); sensor-tag packets of sensor type 0x35, motion-board
//   and motion-tag packets give samples (XYZT) with an estimated sample time
//   from the arrival times of the node's last packets. Up to four nodes get
//   a slot (_DATA): samples wait in `pend` until their time comes, then move
//   into the displayed history `disp`. Gap markers (all-zero records) break
//   the trace where data is missing; no spectrum is computed across one.
//   Every accepted sample is a row in the node's CSV file in the log folder.
//   A file that cannot be made, or a failed write (a full disk), ends that
//   file's saving (a failed write cuts it back to its last whole line, and a
//   file left empty is removed); the screen says so and why.
// - Sequence continuity of motion boards is kept per slot, so two boards
//   sending alternately do not break each other's sequence.
// - Sample times are program time (monotonic); the due test is an unsigned
//   difference, safe across the 32-bit wrap. A sample never gets time 0
//   (which marks a gap): it becomes 1.
// - Display (scr_yul_fifo_view.cpp): the graph area left of a 128-pixel
//   column holding the main terminal with the buttons and readouts; the
//   newest shown N samples' spectrum (FFTW, plans made once per length) when
//   they hold no gap marker, or the last one under HOLD for up to 9999 ms.
// Everything runs on the application pass.
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>

#include "apps/graph/app_graph.hpp"
#include "apps/graph/yul_fft.hpp"
#include "core/cui/zvn_button.hpp"
#include "core/utils/zvn_buffer.hpp"
#include "core/utils/zvn_queue.hpp"
#include "core/utils/zvn_sys.hpp"
#include "host/zvn_file/zvn_file.hpp"

namespace ZVNFMT {
class ZvnPacketAppMARL;
class ZvnPacketJov;
} // namespace ZVNFMT

class App_Graph::SCR_YUL_FIFO : public ZVNTAB::TabScreen<App_Graph> {
public:
    static constexpr int SCR_ID = 1;
    static constexpr int SLOTS = 4;
    static constexpr uint16_t DISP_CAP = 5120;
    static constexpr uint16_t PEND_CAP = 1280;
    static constexpr uint16_t ARRIVALS_CAP = 10;
    // Default sample period, 1/1024 ms.
    static constexpr int32_t PERIOD_DEFAULT = 10240;
    // Intervals longer than this do not count for the period.
    static constexpr uint32_t INTERVAL_MAX_MS = 2000;
    // A node silent this long gets one group of gap markers.
    static constexpr uint32_t SILENCE_MS = 3000;
    static constexpr int GAP_GROUP = 4;
    static constexpr uint32_t FLUSH_MS = 1000;
    static constexpr uint32_t HOLD_MS = 9999;
    static constexpr uint32_t DEMO_SID = 0x863ABCDE;
    static constexpr int DEMO_SAMPLES = 512;
    static constexpr int NMAX = 256;

    // One sample; all zero is a gap marker.
    struct XYZT {
        int32_t x = 0, y = 0, z = 0; // mG
        uint32_t t_smpl = 0;         // estimated sample time, program ms; 0: gap marker
        int32_t t_pkt = 0;           // arrival of its packet, program ms
        uint16_t seq = 0;            // sequence number of its packet
        bool is_gap() const { return t_smpl == 0; }
    };
    using Queue = ZVNUTILS::FixedQueue<XYZT, false>;

    // One node slot.
    struct _DATA {
        uint32_t sid = 0;  // 0: free
        int32_t rows = 0;  // sample rows written to the CSV file
        std::unique_ptr<Queue> disp;
        std::unique_ptr<Queue> pend;
        std::unique_ptr<ZVNUTILS::FixedQueue<uint32_t, false>> arrivals;
        std::unique_ptr<ZVN::ZvnLogFile> log; // destroyed first
        int64_t whole = 0; // file size after the last whole line
        // Why saving ended: the file could not be made, or a write failed (errno).
        enum class CsvEnd : uint8_t { NONE, NOT_MADE, WRITE_FAILED } csv_end = CsvEnd::NONE;
        int csv_errno = 0;
        // Sequence continuity of this node's motion-board packets.
        uint16_t u16seq_last = 0;
        uint32_t seq_cont = 0;

        void alloc_data(uint32_t sid);
        bool csv_open() const { return log && log->is_open(); }
    };

    // Label/value lines appended at the right of a CSV's first rows.
    struct _INFO {
        static constexpr int LINES = 16;
        using Text = ZVNUTILS::SmplBuf_ByteSL<32>;
        int32_t n = 0;
        int32_t cursor = 0;
        Text label[LINES];
        Text value[LINES];
        Text spare;

        // A new line with this label; returns where its value goes (the
        // spare buffer, discarded, when all lines are taken).
        Text& add(const char* lbl);
        // ",label,value" of the next line, or ",," past the last.
        void csv_out(std::ostream& out);
    };

    // ---- intake
    uint32_t _u32pkt_ct = 0;
    // The current packet's line on the log: a sink that drops it while a
    // failure holds the log.
    ZVN::IStreamOut* _pkt_line;
    ZVNSERCMD::AsciiParser& _parser;
    _DATA _slots[SLOTS];
    int32_t _i_cur = 0;
    bool _b_pause = false;

    // ---- display
    ZVNCUI::ZVN_WidSet_Buttons _btns;
    ZVNARD::ZVNTerm_M5_Console& _trm_main;
    ZVNARD::Rect _rA{0, 40, 512, 400};
    ZVNARD::Rect _rBarStrip{128, 431, 256, 8};
    ZVNARD::Rect _rScroll{128, 431, 256, 8};
    ZVNARD::Rect _rScrollInner{129, 432, 254, 6};
    ZVNARD::Rect _rIndicator{129, 432, 254, 6};
    int32_t _first = 0, _M = -1, _L = 0;
    int32_t _offset = 0;
    int32_t _K = 1;
    bool _b_drag = false, _b_drag_bar = false;
    int32_t _drag_x = 0, _drag_y = 0, _mouse_x = -1, _mouse_y = -1, _drag_offset = 0;
    int32_t _D = 4;
    int32_t _N = 64;
    int32_t _fs = 0; // last sample-rate estimate, 1/100 Hz
    YulFft _fft;
    double _mag[3][NMAX] = {};
    Queue _held{NMAX};
    bool _b_valid = false, _b_hold = false;
    uint32_t _t_spectrum = 0;
    uint32_t _peak_k[3] = {};
    int _btn_fft = -1, _btn_node = -1, _btn_save = -1, _btn_pause = -1;

    explicit SCR_YUL_FIFO(App_Graph& app);
    ~SCR_YUL_FIFO() override;
    SCR_YUL_FIFO(const SCR_YUL_FIFO&) = delete;
    SCR_YUL_FIFO& operator=(const SCR_YUL_FIFO&) = delete;

    void setup() override;
    void loop() override;
    void leave() override;

    // Intake.
    void parse_a_byte(char c);
    int locate_data_buffer(uint32_t sid, bool select);
    int32_t assume_sample_period_us(int slot, uint32_t tick, int n);
    void put_demo_data();
    // Moves due samples into every slot's history; true when the current
    // slot's history changed.
    bool release_due(uint32_t now);
    // Flushes the CSV files when more than FLUSH_MS passed since the last time.
    void flush_periodic(uint32_t now);

    static void export_info_append_generic_info(_INFO& info, uint32_t sid, const ZVNSYS::ZvnLocalTime& lt);
    // One time-domain row (ct < 0: no number); newline: a line end and a flush.
    static void export_single_data(std::ostream& out, int32_t ct, const XYZT& s, bool newline);
    // Not yet due while t_smpl lies up to 2^27 ms after now.
    static bool is_due(const XYZT& s, uint32_t now) { return s.is_gap() || uint32_t(s.t_smpl - now - 1) > 0x7FFFFFFu; }

    // Display.
    void update_screen();
    void UpdateLbl_Btn_Node(int slot);
    void UpdateLbl_Btn_FFT();
    void UpdateLbl_PAUSE();
    void Btn_Press_NODE_Toggle(int, uint32_t);
    void Btn_Press_FFT_Toggle(int, uint32_t);
    void Btn_Press_CSV_OUT(int, uint32_t);
    void Btn_Press_PAUSE(int, uint32_t);
    void Btn_Press_HELP(int, uint32_t);
    void export_sensor_data();
    void export_single_data_fft(std::ostream& out, int k, bool newline);

    _DATA* current() { return _slots[_i_cur].sid ? &_slots[_i_cur] : nullptr; }
    // Window entry i (0 = the newest shown) as drawn: from the held window under HOLD.
    const XYZT& _entry(Queue& h, int i);

private:
    void _open_csv(_DATA& d);
    // Writes one whole line to the node's CSV; false when it failed, which
    // ends the saving.
    bool _csv_line(_DATA& d, const std::string& line);
    void _take_sample(_DATA& d, const XYZT& s);
    void _tag_packet(const ZVNFMT::ZvnPacketAppMARL& p);
    void _board_packet(const ZVNFMT::ZvnPacketJov& p);
    void _handle_key(int k);
    void _drag_scroll();
    void _clamp_zoom();
    void _window(int32_t c);
    void _spectrum_gate(Queue& h);
    void _draw_spectrum();
    void _draw_traces(Queue& h);
    void _draw_labels(Queue& h, int32_t c);
    void _draw_scroll_bar(int32_t c);
    void _readouts();
    // The snapshot's rows: filler rows, then the shown samples with their spectrum.
    void _write_snapshot(std::ostream& os, const _DATA& d, const ZVNSYS::ZvnLocalTime& opened);
    // Above the save button: that the snapshot was not saved and why; blank when why is empty.
    void _show_snapshot_failure(const std::string& why);
};
