// The small-block allocator behind the kind 1 manager, and the arena.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <thread>
#include <vector>

#include "alloc_probe.h"
#include "qz_smallblock.h"

namespace {

// A page provider over VirtualAlloc that counts, can fail, and can hand out
// regions that do not start on a 4 KB boundary.
struct TestProvider {
  // A request made while failing is set is not counted in reserves, so TearDown can compare
  // reserves with releases even after a test that simulated a lack of memory.
  int reserves = 0;
  int releases = 0;
  bool failing = false;
  bool misaligned = false;
  // VirtualFree with MEM_RELEASE accepts only the exact address VirtualAlloc returned. A region
  // handed out 16 bytes further on therefore needs its true base looked up here.
  std::map<void*, void*> real;  // region handed out -> VirtualAlloc's address

  // One instance serves every test because Reserve and Release are plain function pointers that
  // ignore their context argument. SetUp resets its content.
  static TestProvider& Get() {
    static TestProvider p;
    return p;
  }
  // The extra 4096 bytes leave room for the shift of 16, so a misaligned region still has its full
  // size behind it. VirtualAlloc's result is page-aligned, so base + 16 is off a 4 KB boundary but
  // still a multiple of 16.
  static void* Reserve(void*, size_t size) {
    TestProvider& p = Get();
    if (p.failing) return nullptr;
    ++p.reserves;
    char* base = static_cast<char*>(
        VirtualAlloc(nullptr, size + 4096, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    if (!base) return nullptr;
    char* region = p.misaligned ? base + 16 : base;
    p.real[region] = base;
    return region;
  }
  static void Release(void*, void* address, size_t size) {
    TestProvider& p = Get();
    ++p.releases;
    EXPECT_EQ(size, size_t(QZSB_CHUNK_SIZE));
    auto it = p.real.find(address);
    // ASSERT_NE returns from this function when it fails, so an unknown address is reported and
    // neither looked up nor passed to VirtualFree.
    ASSERT_NE(it, p.real.end()) << "released a region never reserved";
    VirtualFree(it->second, 0, MEM_RELEASE);
    p.real.erase(it);
  }
};

int g_fallbackFrees = 0;
// Stands in for the allocator's fallbackFree hook. It still frees the block, so a test can count
// the calls without leaking.
void CountingFallbackFree(void* p) {
  ++g_fallbackFrees;
  std::free(p);
}

class SmallBlockTest : public ::testing::Test {
 protected:
  // The provider is swapped before the manager exists, so that every chunk comes from TestProvider
  // and is counted. Assigning a fresh TestProvider clears the counters and both flags left by the
  // previous test.
  void SetUp() override {
    TestProvider& p = TestProvider::Get();
    p = TestProvider{};
    QZ_PageProvider* provider = QZ_GetPageProvider();
    m_saved = *provider;
    provider->Reserve = TestProvider::Reserve;
    provider->Release = TestProvider::Release;
    m_mgr = QZ_CreateSmallBlockMemoryMgr();
    ASSERT_NE(m_mgr, nullptr);
    // The tests see three states: 0 while open, 1 after Shutdown while small blocks are still in
    // use, and -1 once the last of them is gone.
    ASSERT_EQ(A().state, 0);
  }
  void TearDown() override {
    // The manager must go before the saved provider is put back, since its remaining chunks have
    // to return through TestProvider::Release. A test that leaves a small block allocated fails on
    // the state check that follows.
    QZ_DestroyMemoryMgr(m_mgr);
    EXPECT_EQ(A().state, -1) << "blocks still in use at the end of the test";
    EXPECT_EQ(TestProvider::Get().reserves, TestProvider::Get().releases);
    *QZ_GetPageProvider() = m_saved;
  }

  // The allocator belongs to a shared system object, not to the fixture, so a hook a test changes
  // on it must be restored by that test.
  static QZ_SmallBlockAllocator& A() { return QZ_GetSmallBlockSystem()->allocator; }
  void* Alloc(size_t n) { return m_mgr->Alloc(n, 0); }
  void* Realloc(void* p, size_t n) { return m_mgr->Realloc(p, n, 0); }
  void Free(void* p) { m_mgr->Free(p, 0); }
  static bool Small(void* p) { return A().Owns(p); }
  static QZ_SmallBlockPage* Page(void* p) { return QZ_SmallBlockAllocator::PageOf(p); }

  // The chunk list is in ascending order of free pages and every bucket is
  // the last chunk of its count; chunks outside the list are full.
  static void CheckChunkBookkeeping() {
    const QZ_SmallBlockAllocator& a = A();
    // Indexed directly by a chunk's count of free pages, hence the extra slot. Later chunks
    // overwrite earlier ones with the same count, which leaves the last one of each; a count that
    // no listed chunk has must match a null bucket, and that includes count 0.
    std::vector<const QZ_SmallBlockChunk*> last(QZSB_CLASS_COUNT + 1, nullptr);
    uint32_t previous = 0;
    int listed = 0;
    for (const QZ_SmallBlockChunk* c = a.chunkList; c; c = c->next) {
      ASSERT_GE(c->freePages, 1u);
      ASSERT_GE(c->freePages, previous) << "chunk list out of order";
      ASSERT_TRUE(c->next == nullptr || c->next->prev == c);
      previous = c->freePages;
      last[c->freePages] = c;
      ++listed;
    }
    for (uint32_t n = 0; n <= QZSB_CLASS_COUNT; ++n)
      ASSERT_EQ(a.buckets[n], last[n]) << "bucket " << n;
    // Listed chunks plus full ones must add up to all chunks that own a region. A chunk with free
    // pages that dropped out of the list would make the sum too small.
    int withRegion = 0;
    for (uint32_t i = 0; i < a.chunkCapacity; ++i) withRegion += a.chunks[i].base != nullptr;
    int full = 0;
    for (uint32_t i = 0; i < a.chunkCapacity; ++i)
      full += a.chunks[i].base != nullptr && a.chunks[i].freePages == 0;
    ASSERT_EQ(listed + full, withRegion);
  }

  QZ_MemoryMgr* m_mgr = nullptr;
  QZ_PageProvider m_saved{};
};

// Classes are 16 bytes apart, so a size n from 1 to 1024 lands in class (n - 1) / 16: 16 gives 0,
// 17 gives 1, 1023 gives 63. Sizes 0 and 1025 lie outside that range and come from the fallback,
// yet still return a block.
TEST_F(SmallBlockTest, RequestsFindTheirSizeClass) {
  struct Case {
    size_t size;
    bool small;
    uint32_t sizeClass;
  } cases[] = {{0, false, 0},  {1, true, 0},     {16, true, 0},    {17, true, 1},
               {48, true, 2},  {1023, true, 63}, {1024, true, 63}, {1025, false, 0}};
  for (const Case& c : cases) {
    void* p = Alloc(c.size);
    ASSERT_NE(p, nullptr) << c.size;
    EXPECT_EQ(Small(p), c.small) << c.size;
    if (c.small) {
      EXPECT_EQ(Page(p)->sizeClass, c.sizeClass) << c.size;
      EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u) << c.size;
    }
    Free(p);
  }
}

TEST_F(SmallBlockTest, TheFirstRequestMakesOneChunkAndThe254thOpensASecondPage) {
  std::vector<void*> blocks;
  // A page has 4096 - 48 = 4048 bytes after its header, which is exactly 253 blocks of 16.
  for (int i = 0; i < 253; ++i) blocks.push_back(Alloc(16));
  EXPECT_EQ(TestProvider::Get().reserves, 1);
  ASSERT_NE(A().chunkList, nullptr);
  EXPECT_EQ(A().chunkList->totalPages, 64u);
  EXPECT_EQ(A().chunkList->freePages, 63u);
  for (void* p : blocks) EXPECT_EQ(Page(p), Page(blocks[0]));
  EXPECT_EQ(static_cast<char*>(blocks[0]) - reinterpret_cast<char*>(Page(blocks[0])), 48);
  // The last block starts at 48 + 252 * 16 = 4080 and ends at 4096, flush with the end of the
  // page.
  EXPECT_EQ(static_cast<char*>(blocks[252]) - reinterpret_cast<char*>(Page(blocks[0])), 4080);
  blocks.push_back(Alloc(16));
  EXPECT_NE(Page(blocks.back()), Page(blocks[0]));
  // The second page comes out of the same chunk, so the free count drops from 63 to 62 without
  // another reservation.
  EXPECT_EQ(A().chunkList->freePages, 62u);
  EXPECT_EQ(TestProvider::Get().reserves, 1);
  CheckChunkBookkeeping();
  for (void* p : blocks) Free(p);
}

TEST_F(SmallBlockTest, AnEmptiedPageIsRecycledWithItsFreeListOrReformatted) {
  std::vector<void*> blocks;
  for (int i = 0; i < 10; ++i) blocks.push_back(Alloc(32));
  QZ_SmallBlockPage* page = Page(blocks[0]);
  for (void* p : blocks) Free(p);
  // An emptied page counts as free again, so all 64 are free. The chunk itself stays because it is
  // the only one, and the rest of the test depends on that.
  EXPECT_EQ(A().chunkList->recycled, page);
  EXPECT_EQ(A().chunkList->freePages, 64u);

  // Same class: the page comes back as it was; the last block freed is the
  // first handed out again.
  void* again = Alloc(30);
  // 30 bytes round up to the 32-byte class the page already has, so its free list can be used as
  // it stands.
  EXPECT_EQ(again, blocks.back());
  EXPECT_EQ(Page(again), page);
  EXPECT_EQ(page->sizeClass, 1u);
  Free(again);

  // Another class: the page is formatted anew.
  void* other = Alloc(100);
  EXPECT_EQ(Page(other), page);
  // 100 bytes need class 99 / 16 = 6, whose blocks are 112 bytes.
  EXPECT_EQ(page->sizeClass, 6u);
  EXPECT_EQ(static_cast<char*>(other) - reinterpret_cast<char*>(page), 48);
  // The bump offset stands two blocks past the header, at 272, although only one block has been
  // handed out.
  EXPECT_EQ(page->bumpOffset, 48u + 2 * 112);
  // 3984 is the last offset at which a 112-byte block still ends inside the page.
  EXPECT_EQ(page->bumpLimit, 4096u - 112);
  Free(other);
}

// The count is 4048 divided by the rounded size. 1000 becomes 1008 and fits 4 times (4032 bytes);
// 1024 fits only 3 times, because a fourth block would need 4096.
TEST_F(SmallBlockTest, PagesHoldAsManyBlocksAsFitAfterTheHeader) {
  struct Case {
    size_t size;
    int perPage;
  } cases[] = {{16, 253}, {48, 84}, {512, 7}, {1000, 4}, {1024, 3}};
  for (const Case& c : cases) {
    std::vector<void*> blocks;
    // Allocates one block more than fits, so the last one must land on another page. Each case
    // frees all its blocks, so the next case starts on an empty page.
    for (int i = 0; i <= c.perPage; ++i) blocks.push_back(Alloc(c.size));
    for (int i = 1; i < c.perPage; ++i) EXPECT_EQ(Page(blocks[i]), Page(blocks[0])) << c.size;
    EXPECT_NE(Page(blocks[c.perPage]), Page(blocks[0])) << c.size;
    for (void* p : blocks) Free(p);
  }
}

TEST_F(SmallBlockTest, ReallocKeepsMovesOrLeavesTheSmallBlocks) {
  char* p = static_cast<char*>(Alloc(64));
  for (int i = 0; i < 64; ++i) p[i] = static_cast<char>(i);

  // Three quarters of the 64-byte block is 48. A request for 60 is above that and keeps its place,
  // while the 40 below is not and moves to class 39 / 16 = 2.
  EXPECT_EQ(Realloc(p, 60), p);  // more than three quarters: stays
  EXPECT_EQ(Realloc(p, 64), p);

  char* smaller = static_cast<char*>(Realloc(p, 40));
  ASSERT_NE(smaller, p);
  EXPECT_TRUE(Small(smaller));
  EXPECT_EQ(Page(smaller)->sizeClass, 2u);
  for (int i = 0; i < 40; ++i) ASSERT_EQ(smaller[i], static_cast<char>(i));

  char* larger = static_cast<char*>(Realloc(smaller, 700));
  EXPECT_TRUE(Small(larger));
  // 699 / 16 = 43, the class of 704-byte blocks.
  EXPECT_EQ(Page(larger)->sizeClass, 43u);
  // Only the first 40 bytes are defined here, since that was the whole size of the block before it
  // grew.
  for (int i = 0; i < 40; ++i) ASSERT_EQ(larger[i], static_cast<char>(i));
  Free(larger);

  char* q = static_cast<char*>(Alloc(64));
  for (int i = 0; i < 64; ++i) q[i] = static_cast<char>(100 + i);
  // 2000 is beyond the largest class, so the block moves to the fallback heap and its 64 bytes
  // have to be copied across.
  char* big = static_cast<char*>(Realloc(q, 2000));
  ASSERT_NE(big, nullptr);
  EXPECT_FALSE(Small(big));
  for (int i = 0; i < 64; ++i) ASSERT_EQ(big[i], static_cast<char>(100 + i));
  // A fallback block grows in the fallback heap, and can come back small.
  big = static_cast<char*>(Realloc(big, 4000));
  // 32 bytes would fit a small class, but a block that already lives in the fallback heap is
  // resized there.
  char* back = static_cast<char*>(Realloc(big, 32));
  EXPECT_FALSE(Small(back)) << "a fallback block stays with the fallback heap";
  Free(back);
}

TEST_F(SmallBlockTest, FreeOfNullAndOfFallbackBlocks) {
  // These calls go to the allocator itself because its return value is what is tested: 0 for null,
  // 1 for a block it dealt with, whether small or from the fallback.
  EXPECT_EQ(A().Free(nullptr), 0);
  g_fallbackFrees = 0;
  void (*saved)(void*) = A().fallbackFree;
  A().fallbackFree = CountingFallbackFree;
  void* big = Alloc(5000);
  void* zero = Alloc(0);
  EXPECT_EQ(A().Free(big), 1);
  EXPECT_EQ(A().Free(zero), 1);
  EXPECT_EQ(g_fallbackFrees, 2);
  void* small = Alloc(8);
  EXPECT_EQ(A().Free(small), 1);
  EXPECT_EQ(g_fallbackFrees, 2);
  // Restored before TearDown, because the hook sits on the shared allocator and would otherwise
  // stay in place for later tests.
  A().fallbackFree = saved;
}

TEST_F(SmallBlockTest, AnEntirelyFreeChunkGoesBackUnlessItIsTheLastOfTheList) {
  // 1024-byte blocks: 3 a page, 192 a chunk. Two full chunks and one block
  // of a third.
  std::vector<void*> blocks;
  for (int i = 0; i < 2 * 192 + 1; ++i) blocks.push_back(Alloc(1024));
  EXPECT_EQ(TestProvider::Get().reserves, 3);
  CheckChunkBookkeeping();
  // Kept as an index, since the page header it is read from disappears when the chunk's region is
  // released.
  const uint32_t first = Page(blocks[0])->chunkIndex;
  // Iterates by reference so that freed entries become null and the clean-up loop at the end skips
  // them. The bookkeeping is checked after every free, which follows the chunk from full and
  // unlisted, through rising free counts, to released.
  for (void*& p : blocks) {
    if (Page(p)->chunkIndex != first) continue;
    Free(p);
    p = nullptr;
    CheckChunkBookkeeping();
  }
  // The third chunk holds a single block and is still listed with free pages, so the emptied first
  // chunk is not the only one left and can go back.
  EXPECT_EQ(TestProvider::Get().releases, 1);
  EXPECT_EQ(A().chunks[first].base, nullptr);
  EXPECT_EQ(A().spareChunks, &A().chunks[first]);

  // The spare descriptor is the next one used.
  std::vector<void*> more;
  // The third chunk has room for 191 more blocks. The other 9 of the 200 need a fourth
  // reservation, which takes over the spare descriptor.
  for (int i = 0; i < 200; ++i) more.push_back(Alloc(1024));
  EXPECT_EQ(TestProvider::Get().reserves, 4);
  bool reused = false;
  for (void* p : more) reused |= Page(p)->chunkIndex == first;
  EXPECT_TRUE(reused);
  CheckChunkBookkeeping();

  for (void* p : blocks)
    if (p) Free(p);
  for (void* p : more) Free(p);
  // The chunk that stays last is kept for the next request.
  EXPECT_EQ(A().chunkList != nullptr, true);
  EXPECT_EQ(A().chunkList->next, nullptr);
  CheckChunkBookkeeping();
}

// The region starts 16 bytes past a boundary, so a partial page is lost at each end and 63 whole
// pages remain. They hold 63 * 3 = 189 blocks of 1024 bytes, and the 190th needs a second chunk.
TEST_F(SmallBlockTest, ARegionOffA4KBoundaryHolds63Pages) {
  TestProvider::Get().misaligned = true;
  std::vector<void*> blocks;
  for (int i = 0; i < 63 * 3; ++i) blocks.push_back(Alloc(1024));
  EXPECT_EQ(TestProvider::Get().reserves, 1);
  const QZ_SmallBlockChunk& c = A().chunks[Page(blocks[0])->chunkIndex];
  EXPECT_EQ(c.totalPages, 63u);
  EXPECT_EQ(c.freePages, 0u);
  for (void* p : blocks) {
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
    EXPECT_GE(static_cast<char*>(p), c.base);
    EXPECT_LT(static_cast<char*>(p) + 1024, c.base + QZSB_CHUNK_SIZE);
  }
  blocks.push_back(Alloc(1024));
  EXPECT_EQ(TestProvider::Get().reserves, 2);
  for (void* p : blocks) Free(p);
}

TEST_F(SmallBlockTest, WithoutPagesEveryRequestGoesToTheFallback) {
  TestProvider::Get().failing = true;
  void* p = Alloc(64);
  ASSERT_NE(p, nullptr);
  EXPECT_FALSE(Small(p));
  // The descriptor table was set up even though the reservation failed, so its memory does not
  // come from the page provider.
  EXPECT_EQ(A().chunkCapacity, 16u);
  EXPECT_NE(A().spareChunks, nullptr) << "the descriptor goes back to the spare list";
  Free(p);
  TestProvider::Get().failing = false;
  // A failed reservation is not remembered: the next request tries the provider again.
  void* q = Alloc(64);
  EXPECT_TRUE(Small(q));
  Free(q);
}

TEST_F(SmallBlockTest, TheDescriptorTableDoublesPastSixteenChunks) {
  std::vector<void*> blocks;
  // 17 * 192 blocks fill seventeen chunks, one more than the initial table of 16 can describe.
  for (int i = 0; i < 17 * 192; ++i) blocks.push_back(Alloc(1024));
  EXPECT_EQ(TestProvider::Get().reserves, 17);
  EXPECT_EQ(A().chunkCapacity, 32u);
  // Blocks handed out before the table grew must still be recognised as small afterwards.
  for (void* p : blocks) EXPECT_TRUE(Small(p));
  CheckChunkBookkeeping();
  for (void* p : blocks) Free(p);
  CheckChunkBookkeeping();
}

TEST_F(SmallBlockTest, ClosingSendsRequestsToTheFallbackAndEndsWhenTheLastBlockGoes) {
  char* kept = static_cast<char*>(Alloc(100));
  std::memset(kept, 'k', 100);
  char* moved = static_cast<char*>(Alloc(50));
  std::memset(moved, 'm', 50);
  A().Shutdown();
  EXPECT_EQ(A().state, 1);

  void* late = Alloc(20);
  EXPECT_FALSE(Small(late));
  // The move to the fallback also gives the old small block back, which leaves kept as the only
  // small block in use.
  moved = static_cast<char*>(Realloc(moved, 40));
  EXPECT_FALSE(Small(moved));
  for (int i = 0; i < 40; ++i) ASSERT_EQ(moved[i], 'm');
  EXPECT_EQ(A().state, 1);

  // Counting starts only here, after the reallocation, so the final total of 2 is exactly late and
  // moved.
  g_fallbackFrees = 0;
  void (*saved)(void*) = A().fallbackFree;
  A().fallbackFree = CountingFallbackFree;
  Free(kept);  // a small block goes back to its page, never to the fallback
  EXPECT_EQ(g_fallbackFrees, 0);
  // Freeing the last small block completes the shutdown by itself: the descriptor table goes, and
  // every region is released.
  EXPECT_EQ(A().state, -1);
  EXPECT_EQ(A().chunks, nullptr);
  EXPECT_EQ(TestProvider::Get().reserves, TestProvider::Get().releases);
  Free(late);
  Free(moved);
  EXPECT_EQ(g_fallbackFrees, 2);
  A().fallbackFree = saved;
}

// Random requests on one thread, the bookkeeping checked as it goes and the
// content of every live block kept intact.
TEST_F(SmallBlockTest, RandomRequestsKeepBookkeepingAndContent) {
  // The fixed seed makes each run repeat the same requests, so a step number in a failure message
  // can be reproduced.
  std::mt19937 random(20261227);
  struct Live {
    unsigned char* p;
    size_t size;
    unsigned char fill;
  };
  std::vector<Live> live;
  auto check = [](const Live& b) {
    for (size_t i = 0; i < b.size; ++i)
      if (b.p[i] != b.fill) return false;
    return true;
  };
  for (int step = 0; step < 30000; ++step) {
    // Half the steps allocate, three in ten free and two in ten reallocate, so the number of live
    // blocks tends to grow. Sizes from 1 to 1100 cross the 1024 limit and bring in fallback blocks
    // and moves between the two heaps.
    const int op = static_cast<int>(random() % 10);
    if (op < 5 || live.empty()) {
      const size_t size = 1 + random() % 1100;
      Live b{static_cast<unsigned char*>(Alloc(size)), size,
             static_cast<unsigned char>(random())};
      ASSERT_NE(b.p, nullptr);
      std::memset(b.p, b.fill, size);
      live.push_back(b);
    } else if (op < 8) {
      const size_t i = random() % live.size();
      ASSERT_TRUE(check(live[i])) << "step " << step;
      Free(live[i].p);
      // The last entry fills the gap, since the order of the live blocks does not matter.
      live[i] = live.back();
      live.pop_back();
    } else {
      Live& b = live[random() % live.size()];
      ASSERT_TRUE(check(b)) << "step " << step;
      const size_t size = 1 + random() % 1100;
      b.p = static_cast<unsigned char*>(Realloc(b.p, size));
      ASSERT_NE(b.p, nullptr);
      // Only the smaller of the old and new sizes is sure to survive a reallocation, so just that
      // much is checked before the block is refilled at its new size.
      b.size = std::min(b.size, size);
      ASSERT_TRUE(check(b)) << "step " << step << ": content lost in a move";
      b.size = size;
      std::memset(b.p, b.fill, size);
    }
    if (step % 500 == 0) CheckChunkBookkeeping();
  }
  for (const Live& b : live) {
    ASSERT_TRUE(check(b));
    Free(b.p);
  }
  CheckChunkBookkeeping();
}

// Several threads through the locked manager: every block keeps the bytes
// its owner wrote, and no two live blocks overlap.
TEST_F(SmallBlockTest, ThreadsAllocateFreeAndReallocWithoutOverlap) {
  constexpr int kThreads = 8;
  struct Block {
    unsigned char* p;
    size_t size;
  };
  // Each thread touches only its own entry of kept and faults, so neither needs a lock. The blocks
  // outlive the threads and are compared after the join.
  std::vector<std::vector<Block>> kept(kThreads);
  std::vector<int> faults(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::mt19937 random(1000 + t);
      // Gives 0x11 for thread 0 up to 0x88 for thread 7, so a byte written by another thread shows
      // up as a mismatch.
      const unsigned char fill = static_cast<unsigned char>(0x11 * (t + 1));
      std::vector<Block>& live = kept[t];
      auto intact = [&](const Block& b) {
        for (size_t i = 0; i < b.size; ++i)
          if (b.p[i] != fill) return false;
        return true;
      };
      for (int step = 0; step < 20000; ++step) {
        const int op = static_cast<int>(random() % 3);
        if (op == 0 || live.empty()) {
          // Sizes run from 16 to 1024, so every request fits a small class.
          const size_t size = 16 + random() % 1009;
          Block b{static_cast<unsigned char*>(Alloc(size)), size};
          if (!b.p) {
            ++faults[t];
            continue;
          }
          std::memset(b.p, fill, size);
          live.push_back(b);
        } else if (op == 1) {
          const size_t i = random() % live.size();
          if (!intact(live[i])) ++faults[t];
          Free(live[i].p);
          live[i] = live.back();
          live.pop_back();
        } else {
          Block& b = live[random() % live.size()];
          if (!intact(b)) ++faults[t];
          const size_t size = 16 + random() % 1009;
          unsigned char* moved = static_cast<unsigned char*>(Realloc(b.p, size));
          if (!moved) {
            ++faults[t];
            // After a failed reallocation the entry keeps its old pointer and size, and the block
            // is still treated as live.
            continue;
          }
          b.p = moved;
          std::memset(b.p, fill, size);
          b.size = size;
        }
      }
    });
  }
  for (std::thread& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(faults[t], 0) << "thread " << t;

  std::vector<Block> all;
  for (const auto& v : kept) all.insert(all.end(), v.begin(), v.end());
  // Once sorted by address, comparing neighbours is enough to find any overlap. It also catches
  // two blocks of the same thread, which share a fill byte and could pass the content check.
  std::sort(all.begin(), all.end(), [](const Block& a, const Block& b) { return a.p < b.p; });
  for (size_t i = 1; i < all.size(); ++i)
    ASSERT_LE(all[i - 1].p + all[i - 1].size, all[i].p) << "two live blocks overlap";
  CheckChunkBookkeeping();
  for (const Block& b : all) Free(b.p);
}

// --- The arena.

TEST(ArenaTest, BlocksLieSixteenBytesApartInOneChunk) {
  CountingAllocator under;
  QZ_ArenaAllocator arena(&under.base, 1000);
  char* a = static_cast<char*>(arena.Alloc(&arena, 3));
  char* b = static_cast<char*>(arena.Alloc(&arena, 3));
  char* c = static_cast<char*>(arena.AllocDebug(&arena, 17, __FILE__, __LINE__));
  EXPECT_EQ(b - a, 16);
  EXPECT_EQ(c - b, 16);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 16, 0u);
  EXPECT_EQ(under.allocs, 1);
  // The requests of 3, 3 and 17 bytes take 16 + 16 + 32 = 64, since each is rounded up to a
  // multiple of 16.
  EXPECT_EQ(arena.chunks->used, 64u);
}

TEST(ArenaTest, ALargeRequestGetsAChunkOfItsOwnSize) {
  CountingAllocator under;
  QZ_ArenaAllocator arena(&under.base, 256);
  arena.Alloc(&arena, 10);
  void* big = arena.Alloc(&arena, 1001);
  ASSERT_NE(big, nullptr);
  // 1001 rounds up to 1008, more than the usual 256, so the new chunk has exactly that capacity
  // and is full at once. It becomes the head of the list.
  EXPECT_EQ(arena.chunks->capacity, 1008u);
  EXPECT_EQ(arena.chunks->used, 1008u);
  EXPECT_EQ(under.allocs, 2);
  // A later small request still fits in the older chunk.
  void* small = arena.Alloc(&arena, 100);
  // The request takes 112 bytes. The head chunk has none left, so the search must go on to the
  // older one, where only 16 of 256 are used.
  EXPECT_EQ(under.allocs, 2);
  EXPECT_NE(small, nullptr);
}

TEST(ArenaTest, FreeDoesNothingReallocFailsAndFreeAllGivesEverythingBack) {
  CountingAllocator under;
  {
    QZ_ArenaAllocator arena(&under.base, 64);
    void* p = arena.Alloc(&arena, 40);
    arena.Free(&arena, p);
    EXPECT_EQ(under.frees, 0);
    EXPECT_EQ(arena.Realloc(&arena, p, 80), nullptr);
    EXPECT_EQ(arena.ReallocDebug(&arena, p, 80, __FILE__, __LINE__), nullptr);
    // The first chunk has 16 of its 64 bytes left, so each of these ten requests needs a chunk of
    // its own, making eleven in all.
    for (int i = 0; i < 10; ++i) arena.Alloc(&arena, 64);
    const int chunks = under.allocs;
    arena.FreeAll();
    EXPECT_EQ(under.frees, chunks);
    EXPECT_EQ(arena.chunks, nullptr);
    // The arena can be used again after FreeAll. This block is left for the destructor, which runs
    // at the end of the inner scope, before the counts are compared.
    arena.Alloc(&arena, 8);
  }
  EXPECT_EQ(under.frees, under.allocs) << "the destructor frees what is left";
}

TEST(ArenaTest, AFailedUnderlyingRequestLeavesTheArenaAsItWas) {
  CountingAllocator under;
  QZ_ArenaAllocator arena(&under.base, 32);
  // Fills the only chunk completely, so the next request has to ask the underlying allocator.
  arena.Alloc(&arena, 32);
  QZ_ArenaChunk* before = arena.chunks;
  under.failing = true;
  EXPECT_EQ(arena.Alloc(&arena, 16), nullptr);
  // Rounding this size up to a multiple of 16 would wrap round to 0, which would seem to fit even
  // a full chunk. The request has to fail instead.
  EXPECT_EQ(arena.Alloc(&arena, SIZE_MAX - 4), nullptr);
  EXPECT_EQ(arena.chunks, before);
  under.failing = false;
  // The arena is emptied before the allocator is exchanged, so its chunk goes back to the
  // allocator it came from.
  arena.FreeAll();
  EXPECT_EQ(under.frees, 1);

  CountingAllocator other;
  arena.SetAllocator(&other.base);
  EXPECT_NE(arena.Alloc(&arena, 16), nullptr);
  EXPECT_EQ(other.allocs, 1);
  EXPECT_EQ(under.allocs, 1);
  // other is declared after the arena and so is destroyed first. Emptying the arena here leaves
  // its destructor nothing to return to a dead allocator.
  arena.FreeAll();
  EXPECT_EQ(other.frees, 1);
}

TEST(ArenaTest, WithoutAnUnderlyingAllocatorTheGlobalManagerServes) {
  AllocCounter counter;
  {
    QZ_ArenaAllocator arena(nullptr, 128);
    EXPECT_NE(arena.Alloc(&arena, 10), nullptr);
    // The count is for the chunk, not the block: the arena makes one request to the global
    // manager, and its destructor answers with one free.
    EXPECT_EQ(counter.allocs, 1);
  }
  EXPECT_EQ(counter.frees, 1);
}

TEST(ArenaTest, ThreadsGetDistinctBlocks) {
  QZ_ArenaAllocator arena(nullptr, 4096);
  // 8000 blocks of 32 bytes at 128 a chunk need at least 63 chunks, so the threads compete for new
  // chunks as well as for space within one.
  constexpr int kThreads = 4, kEach = 2000;
  std::vector<std::vector<char*>> got(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        char* p = static_cast<char*>(arena.Alloc(&arena, 24));
        std::memset(p, t, 24);
        got[t].push_back(p);
      }
    });
  for (std::thread& th : threads) th.join();
  std::vector<char*> all;
  for (int t = 0; t < kThreads; ++t) {
    for (char* p : got[t])
      for (int i = 0; i < 24; ++i) ASSERT_EQ(p[i], t);
    all.insert(all.end(), got[t].begin(), got[t].end());
  }
  std::sort(all.begin(), all.end());
  // 24 bytes round up to 32, the least distance between two blocks. This also finds overlaps
  // within one thread, where the fill values are equal.
  for (size_t i = 1; i < all.size(); ++i) ASSERT_GE(all[i] - all[i - 1], 32);
}

}  // namespace
