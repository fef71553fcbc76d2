// Timing helpers of the benchmark programs.
//
// Classes in this file: Pair; Seconds(), BestOf(), Alternate() and Opaque().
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

// Best times of ours and of the reference, in nanoseconds per operation, the
// two run in turn rounds times so that a busy machine slows both alike.
// setup(forOurs) runs before every timed call, outside the timing.
struct Pair {
  double ours;
  double theirs;
};

template <class Setup, class Ours, class Theirs>
Pair Alternate(int rounds, long long operations, Setup setup, Ours ours, Theirs theirs) {
  Pair best = {1e30, 1e30};
  for (int round = 0; round < rounds; ++round) {
    for (int side = 0; side < 2; ++side) {
      // Who goes first changes every round.
      const bool oursNow = (side == 0) == (round % 2 == 0);
      setup(oursNow);
      const double start = Seconds();
      if (oursNow)
        ours();
      else
        theirs();
      const double elapsed = Seconds() - start;
      double& slot = oursNow ? best.ours : best.theirs;
      if (elapsed < slot) slot = elapsed;
    }
  }
  best.ours *= 1e9 / static_cast<double>(operations);
  best.theirs *= 1e9 / static_cast<double>(operations);
  return best;
}

template <class Ours, class Theirs>
Pair Alternate(int rounds, long long operations, Ours ours, Theirs theirs) {
  return Alternate(rounds, operations, [](bool) {}, ours, theirs);
}

// A value the optimiser cannot know at build time (lengths, counts).
inline int Opaque(int value) {
  static volatile int box;
  box = value;
  return box;
}

}  // namespace bench

#endif  // QZ_BENCH_TIMER_H
