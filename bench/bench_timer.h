// Timing helpers of the benchmark programs.
//
// Classes in this file: none; Seconds() and BestOf().
#ifndef QZ_BENCH_TIMER_H
#define QZ_BENCH_TIMER_H

#include <windows.h>

namespace bench {

inline double Seconds() {
  static const double tick = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return 1.0 / static_cast<double>(f.QuadPart);
  }();
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return static_cast<double>(t.QuadPart) * tick;
}

// The shortest of runs calls of body(), in nanoseconds per operation. setup()
// runs before each call, outside the timing.
template <class Setup, class Body>
double BestOf(int runs, long long operations, Setup setup, Body body) {
  double best = 1e30;
  for (int run = 0; run < runs; ++run) {
    setup();
    const double start = Seconds();
    body();
    const double elapsed = Seconds() - start;
    if (elapsed < best) best = elapsed;
  }
  return best * 1e9 / static_cast<double>(operations);
}

}  // namespace bench

#endif  // QZ_BENCH_TIMER_H
