// The vector byte copy against memcpy on the same inputs (every length 0-300
// and some longer, every source offset 0-15 and destination offset 0-31,
// guard bytes around the destination), and the text operations that copy
// blocks (copy then write, growth by appends, self-appends, GetBuffer,
// Reserve, locked blocks, Replace) run with the vector copy off and on: the same
// results, and the contents a std::string model gives.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "alloc_probe.h"
#include "qz_cpu.h"
#include "qz_texts.h"

namespace {

// Bytes 0x00-0x7F only, so that a byte written outside the destination can
// never look like the guard.
const unsigned char kGuard = 0xE7;

std::vector<unsigned char> SourceBytes(size_t n) {
  std::vector<unsigned char> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<unsigned char>((i * 37 + i / 251 + 5) & 0x7F);
  return bytes;
}

// Turns the vector copy on for the test's duration (when the processor has
// it) and back to the default at the end.
class VectorCopy : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!QZ_UseVectorCopy(true)) GTEST_SKIP() << "no AVX2 on this processor";
  }
  void TearDown() override { QZ_UseVectorCopy(true); }
};

TEST_F(VectorCopy, EveryLengthAndOffsetMatchesMemcpy) {
  std::vector<size_t> lengths;
  for (size_t n = 0; n <= 300; ++n) lengths.push_back(n);
  for (size_t n : {511u, 512u, 513u, 1000u, 1023u, 1024u, 1025u, 2000u, 2048u, 4095u, 4096u,
                   4097u, 10007u})
    lengths.push_back(n);
  const size_t kMargin = 64;  // guard bytes before and after every destination
  const std::vector<unsigned char> source = SourceBytes(10007 + 64);
  // 64-byte aligned areas, so the offsets are offsets from a 32-byte boundary.
  std::vector<unsigned char> area(10007 + 3 * kMargin + 64), expectedArea(area.size());
  unsigned char* base = reinterpret_cast<unsigned char*>(
      (reinterpret_cast<uintptr_t>(area.data()) + 63) & ~static_cast<uintptr_t>(63));
  unsigned char* expectedBase = reinterpret_cast<unsigned char*>(
      (reinterpret_cast<uintptr_t>(expectedArea.data()) + 63) & ~static_cast<uintptr_t>(63));
  const unsigned char* sourceBase = reinterpret_cast<const unsigned char*>(
      (reinterpret_cast<uintptr_t>(source.data()) + 63) & ~static_cast<uintptr_t>(63));
  for (size_t n : lengths) {
    const size_t span = n + 2 * kMargin + 32;
    for (size_t from = 0; from < 16; ++from) {
      for (size_t to = 0; to < 32; ++to) {
        std::memset(base, kGuard, span);
        std::memset(expectedBase, kGuard, span);
        QZ_CopyBytes(base + kMargin + to, sourceBase + from, n);
        std::memcpy(expectedBase + kMargin + to, sourceBase + from, n);
        ASSERT_EQ(std::memcmp(base, expectedBase, span), 0)
            << "length " << n << ", source offset " << from << ", destination offset " << to;
      }
    }
  }
}

TEST_F(VectorCopy, PlainPathIsMemcpy) {
  EXPECT_FALSE(QZ_UseVectorCopy(false));
  const std::vector<unsigned char> source = SourceBytes(300);
  for (size_t n : {0u, 1u, 17u, 33u, 65u, 300u}) {
    std::vector<unsigned char> out(n + 2, kGuard);
    QZ_CopyBytes(out.data() + 1, source.data(), n);
    EXPECT_EQ(std::memcmp(out.data() + 1, source.data(), n), 0) << n;
    EXPECT_EQ(out.front(), kGuard);
    EXPECT_EQ(out.back(), kGuard);
  }
  QZ_CopyBytes(nullptr, nullptr, 0);  // nothing to copy: no access
}

// The byte and the wide text through one set of operations.
template <class Text>
struct Traits;
template <>
struct Traits<CQZ_ByteText> {
  using Char = char;
  using Span = CQZ_ByteSpan;
};
template <>
struct Traits<CQZ_WideText> {
  using Char = wchar_t;
  using Span = CQZ_WideSpan;
};

template <class Char>
std::basic_string<Char> Letters(int n, int seed) {
  std::basic_string<Char> s;
  for (int i = 0; i < n; ++i) s += static_cast<Char>('A' + (i * 7 + seed) % 26);
  return s;
}

int ReplaceAll(CQZ_ByteText& t, const char* from, const char* to) {
  return t.Replace(CQZ_ByteSpan{from, static_cast<int>(std::strlen(from))},
                   CQZ_ByteSpan{to, static_cast<int>(std::strlen(to))});
}
int ReplaceAll(CQZ_WideText& t, const wchar_t* from, const wchar_t* to) { return t.Replace(from, to); }

// What a run of operations leaves: contents, lengths and capacities.
template <class Text>
struct Log {
  std::vector<std::basic_string<typename Traits<Text>::Char>> values;
  std::vector<int> numbers;
  void Add(const Text& t) {
    values.emplace_back(t.GetString(), t.GetLength());
    numbers.push_back(t.GetLength());
    numbers.push_back(t.GetTextData() ? t.GetTextData()->capacity : -1);
    numbers.push_back(t.GetTextData() ? t.GetTextData()->refs : 0);
    numbers.push_back(t.GetString()[t.GetLength()]);  // the terminator
  }
  bool operator==(const Log& o) const { return values == o.values && numbers == o.numbers; }
};

template <class Text>
Log<Text> RunTextOperations() {
  using Char = typename Traits<Text>::Char;
  using Span = typename Traits<Text>::Span;
  using String = std::basic_string<Char>;
  Log<Text> log;
  // A copy that is then written: the block is copied, the source unchanged.
  for (int n = 1; n <= 300; ++n) {
    const String letters = Letters<Char>(n, n);
    const Text source(letters.c_str());
    Text copy(source);
    copy.SetAt(n / 2, static_cast<Char>('z'));
    String expected = letters;
    expected[n / 2] = static_cast<Char>('z');
    EXPECT_EQ(String(copy.GetString(), copy.GetLength()), expected) << n;
    EXPECT_EQ(String(source.GetString(), source.GetLength()), letters) << n;
    log.Add(copy);
    log.Add(source);
  }
  // Growth by appends from every source offset 0-15, with the block now
  // exclusive, now shared, now locked, and appends of the text itself.
  const String pool = Letters<Char>(400, 3);
  for (int from = 0; from < 16; ++from) {
    Text t;
    String model;
    Text keeper;
    for (int step = 0; step < 60; ++step) {
      const int n = (step * 11 + from) % 70 + 1;
      switch (step % 10) {
        case 3:  // shared: the append copies
          keeper = t;
          break;
        case 6:  // locked: the append moves it to a new block
          if (!t.IsEmpty()) t.LockBuffer();
          break;
        case 8: {  // a piece of its own characters
          const int at = t.GetLength() / 3;
          const int count = (t.GetLength() - at) < n ? t.GetLength() - at : n;
          const String piece(t.GetString() + at, count);
          t += Span{t.GetString() + at, count};
          model += piece;
          log.Add(t);
          continue;
        }
        case 9:
          if (t.GetLength() < 2000) {
            t += t;
            model += model;
            log.Add(t);
            continue;
          }
          break;
      }
      t += Span{pool.data() + from, n};
      model.append(pool.data() + from, n);
      EXPECT_EQ(String(t.GetString(), t.GetLength()), model) << from << " step " << step;
      log.Add(t);
    }
    EXPECT_EQ(String(t.GetString(), t.GetLength()), model) << from;
  }
  // GetBuffer beyond the capacity and, for a shared text, at any size.
  for (int n = 1; n <= 100; ++n) {
    const String letters = Letters<Char>(n, 9);
    Text t(letters.c_str());
    Text sharer(t);
    Char* p = t.GetBuffer(n + n % 7);
    EXPECT_EQ(String(p, n), letters);
    log.Add(t);
    p = t.GetBuffer(3 * n);
    EXPECT_EQ(String(p), letters);
    p[n] = static_cast<Char>('!');
    t.ReleaseBuffer(n + 1);
    EXPECT_EQ(String(t.GetString(), t.GetLength()), letters + static_cast<Char>('!'));
    log.Add(t);
    log.Add(sharer);
  }
  // Replace: every piece between the matches is copied into the new block.
  for (int n = 1; n <= 80; ++n) {
    String text;
    for (int i = 0; i < n; ++i) text += Letters<Char>(i % 19, i) + static_cast<Char>('#');
    Text t(text.c_str());
    const Text sharer(t);
    const Char hash[] = {'#', 0}, with[] = {'<', '>', '+', 0};
    const Char* replacement = with + n % 4;  // 3, 2, 1 and 0 characters
    EXPECT_EQ(ReplaceAll(t, hash, replacement), n);
    String expected;
    for (int i = 0; i < n; ++i) expected += Letters<Char>(i % 19, i) + String(replacement);
    EXPECT_EQ(String(t.GetString(), t.GetLength()), expected) << n;
    log.Add(t);
    log.Add(sharer);
  }
  return log;
}

template <class Text>
void ExpectSameWithAndWithoutVectorCopy() {
  QZ_UseVectorCopy(false);
  const Log<Text> plain = RunTextOperations<Text>();
  ASSERT_TRUE(QZ_UseVectorCopy(true));
  const Log<Text> vector = RunTextOperations<Text>();
  EXPECT_TRUE(plain == vector);
}

TEST_F(VectorCopy, ByteTextOperationsMatchThePlainPath) {
  ExpectSameWithAndWithoutVectorCopy<CQZ_ByteText>();
}

TEST_F(VectorCopy, WideTextOperationsMatchThePlainPath) {
  ExpectSameWithAndWithoutVectorCopy<CQZ_WideText>();
  // Reserve keeps the characters whatever the copy.
  for (int n = 1; n <= 64; ++n) {
    const std::wstring letters = Letters<wchar_t>(n, 2);
    for (bool vector : {false, true}) {
      QZ_UseVectorCopy(vector);
      CQZ_WideText t(letters.c_str());
      CQZ_WideText sharer(t);
      t.Reserve(2 * n + 1);
      EXPECT_EQ(std::wstring(t.GetString()), letters) << n << " " << vector;
      EXPECT_GE(t.GetTextData()->capacity, 2 * n + 1);
    }
  }
}

// A manager whose table has no Realloc still grows texts (by a new block and
// a copy).
TEST(TextGrowth, ManagerWithoutReallocGrowsByCopy) {
  static QZ_SystemMgr table = {
      [](QZ_SystemMgr*, size_t n, int) { return std::malloc(n); },
      nullptr, nullptr, nullptr, nullptr, nullptr,
      [](QZ_SystemMgr*, void* p, int) { std::free(p); },
      nullptr, nullptr, nullptr};
  QZ_MemoryMgr* m = QZ_CreateMemoryMgr(&table);
  ASSERT_NE(m, nullptr);
  QZMem_SetMgr(m);
  {
    CQZ_ByteText b;
    CQZ_WideText w;
    std::string model;
    for (int i = 0; i < 200; ++i) {
      b += "abc";
      w += L"abc";
      model += "abc";
    }
    EXPECT_EQ(std::string(b.GetString()), model);
    EXPECT_EQ(w.GetLength(), 600);
  }
  QZMem_ResetMgr();
  QZ_DestroyMemoryMgr(m);
}

// The growth of a text of its own and of a locked text: the locked one moves
// to a new block; a failing Realloc leaves the text as it was.
TEST(TextGrowth, ExclusiveAndLockedBlocks) {
  TestHeap heap;
  CQZ_ByteText t("0123456789");
  t += "x";
  ASSERT_EQ(t.GetTextData()->capacity, 15);
  const QZ_TextData* block = t.GetTextData();
  heap.failing = true;
  t += "0123456789";
  EXPECT_EQ(std::string(t.GetString()), "0123456789x");
  EXPECT_EQ(t.GetTextData(), block);
  EXPECT_EQ(t.GetTextData()->capacity, 15);
  heap.failing = false;

  char* p = t.LockBuffer();
  ASSERT_NE(p, nullptr);
  t += "0123456789";
  EXPECT_NE(t.GetTextData(), block);
  EXPECT_EQ(t.GetTextData()->refs, 1);
  EXPECT_EQ(t.GetTextData()->capacity, 21);
  EXPECT_EQ(std::string(t.GetString()), "0123456789x0123456789");
}

}  // namespace
