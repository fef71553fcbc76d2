/*
 * Gives the web address of a named service, depending on the region of the installed package. The
 * first question fills the map in g_svcState from a built-in table, then lays the entries of an
 * encrypted JSON file in the install folder over it. The region comes from the package language in
 * the registry and is kept, with the language in g_langState, until Svc_Reset. The product mode
 * must be set before the first question, because it selects the registry key and decides whether
 * there are services at all. If the file cannot be read, decrypted or parsed, the built-in
 * addresses stay in force.
 */
#include "ServiceDomain.h"

#include <windows.h>

#include <memory>
#include <new>
#include <cstring>
#include <string>
#include <vector>

#include <json/reader.h>

#include "LangChoice.h"
#include "LangRegister.h"
#include "cl_file.h"
#include "qz_base64.h"
#include "qz_charmaps.h"

Svc_ModuleState g_svcState;

const wchar_t kSvcDefaultCryptoKey[] = L"Wendelrox2Tusqab";

namespace {

// Host parts of the China table, stored in Base64.
const wchar_t kChinaSuffixPart[] = L"LnZlbHRvc29mdC5jbg==";  // ".veltosoft.cn"
const wchar_t kChinaLabelPart[] = L"dmNu";                   // "vcn"

const wchar_t kUsWebsite[] = L"https://www.veltosoftware.com";

struct ServiceRow {
  const wchar_t* name;
  const wchar_t* url;
};
// Names must be lower case here and in the China table, because Svc_GetServiceUrl lowers the
// question and then looks for an exact match. Both tables hold the same names, so a question has a
// built-in answer in either region.
const ServiceRow kUsTable[] = {
    {L"velto website", kUsWebsite},
    {L"app link service", L"https://link.veltosoftware.com"},
    {L"app upgrade service", L"https://upgrade-us.veltosoftware.com"},
    {L"app startpage", L"https://start.veltosoftware.com"},
    {L"app installation/uninstallation", L"https://install.veltosoftware.com"},
    {L"app crash", L"https://support.veltosoftware.com"},
    {L"csh", L"https://help.veltosoftware.com"},
    {L"new app upgrade service", L"https://newupgrade-us.veltosoftware.com"},
    {L"company headquarters", kUsWebsite},
    {L"secondary company", kUsWebsite},
};

// China table rows: "https://" + first part + (label part + hyphen + word,
// or the label part alone) + the suffix part.
struct ChinaRow {
  const wchar_t* name;
  const wchar_t* fixedLabel;  // null: built from the label part
  const wchar_t* word;        // after the label part and a hyphen; null: none
};
// The upgrade row has no fixed label and gives the host label "vcn-upgrade"; the last row, with
// both pointers null, gives "vcn" alone. A fixed label takes precedence over a word.
const ChinaRow kChinaTable[] = {
    {L"velto website", L"www", nullptr},
    {L"app link service", L"link", nullptr},
    {L"app upgrade service", nullptr, L"upgrade"},
    {L"app startpage", L"start", nullptr},
    {L"app installation/uninstallation", nullptr, L"install"},
    {L"app crash", L"crash", nullptr},
    {L"csh", L"help", nullptr},
    {L"new app upgrade service", nullptr, L"newupgrade"},
    {L"company headquarters", L"corp", nullptr},
    {L"secondary company", nullptr, nullptr},
};

// The crypto module's interface: the decrypt operation is entry 14 of the
// object's table of operations.
using CreateCryptoFn = void* (*)();
using DestroyCryptoFn = void (*)();
using DecryptFn = int32_t (*)(void* self, const char* key, const char* cipher, char* out,
                              uint32_t* length, int32_t mode, intptr_t reserved);
// Counted from zero. The number is tied to the binary layout of the module's object, so a module
// with another order of operations would have the wrong function called.
constexpr int kDecryptSlot = 14;
constexpr int32_t kCryptoFailed = 1;

// Largest service-address file read, in bytes.
constexpr ULONGLONG kMaxServiceFile = 4u * 1024 * 1024;

bool HasServices(int32_t mode) { return mode == kLangModeEditor || mode == kLangModeReader; }

// Anything but the editor mode yields the reader's key, so callers check HasServices first.
const wchar_t* ProductKeyOf(int32_t mode) {
  return mode == kLangModeEditor ? L"SOFTWARE\\Velto Software\\Velto PDF Editor"
                                 : L"SOFTWARE\\Velto Software\\Velto PDF Reader";
}

// Replaces the map's contents by the built-in table of the package's region.
void FillBuiltInTable() {
  auto& map = g_svcState.serviceMap;
  map.clear();
  // All regions but China share this one table.
  if (Svc_GetRegion() != kSvcRegionChina) {
    for (const ServiceRow& row : kUsTable) map.emplace(CQZ_WideText(row.name), CQZ_WideText(row.url));
    return;
  }
  const CQZ_WideText suffix = QZ_UTF8DecodeToWide(Svc_DecodeHostPart(1));
  const CQZ_WideText label = QZ_UTF8DecodeToWide(Svc_DecodeHostPart(0));
  for (const ChinaRow& row : kChinaTable) {
    CQZ_WideText url(L"https://");
    if (row.fixedLabel) {
      url += row.fixedLabel;
    } else {
      url += label;
      if (row.word) {
        url += L'-';
        url += row.word;
      }
    }
    url += suffix;
    map.emplace(CQZ_WideText(row.name), url);
  }
}

// 8-bit text through the thread's ANSI code page.
CQZ_WideText FromThreadAnsi(const std::string& text) {
  if (text.empty() || text.size() > 0x7FFFFFFF) return CQZ_WideText();
  // The first call only counts the units. As the length is passed explicitly, no terminator is
  // counted or written, and the result is built from pointer and length.
  const int units = MultiByteToWideChar(CP_THREAD_ACP, 0, text.data(), int(text.size()), nullptr, 0);
  if (units <= 0) return CQZ_WideText();
  std::vector<wchar_t> wide(static_cast<size_t>(units));
  MultiByteToWideChar(CP_THREAD_ACP, 0, text.data(), int(text.size()), wide.data(), units);
  return CQZ_WideText(wide.data(), units);
}

// The whole file's bytes; false when it cannot be opened or read.
bool ReadWholeFile(const CQZ_WideText& path, CQZ_ByteText& bytes) {
  CFile file;
  if (!file.Open(path.GetString(), CFile::modeRead | CFile::typeBinary | CFile::shareDenyWrite))
    return false;
  bool ok = false;
  TRY
    const ULONGLONG length = file.GetLength();
    // Checked before the allocation: the limit keeps the 64-bit length within the UINT and int
    // casts below. An empty file counts as a failure.
    if (length > 0 && length <= kMaxServiceFile) {
      std::vector<char> data(size_t(length), '\0');
      UINT got = file.Read(data.data(), UINT(length));
      bytes = CQZ_ByteText(data.data(), int(got));
      // A short read fails too, though bytes has been filled by then; callers must ignore bytes
      // when the answer is false.
      ok = got == UINT(length);
    }
  // A read error arrives as an exception; catching it here lets the file be closed and turns the
  // error into false.
  CATCH_ALL(e)
    ok = false;
  END_CATCH_ALL
  file.Close();
  return ok;
}

// The key as the module takes it: 32 characters, padded with "a".
std::string CryptoKeyText() {
  // The length is counted in UTF-8 bytes, not in the characters of the setting. A key of 16 bytes
  // gets 16 times "a"; a longer one than 32 loses its tail.
  std::string key(Svc_CryptoKeySetting().ToUTF8().GetString());
  if (key.size() > 32) key.resize(32);
  key.append(32 - key.size(), 'a');
  return key;
}

// The plain text of the service-address file, decrypted by the module;
// false when any step fails.
bool DecryptServiceFile(const CQZ_WideText& dir, const CQZ_ByteText& cipher, std::string& plain) {
  CQZ_WideText modulePath(dir);
  modulePath += L"plugins\\qzCrypto64.dll";
  // These flags look for the module's own dependencies in its folder and in System32, not in the
  // current directory or PATH. The first flag requires a full path, which is why the install
  // folder has to be absolute.
  HMODULE module = LoadLibraryExW(modulePath.GetString(), nullptr,
                                  LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!module) return false;
  auto create = reinterpret_cast<CreateCryptoFn>(GetProcAddress(module, "CreateQZCrypto"));
  auto destroy = reinterpret_cast<DestroyCryptoFn>(GetProcAddress(module, "DestroyQZCrypto"));
  // Both exports must be there before an object is created, or it could not be destroyed again.
  void* crypto = (create && destroy) ? create() : nullptr;
  if (!crypto) {
    FreeLibrary(module);
    return false;
  }
  // The object's first pointer leads to its table of operations, the usual layout of a C++ object
  // with virtual functions on Windows.
  void* const* operations = *static_cast<void* const* const*>(crypto);
  auto decrypt = reinterpret_cast<DecryptFn>(operations[kDecryptSlot]);
  const std::string key = CryptoKeyText();
  bool ok = false;
  uint32_t length = 0;
  // The operation is called twice: without an output buffer to learn the length, then with a
  // buffer of that length.
  if (decrypt(crypto, key.c_str(), cipher.GetString(), nullptr, &length, 256, 0) != kCryptoFailed &&
      length > 0) {
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[length]());
    // The second call gets a copy, so whatever the module writes there, length remains the true
    // buffer size that bounds strnlen.
    uint32_t filled = length;
    if (buffer &&
        decrypt(crypto, key.c_str(), cipher.GetString(), buffer.get(), &filled, 256, 0) !=
            kCryptoFailed) {
      // The text ends at the first zero byte, or with the buffer if there is none.
      plain.assign(buffer.get(), strnlen(buffer.get(), length));
      ok = true;
    }
  }
  // The order matters: destroy is code inside the module and must run before the module is
  // unloaded. The plain text has already been copied out.
  destroy();
  FreeLibrary(module);
  return ok;
}

}  // namespace

CQZ_WideText Svc_CryptoKeySetting() {
  const int32_t mode = g_langState.productMode;
  if (HasServices(mode)) {
    CQZ_WideText key = CReader_LangRegister::RegReadString(
        HKEY_LOCAL_MACHINE, CQZ_WideText(ProductKeyOf(mode)), CQZ_WideText(L"ServiceDomainKey"));
    // An empty stored key counts as none and leads to the default.
    if (!key.IsEmpty()) return key;
  }
  return CQZ_WideText(kSvcDefaultCryptoKey);
}

CQZ_ByteText Svc_DecodeHostPart(int32_t which) {
  // 1 selects the suffix, any other number the label.
  const CQZ_WideText stored(which == 1 ? kChinaSuffixPart : kChinaLabelPart);
  CQZ_ByteText bytes;
  CQZ_Base64Decoder(L'=').Decode(stored.AsSpan(), bytes);
  return bytes;
}

void Svc_ComputeRegion() {
  const int32_t mode = g_langState.productMode;
  if (!HasServices(mode)) return;
  const CQZ_WideText key(ProductKeyOf(mode));
  const CQZ_WideText value(L"packagelang");
  // If the value cannot be read, the language already in g_langState stays and decides the region.
  if (CReader_LangRegister::RegValueExists(HKEY_LOCAL_MACHINE, key, value))
    g_langState.packageLanguage = CReader_LangRegister::RegReadString(HKEY_LOCAL_MACHINE, key, value);
  // A reference, so the assignment at the end changes the shared setting itself.
  CQZ_WideText& language = g_langState.packageLanguage;
  static const struct {
    const wchar_t* language;
    int32_t region;
  } kRegions[] = {{L"zh-CN", kSvcRegionChina}, {L"zh-cn-en", kSvcRegionChina},
                  {L"ja-JP", kSvcRegionJapan}, {L"ko-KR", kSvcRegionKorea},
                  {L"ml", kSvcRegionMl},       {L"zh-TW", kSvcRegionTaiwan}};
  for (const auto& row : kRegions) {
    if (language.CompareNoCase(row.language) == 0) {
      g_svcState.serviceRegion = row.region;
      return;
    }
  }
  g_svcState.serviceRegion = kSvcRegionOther;
  // An unlisted language such as "de-DE" becomes "en-US" in the region for others, while a listed
  // one keeps its stored spelling. The comparison spares "en-us" from being rewritten.
  if (language.CompareNoCase(L"en-US") != 0) language = L"en-US";
}

int32_t Svc_GetRegion() {
  if (!HasServices(g_langState.productMode)) return kSvcRegionUnknown;
  // Unknown doubles as the mark for "not computed yet", so the registry is read for the first
  // question and not again until a reset.
  if (g_svcState.serviceRegion == kSvcRegionUnknown) Svc_ComputeRegion();
  return g_svcState.serviceRegion;
}

CQZ_WideText Svc_GetPackageLanguage() {
  // Outside the two product modes nothing is computed, and an empty language stays empty.
  if (g_langState.packageLanguage.IsEmpty()) Svc_ComputeRegion();
  return g_langState.packageLanguage;
}

bool Svc_IsChinaPackage() { return Svc_GetRegion() == kSvcRegionChina; }

void Svc_LoadServiceFile() {
  // Without an (absolute) install folder nothing is read or loaded.
  const CQZ_WideText dir = Lang_GetInstallDir();
  if (dir.IsEmpty()) return;
  CQZ_WideText filePath(dir);
  filePath += L"ServiceDomain.json";
  CQZ_ByteText cipher;
  if (!ReadWholeFile(filePath, cipher)) return;
  std::string plain;
  if (!DecryptServiceFile(dir, cipher, plain)) return;

  Json::Reader reader;
  Json::Value root;
  // The check for an object must come before the member lookups, which jsoncpp does not allow on
  // arrays or plain values.
  if (!reader.parse(plain.data(), plain.data() + plain.size(), root, false) || !root.isObject())
    return;
  // This member holds the name of another member of the root, the section in use; a file can carry
  // several sections and switch by this one text.
  const Json::Value& active = root["activeSection"];
  const std::string sectionName = active.isString() ? active.asString() : std::string();
  if (!root.isMember(sectionName)) return;
  const Json::Value& section = root[sectionName];
  if (!section.isObject()) return;  // a null section has no entries either
  // The same split as in the built-in tables: whatever is not China reads "US".
  const char* part = Svc_GetRegion() == kSvcRegionChina ? "CN" : "US";
  if (!section.isMember(part) || !section[part].isObject()) return;
  const Json::Value& entries = section[part];
  for (const std::string& name : entries.getMemberNames()) {
    const Json::Value& url = entries[name];
    // An entry that is not a string is passed over without giving up the rest.
    if (!url.isString()) continue;
    // Assignment replaces a built-in address or adds a new name; services the file leaves out keep
    // their built-in address. Names are stored as spelled, and lookups find lower-case ones.
    g_svcState.serviceMap[FromThreadAnsi(name)] = FromThreadAnsi(url.asString());
  }
}

CQZ_WideText Svc_GetServiceUrl(CQZ_WideText name) {
  if (!HasServices(g_langState.productMode)) return CQZ_WideText();
  // An empty map means not loaded yet. The built-in table has to come first, because filling it
  // clears the map and would wipe out the file's entries.
  if (g_svcState.serviceMap.empty()) {
    FillBuiltInTable();
    Svc_LoadServiceFile();
  }
  name.MakeLower();
  auto found = g_svcState.serviceMap.find(name);
  return found == g_svcState.serviceMap.end() ? CQZ_WideText() : found->second;
}

void Svc_Reset() {
  // These are the values that make the getters compute again. The map and the region are not kept
  // per product mode, so a change of mode takes effect on them only after this call.
  g_svcState.serviceRegion = kSvcRegionUnknown;
  g_svcState.serviceMap.clear();
  g_langState.packageLanguage.Empty();
}
