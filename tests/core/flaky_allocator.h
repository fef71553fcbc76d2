// A test allocator record that counts live blocks and fails chosen requests.
//
// Classes in this file:
//   FlakyAllocator  QZ_Allocator over the C heap; fails request number failAt
//                   (1-based, 0 = never) and every request of failSize bytes
#ifndef QZ_TESTS_FLAKY_ALLOCATOR_H
#define QZ_TESTS_FLAKY_ALLOCATOR_H

#include <cstdlib>

#include "qz_memory.h"

struct FlakyAllocator {
  QZ_Allocator base;
  int requests = 0;  // Alloc and Realloc calls, failed ones included
  int failAt = 0;
  size_t failSize = 0;
  int live = 0;  // blocks allocated and not yet freed

  FlakyAllocator() {
    base.AllocDebug = [](QZ_Allocator* a, size_t n, const char*, int) { return a->Alloc(a, n); };
    base.Alloc = [](QZ_Allocator* a, size_t n) -> void* {
      FlakyAllocator* f = From(a);
      if (f->Fails(n)) return nullptr;
      ++f->live;
      return std::malloc(n);
    };
    base.ReallocDebug = [](QZ_Allocator* a, void* p, size_t n, const char*, int) {
      return a->Realloc(a, p, n);
    };
    base.Realloc = [](QZ_Allocator* a, void* p, size_t n) -> void* {
      return From(a)->Fails(n) ? nullptr : std::realloc(p, n);
    };
    base.Free = [](QZ_Allocator* a, void* p) {
      --From(a)->live;
      std::free(p);
    };
  }
  FlakyAllocator(const FlakyAllocator&) = delete;
  FlakyAllocator& operator=(const FlakyAllocator&) = delete;

  QZ_Allocator* get() { return &base; }
  void FailNext() { failAt = requests + 1; }

 private:
  static FlakyAllocator* From(QZ_Allocator* a) { return reinterpret_cast<FlakyAllocator*>(a); }
  bool Fails(size_t n) { return ++requests == failAt || (failSize && n == failSize); }
};

#endif  // QZ_TESTS_FLAKY_ALLOCATOR_H
