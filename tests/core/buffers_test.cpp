// The byte buffer's growth rule, editing, ownership and failure behaviour,
// and the two text builders.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "alloc_probe.h"
#include "qz_buffers.h"
#include "text_cases.h"

namespace {

// Takes the length from size, so zero bytes inside the buffer stay part of the compared string.
std::string Bytes(const CQZ_ByteBuffer& b) {
  return std::string(reinterpret_cast<const char*>(b.data), b.size);
}

TEST(ByteBuffer, GrowthRule) {
  // The rows fit one rule: the needed size is rounded up to a multiple of the step. With growStep
  // 0 the step is 128 for the small buffers and 256 at 1024, so 130 becomes 256 and 1025 becomes
  // 1280. An explicit step of 100 turns 250 into 300 and leaves 300 as it is.
  struct Case {
    const char* name;
    int growStep;
    int initial;  // size = capacity at the start
    int more;
    int capacity;
  } cases[] = {
      {"first byte", 0, 0, 1, 128},
      {"need 129 from 128", 0, 128, 1, 256},
      {"need 1025 from 1024", 0, 1024, 1, 1280},
      {"need 130 from 100: a step of 128", 0, 100, 30, 256},
      {"step 100, need 250", 100, 0, 250, 300},
      {"step 100, need 300", 100, 0, 300, 300},
      {"step 1", 1, 0, 7, 7},
  };
  for (const Case& c : cases) {
    CQZ_ByteBuffer b(c.initial, nullptr);
    ASSERT_EQ(b.capacity, c.initial);
    // Set after construction, so that the first block has exactly the initial size and the append
    // alone is subject to the step.
    b.growStep = c.growStep;
    ASSERT_TRUE(b.AppendRepeated('b', c.more));
    EXPECT_EQ(b.capacity, c.capacity) << c.name;
    EXPECT_EQ(b.size, c.initial + c.more) << c.name;
  }
}

TEST(ByteBuffer, Editing) {
  CQZ_ByteBuffer b;
  ASSERT_TRUE(b.AppendBytes("abcdef", 6));
  EXPECT_TRUE(b.InsertBytes(6, "!", 1));  // at the end: appends
  EXPECT_EQ(Bytes(b), "abcdef!");
  // The size is 7 here, so 7 would be the last valid position and 8 lies past it.
  EXPECT_FALSE(b.InsertBytes(8, "x", 1));
  EXPECT_FALSE(b.InsertBytes(-1, "x", 1));
  EXPECT_TRUE(b.InsertBytes(1, nullptr, 2));  // a zero gap
  // The explicit length 9 is needed because the literal contains zeros.
  EXPECT_EQ(Bytes(b), std::string("a\0\0bcdef!", 9));
  b.RemoveRange(1, 2);
  EXPECT_EQ(Bytes(b), "abcdef!");
  b.RemoveRange(3, -2);  // negative count: nothing
  b.RemoveRange(-1, 1);
  // A range that runs over the end is refused whole, not shortened: 5 + 3 is 8 with 7 bytes held.
  // The later call with 5 + 2 = 7 just fits.
  b.RemoveRange(5, 3);   // past the end: nothing
  EXPECT_EQ(Bytes(b), "abcdef!");
  b.RemoveRange(5, 2);
  EXPECT_EQ(Bytes(b), "abcde");
  EXPECT_TRUE(b.AppendBytes(nullptr, 3));  // zeros without a source
  EXPECT_EQ(Bytes(b), std::string("abcde\0\0\0", 8));
  EXPECT_TRUE(b.AppendRepeated('z', 2));
  EXPECT_EQ(Bytes(b).substr(8), "zz");

  // Remembered to show that assigning zero bytes does not give up or replace the block.
  const int capacity = b.capacity;
  EXPECT_TRUE(b.Assign("xyz", 0));  // empties, keeps the storage
  EXPECT_EQ(b.size, 0);
  EXPECT_EQ(b.capacity, capacity);
  EXPECT_NE(b.data, nullptr);
  EXPECT_TRUE(b.Assign("xyz", 3));
  EXPECT_EQ(Bytes(b), "xyz");
  b.Clear();
  EXPECT_EQ(b.size, 0);
}

// Sources inside the buffer's own storage, also across a reallocation.
TEST(ByteBuffer, SourcesInsideTheBuffer) {
  CQZ_ByteBuffer b;
  b.growStep = 1;  // every growth reallocates
  ASSERT_TRUE(b.AppendBytes("abcd", 4));
  // Growing from 4 to 8 bytes moves the storage while the source still points into the old block,
  // so the old bytes have to be read before they are gone.
  EXPECT_TRUE(b.AppendBytes(b.data, 4));
  EXPECT_EQ(Bytes(b), "abcdabcd");
  // The source bytes 4 and 5 ("ab") lie behind the insertion point and shift by two when the gap
  // opens. Reading the old positions afterwards would copy the wrong bytes.
  EXPECT_TRUE(b.InsertBytes(1, b.data + 4, 2));  // from the moved tail
  EXPECT_EQ(Bytes(b), "aabbcdabcd");
  // The source is bytes 1 to 4, "abbc". Bytes 1 and 2 lie before position 3 and stay, bytes 3 and
  // 4 move with the tail, so the copy has to be made in two parts or from an untouched block.
  EXPECT_TRUE(b.InsertBytes(3, b.data + 1, 4));  // straddles the insertion point
  EXPECT_EQ(Bytes(b), "aababbcbcdabcd");
  // The last four of 14 bytes move to the front of the same storage.
  EXPECT_TRUE(b.Assign(b.data + 10, 4));
  EXPECT_EQ(Bytes(b), "abcd");
  CQZ_ByteTextBuilder t;
  t << CQZ_ByteSpan{"ab", 2};
  // The first append makes "abab" and the second doubles that again to eight bytes.
  t << t << t;
  EXPECT_EQ(Bytes(t), "abababab");
}

TEST(ByteBuffer, OwnershipAndMoves) {
  CountingAllocator alloc;
  {
    CQZ_ByteBuffer a(16, &alloc.base);
    EXPECT_EQ(a.size, 16);
    EXPECT_EQ(alloc.allocs, 1);
    EXPECT_EQ(Bytes(a), std::string(16, '\0'));
    CQZ_ByteBuffer b(&alloc.base);
    ASSERT_TRUE(b.AppendBytes("old", 3));
    EXPECT_EQ(alloc.allocs, 2);
    b.MoveFrom(a);  // frees what b held
    EXPECT_EQ(alloc.frees, 1);
    EXPECT_EQ(b.size, 16);
    EXPECT_EQ(a.data, nullptr);
    EXPECT_EQ(a.size, 0);
    EXPECT_EQ(a.capacity, 0);
    // The block comes from the buffer's own allocator, because the buffer takes ownership and
    // would free it there.
    void* block = alloc.base.Alloc(&alloc.base, 8);
    b.Adopt(block, 8);
    // The second free is the 16-byte block that came from a; Adopt gives back what was held
    // before.
    EXPECT_EQ(alloc.frees, 2);
    EXPECT_EQ(b.data, block);
    EXPECT_EQ(b.capacity, 8);
    uint8_t* kept = b.data;
    // Disown forgets the block without freeing it, so the pointer saved above is the one way left
    // to free it.
    b.Disown();
    EXPECT_EQ(b.data, nullptr);
    alloc.base.Free(&alloc.base, kept);
  }
  // Compared after the inner scope, when the destructors have run: a leak or a double free would
  // make the counts differ.
  EXPECT_EQ(alloc.allocs, alloc.frees);

  alloc.failing = true;
  CQZ_ByteBuffer failed(16, &alloc.base);
  EXPECT_EQ(failed.data, nullptr);
  EXPECT_EQ(failed.size, 0);
  EXPECT_EQ(failed.capacity, 0);
}

TEST(ByteBuffer, FailuresLeaveTheBufferAsItWas) {
  CountingAllocator alloc;
  CQZ_ByteTextBuilder b(&alloc.base);
  ASSERT_TRUE(b.AppendBytes("abc", 3));
  const uint8_t* data = b.data;
  const int capacity = b.capacity;
  alloc.failing = true;
  EXPECT_FALSE(b.AppendRepeated('x', 200));
  // The literal is far shorter than the count, so this call relies on the allocation failing
  // before the source is read.
  EXPECT_FALSE(b.AppendBytes("x", 200));
  EXPECT_FALSE(b.InsertBytes(0, "x", 200));
  EXPECT_FALSE(b.Assign("0123456789", 300));
  EXPECT_FALSE(b.PresetCapacity(1000, 0));
  // The temporary string lives to the end of the full expression, which keeps the span valid
  // during the append.
  b << CQZ_ByteSpan{std::string(300, 'y').c_str(), 300};
  EXPECT_EQ(Bytes(b), "abc");
  EXPECT_EQ(b.data, data);
  EXPECT_EQ(b.capacity, capacity);
  alloc.failing = false;
  // Sizes past INT32_MAX fail without trying an allocation.
  const int allocs = alloc.allocs + alloc.reallocs;
  EXPECT_FALSE(b.Reserve(INT32_MAX));
  // With 3 bytes held, the sum is INT32_MAX + 2 and does not fit an int.
  EXPECT_FALSE(b.AppendBytes(nullptr, INT32_MAX - 1));
  EXPECT_EQ(alloc.allocs + alloc.reallocs, allocs);
  EXPECT_EQ(b.size, 3);
  EXPECT_FALSE(b.AppendBytes("x", -1));

  CQZ_WideTextBuilder w(&alloc.base);
  // One wide character fills the two bytes exactly, so the next append has to grow and hits the
  // failing allocator.
  w.growStep = 2;  // no room to spare
  ASSERT_TRUE(w.AppendChar(L'a'));
  alloc.failing = true;
  w << 123456 << 2.5 << L"more text that needs room";
  EXPECT_EQ(w.size, 2);  // the widening appenders append nothing
  // Repeated failures must not let size creep past the storage.
  for (int i = 0; i < 200; ++i) w.AppendChar(L'b');
  EXPECT_LE(w.size, w.capacity);
}

TEST(ByteBuffer, PresetCapacity) {
  CQZ_ByteBuffer b;
  // The 250 bytes are rounded up by the given step to 300.
  EXPECT_TRUE(b.PresetCapacity(250, 100));
  EXPECT_EQ(b.capacity, 300);
  EXPECT_EQ(b.growStep, 100);
  EXPECT_TRUE(b.PresetCapacity(10, 8));  // already enough
  EXPECT_EQ(b.capacity, 300);
  // The step is taken over even when no growth was needed.
  EXPECT_EQ(b.growStep, 8);
}

TEST(TextBuilders, ByteAppenders) {
  CQZ_ByteTextBuilder b;
  // The argument types pick the overloads for int, unsigned, 64-bit and double. The last value is
  // far outside the int range and is expected as INT32_MAX, not as a 21-digit number.
  b << CQZ_ByteSpan{"n=", 2} << 0 << CQZ_ByteSpan{",", 1} << -12 << CQZ_ByteSpan{",", 1}
    << 2147483648u << CQZ_ByteSpan{",", 1} << INT32_MIN << CQZ_ByteSpan{",", 1}
    << static_cast<int64_t>(INT64_MIN) << CQZ_ByteSpan{",", 1} << 0.1 << CQZ_ByteSpan{",", 1}
    << 1e20;
  EXPECT_EQ(Bytes(b), "n=0,-12,2147483648,-2147483648,-9223372036854775808,0.1,2147483647");
  b.AppendInt(-5);
  EXPECT_EQ(Bytes(b).substr(Bytes(b).size() - 2), "-5");
  CQZ_ByteTextBuilder other;
  other << CQZ_ByteSpan{"xy", 2};
  // Assigning a span replaces the content, where << would append to it.
  b = CQZ_ByteSpan{"reset", 5};
  b << other;
  EXPECT_EQ(Str(CQZ_ByteText(b.GetSpan())), "resetxy");

  CountingAllocator alloc;
  CQZ_ByteTextBuilder owned(&alloc.base);
  owned << CQZ_ByteSpan{"copied", 6};
  CQZ_AllocByteText text;
  owned.CopyTo(text);
  EXPECT_STREQ(text.data, "copied");
  EXPECT_EQ(alloc.allocs, 2);  // the builder's storage and the text: one allocator
  // The text came from the builder's allocator, so it has to go back to the same one.
  text.Free(&alloc.base);

  CQZ_ByteText fromBuffer("previous");
  fromBuffer = owned;
  EXPECT_EQ(Str(fromBuffer), "copied");
  CQZ_ByteBuffer empty;
  fromBuffer = empty;
  // An empty buffer leaves the text without a block, so "previous" is gone.
  EXPECT_EQ(fromBuffer.GetTextData(), nullptr);
}

TEST(TextBuilders, WideAppenders) {
  CQZ_WideTextBuilder w;
  w << L"a=" << -7 << L"," << 2.5 << L"," << CQZ_WideText(L"text") << CQZ_WideText();
  // The span's length of 1 takes just the "!" of the literal.
  w.AppendView(CQZ_WideSpan{L"!?", 1});
  EXPECT_TRUE(w.AppendChar(L'\u20ac'));
  EXPECT_EQ(Str(CQZ_WideText(w.GetSpan())), L"a=-7,2.5,text!\u20ac");
  CQZ_WideTextBuilder six;
  six.AppendBytes("abcdef", 6);
  // size counts bytes and the span counts two-byte units: six bytes are three characters.
  EXPECT_EQ(six.GetSpan().length, 3);
  w << six;
  EXPECT_EQ(w.size % 2, 0);
  w = CQZ_WideSpan{L"xy", 2};
  EXPECT_EQ(Str(CQZ_WideText(w.GetSpan())), L"xy");
  w << static_cast<const wchar_t*>(nullptr);
  // A null pointer appends nothing, so the four bytes of "xy" remain.
  EXPECT_EQ(w.size, 4);
  CQZ_AllocWideText text;
  w.CopyTo(text);
  EXPECT_EQ(std::wstring(text.data), L"xy");
  // This builder was made without an allocator, so the text is freed with null as well.
  text.Free(nullptr);
}

}  // namespace
