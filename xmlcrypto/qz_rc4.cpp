// RC4 key schedule and keystream.
#include "qz_crypt.h"

#include "qz_system.h"

// Turns a key into a permutation of 0 to 255, then XORs data in place with bytes drawn from it, so
// the same call encrypts and decrypts. Init must run before Crypt. The context carries the
// permutation and both indexes, so one stream may be split over several Crypt calls; the one-shot
// form keys a local context for a single buffer.
void QZCrypt_RC4Init(QZCrypt_RC4Context* ctx, const uint8_t* key, int32_t keyLength) {
  if (!ctx) return;
  QZ_MemSet(ctx, 0, sizeof(*ctx));
  // A missing key would leave the schedule reading outside the key: refused,
  // the context stays unkeyed (its all-zero state changes no data).
  if (!key || keyLength < 1) return;
  int32_t* s = ctx->state;
  for (int i = 0; i < 256; ++i) s[i] = i;
  uint32_t j = 0;
  int k = 0;
  for (int i = 0; i < 256; ++i) {
    const int32_t t = s[i];
    j = (j + static_cast<uint32_t>(t) + key[k]) & 0xFF;
    s[i] = s[j];
    s[j] = t;
    // The key repeats until all 256 entries are mixed: with 3 bytes, k runs 0, 1, 2, 0. Bytes
    // after the 256th are not read.
    if (++k == keyLength) k = 0;
  }
}

void QZCrypt_RC4Crypt(QZCrypt_RC4Context* ctx, uint8_t* data, int32_t length) {
  if (!ctx || !data || length <= 0) return;
  uint32_t x = static_cast<uint32_t>(ctx->x) & 0xFF;
  uint32_t y = static_cast<uint32_t>(ctx->y) & 0xFF;
  int32_t* s = ctx->state;
  for (int32_t i = 0; i < length; ++i) {
    x = (x + 1) & 0xFF;
    const int32_t sx = s[x];
    y = (y + static_cast<uint32_t>(sx)) & 0xFF;
    const int32_t sy = s[y];
    s[x] = sy;
    s[y] = sx;
    data[i] ^= static_cast<uint8_t>(s[(sx + sy) & 0xFF]);
  }
  ctx->x = static_cast<int32_t>(x);
  ctx->y = static_cast<int32_t>(y);
}

void QZCrypt_RC4(uint8_t* data, int32_t dataLength, const uint8_t* key, int32_t keyLength) {
  if (!data || dataLength <= 0 || !key || keyLength < 1) return;
  QZCrypt_RC4Context ctx;
  QZCrypt_RC4Init(&ctx, key, keyLength);
  QZCrypt_RC4Crypt(&ctx, data, dataLength);
  QZ_MemSet(&ctx, 0, sizeof(ctx));
}
