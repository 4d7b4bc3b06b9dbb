/*
 * Runs one cached FFTW plan per supported length over a single pair of buffers the object owns, so
 * a result lasts only until the next forward().
 */
#include "apps/graph/yul_fft.hpp"

#include <fftw3.h>

namespace {

// Slot of a length in _plans; -1 makes forward() return null before any plan is touched.
int plan_index(int n) {
    switch (n) {
    case 64: return 0;
    case 128: return 1;
    case 256: return 2;
    default: return -1;
    }
}

} // namespace

YulFft::YulFft()
    : _in(reinterpret_cast<std::complex<double>*>(fftw_malloc(sizeof(fftw_complex) * NMAX))),
      _out(reinterpret_cast<std::complex<double>*>(fftw_malloc(sizeof(fftw_complex) * NMAX))) {
    for (int i = 0; i < NMAX; i++) _in[i] = _out[i] = 0.0;
}

YulFft::~YulFft() {
    // Slots of lengths never transformed are still null and are skipped.
    for (void* p : _plans)
        if (p) fftw_destroy_plan(static_cast<fftw_plan>(p));
    fftw_free(_in);
    fftw_free(_out);
}

const std::complex<double>* YulFft::forward(int n) {
    const int i = plan_index(n);
    if (i < 0) return nullptr;
    if (!_plans[i]) {
        // FFTW_ESTIMATE leaves the buffers alone while planning.
        _plans[i] = fftw_plan_dft_1d(n, reinterpret_cast<fftw_complex*>(_in), reinterpret_cast<fftw_complex*>(_out),
                                     FFTW_FORWARD, FFTW_ESTIMATE);
        if (!_plans[i]) return nullptr;
    }
    fftw_execute(static_cast<fftw_plan>(_plans[i]));
    return _out;
}
