// The block-cached file read, the limited cache stream and the contiguous
// bytes cache.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "alloc_probe.h"
#include "qz_caches.h"
#include "temp_folder.h"

namespace {

// A source over bytes in memory that counts its reads and can fail them.
class CountingSource : public IQZ_FileRead {
 public:
  // The second term breaks the period of 256 that i * 7 alone would have. Without it blocks of
  // 4096 bytes would be identical and a mix-up would go unnoticed: byte 0 is 0, byte 4096 is 16.
  explicit CountingSource(size_t size) : bytes(size) {
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
  }
  // Just counts, since the tests keep these sources on the stack.
  void Release() override { ++releases; }
  int64_t GetSize() override { return static_cast<int64_t>(bytes.size()); }
  bool ReadAt(void* buffer, int64_t offset, size_t n) override {
    // Noted before the outcome is known, so failed reads are counted too.
    reads.push_back(offset);
    if (failing) {
      std::memset(buffer, 0xEE, n);  // a failed read may still scribble
      return false;
    }
    // Refuses a range that is partly outside instead of shortening it. A caller that asks for a
    // full block at the end of the file therefore gets a failure. The offset is tested first, so
    // the unsigned sum starts from a non-negative value.
    if (offset < 0 || uint64_t(offset) + n > bytes.size()) return false;
    std::memcpy(buffer, bytes.data() + offset, n);
    return true;
  }

  std::vector<uint8_t> bytes;
  std::vector<int64_t> reads;
  int releases = 0;
  bool failing = false;
};

// Holds the stream under test and its block memory. A test that releases the stream itself sets
// m_stream to null, so that TearDown does not release it again.
class CachedReadTest : public ::testing::Test {
 protected:
  // Runs when the locals of the test body are already gone. A stream that has taken over a local
  // source must therefore be released inside the body.
  void TearDown() override {
    if (m_stream) m_stream->Release();
  }
  CQZ_CachedFileRead* Make(int32_t blockSize, int32_t blocks, bool expectCache = true) {
    // The stream works in this memory without owning it. The vector lives until after TearDown, so
    // it outlasts the stream; at least one block is provided even for a count of 0.
    m_buffer.assign(size_t(blockSize) * (blocks > 0 ? blocks : 1), 0);
    m_stream = new CQZ_CachedFileRead();
    EXPECT_EQ(m_stream->SetCache(blockSize, blocks, m_buffer.data(), nullptr), expectCache);
    return m_stream;
  }
  // The result starts as zeros, which shows when a failed read has left the target untouched.
  std::vector<uint8_t> ReadAt(int64_t offset, size_t n, bool* ok = nullptr) {
    std::vector<uint8_t> out(n);
    const bool r = m_stream->ReadAt(out.data(), offset, n);
    if (ok) *ok = r;
    return out;
  }
  // The expected bytes, taken directly from the source without a range check.
  static std::vector<uint8_t> Slice(const CountingSource& s, int64_t offset, size_t n) {
    return std::vector<uint8_t>(s.bytes.begin() + offset, s.bytes.begin() + offset + n);
  }

  std::vector<uint8_t> m_buffer;
  CQZ_CachedFileRead* m_stream = nullptr;
};

TEST_F(CachedReadTest, SmallBlockSizesGiveACacheThatReadsStraightThrough) {
  CountingSource file(20000);
  // 4095 is one below the block size that the next line offers. The refused call still uses up the
  // single chance to set a cache.
  Make(4095, 8, false);
  EXPECT_FALSE(m_stream->SetCache(4096, 8, m_buffer.data(), nullptr)) << "only once";
  ASSERT_TRUE(m_stream->AttachFile(&file, false));
  EXPECT_EQ(ReadAt(100, 10), Slice(file, 100, 10));
  EXPECT_EQ(ReadAt(100, 10), Slice(file, 100, 10));
  // The source sees the asked offset twice: nothing is kept, and the offset is not moved down to a
  // block start.
  EXPECT_EQ(file.reads, (std::vector<int64_t>{100, 100}));
}

TEST_F(CachedReadTest, TheOldestBlockIsReplacedAndTheTableStaysSorted) {
  CountingSource file(20000);
  Make(4096, 2);
  ASSERT_TRUE(m_stream->AttachFile(&file, false));
  bool ok = false;
  // With two blocks of room, the third read has to push out block 0.
  for (int64_t offset : {0, 4096, 8192}) {
    EXPECT_EQ(ReadAt(offset, 16, &ok), Slice(file, offset, 16));
    EXPECT_TRUE(ok);
  }
  EXPECT_EQ(file.reads, (std::vector<int64_t>{0, 4096, 8192}));
  // 4096 and 8192 are cached; 0 was evicted.
  ReadAt(4100, 4);
  ReadAt(8200, 4);
  EXPECT_EQ(file.reads.size(), 3u);
  ReadAt(10, 4);
  // The asked offset was 10, but the whole block is loaded from its start at 0.
  EXPECT_EQ(file.reads.back(), 0);
  EXPECT_EQ(file.reads.size(), 4u);
}

TEST_F(CachedReadTest, AReadAcrossABlockBoundaryTakesFromBothBlocks) {
  CountingSource file(10000);
  Make(4096, 4);
  ASSERT_TRUE(m_stream->AttachFile(&file, false));
  bool ok = false;
  // The range takes 4096 - 4050 = 46 bytes from the first block and the other 54 from the second.
  EXPECT_EQ(ReadAt(4050, 100, &ok), Slice(file, 4050, 100));
  EXPECT_TRUE(ok);
  EXPECT_EQ(file.reads, (std::vector<int64_t>{0, 4096}));
  // The last block is short: only the file's bytes are read into it.
  EXPECT_EQ(ReadAt(9990, 10), Slice(file, 9990, 10));
  // 9995 + 10 is past 10000, so the read fails as a whole and does not deliver the five bytes that
  // exist.
  EXPECT_EQ(ReadAt(9995, 10, &ok), std::vector<uint8_t>(10, 0));
  EXPECT_FALSE(ok) << "past the end of the file";
}

TEST_F(CachedReadTest, ReadContinuesWhereTheLastReadAtEnded) {
  CountingSource file(10000);
  Make(4096, 2);
  ASSERT_TRUE(m_stream->AttachFile(&file, false));
  ReadAt(10, 5);
  // ReadAt also sets the position, to 10 + 5 here, and Read goes on from there.
  EXPECT_EQ(m_stream->Tell(), 15);
  uint8_t out[4];
  EXPECT_EQ(m_stream->Read(out, 4), 4u);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 4), Slice(file, 15, 4));
  // Read stops at the end of the file; AtEnd follows the position.
  ReadAt(9990, 2);
  std::vector<uint8_t> rest(100);
  // The position is 9992, so 8 of the 100 bytes are left.
  EXPECT_EQ(m_stream->Read(rest.data(), rest.size()), 8u);
  EXPECT_TRUE(m_stream->AtEnd());
  EXPECT_EQ(m_stream->Read(rest.data(), rest.size()), 0u);
  // The stream is for reading, forward or at an offset: seeking and both ways of writing are
  // refused.
  EXPECT_EQ(m_stream->Seek(0), -1);
  EXPECT_FALSE(m_stream->Write("x", 1));
  EXPECT_FALSE(m_stream->WriteFace()->WriteAt("x", 0, 1));
}

TEST_F(CachedReadTest, WithoutACacheOrAFileEverythingAnswersEmpty) {
  // Made without SetCache, so the calls below have neither block memory nor a file to work with.
  m_stream = new CQZ_CachedFileRead();
  uint8_t out[4];
  EXPECT_FALSE(m_stream->AttachFile(nullptr, false));
  EXPECT_TRUE(m_stream->AtEnd());
  EXPECT_EQ(m_stream->Tell(), 0);
  EXPECT_EQ(m_stream->GetSize(), 0);
  EXPECT_EQ(m_stream->Read(out, 4), 0u);
  EXPECT_FALSE(m_stream->ReadAt(out, 0, 4));
  EXPECT_FALSE(m_stream->Prefetch(0, 1));
  std::vector<uint8_t> buffer(4096);
  ASSERT_TRUE(m_stream->SetCache(4096, 1, buffer.data(), nullptr));
  EXPECT_FALSE(m_stream->ReadAt(out, 0, 4)) << "no file yet";
  EXPECT_EQ(m_stream->GetSize(), 0);
  // Released here because the stream uses the local buffer, which ends with this body before
  // TearDown would run.
  m_stream->Release();
  m_stream = nullptr;
}

TEST_F(CachedReadTest, ABlockWhoseLoadFailedIsNeverServed) {
  CountingSource file(20000);
  Make(4096, 2);
  ASSERT_TRUE(m_stream->AttachFile(&file, false));
  ReadAt(0, 4);
  ReadAt(4096, 4);
  file.failing = true;
  bool ok = true;
  ReadAt(8192, 4, &ok);  // evicts block 0, then fails
  EXPECT_FALSE(ok);
  // The source filled the block with 0xEE before it failed. If the block had stayed in the table,
  // this second read would succeed and return those bytes.
  ReadAt(8192, 4, &ok);
  EXPECT_FALSE(ok) << "the failed block must not be cached";
  file.failing = false;
  EXPECT_EQ(ReadAt(8192, 4, &ok), Slice(file, 8192, 4));
  EXPECT_TRUE(ok);
  // The failure must not have damaged the other entries; block 0 was pushed out and is loaded
  // again below.
  EXPECT_EQ(ReadAt(4096, 4, &ok), Slice(file, 4096, 4));
  EXPECT_EQ(ReadAt(0, 4, &ok), Slice(file, 0, 4));
  EXPECT_TRUE(ok);
}

TEST_F(CachedReadTest, PrefetchLoadsBlocksAheadWithoutMovingThePosition) {
  // Five full blocks and a short sixth one of 100 bytes.
  CountingSource file(5 * 4096 + 100);
  Make(4096, 8);
  ASSERT_TRUE(m_stream->AttachFile(&file, false));
  EXPECT_FALSE(m_stream->Prefetch(-1, 1));
  EXPECT_FALSE(m_stream->Prefetch(0, 0));
  // The size itself is the first offset with no byte behind it.
  EXPECT_FALSE(m_stream->Prefetch(file.GetSize(), 1));
  // The count is in blocks. It starts with the block that holds 4100 and is cut from ten to the
  // five left in the file.
  EXPECT_TRUE(m_stream->Prefetch(4100, 10));
  EXPECT_EQ(file.reads, (std::vector<int64_t>{4096, 8192, 12288, 16384, 20480}));
  EXPECT_EQ(m_stream->Tell(), 0);
  // Bytes 5000 to 16999 lie in the blocks from 4096 to 16384, which are loaded already, so the
  // number of reads stays at five.
  EXPECT_EQ(ReadAt(5000, 12000), Slice(file, 5000, 12000));
  EXPECT_EQ(file.reads.size(), 5u);
}

TEST_F(CachedReadTest, AttachingAFileEmptiesTheCacheAndReleasesOnlyAnotherTakenOverFile) {
  CountingSource a(9000), b(9000);
  // A constant content differs from the pattern in a, so a block left over from the old file would
  // be noticed.
  b.bytes.assign(9000, 0x5A);
  Make(4096, 2);
  // With true the stream takes over the file and will release it later.
  ASSERT_TRUE(m_stream->AttachFile(&a, true));
  ReadAt(0, 4);
  // Attaching the same file again must not release it, as the stream would then hold a file it had
  // given up. The blocks are dropped all the same.
  ASSERT_TRUE(m_stream->AttachFile(&a, true));
  EXPECT_EQ(a.releases, 0) << "the file it already holds stays";
  ReadAt(0, 4);
  EXPECT_EQ(a.reads.size(), 2u) << "the cache was emptied";
  ASSERT_TRUE(m_stream->AttachFile(&b, true));
  EXPECT_EQ(a.releases, 1);
  EXPECT_EQ(ReadAt(0, 4), std::vector<uint8_t>(4, 0x5A));
  // The stream has to go before the local source b, which it releases here.
  m_stream->Release();
  m_stream = nullptr;
  EXPECT_EQ(b.releases, 1);
}

TEST_F(CachedReadTest, RandomReadsMatchTheFileReadDirectly) {
  TempFolder folder;
  std::vector<uint8_t> content(300000);
  // The fixed seed makes a failure repeatable.
  std::mt19937 random(77);
  for (uint8_t& c : content) c = static_cast<uint8_t>(random());
  WriteWholeFile(folder.Path(L"data.bin"), content);
  IQZ_FileStream* file = QZ_CreateFileRead(folder.Path(L"data.bin").c_str(), nullptr);
  ASSERT_NE(file, nullptr);
  // Five blocks are fewer than a single read may need: 20000 bytes starting at offset 4095 of a
  // block touch six. Blocks are therefore replaced in the middle of a read.
  Make(4096, 5);
  ASSERT_TRUE(m_stream->AttachFile(file, true));
  for (int i = 0; i < 3000; ++i) {
    const int64_t offset = random() % content.size();
    const size_t n = 1 + random() % 20000;
    bool ok = false;
    std::vector<uint8_t> got = ReadAt(offset, n, &ok);
    // The offset is inside the file, but the end may lie past it; such a read has to fail as a
    // whole.
    const bool inside = offset + int64_t(n) <= int64_t(content.size());
    ASSERT_EQ(ok, inside) << offset << " " << n;
    if (inside) {
      ASSERT_TRUE(std::equal(got.begin(), got.end(), content.begin() + offset)) << offset;
    }
  }
}

TEST_F(CachedReadTest, MadeWithAnAllocatorItGivesEverythingBackThere) {
  CountingAllocator allocator;
  CountingSource file(9000);
  // The block memory stays with the caller, so it does not appear in the allocator's counts.
  std::vector<uint8_t> buffer(2 * 4096);
  CQZ_CachedFileRead* stream = CQZ_CachedFileRead::Create(&allocator.base);
  ASSERT_NE(stream, nullptr);
  ASSERT_TRUE(stream->SetCache(4096, 2, buffer.data(), &allocator.base));
  ASSERT_TRUE(stream->AttachFile(&file, false));
  EXPECT_EQ(stream->AddRef(), stream);
  // Gives back the extra reference; the successful read below shows that the stream is still
  // alive.
  stream->Release();
  uint8_t out[8];
  EXPECT_TRUE(stream->ReadAt(out, 5000, 8));
  stream->Release();
  EXPECT_EQ(allocator.allocs, 3);  // object, record, table
  EXPECT_EQ(allocator.frees, 3);
  // The file was attached with false, so the stream leaves it to its owner.
  EXPECT_EQ(file.releases, 0);

  allocator.failing = true;
  EXPECT_EQ(CQZ_CachedFileRead::Create(&allocator.base), nullptr);
}

// --- The limited cache stream.

TEST(LimitCacheStreamTest, ItCachesOnlyWhenTheExpectedSizeFitsTheLimit) {
  // The capacity is expected plus extra, and it may equal the limit: 95 + 5 = 100 still caches, 90
  // + 20 does not. An expected size of 0 does not cache. In the last row the sum wraps to 1 and
  // must not pass as small enough.
  struct Case {
    uint64_t expected, limit, extra;
    bool caches;
    int64_t capacity;
  } cases[] = {{10, 100, 5, true, 15},
               {90, 100, 20, false, 0},
               {0, 100, 5, false, 0},
               {95, 100, 5, true, 100},
               {UINT64_MAX, UINT64_MAX, 2, false, 0}};
  for (const Case& c : cases) {
    CQZ_LimitCacheStream* s = new CQZ_LimitCacheStream(c.expected, c.limit, c.extra);
    EXPECT_EQ(s->Caches(), c.caches) << c.expected << " " << c.limit << " " << c.extra;
    if (c.caches) {
      EXPECT_EQ(s->Capacity(), c.capacity);
    }
    // A null answer: this stream does not hand out a second reference, and a single Release
    // follows.
    EXPECT_EQ(s->AddRef(), nullptr);
    s->Release();
  }
}

TEST(LimitCacheStreamTest, WriteAtInsertsAndReadsFollowThePosition) {
  // Capacity 4, which the three bytes and the inserted one fill exactly.
  CQZ_LimitCacheStream* s = new CQZ_LimitCacheStream(4, 10, 0);
  ASSERT_TRUE(s->Write("abc", 3));
  // Inserts and does not overwrite: "abc" becomes "aXbc" and grows by one.
  ASSERT_TRUE(s->WriteAt("X", 1, 1));
  EXPECT_FALSE(s->WriteAt("X", 5, 1));
  EXPECT_FALSE(s->WriteAt("X", -1, 1));
  EXPECT_EQ(s->GetSize(), 4);
  char out[8] = {};
  // The writes have not moved the reading position, so this starts at 0 and gets the four bytes
  // there are.
  EXPECT_EQ(s->Read(out, 8), 4u);
  EXPECT_EQ(std::string(out, 4), "aXbc");
  EXPECT_TRUE(s->AtEnd());
  EXPECT_EQ(s->Seek(2), 2);
  EXPECT_EQ(s->Read(out, 1), 1u);
  EXPECT_EQ(out[0], 'b');
  EXPECT_TRUE(s->ReadAt(out, 0, 2));
  EXPECT_EQ(s->Tell(), 3) << "ReadAt does not move";
  // 3 + 2 is one past the end; the single byte available is not delivered.
  EXPECT_FALSE(s->ReadAt(out, 3, 2));
  EXPECT_EQ(s->Seek(5), -1);
  EXPECT_EQ(s->Seek(-1), -1);
  s->Release();
}

TEST(LimitCacheStreamTest, BeyondItsCapacityItOnlyCountsAndHoldsNothingReadable) {
  CQZ_LimitCacheStream* s = new CQZ_LimitCacheStream(4, 10, 0);
  ASSERT_TRUE(s->Write("abcd", 4));
  // 4 + 4 exceeds the capacity of 4. The write still succeeds and is counted, but from then on not
  // even the first four bytes can be read.
  ASSERT_TRUE(s->Write("efgh", 4));
  EXPECT_EQ(s->GetSize(), 8);
  char out[16];
  EXPECT_EQ(s->Read(out, 16), 0u);
  EXPECT_FALSE(s->ReadAt(out, 0, 1));
  EXPECT_EQ(s->Seek(6), -1);
  s->Release();

  // With an expected size of 0 the stream counts from the start.
  CQZ_LimitCacheStream* counting = new CQZ_LimitCacheStream(0, 10, 0);
  EXPECT_TRUE(counting->Write("abc", 3));
  EXPECT_TRUE(counting->WriteAt("z", 0, 1));
  EXPECT_EQ(counting->GetSize(), 4);
  EXPECT_EQ(counting->Tell(), 4);
  // The target is ignored and the count comes back. The stream above, which overflowed its cache,
  // answers -1 instead.
  EXPECT_EQ(counting->Seek(1), 4);
  EXPECT_TRUE(counting->AtEnd());
  EXPECT_EQ(counting->Read(out, 4), 0u);
  counting->Release();
}

// --- The contiguous bytes cache.

std::vector<uint8_t> Bytes(int64_t from, int64_t n) {
  std::vector<uint8_t> v(static_cast<size_t>(n));
  // The value is the low byte of the position, so a byte in the wrong place can be recognised.
  for (int64_t i = 0; i < n; ++i) v[size_t(i)] = static_cast<uint8_t>(from + i);
  return v;
}

struct BytesCacheFixture {
  explicit BytesCacheFixture(int64_t capacity)
      : cache(static_cast<CQZ_ContinuousBytesCache*>(QZ_CreateContinuousBytesCache(capacity))) {}
  // The factory's object belongs to the fixture; its pointer was cast down because the checks need
  // Start, Length and Data.
  ~BytesCacheFixture() { delete cache; }
  // The window holds sequence byte i as the value i & 0xFF.
  bool Coherent() const {
    // Start and length can be right while the bytes were moved wrongly, so the content is checked
    // against its positions.
    for (int64_t i = 0; i < cache->Length(); ++i)
      if (cache->Data()[i] != static_cast<uint8_t>(cache->Start() + i)) return false;
    return true;
  }
  CQZ_ContinuousBytesCache* cache;
};

TEST(BytesCacheTest, CopyRangeGivesThePartTheWindowHolds) {
  BytesCacheFixture f(64);
  const std::vector<uint8_t> window = Bytes(100, 50);
  f.cache->Update(window.data(), 100, 50);
  ASSERT_EQ(f.cache->Start(), 100);
  ASSERT_EQ(f.cache->Length(), 50);
  // The window holds 100 to 149. The part found is written where it belongs within the asked
  // range: for 90 + 20 it begins at 100 and lands at index 10, leaving the first ten bytes alone.
  // Without an overlap the answer has length 0 and keeps the asked start.
  struct Case {
    QZ_ByteRange range;
    QZ_ByteRange expected;
    int64_t at;
  } cases[] = {{{140, 20}, {140, 10}, 0}, {{150, 5}, {150, 0}, 0}, {{90, 20}, {100, 10}, 10},
               {{80, 20}, {80, 0}, 0},    {{90, 100}, {100, 50}, 10}, {{120, -5}, {120, 0}, 0}};
  for (const Case& c : cases) {
    std::vector<uint8_t> out(200, 0);
    const QZ_ByteRange got = f.cache->CopyRange(out.data(), c.range);
    EXPECT_EQ(got.start, c.expected.start) << c.range.start << "+" << c.range.length;
    EXPECT_EQ(got.length, c.expected.length) << c.range.start << "+" << c.range.length;
    for (int64_t i = 0; i < got.length; ++i)
      ASSERT_EQ(out[size_t(c.at + i)], static_cast<uint8_t>(got.start + i));
  }
}

TEST(BytesCacheTest, UpdateKeepsTheWindowCurrent) {
  // With 64 bytes of room, 100 to 169 would be 70 bytes, so six are dropped in front and the start
  // becomes 106. Prepending 80 to 99 drops six at the back. Of 150 to 249 the last 64 remain, from
  // 186.
  struct Case {
    int64_t position, n;
    int64_t start, length;
  } cases[] = {
      {150, 20, 106, 64},  // appended past the room: the front is dropped
      {150, 10, 100, 60},  // appended within the room
      {90, 10, 90, 60},    // prepended
      {80, 20, 80, 64},    // prepended past the capacity: the tail is dropped
      {300, 10, 300, 10},  // not adjacent: replaced
      {150, 64, 150, 64},  // as large as the capacity: replaced
      {150, 100, 186, 64}, // larger: its last bytes
  };
  for (const Case& c : cases) {
    // A new cache for each row, so that the rows do not depend on their order.
    BytesCacheFixture f(64);
    const std::vector<uint8_t> window = Bytes(100, 50);
    f.cache->Update(window.data(), 100, 50);
    const std::vector<uint8_t> data = Bytes(c.position, c.n);
    f.cache->Update(data.data(), c.position, c.n);
    EXPECT_EQ(f.cache->Start(), c.start) << c.position << "+" << c.n;
    EXPECT_EQ(f.cache->Length(), c.length) << c.position << "+" << c.n;
    EXPECT_TRUE(f.Coherent()) << c.position << "+" << c.n;
  }
}

TEST(BytesCacheTest, FillReadsTheWindowAndAFailedFillLeavesItEmpty) {
  CountingSource file(1000);
  BytesCacheFixture f(64);
  // Asks for 100 bytes, of which the capacity admits 64.
  f.cache->Fill(&file, 500, 100);
  EXPECT_EQ(f.cache->Start(), 500);
  EXPECT_EQ(f.cache->Length(), 64);
  EXPECT_EQ(std::vector<uint8_t>(f.cache->Data(), f.cache->Data() + 64),
            std::vector<uint8_t>(file.bytes.begin() + 500, file.bytes.begin() + 564));
  file.failing = true;
  f.cache->Fill(&file, 100, 10);
  // The failed read has already overwritten the memory, so the old window cannot be kept either.
  EXPECT_EQ(f.cache->Length(), 0);
  uint8_t out[10];
  EXPECT_EQ(f.cache->CopyRange(out, {100, 10}).length, 0);
  // A null source must be tolerated; Clear then sets the start back to 0 along with the length.
  f.cache->Fill(nullptr, 0, 10);
  f.cache->Clear();
  EXPECT_EQ(f.cache->Start(), 0);
  EXPECT_EQ(f.cache->Length(), 0);
  // Without room for a byte no cache is made, and the caller gets null.
  EXPECT_EQ(QZ_CreateContinuousBytesCache(0), nullptr);
}

}  // namespace
