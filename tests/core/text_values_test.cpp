// Text values: construction, sharing, locking, appending and its growth
// rules, direct buffer access, the empty text's cost, failed allocations and
// the system-code-page conversions.
#include <gtest/gtest.h>
#include <windows.h>

#include <climits>
#include <cstring>
#include <string>

#include "alloc_probe.h"
#include "qz_textcore.h"
#include "qz_texts.h"
#include "text_cases.h"

namespace {

// Checks the byte and wide text classes against the block behind them, not just their characters.
// The helpers read a block's reference count and capacity and give 0 for a text that has no block,
// which is how the empty text is represented. Across the tests a count of 1 means exclusive, 2
// means shared by two texts and -1 means locked. Most checks compare block pointers before and
// after an operation, to tell sharing, reuse and copying apart. Later tests replace the allocator
// to count or fail requests, and whatever they install must be undone before the next test runs.
int Refs(const CQZ_ByteText& t) { return t.GetTextData() ? t.GetTextData()->refs : 0; }
int Refs(const CQZ_WideText& t) { return t.GetTextData() ? t.GetTextData()->refs : 0; }
int Capacity(const CQZ_ByteText& t) { return t.GetTextData() ? t.GetTextData()->capacity : 0; }
int Capacity(const CQZ_WideText& t) { return t.GetTextData() ? t.GetTextData()->capacity : 0; }

// Runs each constructor on null, empty, counted and zero-containing input. A length of -1 measures
// a C text up to its zero, while an explicit length keeps zeros as characters, so
// CQZ_ByteText('\0') has length 1. For the raw bytes -1 gives the empty text instead. In the
// INT_MAX case the first span really points at two characters, so the sum of the lengths must be
// rejected before anything is copied.
TEST(TextValues, ByteConstruction) {
  const uint8_t bytes[] = {1, 0, 2};
  struct Case {
    const char* name;
    CQZ_ByteText text;
    std::string expected;
  } cases[] = {
      {"null, -1", CQZ_ByteText(static_cast<const char*>(nullptr), -1), ""},
      {"null, 5", CQZ_ByteText(static_cast<const char*>(nullptr), 5), ""},
      {"empty C text", CQZ_ByteText("", -1), ""},
      {"abc, 0", CQZ_ByteText("abc", 0), ""},
      {"abc, -1", CQZ_ByteText("abc", -1), "abc"},
      {"abc, 2", CQZ_ByteText("abc", 2), "ab"},
      {"embedded zero", CQZ_ByteText("a\0b", 3), std::string("a\0b", 3)},
      {"char 0", CQZ_ByteText('\0'), std::string(1, '\0')},
      {"bytes", CQZ_ByteText(bytes, 3), std::string("\1\0\2", 3)},
      {"bytes, 0", CQZ_ByteText(bytes, 0), ""},
      {"bytes, -1", CQZ_ByteText(bytes, -1), ""},
      {"span", CQZ_ByteText(CQZ_ByteSpan{"xyz", 2}), "xy"},
      {"null span", CQZ_ByteText(CQZ_ByteSpan{nullptr, 4}), ""},
      {"two spans", CQZ_ByteText(CQZ_ByteSpan{"ab", 2}, CQZ_ByteSpan{"cd", 2}), "abcd"},
      {"two empty spans", CQZ_ByteText(CQZ_ByteSpan{nullptr, 0}, CQZ_ByteSpan{"", 0}), ""},
      {"two spans, lengths past INT32_MAX",
       CQZ_ByteText(CQZ_ByteSpan{"ab", INT_MAX}, CQZ_ByteSpan{"cd", 2}), ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Str(c.text), c.expected) << c.name;
    // Empty results must have no block at all, yet GetString still has to return a readable "" and
    // not null.
    if (c.expected.empty()) {
      EXPECT_EQ(c.text.GetTextData(), nullptr) << c.name;
      EXPECT_STREQ(c.text.GetString(), "") << c.name;
    } else {
      EXPECT_EQ(Capacity(c.text), c.text.GetLength()) << c.name;  // exact fit
      EXPECT_EQ(c.text.GetString()[c.text.GetLength()], '\0') << c.name;
    }
  }
}

TEST(TextValues, WideConstruction) {
  struct Case {
    const char* name;
    CQZ_WideText text;
    std::wstring expected;
  } cases[] = {
      {"null, -1", CQZ_WideText(static_cast<const wchar_t*>(nullptr), -1), L""},
      {"null, 3", CQZ_WideText(static_cast<const wchar_t*>(nullptr), 3), L""},
      {"abc, 0", CQZ_WideText(L"abc", 0), L""},
      {"abc", CQZ_WideText(L"abc"), L"abc"},
      {"unit 0", CQZ_WideText(L'\0'), std::wstring(1, L'\0')},
      {"two spans", CQZ_WideText(CQZ_WideSpan{L"ab", 2}, CQZ_WideSpan{L"c", 1}), L"abc"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Str(c.text), c.expected) << c.name;
    // Compares two conditions at once: a block is missing exactly when the expected text is empty.
    // The single unit 0 therefore needs a block, though it looks empty as a C text.
    EXPECT_EQ(c.text.GetTextData() == nullptr, c.expected.empty()) << c.name;
  }
}

TEST(TextValues, CopiesShareAndWritersUnshare) {
  CQZ_ByteText a("shared");
  CQZ_ByteText b = a;
  EXPECT_EQ(a.GetTextData(), b.GetTextData());
  EXPECT_EQ(Refs(a), 2);
  // The append has to leave the shared block before writing. The count falls from 2 to 1 and a
  // keeps the old block with its characters.
  b += "!";
  EXPECT_NE(a.GetTextData(), b.GetTextData());
  EXPECT_EQ(Refs(a), 1);
  EXPECT_EQ(Str(a), "shared");
  EXPECT_EQ(Str(b), "shared!");

  CQZ_WideText w(L"x");
  CQZ_WideText v;
  v = w;
  EXPECT_EQ(v.GetTextData(), w.GetTextData());
  EXPECT_EQ(Refs(w), 2);
}

// A text can have length 0 and still own a block. Assigning such a text must behave like assigning
// the empty one: the target drops its block and does not join the source's.
TEST(TextValues, AssigningATextWithoutCharactersEmptiesTheTarget) {
  CQZ_ByteText zero;
  // The later ReleaseBuffer(-1) looks for the first zero, so length 0 depends on GetBuffer handing
  // out a buffer that already starts with a zero.
  char* p = zero.GetBuffer(8);
  ASSERT_NE(p, nullptr);
  zero.ReleaseBuffer(-1);  // nothing written: a block of length 0
  ASSERT_NE(zero.GetTextData(), nullptr);
  EXPECT_EQ(zero.GetLength(), 0);

  CQZ_ByteText target("abc");
  target = zero;
  EXPECT_EQ(target.GetTextData(), nullptr);
  EXPECT_EQ(Refs(zero), 1);  // not shared

  struct Case {
    const char* name;
    void (*assign)(CQZ_ByteText&);
  } cases[] = {
      {"empty span", [](CQZ_ByteText& t) { t = CQZ_ByteSpan{"abc", 0}; }},
      {"null C text", [](CQZ_ByteText& t) { t = static_cast<const char*>(nullptr); }},
      {"empty C text", [](CQZ_ByteText& t) { t = ""; }},
      {"empty text", [](CQZ_ByteText& t) { t = CQZ_ByteText(); }},
  };
  for (const Case& c : cases) {
    CQZ_ByteText t("abc");
    c.assign(t);
    EXPECT_EQ(t.GetTextData(), nullptr) << c.name;
  }
}

// The new capacity is the larger of the needed length and one and a half times the old capacity.
// From 10, adding 1 or 5 gives 15, and adding 20 gives 30 because 15 is too small. From 1 the half
// rounds down to 0, so the needed 2 decides.
TEST(TextValues, ByteGrowthRule) {
  struct Case {
    int initial;  // length = capacity
    int added;
    int capacity;
  } cases[] = {{10, 1, 15}, {10, 20, 30}, {10, 5, 15}, {1, 1, 2}, {0, 7, 7}};
  for (const Case& c : cases) {
    CQZ_ByteText t(std::string(c.initial, 'x').c_str());
    ASSERT_EQ(Capacity(t), c.initial);
    // The temporary std::string lives until the end of this full expression, so the span stays
    // valid for the append.
    t += CQZ_ByteSpan{std::string(c.added, 'y').c_str(), c.added};
    EXPECT_EQ(t.GetLength(), c.initial + c.added);
    EXPECT_EQ(Capacity(t), c.capacity) << c.initial << " + " << c.added;
  }
}

TEST(TextValues, WideGrowthRule) {
  CQZ_WideText ten(L"0123456789");
  ten += L'x';
  EXPECT_EQ(Capacity(ten), 15);

  CQZ_WideText t(L"ab");
  std::vector<int> capacities;
  for (int i = 0; i < 10; ++i) {
    t += L'u';
    // Records a capacity only when it changes, so the list holds the growth steps and not one
    // entry per append.
    if (capacities.empty() || capacities.back() != Capacity(t)) capacities.push_back(Capacity(t));
  }
  // Each step adds half the capacity, rounded down, and at least 1: 2+1=3, 3+1=4, 4+2=6, 6+3=9,
  // 9+4=13. Ten appends to two characters make 12, which fits in 13.
  EXPECT_EQ(capacities, (std::vector<int>{3, 4, 6, 9, 13}));
  EXPECT_EQ(t.GetLength(), 12);
}

// Grown capacities stop at INT32_MAX instead of wrapping.
TEST(TextValues, GrowthStaysInInt32) {
  // The needed length still fits in an int here, but one and a half times the capacity does not,
  // so it is the growth step that has to be capped. The same holds for 1500000000, which would
  // become 2250000000.
  EXPECT_EQ(qz_text::GrowByteCapacity(INT_MAX - 10, INT_MAX - 10, 5), INT_MAX);
  EXPECT_EQ(qz_text::GrowByteCapacity(1500000000, 1500000000, 1), INT_MAX);
  EXPECT_EQ(qz_text::GrowWideCapacity(1500000000, 1500000000, 1), INT_MAX);
  // A single call may take several growth steps: starting from 2, 94 is still too small and 141 is
  // the first that is enough.
  EXPECT_EQ(qz_text::GrowWideCapacity(100, 2, 1), 141);  // 2, 3, 4, 6, 9, ... 94, 141
}

TEST(TextValues, AppendingItself) {
  for (bool shared : {false, true}) {
    CQZ_ByteText t("ab");
    CQZ_ByteText other;
    if (shared) other = t;
    // Source and target are the same block, and 2 + 2 characters exceed its capacity of 2. The old
    // characters must remain readable until they have been copied or moved into the larger block.
    t += t;
    EXPECT_EQ(Str(t), "abab") << shared;
    if (shared) {
      EXPECT_EQ(Str(other), "ab");
    }
    CQZ_WideText w(L"ab");
    CQZ_WideText wother;
    if (shared) wother = w;
    w += w;
    EXPECT_EQ(Str(w), L"abab") << shared;
  }
  // A span into the text's own block, with room to spare and without.
  CQZ_ByteText t("abc");
  // The span points into the block that this append outgrows (3 + 2 against a capacity of 3), so
  // its position has to survive the change of block.
  t += CQZ_ByteSpan{t.GetString() + 1, 2};
  EXPECT_EQ(Str(t), "abcbc");
  t += CQZ_ByteSpan{t.GetString(), 2};  // fits in the grown block now
  EXPECT_EQ(Str(t), "abcbcab");
  // Source characters 2 to 4 and target characters 0 to 2 overlap at index 2, so a copy within the
  // block must handle overlapping ranges.
  t = CQZ_ByteSpan{t.GetString() + 2, 3};  // assignment from itself
  EXPECT_EQ(Str(t), "cbc");
}

TEST(TextValues, LockedBlocks) {
  CQZ_ByteText locked("hello world");
  char* p = locked.LockBuffer();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(Refs(locked), -1);

  // Sharing a locked block would let writes through p appear in the other text, so copy
  // construction and assignment both have to duplicate the characters.
  CQZ_ByteText copy(locked);  // a copy, never a share
  EXPECT_NE(copy.GetTextData(), locked.GetTextData());
  p[0] = 'J';
  EXPECT_EQ(Str(copy), "hello world");
  CQZ_ByteText assigned;
  assigned = locked;
  EXPECT_NE(assigned.GetTextData(), locked.GetTextData());
  EXPECT_EQ(Str(assigned), "Jello world");

  // Kept to prove that the next assignment writes into the same block: 5 characters fit in the 11
  // it holds, so p stays usable.
  const QZ_TextData* block = locked.GetTextData();
  locked = CQZ_ByteText("short");  // fits: keeps block and lock
  EXPECT_EQ(locked.GetTextData(), block);
  EXPECT_EQ(Refs(locked), -1);
  EXPECT_EQ(Str(locked), "short");

  // 5 + 28 characters exceed the capacity of 11. Growing ends the lock, and p must not be used
  // after this line.
  locked += " and much longer than before";  // must grow: a new exclusive block
  EXPECT_EQ(Refs(locked), 1);
  EXPECT_EQ(Str(locked), "short and much longer than before");

  CQZ_ByteText relock("ab");
  relock.LockBuffer();
  relock = CQZ_ByteText("a longer text");  // assignment that must grow
  EXPECT_EQ(Refs(relock), 1);

  CQZ_ByteText source("locked source");
  char* s = source.LockBuffer();
  // A move normally could take the block over, but s still points into it. The source therefore
  // keeps its block and lock, and is read after the move on purpose.
  CQZ_ByteText moved(std::move(source));  // a locked block is copied, not taken
  EXPECT_EQ(Refs(source), -1);
  s[0] = 'L';
  EXPECT_EQ(Str(moved), "locked source");

  CQZ_ByteText shared("xy");
  CQZ_ByteText other = shared;
  char* q = shared.LockBuffer();  // un-shares first
  q[0] = 'Z';
  EXPECT_EQ(Str(other), "xy");
  EXPECT_EQ(Str(shared), "Zy");
  // There is no block to lock in an empty text, so callers must expect null even when no
  // allocation has failed.
  EXPECT_EQ(CQZ_ByteText().LockBuffer(), nullptr);
  EXPECT_EQ(CQZ_WideText().LockBuffer(), nullptr);
}

TEST(TextValues, ReleaseBuffer) {
  struct Case {
    const char* name;
    int newLength;
    std::string expected;
    bool hasBlock;
  } cases[] = {
      {"-1 stops at the first zero", -1, "ab", true},
      {"0 frees the block", 0, "", false},
      {"below -1 counts as 0", -7, "", false},
      {"an exact length", 4, std::string("ab\0c", 4), true},
      {"beyond the capacity is cut to it", 100, std::string("ab\0cd\0\0\0", 8), true},
  };
  for (const Case& c : cases) {
    CQZ_ByteText t;
    char* p = t.GetBuffer(8);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(Capacity(t), 8);
    // Clears 9 characters: the capacity of 8 plus the place of the terminator. This makes the
    // result for a length of 100 predictable, since it shows all 8 characters.
    std::memset(p, 0, 9);
    std::memcpy(p, "ab\0cd", 5);
    t.ReleaseBuffer(c.newLength);
    EXPECT_EQ(Str(t), c.expected) << c.name;
    EXPECT_EQ(t.GetTextData() != nullptr, c.hasBlock) << c.name;
    EXPECT_EQ(t.GetString()[t.GetLength()], '\0') << c.name;
  }
  // -1 never reads past the block when the caller overwrote the terminator.
  CQZ_WideText w;
  wchar_t* q = w.GetBuffer(3);
  ASSERT_NE(q, nullptr);
  // The fourth write, at index 3, replaces the terminator of a block with capacity 3. The search
  // for a zero must then stop at the capacity and give length 3.
  for (int i = 0; i < 4; ++i) q[i] = L'w';
  w.ReleaseBuffer(-1);
  EXPECT_EQ(Str(w), L"www");

  CQZ_ByteText empty;
  empty.ReleaseBuffer(5);  // the empty text: nothing
  EXPECT_EQ(empty.GetTextData(), nullptr);
}

TEST(TextValues, GetBuffer) {
  CQZ_ByteText empty;
  EXPECT_EQ(empty.GetBuffer(0), nullptr);
  EXPECT_EQ(empty.GetBuffer(-4), nullptr);
  EXPECT_EQ(empty.GetTextData(), nullptr);

  CQZ_ByteText t("abcdef");
  CQZ_ByteText sharer = t;
  // Asking for less than the length never cuts the text: max(2, 6) gives a capacity of 6.
  char* p = t.GetBuffer(2);  // shared: a new block of max(2, length)
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(Capacity(t), 6);
  EXPECT_STREQ(p, "abcdef");
  EXPECT_EQ(Refs(t), 1);
  EXPECT_EQ(Refs(sharer), 1);
  const QZ_TextData* block = t.GetTextData();
  EXPECT_EQ(t.GetBuffer(6), p);  // large enough: the same characters
  EXPECT_EQ(t.GetTextData(), block);
  // An exclusive block that is too small grows to exactly the size asked for, 20, without the
  // extra half that appends add. The length stays 6 until ReleaseBuffer is called.
  p = t.GetBuffer(20);
  EXPECT_EQ(Capacity(t), 20);
  EXPECT_EQ(Str(t), "abcdef");
}

TEST(TextValues, EmptyTextAllocatesNothing) {
  // Must exist before the first text. The texts live in an inner scope so that their destructors
  // have run by the time the frees are checked.
  AllocCounter counter;
  {
    CQZ_ByteText a;
    CQZ_ByteText b(static_cast<const char*>(nullptr));
    CQZ_ByteText c("");
    CQZ_ByteText d(a);
    CQZ_ByteText e(CQZ_ByteSpan{nullptr, 0});
    d = a;
    d = "";
    d += a;
    d += "";
    // A non-null pointer with length 0 has to count as empty too, so the test cannot rest on the
    // pointer alone.
    d += CQZ_ByteSpan{"x", 0};
    EXPECT_EQ(d.GetBuffer(0), nullptr);
    d.ReleaseBuffer(-1);
    d.LockBuffer();
    CQZ_WideText w;
    CQZ_WideText w2(w);
    w2 += L"";
    CQZ_WideText local = CQZ_WideText::FromLocal("", -1);
    CQZ_ByteText narrow = CQZ_ByteText::FromWide(w);
    CQZ_ByteText narrow2 = CQZ_ByteText::FromWide(L"", -1);
    EXPECT_STREQ(a.GetString(), "");
    EXPECT_STREQ(w.GetString(), L"");
    EXPECT_TRUE(local.IsEmpty() && narrow.IsEmpty() && narrow2.IsEmpty());
  }
  EXPECT_EQ(counter.allocs, 0);
  EXPECT_EQ(counter.frees, 0);
  // and a copy of a real text costs none either
  CQZ_ByteText real("x");
  // The text above needed a block of its own, so the copy is measured against the count at this
  // point and not against 0.
  int before = counter.allocs;
  CQZ_ByteText copy = real;
  EXPECT_EQ(counter.allocs, before);
}

TEST(TextValues, BlocksComeFromTheManagerWithTheirSizes) {
  AllocCounter counter;
  CQZ_ByteText b("abcd");
  CQZ_WideText w(L"abcd");
  ASSERT_EQ(counter.sizes.size(), 2u);
  // Each request is the characters' bytes plus a fixed extra: 4 + 13 = 17 for bytes and 8 + 14 =
  // 22 for wide units. A change to the block's layout has to be matched here.
  EXPECT_EQ(counter.sizes[0], 4u + 13);
  EXPECT_EQ(counter.sizes[1], 2u * 4 + 14);
}

// With a failing heap every operation leaves the text as it was.
TEST(TextValues, FailedAllocationKeepsTheText) {
  // Declared before the texts, so it is destroyed after them.
  TestHeap heap;
  struct Case {
    const char* name;
    void (*op)(CQZ_ByteText& t);
  } cases[] = {
      {"append that must grow", [](CQZ_ByteText& t) { t += " and more"; }},
      {"append of itself", [](CQZ_ByteText& t) { t += t; }},
      {"assign longer span", [](CQZ_ByteText& t) { t = CQZ_ByteSpan{"0123456789", 10}; }},
      {"assign C text", [](CQZ_ByteText& t) { t = "0123456789"; }},
      {"GetBuffer larger", [](CQZ_ByteText& t) { EXPECT_EQ(t.GetBuffer(100), nullptr); }},
      {"ReleaseBuffer", [](CQZ_ByteText& t) { t.ReleaseBuffer(2); }},
  };
  for (bool shared : {false, true}) {
    for (const Case& c : cases) {
      // The setup needs working allocations. Failure is switched on only after the block pointer
      // has been saved, so that just the operation under test meets it.
      heap.failing = false;
      CQZ_ByteText t("text");
      CQZ_ByteText sharer;
      if (shared) sharer = t;
      const QZ_TextData* block = t.GetTextData();
      heap.failing = true;
      c.op(t);
      // An exclusive text is shortened in its own block, so the call succeeds and "text" is no
      // longer expected. A shared text must be copied first, and that case stays checked.
      if (!shared && std::strcmp(c.name, "ReleaseBuffer") == 0) continue;  // no allocation needed
      EXPECT_EQ(Str(t), "text") << c.name << (shared ? " (shared)" : "");
      EXPECT_EQ(t.GetTextData(), block) << c.name;
    }
  }
  // Locking a shared text needs a copy: no copy, no lock.
  heap.failing = false;
  CQZ_WideText w(L"wide");
  CQZ_WideText sharer = w;
  heap.failing = true;
  EXPECT_EQ(w.LockBuffer(), nullptr);
  // Still 2, so the failed lock has neither marked the shared block as locked nor dropped a
  // reference.
  EXPECT_EQ(Refs(w), 2);
  EXPECT_EQ(Str(w), L"wide");
  CQZ_ByteText made("abc");
  EXPECT_EQ(made.GetTextData(), nullptr);  // a constructor gives the empty text
  heap.failing = false;
}

// A length that would pass INT32_MAX fails like an allocation failure. The
// big block is address space only: its pages are never touched.
TEST(TextValues, LengthsPastInt32Fail) {
  // The table supplies only an allocating and a freeing function and leaves the other entries
  // null. It is static because the manager is created from its address.
  static QZ_SystemMgr table = {
      [](QZ_SystemMgr*, size_t n, int) -> void* {
        return VirtualAlloc(nullptr, n, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
      },
      nullptr, nullptr, nullptr, nullptr, nullptr,
      [](QZ_SystemMgr*, void* p, int) { VirtualFree(p, 0, MEM_RELEASE); },
      nullptr, nullptr, nullptr};
  QZ_MemoryMgr* m = QZ_CreateMemoryMgr(&table);
  ASSERT_NE(m, nullptr);
  QZMem_SetMgr(m);
  {
    // The inner scope destroys this text before the manager is reset and destroyed, so its block
    // goes back to the manager that supplied it.
    CQZ_ByteText big;
    const int length = INT_MAX - 100;
    char* p = big.GetBuffer(length);
    // A plain test and not an ASSERT, which would return from the function and skip the manager's
    // reset below, leaving it installed for later tests.
    if (p) {
      big.ReleaseBuffer(length);
      const QZ_TextData* block = big.GetTextData();
      char more[200] = {};
      // INT_MAX - 100 + 200 passes the limit by 100, so the append must give up and keep both
      // length and block.
      big += CQZ_ByteSpan{more, 200};
      EXPECT_EQ(big.GetLength(), length);
      EXPECT_EQ(big.GetTextData(), block);
    } else {
      ADD_FAILURE() << "no 2 GB of address space under this Wine";
    }
  }
  QZMem_ResetMgr();
  QZ_DestroyMemoryMgr(m);
}

TEST(TextValues, SystemCodePageConversions) {
  // The expected values hold for code page 1252 only, where 0xE9 is é and 0x80 is the euro sign.
  // Under another code page the table would mean nothing, so the test stops here.
  ASSERT_EQ(GetACP(), 1252u);
  struct Case {
    const char* bytes;
    int len;
    std::wstring wide;
  } cases[] = {
      {"abc", -1, L"abc"},
      {"caf\xe9", -1, L"caf\u00e9"},
      {"\x80 euro", 2, L"\u20ac "},
      {"", -1, L""},
      {nullptr, 4, L""},
  };
  for (const Case& c : cases) {
    CQZ_WideText w = CQZ_WideText::FromLocal(c.bytes, c.len);
    EXPECT_EQ(Str(w), c.wide) << (c.bytes ? c.bytes : "(null)");
    EXPECT_EQ(w.GetTextData() == nullptr, c.wide.empty());
    if (c.bytes) {
      // Builds the expected bytes from the counted part only: with length 2, "\x80 euro" must come
      // back as the euro byte and a space. The null case is left out because std::string cannot be
      // built from null.
      std::string back = c.len < 0 ? c.bytes : std::string(c.bytes, c.len);
      EXPECT_EQ(Str(CQZ_ByteText::FromWide(w)), back);
      EXPECT_EQ(Str(CQZ_ByteText::FromWide(c.wide.c_str(), -1)), back);
    }
  }
  EXPECT_EQ(Str(CQZ_ByteText::FromWide(L"abc", 2)), "ab");
  EXPECT_EQ(CQZ_ByteText::FromWide(nullptr, 3).GetTextData(), nullptr);
}

}  // namespace
