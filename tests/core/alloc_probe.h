// Test helpers that watch and steer the core library's allocations.
//
// Classes in this file:
//   AllocCounter  an extender on the current manager counting requests
//   TestHeap      a manager over the C heap, installed while it lives, whose
//                 requests can be made to fail
//   CountingAllocator  an allocator record that counts and can fail
#ifndef QZ_TESTS_ALLOC_PROBE_H
#define QZ_TESTS_ALLOC_PROBE_H

#include <cstdlib>
#include <vector>

#include "qz_memory.h"

// Counts the requests the installed manager sees while it lives.
class AllocCounter {
 public:
  AllocCounter() : m_mgr(QZMem_GetMgr()), m_previous(m_mgr->extender), m_outer(Current()) {
    m_mgr->SetExtender(&kTable);
    Current() = this;
  }
  ~AllocCounter() {
    Current() = m_outer;
    m_mgr->SetExtender(m_previous);
  }
  AllocCounter(const AllocCounter&) = delete;
  AllocCounter& operator=(const AllocCounter&) = delete;

  int allocs = 0;        // Alloc and AllocDebug calls, failed ones included
  int failedAllocs = 0;  // of those, the ones that returned null
  int reallocs = 0;
  int frees = 0;
  std::vector<size_t> sizes;  // sizes of the Alloc requests, in order

 private:
  static AllocCounter*& Current() {
    static AllocCounter* current = nullptr;
    return current;
  }
  static AllocCounter* From(QZ_MemoryMgr*) { return Current(); }
  static void OnAlloc(QZ_MemoryMgr* m, void* r, size_t size, int) {
    AllocCounter* c = From(m);
    ++c->allocs;
    if (!r) ++c->failedAllocs;
    c->sizes.push_back(size);
  }
  static void OnAllocDebug(QZ_MemoryMgr* m, void* r, size_t size, int f, const char*, int) {
    OnAlloc(m, r, size, f);
  }
  static void OnRealloc(QZ_MemoryMgr* m, void*, void*, size_t, int) { ++From(m)->reallocs; }
  static void OnReallocDebug(QZ_MemoryMgr* m, void*, void*, size_t, int, const char*, int) {
    ++From(m)->reallocs;
  }
  static void OnFree(QZ_MemoryMgr* m, void*, int) { ++From(m)->frees; }

  static inline QZ_MgrExtender kTable = {OnAlloc, OnAllocDebug, OnRealloc,
                                         OnReallocDebug, OnFree, nullptr};
  QZ_MemoryMgr* m_mgr;
  QZ_MgrExtender* m_previous;
  AllocCounter* m_outer;
};

// A manager over the C heap made with QZ_CreateMemoryMgr and installed for
// the helper's life. While failing is set every Alloc and Realloc returns null.
class TestHeap {
 public:
  TestHeap() {
    m_table = QZ_SystemMgr{Alloc,   AllocDebug, Realloc, ReallocDebug, nullptr,
                           nullptr, Free,       nullptr, nullptr,      this};
    m_mgr = QZ_CreateMemoryMgr(&m_table);
    QZMem_SetMgr(m_mgr);
  }
  ~TestHeap() {
    QZMem_ResetMgr();
    QZ_DestroyMemoryMgr(m_mgr);
  }
  TestHeap(const TestHeap&) = delete;
  TestHeap& operator=(const TestHeap&) = delete;

  QZ_MemoryMgr* mgr() const { return m_mgr; }
  bool failing = false;
  int allocCalls = 0;
  int freeCalls = 0;

 private:
  static TestHeap* From(QZ_SystemMgr* t) { return static_cast<TestHeap*>(t->user); }
  static void* Alloc(QZ_SystemMgr* t, size_t size, int) {
    ++From(t)->allocCalls;
    return From(t)->failing ? nullptr : std::malloc(size);
  }
  static void* AllocDebug(QZ_SystemMgr* t, size_t size, int f, const char*, int) {
    return Alloc(t, size, f);
  }
  static void* Realloc(QZ_SystemMgr* t, void* p, size_t size, int) {
    return From(t)->failing ? nullptr : std::realloc(p, size);
  }
  static void* ReallocDebug(QZ_SystemMgr* t, void* p, size_t size, int f, const char*, int) {
    return Realloc(t, p, size, f);
  }
  static void Free(QZ_SystemMgr* t, void* p, int) {
    ++From(t)->freeCalls;
    std::free(p);
  }

  QZ_SystemMgr m_table;
  QZ_MemoryMgr* m_mgr;
};

// An allocator record over the C heap that counts its blocks and can be made
// to fail.
struct CountingAllocator {
  QZ_Allocator base;
  int allocs = 0;
  int frees = 0;
  int reallocs = 0;
  bool failing = false;
  static CountingAllocator* From(QZ_Allocator* a) { return reinterpret_cast<CountingAllocator*>(a); }
  CountingAllocator() {
    base.AllocDebug = [](QZ_Allocator* a, size_t n, const char*, int) { return a->Alloc(a, n); };
    base.Alloc = [](QZ_Allocator* a, size_t n) -> void* {
      if (From(a)->failing) return nullptr;
      ++From(a)->allocs;
      return std::malloc(n);
    };
    base.ReallocDebug = [](QZ_Allocator* a, void* p, size_t n, const char*, int) {
      return a->Realloc(a, p, n);
    };
    base.Realloc = [](QZ_Allocator* a, void* p, size_t n) -> void* {
      if (From(a)->failing) return nullptr;
      ++From(a)->reallocs;
      return std::realloc(p, n);
    };
    base.Free = [](QZ_Allocator* a, void* p) {
      ++From(a)->frees;
      std::free(p);
    };
  }
};

#endif  // QZ_TESTS_ALLOC_PROBE_H
