#include "apps/graph/wsns_recorder.hpp"

#include <algorithm>
#include <exception>

#include "core/utils/zvn_lang.hpp"
#include "core/utils/zvn_printf.hpp"

namespace WSnsRec {

namespace {

using ZVN::fPrintf;
using SD = WSnsDb::SENSOR_DATA;

// (state + 16) << 24: the magnet marker of val_dio (bit 28 for states 0-15).
int32_t magnet_dio(uint8_t state) { return int32_t((uint32_t(state) + 16u) << 24); }

struct Sums {
    int32_t x = 0, y = 0, z = 0;
};

template <int N>
Sums sum_samples(const int16_t (&x)[N], const int16_t (&y)[N], const int16_t (&z)[N], uint8_t n) {
    Sums s;
    for (int i = 0; i < std::min<int>(n, N); i++) {
        s.x += x[i];
        s.y += y[i];
        s.z += z[i];
    }
    return s;
}

// Means in G of n samples in mG; none without samples.
void set_means(SD& d, const Sums& s, uint8_t n) {
    if (n == 0) return;
    const double k = double(n) * 1000.0;
    d.value = s.x / k;
    d.value1 = s.y / k;
    d.value2 = s.z / k;
}

void trace_ex(ZVN::IStreamOut& tr, const ZVNFMT::ZvnPacketJov& p) {
    fPrintf(tr, ":EX(%d,%d,%d)", p.u8data_kind, p.u8info2, p.u8info2);
}

bool fill_zorvane(const ZVNFMT::ZvnPacketZorvane& p, SD& d, ZVN::IStreamOut& tr) {
    fPrintf(tr, "App_Zorvane:DI1..4=%x:%x", p.u8di_state, p.u8di_changed);
    d.pkt_seq = p.u16timestamp;
    d.pkt_type = PKT_TYPE_ZORVANE;
    const uint32_t di = p.u8di_state & 0x0Fu;
    d.value = double(di);
    d.val_dio = int32_t(di | ((p.u8di_state & 0x80u) ? 0x80000000u : 0u));
    d.val_aux = p.u8di_changed;
    d.val_vcc_mv = p.u16vcc;
    auto present = [&](int k) { return (p.u8adc_mask & (1u << k)) != 0; };
    if (present(0)) {
        d.value1 = p.u16adc[0] / 1000.0;
        d.val_adc1_mv = p.u16adc[0];
    }
    if (present(1)) d.value2 = p.u16adc[1] / 1000.0;
    if (present(3)) {
        d.value3 = p.u16adc[3] / 1000.0;
        d.val_adc2_mv = p.u16adc[3];
    } else if (present(2)) {
        d.value3 = p.u16adc[2] / 1000.0;
    }
    return true;
}

bool fill_quell(const ZVNFMT::ZvnPacketAppQuell& p, SD& d, ZVN::IStreamOut& tr) {
    // Word 0 holds the port states, word 1 the change mask.
    fPrintf(tr, "App_Quell:DI1..X=%2x:%2x", p.u16word[0], p.u16word[1]);
    d.pkt_seq = p.u16timestamp;
    d.pkt_type = PKT_TYPE_APPQUELL;
    d.value = double(p.u16word[0]);
    d.val_dio = p.u16word[0];
    d.val_aux = p.u16word[1];
    return true;
}

// Board bits of the present masks.
constexpr uint32_t HAS_ADC = 0x2, HAS_MAG = 0x4, HAS_SAMPLES = 0x8;
constexpr uint32_t AMB_HAS_LUX = 0x8;

void fill_board(const ZVNFMT::ZvnPacketJov& p, int board, SD& d, ZVN::IStreamOut& tr) {
    switch (board) {
    case ZVNFMT::E_JOV_PCB_MAG: {
        ZVNFMT::JovMag r;
        p >> r;
        fPrintf(tr, ":MAG:STAT=%d", r.u8mag);
        d.value = double(r.u8mag & 3);
        d.val_dio = magnet_dio(r.u8mag);
        break;
    }
    case ZVNFMT::E_JOV_PCB_AMB: {
        ZVNFMT::JovAmb r;
        p >> r;
        fPrintf(tr, ":AMB_JOV");
        trace_ex(tr, p);
        // Temperature and humidity come in hundredths.
        d.value = r.i16temp / 100.0;
        d.value1 = std::min<uint32_t>(r.u16hum, 10000) / 100.0;
        if (r.u32present & AMB_HAS_LUX) d.value2 = double(r.u32lux);
        break;
    }
    case ZVNFMT::E_JOV_PCB_DUZ: {
        ZVNFMT::JovDuz r;
        p >> r;
        const Sums s = sum_samples(r.i16x, r.i16y, r.i16z, r.u8samples);
        fPrintf(tr, "JOV_DUZ:SAMPLES=%d:SR=%d:(%d,%d,%d)", r.u8samples, r.u8rate, int(s.x), int(s.y), int(s.z));
        set_means(d, s, r.u8samples);
        break;
    }
    case ZVNFMT::E_JOV_PCB_YUL: {
        ZVNFMT::ZvnYUL r;
        p >> r;
        fPrintf(tr, ":YUL");
        trace_ex(tr, p);
        if (r.u32present & HAS_SAMPLES) {
            const Sums s = sum_samples(r.i16x, r.i16y, r.i16z, r.u8samples);
            fPrintf(tr, ":(%d,%d,%d)", int(s.x >> 3), int(s.y >> 3), int(s.z >> 3));
            set_means(d, s, r.u8samples);
        }
        if (r.u32present & HAS_ADC) d.val_adc1_mv = r.u16adc;
        if (r.u32present & HAS_MAG) d.val_dio = magnet_dio(r.u8mag);
        break;
    }
    case ZVNFMT::E_JOV_PCB_NESK: {
        ZVNFMT::ZvnNESK r;
        p >> r;
        fPrintf(tr, ":NESK");
        trace_ex(tr, p);
        d.value = r.i16temp / 100.0;
        d.value1 = std::min<uint32_t>(r.u16hum, 10000) / 100.0;
        if (r.u32present & HAS_MAG) d.val_dio = magnet_dio(r.u8mag);
        if (r.u32present & HAS_ADC) d.val_adc1_mv = r.u16adc;
        break;
    }
    default: break;
    }
}

// The board a packet's board byte stands for, 0 when it is not recorded:
// with bit 7 set ids 1-3, with it clear ids 5 and 6.
int recorded_board(const ZVNFMT::ZvnPacketJov& p) {
    if (p.u8evt_pkt) {
        static constexpr int MAP[4] = {1, 2, 3, 128};
        if (p.u8pcb < 1 || p.u8pcb > 4) return 0;
        const int b = MAP[p.u8pcb - 1];
        return b <= 3 ? b : 0;
    }
    return p.u8pcb == ZVNFMT::E_JOV_PCB_YUL || p.u8pcb == ZVNFMT::E_JOV_PCB_NESK ? p.u8pcb : 0;
}

bool fill_jov(const ZVNFMT::ZvnPacketJov& p, SD& d, ZVN::IStreamOut& tr) {
    fPrintf(tr, ":Lq=%d:Ad=%08X:JOV=%d:ID=%d", p.u8lqi, unsigned(p.u32addr_src), p.u8pcb, p.u8id_src);
    const int board = recorded_board(p);
    if (!board) return false;
    d.pkt_seq = p.u16seq;
    d.pkt_type = board;
    d.val_vcc_mv = p.u16volt;
    fill_board(p, board, d, tr);
    if (p.u8evt_flag) {
        d.ev_src = p.u8evt_src;
        d.ev_id = p.u8evt_id;
        d.ev_param = int32_t(p.u32evt_param);
        if (!(p.u8evt_src == 0xFF && p.u8evt_id == 0xFF)) fPrintf(tr, ":EVENT=%d", p.u8evt_id);
    }
    return true;
}

} // namespace

bool fill_record(const ZVNFMT::ZvnPacket* pkt, SD& d, ZVN::IStreamOut& trace) {
    if (!pkt) return false;
    d.sid = int32_t(pkt->u32addr_src);
    d.lid = pkt->u8id_src;
    d.lqi = pkt->u8lqi;
    switch (pkt->get_type()) {
    case ZVNFMT::E_PKT_ZORVANE: return fill_zorvane(static_cast<const ZVNFMT::ZvnPacketZorvane&>(*pkt), d, trace);
    case ZVNFMT::E_PKT_APPQUELL: return fill_quell(static_cast<const ZVNFMT::ZvnPacketAppQuell&>(*pkt), d, trace);
    case ZVNFMT::E_PKT_JOV: return fill_jov(static_cast<const ZVNFMT::ZvnPacketJov&>(*pkt), d, trace);
    default: return false;
    }
}

// ---- commit schedule

CommitSchedule::Stored CommitSchedule::store(WSnsDb& db, SD& d) {
    WSnsDb::stamp(d);
    if (_held || _waiting) {
        // A row the table refuses is refused now, as always (that writes nothing).
        if (!WSnsDb::complete(d)) return db.sensor_data_add(d) ? Stored::REFUSED : Stored::NOW;
        if (!_unsaved.full()) {
            _unsaved._push(d); // behind the rows that wait
            _waiting++;
            return Stored::NOW;
        }
        _drain(db, KEEP_ROWS);
    }
    return _store(db, d);
}

CommitSchedule::Stored CommitSchedule::_store(WSnsDb& db, SD& d) {
    // A transaction that holds all the rows that can be kept is committed early.
    if (!_full && _tr && _unsaved.full()) restart(db);
    if (_full) {
        _keep(d);
        return Stored::KEPT;
    }
    const uint32_t full_before = db.full_failures();
    if (!db.sensor_data_add(d)) {
        if (!_tr) return Stored::NOW;
        if (_unsaved.full()) _untracked++; // the early commit failed too
        else _unsaved._push(d);
        return Stored::NOW;
    }
    if (db.full_failures() == full_before) return Stored::REFUSED;
    _stop_writing(db);
    _keep(d);
    return Stored::KEPT;
}

void CommitSchedule::_keep(const SD& d) {
    if (_unsaved.full()) {
        _unsaved._drop_front();
        _dropped++;
    }
    _unsaved._push(d);
}

void CommitSchedule::_stop_writing(WSnsDb& db) {
    // Rolled back (SQLite may have done so already): its rows go in again
    // with the kept ones.
    _tr.reset();
    _dropped += _untracked;
    _untracked = 0;
    _waiting = 0; // they wait with the kept ones
    _held = false;
    _full = true;
    db.set_quiet_when_full(true);
}

void CommitSchedule::_begin(WSnsDb& db) {
    if (!db.db()) return;
    try {
        _tr = std::make_unique<SQLite::Transaction>(*db.db());
    } catch (const std::exception& e) {
        db.on_exception(e); // autocommit until the next try
    }
}

void CommitSchedule::_drain(WSnsDb& db, int rows) {
    const uint32_t full_before = db.full_failures();
    for (; _waiting && rows > 0; rows--) {
        SD& d = _unsaved._at(_unsaved.count() - _waiting); // the oldest waiting row
        if (db.sensor_data_add(d) && db.full_failures() != full_before) {
            _stop_writing(db); // every row kept, in order
            return;
        }
        _waiting--;
        if (!_tr) _unsaved._drop_front(); // committed, or refused and told
    }
}

bool CommitSchedule::_store_kept(WSnsDb& db) {
    if (!db.db()) return false;
    const uint32_t full_before = db.full_failures();
    uint32_t stored = 0;
    try {
        SQLite::Transaction t(*db.db());
        for (int i = 0; i < _unsaved.count(); i++) {
            SD row = _unsaved._at(i);
            // A row refused for another reason is printed and left out.
            if (!db.sensor_data_add(row)) stored++;
            if (db.full_failures() != full_before) return false;
        }
        // Node rows of new serials went with the rolled-back transaction.
        db.sensor_node_check();
        if (db.full_failures() != full_before || !db.commit(t)) return false;
    } catch (const std::exception& e) {
        db.on_exception(e);
        return false;
    }
    _late = Late{stored, _dropped};
    db.report(late_words(*_late, ZVN::g_lang).c_str());
    _unsaved.clear();
    _full = false;
    _dropped = 0;
    db.set_quiet_when_full(false);
    return true;
}

std::string CommitSchedule::full_words(int lang) const {
    if (!_full) return {};
    const std::string kept = std::to_string(_unsaved.count());
    return (lang == 1 ? "Recording stopped: disk full. " + kept + " rows kept, stored when space returns."
                      : "記録停止: ディスクがいっぱいです。" + kept + " 件を保持し、空きができたら保存します。") +
           dropped_words(lang);
}

std::string CommitSchedule::lost_words(int lang) const {
    if (!_full) return {};
    const std::string kept = std::to_string(_unsaved.count());
    return (lang == 1 ? kept + " rows not stored: the disk is full."
                      : kept + " 件を保存できませんでした: ディスクがいっぱいです。") +
           dropped_words(lang);
}

std::string CommitSchedule::dropped_words(int lang) const {
    if (!_dropped) return {};
    // Appended in steps: a literal + temporary string trips -Wrestrict in
    // some compilers' release builds.
    std::string w = lang == 1 ? " " : "古い ";
    w += std::to_string(_dropped);
    w += lang == 1 ? " oldest dropped." : " 件は破棄しました。";
    return w;
}

std::string CommitSchedule::late_words(const Late& l, int lang) {
    const std::string stored = std::to_string(l.stored), dropped = std::to_string(l.dropped);
    if (lang == 1)
        return stored + " rows stored late once the disk had space" +
               (l.dropped ? ", " + dropped + " dropped while it was full." : ".");
    return "ディスクに空きができ、" + stored + " 件を遅れて保存しました。" +
           (l.dropped ? "いっぱいの間に " + dropped + " 件を破棄しました。" : "");
}

bool CommitSchedule::restart(WSnsDb& db) {
    // Every row goes into this commit; a checkpoint still running gives up
    // its turn to start the log over when rows went in beside it.
    if (_waiting) {
        _drain(db, KEEP_ROWS);
        _held = false;
    }
    if (_full) {
        if (!_store_kept(db)) return false;
    } else if (_tr) {
        const uint32_t full_before = db.full_failures();
        if (!db.commit(*_tr)) {
            if (db.full_failures() != full_before) _stop_writing(db);
            return false; // else kept open: its rows go with the next commit
        }
        _tr.reset();
        _unsaved.clear();
        _untracked = 0;
    }
    _begin(db);
    _checkpoint_when_long(db); // the queue is empty here
    return true;
}

void CommitSchedule::_checkpoint_when_long(WSnsDb& db) {
    if (_held || _full || _waiting || !db.log_long()) return;
    _held = db.checkpoint_log();
    _held_since_ms = _now_ms;
}

bool CommitSchedule::tick(WSnsDb* db, uint32_t now_ms) {
    _now_ms = now_ms;
    if (db) {
        if (_held) _held = db->checkpoint_running() && now_ms - _held_since_ms < HOLD_S * 1000;
        if (!_held) _drain(*db, DRAIN_ROWS);
        // Without a transaction every row is a commit of its own: the log
        // is checkpointed as it grows long (or when a long one was left).
        if (!_tr) _checkpoint_when_long(*db);
    }
    const uint32_t s = now_ms / 1000;
    if (s == _last_s) return false;
    _last_s = s;
    if (s % 10 == 1 && db) restart(*db);
    return true;
}

void CommitSchedule::finish(WSnsDb* db) {
    if (db) _drain(*db, KEEP_ROWS);
    _held = false;
    if (db && _full) _store_kept(*db);
    if (_tr && db) {
        const uint32_t full_before = db->full_failures();
        // A commit the full disk refused: its rows are lost as the kept ones are.
        if (!db->commit(*_tr) && db->full_failures() != full_before) _stop_writing(*db);
    }
    _tr.reset();
    if (db && _full) {
        db->report(lost_words(ZVN::g_lang).c_str());
        db->set_quiet_when_full(false);
    }
    _unsaved.clear();
    _untracked = 0;
    _waiting = 0;
    _full = false;
    _dropped = 0;
}

} // namespace WSnsRec
