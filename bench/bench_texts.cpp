// Times the core texts against the standard library doing the same work in
// the same run: appends of short pieces, copies, Find, Replace and number
// formatting, for CQZ_ByteText against std::string and CQZ_WideText against
// std::u16string. Prints time per operation and the ratio (ours / std; below
// 1 means the core text is faster), and how many allocations the appends
// made (growth must be geometric).
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "qz_memory.h"
#include "qz_texts.h"

namespace {

volatile size_t g_sink = 0;  // keeps the optimiser from dropping the work

double Now() {
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return static_cast<double>(t.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// Best of five runs of body(), in nanoseconds per operation.
template <class Body>
double Time(int operations, Body body) {
  double best = 1e30;
  for (int run = 0; run < 5; ++run) {
    const double start = Now();
    body();
    const double elapsed = Now() - start;
    if (elapsed < best) best = elapsed;
  }
  return best * 1e9 / operations;
}

void Report(const char* operation, const char* ours, double oursNs, const char* theirs,
            double theirsNs) {
  std::printf("%-26s %-13s %9.1f ns   %-15s %9.1f ns   ratio %6.2f\n", operation, ours, oursNs,
              theirs, theirsNs, oursNs / theirsNs);
}

int g_allocs = 0;
QZ_MgrExtender g_counter = {
    [](QZ_MemoryMgr*, void*, size_t, int) { ++g_allocs; }, nullptr, nullptr, nullptr, nullptr,
    nullptr};

std::u16string U16(const std::string& s) { return std::u16string(s.begin(), s.end()); }
const wchar_t* W(const std::u16string& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }

// A text of n bytes with "ab" every 16 and the pattern "needle" at the end.
std::string Haystack(int n) {
  std::string s;
  while (static_cast<int>(s.size()) < n) s += "ab-cdefghijklmno";
  s += "needle";
  return s;
}

void BenchAppend() {
  const int kPieces = 200000;
  const char* piece = "abc";
  const double ours = Time(kPieces, [&] {
    CQZ_ByteText t;
    for (int i = 0; i < kPieces; ++i) t += CQZ_ByteSpan{piece, 3};
    g_sink += t.GetLength();
  });
  const double theirs = Time(kPieces, [&] {
    std::string s;
    for (int i = 0; i < kPieces; ++i) s.append(piece, 3);
    g_sink += s.size();
  });
  Report("append 3 bytes", "CQZ_ByteText", ours, "std::string", theirs);

  const wchar_t* wpiece = L"abc";
  const char16_t* upiece = u"abc";
  const double wours = Time(kPieces, [&] {
    CQZ_WideText t;
    for (int i = 0; i < kPieces; ++i) t += CQZ_WideSpan{wpiece, 3};
    g_sink += t.GetLength();
  });
  const double wtheirs = Time(kPieces, [&] {
    std::u16string s;
    for (int i = 0; i < kPieces; ++i) s.append(upiece, 3);
    g_sink += s.size();
  });
  Report("append 3 units", "CQZ_WideText", wours, "std::u16string", wtheirs);

  QZ_MemoryMgr* mgr = QZMem_GetMgr();
  mgr->SetExtender(&g_counter);
  g_allocs = 0;
  {
    CQZ_ByteText t;
    for (int i = 0; i < kPieces; ++i) t += CQZ_ByteSpan{piece, 3};
  }
  const int byteAllocs = g_allocs;
  g_allocs = 0;
  {
    CQZ_WideText t;
    for (int i = 0; i < kPieces; ++i) t += CQZ_WideSpan{wpiece, 3};
  }
  const int wideAllocs = g_allocs;
  g_allocs = 0;
  { CQZ_ByteText empty[1000]; g_sink += empty[999].GetLength(); }
  const int emptyAllocs = g_allocs;
  mgr->SetExtender(nullptr);
  std::printf("  allocations for %d appends: byte %d, wide %d; 1000 empty texts: %d\n", kPieces,
              byteAllocs, wideAllocs, emptyAllocs);
}

void BenchCopy() {
  const int kCopies = 200000;
  const std::string source(1000, 'x');
  const CQZ_ByteText text(source.c_str());
  const double ours = Time(kCopies, [&] {
    for (int i = 0; i < kCopies; ++i) {
      CQZ_ByteText copy(text);
      g_sink += copy.GetLength();
    }
  });
  const double theirs = Time(kCopies, [&] {
    for (int i = 0; i < kCopies; ++i) {
      std::string copy(source);
      g_sink += copy.size();
    }
  });
  Report("copy 1000 bytes", "CQZ_ByteText", ours, "std::string", theirs);

  const std::u16string usource(1000, u'x');
  const CQZ_WideText wtext(W(usource));
  const double wours = Time(kCopies, [&] {
    for (int i = 0; i < kCopies; ++i) {
      CQZ_WideText copy(wtext);
      g_sink += copy.GetLength();
    }
  });
  const double wtheirs = Time(kCopies, [&] {
    for (int i = 0; i < kCopies; ++i) {
      std::u16string copy(usource);
      g_sink += copy.size();
    }
  });
  Report("copy 1000 units", "CQZ_WideText", wours, "std::u16string", wtheirs);
}

void BenchFind() {
  const int kSearches = 20000;
  const std::string hay = Haystack(4000);
  const CQZ_ByteText text(hay.c_str());
  const double ours = Time(kSearches, [&] {
    for (int i = 0; i < kSearches; ++i) g_sink += text.Find(CQZ_ByteSpan{"needle", 6});
  });
  const double theirs = Time(kSearches, [&] {
    for (int i = 0; i < kSearches; ++i) g_sink += hay.find("needle");
  });
  if (text.Find(CQZ_ByteSpan{"needle", 6}) != static_cast<int>(hay.find("needle")))
    std::printf("  MISMATCH in byte Find\n");
  Report("Find in 4000 bytes", "CQZ_ByteText", ours, "std::string", theirs);

  const std::u16string uhay = U16(hay);
  const CQZ_WideText wtext(W(uhay));
  const double wours = Time(kSearches, [&] {
    for (int i = 0; i < kSearches; ++i) g_sink += wtext.Find(L"needle");
  });
  const double wtheirs = Time(kSearches, [&] {
    for (int i = 0; i < kSearches; ++i) g_sink += uhay.find(u"needle");
  });
  if (wtext.Find(L"needle") != static_cast<int>(uhay.find(u"needle")))
    std::printf("  MISMATCH in wide Find\n");
  Report("Find in 4000 units", "CQZ_WideText", wours, "std::u16string", wtheirs);
}

// Every occurrence, left to right, into a new string: what Replace does.
template <class S>
size_t StdReplaceAll(S& s, const S& from, const S& to) {
  S out;
  out.reserve(s.size() + s.size() / 2);
  size_t count = 0, at = 0;
  for (size_t hit; (hit = s.find(from, at)) != S::npos; at = hit + from.size(), ++count) {
    out.append(s, at, hit - at);
    out += to;
  }
  out.append(s, at, S::npos);
  s.swap(out);
  return count;
}

void BenchReplace() {
  const int kRounds = 2000;
  const std::string hay = Haystack(4000);
  const CQZ_ByteText source(hay.c_str());
  size_t oursCount = 0, theirsCount = 0;
  const double ours = Time(kRounds, [&] {
    for (int i = 0; i < kRounds; ++i) {
      CQZ_ByteText t(source);
      oursCount = t.Replace(CQZ_ByteSpan{"ab", 2}, CQZ_ByteSpan{"xyz", 3});
      g_sink += t.GetLength();
    }
  });
  const std::string from = "ab", to = "xyz";
  const double theirs = Time(kRounds, [&] {
    for (int i = 0; i < kRounds; ++i) {
      std::string s(hay);
      theirsCount = StdReplaceAll(s, from, to);
      g_sink += s.size();
    }
  });
  if (oursCount != theirsCount) std::printf("  MISMATCH in byte Replace\n");
  Report("Replace ab -> xyz, 4000 B", "CQZ_ByteText", ours, "std::string", theirs);

  const std::u16string uhay = U16(hay), ufrom = u"ab", uto = u"xyz";
  const CQZ_WideText wsource(W(uhay));
  const double wours = Time(kRounds, [&] {
    for (int i = 0; i < kRounds; ++i) {
      CQZ_WideText t(wsource);
      oursCount = t.Replace(L"ab", L"xyz");
      g_sink += t.GetLength();
    }
  });
  const double wtheirs = Time(kRounds, [&] {
    for (int i = 0; i < kRounds; ++i) {
      std::u16string s(uhay);
      theirsCount = StdReplaceAll(s, ufrom, uto);
      g_sink += s.size();
    }
  });
  if (oursCount != theirsCount) std::printf("  MISMATCH in wide Replace\n");
  Report("Replace ab -> xyz, 4000 U", "CQZ_WideText", wours, "std::u16string", wtheirs);
}

void BenchFormat() {
  const int kNumbers = 100000;
  const double ours = Time(kNumbers, [&] {
    CQZ_ByteText t;
    for (int i = 0; i < kNumbers; ++i) {
      t.Format("%d", i * 7919);
      g_sink += t.GetLength();
    }
  });
  const double theirs = Time(kNumbers, [&] {
    std::string s;
    for (int i = 0; i < kNumbers; ++i) {
      s = std::to_string(i * 7919);
      g_sink += s.size();
    }
  });
  Report("format %d", "CQZ_ByteText", ours, "std::to_string", theirs);

  const double fours = Time(kNumbers, [&] {
    CQZ_ByteText t;
    for (int i = 0; i < kNumbers; ++i) {
      t.Format("%.3f", i * 0.37);
      g_sink += t.GetLength();
    }
  });
  const double ftheirs = Time(kNumbers, [&] {
    std::string s;
    char buffer[64];
    for (int i = 0; i < kNumbers; ++i) {
      s.assign(buffer, std::snprintf(buffer, sizeof buffer, "%.3f", i * 0.37));
      g_sink += s.size();
    }
  });
  Report("format %.3f", "CQZ_ByteText", fours, "snprintf+string", ftheirs);

  const double wours = Time(kNumbers, [&] {
    CQZ_WideText t;
    for (int i = 0; i < kNumbers; ++i) {
      t.Format(L"%d", i * 7919);
      g_sink += t.GetLength();
    }
  });
  const double wtheirs = Time(kNumbers, [&] {
    std::u16string s;
    for (int i = 0; i < kNumbers; ++i) {
      const std::string digits = std::to_string(i * 7919);
      s.assign(digits.begin(), digits.end());
      g_sink += s.size();
    }
  });
  Report("format %d", "CQZ_WideText", wours, "to_string+u16", wtheirs);
}

}  // namespace

int main() {
  std::printf("core texts against the standard library (best of 5 runs)\n");
  BenchAppend();
  BenchCopy();
  BenchFind();
  BenchReplace();
  BenchFormat();
  return g_sink == 42 ? 1 : 0;
}
