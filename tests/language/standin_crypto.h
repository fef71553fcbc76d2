// What the tests share with the stand-in crypto module (standin_crypto.cpp).
#pragma once

#include <cstdint>

// Failures the module can be told to show.
enum {
  kStandinCryptoNone = 0,
  kStandinCryptoCreateFails = 1,       // CreateQZCrypto returns null
  kStandinCryptoSizeQueryFails = 2,    // the decrypt call without output fails
  kStandinCryptoSecondCallFails = 3,   // the decrypt call with output fails
  kStandinCryptoLengthOverReported = 4,  // the size query reports 64 bytes too many
};

struct StandinCryptoCounts {
  int32_t creates;
  int32_t destroys;
  int32_t decrypts;
  int32_t otherEntries;  // calls of any other table entry
  int32_t lastMode;      // the decrypt call's 256
  int64_t lastReserved;  // and its zero
  int32_t lastKeyLength;
  char lastKey[40];
};

// Exports: void StandinCrypto_Configure(int failure) (also resets the
// counts) and void StandinCrypto_GetCounts(StandinCryptoCounts*).
using StandinCryptoConfigureFn = void (*)(int);
using StandinCryptoGetCountsFn = void (*)(StandinCryptoCounts*);
