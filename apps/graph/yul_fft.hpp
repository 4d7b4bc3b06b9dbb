#pragma once
// Forward FFT of complex doubles on the lengths 64, 128 and 256, through
// FFTW: the buffers are allocated once, each length's plan made the first
// time it is used and reused afterwards. Unnormalised: X[k] = sum x[n]
// e^(-2 pi i k n / N); the caller scales.
#include <complex>

class YulFft {
public:
    static constexpr int NMAX = 256;

    YulFft();
    ~YulFft();
    YulFft(const YulFft&) = delete;
    YulFft& operator=(const YulFft&) = delete;

    // The input buffer (NMAX values).
    std::complex<double>* in() { return _in; }
    // Transforms the first n inputs (n = 64, 128 or 256) into the work
    // buffer and returns it; null for another n.
    const std::complex<double>* forward(int n);

private:
    std::complex<double>* _in;
    std::complex<double>* _out;
    void* _plans[3] = {};
};
