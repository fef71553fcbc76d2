// What the hash sources share: byte-order loads and stores, rotations, the
// block buffering, padding and one-shot of every hash, and the compression
// entry points chosen at run time.
#ifndef QZ_HASH_INTERNAL_H
#define QZ_HASH_INTERNAL_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "qz_system.h"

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

// The buffering of an update: held bytes of a partial block already wait in
// buffer; whole blocks go to compress(bytes, count) straight from the data,
// the rest waits in buffer. Returns the bytes held afterwards.
template <uint32_t kBlock, class Compress>
inline uint32_t BufferBlocks(uint8_t* buffer, uint32_t held, const uint8_t* data, uint32_t length,
                             Compress compress) {
  static_assert((kBlock & (kBlock - 1)) == 0, "block size a power of two");
  if (held) {
    const uint32_t take = kBlock - held;
    if (length < take) {
      QZ_MemCopy(buffer + held, data, length);
      return held + length;
    }
    QZ_MemCopy(buffer + held, data, take);
    compress(buffer, size_t(1));
    data += take;
    length -= take;
  }
  if (length >= kBlock) {
    compress(data, size_t(length / kBlock));
    data += length & ~(kBlock - 1);
    length &= kBlock - 1;
  }
  QZ_MemCopy(buffer, data, length);
  return length;
}

// The final padding through update(bytes, count): 0x80 and zeros up to
// kLengthBytes short of a block's end (held: bytes waiting in the buffer),
// then the message length, already encoded in length.
template <uint32_t kBlock, uint32_t kLengthBytes, class Update>
inline void AppendPadding(uint32_t held, const uint8_t* length, Update update) {
  static const uint8_t kPadding[kBlock] = {0x80};
  const uint32_t room = kBlock - kLengthBytes;
  update(kPadding, held < room ? room - held : room + kBlock - held);
  update(length, kLengthBytes);
}

// The one-shot of a hash: the empty message for a length of 0 or less.
template <class Context, class Length, void (*Start)(Context*),
          void (*Update)(Context*, const uint8_t*, Length), void (*Finish)(Context*, uint8_t*)>
inline void Generate(const uint8_t* data, int32_t length, uint8_t* digest) {
  Context ctx;
  Start(&ctx);
  if (length > 0) Update(&ctx, data, static_cast<Length>(length));
  Finish(&ctx, digest);
}

// Adds the working variables of a block into the state.
template <class Word>
inline void AddWorking(Word* state, Word a, Word b, Word c, Word d, Word e, Word f, Word g, Word h) {
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
  state[5] += f;
  state[6] += g;
  state[7] += h;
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
