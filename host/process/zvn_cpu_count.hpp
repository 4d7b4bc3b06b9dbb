#pragma once
// Processor counts used to size parallel builds.
#include <string>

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

// Reads the lines the processor-count command prints: each line's decimal
// value is taken (trailing CR/LF ignored) until one lies in 1..128; the last
// value taken is the physical count (0 when no line came).
class CpuCountParser {
public:
    // False once a value in range was found (read no further lines).
    bool feed(const std::string& line);
    int value() const { return _value; }

private:
    int _value = 0;
    bool _done = false;
};

// The command that prints the highest "processor" number plus one.
extern const char* const CPU_COUNT_COMMAND;

} // namespace ZVNSYS
