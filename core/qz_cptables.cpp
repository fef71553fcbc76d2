// The built-in code-page index (generated data in cptables/), the GDI
// character-set pairs and the charset-name table with their lookups.
#include "qz_codepages.h"
#include "qz_system.h"

#include "cptables/index.inc"
#include "cptables/charset_names.inc"

namespace {

// Sorted by character set.
const QZ_CharsetCodePagePair kCharsetPairs[31] = {
    {0, 1252},    {1, 0},       {2, 42},      {77, 10000},  {78, 10001},  {79, 10003},
    {80, 10008},  {81, 10002},  {83, 10005},  {84, 10004},  {85, 10006},  {86, 10081},
    {87, 10021},  {88, 10029},  {89, 10007},  {128, 932},   {129, 949},   {130, 1361},
    {134, 936},   {136, 950},   {161, 1253},  {162, 1254},  {163, 1258},  {177, 1255},
    {178, 1256},  {186, 1257},  {204, 1251},  {222, 874},   {238, 1250},  {254, 437},
    {255, 850},
};

// The same pairs sorted by code page.
const QZ_CharsetCodePagePair kCodePagePairs[31] = {
    {1, 0},       {2, 42},      {254, 437},   {255, 850},   {222, 874},   {128, 932},
    {134, 936},   {129, 949},   {136, 950},   {238, 1250},  {204, 1251},  {0, 1252},
    {161, 1253},  {162, 1254},  {177, 1255},  {178, 1256},  {186, 1257},  {163, 1258},
    {130, 1361},  {77, 10000},  {78, 10001},  {81, 10002},  {79, 10003},  {84, 10004},
    {83, 10005},  {85, 10006},  {89, 10007},  {80, 10008},  {87, 10021},  {88, 10029},
    {86, 10081},
};

template <class T, class Key, class KeyOf>
const T* BinaryFind(const T* items, int count, Key key, KeyOf keyOf) {
  int lo = 0, hi = count - 1;
  while (lo <= hi) {
    const int mid = lo + (hi - lo) / 2;
    const Key k = keyOf(items[mid]);
    if (k == key) return &items[mid];
    if (k < key)
      lo = mid + 1;
    else
      hi = mid - 1;
  }
  return nullptr;
}

bool SameNameNoCase(const char* name, int len, const char* stored) {
  for (int i = 0; i < len; ++i) {
    char c = name[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    // A NUL in the query must not step over the stored terminator.
    if (stored[i] == 0 || stored[i] != c) return false;
  }
  return stored[len] == 0;
}

}  // namespace

const QZ_CodePageTable* QZ_FindCodePageTable(int codePage) {
  const uint16_t key = static_cast<uint16_t>(codePage & 0xFFFF);
  return BinaryFind(kCodePageIndex, 14, key,
                    [](const QZ_CodePageTable& t) { return t.header->codePage; });
}

uint16_t QZ_CharsetToCodePage(int charset) {
  const uint8_t key = static_cast<uint8_t>(charset & 0xFF);
  const QZ_CharsetCodePagePair* p =
      BinaryFind(kCharsetPairs, 31, key, [](const QZ_CharsetCodePagePair& e) { return e.charset; });
  return p ? p->codePage : static_cast<uint16_t>(QZ_CP_NONE);
}

uint16_t QZ_CodePageToCharset(int codePage) {
  if (codePage < 0 || codePage > 0xFFFF) return QZ_CP_NONE;
  const uint16_t key = static_cast<uint16_t>(codePage);
  const QZ_CharsetCodePagePair* p = BinaryFind(
      kCodePagePairs, 31, key, [](const QZ_CharsetCodePagePair& e) { return e.codePage; });
  return p ? p->charset : static_cast<uint16_t>(QZ_CP_NONE);
}

uint16_t QZ_CodePageFromCharsetNameA(const char* name, int len) {
  if (!name) return QZ_CP_NONE;
  if (len < 0) {
    len = 0;
    while (name[len]) ++len;
  }
  if (len == 0) return QZ_CP_NONE;
  const uint32_t hash = QZ_HashByteText(name, len, true);
  const int count = static_cast<int>(sizeof(kCharsetNames) / sizeof(kCharsetNames[0]));
  // Lower bound of the hash; names whose hashes collide lie side by side.
  int lo = 0, hi = count;
  while (lo < hi) {
    const int mid = lo + (hi - lo) / 2;
    if (kCharsetNames[mid].hash < hash)
      lo = mid + 1;
    else
      hi = mid;
  }
  for (int i = lo; i < count && kCharsetNames[i].hash == hash; ++i) {
    if (SameNameNoCase(name, len, kCharsetNames[i].name)) return kCharsetNames[i].codePage;
  }
  return QZ_CP_NONE;
}

uint16_t QZ_CodePageFromCharsetName(const wchar_t* name, int len) {
  if (!name) return QZ_CP_NONE;
  if (len < 0) {
    len = 0;
    while (name[len]) ++len;
  }
  if (len == 0) return QZ_CP_NONE;
  // Every stored name is shorter than this; a longer one is unknown anyway.
  char bytes[64];
  if (len > static_cast<int>(sizeof(bytes))) return QZ_CP_NONE;
  for (int i = 0; i < len; ++i) {
    // A unit outside ASCII must not alias the ASCII name of its low byte.
    if (name[i] == 0 || name[i] > 0x7F) return QZ_CP_NONE;
    bytes[i] = static_cast<char>(name[i]);
  }
  return QZ_CodePageFromCharsetNameA(bytes, len);
}
