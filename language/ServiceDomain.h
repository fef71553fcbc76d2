// Service addresses of the installed product and its package region.
//
// The address table starts from built-in defaults for the package's region
// and is then overridden by "ServiceDomain.json" in the install folder,
// which the installed application's crypto module ("plugins\qzCrypto64.dll")
// decrypts. Only the editor and the reader (product modes 0 and 1) have
// services and a region. Used by the user-interface thread only.
#pragma once

#include <cstdint>
#include <map>

#include "qz_texts.h"

// Region codes: 0 the China package (China table, file section "CN"); 1
// ja-JP, 2 ko-KR, 3 ml, 4 zh-TW and 5 every other language use the US table
// and the file section "US".
enum : int32_t {
  kSvcRegionUnknown = -1,
  kSvcRegionChina = 0,
  kSvcRegionJapan = 1,
  kSvcRegionKorea = 2,
  kSvcRegionMl = 3,
  kSvcRegionTaiwan = 4,
  kSvcRegionOther = 5,
};

struct Svc_ModuleState {
  int32_t serviceRegion = kSvcRegionUnknown;
  std::map<CQZ_WideText, CQZ_WideText> serviceMap;  // service name -> URL
};
extern Svc_ModuleState g_svcState;

// The URL of a service (its name lower-cased first), or empty for an unknown
// name and outside modes 0 and 1. The first lookup builds the table and
// reads the service-address file.
CQZ_WideText Svc_GetServiceUrl(CQZ_WideText name);
// Overrides and adds addresses from the service-address file; nothing when
// any step fails.
void Svc_LoadServiceFile();
// The China table's host parts: 1 the suffix part, 0 the label part.
CQZ_ByteText Svc_DecodeHostPart(int32_t which);
// Reads "packagelang" of the product key into packageLanguage and sets the
// region (modes 0 and 1 only).
void Svc_ComputeRegion();
int32_t Svc_GetRegion();            // -1 outside modes 0 and 1
CQZ_WideText Svc_GetPackageLanguage();
bool Svc_IsChinaPackage();

// The key handed to the crypto module: the product key's "ServiceDomainKey"
// when set, else the installed application's own key (kSvcDefaultCryptoKey).
extern const wchar_t kSvcDefaultCryptoKey[];
CQZ_WideText Svc_CryptoKeySetting();

// Forgets the region, the package language and the addresses, as a new
// process would start (for tests).
void Svc_Reset();
