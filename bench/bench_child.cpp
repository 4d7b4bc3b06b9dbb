// What starting an opener costs the thread that asks (the application
// pass): ZVN::shell_open_by_command with /bin/true as the opener, timed from
// the call to its return, against the bare posix_spawn of /bin/true with
// nothing arranged (the anchor), the two taking turns at going first. Arg:
// MiB of heap the program has grown by and touched (0, 1024): a start that
// copied the program would grow with it. Counters: ours and anchor (us a
// start, wall time), ratio; ours against the goal (under 5000 us, the
// longest pass's budget).
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>

#include "bench/anchor.hpp"
#include "host/zvn_file/zvn_opener.hpp"

extern char** environ;

namespace {

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_OpenerStart(benchmark::State& st) {
    const size_t grown = size_t(st.range(0)) << 20;
    std::unique_ptr<char[]> heap(grown ? new char[grown] : nullptr);
    if (grown) std::memset(heap.get(), 0x5A, grown);
    const char* argv[] = {"/bin/true", "/tmp/x.html", nullptr};
    double ours_s = 0, anchor_s = 0;
    bool started = true;
    const auto ours = [&] {
        const auto t0 = std::chrono::steady_clock::now();
        const ZVN::OpenResult r = ZVN::shell_open_by_command("/tmp/x.html", "/bin/true");
        const double d = seconds_since(t0);
        ours_s += d;
        st.SetIterationTime(d);
        started = started && !r.failed();
        // Ended and reaped before the next start, as the anchor's child is:
        // a child ending beside a start slows it.
        ZVN::_wait_for_openers();
    };
    const auto anchor = [&] {
        pid_t pid = -1;
        const auto t0 = std::chrono::steady_clock::now();
        const int e = posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char* const*>(argv), environ);
        anchor_s += seconds_since(t0);
        if (e == 0) waitpid(pid, nullptr, 0);
        started = started && e == 0;
    };
    for (auto _ : st) zvnbench::in_turns(st, ours, anchor);
    if (!started) return st.SkipWithError("a start failed");
    const double n = double(st.iterations());
    zvnbench::put_anchor(st, ours_s / n * 1e6, anchor_s / n * 1e6);
    zvnbench::put_goal(st, ours_s / n * 1e6, 5000);
    zvnbench::set_label(st, "us a start",
                        "opener start on the asking thread, heap grown by " + std::to_string(st.range(0)) +
                            " MiB; anchor: bare posix_spawn of the same program");
    benchmark::DoNotOptimize(heap.get());
}
BENCHMARK(BM_OpenerStart)->Arg(0)->Arg(1024)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
