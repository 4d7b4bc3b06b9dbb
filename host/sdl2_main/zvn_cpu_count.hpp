#pragma once
// Processor counts used to size parallel builds.

namespace ZVNSYS {

// Parallel make jobs: the physical count when known (at most 16), else half
// the logical count, clamped to 1..16.
int Get_CPU_COUNT();
// The physical count found at start-up (0 = unknown).
int Get_Physical_CPU_COUNT();
void Set_Physical_CPU_COUNT(int n);
// Logical processors of this machine.
int Get_Logical_CPU_COUNT();

// The rule of Get_CPU_COUNT on given counts.
int _cpu_count_for_jobs(int physical, int logical);

} // namespace ZVNSYS
