// The memory manager: size checks, failure rule, extender and handler,
// created managers, and CQZ_Object's allocation forms.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "alloc_probe.h"
#include "qz_memory.h"
#include "qz_texts.h"

namespace {

// Tests three layers by counting calls: the current memory manager, managers built from a function
// table, and the allocation forms of CQZ_Object. TestHeap makes its own manager the current one
// for a scope, so plain allocations inside that scope land in its table, while OomProbe and the
// request helpers act on whichever manager is current. The counters at file level are shared
// between tests, so a test that checks one first sets it back to zero. Order of declaration
// matters: a counter created after a setup allocation does not see it.
int g_oomCalls = 0;
// Counts globally and also through user when that is set, so FailureRule can keep a separate count
// for each case. After its answer of 0 the failed request still returns null.
int CountOom(QZ_MemoryMgr*, void* user) {
  ++g_oomCalls;
  if (user) ++*static_cast<int*>(user);
  return 0;
}

// Sets a counting out-of-memory handler on the current manager for a scope.
struct OomProbe {
  // Starts from zero each time, so a probe built inside a loop gives each case its own count.
  OomProbe() {
    g_oomCalls = 0;
    QZMem_GetMgr()->SetOOMHandler(CountOom, nullptr);
  }
  // Clears the handler on the manager that is current now, so the current manager must not change
  // while a probe is alive.
  ~OomProbe() { QZMem_GetMgr()->SetOOMHandler(nullptr, nullptr); }
};

TEST(MemoryManager, CheckSizeLimits) {
  // 2^62 makes the limit exact: (2^62 - 1) * 2 is 2^63 - 2 and passes, while 2^62 * 2 is 2^63, one
  // more than INT64_MAX, and fails. SIZE_MAX * 1 does not wrap, so that row tests the limit itself
  // and not only overflow.
  const size_t big = size_t(1) << 62;
  struct Case {
    size_t count, unit;
    int flags;
    bool passes;
    int handlerCalls;
  } cases[] = {
      {0, 16, 0, false, 0},      {16, 0, 0, false, 0},  // zero fails quietly
      {big - 1, 2, 0, true, 0},  {big, 2, 0, false, 1},  // product above 2^63 - 1
      {big, 2, 1, false, 0},                             // non-fatal: no handler
      {1, SIZE_MAX, 0, false, 1}, {SIZE_MAX, 1, 0, false, 1},
      {size_t(INT64_MAX), 1, 0, true, 0},
  };
  for (const Case& c : cases) {
    OomProbe probe;
    EXPECT_EQ(QZMem_CheckSize(c.count, c.unit, c.flags), c.passes) << c.count << " x " << c.unit;
    EXPECT_EQ(g_oomCalls, c.handlerCalls) << c.count << " x " << c.unit;
  }
}

TEST(MemoryManager, AllocRefusesWhatTheCheckRefuses) {
  OomProbe probe;
  AllocCounter counter;
  EXPECT_EQ(QZMem_Alloc(0, 16, 0), nullptr);
  EXPECT_EQ(QZMem_Alloc(16, 0, 0), nullptr);
  EXPECT_EQ(QZMem_Alloc(size_t(1) << 62, 2, 0), nullptr);
  // The pointer is no real block, so the size has to be refused before anything touches it. With a
  // 64-bit size_t, 2^62 * 4 wraps to 0, so the wrapped product alone would not show that the
  // request is huge.
  EXPECT_EQ(QZMem_Realloc(reinterpret_cast<void*>(16), size_t(1) << 62, 4, 1), nullptr);
  EXPECT_EQ(counter.allocs, 0);  // nothing reached the system table
  EXPECT_EQ(counter.reallocs, 0);
  // Only the oversized Alloc counts: the zero sizes fail quietly and the Realloc has flags bit 0
  // set.
  EXPECT_EQ(g_oomCalls, 1);
}

TEST(MemoryManager, ReallocOfNullAllocates) {
  AllocCounter counter;
  void* p = QZMem_Realloc(nullptr, 10, 1, 0);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(counter.allocs, 1);
  EXPECT_EQ(counter.reallocs, 0);
  ASSERT_EQ(counter.sizes.size(), 1u);
  EXPECT_EQ(counter.sizes[0], 10u);
  QZMem_Free(p, 0);
  EXPECT_EQ(counter.frees, 1);
  QZMem_Free(nullptr, 0);  // the extender is not told about null
  EXPECT_EQ(counter.frees, 1);
}

// The failure rule of each allocating operation: extender told with null,
// handler run unless flags bit 0, result null, old block intact.
TEST(MemoryManager, FailureRule) {
  TestHeap heap;
  // Allocated and filled before the heap starts failing and before the counter exists, so this
  // block is usable and is missing from the totals below.
  void* old = QZMem_Alloc(8, 1, 0);
  ASSERT_NE(old, nullptr);
  std::memcpy(old, "1234567", 8);
  heap.failing = true;
  AllocCounter counter;
  struct Case {
    const char* name;
    int flags;
    // The lambdas capture nothing and so convert to one plain function pointer type; the Alloc
    // rows ignore the old block.
    void* (*request)(void* old, int flags);
    int handlerCalls;
  } cases[] = {
      {"Alloc", 0, [](void*, int f) { return QZMem_Alloc(4, 4, f); }, 1},
      {"Alloc nonfatal", 1, [](void*, int f) { return QZMem_Alloc(4, 4, f); }, 0},
      {"AllocDebug", 0, [](void*, int f) { return QZMem_AllocDebug(4, 4, f, "f.cpp", 7); }, 1},
      {"AllocBytes", 0, [](void*, int f) { return QZMem_AllocBytes(16, f); }, 1},
      {"Realloc", 0, [](void* p, int f) { return QZMem_Realloc(p, 64, 1, f); }, 1},
      {"ReallocDebug nonfatal", 1,
       [](void* p, int f) { return QZMem_ReallocDebug(p, 64, 1, f, "f.cpp", 9); }, 0},
      {"ReallocBytes", 0, [](void* p, int f) { return QZMem_ReallocBytes(p, 64, f); }, 1},
  };
  for (const Case& c : cases) {
    int handled = 0;
    heap.mgr()->SetOOMHandler(CountOom, &handled);
    EXPECT_EQ(c.request(old, c.flags), nullptr) << c.name;
    EXPECT_EQ(handled, c.handlerCalls) << c.name;
  }
  // Each counted allocation was reported with a null result. The table has four Alloc rows and
  // three Realloc rows, which gives the totals of 4 and 3.
  EXPECT_EQ(counter.failedAllocs, counter.allocs);
  EXPECT_EQ(counter.allocs, 4);
  EXPECT_EQ(counter.reallocs, 3);
  EXPECT_STREQ(static_cast<char*>(old), "1234567");
  heap.failing = false;
  QZMem_Free(old, 0);
}

// OnFree comes before the block goes back to the system table.
TEST(MemoryManager, ExtenderSeesFreeBeforeTheSystem) {
  // Static because a lambda without captures, as a function table needs, can use only variables
  // with static storage. It therefore outlives the test body and is cleared before use.
  static std::vector<std::string> events;
  events.clear();
  static QZ_SystemMgr table = {
      [](QZ_SystemMgr*, size_t n, int) -> void* { events.push_back("alloc"); return std::malloc(n); },
      nullptr, nullptr, nullptr, nullptr, nullptr,
      [](QZ_SystemMgr*, void* p, int) { events.push_back("system free"); std::free(p); },
      nullptr, nullptr, nullptr};
  static QZ_MgrExtender ext = {
      [](QZ_MemoryMgr*, void* r, size_t, int) { events.push_back(r ? "on alloc" : "on null"); },
      nullptr, nullptr, nullptr,
      [](QZ_MemoryMgr*, void*, int) { events.push_back("on free"); },
      [](QZ_MemoryMgr*, intptr_t a, intptr_t b, intptr_t c) -> intptr_t { return a + b + c; }};
  QZ_MemoryMgr* m = QZ_CreateMemoryMgr(&table);
  ASSERT_NE(m, nullptr);
  events.clear();  // the record's own allocation
  m->SetExtender(&ext);
  void* p = m->Alloc(32, 0);
  m->Free(p, 0);
  // The extender hears of an allocation once the result is known, but of a free while the block
  // still exists.
  EXPECT_EQ(events, (std::vector<std::string>{"alloc", "on alloc", "on free", "system free"}));
  // The sum 1 + 2 + 3 shows that all three arguments reach the hook; with no extender the same
  // call answers 0.
  EXPECT_EQ(m->CallExtenderHook(1, 2, 3), 6);
  EXPECT_EQ(m->CallSystemHook1(1, 2, 3), 0);  // unset hooks answer 0
  m->SetExtender(nullptr);
  EXPECT_EQ(m->CallExtenderHook(1, 2, 3), 0);
  QZ_DestroyMemoryMgr(m);
}

TEST(MemoryManager, CreateInstallDestroy) {
  EXPECT_EQ(QZ_CreateMemoryMgr(nullptr), nullptr);
  QZ_MemoryMgr* original = QZMem_GetMgr();
  EXPECT_EQ(original->kind, QZMGR_KIND_DEFAULT);

  {
    TestHeap heap;
    QZ_MemoryMgr* m = heap.mgr();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(heap.allocCalls, 1);  // the record came from the table itself
    EXPECT_EQ(m->kind, QZMGR_KIND_CREATED);
    EXPECT_TRUE(m->freeOnDestroy);
    EXPECT_EQ(m->owner, m);
    EXPECT_EQ(QZMem_GetMgr(), m);
    EXPECT_EQ(QZ_GetDefaultAllocator(), &m->allocator);

    // The count goes from 1, the manager's record, to 2 for the text and 3 for the direct request.
    // The frees follow in the other order, the direct block first and then the text's buffer,
    // while this heap is still current.
    CQZ_ByteText text("through the test heap");  // library allocations follow the manager
    EXPECT_EQ(heap.allocCalls, 2);
    QZ_Allocator* a = QZ_GetDefaultAllocator();
    void* p = a->Alloc(a, 5);
    EXPECT_EQ(heap.allocCalls, 3);
    a->Free(a, p);
    EXPECT_EQ(heap.freeCalls, 1);
    text.Empty();
    EXPECT_EQ(heap.freeCalls, 2);
  }
  // The end of the scope must put back the manager that was current before it, or later tests
  // would allocate from a heap that is gone.
  EXPECT_EQ(QZMem_GetMgr(), original);

  // Destroying calls Hook2 first, then frees the record through the table.
  static std::vector<std::string> events;
  events.clear();
  static QZ_SystemMgr table = {
      [](QZ_SystemMgr*, size_t n, int) -> void* { return std::malloc(n); },
      nullptr, nullptr, nullptr, nullptr, nullptr,
      [](QZ_SystemMgr*, void* p, int) { events.push_back("free"); std::free(p); },
      nullptr,
      [](QZ_SystemMgr*, intptr_t, intptr_t, intptr_t) -> intptr_t {
        events.push_back("hook2");
        return 0;
      },
      nullptr};
  // The hook runs while the record still exists; the only free logged is that of the record, since
  // nothing else was allocated.
  QZ_DestroyMemoryMgr(QZ_CreateMemoryMgr(&table));
  EXPECT_EQ(events, (std::vector<std::string>{"hook2", "free"}));
  QZ_DestroyMemoryMgr(nullptr);
}

int g_constructed = 0;
int g_destroyed = 0;

// Its virtual functions give the object a vtable pointer, usually at its very start, so an
// allocator kept inside the object's own bytes would collide with it.
class Shape : public CQZ_Object {
 public:
  explicit Shape(int sides) : m_sides(sides) { ++g_constructed; }
  // Virtual so that a Square destroyed through a Shape pointer is torn down fully; it still counts
  // once, as only the base destructor counts.
  virtual ~Shape() { ++g_destroyed; }
  virtual int Sides() const { return m_sides; }

 private:
  int m_sides;
};

class Square : public Shape {
 public:
  Square() : Shape(4) {}
  // Differs from the stored 4, so an answer of 40 proves that the call went through the vtable.
  int Sides() const override { return 40; }
};

TEST(ObjectAllocation, AllocatorFormsKeepTheAllocatorInAHiddenHeader) {
  CountingAllocator alloc;
  g_constructed = g_destroyed = 0;
  Shape* s = new (&alloc.base) Square();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(alloc.allocs, 1);
  EXPECT_EQ(s->Sides(), 40);  // the vtable pointer was not overwritten
  EXPECT_EQ(CQZ_Object::GetStoredAllocator(s), &alloc.base);
  // Takes the allocator from the header, so the caller need not name it again; the block goes back
  // to where it came from.
  QZ_DestroyWithStoredAllocator(s);
  EXPECT_EQ(g_destroyed, 1);
  EXPECT_EQ(alloc.frees, 1);

  // A null allocator means the global manager, and is remembered as null.
  AllocCounter counter;
  Shape* g = new (static_cast<QZ_Allocator*>(nullptr), "file.cpp", 12) Shape(3);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(counter.allocs, 1);
  EXPECT_EQ(CQZ_Object::GetStoredAllocator(g), nullptr);
  // The remembered null sends the block back to the global manager, where the counter sees the
  // free.
  QZ_DestroyWithStoredAllocator(g);
  EXPECT_EQ(counter.frees, 1);
}

TEST(ObjectAllocation, FailedAllocationRunsNoConstructor) {
  g_constructed = 0;
  CountingAllocator alloc;
  alloc.failing = true;
  // A new expression tests for null before running the constructor only if its operator new is
  // declared non-throwing, so this test also guards that declaration.
  EXPECT_EQ(new (&alloc.base) Shape(5), nullptr);
  TestHeap heap;
  // Set after the heap has built its manager, whose record needs a working table. The plain forms
  // below then fail through the global manager.
  heap.failing = true;
  EXPECT_EQ(new Shape(5), nullptr);
  EXPECT_EQ(new ("file.cpp", 3) Shape(5), nullptr);
  EXPECT_EQ(g_constructed, 0);
}

TEST(ObjectAllocation, PlainFormsUseTheGlobalManager) {
  AllocCounter counter;
  g_destroyed = 0;
  Shape* s = new Shape(6);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(counter.sizes.size(), 1u);
  EXPECT_EQ(counter.sizes[0], sizeof(Shape));  // no header on the plain form
  delete s;
  EXPECT_EQ(g_destroyed, 1);
  EXPECT_EQ(counter.frees, 1);
  // The request may exceed 3 * sizeof(Shape), because the compiler may store an element count for
  // delete[] to run the destructors.
  Shape* arr = new Shape[3]{Shape(1), Shape(2), Shape(3)};
  ASSERT_NE(arr, nullptr);
  delete[] arr;
  EXPECT_EQ(counter.frees, 2);
}

}  // namespace
