/*
 * Keeps text in heap blocks that strings share until one of them writes, and builds editing,
 * searching, width conversion, formatting and resource loading on top. Traits picks the CRT or
 * Win32 call for the character width, so the template bodies are written once. In-place editors
 * call PrepareWrite to get a block of their own, change the characters, then call SetLength to
 * record length and terminator. Where input may point into the string itself, the copying paths
 * fill a new block before releasing the old one. The block's count steers all this: 1 is a sole
 * owner, more is shared, -1 is locked by GetBuffer.
 */
#include "cl_string.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <cctype>

#include "cl_app.h"
#include "cl_except.h"

namespace {

// The width-dependent calls, each the CRT or Win32 function it names.
template <typename T> struct Traits;

template <> struct Traits<wchar_t> {
  // Null measures as 0, which is how the constructors, assignments and appends come to treat a
  // null pointer as empty text.
  static int Length(const wchar_t* p) { return p ? static_cast<int>(wcslen(p)) : 0; }
  static int Compare(const wchar_t* a, const wchar_t* b) { return wcscmp(a, b); }
  static int CompareNoCase(const wchar_t* a, const wchar_t* b) { return _wcsicmp(a, b); }
  static const wchar_t* FindSub(const wchar_t* s, const wchar_t* sub) { return wcsstr(s, sub); }
  static bool IsSpace(wchar_t c) { return iswspace(c) != 0; }
  // The guard keeps the static block of the empty string out of a writing call.
  static void Lower(wchar_t* p, int n) { if (n > 0) CharLowerBuffW(p, static_cast<DWORD>(n)); }
  static void Upper(wchar_t* p, int n) { if (n > 0) CharUpperBuffW(p, static_cast<DWORD>(n)); }
  // Gives the length without the terminator, or a negative value when the format cannot be
  // processed; AppendFormatV relies on both.
  static int FormatCount(const wchar_t* f, va_list a) { return _vscwprintf(f, a); }
  static int FormatInto(wchar_t* d, size_t n, const wchar_t* f, va_list a) { return _vsnwprintf(d, n, f, a); }
  // Characters needed for pch[0..n) of the other width; 0 for none or failure.
  static int ConvertedLength(const char* pch, int n) {
    // With no output buffer the call only reports the size. Because n is passed explicitly, no
    // terminator is counted and none is written by Convert; SetLength adds it later.
    return MultiByteToWideChar(CP_THREAD_ACP, 0, pch, n, nullptr, 0);
  }
  static void Convert(const char* pch, int n, wchar_t* out, int outLen) {
    MultiByteToWideChar(CP_THREAD_ACP, 0, pch, n, out, outLen);
  }
  static int OtherLength(const char* p) { return p ? static_cast<int>(strlen(p)) : 0; }
};

template <> struct Traits<char> {
  static int Length(const char* p) { return p ? static_cast<int>(strlen(p)) : 0; }
  static int Compare(const char* a, const char* b) { return strcmp(a, b); }
  static int CompareNoCase(const char* a, const char* b) { return _stricmp(a, b); }
  static const char* FindSub(const char* s, const char* sub) { return strstr(s, sub); }
  // isspace is defined only for unsigned char values and EOF, so a char of 0x80 or above, negative
  // where char is signed, has to be cast first.
  static bool IsSpace(char c) { return isspace(static_cast<unsigned char>(c)) != 0; }
  static void Lower(char* p, int n) { if (n > 0) CharLowerBuffA(p, static_cast<DWORD>(n)); }
  static void Upper(char* p, int n) { if (n > 0) CharUpperBuffA(p, static_cast<DWORD>(n)); }
  static int FormatCount(const char* f, va_list a) { return _vscprintf(f, a); }
  static int FormatInto(char* d, size_t n, const char* f, va_list a) { return _vsnprintf(d, n, f, a); }
  static int ConvertedLength(const wchar_t* pch, int n) {
    return WideCharToMultiByte(CP_THREAD_ACP, 0, pch, n, nullptr, 0, nullptr, nullptr);
  }
  static void Convert(const wchar_t* pch, int n, char* out, int outLen) {
    WideCharToMultiByte(CP_THREAD_ACP, 0, pch, n, out, outLen, nullptr, nullptr);
  }
  static int OtherLength(const wchar_t* p) { return p ? static_cast<int>(wcslen(p)) : 0; }
};

// The empty string's block: never freed, never written.
template <typename T> struct NilBlock {
  // The first three fields must match CStringT<T>::Block in type and order, with the characters
  // directly behind them: Header() steps back one Block from the character pointer and must land
  // on refs here too.
  long refs;
  int length;
  int capacity;
  T chars[2];
};
// The count stays at 1, which on its own would look like a sole owner with a writable block. Code
// that writes in place therefore tests IsNil() before it trusts the count.
NilBlock<wchar_t> g_nilWide = {1, 0, 0, {0, 0}};
NilBlock<char> g_nilNarrow = {1, 0, 0, {0, 0}};

template <typename T> NilBlock<T>* Nil();
template <> NilBlock<wchar_t>* Nil<wchar_t>() { return &g_nilWide; }
template <> NilBlock<char>* Nil<char>() { return &g_nilNarrow; }

// The string nID of hInstance's string table as a pointer into the resource
// and its length; false when the module has no such string.
bool FindStringResource(HINSTANCE hInstance, UINT nID, const wchar_t** text, int* length) {
  // String tables are stored in bundles of 16 under resource type 6 (RT_STRING), numbered from 1.
  // For nID 100 the bundle is (100 >> 4) + 1 = 7 and the entry inside it is 100 & 15 = 4.
  HRSRC res = FindResourceW(hInstance, MAKEINTRESOURCEW((nID >> 4) + 1), MAKEINTRESOURCEW(6));
  if (res == nullptr) return false;
  HGLOBAL mem = LoadResource(hInstance, res);
  const WORD* p = mem ? static_cast<const WORD*>(LockResource(mem)) : nullptr;
  if (p == nullptr) return false;
  const WORD* end = reinterpret_cast<const WORD*>(reinterpret_cast<const BYTE*>(p) +
                                                  SizeofResource(hInstance, res));
  // An entry is a length word followed by that many UTF-16 units, so reaching entry 4 means
  // stepping over entries 0 to 3. Unused entries hold a length of 0 and take up one word.
  for (UINT i = 0; i < (nID & 15); ++i) {
    if (p >= end) return false;
    p += 1 + *p;
  }
  // A zero length marks an ID without a string. The last test keeps the text within the resource;
  // it has no terminator, so callers must use the returned length.
  if (p >= end || *p == 0 || p + 1 + *p > end) return false;
  *length = *p;
  *text = reinterpret_cast<const wchar_t*>(p + 1);
  return true;
}

}  // namespace

template <typename T> T* CStringT<T>::NilChars() { return Nil<T>()->chars; }

// Compares the pointer, not the length: a string trimmed down to nothing has length 0 but still
// owns a heap block, and that block must be freed and may be reused.
template <typename T> bool CStringT<T>::IsNil() const { return m_pszData == NilChars(); }

template <typename T>
typename CStringT<T>::Block* CStringT<T>::Allocate(int capacity) {
  // Bounds the byte count by INT_MAX, terminator included. With a 12-byte Block and 2-byte
  // characters the largest capacity is (2147483647 - 12) / 2 - 1 = 1073741816.
  if (capacity < 0 || static_cast<size_t>(capacity) >
                          (INT_MAX - sizeof(Block)) / sizeof(T) - 1)
    AfxThrowMemoryException();
  Block* block = static_cast<Block*>(malloc(sizeof(Block) + (static_cast<size_t>(capacity) + 1) * sizeof(T)));
  if (block == nullptr) AfxThrowMemoryException();
  block->refs = 1;
  block->length = 0;
  block->capacity = capacity;
  block->Chars()[0] = 0;
  return block;
}

template <typename T> void CStringT<T>::ReleaseBlock(Block* block) {
  // Strings on the static block never counted themselves in, so they must not count themselves out
  // or free it.
  if (reinterpret_cast<void*>(block) == Nil<T>()) return;
  // A locked block has exactly one owner and its -1 is not a count, so it is freed without
  // decrementing.
  if (block->refs < 0 || InterlockedDecrement(&block->refs) == 0) free(block);
}

template <typename T> CStringT<T>::CStringT() noexcept : m_pszData(NilChars()) {}

template <typename T>
CStringT<T>::CStringT(const CStringT& src) noexcept : m_pszData(NilChars()) {
  // The static block is shared without counting; the member initialiser has already pointed this
  // string at it.
  if (src.IsNil()) return;
  Block* block = src.Header();
  if (block->refs > 0) {
    InterlockedIncrement(&block->refs);
    m_pszData = src.m_pszData;
  } else {
    // A locked block stays with its writer. Copying it may throw, which a
    // noexcept copy cannot pass on: the copy is made by SetString below.
    try {
      SetString(src.m_pszData, block->length);
    } catch (...) {
      m_pszData = NilChars();
    }
  }
}

template <typename T> CStringT<T>::CStringT(CStringT&& src) noexcept : m_pszData(src.m_pszData) {
  // The reference moves with the pointer, so the count stays as it is, and the source is left as a
  // valid empty string.
  src.m_pszData = NilChars();
}

template <typename T> CStringT<T>::CStringT(const T* psz) : m_pszData(NilChars()) {
  SetString(psz, Traits<T>::Length(psz));
}

template <typename T> CStringT<T>::CStringT(const T* pch, int nLength) : m_pszData(NilChars()) {
  SetString(pch, nLength);
}

template <typename T> CStringT<T>::CStringT(const YCHAR* psz) : m_pszData(NilChars()) {
  AssignConverted(psz, Traits<YCHAR>::Length(psz));
}

template <typename T>
CStringT<T>::CStringT(const YCHAR* pch, int nLength) : m_pszData(NilChars()) {
  AssignConverted(pch, nLength);
}

template <typename T> CStringT<T>::CStringT(T ch, int nRepeat) : m_pszData(NilChars()) {
  if (nRepeat <= 0) return;
  // The length is still 0 here, since a new block keeps only the old text; SetLength records it
  // once the characters are in place.
  PrepareWrite(nRepeat);
  for (int i = 0; i < nRepeat; ++i) m_pszData[i] = ch;
  SetLength(nRepeat);
}

template <typename T> CStringT<T>::~CStringT() { ReleaseBlock(Header()); }

template <typename T> CStringT<T>& CStringT<T>::operator=(const CStringT& src) {
  // Equal pointers mean self-assignment or two strings that already share a block, and neither
  // needs work.
  if (src.m_pszData == m_pszData) return *this;
  // The copy is taken first and carries the old block away in its destructor after the swap.
  CStringT copy(src);
  std::swap(m_pszData, copy.m_pszData);
  return *this;
}

template <typename T> CStringT<T>& CStringT<T>::operator=(CStringT&& src) noexcept {
  // The source receives this string's former text rather than becoming empty, and releases it when
  // it is itself destroyed or reassigned.
  std::swap(m_pszData, src.m_pszData);
  return *this;
}

template <typename T> CStringT<T>& CStringT<T>::operator=(const T* psz) {
  SetString(psz, Traits<T>::Length(psz));
  return *this;
}

template <typename T> CStringT<T>& CStringT<T>::operator=(const YCHAR* psz) {
  AssignConverted(psz, Traits<YCHAR>::Length(psz));
  return *this;
}

template <typename T> CStringT<T>& CStringT<T>::operator=(T ch) {
  SetString(&ch, 1);
  return *this;
}

template <typename T> CStringT<T>& CStringT<T>::operator+=(const CStringT& str) {
  // Appending a string to itself works: Append copies the characters before it releases the block
  // they lie in.
  Append(str.m_pszData, str.GetLength());
  return *this;
}

template <typename T> CStringT<T>& CStringT<T>::operator+=(const T* psz) {
  Append(psz, Traits<T>::Length(psz));
  return *this;
}

template <typename T> CStringT<T>& CStringT<T>::operator+=(T ch) {
  Append(&ch, 1);
  return *this;
}

template <typename T> void CStringT<T>::Empty() {
  ReleaseBlock(Header());
  m_pszData = NilChars();
}

// Callers that want to keep the whole text must ask for at least GetLength(), because a smaller
// capacity can cut it off. The block may be replaced, so character pointers taken earlier are
// stale afterwards.
template <typename T> void CStringT<T>::PrepareWrite(int nCapacity) {
  Block* old = Header();
  if (!IsNil() && old->refs == 1 && old->capacity >= nCapacity) return;
  // A locked block that is large enough is simply unlocked and reused. One that is too small falls
  // through and is replaced, which leaves a pointer from GetBuffer dangling.
  if (!IsNil() && old->refs < 0 && old->capacity >= nCapacity) {
    old->refs = 1;
    return;
  }
  if (nCapacity == 0 && (IsNil() || old->refs > 1)) {
    // Writing nothing into a shared or empty string: the empty string.
    Empty();
    return;
  }
  int keep = old->length < nCapacity ? old->length : nCapacity;
  // Allocation comes before any change to the string, so an exception leaves the old text whole.
  Block* block = Allocate(nCapacity);
  memcpy(block->Chars(), m_pszData, keep * sizeof(T));
  block->length = keep;
  block->Chars()[keep] = 0;
  m_pszData = block->Chars();
  ReleaseBlock(old);
}

template <typename T> void CStringT<T>::SetLength(int nLength) {
  // The static block is never written, and its length is already 0. Editors reach this case after
  // PrepareWrite(0) on an empty string. Otherwise nLength must not exceed the block's capacity.
  if (IsNil()) return;
  Header()->length = nLength;
  m_pszData[nLength] = 0;
}

template <typename T> void CStringT<T>::SetString(const T* pch, int nLength) {
  if (pch == nullptr || nLength <= 0) {
    Empty();
    return;
  }
  Block* old = Header();
  // A locked block has a count of -1 and so takes the copying path below, which frees the buffer
  // handed out by GetBuffer. Append behaves the same way.
  if (!IsNil() && old->refs == 1 && old->capacity >= nLength) {
    memmove(m_pszData, pch, nLength * sizeof(T));  // pch may lie inside this string
    SetLength(nLength);
    return;
  }
  // The source may lie in the old block, so that block is released only after the copy.
  Block* block = Allocate(nLength);
  memcpy(block->Chars(), pch, nLength * sizeof(T));
  block->length = nLength;
  block->Chars()[nLength] = 0;
  m_pszData = block->Chars();
  ReleaseBlock(old);
}

template <typename T> void CStringT<T>::Append(const T* pch, int nLength) {
  if (pch == nullptr || nLength <= 0) return;
  int oldLength = GetLength();
  // Tested by subtraction because the sum itself could overflow int.
  if (nLength > INT_MAX - oldLength) AfxThrowMemoryException();
  int newLength = oldLength + nLength;
  Block* old = Header();
  if (!IsNil() && old->refs == 1 && old->capacity >= newLength) {
    memmove(m_pszData + oldLength, pch, nLength * sizeof(T));
    SetLength(newLength);
    return;
  }
  // Grow by half again so that repeated appends stay linear overall.
  int capacity = newLength;
  // With capacity 10 full, appending 1 character gives max(11, 15) = 15, while appending 20 gives
  // exactly 30. The INT_MAX / 2 test keeps the sum within int. A first append to an empty string
  // gets an exact fit.
  if (!IsNil() && old->capacity < INT_MAX / 2 && old->capacity + old->capacity / 2 > capacity)
    capacity = old->capacity + old->capacity / 2;
  Block* block = Allocate(capacity);
  memcpy(block->Chars(), m_pszData, oldLength * sizeof(T));
  memcpy(block->Chars() + oldLength, pch, nLength * sizeof(T));  // before the old block goes
  block->length = newLength;
  block->Chars()[newLength] = 0;
  m_pszData = block->Chars();
  ReleaseBlock(old);
}

template <typename T> void CStringT<T>::AssignConverted(const YCHAR* pch, int nLength) {
  if (pch == nullptr || nLength <= 0) {
    Empty();
    return;
  }
  // Counted in units of T, which can differ from nLength: a double-byte character is two chars but
  // one wchar_t.
  int needed = Traits<T>::ConvertedLength(pch, nLength);
  if (needed <= 0) {
    Empty();
    return;
  }
  // Converting into a separate string keeps the old text until the new one is ready, even if the
  // allocation throws.
  CStringT result;
  result.PrepareWrite(needed);
  Traits<T>::Convert(pch, nLength, result.m_pszData, needed);
  result.SetLength(needed);
  std::swap(m_pszData, result.m_pszData);
}

template <typename T> T CStringT<T>::GetAt(int nIndex) const {
  if (nIndex < 0 || nIndex >= GetLength()) return 0;
  return m_pszData[nIndex];
}

template <typename T> void CStringT<T>::SetAt(int nIndex, T ch) {
  if (nIndex < 0 || nIndex >= GetLength()) return;
  // Must come before the write, since it may move m_pszData to a private block.
  PrepareWrite(GetLength());
  m_pszData[nIndex] = ch;
}

template <typename T> int CStringT<T>::Compare(const T* psz) const {
  static const T empty[1] = {0};
  // The comparison stops at the first NUL, so text behind an embedded NUL does not count. The
  // comparison operators go through here and inherit this.
  return Traits<T>::Compare(m_pszData, psz ? psz : empty);
}

template <typename T> int CStringT<T>::CompareNoCase(const T* psz) const {
  static const T empty[1] = {0};
  return Traits<T>::CompareNoCase(m_pszData, psz ? psz : empty);
}

template <typename T> int CStringT<T>::Find(T ch, int nStart) const {
  if (nStart < 0) nStart = 0;
  // Bounded by the length rather than the terminator, so this form also searches beyond an
  // embedded NUL; the substring form below stops there.
  for (int i = nStart; i < GetLength(); ++i)
    if (m_pszData[i] == ch) return i;
  return -1;
}

template <typename T> int CStringT<T>::Find(const T* pszSub, int nStart) const {
  if (nStart < 0) nStart = 0;
  if (pszSub == nullptr || nStart > GetLength()) return -1;
  // Empty text is found at the start position itself, even when that equals the length.
  if (*pszSub == 0) return nStart;
  const T* hit = Traits<T>::FindSub(m_pszData + nStart, pszSub);
  return hit ? static_cast<int>(hit - m_pszData) : -1;
}

template <typename T> int CStringT<T>::FindOneOf(const T* pszCharSet) const {
  if (pszCharSet == nullptr) return -1;
  // The outer loop runs over this string, so the result is the earliest position, whatever the
  // order of the set: "a,b;c" searched for ";," gives 1.
  for (int i = 0; i < GetLength(); ++i)
    for (const T* c = pszCharSet; *c; ++c)
      if (m_pszData[i] == *c) return i;
  return -1;
}

template <typename T> int CStringT<T>::ReverseFind(T ch) const {
  for (int i = GetLength() - 1; i >= 0; --i)
    if (m_pszData[i] == ch) return i;
  return -1;
}

template <typename T> CStringT<T> CStringT<T>::Left(int nCount) const {
  // Returning the whole string shares the block instead of copying characters, unless the block is
  // locked.
  if (nCount >= GetLength()) return *this;
  if (nCount <= 0) return CStringT();
  return CStringT(m_pszData, nCount);
}

template <typename T> CStringT<T> CStringT<T>::Right(int nCount) const {
  if (nCount >= GetLength()) return *this;
  if (nCount <= 0) return CStringT();
  return CStringT(m_pszData + GetLength() - nCount, nCount);
}

template <typename T> CStringT<T> CStringT<T>::Mid(int nFirst) const {
  return Mid(nFirst, INT_MAX);
}

template <typename T> CStringT<T> CStringT<T>::Mid(int nFirst, int nCount) const {
  int length = GetLength();
  // A negative start moves to 0 without shortening the count: Mid(-2, 3) of "hello" is "hel".
  if (nFirst < 0) nFirst = 0;
  if (nCount < 0) nCount = 0;
  if (nFirst >= length) return CStringT();
  // Subtracting avoids the overflow that nFirst + nCount would cause when the one-argument form
  // passes INT_MAX.
  if (nCount > length - nFirst) nCount = length - nFirst;
  if (nFirst == 0 && nCount == length) return *this;
  return CStringT(m_pszData + nFirst, nCount);
}

template <typename T> CStringT<T>& CStringT<T>::MakeLower() {
  PrepareWrite(GetLength());
  Traits<T>::Lower(m_pszData, GetLength());
  return *this;
}

template <typename T> CStringT<T>& CStringT<T>::MakeUpper() {
  PrepareWrite(GetLength());
  Traits<T>::Upper(m_pszData, GetLength());
  return *this;
}

template <typename T> CStringT<T>& CStringT<T>::MakeReverse() {
  PrepareWrite(GetLength());
  for (int i = 0, j = GetLength() - 1; i < j; ++i, --j) std::swap(m_pszData[i], m_pszData[j]);
  return *this;
}

namespace {
// The second parameter goes unused; it gives all three tests the one signature that TrimLeftIf and
// TrimRightIf accept.
template <typename T> bool IsSpaceChar(T c, const T*) { return Traits<T>::IsSpace(c); }
template <typename T> bool IsThatChar(T c, const T* target) { return c == *target; }
template <typename T> bool IsInSet(T c, const T* set) {
  for (; set && *set; ++set)
    if (c == *set) return true;
  return false;
}
}  // namespace

template <typename T> void CStringT<T>::TrimLeftIf(bool (*test)(T, const T*), const T* arg) {
  int n = 0;
  while (n < GetLength() && test(m_pszData[n], arg)) ++n;
  // Counting first means a string with nothing to trim keeps sharing its block.
  if (n == 0) return;
  int remaining = GetLength() - n;
  // The full old length is requested because the characters to keep still sit at the far end and
  // are moved down afterwards.
  PrepareWrite(GetLength());
  memmove(m_pszData, m_pszData + n, remaining * sizeof(T));
  SetLength(remaining);
}

template <typename T> void CStringT<T>::TrimRightIf(bool (*test)(T, const T*), const T* arg) {
  int n = GetLength();
  while (n > 0 && test(m_pszData[n - 1], arg)) --n;
  if (n == GetLength()) return;
  PrepareWrite(GetLength());
  SetLength(n);
}

template <typename T> CStringT<T>& CStringT<T>::TrimLeft() { TrimLeftIf(IsSpaceChar<T>, nullptr); return *this; }
template <typename T> CStringT<T>& CStringT<T>::TrimLeft(T ch) { TrimLeftIf(IsThatChar<T>, &ch); return *this; }
template <typename T> CStringT<T>& CStringT<T>::TrimLeft(const T* set) { TrimLeftIf(IsInSet<T>, set); return *this; }
template <typename T> CStringT<T>& CStringT<T>::TrimRight() { TrimRightIf(IsSpaceChar<T>, nullptr); return *this; }
template <typename T> CStringT<T>& CStringT<T>::TrimRight(T ch) { TrimRightIf(IsThatChar<T>, &ch); return *this; }
template <typename T> CStringT<T>& CStringT<T>::TrimRight(const T* set) { TrimRightIf(IsInSet<T>, set); return *this; }
// The right end goes first because it only shortens the length, leaving fewer characters for
// TrimLeft to move.
template <typename T> CStringT<T>& CStringT<T>::Trim() { TrimRight(); return TrimLeft(); }
template <typename T> CStringT<T>& CStringT<T>::Trim(T ch) { TrimRight(ch); return TrimLeft(ch); }
template <typename T> CStringT<T>& CStringT<T>::Trim(const T* set) { TrimRight(set); return TrimLeft(set); }

template <typename T> int CStringT<T>::Replace(T chOld, T chNew) {
  int count = 0;
  for (int i = 0; i < GetLength(); ++i) {
    if (m_pszData[i] != chOld) continue;
    // The private copy is made at the first match only. It preserves positions, so the index stays
    // valid, and a string without a match remains shared.
    if (count++ == 0) PrepareWrite(GetLength());
    m_pszData[i] = chNew;
  }
  return count;
}

template <typename T> int CStringT<T>::Replace(const T* pszOld, const T* pszNew) {
  int oldLen = Traits<T>::Length(pszOld);
  if (oldLen == 0) return 0;
  int newLen = Traits<T>::Length(pszNew);
  int count = 0;
  // Matches are counted left to right without overlap: "aa" occurs once in "aaa".
  for (int pos = Find(pszOld); pos >= 0; pos = Find(pszOld, pos + oldLen)) ++count;
  if (count == 0) return 0;
  CStringT result;
  // Sizes the result in one step: replacing "-" by "::" in "a-b-c" needs 5 + (2 - 1) * 2 = 7
  // characters.
  result.Preallocate(GetLength() + (newLen - oldLen) * count);
  int from = 0;
  // The search runs over the untouched original, so inserted text is never searched again, and
  // both arguments may point into this string.
  for (int pos = Find(pszOld); pos >= 0; pos = Find(pszOld, pos + oldLen)) {
    result.Append(m_pszData + from, pos - from);
    result.Append(pszNew, newLen);
    from = pos + oldLen;
  }
  result.Append(m_pszData + from, GetLength() - from);
  std::swap(m_pszData, result.m_pszData);
  return count;
}

template <typename T> int CStringT<T>::Remove(T chRemove) {
  int length = GetLength();
  // Looking first avoids copying a shared block when there is nothing to remove.
  if (Find(chRemove) < 0) return 0;
  PrepareWrite(length);
  int kept = 0;
  for (int i = 0; i < length; ++i)
    if (m_pszData[i] != chRemove) m_pszData[kept++] = m_pszData[i];
  SetLength(kept);
  return length - kept;
}

// The temporary string lives until the call returns. A NUL character counts as empty text and
// inserts nothing.
template <typename T> int CStringT<T>::Insert(int nIndex, T ch) { return Insert(nIndex, CStringT(ch).GetString()); }

template <typename T> int CStringT<T>::Insert(int nIndex, const T* psz) {
  if (nIndex < 0) nIndex = 0;
  if (nIndex > GetLength()) nIndex = GetLength();
  int n = Traits<T>::Length(psz);
  if (n == 0) return GetLength();
  // Built as head, inserted text and tail in a new string, so psz may point into this one.
  CStringT result(m_pszData, nIndex);
  result.Append(psz, n);
  result.Append(m_pszData + nIndex, GetLength() - nIndex);
  std::swap(m_pszData, result.m_pszData);
  return GetLength();
}

template <typename T> int CStringT<T>::Delete(int nIndex, int nCount) {
  if (nIndex < 0) nIndex = 0;
  int length = GetLength();
  if (nCount <= 0 || nIndex >= length) return length;
  if (nCount > length - nIndex) nCount = length - nIndex;
  PrepareWrite(length);
  // Closes the gap with the tail: deleting 3 characters at index 2 of "abcdef" moves 6 - 2 - 3 = 1
  // character and leaves "abf".
  memmove(m_pszData + nIndex, m_pszData + nIndex + nCount, (length - nIndex - nCount) * sizeof(T));
  SetLength(length - nCount);
  return GetLength();
}

template <typename T> void CStringT<T>::FormatPlain(const T* pszFormat, ...) {
  va_list args;
  va_start(args, pszFormat);
  FormatV(pszFormat, args);
  va_end(args);
}

template <typename T> void CStringT<T>::AppendFormatPlain(const T* pszFormat, ...) {
  va_list args;
  va_start(args, pszFormat);
  AppendFormatV(pszFormat, args);
  va_end(args);
}

template <typename T> void CStringT<T>::FormatV(const T* pszFormat, va_list args) {
  // Formatted into a new block: an argument may point into this string.
  CStringT result;
  // A null format or a failed one adds nothing, so the string ends up empty.
  result.AppendFormatV(pszFormat, args);
  std::swap(m_pszData, result.m_pszData);
}

template <typename T> void CStringT<T>::AppendFormatV(const T* pszFormat, va_list args) {
  if (pszFormat == nullptr) return;
  va_list count;
  // Formatting consumes a va_list, so measuring and filling each work on their own copy of args.
  va_copy(count, args);
  int n = Traits<T>::FormatCount(pszFormat, count);
  va_end(count);
  if (n <= 0) return;
  // Arguments may point into this string, so the text is completed apart from it before Append can
  // replace the block.
  CStringT piece;
  piece.PrepareWrite(n);
  va_list fill;
  va_copy(fill, args);
  Traits<T>::FormatInto(piece.m_pszData, static_cast<size_t>(n) + 1, pszFormat, fill);
  va_end(fill);
  piece.SetLength(n);
  Append(piece.m_pszData, n);
}

template <typename T> T* CStringT<T>::GetBuffer(int nMinBufferLength) {
  if (nMinBufferLength < GetLength()) nMinBufferLength = GetLength();
  if (nMinBufferLength < 1) nMinBufferLength = 1;  // a writable terminator even for ""
  // Asking for at least 1 makes sure the static block is never handed out. On a string that is
  // already locked this unlocks it, and the next line locks it again.
  PrepareWrite(nMinBufferLength);
  // Until ReleaseBuffer runs, the recorded length stays what it was, whatever is written through
  // the pointer.
  Header()->refs = -1;
  return m_pszData;
}

template <typename T> T* CStringT<T>::GetBufferSetLength(int nLength) {
  if (nLength < 0) nLength = 0;
  T* p = GetBuffer(nLength);
  // The length is set in advance; characters beyond the old text are uninitialised until the
  // caller fills them.
  Header()->length = nLength;
  p[nLength] = 0;
  return p;
}

template <typename T> void CStringT<T>::ReleaseBuffer(int nNewLength) {
  if (IsNil()) return;
  Block* block = Header();
  if (block->refs > 1) PrepareWrite(block->capacity);  // never writes into a shared block
  // PrepareWrite may have replaced the block, so the header is fetched again.
  block = Header();
  int length = 0;
  if (nNewLength < 0) {
    while (length < block->capacity && m_pszData[length] != 0) ++length;
  } else {
    // A length beyond the capacity is cut to it, which leaves room for the terminator.
    length = nNewLength < block->capacity ? nNewLength : block->capacity;
  }
  block->refs = 1;
  SetLength(length);
}

template <typename T> void CStringT<T>::Preallocate(int nLength) {
  // Only ever grows, so the text cannot be cut off; on a shared string it also makes a private
  // copy.
  if (nLength > GetLength()) PrepareWrite(nLength);
}

template <typename T> BOOL CStringT<T>::LoadString(UINT nID) {
  return LoadString(AfxGetResourceHandle(), nID);
}

template <typename T> BOOL CStringT<T>::LoadString(HINSTANCE hInstance, UINT nID) {
  const wchar_t* text = nullptr;
  int length = 0;
  if (!FindStringResource(hInstance, nID, &text, &length)) {
    Empty();
    return FALSE;
  }
  // The branch must be chosen at compile time, because SetString does not accept wide text when T
  // is char.
  if constexpr (sizeof(T) == sizeof(wchar_t)) SetString(text, length);
  else AssignConverted(text, length);
  return TRUE;
}

// The member bodies are visible only here, so these two instantiations are what the extern
// declarations in the header link to.
template class CStringT<wchar_t>;
template class CStringT<char>;
