// Times the core texts against the standard library doing the same work in
// the same run: appends of short pieces, copies (shared, and forced by a
// write), Find, Replace and number formatting, for CQZ_ByteText against
// std::string and CQZ_WideText against std::u16string. Ours and the
// reference run in turn, best of several rounds; lengths and counts come
// through bench::Opaque so the compiler cannot fold them. Prints time per
// operation and the ratio (ours / std; below 1 means the core text is
// faster), and how many allocations and reallocations the appends made
// (growth must be geometric).
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench_timer.h"
#include "qz_memory.h"
#include "qz_texts.h"

namespace {

// Every timed body adds a length, position or character to this. Being volatile, each addition is
// a real read and write, and as an unsigned sum it may wrap without harm.
volatile size_t g_sink = 0;  // keeps the optimiser from dropping the work

// An odd number, so with the alternating start ours goes first in four rounds and the reference in
// three.
const int kRounds = 7;

// operations must equal the number of loop passes inside each body, since the elapsed time is
// divided by it. The std::function call happens once per body run, not once per operation, so its
// cost is spread over thousands of passes.
bench::Pair Time(long long operations, const std::function<void()>& ours,
                 const std::function<void()>& theirs) {
  return bench::Alternate(kRounds, operations, ours, theirs);
}

// Both times in t are already per operation. Callers pass Time(...) as the argument, so measuring
// is over before this prints.
void Report(const char* operation, const char* ours, const char* theirs, bench::Pair t) {
  std::printf("%-30s %-13s %9.1f ns   %-15s %9.1f ns   ratio %6.2f\n", operation, ours, t.ours,
              theirs, t.theirs, t.ours / t.theirs);
}

int g_allocs = 0;
// The hooks are lambdas without captures, which is what lets them become plain function pointers,
// so the counter has to be a global. The initialiser is positional: the entry with one pointer and
// the entry with two pointers before the size both count, and the null entries add nothing.
QZ_MgrExtender g_counter = {
    [](QZ_MemoryMgr*, void*, size_t, int) { ++g_allocs; },
    nullptr,
    [](QZ_MemoryMgr*, void*, void*, size_t, int) { ++g_allocs; },
    nullptr,
    nullptr,
    nullptr};

// Widens byte by byte, one unit per char, with no UTF-8 decoding. That is right only for ASCII,
// which is all the generated texts contain.
std::u16string U16(const std::string& s) { return std::u16string(s.begin(), s.end()); }
// Relies on wchar_t being 16 bits wide, as it is on Windows. The pointer belongs to s, so s must
// stay alive and unchanged while it is used; callers pass named strings.
const wchar_t* W(const std::u16string& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }

// A text of n bytes with "ab" every 16 and the pattern "needle" at the end.
std::string Haystack(int n) {
  // The piece is 16 bytes long, so n = 4000 takes exactly 250 pieces and "needle" starts at index
  // 4000, for 4006 bytes in all. An n that is not a multiple of 16 is rounded up to whole pieces.
  std::string s;
  while (static_cast<int>(s.size()) < n) s += "ab-cdefghijklmno";
  s += "needle";
  return s;
}

void BenchAppend() {
  const int kPieces = bench::Opaque(200000);
  const char* piece = "abc";
  // The piece length is opaque too, so that neither side's append can be compiled into a fixed
  // three-byte copy.
  const int n = bench::Opaque(3);
  Report("append 3 bytes, to 600 KB", "CQZ_ByteText", "std::string",
         Time(
             kPieces,
             [&] {
               // The text starts empty and dies inside the body, so the row includes all growth on
               // the way to 600000 bytes and the final release, as it does for the std::string.
               CQZ_ByteText t;
               for (int i = 0; i < kPieces; ++i) t += CQZ_ByteSpan{piece, n};
               g_sink += t.GetLength();
             },
             [&] {
               std::string s;
               for (int i = 0; i < kPieces; ++i) s.append(piece, n);
               g_sink += s.size();
             }));

  const wchar_t* wpiece = L"abc";
  const char16_t* upiece = u"abc";
  Report("append 3 units, to 600 K", "CQZ_WideText", "std::u16string",
         Time(
             kPieces,
             [&] {
               CQZ_WideText t;
               for (int i = 0; i < kPieces; ++i) t += CQZ_WideSpan{wpiece, n};
               g_sink += t.GetLength();
             },
             [&] {
               std::u16string s;
               for (int i = 0; i < kPieces; ++i) s.append(upiece, n);
               g_sink += s.size();
             }));

  // Short texts with room reserved: 64 appends to a fresh text each, the
  // append path alone (the two types grow differently).
  const int kTexts = bench::Opaque(5000);
  // 5000 texts of 64 appends make 320000 operations per run. Each text needs 64 * 3 = 192 units,
  // reserved up front, and the cost of creating, reserving and freeing it is shared out over its
  // 64 appends.
  const int kShort = bench::Opaque(64);
  Report("append 3 bytes x64, reserved", "CQZ_ByteText", "std::string",
         Time(
             static_cast<long long>(kTexts) * kShort,
             [&] {
               for (int t = 0; t < kTexts; ++t) {
                 CQZ_ByteText text;
                 // The byte text gets its room through this pair of calls, the wide text below
                 // through Reserve.
                 text.GetBuffer(kShort * n);
                 text.ReleaseBuffer(-1);
                 for (int i = 0; i < kShort; ++i) text += CQZ_ByteSpan{piece, n};
                 g_sink += text.GetLength();
               }
             },
             [&] {
               for (int t = 0; t < kTexts; ++t) {
                 std::string s;
                 s.reserve(kShort * n);
                 for (int i = 0; i < kShort; ++i) s.append(piece, n);
                 g_sink += s.size();
               }
             }));
  Report("append 3 units x64, reserved", "CQZ_WideText", "std::u16string",
         Time(
             static_cast<long long>(kTexts) * kShort,
             [&] {
               for (int t = 0; t < kTexts; ++t) {
                 CQZ_WideText text;
                 text.Reserve(kShort * n);
                 for (int i = 0; i < kShort; ++i) text += CQZ_WideSpan{wpiece, n};
                 g_sink += text.GetLength();
               }
             },
             [&] {
               for (int t = 0; t < kTexts; ++t) {
                 std::u16string s;
                 s.reserve(kShort * n);
                 for (int i = 0; i < kShort; ++i) s.append(upiece, n);
                 g_sink += s.size();
               }
             }));

  QZ_MemoryMgr* mgr = QZMem_GetMgr();
  // Installed only after the timed append rows, so the counting hooks do not add to their times.
  mgr->SetExtender(&g_counter);
  g_allocs = 0;
  {
    CQZ_ByteText t;
    for (int i = 0; i < kPieces; ++i) t += CQZ_ByteSpan{piece, 3};
  }
  // Doubling from 3 bytes would pass 600000 after 18 steps, whereas growing by a fixed amount
  // would give a count that rises in step with the 200000 appends.
  const int byteAllocs = g_allocs;
  g_allocs = 0;
  {
    CQZ_WideText t;
    for (int i = 0; i < kPieces; ++i) t += CQZ_WideSpan{wpiece, 3};
  }
  const int wideAllocs = g_allocs;
  // Shows whether a default-constructed text asks the manager for memory. Reading the last
  // element's length keeps the array in use.
  g_allocs = 0;
  { CQZ_ByteText empty[1000]; g_sink += empty[999].GetLength(); }
  const int emptyAllocs = g_allocs;
  // The hook must come off here, or the benchmarks that follow would run with the counting in
  // their timings.
  mgr->SetExtender(nullptr);
  std::printf(
      "  allocations and reallocations for %d appends: byte %d, wide %d; 1000 empty texts: %d\n",
      kPieces, byteAllocs, wideAllocs, emptyAllocs);
}

// Two rows per text type: a copy that is only read (ours shares the block,
// std copies) and a copy that is then written, which makes ours copy too.
void BenchCopy() {
  const int kCopies = bench::Opaque(200000);
  const int length = bench::Opaque(1000);
  // Must stay below length, because it is used as an index into every written copy.
  const int at = bench::Opaque(500);
  const std::string source(length, 'x');
  const CQZ_ByteText text(source.c_str());
  Report("copy 1000 bytes, read", "CQZ_ByteText", "std::string",
         Time(
             kCopies,
             [&] {
               for (int i = 0; i < kCopies; ++i) {
                 // The copy is destroyed at the end of each pass, so the time covers making and
                 // releasing it.
                 CQZ_ByteText copy(text);
                 g_sink += copy.GetLength();
               }
             },
             [&] {
               for (int i = 0; i < kCopies; ++i) {
                 std::string copy(source);
                 g_sink += copy.size();
               }
             }));
  Report("copy 1000 bytes, written", "CQZ_ByteText", "std::string",
         Time(
             kCopies,
             [&] {
               for (int i = 0; i < kCopies; ++i) {
                 CQZ_ByteText copy(text);
                 copy.SetAt(at, 'y');
                 // Reading back the changed character ties the write to g_sink, so neither the
                 // copy nor the write can be dropped.
                 g_sink += copy.GetString()[at];
               }
             },
             [&] {
               for (int i = 0; i < kCopies; ++i) {
                 std::string copy(source);
                 copy[at] = 'y';
                 g_sink += copy[at];
               }
             }));

  const std::u16string usource(length, u'x');
  const CQZ_WideText wtext(W(usource));
  Report("copy 1000 units, read", "CQZ_WideText", "std::u16string",
         Time(
             kCopies,
             [&] {
               for (int i = 0; i < kCopies; ++i) {
                 CQZ_WideText copy(wtext);
                 g_sink += copy.GetLength();
               }
             },
             [&] {
               for (int i = 0; i < kCopies; ++i) {
                 std::u16string copy(usource);
                 g_sink += copy.size();
               }
             }));
  Report("copy 1000 units, written", "CQZ_WideText", "std::u16string",
         Time(
             kCopies,
             [&] {
               for (int i = 0; i < kCopies; ++i) {
                 CQZ_WideText copy(wtext);
                 copy.SetAt(at, L'y');
                 g_sink += copy.GetString()[at];
               }
             },
             [&] {
               for (int i = 0; i < kCopies; ++i) {
                 std::u16string copy(usource);
                 copy[at] = u'y';
                 g_sink += copy[at];
               }
             }));
}

void BenchFind() {
  const int kSearches = bench::Opaque(20000);
  // The only match lies at the very end, so each search has to get through all 4000 bytes of
  // near-miss text first.
  const std::string hay = Haystack(bench::Opaque(4000));
  const CQZ_ByteText text(hay.c_str());
  // Checked once, outside the timing. Both sides should give 4000; a failed std search would be
  // npos, which the cast turns into -1.
  if (text.Find(CQZ_ByteSpan{"needle", 6}) != static_cast<int>(hay.find("needle")))
    std::printf("  MISMATCH in byte Find\n");
  Report("Find in 4000 bytes", "CQZ_ByteText", "std::string",
         Time(
             kSearches,
             [&] {
               for (int i = 0; i < kSearches; ++i) g_sink += text.Find(CQZ_ByteSpan{"needle", 6});
             },
             [&] {
               for (int i = 0; i < kSearches; ++i) g_sink += hay.find("needle");
             }));

  const std::u16string uhay = U16(hay);
  const CQZ_WideText wtext(W(uhay));
  if (wtext.Find(L"needle") != static_cast<int>(uhay.find(u"needle")))
    std::printf("  MISMATCH in wide Find\n");
  Report("Find in 4000 units", "CQZ_WideText", "std::u16string",
         Time(
             kSearches,
             [&] {
               for (int i = 0; i < kSearches; ++i) g_sink += wtext.Find(L"needle");
             },
             [&] {
               for (int i = 0; i < kSearches; ++i) g_sink += uhay.find(u"needle");
             }));
}

// Every occurrence, left to right, into a new string: what Replace does.
template <class S>
size_t StdReplaceAll(S& s, const S& from, const S& to) {
  // from must not be empty: an empty pattern matches at every position without moving at forward,
  // and the loop would not end.
  S out;
  // Half as much again is enough for this benchmark: 4006 bytes reserve 6009, and 250 replacements
  // that each add one byte give 4256, so out does not have to grow.
  out.reserve(s.size() + s.size() / 2);
  size_t count = 0, at = 0;
  // The search resumes behind the match in the old text, so inserted text is not searched again
  // and overlapping matches count once: "aa" is found once in "aaa".
  for (size_t hit; (hit = s.find(from, at)) != S::npos; at = hit + from.size(), ++count) {
    out.append(s, at, hit - at);
    out += to;
  }
  // Copies what follows the last match, or the whole text if there was none.
  out.append(s, at, S::npos);
  s.swap(out);
  return count;
}

void BenchReplace() {
  const int kReplaces = bench::Opaque(2000);
  const std::string hay = Haystack(bench::Opaque(4000));
  const CQZ_ByteText source(hay.c_str());
  size_t oursCount = 0, theirsCount = 0;
  const std::string from = "ab", to = "xyz";
  Report("Replace ab -> xyz, 4000 B", "CQZ_ByteText", "std::string",
         Time(
             kReplaces,
             [&] {
               for (int i = 0; i < kReplaces; ++i) {
                 // A fresh copy for each pass, since Replace changes the text in place and a
                 // second call would find no "ab" left. The copy is part of the time on both
                 // sides.
                 CQZ_ByteText t(source);
                 oursCount = t.Replace(CQZ_ByteSpan{"ab", 2}, CQZ_ByteSpan{"xyz", 3});
                 g_sink += t.GetLength();
               }
             },
             [&] {
               for (int i = 0; i < kReplaces; ++i) {
                 std::string s(hay);
                 theirsCount = StdReplaceAll(s, from, to);
                 g_sink += s.size();
               }
             }));
  // Compares the number of replacements from the last pass of each side, 250 here, not the
  // resulting texts. The two counters are then reused for the wide row.
  if (oursCount != theirsCount) std::printf("  MISMATCH in byte Replace\n");

  const std::u16string uhay = U16(hay), ufrom = u"ab", uto = u"xyz";
  const CQZ_WideText wsource(W(uhay));
  Report("Replace ab -> xyz, 4000 U", "CQZ_WideText", "std::u16string",
         Time(
             kReplaces,
             [&] {
               for (int i = 0; i < kReplaces; ++i) {
                 CQZ_WideText t(wsource);
                 oursCount = t.Replace(L"ab", L"xyz");
                 g_sink += t.GetLength();
               }
             },
             [&] {
               for (int i = 0; i < kReplaces; ++i) {
                 std::u16string s(uhay);
                 theirsCount = StdReplaceAll(s, ufrom, uto);
                 g_sink += s.size();
               }
             }));
  if (oursCount != theirsCount) std::printf("  MISMATCH in wide Replace\n");
}

void BenchFormat() {
  const int kNumbers = bench::Opaque(100000);
  Report("format %d", "CQZ_ByteText", "std::to_string",
         Time(
             kNumbers,
             [&] {
               CQZ_ByteText t;
               for (int i = 0; i < kNumbers; ++i) {
                 // The largest value is 99999 * 7919 = 791892081, which still fits an int. The
                 // text lives across passes, so each Format overwrites the previous result.
                 t.Format("%d", i * 7919);
                 g_sink += t.GetLength();
               }
             },
             [&] {
               std::string s;
               for (int i = 0; i < kNumbers; ++i) {
                 s = std::to_string(i * 7919);
                 g_sink += s.size();
               }
             }));
  Report("format %.3f", "CQZ_ByteText", "snprintf+string",
         Time(
             kNumbers,
             [&] {
               CQZ_ByteText t;
               for (int i = 0; i < kNumbers; ++i) {
                 t.Format("%.3f", i * 0.37);
                 g_sink += t.GetLength();
               }
             },
             [&] {
               std::string s;
               char buffer[64];
               for (int i = 0; i < kNumbers; ++i) {
                 // snprintf returns the length without the terminator, which assign takes as its
                 // count. That holds only while the output fits the buffer; the longest here is
                 // "36999.630", nine characters.
                 s.assign(buffer, std::snprintf(buffer, sizeof buffer, "%.3f", i * 0.37));
                 g_sink += s.size();
               }
             }));
  Report("format %d", "CQZ_WideText", "to_string+u16",
         Time(
             kNumbers,
             [&] {
               CQZ_WideText t;
               for (int i = 0; i < kNumbers; ++i) {
                 t.Format(L"%d", i * 7919);
                 g_sink += t.GetLength();
               }
             },
             [&] {
               std::u16string s;
               for (int i = 0; i < kNumbers; ++i) {
                 // The standard library has no to_string for char16_t, so the reference formats
                 // narrow digits and widens them one by one.
                 const std::string digits = std::to_string(i * 7919);
                 s.assign(digits.begin(), digits.end());
                 g_sink += s.size();
               }
             }));
}

}  // namespace

int main() {
  std::printf("core texts against the standard library (in turn, best of %d rounds)\n", kRounds);
  BenchAppend();
  BenchCopy();
  BenchFind();
  BenchReplace();
  BenchFormat();
  // Makes the exit code depend on the sum. MISMATCH lines do not affect it, so they have to be
  // looked for in the output.
  return g_sink == 42 ? 1 : 0;
}
