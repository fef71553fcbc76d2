// Stand-in for the installed application's crypto module (qzCrypto64.dll):
// CreateQZCrypto, DestroyQZCrypto and an object whose table entry 14
// decrypts, plus test exports that choose a failure and count the calls.
//
// Cipher (the fixtures' script makes it): the cipher text is upper-case hex
// of the plain bytes, byte i combined by exclusive or with key[i % 32] and
// with (i * 7) & 0xFF. A wrong key gives a garbled plain text.
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "standin_crypto.h"

namespace {

int g_failure = kStandinCryptoNone;
StandinCryptoCounts g_counts = {};

struct CryptoObject {
  void* const* operations;
};

int32_t Unused(void*) {
  ++g_counts.otherEntries;
  return 1;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

int32_t Decrypt(void* self, const char* key, const char* cipher, char* out, uint32_t* length,
                int32_t mode, intptr_t reserved) {
  ++g_counts.decrypts;
  if (key) {
    strncpy(g_counts.lastKey, key, sizeof(g_counts.lastKey) - 1);
    g_counts.lastKeyLength = int32_t(strlen(key));
  }
  g_counts.lastMode = mode;
  g_counts.lastReserved = int64_t(reserved);
  if (!self || !key || strlen(key) != 32 || !cipher || !length) return 1;
  const size_t hexLength = strlen(cipher);
  if (hexLength % 2) return 1;
  std::string plain(hexLength / 2, '\0');
  for (size_t i = 0; i < plain.size(); ++i) {
    int hi = HexValue(cipher[2 * i]), lo = HexValue(cipher[2 * i + 1]);
    if (hi < 0 || lo < 0) return 1;
    plain[i] = char((hi << 4 | lo) ^ static_cast<unsigned char>(key[i % 32]) ^ ((i * 7) & 0xFF));
  }
  // The failures still fill in what a successful call would, so that only
  // the result tells them apart.
  if (!out) {
    *length = uint32_t(plain.size()) + (g_failure == kStandinCryptoLengthOverReported ? 64 : 0);
    return g_failure == kStandinCryptoSizeQueryFails ? 1 : 0;
  }
  if (*length < plain.size()) return 1;
  memcpy(out, plain.data(), plain.size());
  return g_failure == kStandinCryptoSecondCallFails ? 1 : 0;
}

void* const kOperations[16] = {
    reinterpret_cast<void*>(Unused), reinterpret_cast<void*>(Unused),
    reinterpret_cast<void*>(Unused), reinterpret_cast<void*>(Unused),
    reinterpret_cast<void*>(Unused), reinterpret_cast<void*>(Unused),
    reinterpret_cast<void*>(Unused), reinterpret_cast<void*>(Unused),
    reinterpret_cast<void*>(Unused), reinterpret_cast<void*>(Unused),
    reinterpret_cast<void*>(Unused), reinterpret_cast<void*>(Unused),
    reinterpret_cast<void*>(Unused), reinterpret_cast<void*>(Unused),
    reinterpret_cast<void*>(Decrypt), reinterpret_cast<void*>(Unused),
};
CryptoObject g_object = {kOperations};
bool g_created = false;

}  // namespace

extern "C" {

__declspec(dllexport) void* CreateQZCrypto() {
  ++g_counts.creates;
  if (g_failure == kStandinCryptoCreateFails) return nullptr;
  g_created = true;
  return &g_object;
}

__declspec(dllexport) void DestroyQZCrypto() {
  ++g_counts.destroys;
  g_created = false;
}

__declspec(dllexport) void StandinCrypto_Configure(int failure) {
  g_failure = failure;
  g_counts = StandinCryptoCounts{};
}

__declspec(dllexport) void StandinCrypto_GetCounts(StandinCryptoCounts* counts) {
  if (counts) *counts = g_counts;
}

}  // extern "C"
