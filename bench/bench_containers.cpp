// Times the core containers against the standard library doing the same
// work in the same run, and prints nanoseconds per operation and the ratio
// ours / std (below 1: ours is faster):
// - CQZ_PointerMap and CQZ_TextMap against std::unordered_map: insert, find
//   and remove of 10^4, 10^5 and 10^6 keys (shuffled 16-byte aligned
//   addresses, and texts "item-<number>"). The chained maps stop growing at
//   16384 buckets by design, so past about 10^4 keys their chains lengthen
//   (under 1 key a bucket at 10^4, 6 at 10^5, 61 at 10^6) while
//   unordered_map keeps about one; ours and std run in turn, best of the
//   rounds;
// - CQZ_CompactTextMap (linear by design) for 10^3 and 10^4 text keys;
// - CQZ_SortedUInt32Map against std::map: ascending and random settings;
// - CQZ_SegmentedArray::Add against std::deque::emplace_back, and indexed
//   reads, for 10^6 and 10^7 units of 16 bytes.
// This is a benchmark, not a test: numbers under Wine are indicative only.
#include <algorithm>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench_timer.h"
#include "qz_containers.h"

namespace {

volatile uintptr_t g_sink = 0;  // keeps the optimiser from dropping the work

void Row(const char* what, long long n, const char* ours, double oursNs, const char* theirs,
         double theirsNs) {
  std::printf("%-22s %9lld  %-20s %8.1f ns  %-20s %8.1f ns  ratio %6.2f\n", what, n, ours, oursNs,
              theirs, theirsNs, oursNs / theirsNs);
}

int RunsFor(long long n) { return n >= 1000000 ? 2 : 5; }

// Insert, find and remove of every key, ours and std in turn (best of the
// rounds). Find runs twice: in the order of insertion and in another order
// (a lookup rarely follows the insertion order; std's nodes then no longer
// sit in the order they are read). Ours and Std wrap a fresh container each.
template <class Ours, class Std, class Key>
void MapRows(const char* label, const char* oursName, const char* stdName,
             const std::vector<Key>& keys, std::mt19937& rng) {
  const long long n = static_cast<long long>(keys.size());
  const int runs = RunsFor(n);
  std::vector<Key> shuffled(keys);
  std::shuffle(shuffled.begin(), shuffled.end(), rng);
  std::unique_ptr<Ours> ours;
  std::unique_ptr<Std> theirs;
  const auto fresh = [&](bool forOurs) {
    if (forOurs)
      ours.reset(new Ours);
    else
      theirs.reset(new Std);
  };
  const auto fill = [&](bool forOurs) {
    fresh(forOurs);
    for (size_t i = 0; i < keys.size(); ++i) {
      if (forOurs)
        ours->Set(keys[i], i);
      else
        theirs->Set(keys[i], i);
    }
  };
  char what[64];
  std::snprintf(what, sizeof what, "%s insert", label);
  bench::Pair t = bench::Alternate(
      runs, n, fresh, [&] { for (size_t i = 0; i < keys.size(); ++i) ours->Set(keys[i], i); },
      [&] { for (size_t i = 0; i < keys.size(); ++i) theirs->Set(keys[i], i); });
  Row(what, n, oursName, t.ours, stdName, t.theirs);

  fill(true);
  fill(false);
  for (int order = 0; order < 2; ++order) {
    const std::vector<Key>& probe = order ? shuffled : keys;
    std::snprintf(what, sizeof what, order ? "%s find, other order" : "%s find", label);
    t = bench::Alternate(
        runs, n, [&] { for (const Key& k : probe) g_sink += ours->Find(k); },
        [&] { for (const Key& k : probe) g_sink += theirs->Find(k); });
    Row(what, n, oursName, t.ours, stdName, t.theirs);
  }

  std::snprintf(what, sizeof what, "%s remove", label);
  t = bench::Alternate(
      runs, n, fill, [&] { for (const Key& k : keys) g_sink += ours->Remove(k); },
      [&] { for (const Key& k : keys) g_sink += theirs->Remove(k); });
  Row(what, n, oursName, t.ours, stdName, t.theirs);
}

// The containers behind one small face each.
struct OursPointer {
  CQZ_PointerMap map{64};
  void Set(void* k, size_t v) { *map.Slot(k) = reinterpret_cast<void*>(v); }
  uintptr_t Find(void* k) const { return reinterpret_cast<uintptr_t>(map.ValueOf(k)); }
  bool Remove(void* k) { return map.Remove(k); }
};
struct StdPointer {
  std::unordered_map<void*, void*> map;
  void Set(void* k, size_t v) { map[k] = reinterpret_cast<void*>(v); }
  uintptr_t Find(void* k) const {
    const auto it = map.find(k);
    return it == map.end() ? 0 : reinterpret_cast<uintptr_t>(it->second);
  }
  bool Remove(void* k) { return map.erase(k) != 0; }
};

CQZ_ByteSpan Span(const std::string& s) { return CQZ_ByteSpan{s.data(), int32_t(s.size())}; }

// Find and Remove read alike on both text-keyed maps.
template <class Map>
struct OursTextKeyed {
  template <class... Args>
  explicit OursTextKeyed(Args... args) : map(args...) {}
  Map map;
  uintptr_t Find(const std::string& k) const {
    void* v = nullptr;
    map.Find(Span(k), v);
    return reinterpret_cast<uintptr_t>(v);
  }
  bool Remove(const std::string& k) { return map.Remove(Span(k)); }
};
struct OursText : OursTextKeyed<CQZ_TextMap> {
  OursText() : OursTextKeyed(64) {}  // nodes per block
  void Set(const std::string& k, size_t v) { *map.Slot(Span(k)) = reinterpret_cast<void*>(v); }
};
struct OursCompact : OursTextKeyed<CQZ_CompactTextMap> {
  void Set(const std::string& k, size_t v) { map.Set(Span(k), reinterpret_cast<void*>(v)); }
};
struct StdText {
  std::unordered_map<std::string, void*> map;
  void Set(const std::string& k, size_t v) { map[k] = reinterpret_cast<void*>(v); }
  uintptr_t Find(const std::string& k) const {
    const auto it = map.find(k);
    return it == map.end() ? 0 : reinterpret_cast<uintptr_t>(it->second);
  }
  bool Remove(const std::string& k) { return map.erase(k) != 0; }
};

std::vector<void*> PointerKeys(size_t n, std::mt19937& rng) {
  std::vector<void*> keys(n);
  for (size_t i = 0; i < n; ++i) keys[i] = reinterpret_cast<void*>(0x1d2f0000000ull + i * 16);
  std::shuffle(keys.begin(), keys.end(), rng);
  return keys;
}

std::vector<std::string> TextKeys(size_t n, std::mt19937& rng) {
  std::vector<std::string> keys(n);
  for (size_t i = 0; i < n; ++i) keys[i] = "item-" + std::to_string(i);
  std::shuffle(keys.begin(), keys.end(), rng);
  return keys;
}

void SortedRows(size_t n, std::mt19937& rng) {
  std::vector<uint32_t> ascending(n), random(n);
  for (size_t i = 0; i < n; ++i) ascending[i] = uint32_t(i * 3);
  for (uint32_t& k : random) k = rng();
  for (int order = 0; order < 2; ++order) {
    const std::vector<uint32_t>& keys = order ? random : ascending;
    std::unique_ptr<CQZ_SortedUInt32Map> ours;
    std::unique_ptr<std::map<uint32_t, uint32_t>> theirs;
    const double oursNs = bench::BestOf(3, n, [&] { ours.reset(new CQZ_SortedUInt32Map); }, [&] {
      for (uint32_t k : keys) ours->Set(k, k);
    });
    const double stdNs =
        bench::BestOf(3, n, [&] { theirs.reset(new std::map<uint32_t, uint32_t>); }, [&] {
          for (uint32_t k : keys) (*theirs)[k] = k;
        });
    Row(order ? "sorted set random" : "sorted set ascending", n, "CQZ_SortedUInt32Map", oursNs,
        "std::map", stdNs);
    const double findOurs = bench::BestOf(3, n, [] {}, [&] {
      uint32_t v = 0;
      for (uint32_t k : keys) g_sink += ours->Find(k, v) + v;
    });
    const double findStd = bench::BestOf(3, n, [] {}, [&] {
      for (uint32_t k : keys) g_sink += theirs->find(k)->second;
    });
    Row(order ? "sorted find random" : "sorted find ascending", n, "CQZ_SortedUInt32Map", findOurs,
        "std::map", findStd);
  }
}

struct Unit16 {
  uint64_t a, b;
};

void SegmentedRows(long long n, int16_t segmentUnits, uint8_t indexSize) {
  char ours[32];
  std::snprintf(ours, sizeof ours, "segmented S%d K%d", segmentUnits, indexSize);
  std::unique_ptr<CQZ_SegmentedArray> array;
  std::unique_ptr<std::deque<Unit16>> deque;
  const int runs = RunsFor(n);
  const double addOurs = bench::BestOf(
      runs, n, [&] { array.reset(new CQZ_SegmentedArray(16, segmentUnits, indexSize)); }, [&] {
        for (long long i = 0; i < n; ++i) static_cast<Unit16*>(array->Add())->a = uint64_t(i);
      });
  const double addStd = bench::BestOf(runs, n, [&] { deque.reset(new std::deque<Unit16>); }, [&] {
    for (long long i = 0; i < n; ++i) deque->push_back(Unit16{uint64_t(i), 0});
  });
  Row("array add", n, ours, addOurs, "std::deque", addStd);
  const double readOurs = bench::BestOf(runs, n, [] {}, [&] {
    for (int32_t i = 0; i < int32_t(n); ++i) g_sink += static_cast<Unit16*>(array->GetAt(i))->a;
  });
  const double readStd = bench::BestOf(runs, n, [] {}, [&] {
    for (long long i = 0; i < n; ++i) g_sink += (*deque)[size_t(i)].a;
  });
  Row("array read by index", n, ours, readOurs, "std::deque", readStd);
}

}  // namespace

int main() {
  std::mt19937 rng(20240611);
  std::printf("%-22s %9s  %-20s %11s  %-20s %11s  %s\n", "operation", "n", "ours", "", "std", "",
              "ours/std");
  for (size_t n : {size_t(10000), size_t(100000), size_t(1000000)}) {
    MapRows<OursPointer, StdPointer>("pointer", "CQZ_PointerMap", "unordered_map",
                                     PointerKeys(n, rng), rng);
    MapRows<OursText, StdText>("text", "CQZ_TextMap", "unordered_map", TextKeys(n, rng), rng);
  }
  for (size_t n : {size_t(1000), size_t(10000)})
    MapRows<OursCompact, StdText>("compact text", "CQZ_CompactTextMap", "unordered_map",
                                  TextKeys(n, rng), rng);
  SortedRows(20000, rng);
  for (long long n : {1000000ll, 10000000ll}) {
    SegmentedRows(n, 16, 4);
    SegmentedRows(n, 1024, 64);
  }
  return 0;
}
