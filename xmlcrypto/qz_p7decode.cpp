// Enveloped-data decryption: vendor library pair, the store "MY", PFX import.
#include "qz_p7decode.h"

#include <type_traits>

#include "qz_system.h"
#include "qz_uniqueid.h"

#ifndef PKCS12_NO_PERSIST_KEY
// Decrypts PKCS #7 enveloped data with a private key found on the machine or supplied as a PFX
// file. The public decode functions forward to replaceable hooks. The default one first tries a
// vendor library pair from the configured folder, and turns to the system store "MY" if that pair
// is unavailable; the PFX variant imports its own store and does not try the vendor. Both store
// routes end in QZ_P7DecodeWithStore, using a QZ_P7DecodeContext that must have its libraries
// loaded before a store is opened. Helpers for the folder setting and for text close the code.
#define PKCS12_NO_PERSIST_KEY 0x00008000
#endif

namespace {

// The hooks and the folder are plain globals without a lock, so change them only while no decode
// is running.
QZ_P7DecodeFn g_decodeHook = QZ_P7DefaultDecode;
QZ_P7DecodePfxFn g_pfxHook = QZ_P7DefaultDecodeWithPfx;
QZ_P7ResolveFn g_resolveHook = QZ_P7ResolveCryptApi;
CQZ_CryptoFolder* g_folder = nullptr;

const DWORD kEncoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;

// The search is limited to the system directory, so a library of the same name beside the program
// or in the current directory is not picked up.
HMODULE LoadSystemLibrary(const wchar_t* name) {
  return LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
}

void FreeLibraryOnce(HMODULE& module) {
  if (module) FreeLibrary(module);
  module = nullptr;
}

// A buffer from QZMem_Alloc, wiped (when asked) and freed at the end.
struct ScopedBuffer {
  // A size of 0 still allocates one byte, so a null data pointer means failure and nothing else.
  // The memory starts zeroed.
  explicit ScopedBuffer(size_t n, bool wipe = false) : size(n), wipeAtEnd(wipe) {
    data = static_cast<uint8_t*>(QZMem_Alloc(n ? n : 1, 1, 0));
    if (data) QZ_MemSet(data, 0, n ? n : 1);
  }
  ~ScopedBuffer() {
    if (!data) return;
    // SecureZeroMemory is used because an ordinary clear just before a free may be removed by the
    // optimizer.
    if (wipeAtEnd) SecureZeroMemory(data, size);
    QZMem_Free(data, 0);
  }
  ScopedBuffer(const ScopedBuffer&) = delete;
  ScopedBuffer& operator=(const ScopedBuffer&) = delete;
  uint8_t* data;
  size_t size;
  bool wipeAtEnd;
};

// An absolute folder: "X:\..." or a UNC path.
bool IsAbsoluteFolder(const CQZ_WideText& folder) {
  // The loader flags used in TryVendor need a full path. "C:\x" passes; "C:x" fails because its
  // third character is no slash, and so does a path starting with a single backslash.
  const wchar_t* s = folder.GetString();
  const int n = folder.GetLength();
  if (n >= 3 && ((s[0] | 0x20) >= L'a' && (s[0] | 0x20) <= L'z') && s[1] == L':' &&
      (s[2] == L'\\' || s[2] == L'/'))
    return true;
  return n >= 3 && s[0] == L'\\' && s[1] == L'\\';
}

typedef int (*VendorDecodeFn)(const uint8_t* data, uint32_t size, uint8_t** content, uint32_t* length);
typedef void (*VendorFreeFn)(uint8_t* content);

// kDone also covers a vendor call that failed, and then the caller does not go on to the system
// store.
enum class Vendor { kSkipped, kDone };

// The vendor pair from the configured folder. kSkipped when no folder is
// configured or not both libraries load; kDone (with *result) otherwise,
// whatever the vendor call gave.
Vendor TryVendor(const uint8_t* data, uint32_t size, uint8_t* out, uint32_t* outLen, bool* result) {
  *result = false;
  if (!g_folder || !IsAbsoluteFolder(g_folder->text)) return Vendor::kSkipped;
  const DWORD flags = LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32;
  CQZ_WideText first = g_folder->text, second = g_folder->text;
  first += L"\\jrsysCryptoDll.dll";
  second += L"\\jrsysMSCryptoDll.dll";
  // No function is looked up in this first library; it is loaded before the second and held until
  // after the second is released.
  HMODULE crypto = LoadLibraryExW(first.GetString(), nullptr, flags);
  HMODULE msCrypto = crypto ? LoadLibraryExW(second.GetString(), nullptr, flags) : nullptr;
  if (!crypto || !msCrypto) {
    FreeLibraryOnce(crypto);
    return Vendor::kSkipped;
  }
  auto decode = reinterpret_cast<VendorDecodeFn>(GetProcAddress(msCrypto, "DecodeRSAP7EnvelopedData"));
  auto release = reinterpret_cast<VendorFreeFn>(GetProcAddress(msCrypto, "CryptoFree"));
  if (decode && release) {
    uint8_t* content = nullptr;
    uint32_t length = 0;
    const int rc = decode(data, size, &content, &length);
    // A content longer than the output area is refused, never copied.
    if (rc == 0 && content && length != 0 && length <= QZ_P7_MAX_CONTENT) {
      QZ_MemCopy(out, content, length);
      *outLen = length;
      *result = true;
    }
    // Content is handed back even when it was refused for its size or the call reported an error.
    // This must come before the libraries are freed, since the release function lives in one of
    // them.
    if (content) release(content);
  }
  FreeLibraryOnce(msCrypto);
  FreeLibraryOnce(crypto);
  return Vendor::kDone;
}

// Releases a key from CryptAcquireCertificatePrivateKey when the caller owns it.
void ReleaseKey(const QZ_P7CryptApi& api, HCRYPTPROV_OR_NCRYPT_KEY_HANDLE key, DWORD spec, BOOL mustFree) {
  if (!key || !mustFree) return;
  // The spec tells which kind of handle this is: a CNG key is freed through ncrypt, an older
  // provider handle through advapi32.
  if (spec == CERT_NCRYPT_KEY_SPEC)
    api.ncryptFreeObject(key);
  else
    api.releaseContext(key, 0);
}

}  // namespace

QZ_P7DecodeContext::~QZ_P7DecodeContext() {
  // The store goes first, because closing it calls a function inside crypt32, which is unloaded
  // afterwards.
  CloseStore(0);
  FreeLibraryOnce(ncrypt);
  FreeLibraryOnce(advapi32);
  FreeLibraryOnce(crypt32);
}

// Handles already loaded are kept, so a repeated call loads just what is missing. After a failure
// the destructor still frees whatever was loaded.
bool QZ_P7DecodeContext::LoadSystemLibraries() {
  if (!crypt32) crypt32 = LoadSystemLibrary(L"crypt32.dll");
  if (!advapi32) advapi32 = LoadSystemLibrary(L"advapi32.dll");
  if (!ncrypt) ncrypt = LoadSystemLibrary(L"ncrypt.dll");
  if (!crypt32 || !advapi32 || !ncrypt) return false;
  return g_resolveHook && g_resolveHook(this, &api);
}

void QZ_P7DecodeContext::CloseStore(DWORD flags) {
  if (store && api.closeStore) api.closeStore(store, flags);
  // Clearing the handle makes a second close harmless, so the destructor may follow an explicit
  // CloseStore that used other flags.
  store = nullptr;
}

bool QZ_P7ResolveCryptApi(const QZ_P7DecodeContext* c, QZ_P7CryptApi* api) {
  // Entries are collected in a local table and copied out when the whole list was found. One
  // missing function leaves the caller's table unchanged.
  QZ_P7CryptApi a = {};
  auto get = [](HMODULE m, const char* name, auto& slot) {
    slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(GetProcAddress(m, name));
    return slot != nullptr;
  };
  const bool ok = get(c->crypt32, "CertOpenSystemStoreA", a.openSystemStore) &&
                  get(c->crypt32, "CertCloseStore", a.closeStore) &&
                  get(c->crypt32, "PFXImportCertStore", a.importPfx) &&
                  get(c->crypt32, "CryptMsgOpenToDecode", a.msgOpenToDecode) &&
                  get(c->crypt32, "CryptMsgUpdate", a.msgUpdate) &&
                  get(c->crypt32, "CryptMsgGetParam", a.msgGetParam) &&
                  get(c->crypt32, "CryptMsgControl", a.msgControl) &&
                  get(c->crypt32, "CryptMsgClose", a.msgClose) &&
                  get(c->crypt32, "CertGetSubjectCertificateFromStore", a.subjectCertificate) &&
                  get(c->crypt32, "CryptAcquireCertificatePrivateKey", a.acquirePrivateKey) &&
                  get(c->crypt32, "CertFreeCertificateContext", a.freeCertificate) &&
                  get(c->advapi32, "CryptReleaseContext", a.releaseContext) &&
                  get(c->ncrypt, "NCryptFreeObject", a.ncryptFreeObject);
  if (ok) *api = a;
  return ok;
}

// With a null hook LoadSystemLibraries returns false, so the default decoders fail on the store
// route until the hook is reset.
void QZ_SetP7ResolveHook(QZ_P7ResolveFn fn) { g_resolveHook = fn; }
void QZ_ResetP7ResolveHook() { g_resolveHook = QZ_P7ResolveCryptApi; }

bool QZ_P7DecodeEnvelopedData(const uint8_t* data, uint32_t size, uint8_t* out, uint32_t* outLen) {
  // A null hook turns decoding off: the call returns false and leaves the outputs alone.
  return g_decodeHook ? g_decodeHook(data, size, out, outLen) : false;
}

bool QZ_P7DecodeEnvelopedDataWithPfx(IQZ_FileRead* pfx, const char* password, const uint8_t* data,
                                     uint32_t size, uint8_t* out, uint32_t* outLen) {
  return g_pfxHook ? g_pfxHook(pfx, password, data, size, out, outLen) : false;
}

void QZ_SetP7DecodeHook(QZ_P7DecodeFn fn) { g_decodeHook = fn; }
void QZ_ResetP7DecodeHook() { g_decodeHook = QZ_P7DefaultDecode; }

bool QZ_P7DefaultDecode(const uint8_t* data, uint32_t size, uint8_t* out, uint32_t* outLen) {
  if (!data || !out || !outLen) return false;
  bool result = false;
  // A finished vendor attempt settles the result, good or bad; the store is opened when the vendor
  // was skipped.
  if (TryVendor(data, size, out, outLen, &result) == Vendor::kDone) return result;
  QZ_P7DecodeContext context;
  if (!context.LoadSystemLibraries()) return false;
  context.store = context.api.openSystemStore(0, "MY");
  if (!context.store) return false;
  result = QZ_P7DecodeWithStore(&context, data, size, out, outLen);
  context.CloseStore(CERT_CLOSE_STORE_FORCE_FLAG);
  return result;
}

bool QZ_P7DefaultDecodeWithPfx(IQZ_FileRead* pfx, const char* password, const uint8_t* data,
                               uint32_t size, uint8_t* out, uint32_t* outLen) {
  if (!pfx || !data || !out || !outLen) return false;
  QZ_P7DecodeContext context;
  if (!context.LoadSystemLibraries()) return false;
  const int64_t n = pfx->GetSize();
  // The size is checked before anything is allocated, which also rules out the negative values an
  // int64_t can hold.
  if (n <= 0 || n > QZ_P7_MAX_PFX_SIZE) return false;
  // Wiped at the end because the file contains a private key; the wide password below is wiped for
  // the same reason.
  ScopedBuffer blob(static_cast<size_t>(n), true);
  if (!blob.data) return false;
  const size_t got = pfx->Read(blob.data, static_cast<size_t>(n));
  // A short read is accepted, and the blob passed to the import then covers just the bytes
  // received.
  if (got == 0 || got > static_cast<size_t>(n)) return false;
  // A null password counts as the empty one.
  const char* pw = password ? password : "";
  // Passing -1 counts the terminating null too: a password of two ASCII letters gives 3 units, so
  // 6 bytes are allocated. The bytes are read in the system's ANSI code page.
  const int units = MultiByteToWideChar(CP_ACP, 0, pw, -1, nullptr, 0);
  if (units <= 0) return false;
  ScopedBuffer wide(sizeof(wchar_t) * static_cast<size_t>(units), true);
  if (!wide.data) return false;
  wchar_t* widePw = reinterpret_cast<wchar_t*>(wide.data);
  if (MultiByteToWideChar(CP_ACP, 0, pw, -1, widePw, units) <= 0) return false;
  CRYPT_DATA_BLOB pfxBlob{static_cast<DWORD>(got), blob.data};
  // The key stays in memory for this decode: neither persisted nor exportable.
  context.store = context.api.importPfx(&pfxBlob, widePw, PKCS12_NO_PERSIST_KEY);
  if (!context.store) return false;
  const bool result = QZ_P7DecodeWithStore(&context, data, size, out, outLen);
  context.CloseStore(CERT_CLOSE_STORE_FORCE_FLAG);
  return result;
}

// Tries the message's recipients in order until one has a certificate and usable key in the store.
// The area at out must hold QZ_P7_MAX_CONTENT bytes, because that is the capacity given to the
// system call, whatever *outLen says.
bool QZ_P7DecodeWithStore(QZ_P7DecodeContext* c, const uint8_t* data, uint32_t size, uint8_t* out,
                          uint32_t* outLen) {
  if (!c || !c->crypt32 || !c->advapi32 || !c->ncrypt || !c->store || !c->api.msgOpenToDecode) return false;
  const QZ_P7CryptApi& api = c->api;
  HCRYPTMSG msg = api.msgOpenToDecode(PKCS_7_ASN_ENCODING, 0, 0, 0, nullptr, nullptr);
  if (!msg) return false;
  // TRUE marks this as the last piece, so the whole message has to be in data.
  if (!api.msgUpdate(msg, data, size, TRUE)) {
    api.msgClose(msg);
    return false;
  }
  DWORD count = 0, countSize = sizeof(count);
  if (!api.msgGetParam(msg, CMSG_RECIPIENT_COUNT_PARAM, 0, &count, &countSize)) {
    api.msgClose(msg);
    return false;
  }
  const uint32_t originalLen = *outLen;
  for (DWORD i = 0; i < count; ++i) {
    DWORD infoSize = 0;
    // This first call asks for the size alone. A recipient that fails at any step is skipped, so
    // one unreadable entry does not hide a later one that matches.
    if (!api.msgGetParam(msg, CMSG_RECIPIENT_INFO_PARAM, i, nullptr, &infoSize) || infoSize == 0) continue;
    // The structure points into its own buffer, which therefore has to outlive the certificate
    // lookup.
    ScopedBuffer info(infoSize);
    if (!info.data || !api.msgGetParam(msg, CMSG_RECIPIENT_INFO_PARAM, i, info.data, &infoSize)) continue;
    PCCERT_CONTEXT cert = api.subjectCertificate(c->store, kEncoding, reinterpret_cast<PCERT_INFO>(info.data));
    if (!cert) continue;
    HCRYPTPROV_OR_NCRYPT_KEY_HANDLE key = 0;
    DWORD spec = 0;
    BOOL mustFree = FALSE;
    // The flag allows a CNG key as well as an older provider key; spec reports which one came
    // back, and mustFree whether it has to be released here.
    if (!api.acquirePrivateKey(cert, CRYPT_ACQUIRE_ALLOW_NCRYPT_KEY_FLAG, nullptr, &key, &spec, &mustFree)) {
      api.freeCertificate(cert);
      continue;
    }
    CMSG_CTRL_DECRYPT_PARA para = {};
    para.cbSize = sizeof(para);
    // This field shares its storage with the CNG key handle, so one assignment serves both kinds,
    // and dwKeySpec tells them apart.
    para.hCryptProv = key;
    para.dwKeySpec = spec;
    para.dwRecipientIndex = i;
    if (api.msgControl(msg, 0, CMSG_CTRL_DECRYPT, &para)) {
      DWORD length = QZ_P7_MAX_CONTENT;
      if (api.msgGetParam(msg, CMSG_CONTENT_PARAM, 0, out, &length) && length <= QZ_P7_MAX_CONTENT) {
        *outLen = length;
        // The key is released before the certificate it was acquired from, and the message is
        // closed last.
        ReleaseKey(api, key, spec, mustFree);
        api.freeCertificate(cert);
        api.msgClose(msg);
        return true;
      }
    }
    ReleaseKey(api, key, spec, mustFree);
    api.freeCertificate(cert);
  }
  *outLen = originalLen;
  api.msgClose(msg);
  return false;
}

CQZ_CryptoFolder* QZ_CreateCryptoFolder() {
  // The previous folder object is deleted first, so a pointer from an earlier call becomes
  // invalid. The returned object stays owned here and must not be deleted by the caller.
  QZ_DestroyCryptoFolder();
  g_folder = new CQZ_CryptoFolder();
  return g_folder;
}

void QZ_DestroyCryptoFolder() {
  delete g_folder;
  g_folder = nullptr;
}

CQZ_CryptoFolder* QZ_GetCryptoFolder() { return g_folder; }

// The value parameter is a copy of its own, so passing the target itself as the value works.
void QZ_AssignWideText(CQZ_WideText& target, CQZ_WideText value) { target = value; }

void QZ_CopyWideText(const CQZ_WideText& source, CQZ_WideText& out) { out = source; }

void QZ_GuidToText(const uint8_t* bytes, CQZ_ByteText& out, bool withDashes) {
  // The longest result is 36 characters, 32 digits and 4 dashes, which fits in the 40 requested.
  char* p = out.GetBuffer(40);
  if (!p || !bytes) return;
  char* o = p;
  for (int i = 0; i < 16; ++i) {
    *o++ = QZ_HexDigits[bytes[i] >> 4];
    *o++ = QZ_HexDigits[bytes[i] & 15];
    // Dashes follow the 4th, 6th, 8th and 10th byte, giving groups of 8, 4, 4, 4 and 12 digits.
    // Bytes are taken in memory order with no swapping, high half first: 0x3F uses digits 3 and
    // 15.
    if (withDashes && (i == 3 || i == 5 || i == 7 || i == 9)) *o++ = '-';
  }
  out.ReleaseBuffer(static_cast<int>(o - p));
}
