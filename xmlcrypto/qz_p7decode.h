// PKCS#7 (CMS) enveloped-data decryption behind replaceable hook slots, and
// the GUID text formatter.
//
// Records and classes in this file:
//   QZ_P7CryptApi        the CryptoAPI calls of one decode, looked up by name
//                        in the libraries of its context
//   QZ_P7DecodeContext   the working state of one decode: the three system
//                        libraries, the store and the calls; its end closes
//                        the store and frees each library once
//   CQZ_CryptoFolder     the holder of the vendor-library folder text
//
// The built-in decoder tries the vendor library pair "jrsysCryptoDll.dll" /
// "jrsysMSCryptoDll.dll" in the configured folder (an absolute folder only;
// with none configured the vendor path is skipped), then the user's
// certificate store "MY". The PFX decoder imports the recipient's
// certificate and key from a PFX file (the key is neither persisted nor
// exportable). Content is at most QZ_P7_MAX_CONTENT bytes; the output area
// must hold that many. Every failure gives false.
//
// Hook slots and the folder holder are plain module-wide pointers, set up
// before decodes start.
#ifndef QZ_P7DECODE_H
#define QZ_P7DECODE_H

#include <windows.h>
#include <wincrypt.h>

#include <cstdint>

#include "qz_memory.h"
#include "qz_streams.h"
#include "qz_texts.h"

constexpr uint32_t QZ_P7_MAX_CONTENT = 24;

typedef bool (*QZ_P7DecodeFn)(const uint8_t* data, uint32_t size, uint8_t* out, uint32_t* outLen);
typedef bool (*QZ_P7DecodePfxFn)(IQZ_FileRead* pfx, const char* password, const uint8_t* data,
                                 uint32_t size, uint8_t* out, uint32_t* outLen);

struct QZ_P7CryptApi {
  HCERTSTORE(WINAPI* openSystemStore)(HCRYPTPROV_LEGACY, LPCSTR);
  BOOL(WINAPI* closeStore)(HCERTSTORE, DWORD);
  HCERTSTORE(WINAPI* importPfx)(CRYPT_DATA_BLOB*, LPCWSTR, DWORD);
  HCRYPTMSG(WINAPI* msgOpenToDecode)(DWORD, DWORD, DWORD, HCRYPTPROV_LEGACY, PCERT_INFO, PCMSG_STREAM_INFO);
  BOOL(WINAPI* msgUpdate)(HCRYPTMSG, const BYTE*, DWORD, BOOL);
  BOOL(WINAPI* msgGetParam)(HCRYPTMSG, DWORD, DWORD, void*, DWORD*);
  BOOL(WINAPI* msgControl)(HCRYPTMSG, DWORD, DWORD, const void*);
  BOOL(WINAPI* msgClose)(HCRYPTMSG);
  PCCERT_CONTEXT(WINAPI* subjectCertificate)(HCERTSTORE, DWORD, PCERT_INFO);
  BOOL(WINAPI* acquirePrivateKey)(PCCERT_CONTEXT, DWORD, void*, HCRYPTPROV_OR_NCRYPT_KEY_HANDLE*, DWORD*,
                                  BOOL*);
  BOOL(WINAPI* freeCertificate)(PCCERT_CONTEXT);
  BOOL(WINAPI* releaseContext)(HCRYPTPROV, DWORD);
  LONG(WINAPI* ncryptFreeObject)(ULONG_PTR);
};

struct QZ_P7DecodeContext {
  QZ_P7DecodeContext() = default;
  ~QZ_P7DecodeContext();
  QZ_P7DecodeContext(const QZ_P7DecodeContext&) = delete;
  QZ_P7DecodeContext& operator=(const QZ_P7DecodeContext&) = delete;

  // Loads the three system libraries (from the system folder only) and
  // resolves the calls through the resolver slot; false when any is missing.
  bool LoadSystemLibraries();
  // Closes the store (when open) with the given flags; once.
  void CloseStore(DWORD flags);

  HMODULE crypt32 = nullptr;
  HMODULE advapi32 = nullptr;
  HMODULE ncrypt = nullptr;
  HCERTSTORE store = nullptr;
  QZ_P7CryptApi api = {};
};

// Resolver slot: fills the calls of a decode from its libraries. The
// default looks each up with GetProcAddress and fails when one is missing;
// a test may put its own in place (for calls the platform lacks).
typedef bool (*QZ_P7ResolveFn)(const QZ_P7DecodeContext* context, QZ_P7CryptApi* api);
bool QZ_P7ResolveCryptApi(const QZ_P7DecodeContext* context, QZ_P7CryptApi* api);
void QZ_SetP7ResolveHook(QZ_P7ResolveFn fn);
void QZ_ResetP7ResolveHook();

bool QZ_P7DecodeEnvelopedData(const uint8_t* data, uint32_t size, uint8_t* out, uint32_t* outLen);
bool QZ_P7DecodeEnvelopedDataWithPfx(IQZ_FileRead* pfx, const char* password, const uint8_t* data,
                                     uint32_t size, uint8_t* out, uint32_t* outLen);
void QZ_SetP7DecodeHook(QZ_P7DecodeFn fn);
void QZ_ResetP7DecodeHook();

bool QZ_P7DefaultDecode(const uint8_t* data, uint32_t size, uint8_t* out, uint32_t* outLen);
// PFX files above this size are refused.
constexpr int64_t QZ_P7_MAX_PFX_SIZE = 1 << 20;
bool QZ_P7DefaultDecodeWithPfx(IQZ_FileRead* pfx, const char* password, const uint8_t* data,
                               uint32_t size, uint8_t* out, uint32_t* outLen);
// The recipient loop over the context's store.
bool QZ_P7DecodeWithStore(QZ_P7DecodeContext* context, const uint8_t* data, uint32_t size, uint8_t* out,
                          uint32_t* outLen);

class CQZ_CryptoFolder : public CQZ_Object {
 public:
  CQZ_WideText text;
};
CQZ_CryptoFolder* QZ_CreateCryptoFolder();
void QZ_DestroyCryptoFolder();
CQZ_CryptoFolder* QZ_GetCryptoFolder();
void QZ_AssignWideText(CQZ_WideText& target, CQZ_WideText value);
void QZ_CopyWideText(const CQZ_WideText& source, CQZ_WideText& out);

// The 16 bytes in memory order as upper-case hexadecimal, with "-" after the
// 4th, 6th, 8th and 10th byte when withDashes (36 characters, else 32).
void QZ_GuidToText(const uint8_t* bytes, CQZ_ByteText& out, bool withDashes);

#endif  // QZ_P7DECODE_H
