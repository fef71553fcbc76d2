// RC4 against RFC 6229, the hashes against the RFC 1321 / FIPS 180 examples
// and Python's hashlib (lengths 0 to 300 and longer runs, fed in one piece
// and one byte at a time), each on the CPU-extension compression (SHA
// extensions for SHA-1/256, BMI2 for SHA-384/512) and on the portable code.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VectorFile.h"
#include "qz_crypt.h"

namespace {

using testvec::Hex;

// One algorithm behind a common face: one-shot and incremental.
struct Algo {
  // Find matches on this text and testvec::Load receives it, so a rename has to be made in the
  // test tables and the vector data as well.
  const char* name;
  size_t digestSize;
  std::string (*oneShot)(const uint8_t* data, int32_t length);
  // Feeds the data in pieces of step bytes (0: all at once).
  std::string (*pieces)(const uint8_t* data, int32_t length, int32_t step);
};

// Turns one set of C functions into an Algo. Because the functions are template arguments, OneShot
// and Pieces are static functions without state and fit the pointers in Algo. Len is a parameter
// since the Update functions differ in their length type: int32_t for SHA-1, uint32_t for the
// others. N sizes the digest buffer, so too small a value would let Finish or Generate write past
// it.
template <class Ctx, class Len, size_t N, void (*Start)(Ctx*), void (*Update)(Ctx*, const uint8_t*, Len),
          void (*Finish)(Ctx*, uint8_t*), void (*Generate)(const uint8_t*, int32_t, uint8_t*)>
struct Face {
  static std::string OneShot(const uint8_t* data, int32_t length) {
    uint8_t digest[N];
    Generate(data, length, digest);
    return Hex(digest, N);
  }
  static std::string Pieces(const uint8_t* data, int32_t length, int32_t step) {
    Ctx ctx;
    Start(&ctx);
    // Zero or a negative step means one piece. With length 0 the step becomes 0 as well, but the
    // condition 0 < 0 is false at once, so the loop cannot spin.
    if (step <= 0) step = length;
    for (int32_t at = 0; at < length; at += step) {
      // The last piece is cut to what remains: length 10 with step 7 gives pieces of 7 and 3
      // bytes.
      const int32_t n = length - at < step ? length - at : step;
      Update(&ctx, data + at, static_cast<Len>(n));
    }
    // For an empty message the loop does not run, and this is the one Update between Start and
    // Finish.
    Update(&ctx, data, 0);  // a zero-length update changes nothing
    uint8_t digest[N];
    Finish(&ctx, digest);
    return Hex(digest, N);
  }
  static Algo Make(const char* name) { return {name, N, OneShot, Pieces}; }
};

// SHA-384 shares the context type of SHA-512 and differs in its functions and in N, 48 against 64.
// The md5 row has to stay first as long as Find falls back to it.
const Algo kAlgos[] = {
    Face<QZCrypt_MD5Context, uint32_t, 16, QZCrypt_MD5Start, QZCrypt_MD5Update, QZCrypt_MD5Finish,
         QZCrypt_MD5Generate>::Make("md5"),
    Face<QZCrypt_SHA1Context, int32_t, 20, QZCrypt_SHA1Start, QZCrypt_SHA1Update, QZCrypt_SHA1Finish,
         QZCrypt_SHA1Generate>::Make("sha1"),
    Face<QZCrypt_SHA256Context, uint32_t, 32, QZCrypt_SHA256Start, QZCrypt_SHA256Update,
         QZCrypt_SHA256Finish, QZCrypt_SHA256Generate>::Make("sha256"),
    Face<QZCrypt_SHA512Context, uint32_t, 48, QZCrypt_SHA384Start, QZCrypt_SHA384Update,
         QZCrypt_SHA384Finish, QZCrypt_SHA384Generate>::Make("sha384"),
    Face<QZCrypt_SHA512Context, uint32_t, 64, QZCrypt_SHA512Start, QZCrypt_SHA512Update,
         QZCrypt_SHA512Finish, QZCrypt_SHA512Generate>::Make("sha512"),
};

const Algo& Find(const std::string& name) {
  for (const auto& a : kAlgos)
    if (name == a.name) return a;
  // An unknown name gets the md5 row, so a misspelt algorithm in a table shows up as a digest
  // mismatch and not as a crash.
  return kAlgos[0];
}

// The compression paths to test: the portable code always, the CPU's
// extensions where it has the SHA extensions.
class HashPaths : public testing::TestWithParam<bool> {
 protected:
  // A skip or a failed assertion here keeps the test body from running, so digests are not checked
  // under the name of a path that was not selected.
  void SetUp() override {
    if (GetParam() && !QZCrypt_HasShaExtensions()) GTEST_SKIP() << "CPU without SHA extensions";
    ASSERT_EQ(QZCrypt_UseCpuExtensions(GetParam()), GetParam());
  }
  // The switch belongs to the whole process, not to the fixture. Googletest calls TearDown after a
  // skip or a failure too, so the portable setting does not carry over into the tests that follow.
  void TearDown() override { QZCrypt_UseCpuExtensions(true); }
};

INSTANTIATE_TEST_SUITE_P(Both, HashPaths, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& p) {
                           return p.param ? "CpuExtensions" : "Portable";
                         });

struct Published {
  const char* algo;
  const char* message;
  const char* digest;
};

// The longer messages push the padding into a second block: 56 bytes plus the 0x80 byte and the
// 8-byte length make 65, one more than the 64-byte block of SHA-1 and SHA-256. For SHA-384 and
// SHA-512, 112 + 1 + 16 = 129 does the same with 128-byte blocks.
TEST_P(HashPaths, PublishedExamples) {
  const Published cases[] = {
      {"md5", "", "d41d8cd98f00b204e9800998ecf8427e"},
      {"md5", "a", "0cc175b9c0f1b6a831c399e269772661"},
      {"md5", "abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"md5", "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"md5", "abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"md5", "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
      {"sha1", "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"sha1", "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"sha1", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {"sha256", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"sha256", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"sha256", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"sha384", "",
       "38b060a751ac96384cd9327eb1b1e36a21fdb71114be07434c0cc7bf63f6e1da274edebfe76f65fbd51ad2f14898b95b"},
      {"sha384", "abc",
       "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
      {"sha384",
       "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
       "09330c33f71147e83d192fc782cd1b4753111b173b3b05d22fa08086e3b0f712fcc7c71a557e2db966c3e9fa91746039"},
      {"sha512", "",
       "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e"},
      {"sha512", "abc",
       "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
      {"sha512",
       "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
       "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018501d289e4900f7e4331b99dec4b5433ac7d329eeb6dd26545e96e55b874be909"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.algo << " \"" << c.message << "\"");
    const Algo& a = Find(c.algo);
    const auto* data = reinterpret_cast<const uint8_t*>(c.message);
    const int32_t n = static_cast<int32_t>(strlen(c.message));
    EXPECT_EQ(a.oneShot(data, n), c.digest);
    EXPECT_EQ(a.pieces(data, n, 1), c.digest);
    // Seven does not divide the block sizes, so pieces straddle a block end: in the 80-byte md5
    // message the tenth piece covers bytes 63 to 69 and crosses the end of the first 64-byte
    // block.
    EXPECT_EQ(a.pieces(data, n, 7), c.digest);
  }
}

// One million is 15625 * 64, so for MD5, SHA-1 and SHA-256 the data stops exactly at a block end
// and the padding fills a block of its own. With 128-byte blocks it is 7812 blocks and 64 bytes.
TEST_P(HashPaths, MillionLettersAInOneUpdateAndByteByByte) {
  const std::vector<uint8_t> million(1000000, 'a');
  const struct {
    const char* algo;
    const char* digest;
  } cases[] = {
      {"md5", "7707d6ae4e027c70eea2a935c2296f21"},
      {"sha1", "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
      {"sha256", "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      {"sha384",
       "9d0e1809716474cb086e834e310a4a1ced149e9c00f248527972cec5704c2a5b07b8b3dc38ecc4ebae97ddd87f3d8985"},
      {"sha512",
       "e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973ebde0ff244877ea60a4cb0432ce577c31beb009c5c2c49aa2e4eadb217ad8cc09b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.algo);
    const Algo& a = Find(c.algo);
    EXPECT_EQ(a.oneShot(million.data(), 1000000), c.digest);
    EXPECT_EQ(a.pieces(million.data(), 1000000, 1), c.digest);
  }
}

TEST_P(HashPaths, PythonTableInOnePieceByteByByteAndOddPieces) {
  size_t checked = 0;
  for (const auto& a : kAlgos) {
    const auto vectors = testvec::Load(a.name);
    // Lengths 0 to 300 alone make 301 vectors. Without this assertion an empty table would let the
    // loop below pass with nothing checked.
    ASSERT_GE(vectors.size(), 301u) << "vectors.txt missing or incomplete";
    for (const auto& v : vectors) {
      SCOPED_TRACE(testing::Message() << a.name << " length " << v.length);
      const auto msg = testvec::Message(v.length);
      EXPECT_EQ(a.oneShot(msg.data(), v.length), v.expected);
      EXPECT_EQ(a.pieces(msg.data(), v.length, 0), v.expected);
      // Byte-by-byte feeding ends at 4097 bytes; longer vectors are still covered by the pieces of
      // 61 and 200 bytes.
      if (v.length <= 4097) {
        EXPECT_EQ(a.pieces(msg.data(), v.length, 1), v.expected);
      }
      EXPECT_EQ(a.pieces(msg.data(), v.length, 61), v.expected);
      // A piece of 200 bytes is larger than either block size, so one Update may have to complete
      // a partly filled block and still keep a tail. With 128-byte blocks the first piece leaves
      // 72 bytes, and the second makes 272: two blocks and 16 bytes.
      EXPECT_EQ(a.pieces(msg.data(), v.length, 200), v.expected);
      ++checked;
    }
  }
  // Five algorithms with at least 301 vectors each give 1505 or more.
  EXPECT_GT(checked, 1500u);
}

TEST(Hashes, OneShotWithNegativeLengthHashesTheEmptyMessage) {
  for (const auto& a : kAlgos) {
    SCOPED_TRACE(a.name);
    // The buffer holds a real byte, so hashing even that one would change the digest. The right
    // side also requires that a null pointer is accepted with length 0.
    EXPECT_EQ(a.oneShot(reinterpret_cast<const uint8_t*>("x"), -5), a.oneShot(nullptr, 0));
  }
}

TEST(Hashes, Sha384And512StartIgnoreNullAndClearTheContext) {
  QZCrypt_SHA384Start(nullptr);
  QZCrypt_SHA512Start(nullptr);
  QZCrypt_SHA512Context ctx;
  // The context is filled with a nonzero pattern first, so the zeros checked below must come from
  // Start and not from memory that happened to be clear.
  memset(&ctx, 0xAB, sizeof(ctx));
  QZCrypt_SHA512Start(&ctx);
  EXPECT_EQ(ctx.byteCountLow, 0u);
  EXPECT_EQ(ctx.byteCountHigh, 0u);
  for (uint8_t b : ctx.buffer) ASSERT_EQ(b, 0);
}

// RFC 6229: keystream bytes at offsets 0, 16, 240, 256, 496, 1008, 1520,
// 4080 and 4096 for its test keys.
struct Rc4Case {
  const char* key;
  const char* stream[9];
};
// Parallel to Rc4Case::stream: stream[i] holds the 16 bytes at kOffsets[i]. The last block ends at
// 4096 + 16 = 4112, the buffer size in the test, which has to grow with a larger offset.
const int kOffsets[9] = {0, 16, 240, 256, 496, 1008, 1520, 4080, 4096};
const Rc4Case kRc4[] = {
    {"0102030405", {"b2396305f03dc027ccc3524a0a1118a8", "6982944f18fc82d589c403a47a0d0919", "28cb1132c96ce286421dcaadb8b69eae", "1cfcf62b03eddb641d77dfcf7f8d8c93", "42b7d0cdd918a8a33dd51781c81f4041", "45129048e6a0ed0b56b490338f078da5", "3294f744d8f9790507e70f62e5bbceea", "068326a2118416d21f9d04b2cd1ca050", "ff25b58995996707e51fbdf08b34d875"}},
    {"01020304050607", {"293f02d47f37c9b633f2af5285feb46b", "e620f1390d19bd84e2e0fd752031afc1", "914f02531c9218810df60f67e338154c", "d0fdb583073ce85ab83917740ec011d5", "75f81411e871cffa70b90c74c592e454", "f3b9a7e3b297bf9ad804512f9063eff1", "d2aa902bd42d0d7cfd340cd45810529f", "f3172ceffc3b3d997c85ccd5af1a950c", "e74b0b9731227fd37c0ec08a47ddd8b8"}},
    {"0102030405060708", {"97ab8a1bf0afb96132f2f67258da15a8", "8263efdb45c4a18684ef87e6b19e5b09", "9636ebc9841926f4f7d1f362bddf6e18", "d0a990ff2c05fef5b90373c9ff4b870a", "73239f1db7f41d80b643c0c52518ec63", "273c9c4b27f322e4e716ef53a47de7a4", "1fe8986713f07c3d9ae1c163ff8cf9d3", "d5fa5a3469d29aaaf83d23589db8c85b", "3fb46e2c8f0f068edce8cdcd7dfc5862"}},
    {"0102030405060708090a", {"ede3b04643e586cc907dc21851709902", "03516ba78f413beb223aa5d4d2df6711", "3cfd6cb58ee0fdde640176ad0000044d", "48532b21fb6079c9114c0ffd9c04a1ad", "3e8cea98017109979084b1ef92f99d86", "a64f70af88ae56b6f87581c0e23e6b08", "bdae85924b3cb1d0a2e33a30c6d79599", "1f135ed14ce60a91369d2322bef25e3c", "08b6be45124a43e2eb77953f84dc8553"}},
    {"0102030405060708090a0b0c0d0e0f10", {"9ac7cc9a609d1ef7b2932899cde41b97", "5248c4959014126a6e8a84f11d1a9e1c", "065902e4b620f6cc36c8589f66432f2b", "d39d566bc6bce3010768151549f3873f", "b6d1e6c4a5e4771cad79538df295fb11", "e7a72574f8782ae26aabcf9ebcd66065", "b40110c4190b5622a96116b0017ed297", "ff38265c1642c1abe8d3c2fe5e572bf8", "a36a4c301ae8ac13610ccbc12256cacc"}},
    {"0102030405060708090a0b0c0d0e0f101112131415161718", {"0595e57fe5f0bb3c706edac8a4b2db11", "dfde31344a1af769c74f070aee9e2326", "b06b9b1e195d13d8f4a7995c4553ac05", "6bd2378ec341c9a42f37ba79f88a32ff", "e70bce1df7645adb5d2c4130215c3522", "2753cc83988afa3e1688a1d3b42c9a02", "96c248610aadedfeaf8978c03de8205a", "29a0b8aed54a132324c62e423f54b4c8", "3cb0f3b5020a98b82af9fe154484a168"}},
    {"0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20", {"eaa6bd25880bf93d3f5d1e4ca2611d91", "cfa45c9f7e714b54bdfa80027cb14380", "114ae344ded71b35f2e60febad727fd8", "02e1e7056b0f623900496422943e97b6", "91cb93c787964e10d9527d999c6f936b", "c799b596738f6b018c76c74b1759bd90", "40f250b26d1f096a4afd4c340a588815", "a13a7c79c7e119b5ab0296ab28c300b9", "f3e4c0a2e02d1d01f7f0a74618af2b48"}},
    {"c109163908", {"65a00e098808ac0f62d2774f4d71338e", "7f42d6c4ba8624155173800e53d22aff", "76c91beb46aa0747803da8973a75af38", "12c0300721e6a2fc12205b0eb68273e4", "8476b284c948446deaf26eae1d2126e0", "90123813701940ef414b31f374b6575a", "b4c4143e9e3c3cd57c459633f27420fd", "1933517b275c26b0c3737dc3e5e010f0", "8478930632728815c954e8e1564b1b14"}},
    {"c109163908ebe51debb46227c6cc8b37", {"87365e1280fe66950a5768e6bfdeec9b", "0457bf96e1c8c52ff33fc0adec288346", "3c3de7de523ad38d912a1a5dffb406b3", "866f7b5b346d199aa54823b3049d40d8", "00ddf0a9dcd8850b93acf5d3287872fa", "48d5006cb167a0359e24739c35d7c12c", "636fb56d0e509cabd50fcb47010a5965", "e643718094f1f64d6c4250e0c3c17395", "f1a8534b2e485845c675b5796e8c711e"}},
    {"c109163908ebe51debb46227c6cc8b37641910833222772a", {"54b64e6b5a20b5e2ec84593dc7989da7", "c135eee237a85465ff97dc03924f45ce", "cfcc922fb4a14ab45d6175aabbf2d201", "837b87e2a446ad0ef798acd02b94124f", "17a6dbd664926a0636b3f4c37a4f4694", "349682bf588eaa52d0aa1560346aeafa", "532c7ceccb39df3236318405a4b1279c", "63edd684fb826282fe528f9c0e9237bc", "e4dd2e98d6960fae0b43545456743391"}},
};

TEST(Rc4, Rfc6229Keystreams) {
  for (const auto& c : kRc4) {
    SCOPED_TRACE(c.key);
    const auto key = testvec::FromHex(c.key);
    // RC4 XORs its keystream into the data, so encrypting zeros leaves the keystream itself in the
    // buffer.
    std::vector<uint8_t> zeros(4112, 0);
    QZCrypt_RC4(zeros.data(), 4112, key.data(), static_cast<int32_t>(key.size()));
    for (int i = 0; i < 9; ++i) EXPECT_EQ(Hex(zeros.data() + kOffsets[i], 16), c.stream[i]) << kOffsets[i];
    // The same keystream from a context fed in uneven pieces.
    std::vector<uint8_t> pieces(4112, 0);
    QZCrypt_RC4Context ctx;
    QZCrypt_RC4Init(&ctx, key.data(), static_cast<int32_t>(key.size()));
    // The steps run 1, 4, 13, 40, 121, 107, 65 and so on, staying between 1 and 257. The position
    // advances by the step just processed before the next one is computed, and the minimum cuts
    // the last piece at the buffer end.
    for (int at = 0, step = 1; at < 4112; at += step, step = step * 3 % 257 + 1)
      QZCrypt_RC4Crypt(&ctx, pieces.data() + at, std::min(step, 4112 - at));
    EXPECT_EQ(pieces, zeros);
  }
}

TEST(Rc4, TwiceRestoresAndConsecutiveHalvesEqualTheWhole) {
  const auto msg = testvec::Message(1001);
  // The array has 18 elements with the terminating zero; the calls pass 17 so that the terminator
  // is not part of the key.
  const uint8_t key[] = "language-file key";
  std::vector<uint8_t> data = msg;
  QZCrypt_RC4(data.data(), 1001, key, 17);
  EXPECT_NE(data, msg);
  std::vector<uint8_t> halves = msg;
  QZCrypt_RC4Context ctx;
  QZCrypt_RC4Init(&ctx, key, 17);
  QZCrypt_RC4Crypt(&ctx, halves.data(), 500);
  // Zero and negative lengths must not advance the keystream. A single byte consumed here would
  // shift the remaining 501 bytes and break the comparison with the one-pass result.
  QZCrypt_RC4Crypt(&ctx, halves.data() + 500, 0);
  QZCrypt_RC4Crypt(&ctx, halves.data() + 500, -4);
  QZCrypt_RC4Crypt(&ctx, halves.data() + 500, 501);
  EXPECT_EQ(halves, data);
  // Encryption and decryption are the same XOR, so a second pass that starts again from the same
  // key brings the message back.
  QZCrypt_RC4(data.data(), 1001, key, 17);
  EXPECT_EQ(data, msg);
}

TEST(Rc4, EmptyKeyAndNothingToDoLeaveTheDataAlone) {
  const auto msg = testvec::Message(64);
  const uint8_t key[] = {7};
  std::vector<uint8_t> data = msg;
  QZCrypt_RC4(data.data(), 0, key, 1);
  QZCrypt_RC4(data.data(), -1, key, 1);
  QZCrypt_RC4(data.data(), 64, key, 0);
  QZCrypt_RC4(data.data(), 64, nullptr, 5);
  EXPECT_EQ(data, msg);
  QZCrypt_RC4Context ctx;
  // ctx is uninitialized until here, so Init has to leave it in a state that Crypt can read even
  // when the key is empty; Crypt then changes nothing.
  QZCrypt_RC4Init(&ctx, key, 0);
  QZCrypt_RC4Crypt(&ctx, data.data(), 64);
  EXPECT_EQ(data, msg);
}

}  // namespace
