// Enveloped-data decryption with messages and PFX files that openssl made
// for this run (make_p7_fixtures.py). Real under Wine: PFX import, message
// decoding, the recipient count and infos, the certificate lookup by issuer
// and serial number. Wine 8 hands out no key of a PFX imported without
// persisting it, and its CMSG_CTRL_DECRYPT refuses AES and gets the first
// 3DES block wrong, so a resolver in the hook slot puts fakes in place of
// exactly those calls: key acquisition, CMSG_CTRL_DECRYPT, the content
// read-out and the key releases. The vendor path runs the stand-in library
// pair from bin/vendor/<case>/.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "qz_p7decode.h"
#include "qz_streams.h"

namespace {

// Decodes prepared messages through QZ_P7DecodeEnvelopedDataWithPfx and QZ_P7DecodeEnvelopedData
// and checks the result, the output and how keys, stores and library buffers are used and given
// back. The P7 fixture installs FakeResolver, which saves the real call table in g_fake.real and
// replaces six entries. A test sets up g_fake, calls WithPfx or Default, then reads what the fakes
// recorded there; assigning a fresh Fake clears settings and records between cases. Message, PFX
// and content files are read from the current folder. The last tests cover decoding without fakes,
// GUID text and the folder holder.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Manifest {
  std::string password;
  int knownIndex = -1;
  std::map<std::string, std::string> contentOf;  // message -> content file
};

// Reads the manifest once, on the first call, and keeps it for the process, so references to it
// and c_str pointers taken from it stay valid throughout a test.
const Manifest& Fixtures() {
  static Manifest m = [] {
    Manifest r;
    std::ifstream in("manifest.txt");
    std::string key;
    // Items are separated by white space, so a password or file name cannot contain a blank.
    while (in >> key) {
      if (key == "password") in >> r.password;
      else if (key == "known_index") in >> r.knownIndex;
      else if (key == "message") {
        // The recipients field is not kept, but it has to be read: left in the stream, it would be
        // taken for the next key.
        std::string msg, content, recipients;
        in >> msg >> content >> recipients;
        r.contentOf[msg] = content;
      }
    }
    return r;
  }();
  return m;
}

// --- The fakes of the resolver slot -------------------------------------
struct Fake {
  bool active = false;
  bool acquireOk = true;
  DWORD spec = AT_KEYEXCHANGE;
  BOOL mustFree = TRUE;
  int decryptOkIndex = -1;  // -1: every recipient decrypts
  std::string content;      // what a successful decryption yields
  bool decrypted = false;
  std::vector<DWORD> decryptIndexes;
  int acquires = 0, ncryptFrees = 0, contextReleases = 0, storeOpens = 0;
  bool storeMissing = false;
  std::string storePfx;  // the store "MY" stands for this PFX's certificates
  // Filled by FakeResolver. A fresh Fake leaves it all null, so after g_fake = Fake() the resolver
  // has to run again before FakeGetParam or FakeOpenSystemStore forwards a call. The tests count
  // on the decoder resolving anew for each decode.
  QZ_P7CryptApi real = {};
};
// Global because the fakes have the fixed CryptoAPI signatures, with no parameter that could carry
// the test's state.
Fake g_fake;
const HCRYPTPROV kFakeKey = 0xC0FFEE;

BOOL WINAPI FakeAcquire(PCCERT_CONTEXT, DWORD flags, void*, HCRYPTPROV_OR_NCRYPT_KEY_HANDLE* key, DWORD* spec,
                        BOOL* mustFree) {
  ++g_fake.acquires;
  EXPECT_EQ(flags, DWORD(CRYPT_ACQUIRE_ALLOW_NCRYPT_KEY_FLAG));
  // The attempt is counted even when it fails, and a failure leaves key, spec and mustFree
  // unwritten, so there is nothing to release afterwards.
  if (!g_fake.acquireOk) return FALSE;
  *key = kFakeKey;
  *spec = g_fake.spec;
  *mustFree = g_fake.mustFree;
  return TRUE;
}

BOOL WINAPI FakeControl(HCRYPTMSG, DWORD, DWORD type, const void* para) {
  EXPECT_EQ(type, DWORD(CMSG_CTRL_DECRYPT));
  const auto* p = static_cast<const CMSG_CTRL_DECRYPT_PARA*>(para);
  EXPECT_EQ(p->cbSize, sizeof(CMSG_CTRL_DECRYPT_PARA));
  EXPECT_EQ(p->hCryptProv, kFakeKey);
  EXPECT_EQ(p->dwKeySpec, g_fake.spec);
  g_fake.decryptIndexes.push_back(p->dwRecipientIndex);
  // With -1 every index succeeds; otherwise just the matching one does. Tests with a single
  // recipient use 5 or 9 to make decryption fail, since that recipient has index 0.
  g_fake.decrypted = g_fake.decryptOkIndex < 0 || DWORD(g_fake.decryptOkIndex) == p->dwRecipientIndex;
  return g_fake.decrypted;
}

// The content after a fake decryption, with CryptMsgGetParam's size rules;
// every other parameter from the real message.
BOOL WINAPI FakeGetParam(HCRYPTMSG msg, DWORD type, DWORD index, void* data, DWORD* size) {
  if (type != CMSG_CONTENT_PARAM) return g_fake.real.msgGetParam(msg, type, index, data, size);
  if (!g_fake.decrypted) return FALSE;
  const DWORD n = static_cast<DWORD>(g_fake.content.size());
  // With 25 bytes of content and *size 24, *size becomes 25 and the call fails with
  // ERROR_MORE_DATA. A null data pointer is a size query: it succeeds and nothing is copied.
  if (data && *size < n) {
    *size = n;
    SetLastError(ERROR_MORE_DATA);
    return FALSE;
  }
  if (data) memcpy(data, g_fake.content.data(), n);
  *size = n;
  return TRUE;
}

LONG WINAPI FakeNcryptFree(ULONG_PTR key) {
  EXPECT_EQ(key, kFakeKey);
  ++g_fake.ncryptFrees;
  return 0;
}

BOOL WINAPI FakeRelease(HCRYPTPROV key, DWORD flags) {
  EXPECT_EQ(key, kFakeKey);
  EXPECT_EQ(flags, 0u);
  ++g_fake.contextReleases;
  return TRUE;
}

HCERTSTORE WINAPI FakeOpenSystemStore(HCRYPTPROV_LEGACY, LPCSTR name) {
  ++g_fake.storeOpens;
  EXPECT_STREQ(name, "MY");
  // The open is counted above even when it fails, so a test can tell a store that could not be
  // opened from one that was not asked for.
  if (g_fake.storeMissing) return nullptr;
  std::string pfx = ReadFile(g_fake.storePfx);
  CRYPT_DATA_BLOB blob{static_cast<DWORD>(pfx.size()), reinterpret_cast<BYTE*>(&pfx[0])};
  std::wstring pw(Fixtures().password.begin(), Fixtures().password.end());
  // The import is the real function and gives a new store, so the decoder's lookup by issuer and
  // serial number works on real certificates.
  return g_fake.real.importPfx(&blob, pw.c_str(), 0x8000);
}

bool FakeResolver(const QZ_P7DecodeContext* context, QZ_P7CryptApi* api) {
  if (!QZ_P7ResolveCryptApi(context, api)) return false;
  // The copy has to be taken before the entries are replaced. Taken later, real.msgGetParam would
  // be FakeGetParam, which would then call itself without end.
  g_fake.real = *api;
  api->acquirePrivateKey = FakeAcquire;
  api->msgControl = FakeControl;
  api->msgGetParam = FakeGetParam;
  api->ncryptFreeObject = FakeNcryptFree;
  api->releaseContext = FakeRelease;
  api->openSystemStore = FakeOpenSystemStore;
  return true;
}

std::wstring ExeFolder() {
  wchar_t path[MAX_PATH];
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring s(path);
  return s.substr(0, s.find_last_of(L'\\'));
}

class P7 : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(Fixtures().password.empty()) << "manifest.txt missing";
    // Hooks and crypto folder are process-wide, so each test starts from a known state: fresh
    // settings, the fakes installed, the default decode hook and no vendor folder.
    g_fake = Fake();
    g_fake.storePfx = "known.pfx";
    QZ_SetP7ResolveHook(FakeResolver);
    QZ_ResetP7DecodeHook();
    QZ_DestroyCryptoFolder();
  }
  void TearDown() override {
    QZ_ResetP7ResolveHook();
    QZ_ResetP7DecodeHook();
    QZ_DestroyCryptoFolder();
  }

  // Decrypts a fixture message with a PFX; out is guarded past 24 bytes.
  bool WithPfx(const std::string& message, const char* pfx, const char* password) {
    const std::string blob = ReadFile(message);
    // ReadFile returns an empty string for a file it cannot open, so this catches a missing
    // fixture.
    EXPECT_FALSE(blob.empty()) << message;
    IQZ_FileStream* stream = QZ_CreateFileRead(pfx, nullptr);
    EXPECT_NE(stream, nullptr) << pfx;
    if (!stream) return false;
    // Both values are sentinels: changed 0xEE bytes past the limit show an overrun, and an outLen
    // still at 777 shows that a failed call did not write the length.
    memset(out, 0xEE, sizeof(out));
    outLen = 777;
    const bool ok = QZ_P7DecodeEnvelopedDataWithPfx(stream, password, reinterpret_cast<const uint8_t*>(blob.data()),
                                                    static_cast<uint32_t>(blob.size()), out, &outLen);
    stream->Release();
    return ok;
  }
  bool Default(const std::string& blob) {
    memset(out, 0xEE, sizeof(out));
    outLen = 777;
    return QZ_P7DecodeEnvelopedData(reinterpret_cast<const uint8_t*>(blob.data()), static_cast<uint32_t>(blob.size()),
                                    out, &outLen);
  }
  // Call it after a successful decode: after a failure outLen can still be 777, far beyond the 64
  // bytes of out.
  std::string Out() const { return std::string(reinterpret_cast<const char*>(out), outLen); }
  // Checks the bytes from the content limit to the end of out, indexes 24 to 63. A failed
  // assertion ends this function and marks the test as failed, but the caller goes on.
  void ExpectGuardIntact() const {
    for (size_t i = QZ_P7_MAX_CONTENT; i < sizeof(out); ++i) ASSERT_EQ(out[i], 0xEE) << i;
  }
  void SetFolder(const std::wstring& folder) {
    CQZ_CryptoFolder* holder = QZ_CreateCryptoFolder();
    ASSERT_NE(holder, nullptr);
    QZ_AssignWideText(holder->text, CQZ_WideText(folder.c_str()));
  }

  uint8_t out[64];
  uint32_t outLen = 0;
};

// Nine messages, three ciphers by three content lengths. The fake supplies the plaintext, so the
// cipher matters for decoding the message structure, while the limit is tested by c24, which fits
// exactly, and c25, which is one byte too long.
TEST_F(P7, PfxOneRecipientEveryCipherAtAndPastTheSizeLimit) {
  const Manifest& m = Fixtures();
  for (const char* cipher : {"des3", "aes128", "aes256"}) {
    for (const char* content : {"c1", "c24", "c25"}) {
      const std::string msg = std::string(cipher) + "_one_" + content + ".der";
      SCOPED_TRACE(msg);
      ASSERT_EQ(m.contentOf.at(msg), content);
      g_fake = Fake();
      g_fake.content = ReadFile(content);
      const bool ok = WithPfx(msg, "known.pfx", m.password.c_str());
      ExpectGuardIntact();
      if (g_fake.content.size() <= QZ_P7_MAX_CONTENT) {
        ASSERT_TRUE(ok);
        EXPECT_EQ(Out(), g_fake.content);
      } else {
        EXPECT_FALSE(ok);
        EXPECT_EQ(outLen, 777u) << "a failure leaves the length alone";
      }
      EXPECT_EQ(g_fake.acquires, 1);
      EXPECT_EQ(g_fake.decryptIndexes, std::vector<DWORD>{0});
      EXPECT_EQ(g_fake.contextReleases, 1) << "the key is released once, also after a failure";
    }
  }
}

TEST_F(P7, TwoRecipientsTheHeldOneSecond) {
  const Manifest& m = Fixtures();
  ASSERT_EQ(m.knownIndex, 1);
  for (const char* msg : {"des3_two_c24.der", "aes128_two_c24.der", "aes256_two_c24.der"}) {
    SCOPED_TRACE(msg);
    g_fake = Fake();
    g_fake.content = ReadFile("c24");
    ASSERT_TRUE(WithPfx(msg, "known.pfx", m.password.c_str()));
    EXPECT_EQ(Out(), g_fake.content);
    // The first recipient's certificate is not in the store (real lookup).
    EXPECT_EQ(g_fake.acquires, 1);
    // Recipient 0 is passed over at the certificate lookup, before a key is acquired, so the one
    // acquisition and the one decryption belong to index 1.
    EXPECT_EQ(g_fake.decryptIndexes, std::vector<DWORD>{1});
  }
  // Held by the other key: its store finds the first recipient instead.
  g_fake = Fake();
  g_fake.content = ReadFile("c24");
  ASSERT_TRUE(WithPfx("des3_two_c24.der", "other.pfx", m.password.c_str()));
  EXPECT_EQ(g_fake.decryptIndexes, std::vector<DWORD>{0});
}

TEST_F(P7, WrongKeyCorruptBlobWrongPasswordAndFailingCalls) {
  const Manifest& m = Fixtures();
  g_fake.content = "x";
  struct Case {
    const char* what;
    const char* msg;
    const char* pfx;
    const char* password;
    void (*setup)();
    // Zero where the failure comes before a key is asked for, one where a matching certificate was
    // found and its key requested.
    int acquires;
  } cases[] = {
      {"addressed to another key", "des3_other_c24.der", "known.pfx", m.password.c_str(), [] {}, 0},
      {"truncated message", "truncated.der", "known.pfx", m.password.c_str(), [] {}, 0},
      {"wrong password", "des3_one_c24.der", "known.pfx", "not the password", [] {}, 0},
      {"no password for a protected PFX", "des3_one_c24.der", "known.pfx", nullptr, [] {}, 0},
      {"key not acquired", "des3_one_c24.der", "known.pfx", m.password.c_str(),
       [] { g_fake.acquireOk = false; }, 1},
      {"decryption fails", "des3_one_c24.der", "known.pfx", m.password.c_str(),
       [] { g_fake.decryptOkIndex = 5; }, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    g_fake = Fake();
    g_fake.content = "x";
    // Has to run after the reset above, which would wipe the settings it makes.
    c.setup();
    EXPECT_FALSE(WithPfx(c.msg, c.pfx, c.password));
    EXPECT_EQ(g_fake.acquires, c.acquires);
    // A release is due if a key was handed out: "key not acquired" has one attempt and no release,
    // "decryption fails" has one of both.
    EXPECT_EQ(g_fake.contextReleases, c.acquires && g_fake.acquireOk ? 1 : 0);
    ExpectGuardIntact();
  }
  // A null password is the empty one.
  g_fake = Fake();
  g_fake.content = "nopass";
  EXPECT_TRUE(WithPfx("des3_one_c24.der", "known_nopass.pfx", nullptr));
  EXPECT_EQ(Out(), "nopass");
}

// The key spec selects the release function: CERT_NCRYPT_KEY_SPEC goes to ncryptFreeObject, the
// two AT_ values to releaseContext. With mustFree FALSE the caller does not own the key and
// neither is called. A failed decryption must give the same counts as a successful one.
TEST_F(P7, KeyReleaseRules) {
  struct Case {
    DWORD spec;
    BOOL mustFree;
    int ncrypt, context;
  } cases[] = {
      {CERT_NCRYPT_KEY_SPEC, TRUE, 1, 0},
      {AT_KEYEXCHANGE, TRUE, 0, 1},
      {AT_SIGNATURE, TRUE, 0, 1},
      {CERT_NCRYPT_KEY_SPEC, FALSE, 0, 0},
      {AT_KEYEXCHANGE, FALSE, 0, 0},
  };
  for (const auto& c : cases) {
    for (bool decrypts : {true, false}) {
      SCOPED_TRACE(testing::Message() << c.spec << " " << c.mustFree << " " << decrypts);
      g_fake = Fake();
      g_fake.spec = c.spec;
      g_fake.mustFree = c.mustFree;
      g_fake.decryptOkIndex = decrypts ? -1 : 9;
      g_fake.content = "k";
      EXPECT_EQ(WithPfx("des3_one_c1.der", "known.pfx", Fixtures().password.c_str()), decrypts);
      EXPECT_EQ(g_fake.ncryptFrees, c.ncrypt);
      EXPECT_EQ(g_fake.contextReleases, c.context);
    }
  }
}

// A PFX source whose size says more than it holds, or too much.
class SizedSource : public IQZ_FileRead {
 public:
  SizedSource(std::string data, int64_t size) : m_data(std::move(data)), m_size(size) {}
  void Release() override {}
  int64_t GetSize() override { return m_size; }
  size_t Read(void* buffer, size_t size) override {
    ++reads;
    // Reads are clipped to what is left and return the shorter count, 0 at the end. m_pos does not
    // pass m_data.size(), so the subtraction cannot wrap.
    const size_t n = std::min(size, m_data.size() - m_pos);
    memcpy(buffer, m_data.data() + m_pos, n);
    m_pos += n;
    return n;
  }
  bool ReadAt(void*, int64_t, size_t) override { return false; }
  int reads = 0;

 private:
  std::string m_data;
  size_t m_pos = 0;
  int64_t m_size;
};

TEST_F(P7, PfxReadUsesTheBytesReadAndACap) {
  const std::string blob = ReadFile("des3_one_c24.der");
  const std::string pfx = ReadFile("known.pfx");
  g_fake.content = ReadFile("c24");
  // Claims 100 bytes more than it holds; the import has to work with the count Read returned, not
  // with the claimed size.
  SizedSource longer(pfx, static_cast<int64_t>(pfx.size()) + 100);
  EXPECT_TRUE(QZ_P7DecodeEnvelopedDataWithPfx(&longer, Fixtures().password.c_str(),
                                              reinterpret_cast<const uint8_t*>(blob.data()),
                                              static_cast<uint32_t>(blob.size()), out, &outLen));
  EXPECT_EQ(Out(), g_fake.content);
  // Both sizes have to be refused before the source is touched, which the reads counter shows.
  for (int64_t size : {int64_t(0), QZ_P7_MAX_PFX_SIZE + 1}) {
    SizedSource bad(pfx, size);
    EXPECT_FALSE(QZ_P7DecodeEnvelopedDataWithPfx(&bad, Fixtures().password.c_str(),
                                                 reinterpret_cast<const uint8_t*>(blob.data()),
                                                 static_cast<uint32_t>(blob.size()), out, &outLen));
    EXPECT_EQ(bad.reads, 0);
  }
  SizedSource empty("", 4000);
  EXPECT_FALSE(QZ_P7DecodeEnvelopedDataWithPfx(&empty, "", reinterpret_cast<const uint8_t*>(blob.data()),
                                               static_cast<uint32_t>(blob.size()), out, &outLen));
}

TEST_F(P7, SystemStorePathWithoutVendorFolder) {
  const std::string two = ReadFile("aes256_two_c24.der");
  g_fake.content = ReadFile("c24");
  // No folder configured, an empty one and a relative one: the vendor pair is
  // never looked for, the store "MY" is used.
  for (const wchar_t* folder : {static_cast<const wchar_t*>(nullptr), L"", L"vendor\\pair", L"."}) {
    SCOPED_TRACE(folder ? std::string(folder, folder + wcslen(folder)) : "none");
    QZ_DestroyCryptoFolder();
    if (folder) SetFolder(folder);
    // Reset by hand: a fresh Fake would also drop content and storePfx, which the next round
    // needs.
    g_fake.storeOpens = 0;
    g_fake.decryptIndexes.clear();
    ASSERT_TRUE(Default(two));
    EXPECT_EQ(Out(), g_fake.content);
    EXPECT_EQ(g_fake.storeOpens, 1);
    EXPECT_EQ(g_fake.decryptIndexes, std::vector<DWORD>{1});
  }
  // Content past the limit, a store that cannot be opened.
  g_fake.content = ReadFile("c25");
  EXPECT_FALSE(Default(ReadFile("des3_one_c25.der")));
  ExpectGuardIntact();
  g_fake.content = ReadFile("c24");
  g_fake.storeMissing = true;
  const int acquires = g_fake.acquires;
  EXPECT_FALSE(Default(two));
  EXPECT_EQ(g_fake.acquires, acquires);
}

TEST_F(P7, VendorPairSuccessFailureAndOversize) {
  const std::wstring pair = ExeFolder() + L"\\vendor\\pair";
  // Held loaded by the test so that its counters survive the decoder's loads.
  HMODULE standin = LoadLibraryW((pair + L"\\jrsysMSCryptoDll.dll").c_str());
  ASSERT_NE(standin, nullptr);
  auto count = reinterpret_cast<int (*)(int)>(GetProcAddress(standin, "StandinCount"));
  ASSERT_NE(count, nullptr);
  SetFolder(pair);
  // The messages are instructions to the vendor library, not real enveloped data: the text after
  // "OK:" comes back as content. 24 bytes pass and 25 fail, the same limit as on the store path.
  struct Case {
    std::string message;
    bool ok;
    std::string content;
  } cases[] = {
      {"OK:vendor content", true, "vendor content"},
      {"OK:" + std::string(24, 'v'), true, std::string(24, 'v')},
      {"OK:" + std::string(25, 'v'), false, ""},
      {"BIG:", false, ""},
      {"NULL", false, ""},
      {"ZERO", false, ""},
      {"FAIL", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    // The library's counters keep running while it stays loaded, so the check below is on the
    // difference: one vendor call per decode.
    const int calls = count(0);
    EXPECT_EQ(Default(c.message), c.ok);
    if (c.ok) {
      EXPECT_EQ(Out(), c.content);
    } else {
      EXPECT_EQ(outLen, 777u);
    }
    ExpectGuardIntact();
    EXPECT_EQ(count(0), calls + 1);
    EXPECT_EQ(count(2), 0) << "every vendor buffer given back";
    EXPECT_EQ(g_fake.storeOpens, 0) << "the store is not tried after the vendor pair";
  }
  FreeLibrary(standin);
  // Checked after the test's own FreeLibrary; before it, the test's reference would keep the
  // library loaded. A null handle then shows that the decoder freed its own loads.
  EXPECT_EQ(GetModuleHandleW((pair + L"\\jrsysCryptoDll.dll").c_str()), nullptr);
  EXPECT_EQ(GetModuleHandleW((pair + L"\\jrsysMSCryptoDll.dll").c_str()), nullptr);
}

TEST_F(P7, IncompleteVendorPairs) {
  g_fake.content = ReadFile("c24");
  const std::string msg = ReadFile("des3_two_c24.der");
  // Only the first file: released, the store is used.
  const std::wstring single = ExeFolder() + L"\\vendor\\single";
  SetFolder(single);
  EXPECT_TRUE(Default(msg));
  EXPECT_EQ(g_fake.storeOpens, 1);
  EXPECT_EQ(GetModuleHandleW((single + L"\\jrsysCryptoDll.dll").c_str()), nullptr);
  // Both files, but no CryptoFree: false without trying the store.
  SetFolder(ExeFolder() + L"\\vendor\\nofree");
  EXPECT_FALSE(Default("OK:abc"));
  EXPECT_EQ(g_fake.storeOpens, 1);
}

bool HookReturningTrue(const uint8_t*, uint32_t, uint8_t* out, uint32_t* outLen) {
  out[0] = 'H';
  *outLen = 1;
  return true;
}

TEST_F(P7, HookSlots) {
  // A null hook makes the default decode return false without touching the output, as the two
  // sentinels show.
  QZ_SetP7DecodeHook(nullptr);
  EXPECT_FALSE(Default("OK:x"));
  EXPECT_EQ(out[0], 0xEE);
  EXPECT_EQ(outLen, 777u);
  QZ_SetP7DecodeHook(HookReturningTrue);
  EXPECT_TRUE(Default("anything"));
  EXPECT_EQ(Out(), "H");
  // Reset brings back the built-in decoder, which setting a null hook does not.
  QZ_ResetP7DecodeHook();
  g_fake.content = ReadFile("c24");
  EXPECT_TRUE(Default(ReadFile("des3_two_c24.der")));
  EXPECT_EQ(g_fake.storeOpens, 1);
}

TEST(P7Real, WineCryptoApiWithoutFakes) {
  // The real calls end to end. Under Wine 8 a PFX key imported without
  // persisting is not handed out (CryptAcquireCertificatePrivateKey fails),
  // so this path gives false there; where it decrypts, the content is right.
  QZ_ResetP7ResolveHook();
  const std::string blob = ReadFile("des3_one_c24.der");
  IQZ_FileStream* stream = QZ_CreateFileRead("known.pfx", nullptr);
  ASSERT_NE(stream, nullptr);
  uint8_t out[24];
  uint32_t outLen = 0;
  const bool ok = QZ_P7DecodeEnvelopedDataWithPfx(stream, Fixtures().password.c_str(),
                                                  reinterpret_cast<const uint8_t*>(blob.data()),
                                                  static_cast<uint32_t>(blob.size()), out, &outLen);
  stream->Release();
  // Either result is accepted; the content is compared if there is one, and the line printed below
  // records which case ran.
  if (ok) {
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), outLen), ReadFile("c24"));
  }
  std::printf("real CryptoAPI PFX path: %s\n", ok ? "decrypted" : "no result");
  // The store "MY" holds no key for these messages.
  EXPECT_FALSE(QZ_P7DecodeEnvelopedData(reinterpret_cast<const uint8_t*>(blob.data()),
                                        static_cast<uint32_t>(blob.size()), out, &outLen));
}

TEST(GuidText, WithAndWithoutDashes) {
  uint8_t bytes[16];
  for (int i = 0; i < 16; ++i) bytes[i] = static_cast<uint8_t>(i);
  // Starts with text so that the comparisons show replacement and not appending.
  CQZ_ByteText text("old");
  QZ_GuidToText(bytes, text, true);
  // Bytes appear in array order: the first group is 00010203, where the usual Windows GUID layout
  // would print 03020100.
  EXPECT_STREQ(text.GetString(), "00010203-0405-0607-0809-0A0B0C0D0E0F");
  QZ_GuidToText(bytes, text, false);
  EXPECT_STREQ(text.GetString(), "000102030405060708090A0B0C0D0E0F");
  EXPECT_EQ(text.GetLength(), 32);
  bytes[0] = 0xAB;
  // The values 0xAB and 0xF0 at the two ends check the order of the digits within a byte and the
  // upper-case letters.
  bytes[15] = 0xF0;
  QZ_GuidToText(bytes, text, false);
  EXPECT_STREQ(text.GetString(), "AB0102030405060708090A0B0C0D0EF0");
}

TEST(CryptoFolder, HolderLifecycle) {
  QZ_DestroyCryptoFolder();
  EXPECT_EQ(QZ_GetCryptoFolder(), nullptr);
  CQZ_CryptoFolder* holder = QZ_CreateCryptoFolder();
  ASSERT_EQ(QZ_GetCryptoFolder(), holder);
  EXPECT_TRUE(holder->text.IsEmpty());
  QZ_AssignWideText(holder->text, CQZ_WideText(L"C:\\vendor"));
  CQZ_WideText copy;
  QZ_CopyWideText(holder->text, copy);
  EXPECT_STREQ(copy.GetString(), L"C:\\vendor");
  QZ_DestroyCryptoFolder();
  EXPECT_EQ(QZ_GetCryptoFolder(), nullptr);
}

}  // namespace
