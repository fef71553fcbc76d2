// Unit arrays, typed arrays and the segmented array: growth, limits,
// insertion and removal, self-appends, stable addresses, allocation failure
// and the index check that ends the process.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "alloc_probe.h"
#include "flaky_allocator.h"
#include "qz_containers.h"

namespace {

// Reads each unit through GetAt as an int32_t, so the array must hold units of at least four
// bytes. Being a copy, the result stays valid when the array later moves or frees its storage.
std::vector<int32_t> Contents(const CQZ_UnitArray& a) {
  std::vector<int32_t> v;
  for (int32_t i = 0; i < a.GetSize(); ++i) v.push_back(*static_cast<int32_t*>(a.GetAt(i)));
  return v;
}

// SetSize(0) frees the storage first, so the array grows from nothing on each call and the old
// data pointer and capacity no longer hold. Tests must read GetData or GetCapacity after this
// call. A failed ASSERT_TRUE returns from Fill alone; the calling test goes on with a partly
// filled array.
void Fill(CQZ_TypedArray<int32_t>& a, std::vector<int32_t> values) {
  ASSERT_TRUE(a.SetSize(0));
  for (int32_t v : values) ASSERT_TRUE(a.Add(v));
}

// The steps run in order on one array, so each expected capacity depends on the rows before it,
// and moving or adding a row changes the later ones. With size 6, capacity 6 and step 10, asking
// for 7 gives max(7, 6 + 10) = 16.
TEST(UnitArray, SetSizeFollowsTheGrowthRule) {
  struct Step {
    int32_t newSize, growStep;
    bool ok;
    int32_t size, capacity;
  } steps[] = {
      {3, -1, true, 3, 3},     // first allocation: exactly the size
      {4, -1, true, 4, 4},     // 3 + max(3 / 2, 1)
      {5, -1, true, 5, 6},     // 4 + 4 / 2
      {2, -1, true, 2, 6},     // shrinking keeps the storage
      {6, -1, true, 6, 6},     // within the capacity
      {7, 10, true, 7, 16},    // a stored step replaces the automatic one
      {17, -1, true, 17, 26},  // -1 keeps the step
      {30, 0, true, 30, 34},   // back to automatic: max(30, 26 + 17 / 2)
      {0, -1, true, 0, 0},     // 0 frees the storage
      {-1, -1, false, 0, 0},
  };
  CQZ_UnitArray a(4);
  for (const Step& s : steps) {
    EXPECT_EQ(a.SetSize(s.newSize, s.growStep), s.ok) << s.newSize;
    EXPECT_EQ(a.GetSize(), s.size) << s.newSize;
    EXPECT_EQ(a.GetCapacity(), s.capacity) << s.newSize;
    EXPECT_EQ(a.GetData() == nullptr, s.capacity == 0) << s.newSize;
  }
}

// Storage is kept when units leave, so the old values are still in memory when the size grows
// again. After RemoveAt(0, 3) only the 4 is left, and the two units that rejoin must read 0 and
// not what was stored there before.
TEST(UnitArray, UnitsBecomeZeroWhenTheyJoinAgain) {
  CQZ_TypedArray<int32_t> a;
  Fill(a, {1, 2, 3, 4});
  ASSERT_TRUE(a.SetSize(1));
  ASSERT_TRUE(a.SetSize(4));  // within the capacity
  EXPECT_EQ(Contents(a), (std::vector<int32_t>{1, 0, 0, 0}));
  Fill(a, {1, 2, 3, 4});
  ASSERT_TRUE(a.RemoveAt(0, 3));
  ASSERT_TRUE(a.SetSize(3));
  EXPECT_EQ(Contents(a), (std::vector<int32_t>{4, 0, 0}));
}

// The limit in units is 268435456 bytes divided by the unit size, rounded down: for 3-byte units
// that is 89478485. A unit size that is zero, negative or above the whole limit falls back to 4
// bytes, which gives 67108864 units.
TEST(UnitArray, SizeLimitIs256MegabytesOfUnits) {
  struct Case {
    int32_t unitSize, expectedUnit, maxSize;
  } cases[] = {
      {8, 8, 33554432}, {1, 1, 268435456}, {3, 3, 89478485},
      {268435456, 268435456, 1}, {268435457, 4, 67108864}, {0, 4, 67108864}, {-8, 4, 67108864},
  };
  for (const Case& c : cases) {
    CQZ_UnitArray a(c.unitSize);
    EXPECT_EQ(a.GetUnitSize(), c.expectedUnit) << c.unitSize;
    EXPECT_EQ(a.MaxSize(), c.maxSize) << c.unitSize;
  }
  // An invalid size empties the array and allocates nothing.
  CQZ_UnitArray a(8);
  ASSERT_TRUE(a.SetSize(5));
  // Created after SetSize(5), so that the array's own first allocation is not counted.
  AllocCounter counter;
  EXPECT_FALSE(a.SetSize(33554433));
  EXPECT_EQ(a.GetSize(), 0);
  EXPECT_EQ(a.GetCapacity(), 0);
  EXPECT_EQ(a.GetData(), nullptr);
  EXPECT_EQ(counter.allocs + counter.reallocs, 0);
  // The largest valid size takes exactly 256 MB.
  ASSERT_TRUE(a.SetSize(33554432));
  EXPECT_EQ(a.GetCapacity(), 33554432);
  // Touches the last unit, at byte offset 268435448, to show that the whole block is usable and
  // zeroed.
  EXPECT_EQ(*static_cast<uint64_t*>(a.GetAt(33554431)), 0u);
  // Growing near the limit never reserves past it.
  EXPECT_TRUE(a.SetSize(1));
  CQZ_UnitArray b(1 << 20);  // 256 units at most
  ASSERT_TRUE(b.SetSize(200));
  ASSERT_TRUE(b.SetSize(201));  // 200 + 100 would pass the limit
  EXPECT_EQ(b.GetCapacity(), 256);
}

// A range that reaches past the end is refused as a whole and not cut short: index 3 with count 2
// would end at 5 in an array of 4. For index 2 with INT32_MAX, a plain int32 sum would overflow,
// so the range check has to hold without it.
TEST(UnitArray, GetAtAndRemoveAtRanges) {
  CQZ_TypedArray<int32_t> a;
  EXPECT_EQ(a.GetAt(0), nullptr);  // no storage
  Fill(a, {10, 11, 12, 13});
  EXPECT_EQ(a.GetAt(-1), nullptr);
  EXPECT_EQ(a.GetAt(4), nullptr);
  EXPECT_EQ(a.GetAt(3), static_cast<int32_t*>(a.GetData()) + 3);

  struct Case {
    int32_t index, count;
    bool ok;
    std::vector<int32_t> after;
  } cases[] = {
      {1, 2, true, {10, 13}}, {3, 2, false, {10, 11, 12, 13}}, {0, 4, true, {}},
      {3, 1, true, {10, 11, 12}}, {-1, 1, false, {10, 11, 12, 13}}, {0, 0, false, {10, 11, 12, 13}},
      {2, INT32_MAX, false, {10, 11, 12, 13}},
  };
  for (const Case& c : cases) {
    Fill(a, {10, 11, 12, 13});
    // Removing units never gives storage back, not even in the row that removes all four, whereas
    // SetSize(0) does free it.
    const int32_t capacity = a.GetCapacity();
    EXPECT_EQ(a.RemoveAt(c.index, c.count), c.ok) << c.index << "," << c.count;
    EXPECT_EQ(Contents(a), c.after) << c.index << "," << c.count;
    EXPECT_EQ(a.GetCapacity(), capacity);
  }
}

// An index past the end is valid and extends the array: index 5 with count 2 turns size 3 into 7,
// with units 3 and 4 as the gap and 5 and 6 as the requested space. Refused calls must leave both
// the content and the storage address alone.
TEST(UnitArray, InsertSpaceAt) {
  struct Case {
    int32_t index, count;
    bool ok;
    std::vector<int32_t> after;
  } cases[] = {
      {5, 2, true, {1, 2, 3, 0, 0, 0, 0}},  // past the end: the gap is zero too
      {3, 1, true, {1, 2, 3, 0}},
      {0, 2, true, {0, 0, 1, 2, 3}},
      {1, 1, true, {1, 0, 2, 3}},
      {-1, 1, false, {1, 2, 3}},
      {1, 0, false, {1, 2, 3}},
      {1, INT32_MAX, false, {1, 2, 3}},          // beyond the limit: unchanged
      {67108864, 1, false, {1, 2, 3}},          // index + count passes the limit
      {INT32_MAX, INT32_MAX, false, {1, 2, 3}},  // and int32
  };
  for (const Case& c : cases) {
    CQZ_TypedArray<int32_t> a;
    Fill(a, {1, 2, 3});
    const void* data = a.GetData();
    void* p = a.InsertSpaceAt(c.index, c.count);
    EXPECT_EQ(p != nullptr, c.ok) << c.index << "," << c.count;
    if (p) {
      // The result has to point into the storage as it is after growing, since the insertion may
      // have moved the block.
      EXPECT_EQ(p, a.GetAt(c.index));
    } else {
      EXPECT_EQ(a.GetData(), data);
    }
    EXPECT_EQ(Contents(a), c.after) << c.index << "," << c.count;
  }
}

// When the array is its own source, growing may move the storage being read, and opening the gap
// splits the source. Inserting at 1 leaves unit 0 in place and moves units 1 and 2 to 4 and 5, so
// the copy has to gather 1, 2, 3 from both sides of the gap.
TEST(UnitArray, AppendInsertAndCopyIncludingItself) {
  enum Op { kAppend, kInsert, kCopy };
  struct Case {
    Op op;
    int32_t index;
    std::vector<int32_t> other;  // empty: the array itself
    std::vector<int32_t> after;
  } cases[] = {
      {kAppend, 0, {}, {1, 2, 3, 1, 2, 3}},
      {kAppend, 0, {7, 8}, {1, 2, 3, 7, 8}},
      {kInsert, 0, {}, {1, 2, 3, 1, 2, 3}},
      {kInsert, 1, {}, {1, 1, 2, 3, 2, 3}},
      {kInsert, 2, {}, {1, 2, 1, 2, 3, 3}},
      {kInsert, 3, {}, {1, 2, 3, 1, 2, 3}},
      {kInsert, 5, {}, {1, 2, 3, 0, 0, 1, 2, 3}},
      {kInsert, 1, {7, 8}, {1, 7, 8, 2, 3}},
      {kCopy, 0, {}, {1, 2, 3}},
      {kCopy, 0, {9}, {9}},
  };
  for (const Case& c : cases) {
    CQZ_TypedArray<int32_t> a;
    Fill(a, {1, 2, 3});
    // Leaves the size at 3 and selects the automatic growth step.
    ASSERT_TRUE(a.SetSize(3, 0));
    CQZ_TypedArray<int32_t> other;
    for (int32_t v : c.other) ASSERT_TRUE(other.Add(v));
    // Both operands are lvalues of the same type, so the reference binds to the array itself and
    // not to a temporary copy. The self cases depend on that.
    const CQZ_UnitArray& source = c.other.empty() ? a : other;
    bool ok = false;
    if (c.op == kAppend) ok = a.Append(source);
    if (c.op == kInsert) ok = a.InsertArray(c.index, &source);
    if (c.op == kCopy) ok = a.Copy(source);
    EXPECT_TRUE(ok) << c.op << "@" << c.index;
    EXPECT_EQ(Contents(a), c.after) << c.op << "@" << c.index;
  }
  CQZ_TypedArray<int32_t> a;
  Fill(a, {1});
  // A null source is an error, while an empty one succeeds and changes nothing. The table cannot
  // cover the empty source, because there an empty list stands for the array itself.
  EXPECT_FALSE(a.InsertArray(0, nullptr));
  CQZ_TypedArray<int32_t> empty;
  EXPECT_TRUE(a.InsertArray(0, &empty));
  EXPECT_TRUE(a.Append(empty));
  EXPECT_EQ(Contents(a), std::vector<int32_t>{1});
}

// Appends and inserts that would pass the limit fail and keep the content
// (SetSize alone empties the array for such a size).
TEST(UnitArray, AppendOrInsertPastTheLimitKeepsTheArray) {
  // The limit that counts is that of the destination. This many 1-byte units are valid here and
  // take only about 32 MB, but the same number of 8-byte units would pass 256 MB.
  CQZ_UnitArray big(1);
  ASSERT_TRUE(big.SetSize(33554433));  // one unit more than an 8-byte array holds
  CQZ_TypedArray<int64_t> a;
  ASSERT_TRUE(a.Add(5));
  ASSERT_TRUE(a.Add(6));
  EXPECT_FALSE(a.Append(big));
  EXPECT_FALSE(a.InsertArray(1, &big));
  EXPECT_FALSE(a.Copy(big));
  ASSERT_EQ(a.GetSize(), 2);
  EXPECT_EQ(a[0], 5);
  EXPECT_EQ(a[1], 6);
}

// The number of units is kept and each one is converted on its own. The wide array starts with
// nonzero high halves, so a copy that wrote just two bytes per unit could show up as 0xAAAA1111.
// The expected values assume little-endian order, where the first two bytes are the low half.
TEST(UnitArray, UnitsOfAnotherSizeAreCutOrPadded) {
  CQZ_TypedArray<uint16_t> narrow;
  ASSERT_TRUE(narrow.Add(0x1111));
  ASSERT_TRUE(narrow.Add(0x2222));
  CQZ_TypedArray<uint32_t> wide;
  ASSERT_TRUE(wide.Add(0xAAAAAAAA));
  ASSERT_TRUE(wide.Add(0xBBBBBBBB));
  ASSERT_TRUE(wide.Add(0xCCCCCCCC));
  ASSERT_TRUE(wide.Copy(narrow));
  ASSERT_EQ(wide.GetSize(), 2);
  EXPECT_EQ(wide[0], 0x1111u);  // the high half is zero, not the old content
  EXPECT_EQ(wide[1], 0x2222u);
  ASSERT_TRUE(narrow.Append(wide));
  ASSERT_EQ(narrow.GetSize(), 4);
  EXPECT_EQ(narrow[2], 0x1111u);
  EXPECT_EQ(narrow[3], 0x2222u);
}

// Each array with content holds one block, so heap.live tells which allocator an array uses. The
// inner scope runs the destructors before the final check for zero.
TEST(UnitArray, CopyConstructionAssignmentAndAllocator) {
  FlakyAllocator heap;
  {
    CQZ_TypedArray<int32_t> a(heap.get());
    Fill(a, {4, 5, 6});
    EXPECT_EQ(heap.live, 1);
    CQZ_UnitArray b(a, heap.get());
    EXPECT_EQ(Contents(b), (std::vector<int32_t>{4, 5, 6}));
    EXPECT_EQ(heap.live, 2);
    CQZ_UnitArray c(4);
    c = a;
    EXPECT_EQ(Contents(c), (std::vector<int32_t>{4, 5, 6}));
    EXPECT_EQ(heap.live, 2);  // c uses the global manager
  }
  EXPECT_EQ(heap.live, 0);
}

// Unlike a size beyond the limit, which makes SetSize empty the array, a failed allocation keeps
// content, capacity and address. The array is full at capacity 3, so every growing call below has
// to ask for memory.
TEST(UnitArray, AllocationFailureLeavesTheArrayAsItWas) {
  FlakyAllocator heap;
  CQZ_TypedArray<int32_t> a(heap.get());
  // Request numbers start at 1, so this makes the very first allocation fail. The Fill further
  // down works because later requests have other numbers.
  heap.failAt = 1;
  EXPECT_FALSE(a.SetSize(3));  // a failed first allocation leaves it empty
  EXPECT_EQ(a.GetCapacity(), 0);
  Fill(a, {1, 2, 3});
  CQZ_TypedArray<int32_t> other;
  Fill(other, {8, 9});
  const void* data = a.GetData();
  heap.FailNext();
  EXPECT_FALSE(a.SetSize(10));
  heap.FailNext();
  EXPECT_EQ(a.InsertSpaceAt(1, 5), nullptr);
  heap.FailNext();
  EXPECT_FALSE(a.Append(other));
  heap.FailNext();
  EXPECT_FALSE(a.InsertArray(0, &other));
  heap.FailNext();
  EXPECT_FALSE(a.Add(4));
  EXPECT_EQ(Contents(a), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(a.GetCapacity(), 3);
  EXPECT_EQ(a.GetData(), data);
  // The same through the global manager.
  TestHeap global;
  // Declared after the test heap, so it is destroyed first and its storage is released while that
  // heap still exists.
  CQZ_TypedArray<int32_t> g;
  Fill(g, {1, 2});
  global.failing = true;
  // Two units fill the capacity of two, so appending the array to itself cannot succeed without
  // new storage.
  EXPECT_FALSE(g.Append(g));
  EXPECT_EQ(Contents(g), (std::vector<int32_t>{1, 2}));
  global.failing = false;
  EXPECT_TRUE(g.Append(g));
  EXPECT_EQ(Contents(g), (std::vector<int32_t>{1, 2, 1, 2}));
}

TEST(TypedArray, ElementsAndPointerUnits) {
  CQZ_PtrArray ptrs;
  // Holds for 64-bit builds only, where a pointer takes eight bytes.
  EXPECT_EQ(ptrs.GetUnitSize(), 8);
  int x = 0, y = 0;
  ASSERT_TRUE(ptrs.Add(&x));
  ASSERT_TRUE(ptrs.Add(&y));
  ASSERT_TRUE(ptrs.Add(nullptr));
  EXPECT_EQ(ptrs[0], &x);
  EXPECT_EQ(ptrs.ElementAt(1), &y);
  EXPECT_EQ(ptrs[2], nullptr);
  ptrs[2] = &x;
  // GetAt returns the address of the slot, not the pointer stored in it, hence the extra level of
  // indirection.
  EXPECT_EQ(*static_cast<void**>(ptrs.GetAt(2)), &x);

  struct Record {
    int32_t a;
    double b;
  };
  CQZ_TypedArray<Record> records;
  EXPECT_EQ(records.GetUnitSize(), int32_t(sizeof(Record)));
  // Inserting at index 2 of an empty array makes three units, all zero bytes, which read as 0 and
  // 0.0.
  ASSERT_NE(records.InsertSpaceAt(2, 1), nullptr);
  EXPECT_EQ(records[1].a, 0);
  EXPECT_EQ(records[2].b, 0.0);
}

// One death test (they are slow under Wine): an index equal to the size.
TEST(TypedArrayDeathTest, IndexOutsideTheArrayEndsTheProcess) {
  // The statement runs in a child process, and the parent compares its exit code and its stderr
  // output. The pattern accepts both line endings, and the volatile variable keeps the element
  // read from being dropped as unused.
  EXPECT_EXIT(
      {
        CQZ_TypedArray<int32_t> a;
        a.Add(1);
        a.Add(2);
        a.Add(3);
        volatile int32_t v = a[3];
        (void)v;
      },
      ::testing::ExitedWithCode(QZ_ARRAY_CHECK_EXIT_CODE), "^Invalid index:\r?\n3\r?\n$");
}

// ---------------------------------------------------------------------------
// Segmented array

struct UnitRecord {
  int32_t index;
  // Set to seven times the index, so a unit that was overwritten or mixed up with another shows in
  // the comparison.
  int32_t check;
};

// With segments of 16 units and index nodes of 4 entries, a tree of L levels holds 16 * 4^L units:
// 16, 64, 256, 1024, 4096. The milestones sit on both sides of these bounds and must ascend, since
// the loop only adds.
TEST(SegmentedArray, TreeGrowsAndAddressesStayValid) {
  CQZ_SegmentedArray a(sizeof(UnitRecord), 16, 4);
  std::vector<UnitRecord*> addresses;
  struct Milestone {
    int32_t count;
    int levels;
  } milestones[] = {{1, 0}, {16, 0}, {17, 1}, {64, 1}, {65, 2}, {256, 2}, {257, 3}, {1024, 3}, {1025, 4}, {1500, 4}};
  int32_t next = 0;
  for (const Milestone& m : milestones) {
    while (next < m.count) {
      UnitRecord* u = static_cast<UnitRecord*>(a.Add());
      ASSERT_NE(u, nullptr);
      *u = UnitRecord{next, next * 7};
      addresses.push_back(u);
      ++next;
    }
    EXPECT_EQ(a.GetCount(), m.count);
    EXPECT_EQ(a.GetLevels(), m.levels) << m.count;
  }
  for (int32_t i = 0; i < a.GetCount(); ++i) {
    // The addresses were recorded when the units were added, before the root grew, so equality
    // shows that growing adds index nodes above the segments and moves no unit.
    ASSERT_EQ(a.GetAt(i), addresses[i]) << i;
    ASSERT_EQ(addresses[i]->index, i);
    ASSERT_EQ(addresses[i]->check, i * 7);
    if (i % 16) {
      EXPECT_EQ(addresses[i], addresses[i - 1] + 1);  // one segment
    }
  }
  EXPECT_EQ(a.GetAt(-1), nullptr);
  EXPECT_EQ(a.GetAt(a.GetCount()), nullptr);
}

// The callback returns true to go on. Iterate returns the address of the refused unit, or null
// when none was refused, while Scan starts at a given index and returns an index. Twenty units
// span two segments, so the walks also cross a segment boundary.
TEST(SegmentedArray, IterateStopsAtTheFirstRefusal) {
  CQZ_SegmentedArray a(sizeof(int32_t), 16, 4);
  for (int32_t i = 0; i < 20; ++i) *static_cast<int32_t*>(a.Add()) = i;
  struct Walk {
    std::vector<int32_t> seen;
    int32_t stopAt;
    static bool Visit(void* user, void* unit) {
      Walk* w = static_cast<Walk*>(user);
      w->seen.push_back(*static_cast<int32_t*>(unit));
      return w->seen.back() != w->stopAt;
    }
  };
  Walk stop{{}, 17};
  EXPECT_EQ(a.Iterate(Walk::Visit, &stop), a.GetAt(17));
  EXPECT_EQ(stop.seen.size(), 18u);  // 18 and 19 not visited
  Walk all{{}, -1};
  EXPECT_EQ(a.Iterate(Walk::Visit, &all), nullptr);
  EXPECT_EQ(all.seen.size(), 20u);
  Walk from{{}, 19};
  EXPECT_EQ(a.Scan(5, Walk::Visit, &from), 19);
  EXPECT_EQ(from.seen.front(), 5);
  CQZ_SegmentedArray empty(4, 16, 4);
  EXPECT_EQ(empty.Iterate(Walk::Visit, &all), nullptr);
}

// The block counts follow from the segments of 16 units: 40 units take three, and the 20 left
// after the first case take two, plus one index node. Up to 16 units there is no index node,
// because the single segment is the root.
TEST(SegmentedArray, RemoveAtMovesUnitsDownAndFreesSegments) {
  struct Case {
    int32_t count, index, n;
    bool ok;
    int liveBlocksAfter;  // segments and index nodes
  } cases[] = {
      {40, 0, 20, true, 1 + 2},   // 3 segments -> 2; the index node stays
      {40, 10, 5, true, 1 + 3},   // 35 units still need 3 segments
      {40, 39, 1, true, 1 + 3},
      {40, 0, 40, true, 1},       // only the index node is left
      {10, 0, 10, true, 0},       // one segment: the root goes
      {10, 5, 6, false, 1},
      {10, -1, 1, false, 1},
      {10, 0, 0, false, 1},
  };
  for (const Case& c : cases) {
    FlakyAllocator heap;
    CQZ_SegmentedArray a(sizeof(int32_t), 16, 4, heap.get());
    for (int32_t i = 0; i < c.count; ++i) *static_cast<int32_t*>(a.Add()) = i;
    EXPECT_EQ(a.RemoveAt(c.index, c.n), c.ok) << c.count << "/" << c.index << "/" << c.n;
    EXPECT_EQ(heap.live, c.liveBlocksAfter) << c.count << "/" << c.index << "/" << c.n;
    std::vector<int32_t> expected;
    for (int32_t i = 0; i < c.count; ++i)
      if (!c.ok || i < c.index || i >= c.index + c.n) expected.push_back(i);
    ASSERT_EQ(a.GetCount(), int32_t(expected.size()));
    for (int32_t i = 0; i < a.GetCount(); ++i)
      EXPECT_EQ(*static_cast<int32_t*>(a.GetAt(i)), expected[i]) << i;
    // The array fills up again from what is left.
    for (int32_t i = 0; i < 70; ++i) ASSERT_NE(a.Add(), nullptr);
    EXPECT_EQ(a.GetCount(), int32_t(expected.size()) + 70);
    // Unlike RemoveAt over the full range, this also frees the index nodes, so no block is left.
    a.RemoveAll();
    EXPECT_EQ(heap.live, 0);
    EXPECT_EQ(a.GetLevels(), 0);
  }
}

// A failed allocation at any step of Add keeps every unit in place and
// leaks nothing; the same Add works once memory is there again.
TEST(SegmentedArray, FailedAddKeepsTheUnits) {
  const int32_t counts[] = {0, 5, 16, 32, 64, 256, 320};
  for (int32_t count : counts) {
    for (int failAt = 1; failAt <= 4; ++failAt) {
      FlakyAllocator heap;
      CQZ_SegmentedArray a(sizeof(int32_t), 16, 4, heap.get());
      std::vector<void*> addresses;
      for (int32_t i = 0; i < count; ++i) {
        addresses.push_back(a.Add());
        *static_cast<int32_t*>(addresses.back()) = i;
      }
      const int live = heap.live;
      const int levels = a.GetLevels();
      // failAt is an absolute request number, so the requests made so far are added. If Add needs
      // fewer blocks than that, it succeeds and the branch below is skipped.
      heap.failAt = heap.requests + failAt;
      void* added = a.Add();
      if (!added) {
        // Nodes or segments obtained before the failing request must have been released again.
        EXPECT_EQ(heap.live, live) << count << " fail " << failAt;
        EXPECT_EQ(a.GetLevels(), levels);
        ASSERT_EQ(a.GetCount(), count);
        added = a.Add();
        ASSERT_NE(added, nullptr);
      }
      EXPECT_EQ(added, a.GetAt(count));
      for (int32_t i = 0; i < count; ++i) {
        ASSERT_EQ(a.GetAt(i), addresses[i]) << count << " fail " << failAt;
        ASSERT_EQ(*static_cast<int32_t*>(addresses[i]), i);
      }
    }
  }
}

// The constructor reports nothing; unusable parameters show only when Add returns null. Index
// nodes with one entry are refused, since another level would add no room, while segments of a
// single unit are fine.
TEST(SegmentedArray, ParametersMustBeUsable) {
  struct Case {
    int32_t unitSize;
    int16_t segmentUnits;
    uint8_t indexSize;
    bool adds;
  } cases[] = {{4, 16, 4, true}, {0, 16, 4, false}, {4, 0, 4, false},
               {4, -3, 4, false}, {4, 16, 1, false}, {4, 1, 2, true}};
  for (const Case& c : cases) {
    CQZ_SegmentedArray a(c.unitSize, c.segmentUnits, c.indexSize);
    for (int i = 0; i < 40; ++i) EXPECT_EQ(a.Add() != nullptr, c.adds);
  }
  CQZ_SegmentedArray a(4, 16, 4);
  ASSERT_NE(a.Add(), nullptr);
  // Parameters can change only while the array is empty, because existing segments are laid out
  // for the old unit size.
  EXPECT_FALSE(a.SetParams(8, 4, 2));
  ASSERT_TRUE(a.RemoveAt(0, 1));
  EXPECT_TRUE(a.SetParams(8, 4, 2));
  for (int i = 0; i < 9; ++i) ASSERT_NE(a.Add(), nullptr);
  // One level reaches 4 * 2 = 8 units, so the ninth needs a second.
  EXPECT_EQ(a.GetLevels(), 2);  // 9 units in segments of 4 under nodes of 2
  EXPECT_EQ(a.GetUnitSize(), 8);
}

}  // namespace
