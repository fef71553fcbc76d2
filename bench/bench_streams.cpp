// Times sequential writing and then reading of a 256 MiB file in 1 MiB steps
// through CQZ_CRTFileStream (Write / Read) and through CQZ_MMapedFile
// (WriteAt / ReadAt), against plain CreateFile / WriteFile / ReadFile in 1 MiB
// blocks in the same run, and prints MiB/s and the ratio of times
// ours / plain (above 1: ours is slower). The best of two rounds counts.
// Nothing is flushed to the disk: this measures the path through the
// library and the system cache, not the disk. Each file is removed as soon
// as it has been read. This is a benchmark, not a test: numbers under Wine
// are indicative only. Then small writes (4 KiB and 256 B) through the
// stream against WriteFile, in turn.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_timer.h"
#include "qz_streams.h"

namespace {

constexpr size_t kStep = size_t(1) << 20;
constexpr int kSteps = 256;
constexpr double kMiB = double(kStep) * kSteps / double(1 << 20);

struct Times {
  double write = 1e30, read = 1e30;
  void Keep(double w, double r) {
    if (w < write) write = w;
    if (r < read) read = r;
  }
};

// Each step's block differs, so that a read that returned the wrong block shows.
void Fill(std::vector<uint8_t>& block, int step) {
  for (size_t i = 0; i < block.size(); i += 4096) block[i] = static_cast<uint8_t>(step * 31 + i);
}

bool Check(const std::vector<uint8_t>& block, int step) {
  for (size_t i = 0; i < block.size(); i += 4096)
    if (block[i] != static_cast<uint8_t>(step * 31 + i)) return false;
  return true;
}

bool g_failed = false;

void Failed(const char* what) {
  std::printf("FAILED: %s\n", what);
  g_failed = true;
}

void Plain(const std::wstring& path, std::vector<uint8_t>& block, Times& times) {
  double start = bench::Seconds();
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return Failed("CreateFile for writing");
  bool ok = true;
  for (int s = 0; s < kSteps && ok; ++s) {
    Fill(block, s);
    DWORD put = 0;
    ok = WriteFile(h, block.data(), DWORD(kStep), &put, nullptr) && put == kStep;
  }
  CloseHandle(h);
  if (!ok) return Failed("WriteFile");
  const double write = bench::Seconds() - start;

  start = bench::Seconds();
  h = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                  nullptr);
  if (h == INVALID_HANDLE_VALUE) return Failed("CreateFile for reading");
  for (int s = 0; s < kSteps && ok; ++s) {
    DWORD got = 0;
    ok = ReadFile(h, block.data(), DWORD(kStep), &got, nullptr) && got == kStep && Check(block, s);
  }
  CloseHandle(h);
  if (!ok) return Failed("ReadFile");
  times.Keep(write, bench::Seconds() - start);
  DeleteFileW(path.c_str());
}

void FileStream(const std::wstring& path, std::vector<uint8_t>& block, Times& times) {
  double start = bench::Seconds();
  IQZ_FileWrite* out = QZ_CreateFileWrite(path.c_str(), nullptr);
  if (!out) return Failed("QZ_CreateFileWrite");
  bool ok = true;
  for (int s = 0; s < kSteps && ok; ++s) {
    Fill(block, s);
    ok = out->Write(block.data(), kStep);
  }
  out->Release();
  if (!ok) return Failed("CQZ_CRTFileStream::Write");
  const double write = bench::Seconds() - start;

  start = bench::Seconds();
  IQZ_FileStream* in = QZ_CreateFileRead(path.c_str(), nullptr);
  if (!in) return Failed("QZ_CreateFileRead");
  for (int s = 0; s < kSteps && ok; ++s) ok = in->Read(block.data(), kStep) == kStep && Check(block, s);
  in->Release();
  if (!ok) return Failed("CQZ_CRTFileStream::Read");
  times.Keep(write, bench::Seconds() - start);
  DeleteFileW(path.c_str());
}

void Mapped(const std::wstring& path, std::vector<uint8_t>& block, Times& times) {
  // The mapped file is scratch storage: it lives for both halves and
  // deletes its file when released.
  double start = bench::Seconds();
  CQZ_MMapedFile* file = QZ_CreateMMapedFile(CQZ_WideText(path.c_str()), 0, int64_t(kStep));
  if (!file) return Failed("QZ_CreateMMapedFile");
  bool ok = true;
  for (int s = 0; s < kSteps && ok; ++s) {
    Fill(block, s);
    ok = file->WriteAt(block.data(), int64_t(s) * int64_t(kStep), kStep);
  }
  const double write = bench::Seconds() - start;
  if (!ok) {
    file->Release();
    return Failed("CQZ_MMapedFile::WriteAt");
  }

  start = bench::Seconds();
  for (int s = 0; s < kSteps && ok; ++s)
    ok = file->ReadAt(block.data(), int64_t(s) * int64_t(kStep), kStep) && Check(block, s);
  const double read = bench::Seconds() - start;
  file->Release();
  if (!ok) return Failed("CQZ_MMapedFile::ReadAt");
  times.Keep(write, read);
}

void Row(const char* what, const Times& ours, const Times& plain) {
  std::printf("%-22s write %7.0f MiB/s (ratio %5.2f)   read %7.0f MiB/s (ratio %5.2f)\n", what,
              kMiB / ours.write, ours.write / plain.write, kMiB / ours.read,
              ours.read / plain.read);
}

// Small sequential writes, the common case of a stream that writes a file
// piece by piece: CQZ_CRTFileStream::Write against WriteFile of the same
// pieces, in turn, best of 5 rounds; the file is made anew for each round.
void SmallWrites(const std::wstring& path, size_t piece, size_t total) {
  const std::vector<uint8_t> data(piece, 0x3C);
  const size_t pieces = total / piece;
  bool ok = true;
  const bench::Pair t = bench::Alternate(
      5, static_cast<long long>(pieces), [&](bool) { DeleteFileW(path.c_str()); },
      [&] {
        IQZ_FileWrite* out = QZ_CreateFileWrite(path.c_str(), nullptr);
        if (!out) {
          ok = false;
          return;
        }
        for (size_t i = 0; i < pieces && ok; ++i) ok = out->Write(data.data(), piece);
        out->Release();
      },
      [&] {
        HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
          ok = false;
          return;
        }
        for (size_t i = 0; i < pieces && ok; ++i) {
          DWORD put = 0;
          ok = WriteFile(h, data.data(), DWORD(piece), &put, nullptr) && put == piece;
        }
        CloseHandle(h);
      });
  DeleteFileW(path.c_str());
  if (!ok) return Failed("small writes");
  std::printf("%-22s %5zu-byte writes  %8.2f us each  WriteFile %8.2f us  ratio %5.2f\n",
              "CQZ_CRTFileStream", piece, t.ours / 1000, t.theirs / 1000, t.ours / t.theirs);
}

}  // namespace

int main() {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring base =
      std::wstring(temp) + L"qzbench_streams" + std::to_wstring(GetCurrentProcessId());
  std::vector<uint8_t> block(kStep, 0x5A);
  Times plain, stream, mapped;
  for (int round = 0; round < 2 && !g_failed; ++round) {
    Plain(base + L".plain", block, plain);
    FileStream(base + L".stream", block, stream);
    Mapped(base + L".mapped", block, mapped);
  }
  for (const wchar_t* suffix : {L".plain", L".stream", L".mapped"})
    DeleteFileW((base + suffix).c_str());
  if (g_failed) return 1;
  std::printf("%d MiB in %zu-byte steps, best of 2 rounds\n", kSteps, kStep);
  std::printf("%-22s write %7.0f MiB/s                read %7.0f MiB/s\n", "ReadFile/WriteFile",
              kMiB / plain.write, kMiB / plain.read);
  Row("CQZ_CRTFileStream", stream, plain);
  Row("CQZ_MMapedFile", mapped, plain);
  SmallWrites(base + L".small", 4096, size_t(16) << 20);
  SmallWrites(base + L".small", 256, size_t(4) << 20);
  return g_failed ? 1 : 0;
}
