/*
 * Sizes parallel jobs from a stored physical processor count, or from the logical count while none
 * is stored.
 */
#include "host/sdl2_main/zvn_cpu_count.hpp"

#include <atomic>
#include <thread>

namespace ZVNSYS {

namespace {
std::atomic<int> s_physical{0};
}

int _cpu_count_for_jobs(int physical, int logical) {
    if (physical > 0) return physical > 16 ? 16 : physical;
    int n = logical / 2;
    // Logical counts of 0 (unknown) and 1 both halve to 0, so one job remains.
    if (n < 1) return 1;
    return n > 16 ? 16 : n;
}

int Get_CPU_COUNT() { return _cpu_count_for_jobs(s_physical.load(), Get_Logical_CPU_COUNT()); }
int Get_Physical_CPU_COUNT() { return s_physical.load(); }
void Set_Physical_CPU_COUNT(int n) { s_physical = n < 0 ? 0 : n; }
int Get_Logical_CPU_COUNT() { return int(std::thread::hardware_concurrency()); }

} // namespace ZVNSYS
