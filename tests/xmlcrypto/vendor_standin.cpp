// Stand-in for the vendor's decryption library pair. Built as
// "jrsysMSCryptoDll.dll" (the functions; without CryptoFree when
// STANDIN_NO_FREE is set) and as "jrsysCryptoDll.dll" (STANDIN_EMPTY: no
// functions, the pair's first file). DecodeRSAP7EnvelopedData answers by the
// message's first bytes:
//   "OK:" + content  -> 0, the content in a buffer of its own
//   "BIG:"           -> 0, a 4096-byte buffer reported as 4096 long
//   "NULL"           -> 0 with no buffer
//   "ZERO"           -> 0, a buffer reported as 0 long
//   anything else    -> 5 (failure)
// StandinCount(0) counts the decode calls, (1) the CryptoFree calls, (2) the
// buffers still held.
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#ifndef STANDIN_EMPTY
namespace {
int g_calls = 0, g_frees = 0, g_live = 0;

uint8_t* Buffer(const void* from, size_t n) {
  uint8_t* p = static_cast<uint8_t*>(std::malloc(n ? n : 1));
  if (from) std::memcpy(p, from, n);
  ++g_live;
  return p;
}
}  // namespace

extern "C" __declspec(dllexport) int DecodeRSAP7EnvelopedData(const uint8_t* data, uint32_t size,
                                                              uint8_t** content, uint32_t* length) {
  ++g_calls;
  auto starts = [&](const char* tag) { return size >= strlen(tag) && std::memcmp(data, tag, strlen(tag)) == 0; };
  if (starts("OK:")) {
    *content = Buffer(data + 3, size - 3);
    *length = size - 3;
    return 0;
  }
  if (starts("BIG:")) {
    *content = Buffer(nullptr, 4096);
    std::memset(*content, 'B', 4096);
    *length = 4096;
    return 0;
  }
  if (starts("NULL")) {
    *length = 5;
    return 0;
  }
  if (starts("ZERO")) {
    *content = Buffer(nullptr, 1);
    *length = 0;
    return 0;
  }
  return 5;
}

#ifndef STANDIN_NO_FREE
extern "C" __declspec(dllexport) void CryptoFree(uint8_t* content) {
  ++g_frees;
  --g_live;
  std::free(content);
}
#endif

extern "C" __declspec(dllexport) int StandinCount(int which) {
  return which == 0 ? g_calls : which == 1 ? g_frees : g_live;
}
#endif

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
