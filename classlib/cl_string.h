// Text values of the class library.
//
// Classes in this file:
//   CStringT<T>  reference-counted, copy-on-write text of T (char or wchar_t)
//   CStringW     CStringT<wchar_t>: UTF-16 text, the build's CString
//   CStringA     CStringT<char>: 8-bit text in the thread's ANSI code page
//   CString      = CStringW (the library is built for UNICODE only)
//
// Invariants and ownership:
//   - A string holds one pointer to its characters; a shared block lies in
//     front of them (reference count, length, capacity). GetString() is never
//     null and always NUL-terminated; the empty string uses a static block, so
//     making, copying or emptying an empty string allocates nothing.
//   - Copies share the block (the count is changed atomically); every writer
//     copies a shared block first, so a copy never changes under its owner.
//   - GetBuffer/GetBufferSetLength lock the block for direct writing until
//     ReleaseBuffer: a locked block is never shared (copying it copies the
//     characters). Writing through the pointer after ReleaseBuffer, or past
//     the length asked for, is undefined.
//   - Conversions between the two widths use the calling thread's ANSI code
//     page (CP_THREAD_ACP); characters the code page lacks become its default
//     character.
//   - Positions and lengths are int; out-of-range positions are clamped
//     (Left/Right/Mid) or give "not found" (-1) for searches. A null C-text
//     pointer counts as the empty text.
//   - Running out of memory throws CMemoryException* (see cl_except.h).
//   - Format follows msvcrt's printf rules: in a wide format %s is a wide text
//     and %S an 8-bit one, %I64d a 64-bit integer. Format and AppendFormat
//     pass a CStringT argument on as its characters (GetString()); through
//     FormatV's va_list only plain values may travel.
#pragma once

#include <windows.h>
#include <cstdarg>
#include <type_traits>

template <typename T>
class CStringT {
 public:
  typedef T XCHAR;
  // The character type of the other width.
  typedef typename std::conditional<sizeof(T) == 1, wchar_t, char>::type YCHAR;

  CStringT() noexcept;
  CStringT(const CStringT& src) noexcept;
  CStringT(CStringT&& src) noexcept;
  CStringT(const T* psz);
  CStringT(const T* pch, int nLength);
  CStringT(const YCHAR* psz);  // converted with CP_THREAD_ACP
  CStringT(const YCHAR* pch, int nLength);
  CStringT(const CStringT<YCHAR>& src) : CStringT(src.GetString(), src.GetLength()) {}
  explicit CStringT(T ch, int nRepeat = 1);
  ~CStringT();

  CStringT& operator=(const CStringT& src);
  CStringT& operator=(CStringT&& src) noexcept;
  CStringT& operator=(const T* psz);
  CStringT& operator=(const YCHAR* psz);
  CStringT& operator=(T ch);

  CStringT& operator+=(const CStringT& str);
  CStringT& operator+=(const T* psz);
  CStringT& operator+=(T ch);

  int GetLength() const { return Header()->length; }
  BOOL IsEmpty() const { return GetLength() == 0; }
  void Empty();
  const T* GetString() const { return m_pszData; }
  operator const T*() const { return m_pszData; }

  // The character at nIndex; an index outside 0..length-1 gives 0.
  T GetAt(int nIndex) const;
  T operator[](int nIndex) const { return GetAt(nIndex); }
  // Ignored for an index outside 0..length-1.
  void SetAt(int nIndex, T ch);

  void SetString(const T* pch, int nLength);
  void Append(const T* pch, int nLength);
  void AppendChar(T ch) { Append(&ch, 1); }

  // Ordinal comparison (wcscmp/strcmp); NoCase compares case-insensitively (_wcsicmp/_stricmp).
  int Compare(const T* psz) const;
  int CompareNoCase(const T* psz) const;

  // Searches from nStart (a negative start counts as 0); -1 when not found.
  int Find(T ch, int nStart = 0) const;
  int Find(const T* pszSub, int nStart = 0) const;
  int FindOneOf(const T* pszCharSet) const;
  int ReverseFind(T ch) const;

  CStringT Left(int nCount) const;
  CStringT Right(int nCount) const;
  CStringT Mid(int nFirst) const;
  CStringT Mid(int nFirst, int nCount) const;

  CStringT& MakeLower();
  CStringT& MakeUpper();
  CStringT& MakeReverse();
  // Whitespace as iswspace/isspace; the set forms remove characters in pszTargets.
  CStringT& Trim();
  CStringT& Trim(T chTarget);
  CStringT& Trim(const T* pszTargets);
  CStringT& TrimLeft();
  CStringT& TrimLeft(T chTarget);
  CStringT& TrimLeft(const T* pszTargets);
  CStringT& TrimRight();
  CStringT& TrimRight(T chTarget);
  CStringT& TrimRight(const T* pszTargets);

  // Number of replacements; an empty pszOld replaces nothing.
  int Replace(T chOld, T chNew);
  int Replace(const T* pszOld, const T* pszNew);
  int Remove(T chRemove);
  int Insert(int nIndex, T ch);
  int Insert(int nIndex, const T* psz);
  int Delete(int nIndex, int nCount = 1);

  template <typename... Args>
  void Format(const T* pszFormat, const Args&... args) {
    FormatPlain(pszFormat, FormatArg(args)...);
  }
  template <typename... Args>
  void AppendFormat(const T* pszFormat, const Args&... args) {
    AppendFormatPlain(pszFormat, FormatArg(args)...);
  }
  void FormatV(const T* pszFormat, va_list args);
  void AppendFormatV(const T* pszFormat, va_list args);

  // A writable buffer of at least nMinBufferLength characters plus the
  // terminator, holding the current text; locked until ReleaseBuffer.
  T* GetBuffer(int nMinBufferLength);
  T* GetBuffer() { return GetBuffer(GetLength()); }
  T* GetBufferSetLength(int nLength);
  // nNewLength -1: the length up to the first NUL inside the buffer.
  void ReleaseBuffer(int nNewLength = -1);
  void Preallocate(int nLength);

  // The string nID of hInstance's string table (the current resource module
  // by default). FALSE leaves the string empty.
  BOOL LoadString(UINT nID);
  BOOL LoadString(HINSTANCE hInstance, UINT nID);

  friend CStringT operator+(const CStringT& a, const CStringT& b) { CStringT r(a); r += b; return r; }
  friend CStringT operator+(const CStringT& a, const T* b) { CStringT r(a); r += b; return r; }
  friend CStringT operator+(const T* a, const CStringT& b) { CStringT r(a); r += b; return r; }
  friend CStringT operator+(const CStringT& a, T b) { CStringT r(a); r += b; return r; }
  friend CStringT operator+(T a, const CStringT& b) { CStringT r(a); r += b; return r; }

  friend bool operator==(const CStringT& a, const CStringT& b) { return a.Compare(b.GetString()) == 0; }
  friend bool operator==(const CStringT& a, const T* b) { return a.Compare(b) == 0; }
  friend bool operator==(const T* a, const CStringT& b) { return b.Compare(a) == 0; }
  friend bool operator!=(const CStringT& a, const CStringT& b) { return a.Compare(b.GetString()) != 0; }
  friend bool operator!=(const CStringT& a, const T* b) { return a.Compare(b) != 0; }
  friend bool operator!=(const T* a, const CStringT& b) { return b.Compare(a) != 0; }
  friend bool operator<(const CStringT& a, const CStringT& b) { return a.Compare(b.GetString()) < 0; }
  friend bool operator<(const CStringT& a, const T* b) { return a.Compare(b) < 0; }
  friend bool operator>(const CStringT& a, const CStringT& b) { return a.Compare(b.GetString()) > 0; }
  friend bool operator>(const CStringT& a, const T* b) { return a.Compare(b) > 0; }
  friend bool operator<=(const CStringT& a, const CStringT& b) { return a.Compare(b.GetString()) <= 0; }
  friend bool operator<=(const CStringT& a, const T* b) { return a.Compare(b) <= 0; }
  friend bool operator>=(const CStringT& a, const CStringT& b) { return a.Compare(b.GetString()) >= 0; }
  friend bool operator>=(const CStringT& a, const T* b) { return a.Compare(b) >= 0; }

 private:
  // A string object through "..." would arrive as the address of a copy.
  template <typename U> static const U* FormatArg(const CStringT<U>& s) { return s.GetString(); }
  template <typename A> static const A& FormatArg(const A& a) { return a; }
  void FormatPlain(const T* pszFormat, ...);
  void AppendFormatPlain(const T* pszFormat, ...);

  struct Block {
    long refs;  // >0: number of owners; -1: locked for direct writing
    int length;
    int capacity;  // characters, without the terminator
    T* Chars() { return reinterpret_cast<T*>(this + 1); }
  };

  Block* Header() const { return reinterpret_cast<Block*>(m_pszData) - 1; }
  bool IsNil() const;
  static T* NilChars();
  static Block* Allocate(int capacity);
  static void ReleaseBlock(Block* block);
  // Makes the block unique, unlocked and able to hold nCapacity characters,
  // keeping the first min(length, nCapacity) characters.
  void PrepareWrite(int nCapacity);
  void SetLength(int nLength);
  void AssignConverted(const YCHAR* pch, int nLength);
  void TrimLeftIf(bool (*test)(T, const T*), const T* arg);
  void TrimRightIf(bool (*test)(T, const T*), const T* arg);

  T* m_pszData;
};

extern template class CStringT<wchar_t>;
extern template class CStringT<char>;

typedef CStringT<wchar_t> CStringW;
typedef CStringT<char> CStringA;
typedef CStringW CString;

