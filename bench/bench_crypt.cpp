// Hashes 16 KiB messages (each a whole start/update/finish, as
// `openssl speed -bytes 16384` does) with MD5, SHA-1, SHA-256, SHA-384 and
// SHA-512, on the CPU-extension compression (SHA extensions for SHA-1/256,
// BMI2 for SHA-384/512, where the CPU has them) and on the portable code, and RC4 over 16 KiB; beside each, the same
// digest through CryptoAPI (CryptCreateHash/CryptHashData) in the same run.
// Prints MB/s (10^6 bytes per second, openssl's unit) and ours / CryptoAPI
// (above 1: ours is faster). The best of five rounds counts. Run beside
// `openssl speed -bytes 16384 md5 sha1 sha256 sha512` to compare with it.
#include <windows.h>
#include <wincrypt.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench_timer.h"
#include "qz_crypt.h"

namespace {

constexpr int kBlock = 16384;
constexpr int kMessages = 4000;  // 65.5 MB per round
constexpr int kRounds = 5;

HCRYPTPROV g_prov = 0;

double MBps(double nsPerMessage) { return kBlock / nsPerMessage * 1e3; }

template <class Fn>
double Time(Fn fn) {
  return bench::BestOf(kRounds, kMessages, [] {}, [&] {
    for (int i = 0; i < kMessages; ++i) fn();
  });
}

double TimeCryptoApi(ALG_ID alg, const std::vector<uint8_t>& data, uint8_t* digest, DWORD size) {
  bool ok = true;
  const double ns = Time([&] {
    HCRYPTHASH h = 0;
    DWORD n = size;
    if (!CryptCreateHash(g_prov, alg, 0, 0, &h) || !CryptHashData(h, data.data(), kBlock, 0) ||
        !CryptGetHashParam(h, HP_HASHVAL, digest, &n, 0))
      ok = false;
    if (h) CryptDestroyHash(h);
  });
  return ok ? ns : 0;
}

template <void (*Generate)(const uint8_t*, int32_t, uint8_t*)>
void Row(const char* name, ALG_ID alg, DWORD size, const std::vector<uint8_t>& data) {
  uint8_t ours[64], theirs[64];
  const double nsOurs = Time([&] { Generate(data.data(), kBlock, ours); });
  const double nsApi = TimeCryptoApi(alg, data, theirs, size);
  if (nsApi > 0) {
    const bool same = std::memcmp(ours, theirs, size) == 0;
    std::printf("%-22s %9.1f MB/s   CryptoAPI %9.1f MB/s   ours/CryptoAPI %5.2f%s\n", name,
                MBps(nsOurs), MBps(nsApi), nsApi / nsOurs, same ? "" : "   DIGESTS DIFFER");
  } else {
    std::printf("%-22s %9.1f MB/s   CryptoAPI unavailable\n", name, MBps(nsOurs));
  }
}

}  // namespace

int main() {
  std::vector<uint8_t> data(kBlock);
  for (int i = 0; i < kBlock; ++i) data[i] = static_cast<uint8_t>(i * 131 + 7);
  CryptAcquireContextW(&g_prov, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT);
  std::printf("16384-byte messages, best of %d rounds of %d; SHA extensions %s\n", kRounds, kMessages,
              QZCrypt_HasShaExtensions() ? "present" : "absent");
  Row<QZCrypt_MD5Generate>("md5", CALG_MD5, 16, data);
  QZCrypt_UseCpuExtensions(true);
  Row<QZCrypt_SHA1Generate>(QZCrypt_HasShaExtensions() ? "sha1 (SHA extensions)" : "sha1", CALG_SHA1,
                            20, data);
  Row<QZCrypt_SHA256Generate>(QZCrypt_HasShaExtensions() ? "sha256 (SHA extensions)" : "sha256",
                              CALG_SHA_256, 32, data);
  if (QZCrypt_HasShaExtensions()) {
    QZCrypt_UseCpuExtensions(false);
    Row<QZCrypt_SHA1Generate>("sha1 (portable)", CALG_SHA1, 20, data);
    Row<QZCrypt_SHA256Generate>("sha256 (portable)", CALG_SHA_256, 32, data);
  }
  QZCrypt_UseCpuExtensions(true);
  Row<QZCrypt_SHA384Generate>("sha384", CALG_SHA_384, 48, data);
  Row<QZCrypt_SHA512Generate>("sha512", CALG_SHA_512, 64, data);
  QZCrypt_UseCpuExtensions(false);
  Row<QZCrypt_SHA512Generate>("sha512 (portable)", CALG_SHA_512, 64, data);
  QZCrypt_UseCpuExtensions(true);
  const uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  std::vector<uint8_t> buffer = data;
  const double nsRc4 = Time([&] { QZCrypt_RC4(buffer.data(), kBlock, key, 16); });
  std::printf("%-22s %9.1f MB/s\n", "rc4 (key set-up each)", MBps(nsRc4));
  if (g_prov) CryptReleaseContext(g_prov, 0);
  return 0;
}
