// The cipher and hashes of the XML/cryptography library: RC4, MD5, SHA-1,
// SHA-256, SHA-384 and SHA-512, each as the published algorithm.
//
// Records in this file (plain records owned by the caller, usually on the
// stack; no operation allocates, locks or reports errors):
//   QZCrypt_RC4Context     RC4 key schedule and keystream position
//   QZCrypt_MD5Context     MD5 running state
//   QZCrypt_SHA1Context    SHA-1 running state
//   QZCrypt_SHA256Context  SHA-256 running state
//   QZCrypt_SHA512Context  SHA-384 and SHA-512 running state
//
// Each hash has Start, Update (any number of times, any lengths) and Finish
// (writes the digest; the context must be started again before reuse), and a
// one-shot Generate (a length of 0 or less hashes the empty message). An
// update with null data or a null context does nothing. Contexts are used by
// one thread at a time; every operation is reentrant.
#ifndef QZ_CRYPT_H
#define QZ_CRYPT_H

#include <cstdint>

struct QZCrypt_RC4Context {
  int32_t x;
  int32_t y;
  int32_t state[256];  // byte values 0-255
};

struct QZCrypt_MD5Context {
  uint32_t bitCount[2];  // message length in bits, low word first
  uint32_t state[4];     // A, B, C, D
  uint8_t buffer[64];    // partial block
};

struct QZCrypt_SHA1Context {
  uint32_t h[5];
  uint8_t buffer[64];
  int32_t buffered;  // bytes held in buffer
  uint32_t byteCountHigh;
  uint32_t byteCountLow;
};

struct QZCrypt_SHA256Context {
  uint32_t byteCountLow;
  uint32_t byteCountHigh;
  uint32_t h[8];
  uint8_t buffer[64];
};

struct QZCrypt_SHA512Context {
  uint64_t byteCountLow;
  uint64_t byteCountHigh;
  uint64_t h[8];
  uint8_t buffer[128];
};

// RC4. A key of length 0 or less (or a null key) is refused: the context is
// then left unkeyed (x = y = 0, state all zero, so Crypt changes nothing) and
// the one-shot leaves the data untouched. Crypt continues one keystream over
// consecutive calls; a length of 0 or less does nothing. Encryption and
// decryption are the same call.
void QZCrypt_RC4Init(QZCrypt_RC4Context* ctx, const uint8_t* key, int32_t keyLength);
void QZCrypt_RC4Crypt(QZCrypt_RC4Context* ctx, uint8_t* data, int32_t length);
void QZCrypt_RC4(uint8_t* data, int32_t dataLength, const uint8_t* key, int32_t keyLength);

// MD5 (16-byte digest).
void QZCrypt_MD5Start(QZCrypt_MD5Context* ctx);
void QZCrypt_MD5Update(QZCrypt_MD5Context* ctx, const uint8_t* data, uint32_t length);
void QZCrypt_MD5Finish(QZCrypt_MD5Context* ctx, uint8_t digest[16]);
void QZCrypt_MD5Generate(const uint8_t* data, int32_t length, uint8_t digest[16]);

// SHA-1 (20-byte digest). Update with a length of 0 or less does nothing.
void QZCrypt_SHA1Start(QZCrypt_SHA1Context* ctx);
void QZCrypt_SHA1Update(QZCrypt_SHA1Context* ctx, const uint8_t* data, int32_t length);
void QZCrypt_SHA1Finish(QZCrypt_SHA1Context* ctx, uint8_t digest[20]);
void QZCrypt_SHA1Generate(const uint8_t* data, int32_t length, uint8_t digest[20]);

// SHA-256 (32-byte digest).
void QZCrypt_SHA256Start(QZCrypt_SHA256Context* ctx);
void QZCrypt_SHA256Update(QZCrypt_SHA256Context* ctx, const uint8_t* data, uint32_t length);
void QZCrypt_SHA256Finish(QZCrypt_SHA256Context* ctx, uint8_t digest[32]);
void QZCrypt_SHA256Generate(const uint8_t* data, int32_t length, uint8_t digest[32]);

// SHA-384 (48-byte digest) and SHA-512 (64-byte digest) share the context and
// the update. Their Start zeroes the whole context first and does nothing for
// a null context.
void QZCrypt_SHA384Start(QZCrypt_SHA512Context* ctx);
void QZCrypt_SHA384Update(QZCrypt_SHA512Context* ctx, const uint8_t* data, uint32_t length);
void QZCrypt_SHA384Finish(QZCrypt_SHA512Context* ctx, uint8_t digest[48]);
void QZCrypt_SHA384Generate(const uint8_t* data, int32_t length, uint8_t digest[48]);
void QZCrypt_SHA512Start(QZCrypt_SHA512Context* ctx);
void QZCrypt_SHA512Update(QZCrypt_SHA512Context* ctx, const uint8_t* data, uint32_t length);
void QZCrypt_SHA512Finish(QZCrypt_SHA512Context* ctx, uint8_t digest[64]);
void QZCrypt_SHA512Generate(const uint8_t* data, int32_t length, uint8_t digest[64]);

// The SHA-1 and SHA-256 compression runs on the CPU's SHA extensions, and
// the SHA-384/512 compression on BMI2 (with AVX2 two blocks at a time), when
// the processor has them (checked
// once at run time); otherwise on the portable code. QZCrypt_HasShaExtensions
// tells whether the processor has the SHA extensions;
// QZCrypt_UseCpuExtensions(false) selects the portable code for every hash,
// (true) the extensions again where present; it returns whether the SHA
// extensions are now in use. Switch only while no hash is running (tests and
// benchmarks).
bool QZCrypt_HasShaExtensions();
bool QZCrypt_UseCpuExtensions(bool use);

#endif  // QZ_CRYPT_H
