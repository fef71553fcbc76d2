// Small allocations (16 to 256 bytes) through the small-block manager against
// the C runtime heap (malloc/free) in the same run, on one thread and on
// four at once. Each round allocates a batch of blocks of pseudo-random
// sizes, touches them and frees them in a shuffled order; the two sides run
// alternately, the best of five rounds counts, and the ratio of times
// ours / heap is printed (below 1: the small-block manager is faster). This
// is a benchmark, not a test: numbers under Wine are indicative only.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "bench_timer.h"
#include "qz_smallblock.h"

namespace {

constexpr int kBatch = 4096;
constexpr int kRepeats = 64;

struct Work {
  std::vector<size_t> sizes;
  std::vector<int> order;  // free order
  explicit Work(unsigned seed) : sizes(kBatch), order(kBatch) {
    uint32_t x = seed * 2654435761u + 1;
    for (int i = 0; i < kBatch; ++i) {
      x = x * 1664525u + 1013904223u;
      sizes[i] = 16 + (x >> 8) % 241;
      order[i] = i;
    }
    for (int i = kBatch - 1; i > 0; --i) {
      x = x * 1664525u + 1013904223u;
      std::swap(order[i], order[(x >> 8) % (i + 1)]);
    }
  }
};

template <class AllocFn, class FreeFn>
void RunBatch(const Work& w, std::vector<void*>& blocks, AllocFn alloc, FreeFn release) {
  for (int r = 0; r < kRepeats; ++r) {
    for (int i = 0; i < kBatch; ++i) {
      blocks[i] = alloc(w.sizes[i]);
      static_cast<volatile char*>(blocks[i])[0] = static_cast<char>(i);
    }
    for (int i = 0; i < kBatch; ++i) release(blocks[w.order[i]]);
  }
}

double Measure(int threads, QZ_MemoryMgr* mgr, bool ours) {
  const double start = bench::Seconds();
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([t, mgr, ours] {
      Work w(17 + t);
      std::vector<void*> blocks(kBatch);
      if (ours)
        RunBatch(w, blocks, [mgr](size_t n) { return mgr->Alloc(n, 0); },
                 [mgr](void* p) { mgr->Free(p, 0); });
      else
        RunBatch(w, blocks, [](size_t n) { return std::malloc(n); },
                 [](void* p) { std::free(p); });
    });
  }
  for (std::thread& th : pool) th.join();
  return (bench::Seconds() - start) * 1e9 / (double(threads) * kBatch * kRepeats);
}

}  // namespace

int main() {
  QZ_MemoryMgr* mgr = QZ_CreateSmallBlockMemoryMgr();
  if (!mgr) {
    std::printf("FAILED: no small-block manager\n");
    return 1;
  }
  std::printf("small allocations of 16-256 bytes, alloc + touch + free, ns per block\n");
  std::printf("%-12s %10s %10s %8s\n", "threads", "small", "heap", "ratio");
  for (int threads : {1, 4}) {
    double ours = 1e30, heap = 1e30;
    for (int round = 0; round < 5; ++round) {
      const double h = Measure(threads, mgr, false);
      const double o = Measure(threads, mgr, true);
      if (h < heap) heap = h;
      if (o < ours) ours = o;
    }
    std::printf("%-12d %10.1f %10.1f %8.2f\n", threads, ours, heap, ours / heap);
  }
  QZ_DestroyMemoryMgr(mgr);
  return 0;
}
