// Throughput of the conversion engines beside Wine's MultiByteToWideChar and
// WideCharToMultiByte on the same data in the same run: UTF-8 to UTF-16 and
// back, and code page 936 to UTF-16. MB/s count input bytes (UTF-16: two per
// unit); ours and Wine's run in turn, and each figure is the best of its
// rounds.
//
//   bench_codepages [megabytes]     (default 8 MB of UTF-16 input per data set)
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "bench_timer.h"
#include "qz_codepages.h"

namespace {

uint32_t g_seed = 12345;
uint32_t NextRandom() {
  g_seed = g_seed * 1103515245u + 12345u;
  return g_seed >> 8;
}

// Best seconds of ours and of Wine's, run in turn.
bench::Pair Seconds(const std::function<void()>& ours, const std::function<void()>& wine) {
  bench::Pair t = bench::Alternate(5, 1, ours, wine);
  t.ours *= 1e-9;
  t.theirs *= 1e-9;
  return t;
}

void Report(const char* name, size_t inputBytes, bench::Pair t, bool same) {
  const double ours = t.ours, wine = t.theirs;
  const double mb = static_cast<double>(inputBytes) / (1024.0 * 1024.0);
  std::printf("%-28s %9.1f MB/s  %9.1f MB/s  %6.2fx  %s\n", name, mb / ours, mb / wine, wine / ours,
              same ? "same output" : "OUTPUT DIFFERS");
}

// UTF-16 text: mostly ASCII words with Latin, Greek and CJK characters mixed in.
std::vector<wchar_t> MixedText(size_t units, int asciiPercent) {
  std::vector<wchar_t> text(units);
  for (size_t i = 0; i < units; ++i) {
    const uint32_t r = NextRandom();
    const int pick = static_cast<int>(r % 100);
    if (pick < asciiPercent)
      text[i] = (r >> 8) % 7 == 0 ? L' ' : static_cast<wchar_t>(L'a' + (r >> 12) % 26);
    else if (pick < asciiPercent + (100 - asciiPercent) / 3)
      text[i] = static_cast<wchar_t>(0x00C0 + (r >> 8) % 0x1C0);  // two UTF-8 bytes
    else
      text[i] = static_cast<wchar_t>(0x4E00 + (r >> 8) % 0x5000);  // three UTF-8 bytes
  }
  return text;
}

void BenchUtf8(const char* label, const std::vector<wchar_t>& wide) {
  const int units = static_cast<int>(wide.size());
  const int utf8Size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), units, nullptr, 0, nullptr, nullptr);
  std::vector<uint8_t> utf8(utf8Size), ours8(utf8Size), wine8(utf8Size);
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), units, reinterpret_cast<char*>(utf8.data()), utf8Size,
                      nullptr, nullptr);
  std::vector<wchar_t> oursW(units), wineW(units);

  char name[64];
  std::snprintf(name, sizeof(name), "UTF-8 -> UTF-16 (%s)", label);
  const bench::Pair t = Seconds(
      [&] {
        int s = utf8Size, d = units;
        QZ_CodePageToWide(65001, utf8.data(), &s, oursW.data(), &d, false);
      },
      [&] {
        MultiByteToWideChar(CP_UTF8, 0, reinterpret_cast<const char*>(utf8.data()), utf8Size,
                            wineW.data(), units);
      });
  Report(name, utf8.size(), t, oursW == wineW);

  std::snprintf(name, sizeof(name), "UTF-16 -> UTF-8 (%s)", label);
  const bench::Pair t2 = Seconds(
      [&] {
        int s = units, d = utf8Size;
        QZ_WideToCodePage(65001, wide.data(), &s, ours8.data(), &d, false);
      },
      [&] {
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), units, reinterpret_cast<char*>(wine8.data()),
                            utf8Size, nullptr, nullptr);
      });
  Report(name, 2 * wide.size(), t2, ours8 == wine8);
}

void Bench936(size_t units) {
  // Chinese text: units that code page 936 maps, a fifth of them ASCII.
  IQZ_CodePage* page = QZ_CreateCodePage(936);
  std::vector<wchar_t> pool;
  for (int u = 0x4E00; u < 0xA000; ++u)
    if (page->IsValidUnicode(static_cast<uint16_t>(u))) pool.push_back(static_cast<wchar_t>(u));
  page->Release();
  std::vector<wchar_t> wide(units);
  for (size_t i = 0; i < units; ++i) {
    const uint32_t r = NextRandom();
    wide[i] = r % 5 == 0 ? static_cast<wchar_t>(L'a' + (r >> 8) % 26) : pool[(r >> 8) % pool.size()];
  }
  const int n = static_cast<int>(units);
  const int size = WideCharToMultiByte(936, 0, wide.data(), n, nullptr, 0, nullptr, nullptr);
  std::vector<char> bytes(size);
  WideCharToMultiByte(936, 0, wide.data(), n, bytes.data(), size, nullptr, nullptr);
  std::vector<wchar_t> oursW(units), wineW(units);
  const bench::Pair t = Seconds(
      [&] {
        int s = size, d = n;
        QZ_CodePageToWide(936, reinterpret_cast<const uint8_t*>(bytes.data()), &s, oursW.data(), &d,
                          false);
      },
      [&] { MultiByteToWideChar(936, 0, bytes.data(), size, wineW.data(), n); });
  Report("936 -> UTF-16", bytes.size(), t, oursW == wineW && oursW == wide);
}

}  // namespace

int main(int argc, char** argv) {
  const double megabytes = argc > 1 ? std::atof(argv[1]) : 8.0;
  const size_t units = static_cast<size_t>((megabytes > 0 ? megabytes : 8.0) * 1024 * 1024 / 2);
  std::printf("%-28s %14s  %14s  %7s\n", "conversion", "qzcore", "Wine", "ratio");
  BenchUtf8("ASCII", MixedText(units, 100));
  BenchUtf8("mixed", MixedText(units, 70));
  BenchUtf8("no ASCII", MixedText(units, 0));
  Bench936(units);
  return 0;
}
