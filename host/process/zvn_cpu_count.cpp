/*
 * Chooses the number of parallel jobs from the stored physical processor count or, without one,
 * from the logical count, and parses the output that supplies the physical count.
 */
#include "host/process/zvn_cpu_count.hpp"

#include <atomic>
#include <cstdlib>
#include <thread>

namespace ZVNSYS {

namespace {
std::atomic<int> s_physical{0};
}

const char* const CPU_COUNT_COMMAND =
    "awk '/^processor/ { if (CPU<$3) CPU=$3 } END{print (CPU+1)}' < /proc/cpuinfo";

int _cpu_count_for_jobs(int physical, int logical) {
    if (physical > 0) return physical > 16 ? 16 : physical;
    // 8 logical processors give 4 jobs; 1, or 0 for an unknown count, gives 1.
    int n = logical / 2;
    if (n < 1) return 1;
    return n > 16 ? 16 : n;
}

int Get_CPU_COUNT() { return _cpu_count_for_jobs(s_physical.load(), Get_Logical_CPU_COUNT()); }
int Get_Physical_CPU_COUNT() { return s_physical.load(); }
void Set_Physical_CPU_COUNT(int n) { s_physical = n < 0 ? 0 : n; }
// The online processors, as SDL counts them.
int Get_Logical_CPU_COUNT() { return int(std::thread::hardware_concurrency()); }

bool CpuCountParser::feed(const std::string& line) {
    if (_done) return false;
    std::string s = line;
    for (int i = 0; i < 2 && !s.empty() && (s.back() == '\r' || s.back() == '\n'); i++) s.pop_back();
    long v = std::strtol(s.c_str(), nullptr, 10);
    // Text without a leading number also gives 0, which is out of range, so reading goes on.
    if (v < 0 || v > 0x7FFFFFFF) v = 0;
    _value = int(v);
    if (_value >= 1 && _value <= 128) _done = true;
    return !_done;
}

} // namespace ZVNSYS
