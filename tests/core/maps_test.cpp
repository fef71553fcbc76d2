// The pointer, text and compact maps: hash functions, bucket growth and its
// cap, colliding keys, memory given back, allocation failure, and a
// model-based run of random operations against std::map.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "alloc_probe.h"
#include "flaky_allocator.h"
#include "qz_containers.h"

namespace {

// The span only points into the string and owns nothing, so a temporary works solely within the
// full expression that makes it. The length comes from size(), so a key holding a zero byte keeps
// its full length.
CQZ_ByteSpan Span(const std::string& s) { return CQZ_ByteSpan{s.data(), int32_t(s.size())}; }
// Turns a plain number into a value pointer. The tests compare these pointers or turn them back
// into numbers and never dereference them; V(0) is the null pointer, the same value a fresh slot
// holds.
void* V(uintptr_t v) { return reinterpret_cast<void*>(v); }
// Makes a pointer key out of a number. The 64-bit test keys keep their upper words only where
// uintptr_t is 64 bits wide.
void* K(uint64_t k) { return reinterpret_cast<void*>(uintptr_t(k)); }

// Keys whose compact hashes collide (found by an independent script).
const std::string kShortTwinA = "k55229", kShortTwinB = "k258910";
// These twins are longer than eleven bytes and so get a block of their own, while the short twins
// are stored inline; together they test collisions in both forms of key storage.
const std::string kLongTwinA = "long-key-number-31283", kLongTwinB = "long-key-number-256910";

// The two chained maps behind one face, so that a table of cases runs on both.
struct PointerMapFace {
  CQZ_PointerMap map;
  explicit PointerMapFace(int32_t blockSize = 10, QZ_Allocator* a = nullptr) : map(blockSize, a) {}
  // Keys are 8 apart starting at 0x10000, like aligned addresses: distinct for distinct i and
  // never null.
  static void* Key(int i) { return K(0x10000 + uint64_t(i) * 8); }
  void** Slot(int i) { return map.Slot(Key(i)); }
  bool Find(int i, void*& v) const { return map.Find(Key(i), v); }
  bool Remove(int i) { return map.Remove(Key(i)); }
};

struct TextMapFace {
  CQZ_TextMap map;
  explicit TextMapFace(int32_t blockSize = 10, QZ_Allocator* a = nullptr) : map(blockSize, a) {}
  // Builds the text afresh on each call. The temporary lives until the map call in the same return
  // statement is over, which suffices because the map keeps its own copy of the key.
  static std::string Key(int i) { return "key" + std::to_string(i); }
  void** Slot(int i) { return map.Slot(Span(Key(i))); }
  bool Find(int i, void*& v) const { return map.Find(Span(Key(i)), v); }
  bool Remove(int i) { return map.Remove(Span(Key(i))); }
};

// Holds no state of its own; a typed test creates the face itself, choosing the block size and
// allocator it needs.
template <class Face>
class ChainedMapTest : public ::testing::Test {};
using ChainedFaces = ::testing::Types<PointerMapFace, TextMapFace>;
TYPED_TEST_SUITE(ChainedMapTest, ChainedFaces);

// Pins the exact hash results, because the collision tests depend on them: if a hash function
// changed, the twin keys would no longer meet and those tests would pass without testing anything.
TEST(MapHashes, KnownValues) {
  struct PointerCase {
    uint64_t key;
    uint32_t hash;
  } pointerCases[] = {
      {0, 0},
      {1, 2263571297u},                    // 1313^3
      {0x0004000300020001ull, 2267023178u},  // ((1 * 1313 + 2) * 1313 + 3) * 1313 + 4
      {0xFFFF000000000000ull, 65535u},
      {0x0000000005210000ull, 2263571297u},  // w1 = 1313 meets w0 = 1
  };
  // The expected values fit a hash over the four 16-bit words, lowest first, with h = h * 1313 +
  // word. For 0x05210000 the words are 0, 1313, 0, 0, which gives 1313 * 1313 * 1313, the same as
  // for key 1.
  for (const PointerCase& c : pointerCases) EXPECT_EQ(CQZ_PointerMap::HashKey(K(c.key)), c.hash);

  struct TextCase {
    std::string key;
    uint32_t hash;
  } textCases[] = {{"", 0}, {"Aa", 2112}, {"BB", 2112}, {"abc", 96354}, {"\xff", 255}};
  // The values fit h = h * 31 + byte: "Aa" gives 65 * 31 + 97 = 2112 and "BB" gives 66 * 31 + 66 =
  // 2112. The result 255 for "\xff" shows that bytes count as unsigned.
  for (const TextCase& c : textCases) EXPECT_EQ(CQZ_TextMap::HashKey(Span(c.key)), c.hash);

  // Expected values from an independent script.
  struct CompactCase {
    std::string key;
    int32_t hash;
  } compactCases[] = {
      {"", 0},
      {"Aa", 1604126784},
      {"BB", 2091386944},
      {"abc", 822179938},
      {kShortTwinA, 1453343182},
      {kShortTwinB, 1453343182},
      {kLongTwinA, 1155853290},
      {kLongTwinB, 1155853290},
  };
  for (const CompactCase& c : compactCases)
    EXPECT_EQ(CQZ_CompactTextMap::HashKey(Span(c.key)), c.hash) << c.key;
  // Bit 31 of a compact hash is never set, so no key looks like a free entry.
  for (int i = 0; i < 2000; ++i) {
    // Starts with two bytes above 0x7F, so sign extension or a carry into the top bit would have a
    // chance to show.
    const std::string key = "\x80\xff" + std::to_string(i * 7919);
    EXPECT_GE(CQZ_CompactTextMap::HashKey(Span(key)), 0);
  }
}

// The table doubles on the insertion that brings the count up to the number of buckets: 15 entries
// leave 16 buckets, the sixteenth makes 32. At 16384 the growth ends, and 40000 entries then share
// those buckets through longer chains.
TYPED_TEST(ChainedMapTest, BucketsDoubleUntil16384) {
  TypeParam face;
  EXPECT_EQ(face.map.GetTableSize(), 16u);
  struct Milestone {
    int count;
    uint32_t buckets;
  } milestones[] = {{15, 16},     {16, 32},     {31, 32},     {32, 64},       {1000, 1024},
                    {8191, 8192}, {8192, 16384}, {16384, 16384}, {40000, 16384}};
  // Carried over from one milestone to the next, so a single map grows through all of them and the
  // inner loop adds just the missing entries.
  int inserted = 0;
  for (const Milestone& m : milestones) {
    for (; inserted < m.count; ++inserted) *face.Slot(inserted) = V(inserted + 1);
    EXPECT_EQ(face.map.GetCount(), m.count);
    EXPECT_EQ(face.map.GetTableSize(), m.buckets) << m.count;
  }
  // Doubling moves entries to other buckets, so the whole set is looked up again to prove that
  // none was lost or mixed up on the way.
  for (int i = 0; i < inserted; ++i) {
    void* v = nullptr;
    ASSERT_TRUE(face.Find(i, v));
    ASSERT_EQ(v, V(i + 1));
  }
}

// ResetTable works on an empty map only and refuses a size of zero. Its second argument decides
// whether the table is allocated at once or left for the first insertion.
TYPED_TEST(ChainedMapTest, ResetTableSetsTheStartingSize) {
  FlakyAllocator heap;
  TypeParam face(10, heap.get());
  EXPECT_FALSE(face.map.ResetTable(0, false));
  EXPECT_TRUE(face.map.ResetTable(10000, true));
  EXPECT_EQ(heap.live, 1);  // the table, allocated now
  EXPECT_EQ(face.map.GetTableSize(), 10000u);
  for (int i = 0; i < 10000; ++i) *face.Slot(i) = V(1);
  EXPECT_EQ(face.map.GetTableSize(), 20000u);  // 10000 <= 10000 still grows
  // One entry more than there are buckets, and still no growth: a table of 20000 is already above
  // the limit at which doubling stops.
  for (int i = 10000; i < 20001; ++i) *face.Slot(i) = V(1);
  EXPECT_EQ(face.map.GetTableSize(), 20000u);
  EXPECT_FALSE(face.map.ResetTable(64, false));  // not empty
  face.map.Clear();
  EXPECT_EQ(heap.live, 0);
  EXPECT_EQ(face.map.GetTableSize(), 20000u);  // Clear keeps the size
  EXPECT_TRUE(face.map.ResetTable(64, false));
  // With false as the second argument just the size is noted; nothing is requested until the
  // insertion that follows.
  EXPECT_EQ(heap.live, 0);
  *face.Slot(1) = V(1);
  EXPECT_EQ(face.map.GetTableSize(), 64u);
}

// The counts hold for both faces because the text map takes its key texts from the global manager,
// not from this allocator, which sees just tables and node blocks.
TYPED_TEST(ChainedMapTest, EmptyingTheMapGivesItsMemoryBack) {
  FlakyAllocator heap;
  TypeParam face(4, heap.get());
  for (int i = 0; i < 10; ++i) *face.Slot(i) = V(i);
  EXPECT_EQ(heap.live, 1 + 3);  // table and three blocks of 4 nodes
  // Nine removals free two blocks' worth of nodes, yet the four allocations stay: memory goes back
  // only when the last entry leaves, not block by block.
  for (int i = 0; i < 9; ++i) EXPECT_TRUE(face.Remove(i));
  EXPECT_FALSE(face.Remove(0));
  EXPECT_EQ(heap.live, 4);
  EXPECT_TRUE(face.Remove(9));
  EXPECT_EQ(heap.live, 0);
  EXPECT_EQ(face.map.First(), nullptr);
  *face.Slot(3) = V(3);
  // The emptied map is usable again and starts over with a new table and one node block.
  EXPECT_EQ(heap.live, 2);
}

TYPED_TEST(ChainedMapTest, AllocationFailures) {
  FlakyAllocator heap;
  TypeParam face(32, heap.get());
  // No table, then no node block: nothing inserted and nothing kept.
  for (int failAt = 1; failAt <= 2; ++failAt) {
    // Counted from the requests made so far: 1 fails the table, 2 lets the table through and fails
    // the node block. In the second case the new table has to be given back as well, or live would
    // be 1.
    heap.failAt = heap.requests + failAt;
    EXPECT_EQ(face.Slot(1), nullptr);
    EXPECT_EQ(face.map.GetCount(), 0);
    EXPECT_EQ(heap.live, 0);
  }
  // A table that cannot double: the map goes on with 16 buckets.
  heap.failSize = 32 * sizeof(void*);
  // Twenty entries reach the point of growth at the sixteenth. The refused doubling must not make
  // the insertion fail, since a larger table only shortens the chains.
  for (int i = 0; i < 20; ++i) ASSERT_NE(face.Slot(i), nullptr);
  EXPECT_EQ(face.map.GetTableSize(), 16u);
  heap.failSize = 0;
  *face.Slot(20) = V(20);
  // Growth is tried again on a later insertion, so one refusal does not fix the size for good.
  EXPECT_EQ(face.map.GetTableSize(), 32u);
  // Tests presence alone: the first twenty slots were created without a value being written to
  // them.
  for (int i = 0; i <= 20; ++i) {
    void* v = V(99);
    ASSERT_TRUE(face.Find(i, v)) << i;
  }
}

TYPED_TEST(ChainedMapTest, IterationVisitsEveryEntryOnce) {
  TypeParam face;
  EXPECT_EQ(face.map.First(), nullptr);
  for (int i = 0; i < 100; ++i) *face.Slot(i) = V(i);
  QZ_MapPosition pos = face.map.First();
  // First on a map with entries gives a marker in front of them, not an entry, so a non-null
  // position says only that Next has something to deliver.
  EXPECT_EQ(pos, QZ_MAP_BEFORE_START);
  std::map<uintptr_t, int> seen;
  // The guard ends the loop after 1000 steps if Next never sets the position to null, so a cycle
  // in a chain fails the test instead of hanging it.
  for (int guard = 0; pos && guard < 1000; ++guard) {
    void* value = nullptr;
    // The two Next methods differ in the type of the key they fill in, so the branch must be
    // chosen at compile time; an ordinary if would not compile for either face.
    if constexpr (std::is_same<TypeParam, PointerMapFace>::value) {
      void* key = nullptr;
      ASSERT_TRUE(face.map.Next(pos, key, value));
      // The value is the index the key was made from, so the key can be rebuilt and the pairing of
      // key and value checked, whatever the visiting order.
      EXPECT_EQ(key, TypeParam::Key(int(uintptr_t(value))));
    } else {
      CQZ_ByteText key;
      ASSERT_TRUE(face.map.Next(pos, key, value));
      EXPECT_EQ(std::string(key.GetString()), TypeParam::Key(int(uintptr_t(value))));
    }
    ++seen[uintptr_t(value)];
  }
  EXPECT_EQ(pos, nullptr);
  EXPECT_EQ(seen.size(), 100u);
  for (const auto& s : seen) EXPECT_EQ(s.second, 1) << s.first;
  void* k = nullptr;
  void* v = nullptr;
  CQZ_ByteText text;
  if constexpr (std::is_same<TypeParam, PointerMapFace>::value)
    EXPECT_FALSE(face.map.Next(pos, k, v));
  else
    EXPECT_FALSE(face.map.Next(pos, text, v));
}

TEST(PointerMap, ValueOfAndCollidingKeys) {
  CQZ_PointerMap map;
  // ValueOf answers null for an absent key, which looks the same as a stored null; where the
  // difference matters, Find tells by its result.
  EXPECT_EQ(map.ValueOf(K(1)), nullptr);
  // 1 and 0x05210000 hash alike: one chain, two entries.
  *map.Slot(K(1)) = V(10);
  *map.Slot(K(0x05210000)) = V(20);
  *map.Slot(nullptr) = V(30);  // the null key is a key like any other
  EXPECT_EQ(map.GetCount(), 3);
  EXPECT_EQ(map.ValueOf(K(1)), V(10));
  EXPECT_EQ(map.ValueOf(K(0x05210000)), V(20));
  EXPECT_EQ(map.ValueOf(nullptr), V(30));
  EXPECT_TRUE(map.Remove(K(1)));
  // Removing one entry of a chain must leave the other linked, so the twin is looked up right
  // after.
  EXPECT_EQ(map.ValueOf(K(0x05210000)), V(20));
  void* v = nullptr;
  EXPECT_FALSE(map.Find(K(1), v));
  EXPECT_EQ(*map.Slot(K(1)), nullptr);  // a new key starts with a null value
}

TEST(TextMap, CollidingKeysAreTwoEntriesOfOneChain) {
  CQZ_TextMap map;
  *map.Slot(Span("Aa")) = V(1);
  *map.Slot(Span("BB")) = V(2);
  *map.Slot(Span("")) = V(3);
  EXPECT_EQ(map.GetCount(), 3);
  void* v = nullptr;
  ASSERT_TRUE(map.Find(Span("Aa"), v));
  EXPECT_EQ(v, V(1));
  ASSERT_TRUE(map.Find(Span("BB"), v));
  EXPECT_EQ(v, V(2));
  // A null pointer with length 0 is the same key as the empty string.
  ASSERT_TRUE(map.Find(CQZ_ByteSpan{nullptr, 0}, v));
  EXPECT_EQ(v, V(3));
  // "A" is the beginning of a stored key and "Aab" extends one, so a comparison that ignored
  // either length would wrongly find them.
  EXPECT_FALSE(map.Find(Span("A"), v));
  EXPECT_FALSE(map.Find(Span("Aab"), v));
  EXPECT_TRUE(map.Remove(Span("Aa")));
  EXPECT_FALSE(map.Remove(Span("Aa")));
  ASSERT_TRUE(map.Find(Span("BB"), v));
  EXPECT_EQ(v, V(2));
  // The map keeps its own copy of the key.
  std::string key = "volatile";
  *map.Slot(Span(key)) = V(4);
  key[0] = 'V';
  EXPECT_FALSE(map.Find(Span(key), v));
  EXPECT_TRUE(map.Find(Span("volatile"), v));
  QZ_MapPosition pos = map.First();
  // The sum stands for the visited set: with "Aa" removed the values 2, 3 and 4 remain, and a
  // skipped or repeated entry would change the total.
  int values = 0;
  while (pos) values += int(uintptr_t(map.NextValue(pos)));
  EXPECT_EQ(values, 2 + 3 + 4);
}

// Two sources of memory are in play: table and nodes come from the map's own allocator, the key
// copy from the global manager. Failing just the second reaches the step where a node is already
// at hand but its key cannot be stored.
TEST(TextMap, FailedKeyCopyInsertsNothing) {
  FlakyAllocator nodes;
  CQZ_TextMap map(10, nodes.get());
  TestHeap global;  // the key's text block comes from the global manager
  global.failing = true;
  EXPECT_EQ(map.Slot(Span("key")), nullptr);
  EXPECT_EQ(map.GetCount(), 0);
  // The map was empty before, so the table and node block obtained for the failed insertion have
  // to go back too.
  EXPECT_EQ(nodes.live, 0);
  EXPECT_NE(map.Slot(Span("")), nullptr);  // the empty key needs no block
  global.failing = false;
  ASSERT_NE(map.Slot(Span("key")), nullptr);
  EXPECT_EQ(map.GetCount(), 2);
}

// Containers made without an allocator take their memory from the global
// manager: a failing system table installed there fails them the same way.
TEST(MapsOnTheGlobalManager, FailuresLeaveThemAsTheyWere) {
  // Declared before the containers, so it is destroyed after them and still exists when they
  // return their memory.
  TestHeap heap;
  CQZ_PointerMap pointers;
  CQZ_TextMap texts;
  CQZ_CompactTextMap compact;
  CQZ_SortedUInt32Map sorted;
  *pointers.Slot(K(1)) = V(1);
  *texts.Slot(Span("one")) = V(1);
  // Sixteen entries fill one segment, so the next key cannot be stored without another allocation.
  for (int i = 0; i < 16; ++i) ASSERT_TRUE(compact.Set(Span("k" + std::to_string(i)), V(i)));
  // Room for a single pair with a growth step of one, so the second key needs more memory.
  ASSERT_TRUE(sorted.Reserve(1, 1));
  ASSERT_TRUE(sorted.Set(1, 1));
  const int before = heap.allocCalls;
  heap.failing = true;
  EXPECT_EQ(*pointers.Slot(K(1)), V(1));  // present keys need no memory
  // Keys 2 to 10 take the nine nodes left in the first block; from 11 on Slot returns null. The
  // count stays below 16, so table growth plays no part here.
  for (int i = 2; i < 40; ++i) pointers.Slot(K(i));
  EXPECT_EQ(pointers.GetCount(), 10);  // the first block of 10 nodes, and no second one
  EXPECT_EQ(texts.Slot(Span("two")), nullptr);
  EXPECT_FALSE(compact.Set(Span("k16"), V(16)));
  EXPECT_FALSE(sorted.Set(2, 2));
  // Proves that the refusals came from asking the manager and being turned down.
  EXPECT_GT(heap.allocCalls, before);
  heap.failing = false;
  void* v = nullptr;
  EXPECT_EQ(pointers.ValueOf(K(1)), V(1));
  EXPECT_TRUE(texts.Find(Span("one"), v));
  EXPECT_EQ(texts.GetCount(), 1);
  EXPECT_EQ(compact.Count(), 16);
  EXPECT_EQ(sorted.GetCount(), 1);
  ASSERT_NE(texts.Slot(Span("two")), nullptr);
  EXPECT_TRUE(compact.Set(Span("k16"), V(16)));
  EXPECT_TRUE(sorted.Set(2, 2));
}

// ---------------------------------------------------------------------------
// Compact map

std::vector<std::pair<std::string, uintptr_t>> Entries(const CQZ_CompactTextMap& map) {
  std::vector<std::pair<std::string, uintptr_t>> out;
  // Positions here are numbers, 1 plus the entry's index, so 0 can mean both "empty" and "end".
  // The size limit below stops the walk if it never gets there.
  int32_t pos = map.First();
  CQZ_ByteText key;
  void* value = nullptr;
  while (pos && out.size() < 100000 && map.Next(pos, key, value))
    out.emplace_back(std::string(key.GetString(), key.GetLength()), uintptr_t(value));
  return out;
}

// An equal hash must not count as an equal key. "Aa" and "BB" collide in the chained text map but
// not here, so that pair runs the same steps with differing hashes.
TEST(CompactTextMap, CollidingKeysKeepTheirOwnValues) {
  const std::pair<std::string, std::string> pairs[] = {
      {kShortTwinA, kShortTwinB}, {kLongTwinA, kLongTwinB}, {"Aa", "BB"}};
  for (const auto& twins : pairs) {
    CQZ_CompactTextMap map;
    ASSERT_TRUE(map.Set(Span(twins.first), V(1)));
    void* v = nullptr;
    EXPECT_FALSE(map.Find(Span(twins.second), v)) << twins.second;
    ASSERT_TRUE(map.Set(Span(twins.second), V(2)));
    EXPECT_EQ(map.Count(), 2);
    ASSERT_TRUE(map.Find(Span(twins.first), v));
    EXPECT_EQ(v, V(1));
    ASSERT_TRUE(map.Set(Span(twins.second), V(3)));  // replaces only its own value
    ASSERT_TRUE(map.Find(Span(twins.first), v));
    EXPECT_EQ(v, V(1));
    EXPECT_TRUE(map.Remove(Span(twins.first)));
    EXPECT_FALSE(map.Remove(Span(twins.first)));
    ASSERT_TRUE(map.Find(Span(twins.second), v));
    EXPECT_EQ(v, V(3));
    EXPECT_EQ(map.Count(), 1);
  }
}

// Eleven bytes are the longest key held inside an entry; the twelfth byte makes it a separate
// block. The live counts add up because the map keeps all the earlier keys.
TEST(CompactTextMap, ShortKeysInlineLongKeysAllocated) {
  FlakyAllocator heap;
  CQZ_CompactTextMap map(heap.get());
  struct Case {
    std::string key;
    int liveAfter;  // one segment, plus a block per long key
  } cases[] = {
      {"", 1}, {"a", 1}, {"abcdefghijk", 1}, {"abcdefghijkl", 2},
      {std::string(300, 'x'), 3}, {std::string(65535, 'y'), 4},
  };
  // The value is the length plus one, so even the empty key has a value that differs from null.
  for (const Case& c : cases) {
    ASSERT_TRUE(map.Set(Span(c.key), V(c.key.size() + 1))) << c.key.size();
    EXPECT_EQ(heap.live, c.liveAfter) << c.key.size();
  }
  for (const Case& c : cases) {
    void* v = nullptr;
    ASSERT_TRUE(map.Find(Span(c.key), v)) << c.key.size();
    EXPECT_EQ(v, V(c.key.size() + 1));
  }
  const auto entries = Entries(map);
  ASSERT_EQ(entries.size(), 6u);
  for (size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(entries[i].first, cases[i].key);
  // 65535 bytes is the longest key accepted. Set and Append both have to refuse one byte more,
  // rather than store a shortened length.
  EXPECT_FALSE(map.Set(Span(std::string(65536, 'z')), V(1)));
  EXPECT_FALSE(map.Append(Span(std::string(65536, 'z')), V(1)));
  EXPECT_TRUE(map.Remove(Span("abcdefghijkl")));
  // Removing the key frees its block at once, from 4 allocations to 3, while the segment with its
  // entries stays until Clear.
  EXPECT_EQ(heap.live, 3);
  map.Clear();
  EXPECT_EQ(heap.live, 0);
  EXPECT_EQ(map.Count(), 0);
  EXPECT_EQ(map.First(), 0);
}

TEST(CompactTextMap, FreedEntriesAreReusedAndNotCounted) {
  CQZ_CompactTextMap map;
  for (const char* k : {"a", "b", "c", "d"}) ASSERT_TRUE(map.Set(Span(k), V(k[0])));
  EXPECT_TRUE(map.Remove(Span("b")));
  EXPECT_TRUE(map.Remove(Span("a")));
  EXPECT_EQ(map.Count(), 2);
  // Entries 0 and 1 are free now, so First has to step over them.
  EXPECT_EQ(map.First(), 3);  // 1 + index of "c"
  ASSERT_TRUE(map.Set(Span("long key of many bytes"), V(1)));  // takes entry 0
  ASSERT_TRUE(map.Set(Span("e"), V(2)));                        // takes entry 1
  ASSERT_TRUE(map.Set(Span("f"), V(3)));                        // a new entry 4
  const auto entries = Entries(map);
  // The order is by index, not by time of insertion: the two keys that took freed entries come
  // before the older "c" and "d".
  const std::vector<std::string> order = {"long key of many bytes", "e", "c", "d", "f"};
  ASSERT_EQ(entries.size(), order.size());
  for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(entries[i].first, order[i]);
  int32_t pos = map.First();
  EXPECT_EQ(map.NextValue(pos), V(1));
  EXPECT_EQ(pos, 2);
  EXPECT_EQ(map.Count(), 5);
}

TEST(CompactTextMap, AppendDoesNotLookForTheKey) {
  CQZ_CompactTextMap map;
  ASSERT_TRUE(map.Append(Span("x"), V(1)));
  ASSERT_TRUE(map.Append(Span("x"), V(2)));
  EXPECT_EQ(map.Count(), 2);
  void* v = nullptr;
  ASSERT_TRUE(map.Find(Span("x"), v));
  EXPECT_EQ(v, V(1));  // the first in index order
  // Remove takes out one entry, the first match, so the second "x" is what Find meets next.
  EXPECT_TRUE(map.Remove(Span("x")));
  ASSERT_TRUE(map.Find(Span("x"), v));
  EXPECT_EQ(v, V(2));
}

TEST(CompactTextMap, FailedSetLeavesTheMapAsItWas) {
  FlakyAllocator heap;
  CQZ_CompactTextMap map(heap.get());
  for (int i = 0; i < 16; ++i) ASSERT_TRUE(map.Set(Span("k" + std::to_string(i)), V(i)));
  const std::string longKey = "a long key that needs its own block";
  // Phase 0: the one segment is full. Phase 1: entry 3 is free.
  for (int phase = 0; phase < 2; ++phase) {
    if (phase == 1) {
      ASSERT_TRUE(map.Remove(Span("k3")));
    }
    // The snapshot and the live count together show that a failed call neither changes an entry
    // nor keeps memory it had already obtained.
    const auto before = Entries(map);
    const int live = heap.live;
    // The long key needs a block for its text even when an entry is free; the short one needs
    // memory only when a new segment is due.
    for (const std::string& key : {longKey, std::string("short")}) {
      if (phase == 1 && key == "short") continue;  // needs no memory at all
      heap.FailNext();  // the key's block, or the new segment
      EXPECT_FALSE(map.Set(Span(key), V(7))) << key;
      heap.FailNext();
      EXPECT_FALSE(map.Append(Span(key), V(7))) << key;
      EXPECT_EQ(Entries(map), before);
      EXPECT_EQ(map.Count(), phase ? 15 : 16);
      EXPECT_EQ(heap.live, live);
    }
  }
  heap.failAt = 0;
  ASSERT_TRUE(map.Set(Span(longKey), V(7)));
  EXPECT_EQ(map.First(), 1);
  EXPECT_EQ(Entries(map)[3].first, longKey);  // the free entry was taken
}

// ---------------------------------------------------------------------------
// Sorted map

std::vector<std::pair<uint32_t, uint32_t>> Pairs(const CQZ_SortedUInt32Map& map) {
  std::vector<std::pair<uint32_t, uint32_t>> out;
  int32_t pos = map.First();
  uint32_t key = 0, value = 0;
  while (pos && out.size() < 100000 && map.Next(pos, key, value)) out.emplace_back(key, value);
  return out;
}

TEST(SortedUInt32Map, KeepsPairsInUnsignedOrder) {
  CQZ_SortedUInt32Map map;
  EXPECT_EQ(map.First(), 0);
  ASSERT_TRUE(map.Set(5, 'a'));
  ASSERT_TRUE(map.Set(1, 'b'));
  ASSERT_TRUE(map.Set(3, 'c'));
  using P = std::vector<std::pair<uint32_t, uint32_t>>;
  EXPECT_EQ(Pairs(map), (P{{1, 'b'}, {3, 'c'}, {5, 'a'}}));
  ASSERT_TRUE(map.Set(3, 'd'));
  EXPECT_EQ(Pairs(map), (P{{1, 'b'}, {3, 'd'}, {5, 'a'}}));
  // These keys lie on both sides of 0x80000000. A signed comparison would place 0xFFFFFFFF before
  // 0, and the binary pattern of the edge keys makes such a slip visible in the order.
  for (uint32_t key : {0xFFFFFFFFu, 0u, 2415919104u, 0x80000000u, 0x7FFFFFFFu, 0xFFFFFFFEu})
    ASSERT_TRUE(map.Set(key, key / 2));
  const P expected = {{0, 0},
                      {1, 'b'},
                      {3, 'd'},
                      {5, 'a'},
                      {0x7FFFFFFF, 0x3FFFFFFF},
                      {0x80000000u, 0x40000000},
                      {2415919104u, 1207959552},
                      {0xFFFFFFFEu, 0x7FFFFFFF},
                      {0xFFFFFFFFu, 0x7FFFFFFF}};
  EXPECT_EQ(Pairs(map), expected);
  for (const auto& p : expected) {
    // Starts at 1 so that key 0, whose value is 0, passes only if Find really writes the result.
    uint32_t v = 1;
    ASSERT_TRUE(map.Find(p.first, v)) << p.first;
    EXPECT_EQ(v, p.second);
  }
  uint32_t v = 0;
  // These keys fall between or next to stored ones, where a search that stops at a neighbour would
  // give a false hit.
  for (uint32_t absent : {2u, 4u, 6u, 0x80000001u, 0xFFFFFFFDu}) EXPECT_FALSE(map.Find(absent, v));
  // Positions count from 1, so the number of pairs is itself the position of the last one;
  // stepping past it gives 0.
  int32_t pos = int32_t(expected.size());
  uint32_t k = 0;
  EXPECT_TRUE(map.Next(pos, k, v));  // the last pair
  EXPECT_EQ(k, 0xFFFFFFFFu);
  EXPECT_EQ(pos, 0);
  EXPECT_FALSE(map.Next(pos, k, v));
}

TEST(SortedUInt32Map, ReserveAndFailedGrowth) {
  FlakyAllocator heap;
  CQZ_SortedUInt32Map map(heap.get());
  EXPECT_FALSE(map.Reserve(-1, 0));
  // 536870911 pairs of 8 bytes come to 4294967288 bytes, more than an int32_t can hold. The
  // request count of 1 further down shows that both refused calls never reached the allocator.
  EXPECT_FALSE(map.Reserve(INT32_MAX / 4, 0));
  ASSERT_TRUE(map.Reserve(4, 2));  // 32 bytes, then steps of 16
  // Descending keys put each new pair in front of the others, so the existing ones have to move
  // every time.
  for (uint32_t k = 10; k > 6; --k) ASSERT_TRUE(map.Set(k, k));
  EXPECT_EQ(heap.requests, 1);  // no growth for the four reserved pairs
  heap.FailNext();
  EXPECT_FALSE(map.Set(1, 1));  // an insertion at the front
  heap.FailNext();
  EXPECT_FALSE(map.Set(20, 1));  // an append
  using P = std::vector<std::pair<uint32_t, uint32_t>>;
  EXPECT_EQ(Pairs(map), (P{{7, 7}, {8, 8}, {9, 9}, {10, 10}}));
  heap.FailNext();
  EXPECT_TRUE(map.Set(9, 90));  // replacing needs no memory
  // Replacing used no memory, so the failure set up for it is still pending and would hit the next
  // insertion if not cleared.
  heap.failAt = 0;
  ASSERT_TRUE(map.Set(1, 1));
  EXPECT_EQ(Pairs(map), (P{{1, 1}, {7, 7}, {8, 8}, {9, 90}, {10, 10}}));
}

// ---------------------------------------------------------------------------
// Model-based runs: random operations on each map and on std::map, compared
// after every step.

struct PointerModelFace {
  using Key = uint64_t;
  // Blocks of only three nodes make the random run cross block boundaries often.
  CQZ_PointerMap map{3};
  bool Set(Key k, uintptr_t v) {
    void** slot = map.Slot(K(k));
    if (slot) *slot = V(v);
    return slot != nullptr;
  }
  bool Find(Key k, uintptr_t& v) const {
    void* p = nullptr;
    const bool found = map.Find(K(k), p);
    v = uintptr_t(p);
    return found;
  }
  bool Remove(Key k) { return map.Remove(K(k)); }
  int32_t Count() const { return map.GetCount(); }
  // Copies the map into a std::map and fails if a key turns up twice or the walk ends without a
  // null position; comparing the copy with the model alone would hide a duplicate.
  bool Dump(std::map<Key, uintptr_t>& out) const {
    QZ_MapPosition pos = map.First();
    void* k;
    void* v;
    while (map.Next(pos, k, v))
      if (!out.emplace(uintptr_t(k), uintptr_t(v)).second) return false;  // seen twice
    return pos == nullptr;
  }
};

// Find and Remove read alike on both text-keyed maps.
template <class Map>
struct TextKeyedFace {
  using Key = std::string;
  Map map;
  bool Find(const Key& k, uintptr_t& v) const {
    void* p = nullptr;
    const bool found = map.Find(Span(k), p);
    v = uintptr_t(p);
    return found;
  }
  bool Remove(const Key& k) { return map.Remove(Span(k)); }
};

struct TextModelFace : TextKeyedFace<CQZ_TextMap> {
  bool Set(const Key& k, uintptr_t v) {
    void** slot = map.Slot(Span(k));
    if (slot) *slot = V(v);
    return slot != nullptr;
  }
  int32_t Count() const { return map.GetCount(); }
  bool Dump(std::map<Key, uintptr_t>& out) const {
    QZ_MapPosition pos = map.First();
    CQZ_ByteText k;
    void* v;
    while (map.Next(pos, k, v))
      if (!out.emplace(Key(k.GetString(), k.GetLength()), uintptr_t(v)).second) return false;
    return pos == nullptr;
  }
};

struct CompactModelFace : TextKeyedFace<CQZ_CompactTextMap> {
  bool Set(const Key& k, uintptr_t v) { return map.Set(Span(k), V(v)); }
  int32_t Count() const { return map.Count(); }
  bool Dump(std::map<Key, uintptr_t>& out) const {
    for (const auto& e : Entries(map))
      if (!out.emplace(e.first, e.second).second) return false;
    return true;
  }
};

// Phases alternate between mostly inserting and mostly removing, so the maps
// grow their tables and also run empty again.
template <class Face>
void RunAgainstModel(const std::vector<typename Face::Key>& pool, int steps, uint32_t seed) {
  Face face;
  std::map<typename Face::Key, uintptr_t> model;
  // The fixed seed makes a run repeatable, so the step number in a failure message leads back to
  // the same operation.
  std::mt19937 rng(seed);
  for (int step = 0; step < steps; ++step) {
    // Steps 0 to 299 set in 75 of 100 cases and remove in 15; steps 300 to 599 set in 30 and
    // remove in 60. Lookups keep 10 in both kinds of phase.
    const int setShare = (step / 300) % 2 ? 30 : 75;
    const auto& key = pool[rng() % pool.size()];
    const int r = int(rng() % 100);
    if (r < setShare) {
      const uintptr_t value = rng();
      ASSERT_TRUE(face.Set(key, value)) << "step " << step;
      model[key] = value;
    } else if (r < setShare + 10) {
      uintptr_t value = 0;
      const auto it = model.find(key);
      ASSERT_EQ(face.Find(key, value), it != model.end()) << "step " << step;
      if (it != model.end()) {
        ASSERT_EQ(value, it->second) << "step " << step;
      }
    } else {
      // erase returns the number of keys removed, 0 or 1, so the map must report success exactly
      // when the model held the key.
      ASSERT_EQ(face.Remove(key), model.erase(key) == 1) << "step " << step;
    }
    std::map<typename Face::Key, uintptr_t> seen;
    ASSERT_TRUE(face.Dump(seen)) << "step " << step;
    ASSERT_EQ(seen, model) << "step " << step;
    ASSERT_EQ(face.Count(), int32_t(model.size())) << "step " << step;
  }
}

// The twelve fixed keys cover the hash twins, the inline limit of eleven bytes and its neighbour,
// high bytes, and a single zero byte that must stay distinct from the empty key.
std::vector<std::string> TextPool(int plain) {
  std::vector<std::string> pool = {"",         "Aa",        "BB",         kShortTwinA,
                                   kShortTwinB, kLongTwinA, kLongTwinB,   "abcdefghijk",
                                   "abcdefghijkl", "\xff\x80", std::string(1, '\0'), "a"};
  for (int i = 0; i < plain; ++i) pool.push_back("key" + std::to_string(i));
  return pool;
}

TEST(MapModel, PointerMap) {
  std::vector<uint64_t> pool = {0, 1, 0x05210000, ~0ull, 0x8000000000000000ull};
  for (int i = 0; i < 200; ++i) pool.push_back(0x7ff600000000ull + uint64_t(i) * 16);
  RunAgainstModel<PointerModelFace>(pool, 4000, 1);
}

TEST(MapModel, TextMap) { RunAgainstModel<TextModelFace>(TextPool(200), 4000, 2); }

// The pool has 72 keys, more than the 16 one segment holds, and few enough that keys recur and
// freed entries are taken again.
TEST(MapModel, CompactTextMap) { RunAgainstModel<CompactModelFace>(TextPool(60), 3000, 3); }

// The sorted map has no removal: random settings over the whole uint32 range
// (and a few keys at its ends), its pairs compared in order after each step.
TEST(MapModel, SortedUInt32Map) {
  CQZ_SortedUInt32Map map;
  std::map<uint32_t, uint32_t> model;
  std::mt19937 rng(4);
  const uint32_t edges[] = {0, 1, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFEu, 0xFFFFFFFFu};
  for (int step = 0; step < 3000; ++step) {
    // Half of the draws span the whole range and rarely repeat; a quarter fall in 0 to 63 and a
    // quarter on the six edges, which supplies the repeats needed for replacing values and for
    // successful lookups.
    const uint32_t key = rng() % 4 ? rng() % 3 ? rng() : rng() % 64 : edges[rng() % 6];
    if (rng() % 4) {
      const uint32_t value = rng();
      ASSERT_TRUE(map.Set(key, value));
      model[key] = value;
    } else {
      uint32_t value = 0;
      const auto it = model.find(key);
      ASSERT_EQ(map.Find(key, value), it != model.end()) << "step " << step;
      if (it != model.end()) {
        ASSERT_EQ(value, it->second);
      }
    }
    // std::map walks its keys in ascending unsigned order, so comparing the sequences checks the
    // ordering as well as the contents.
    ASSERT_EQ(Pairs(map), (std::vector<std::pair<uint32_t, uint32_t>>(model.begin(), model.end())))
        << "step " << step;
  }
}

}  // namespace
