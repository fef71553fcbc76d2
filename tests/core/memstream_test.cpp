// The memory stream in both modes: block boundaries, zeroed gaps, caller
// buffers, ranges, buffer hand-over, preset sizes, failed growth and the
// reference counting.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "qz_streams.h"
#include "stream_checks.h"
#include "temp_folder.h"

namespace {

// An allocator whose fresh memory is 0xCD, so that bytes the stream does not
// clear show; it keeps each block's size in a header so that Realloc can
// poison the grown part too. Request number failAt (1-based) fails, and so
// does every request of failSize bytes after the first passSize of them.
struct PoisonAllocator {
  QZ_Allocator base;
  int requests = 0;
  int failAt = 0;
  size_t failSize = 0;
  int passSize = 0;
  int live = 0;
  int reallocs = 0;
  std::vector<size_t> allocSizes;  // successful Alloc requests, in order

  PoisonAllocator() {
    base.AllocDebug = [](QZ_Allocator* a, size_t n, const char*, int) { return a->Alloc(a, n); };
    base.Alloc = [](QZ_Allocator* a, size_t n) -> void* {
      PoisonAllocator* p = From(a);
      if (p->Fails(n)) return nullptr;
      p->allocSizes.push_back(n);
      ++p->live;
      return Poisoned(nullptr, n);
    };
    base.ReallocDebug = [](QZ_Allocator* a, void* old, size_t n, const char*, int) {
      return a->Realloc(a, old, n);
    };
    base.Realloc = [](QZ_Allocator* a, void* old, size_t n) -> void* {
      PoisonAllocator* p = From(a);
      if (p->Fails(n)) return nullptr;
      ++p->reallocs;
      if (!old) ++p->live;
      return Poisoned(old, n);
    };
    base.Free = [](QZ_Allocator* a, void* block) {
      --From(a)->live;
      std::free(Header(block));
    };
  }
  PoisonAllocator(const PoisonAllocator&) = delete;
  PoisonAllocator& operator=(const PoisonAllocator&) = delete;
  QZ_Allocator* get() { return &base; }
  void FailNext() { failAt = requests + 1; }
  int Count(size_t size) const { return int(std::count(allocSizes.begin(), allocSizes.end(), size)); }

 private:
  static PoisonAllocator* From(QZ_Allocator* a) { return reinterpret_cast<PoisonAllocator*>(a); }
  static size_t* Header(void* block) { return static_cast<size_t*>(block) - 2; }
  bool Fails(size_t n) {
    if (++requests == failAt) return true;
    return failSize && n == failSize && passSize-- <= 0;
  }
  // A block of n bytes holding old's bytes (up to n) and 0xCD after them.
  static void* Poisoned(void* old, size_t n) {
    size_t* header = static_cast<size_t*>(std::malloc(n + 2 * sizeof(size_t)));
    if (!header) return nullptr;
    header[0] = n;
    uint8_t* block = reinterpret_cast<uint8_t*>(header + 2);
    size_t kept = 0;
    if (old) {
      kept = std::min(n, Header(old)[0]);
      std::memcpy(block, old, kept);
      std::free(Header(old));
    }
    std::memset(block + kept, 0xCD, n - kept);
    return block;
  }
};

std::vector<uint8_t> ReadAll(IQZ_FileStream* s) {
  std::vector<uint8_t> all(static_cast<size_t>(s->GetSize()));
  if (!all.empty()) {
    EXPECT_TRUE(s->ReadAt(all.data(), 0, all.size()));
  }
  return all;
}

TEST(MemoryStreamTest, BlockListReadsAcrossABlockBoundary) {
  PoisonAllocator allocator;
  IQZ_MemoryStream* s = QZ_CreateMemoryStream(false, allocator.get());
  ASSERT_NE(s, nullptr);
  EXPECT_FALSE(s->IsContiguous());
  const std::vector<uint8_t> data = Pattern(70000);
  ASSERT_TRUE(s->WriteAt(data.data(), 0, data.size()));
  EXPECT_EQ(allocator.Count(65536), 2);
  EXPECT_EQ(s->GetSize(), 70000);
  EXPECT_EQ(s->Tell(), 70000);
  uint8_t cross[16];
  ASSERT_TRUE(s->ReadAt(cross, 65530, 16));
  EXPECT_EQ(std::vector<uint8_t>(cross, cross + 16),
            std::vector<uint8_t>(data.begin() + 65530, data.begin() + 65546));
  EXPECT_EQ(s->Tell(), 65546);
  EXPECT_EQ(std::memcmp(s->GetBuffer(), data.data(), 65536), 0);  // the first block
  EXPECT_EQ(ReadAll(s), data);
  s->Release();
  EXPECT_EQ(allocator.live, 0);
}

// Each way the stream gets memory it has not written: a fresh buffer, a
// grown buffer, a caller's buffer copied, a preset buffer, fresh blocks of
// either size. Gaps a write leaves before itself read as zero.
TEST(MemoryStreamTest, GapsReadAsZero) {
  struct Case {
    const char* what;
    bool contiguous;
    uint64_t presetInitial, presetGrow;  // presetGrow 0: no PresetSizes
  } cases[] = {
      {"contiguous", true, 0, 0},        {"contiguous preset", true, 100000, 4096},
      {"block list", false, 0, 0},       {"small blocks", false, 0, 4096},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PoisonAllocator allocator;
    IQZ_MemoryStream* s = QZ_CreateMemoryStream(c.contiguous, allocator.get());
    ASSERT_NE(s, nullptr);
    if (c.presetGrow) s->PresetSizes(c.presetInitial, c.presetGrow);
    std::vector<uint8_t> model;
    const auto writeAt = [&](int64_t offset, const std::vector<uint8_t>& bytes) {
      ASSERT_TRUE(s->WriteAt(bytes.data(), offset, bytes.size()));
      if (model.size() < offset + bytes.size()) model.resize(offset + bytes.size(), 0);
      std::copy(bytes.begin(), bytes.end(), model.begin() + offset);
    };
    writeAt(1000, Pattern(10));     // a gap at the start
    writeAt(5000, Pattern(3, 1));   // inside the first allocation
    writeAt(200000, Pattern(7, 2)); // fresh blocks, a grown buffer
    writeAt(4990, Pattern(40, 3));  // overlaps old data and the gap
    EXPECT_EQ(ReadAll(s), model);
    s->Release();
    EXPECT_EQ(allocator.live, 0);
  }
}

TEST(MemoryStreamTest, ACallersBufferIsCopiedNeverReallocatedOrFreed) {
  PoisonAllocator allocator;
  uint8_t caller[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  IQZ_MemoryStream* s = QZ_CreateMemoryStream(caller, 10, false, allocator.get());
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(s->IsContiguous());
  EXPECT_EQ(s->GetBuffer(), caller);
  EXPECT_EQ(s->GetSize(), 10);
  ASSERT_TRUE(s->WriteAt("ab", 2, 2));  // fits: written in place
  EXPECT_EQ(caller[2], 'a');
  ASSERT_TRUE(s->WriteAt("XYZ", 8, 3));  // past its end
  EXPECT_EQ(allocator.reallocs, 0);
  EXPECT_EQ(allocator.Count(65536), 1);
  uint8_t* mine = static_cast<uint8_t*>(s->GetBuffer());
  ASSERT_NE(mine, caller);
  EXPECT_EQ(caller[8], 8);  // the caller's buffer is as it was
  EXPECT_EQ(caller[9], 9);
  const std::vector<uint8_t> expected = {0, 1, 'a', 'b', 4, 5, 6, 7, 'X', 'Y', 'Z'};
  EXPECT_EQ(std::vector<uint8_t>(mine, mine + 11), expected);
  ASSERT_TRUE(s->WriteAt("!", 70000, 1));  // the stream's own buffer: reallocated
  EXPECT_EQ(allocator.reallocs, 1);
  s->Release();
  EXPECT_EQ(allocator.live, 0);  // its own buffer freed; the caller's never passed to Free

  // Never written past its end: nothing is allocated for the data, nothing freed.
  PoisonAllocator quiet;
  IQZ_MemoryStream* t = QZ_CreateMemoryStream(caller, 10, false, quiet.get());
  ASSERT_NE(t, nullptr);
  ASSERT_TRUE(t->WriteAt("q", 9, 1));
  t->Release();
  EXPECT_EQ(quiet.live, 0);
  EXPECT_EQ(caller[9], 'q');
}

TEST(MemoryStreamTest, ATakenOverBufferIsReallocatedAndFreed) {
  PoisonAllocator allocator;
  void* buffer = allocator.get()->Alloc(allocator.get(), 10);
  std::memcpy(buffer, "0123456789", 10);
  IQZ_MemoryStream* s = QZ_CreateMemoryStream(buffer, 10, true, allocator.get());
  ASSERT_NE(s, nullptr);
  ASSERT_TRUE(s->Write("!", 1));
  EXPECT_EQ(allocator.reallocs, 1);
  std::vector<uint8_t> expected = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', '!'};
  EXPECT_EQ(ReadAll(s), expected);
  s->Release();
  EXPECT_EQ(allocator.live, 0);
}

TEST(MemoryStreamTest, RangesBoundReadsAndPositions) {
  for (bool contiguous : {true, false}) {
    SCOPED_TRACE(contiguous ? "contiguous" : "block list");
    IQZ_MemoryStream* s = QZ_CreateMemoryStream(contiguous, nullptr);
    ASSERT_NE(s, nullptr);
    const std::vector<uint8_t> data = Pattern(100);
    ASSERT_TRUE(s->Write(data.data(), data.size()));
    const auto slice = [&](size_t from, size_t n) {
      return std::vector<uint8_t>(data.begin() + from, data.begin() + from + n);
    };
    ASSERT_TRUE(s->SetRange(10, 20));
    EXPECT_EQ(s->Tell(), 0);
    EXPECT_EQ(s->GetSize(), 20);
    EXPECT_FALSE(s->AtEnd());
    std::vector<uint8_t> buffer(50);
    ASSERT_EQ(s->Read(buffer.data(), 50), 20u);
    buffer.resize(20);
    EXPECT_EQ(buffer, slice(10, 20));
    EXPECT_TRUE(s->AtEnd());
    EXPECT_EQ(s->Read(buffer.data(), 1), 0u);

    EXPECT_FALSE(s->ReadAt(buffer.data(), 15, 20));  // would leave the range
    EXPECT_EQ(s->Tell(), 20);
    ASSERT_TRUE(s->ReadAt(buffer.data(), 15, 5));
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + 5), slice(25, 5));
    EXPECT_EQ(s->Seek(21), -1);
    EXPECT_EQ(s->Seek(-1), -1);
    EXPECT_EQ(s->Seek(20), 20);
    EXPECT_EQ(s->Seek(4), 4);
    EXPECT_FALSE(s->SetRange(90, 11));
    EXPECT_FALSE(s->SetRange(-1, 5));
    EXPECT_EQ(s->GetSize(), 20);  // the earlier range stays
    EXPECT_EQ(s->Tell(), 4);
    s->ClearRange();
    EXPECT_EQ(s->Tell(), 14);  // the absolute position stays
    EXPECT_EQ(s->GetSize(), 100);
    EXPECT_EQ(s->Seek(101), -1);
    EXPECT_EQ(s->Seek(100), 100);
    EXPECT_TRUE(s->AtEnd());
    EXPECT_FALSE(s->ReadAt(buffer.data(), 95, 6));
    EXPECT_FALSE(s->ReadAt(buffer.data(), 0, 0));
    EXPECT_FALSE(s->ReadAt(nullptr, 0, 1));
    EXPECT_FALSE(s->WriteAt(nullptr, 0, 1));
    EXPECT_FALSE(s->WriteAt("x", -1, 1));
    EXPECT_FALSE(s->WriteAt("x", INT64_MAX, 1));
    EXPECT_TRUE(s->Flush());

    // A Write in a range appends at the range's end and leaves it as it was.
    ASSERT_TRUE(s->SetRange(10, 20));
    ASSERT_TRUE(s->Write("W", 1));
    EXPECT_EQ(s->GetSize(), 20);
    EXPECT_EQ(s->Tell(), 21);
    EXPECT_EQ(s->Read(buffer.data(), 1), 0u);  // past the range's end
    s->ClearRange();
    uint8_t b;
    ASSERT_TRUE(s->ReadAt(&b, 30, 1));
    EXPECT_EQ(b, 'W');
    s->Release();
  }
}

TEST(MemoryStreamTest, TakeAndDisownBuffers) {
  PoisonAllocator allocator;
  IQZ_MemoryStream* blocks = QZ_CreateMemoryStream(false, allocator.get());
  ASSERT_NE(blocks, nullptr);
  ASSERT_TRUE(blocks->Write("abc", 3));
  char outside[4] = "xyz";
  blocks->TakeBuffer(outside, 3, false);  // not in block-list mode
  EXPECT_NE(blocks->GetBuffer(), outside);
  EXPECT_EQ(blocks->GetSize(), 3);
  blocks->DisownBuffer();
  EXPECT_EQ(blocks->GetSize(), 3);
  blocks->Release();

  IQZ_MemoryStream* s = QZ_CreateMemoryStream(true, allocator.get());
  ASSERT_NE(s, nullptr);
  ASSERT_TRUE(s->Write("hello", 5));
  void* old = s->GetBuffer();
  ASSERT_TRUE(s->SetRange(1, 2));
  s->TakeBuffer(outside, 3, false);
  EXPECT_EQ(s->GetBuffer(), outside);
  EXPECT_EQ(s->GetSize(), 3);  // the range went with the old buffer
  EXPECT_EQ(s->Tell(), 0);
  EXPECT_TRUE(s->IsContiguous());
  uint8_t b;
  ASSERT_TRUE(s->ReadAt(&b, 2, 1));
  EXPECT_EQ(b, 'z');
  s->DisownBuffer();
  EXPECT_FALSE(s->IsContiguous());
  EXPECT_EQ(s->GetBuffer(), nullptr);
  EXPECT_EQ(s->GetSize(), 0);
  ASSERT_TRUE(s->Write("blocks", 6));  // now in blocks of its own
  EXPECT_EQ(allocator.Count(65536), 3);
  s->Release();
  // Neither the buffer let go by TakeBuffer nor the disowned one was freed.
  EXPECT_EQ(allocator.live, 1);
  EXPECT_EQ(std::memcmp(old, "hello", 5), 0);
  allocator.get()->Free(allocator.get(), old);
  EXPECT_EQ(std::string(outside), "xyz");
}

TEST(MemoryStreamTest, PresetSizes) {
  PoisonAllocator allocator;
  IQZ_MemoryStream* blocks = QZ_CreateMemoryStream(false, allocator.get());
  ASSERT_NE(blocks, nullptr);
  blocks->PresetSizes(0, 100);  // grows in blocks of 4096
  ASSERT_TRUE(blocks->WriteAt("x", 5000, 1));
  EXPECT_EQ(allocator.Count(4096), 2);
  blocks->PresetSizes(0, 65536);  // a block exists: nothing changes
  ASSERT_TRUE(blocks->WriteAt("x", 9000, 1));
  EXPECT_EQ(allocator.Count(4096), 3);
  EXPECT_EQ(allocator.Count(65536), 0);
  blocks->Release();

  IQZ_MemoryStream* one = QZ_CreateMemoryStream(true, allocator.get());
  ASSERT_NE(one, nullptr);
  one->PresetSizes(10, 0);
  EXPECT_EQ(allocator.Count(4096), 4);  // at least 4096
  ASSERT_NE(one->GetBuffer(), nullptr);
  EXPECT_EQ(one->GetSize(), 0);
  const void* preset = one->GetBuffer();
  const int reallocs = allocator.reallocs;
  ASSERT_TRUE(one->WriteAt("x", 4095, 1));
  EXPECT_EQ(one->GetBuffer(), preset);
  EXPECT_EQ(allocator.reallocs, reallocs);
  ASSERT_TRUE(one->WriteAt("x", 4096, 1));  // grows by the step of 4096
  EXPECT_EQ(allocator.reallocs, reallocs + 1);
  one->Release();
  EXPECT_EQ(allocator.live, 0);
}

TEST(MemoryStreamTest, FailedGrowthKeepsOnlyMemoryHeld) {
  {
    SCOPED_TRACE("block list");
    PoisonAllocator allocator;
    IQZ_MemoryStream* s = QZ_CreateMemoryStream(false, allocator.get());
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(s->Write("0123456789", 10));
    // Two more blocks are needed; the first comes, the second fails.
    allocator.failSize = 65536;
    allocator.passSize = 1;
    EXPECT_FALSE(s->WriteAt("late", 2 * 65536 + 5, 4));
    EXPECT_EQ(s->GetSize(), 10);
    EXPECT_EQ(s->Tell(), 10);
    ASSERT_TRUE(s->WriteAt("mid", 65536 + 100, 3));  // inside the block that came
    std::vector<uint8_t> expected(65536 + 103, 0);
    std::memcpy(expected.data(), "0123456789", 10);
    std::memcpy(expected.data() + 65536 + 100, "mid", 3);
    EXPECT_EQ(ReadAll(s), expected);
    allocator.failSize = 0;
    allocator.FailNext();
    EXPECT_FALSE(s->WriteAt("x", 10 * 65536, 1));
    EXPECT_EQ(s->GetSize(), 65536 + 103);
    s->Release();
    EXPECT_EQ(allocator.live, 0);
  }
  {
    SCOPED_TRACE("contiguous, owned");
    PoisonAllocator allocator;
    IQZ_MemoryStream* s = QZ_CreateMemoryStream(true, allocator.get());
    ASSERT_NE(s, nullptr);
    allocator.FailNext();
    EXPECT_FALSE(s->Write("abc", 3));
    EXPECT_EQ(s->GetBuffer(), nullptr);
    ASSERT_TRUE(s->Write("abc", 3));
    const void* buffer = s->GetBuffer();
    allocator.FailNext();
    EXPECT_FALSE(s->WriteAt("z", 70000, 1));
    EXPECT_EQ(s->GetBuffer(), buffer);
    EXPECT_EQ(ReadAll(s), (std::vector<uint8_t>{'a', 'b', 'c'}));
    s->Release();
    EXPECT_EQ(allocator.live, 0);
  }
  {
    SCOPED_TRACE("contiguous over a caller's buffer");
    PoisonAllocator allocator;
    char caller[3] = {'a', 'b', 'c'};
    IQZ_MemoryStream* s = QZ_CreateMemoryStream(caller, 3, false, allocator.get());
    ASSERT_NE(s, nullptr);
    allocator.FailNext();
    EXPECT_FALSE(s->Write("d", 1));
    EXPECT_EQ(s->GetBuffer(), caller);
    EXPECT_EQ(s->GetSize(), 3);
    s->Release();
    EXPECT_EQ(allocator.live, 0);
  }
  PoisonAllocator allocator;
  allocator.FailNext();
  EXPECT_EQ(QZ_CreateMemoryStream(true, allocator.get()), nullptr);
}

TEST(MemoryStreamTest, TwoAddRefsAndThreeReleases) {
  PoisonAllocator allocator;
  IQZ_MemoryStream* s = QZ_CreateMemoryStream(false, allocator.get());
  ASSERT_NE(s, nullptr);
  ASSERT_TRUE(s->Write("x", 1));
  EXPECT_EQ(s->AddRef(), s);
  EXPECT_EQ(s->AddRef(), s);
  s->Release();
  s->WriteFace()->Release();
  EXPECT_GT(allocator.live, 0);
  EXPECT_EQ(s->WriteFace()->GetSize(), 1);
  s->Release();
  EXPECT_EQ(allocator.live, 0);
}

TEST(MemoryStreamTest, ThreadsShareOneStream) {
  for (bool contiguous : {true, false}) {
    SCOPED_TRACE(contiguous ? "contiguous" : "block list");
    IQZ_MemoryStream* s = QZ_CreateMemoryStream(contiguous, nullptr);
    ASSERT_NE(s, nullptr);
    s->PresetSizes(0, 4096);
    CheckSharedStreamWrites(s);
    s->Release();
  }
}

}  // namespace
