// Times the plug-in module as a browser drives it: the stand-in browser loads
// build/bin/npveltopdf.dll and streams a document of 64 blocks of 16 KiB to
// one instance over the real container and the stand-in document server.
// Prints the time of each NPAPI call (NPP_New, NPP_SetWindow,
// NPP_NewStream, NPP_Write for the first block and per block after it,
// NPP_StreamAsFile, NPP_DestroyStream), and the time from NPP_New to the end
// of the server's IPersistFile::Load beside a bare activation of the same
// server (CoCreateInstance and Load from this program), and the difference:
// the plug-in's own share of opening a document. The Load is served while the
// browser's thread waits in NPP_StreamAsFile, which goes on to the in-place
// activation; a thread of its own notes when the server logged the Load (the
// log is looked at every millisecond or so). Openings and bare activations
// alternate; the best of the rounds counts.
//
// The server's start (about a second under Wine) is in both figures and
// varies by tens of milliseconds from one start to the next, so the share is
// also printed from spans that leave it out: the module's call of
// CoCreateInstance is timed through its import table, and the share is the
// time from NPP_New to that call plus the time from its return to the
// server's Load, less the time from a bare activation's CoCreateInstance
// returning to its Load. Both Loads are taken as the watching thread saw
// them. This is a benchmark, not a test: numbers under Wine are indicative
// only.
#include <windows.h>
#include <ole2.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "StandinBrowser.h"
#include "bench_timer.h"
#include "docserver_control.h"
#include "docserver_protocol.h"
#include "docserver_text.h"

namespace {

const int kRounds = 10;
const int kBlocks = 64;
const int kBlockSize = 16384;

std::wstring ProgramFolder() {
  wchar_t path[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path, n);
  return folder.substr(0, folder.find_last_of(L'\\') + 1);
}

double Ms(double seconds) { return seconds * 1e3; }

// The module's CoCreateInstance, timed: when the latest call began and returned.
using CoCreateInstanceFn = HRESULT(WINAPI*)(REFCLSID, IUnknown*, DWORD, REFIID, void**);
CoCreateInstanceFn g_realCoCreateInstance = nullptr;
double g_createCalled = -1, g_createReturned = -1;

HRESULT WINAPI TimedCoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid,
                                     void** out) {
  g_createCalled = bench::Seconds();
  const HRESULT hr = g_realCoCreateInstance(clsid, outer, context, iid, out);
  g_createReturned = bench::Seconds();
  return hr;
}

// Points the module's import of ole32's CoCreateInstance at TimedCoCreateInstance.
bool TimeModuleCreation(HMODULE module) {
  auto* base = reinterpret_cast<BYTE*>(module);
  auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
  auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (dir.VirtualAddress == 0) return false;
  for (auto* imp = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); imp->Name;
       ++imp) {
    if (lstrcmpiA(reinterpret_cast<const char*>(base + imp->Name), "ole32.dll") != 0) continue;
    auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(
        base + (imp->OriginalFirstThunk ? imp->OriginalFirstThunk : imp->FirstThunk));
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + imp->FirstThunk);
    for (; names->u1.AddressOfData; ++names, ++slots) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      auto* byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      if (lstrcmpA(reinterpret_cast<const char*>(byName->Name), "CoCreateInstance") != 0) continue;
      DWORD old = 0;
      if (!VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &old))
        return false;
      g_realCoCreateInstance = reinterpret_cast<CoCreateInstanceFn>(slots->u1.Function);
      slots->u1.Function = reinterpret_cast<ULONG_PTR>(&TimedCoCreateInstance);
      VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, old, &old);
      return true;
    }
  }
  return false;
}

// Pumps until a server log line after `from` matches pattern; the time it
// was seen, or a negative value on a timeout.
double WaitForLine(size_t from, const char* pattern, DWORD timeoutMs, size_t* next) {
  double seen = -1;
  StandinBrowser::PumpUntil(
      [&] {
        const std::vector<std::string> log = docserver::ReadLog();
        for (size_t i = from; i < log.size(); ++i) {
          if (docserver::GlobMatch(log[i], pattern)) {
            seen = bench::Seconds();
            *next = i + 1;
            return true;
          }
        }
        return false;
      },
      timeoutMs);
  return seen;
}

// Notes, from a thread of its own, the time the first server log line after
// `from` that matches `pattern` was seen; the log is read again only when its
// size changed.
class LogWatch {
 public:
  LogWatch(size_t from, const char* pattern) : from_(from), pattern_(pattern) {
    thread_ = CreateThread(nullptr, 0, &LogWatch::Run, this, 0, nullptr);
  }
  ~LogWatch() {
    stop_ = 1;
    if (thread_ != nullptr) {
      WaitForSingleObject(thread_, INFINITE);
      CloseHandle(thread_);
    }
  }
  LogWatch(const LogWatch&) = delete;
  LogWatch& operator=(const LogWatch&) = delete;

  // Pumps until the line was seen: its time, or a negative value on a timeout.
  double Wait(DWORD timeoutMs) {
    StandinBrowser::PumpUntil([&] { return seen_ > 0; }, timeoutMs);
    return seen_;
  }

 private:
  static DWORD WINAPI Run(void* self) {
    auto* watch = static_cast<LogWatch*>(self);
    const std::wstring path = docserver::LogPath();
    LONGLONG lastSize = -1;
    while (!watch->stop_) {
      WIN32_FILE_ATTRIBUTE_DATA data;
      if (GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
        const LONGLONG size = (LONGLONG(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
        if (size != lastSize) {
          lastSize = size;
          const std::vector<std::string> log = docserver::ReadLog();
          for (size_t i = watch->from_; i < log.size(); ++i) {
            if (docserver::GlobMatch(log[i], watch->pattern_)) {
              watch->seen_ = bench::Seconds();
              return 0;
            }
          }
        }
      }
      Sleep(1);
    }
    return 0;
  }

  const size_t from_;
  const char* const pattern_;
  volatile LONG stop_ = 0;
  volatile double seen_ = -1;
  HANDLE thread_ = nullptr;
};

void WaitForServersToEnd(size_t from) {
  const std::vector<std::string> log = docserver::ReadLog();
  for (size_t i = from; i < log.size(); ++i)
    if (docserver::GlobMatch(log[i], "* Server::Start *"))
      StandinBrowser::PumpUntil([&] { return docserver::WaitForProcessExit(docserver::LinePid(log[i]), 0); },
                                15000);
}

struct Bare {
  double toLoad = -1;       // from CoCreateInstance until Load returned
  double createToLoad = -1;  // from CoCreateInstance's return until the Load was seen
};

// CoCreateInstance of the server and IPersistFile::Load of the file; false
// when either failed.
bool BareActivation(const std::wstring& file, Bare* bare) {
  const size_t from = docserver::ReadLog().size();
  LogWatch loadWatch(from, "* IPersistFile::Load *");
  const double start = bench::Seconds();
  IPersistFile* persist = nullptr;
  HRESULT hr = CoCreateInstance(docserver::kStandinClsid, nullptr, CLSCTX_LOCAL_SERVER,
                                IID_IPersistFile, reinterpret_cast<void**>(&persist));
  const double created = bench::Seconds();
  bool loaded = false;
  if (SUCCEEDED(hr)) {
    hr = persist->Load(file.c_str(), STGM_READ);
    if (SUCCEEDED(hr)) {
      bare->toLoad = bench::Seconds() - start;
      const double seen = loadWatch.Wait(20000);
      if (seen > 0) bare->createToLoad = seen - created;
      loaded = seen > 0;
    }
    persist->Release();
  }
  WaitForServersToEnd(from);
  return loaded;
}

struct Opening {
  double newCall = 0, setWindow = 0, newStream = 0, firstWrite = 0, laterWrites = 0,
         laterWriteMax = 0, asFile = 0, destroyStream = 0, toLoad = -1;
  double toCreate = -1;      // from NPP_New until the module called CoCreateInstance
  double createToLoad = -1;  // from that call's return until the server's Load was seen
};

bool Open(StandinBrowser& browser, const std::vector<char>& bytes, const std::wstring& cacheFile,
          Opening* o) {
  const NPPluginFuncs& f = browser.PluginFuncs();
  const size_t from = docserver::ReadLog().size();
  LogWatch loadWatch(from, "* IPersistFile::Load *");
  const double start = bench::Seconds();
  if (browser.New("application/pdf") != NPERR_NO_ERROR) return false;
  o->newCall = bench::Seconds() - start;
  double t = bench::Seconds();
  if (browser.SetWindow() != NPERR_NO_ERROR) return false;
  o->setWindow = bench::Seconds() - t;

  const std::string url = "http://example.test/docs/bench.pdf";
  NPStream stream = {};
  stream.url = url.c_str();
  stream.end = static_cast<uint32_t>(bytes.size());
  uint16_t stype = NP_NORMAL;
  t = bench::Seconds();
  if (f.newstream(browser.Instance(), const_cast<char*>("application/pdf"), &stream, 0, &stype) !=
      NPERR_NO_ERROR)
    return false;
  o->newStream = bench::Seconds() - t;
  for (int b = 0; b < kBlocks; ++b) {
    const int32_t offset = b * kBlockSize;
    t = bench::Seconds();
    f.writeready(browser.Instance(), &stream);
    f.write(browser.Instance(), &stream, offset, kBlockSize, const_cast<char*>(bytes.data()) + offset);
    const double took = bench::Seconds() - t;
    if (b == 0) {
      o->firstWrite = took;
    } else {
      o->laterWrites += took / (kBlocks - 1);
      o->laterWriteMax = std::max(o->laterWriteMax, took);
    }
  }
  std::string local(cacheFile.begin(), cacheFile.end());
  t = bench::Seconds();
  f.asfile(browser.Instance(), &stream, local.c_str());
  o->asFile = bench::Seconds() - t;
  t = bench::Seconds();
  f.destroystream(browser.Instance(), &stream, 0);
  o->destroyStream = bench::Seconds() - t;
  const double loaded = loadWatch.Wait(40000);
  if (loaded > 0) o->toLoad = loaded - start;
  if (loaded > 0 && g_createCalled > start && g_createReturned < loaded) {
    o->toCreate = g_createCalled - start;
    o->createToLoad = loaded - g_createReturned;
  }
  size_t next = from;
  WaitForLine(from, "* >IOleInPlaceSite::OnUIActivate *", 20000, &next);
  browser.Destroy();
  WaitForServersToEnd(from);
  return loaded > 0;
}

}  // namespace

int main() {
  OleInitialize(nullptr);
  docserver::Reset();
  // The document: a small PDF head, then padding up to the blocks.
  std::vector<char> bytes(size_t(kBlocks) * kBlockSize, ' ');
  const char head[] = "%PDF-1.4\n% bench document\n";
  std::copy(head, head + sizeof head - 1, bytes.begin());
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring cacheFile =
      std::wstring(temp) + L"qzbench_plugin" + std::to_wstring(GetCurrentProcessId()) + L".pdf";
  HANDLE h = CreateFileW(cacheFile.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD put = 0;
  if (h == INVALID_HANDLE_VALUE || !WriteFile(h, bytes.data(), DWORD(bytes.size()), &put, nullptr)) {
    std::printf("FAILED: the cache file\n");
    return 1;
  }
  CloseHandle(h);

  StandinBrowser browser;
  if (!browser.Load(ProgramFolder() + L"..\\bin\\npveltopdf.dll") ||
      browser.Initialize() != NPERR_NO_ERROR || browser.GetEntryPoints() != NPERR_NO_ERROR ||
      !browser.CreateWindows(640, 480)) {
    std::printf("FAILED: loading the module\n");
    return 1;
  }
  if (!TimeModuleCreation(browser.Module())) {
    std::printf("FAILED: the module's import of CoCreateInstance\n");
    return 1;
  }
  Bare first;
  BareActivation(cacheFile, &first);  // the server's first start in this run is not counted

  Opening best;
  best.newCall = best.setWindow = best.newStream = best.firstWrite = best.laterWrites =
      best.laterWriteMax = best.asFile = best.destroyStream = best.toLoad = best.toCreate =
          best.createToLoad = 1e30;
  double bare = 1e30, bareCreateToLoad = 1e30;
  for (int round = 0; round < kRounds; ++round) {
    Bare b;
    if (BareActivation(cacheFile, &b)) {
      bare = std::min(bare, b.toLoad);
      bareCreateToLoad = std::min(bareCreateToLoad, b.createToLoad);
    }
    Opening o;
    if (!Open(browser, bytes, cacheFile, &o)) {
      std::printf("FAILED: opening round %d\n", round);
      continue;
    }
    best.newCall = std::min(best.newCall, o.newCall);
    best.setWindow = std::min(best.setWindow, o.setWindow);
    best.newStream = std::min(best.newStream, o.newStream);
    best.firstWrite = std::min(best.firstWrite, o.firstWrite);
    best.laterWrites = std::min(best.laterWrites, o.laterWrites);
    best.laterWriteMax = std::min(best.laterWriteMax, o.laterWriteMax);
    best.asFile = std::min(best.asFile, o.asFile);
    best.destroyStream = std::min(best.destroyStream, o.destroyStream);
    best.toLoad = std::min(best.toLoad, o.toLoad);
    if (o.toCreate >= 0) {
      best.toCreate = std::min(best.toCreate, o.toCreate);
      best.createToLoad = std::min(best.createToLoad, o.createToLoad);
    }
  }
  DeleteFileW(cacheFile.c_str());
  browser.Shutdown();
  browser.Unload();
  if (best.toLoad >= 1e29 || bare >= 1e29 || best.toCreate >= 1e29 || bareCreateToLoad >= 1e29)
    return 1;
  std::printf("plug-in through the stand-in browser and server, best of %d rounds (ms)\n", kRounds);
  std::printf("  NPP_New                 %8.3f\n", Ms(best.newCall));
  std::printf("  NPP_SetWindow           %8.3f\n", Ms(best.setWindow));
  std::printf("  NPP_NewStream           %8.3f\n", Ms(best.newStream));
  std::printf("  NPP_Write, first block  %8.3f\n", Ms(best.firstWrite));
  std::printf("  NPP_Write, per block after it %8.3f (slowest %.3f; %d blocks of %d bytes)\n",
              Ms(best.laterWrites), Ms(best.laterWriteMax), kBlocks - 1, kBlockSize);
  std::printf("  NPP_StreamAsFile        %8.3f\n", Ms(best.asFile));
  std::printf("  NPP_DestroyStream       %8.3f\n", Ms(best.destroyStream));
  std::printf("  NPP_New -> server Load  %8.3f\n", Ms(best.toLoad));
  std::printf("  bare activation + Load  %8.3f\n", Ms(bare));
  std::printf("  plug-in's share         %8.3f  (the difference of the two lines above)\n",
              Ms(best.toLoad - bare));
  // The share's two parts beside each other: the calls before the file is
  // handed over vary little; the rest is the container's calls to the
  // server before its Load, less what the bare activation also does, and
  // carries the noise of the server's start.
  const double before = best.newCall + best.setWindow + best.newStream + best.firstWrite +
                        best.laterWrites * (kBlocks - 1);
  std::printf("    of it, NPP_New to the last NPP_Write %8.3f\n", Ms(before));
  std::printf("  plug-in's share from spans without the server's start %8.3f\n",
              Ms(best.toCreate + best.createToLoad - bareCreateToLoad));
  std::printf("    NPP_New -> the module's CoCreateInstance %8.3f\n", Ms(best.toCreate));
  std::printf("    its return -> server Load %8.3f, bare activation's %8.3f\n",
              Ms(best.createToLoad), Ms(bareCreateToLoad));
  OleUninitialize();
  return 0;
}
