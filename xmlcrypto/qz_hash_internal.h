// What the hash sources share: byte-order loads and stores, rotations and
// the compression entry points chosen at run time.
#ifndef QZ_HASH_INTERNAL_H
#define QZ_HASH_INTERNAL_H

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qz_hash {

inline uint32_t Rotl32(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }
inline uint32_t Rotr32(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }
inline uint64_t Rotr64(uint64_t x, int n) { return (x >> n) | (x << (64 - n)); }

inline uint32_t LoadLE32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline uint32_t LoadBE32(const uint8_t* p) { return __builtin_bswap32(LoadLE32(p)); }
inline uint64_t LoadBE64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return __builtin_bswap64(v);
}
inline void StoreLE32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
inline void StoreBE32(uint8_t* p, uint32_t v) { StoreLE32(p, __builtin_bswap32(v)); }
inline void StoreBE64(uint8_t* p, uint64_t v) {
  v = __builtin_bswap64(v);
  std::memcpy(p, &v, 8);
}

// Compress blocks 64-byte blocks into the state.
typedef void (*BlockFn)(uint32_t* state, const uint8_t* data, size_t blocks);

void SHA1BlocksPortable(uint32_t* h, const uint8_t* data, size_t blocks);
void SHA256BlocksPortable(uint32_t* h, const uint8_t* data, size_t blocks);
// The same on the SHA extensions; only to be called when the CPU has them.
void SHA1BlocksShaNi(uint32_t* h, const uint8_t* data, size_t blocks);
void SHA256BlocksShaNi(uint32_t* h, const uint8_t* data, size_t blocks);

// SHA-256's 64 round constants.
const uint32_t* SHA256RoundConstants();

// SHA-384/512: 128-byte blocks, for any x86-64, for CPUs with BMI2 and for
// CPUs with AVX2 and BMI2 (two blocks at a time).
typedef void (*Block64Fn)(uint64_t* state, const uint8_t* data, size_t blocks);
void SHA512BlocksPortable(uint64_t* h, const uint8_t* data, size_t blocks);
void SHA512BlocksBmi2(uint64_t* h, const uint8_t* data, size_t blocks);
void SHA512BlocksAvx2(uint64_t* h, const uint8_t* data, size_t blocks);

// The implementations in use (chosen from the CPU check at the first use).
extern BlockFn g_sha1Blocks;
extern BlockFn g_sha256Blocks;
extern Block64Fn g_sha512Blocks;

}  // namespace qz_hash

#endif  // QZ_HASH_INTERNAL_H
