// The core library's text values: reference-counted byte and wide texts and
// their non-owning views.
//
// Classes in this file:
//   QZ_TextData        the shared block behind both text types
//   CQZ_ByteSpan       view of bytes (pointer and int32 length)
//   CQZ_WideSpan       view of UTF-16 units (pointer and int32 length)
//   qz_text::TextBase  what both text types share (one field: the block)
//   CQZ_ByteText       byte text (system code page, UTF-8 or plain bytes)
//   CQZ_WideText       UTF-16 text
//   CQZ_AllocByteText  owned byte text from a caller-chosen allocator
//   CQZ_AllocWideText  owned wide text from a caller-chosen allocator
//
// The byte and the wide text differ where the wide one takes C texts: its
// search, comparison, trimming and Replace see a C text's units only up to
// the first zero unit, and its Replace leaves a block of length 0 where the
// byte Replace empties the text. Formatting: qz_format.cpp; numbers:
// qz_numbers.cpp; the free formatting functions are in qz_format.h.
//
// Ownership and sharing:
// - A text is one pointer to a QZ_TextData block; null is the empty text, so
//   an empty text costs no allocation. Copies share the block (refs + 1);
//   every operation that changes characters first gives its text a block of
//   its own (copy on write).
// - A block may be locked (refs -1, LockBuffer) for writing through a raw
//   pointer; a locked block is never shared: copying from it copies the
//   characters. Nothing unlocks it; it stays locked until its text lets go.
// - A block may hold length 0; length-based operations treat it as empty.
// - chars[length] is always 0, so GetString() is a C text (which ends early
//   when the text holds zero characters). GetString() is never null.
// - Reference counts are plain integers: a text and every text sharing its
//   block are used by one thread at a time.
// - Spans own nothing: a span of a text dangles once the text changes or dies.
//   Their characters need not be terminated; an empty span may have null data.
//
// Failures: a failed allocation (or a length that would pass INT32_MAX) leaves
// the text as it was; GetBuffer and LockBuffer then return null.
#ifndef QZ_TEXTS_H
#define QZ_TEXTS_H

#include <cstdarg>
#include <cstdint>
#include <cstring>

#include "qz_memory.h"

struct QZ_Allocator;
class CQZ_ByteBuffer;

struct QZ_TextData {
  int32_t refs;      // texts sharing the block; -1 = locked
  int32_t length;    // characters in use
  int32_t capacity;  // characters that fit, terminator not counted
  // capacity + 1 characters follow directly.
};

struct CQZ_ByteSpan {
  const char* data;
  int32_t length;

  // The four bytes from index, high byte first; fewer than four left fill
  // the top bytes. 0 for an empty span or an index outside it.
  uint32_t GetUInt32BE(int index) const;
};

struct CQZ_WideSpan {
  const wchar_t* data;
  int32_t length;
};

class CQZ_ByteText;
class CQZ_WideText;
struct QZ_CharMap;

namespace qz_text {

// What the byte and the wide text share: the one field, construction, copy,
// assignment, appending and direct buffer access. Each text type derives from
// it once; Char is its character type, Span its view.
template <class Derived, class Char, class Span>
class TextBase {
 public:
  TextBase() noexcept : m_data(nullptr) {}
  // len below 0: a NUL-terminated text. A null pointer gives the empty text
  // whatever len says; so does len 0.
  TextBase(const Char* s, int len = -1);
  TextBase(Span span);
  TextBase(Span first, Span second);  // one block holding both
  // Shares the block; a locked source is copied instead.
  TextBase(const TextBase& other) : m_data(other.m_data) {
    if (m_data) {
      if (m_data->refs >= 0)
        ++m_data->refs;
      else
        CopyLocked(other.m_data);
    }
  }
  // Takes the block over; a locked one is copied, as by the copy forms.
  TextBase(TextBase&& other) noexcept;
  ~TextBase() {
    if (!m_data) return;
    if (m_data->refs <= 1)
      QZMem_Free(m_data, 0);
    else
      --m_data->refs;
  }

  // Nothing for the same block; a source without characters empties the
  // target; a locked source or target gets a copy; otherwise shares.
  Derived& operator=(const TextBase& other);
  Derived& operator=(TextBase&& other) noexcept;
  Derived& operator=(Span span);    // length 0 empties
  Derived& operator=(const Char* s);  // null or "" empties
  void Empty();

  // Appending nothing changes nothing. The appended characters may come from
  // the text itself (t += t doubles t).
  // The common case (a block of its own with room left) is inline; the rest
  // goes through AppendSlow.
  Derived& operator+=(const TextBase& other) { return *this += other.AsSpan(); }
  Derived& operator+=(Span span) {
    QZ_TextData* d = m_data;
    if (d && span.data && span.length > 0 && d->refs <= 1 &&
        d->capacity - d->length >= span.length) {
      Char* chars = reinterpret_cast<Char*>(d + 1);
      MoveChars(chars + d->length, span.data, span.length);
      d->length += span.length;
      chars[d->length] = 0;
      return static_cast<Derived&>(*this);
    }
    return AppendSlow(span);
  }
  Derived& operator+=(Char c) {
    QZ_TextData* d = m_data;
    if (d && d->refs <= 1 && d->capacity > d->length) {
      Char* chars = reinterpret_cast<Char*>(d + 1);
      chars[d->length++] = c;
      chars[d->length] = 0;
      return static_cast<Derived&>(*this);
    }
    return AppendSlow(Span{&c, 1});
  }
  Derived& operator+=(const Char* s);

  int GetLength() const { return m_data ? m_data->length : 0; }
  const Char* GetString() const {
    return m_data ? reinterpret_cast<const Char*>(m_data + 1) : kNoChars;
  }
  bool IsEmpty() const { return GetLength() == 0; }
  Span AsSpan() const { return Span{GetString(), GetLength()}; }
  // The block, null for the empty text (for inspection only).
  const QZ_TextData* GetTextData() const { return m_data; }

  // A writable buffer of at least minCapacity characters plus a terminator,
  // valid until the next operation on the text. The empty text with
  // minCapacity 0 and a failed allocation give null.
  Char* GetBuffer(int minCapacity);
  // -1: the length up to the first zero character; 0 (and below -1): the
  // empty text; otherwise that length, cut to the capacity. Does not unlock.
  void ReleaseBuffer(int newLength = -1);
  // Un-shares and locks the block; null for the empty text.
  Char* LockBuffer();

  // Comparison: the empty text equals a span of length 0; otherwise the
  // lengths and then all characters must match. A span with null data counts
  // as empty.
  bool Equal(Span span) const;

  // Sub-texts (the source is unchanged). Negative counts and positions count
  // as 0; what reaches past the end is cut. A result covering the whole text
  // shares its block.
  Derived Left(int count) const;
  Derived Right(int count) const;
  Derived Mid(int first, int count) const;
  Derived Mid(int first) const;

  // Editing; each un-shares the block first where it changes anything.
  // Inserts at index clamped to 0..length; a missing or full block is
  // replaced by one of capacity length + 1. Returns the new length (0 when
  // the allocation fails; the text is then unchanged).
  int Insert(int index, Char c);
  // Deletes up to count characters from index; returns the length afterwards.
  int Delete(int index, int count);
  int Remove(Char c);  // every occurrence; returns how many
  void SetAt(int index, Char c);  // only for 0 <= index < length
  // The C runtime's in-place case mapping of the characters up to the first
  // zero (under the C locale only A-Z and a-z change).
  void MakeLower();
  void MakeUpper();

 protected:
  // Removes the leading (trailing) run of characters for which inSet holds.
  template <class InSet>
  void TrimLeftWhere(InSet inSet);
  template <class InSet>
  void TrimRightWhere(InSet inSet);
  bool CopyBeforeWrite();
  Derived& AppendSlow(Span span);
  void CopyLocked(QZ_TextData* locked);  // m_data becomes a copy of it

  // memmove of n characters (n > 0): up to 16 bytes through registers (every
  // load before any store, so overlapping ranges move as memmove moves them),
  // longer runs through memmove.
  static void MoveChars(Char* to, const Char* from, int32_t n) {
    const size_t bytes = static_cast<size_t>(n) * sizeof(Char);
    char* d = reinterpret_cast<char*>(to);
    const char* s = reinterpret_cast<const char*>(from);
    if (bytes >= 8 && bytes <= 16) {
      uint64_t head, tail;
      std::memcpy(&head, s, 8);
      std::memcpy(&tail, s + bytes - 8, 8);
      std::memcpy(d, &head, 8);
      std::memcpy(d + bytes - 8, &tail, 8);
    } else if (bytes >= 4 && bytes < 8) {
      uint32_t head, tail;
      std::memcpy(&head, s, 4);
      std::memcpy(&tail, s + bytes - 4, 4);
      std::memcpy(d, &head, 4);
      std::memcpy(d + bytes - 4, &tail, 4);
    } else if (bytes < 4) {
      const char first = s[0], middle = s[bytes / 2], last = s[bytes - 1];
      d[0] = first;
      d[bytes / 2] = middle;
      d[bytes - 1] = last;
    } else {
      std::memmove(d, s, bytes);
    }
  }

  static constexpr Char kNoChars[1] = {0};
  QZ_TextData* m_data;
};

}  // namespace qz_text

class CQZ_ByteText : public qz_text::TextBase<CQZ_ByteText, char, CQZ_ByteSpan> {
  using Base = qz_text::TextBase<CQZ_ByteText, char, CQZ_ByteSpan>;

 public:
  using Base::Base;
  using Base::operator=;
  CQZ_ByteText(const uint8_t* bytes, int len);  // len below 1: empty; no C-text form
  explicit CQZ_ByteText(char c);                 // one character, also 0

  // Comparison, bytes as unsigned values.
  // -1, 0 or 1: the common prefix decides, then the shorter is less.
  int Compare(CQZ_ByteSpan span) const;
  bool operator<(const CQZ_ByteText& other) const { return Compare(other.AsSpan()) == -1; }
  bool operator==(CQZ_ByteSpan span) const { return Equal(span); }
  bool operator==(const CQZ_ByteText& other) const { return Equal(other.AsSpan()); }
  bool operator!=(CQZ_ByteSpan span) const { return !Equal(span); }
  bool operator!=(const CQZ_ByteText& other) const { return !Equal(other.AsSpan()); }
  // As Equal, with A-Z matching a-z (no other byte folds).
  bool EqualNoCase(CQZ_ByteSpan span) const;

  // The index of the first match at or after start (negative counts as 0),
  // else -1. Pattern search sees every byte, zeros included; an empty
  // pattern gives -1.
  int Find(CQZ_ByteSpan pattern, int start = 0) const;
  // A C-string character search: stops at the first zero byte; searching for
  // the zero byte finds the first one at or after start.
  int Find(char c, int start = 0) const;
  int ReverseFind(char c) const;  // over the whole length, zeros included

  // Replaces every non-overlapping occurrence of old, always into a new block;
  // a result of length 0 empties the text. Returns the number of
  // replacements (0 when the allocation fails; the text is then unchanged).
  int Replace(CQZ_ByteSpan oldSpan, CQZ_ByteSpan newSpan);

  // Trimming compares bytes as unsigned values; an empty set does nothing.
  void TrimLeft(CQZ_ByteSpan set);
  void TrimRight(CQZ_ByteSpan set);
  void TrimLeft(char c);
  void TrimRight(char c);
  void TrimLeft();  // "\t\n\v\f\r "
  void TrimRight();

  // GetBuffer(capacity), then ReleaseBuffer(the old length): a text without
  // characters ends empty, without a block.
  void Preallocate(int capacity);
  // A copy of len bytes in a block of exactly len; len 0 or less empties.
  void Assign(const void* bytes, int len);
  CQZ_ByteText& operator=(const CQZ_ByteBuffer& buffer);  // Assign of its used bytes
  // Reads a whole file (path in the system code page) in binary mode; any
  // failure, an empty file and a file too large for a text give the empty text.
  static CQZ_ByteText LoadFromFile(CQZ_ByteSpan path);
  uint32_t GetUInt32BE(int index) const { return AsSpan().GetUInt32BE(index); }

  // The text becomes the formatted output (Microsoft printf rules, "." as
  // the decimal separator whatever the locale; the caller's locale is not
  // touched). Arguments may point into the text itself. A width or precision
  // above 131072 gives "Bad width" or "Bad precision"; a format holding
  // "%n" gives the empty text; a failed allocation keeps the old text.
  void Format(const char* fmt, ...) __attribute__((format(ms_printf, 2, 3)));
  void FormatV(const char* fmt, va_list args);
  static CQZ_ByteText FromInt(int32_t value, unsigned flags);  // QZ_IntToText
  static CQZ_ByteText FromInt64(int64_t value);
  static CQZ_ByteText FromFloat(float value, int keepPointZero);  // QZ_FloatToText

  // Conversion through the system code page (CP_ACP); len below 0: the text
  // ends at its first zero unit.
  static CQZ_ByteText FromWide(const CQZ_WideText& wide);
  static CQZ_ByteText FromWide(const wchar_t* units, int len = -1);

  // The wide text through a character map (null: the system map); see
  // qz_charmaps.h.
  void AssignFromWide(const CQZ_WideText& wide, const QZ_CharMap* map);
};

class CQZ_WideText : public qz_text::TextBase<CQZ_WideText, wchar_t, CQZ_WideSpan> {
  using Base = qz_text::TextBase<CQZ_WideText, wchar_t, CQZ_WideSpan>;

 public:
  using Base::Base;
  using Base::operator=;
  explicit CQZ_WideText(wchar_t c);  // one unit

  // Comparison. operator== and != compare with Equal; a C text counts up to
  // its terminator, a null one as empty.
  bool operator==(const CQZ_WideText& other) const { return Equal(other.AsSpan()); }
  bool operator==(CQZ_WideSpan span) const { return Equal(span); }
  bool operator==(const wchar_t* s) const;
  bool operator!=(const CQZ_WideText& other) const { return !(*this == other); }
  bool operator!=(CQZ_WideSpan span) const { return !Equal(span); }
  bool operator!=(const wchar_t* s) const { return !(*this == s); }
  // -1, 0 or 1 by unsigned units, then the shorter is less; texts without
  // characters are equal.
  int Compare(const CQZ_WideText& other) const;
  bool operator<(const CQZ_WideText& other) const { return Compare(other) == -1; }
  // -1, 0 or 1 as a C-text comparison up to the first zero unit of either side.
  int Compare(const wchar_t* s) const;
  // The C runtime's case-insensitive comparison, its result unchanged.
  int CompareNoCase(const wchar_t* s) const;

  // Searches as on C texts from start (negative counts as 0): the index or -1.
  // An empty pattern matches at start; the zero unit finds the first zero unit.
  int Find(const wchar_t* pattern, int start = 0) const;
  int Find(wchar_t c, int start = 0) const;

  // Replaces every non-overlapping occurrence of old (a C text) by new (null
  // counts as empty), in place where the block allows; the patterns may point
  // into the text itself. Returns the number of replacements (0 when the
  // allocation fails; the text is then unchanged).
  int Replace(const wchar_t* oldText, const wchar_t* newText);
  // At least capacity units in an exclusive block; the empty text gets a
  // block of length 0 (nothing for capacity 0 or less).
  void Reserve(int capacity);

  // Trimming stops at a zero unit; the set is a C text (null or empty: nothing).
  void TrimLeft(const wchar_t* set);
  void TrimRight(const wchar_t* set);
  void TrimLeft(wchar_t c);
  void TrimRight(wchar_t c);
  void TrimLeft();   // "\t\n\v\f\r "
  void TrimRight();

  // The units' bytes as they lie in memory (low byte first), with two zero
  // bytes more when withTerminator is set.
  CQZ_ByteText ToUTF16Bytes(bool withTerminator) const;
  // The units up to the first zero unit, at most byteCount / 2 of them.
  static CQZ_WideText FromUTF16Bytes(const wchar_t* units, int byteCount);
  // count big-endian units (below 0: up to the first zero unit), zeros included.
  static CQZ_WideText FromUTF16BE(const uint16_t* units, int count);

  // As CQZ_ByteText::Format, but numbers follow the calling thread's locale.
  void Format(const wchar_t* fmt, ...);
  void FormatV(const wchar_t* fmt, va_list args);
  // QZ_WideToFloat of the units; 0 for the empty text.
  float GetFloat() const;
  // An optional sign and decimal digits up to the first other unit, wrapping
  // at 32 bits; 0 for the empty text.
  int GetInteger() const;

  // Conversion through the system code page (CP_ACP); len below 0: the text
  // ends at its first zero byte.
  static CQZ_WideText FromLocal(const char* s, int len = -1);

  // Through a character map (null: the system map) and UTF-8; see
  // qz_charmaps.h. FromUTF8: null or len 0 gives the empty text, len below 0
  // ends at the first zero byte.
  void AssignFromBytes(const CQZ_ByteText& bytes, const QZ_CharMap* map);
  static CQZ_WideText FromUTF8(const char* s, int len);
  CQZ_ByteText ToUTF8() const;
};

// The first position in data where the pattern occurs; null when the pattern
// is empty or longer than data.
const char* QZ_MemFind(const char* data, int dataLength, const char* pattern, int patternLength);

// An owned byte text whose memory comes from a caller-chosen allocator (null:
// the global manager). It does not remember the allocator: the owner passes
// the same one to every call. Its fields have the order of CQZ_ByteSpan, so
// it can be read wherever a span is. data is null for the empty text, else
// length bytes and a zero byte.
struct CQZ_AllocByteText {
  char* data = nullptr;
  int32_t length = 0;

  // len + 1 bytes for the caller to fill (bytes and terminator); returns data,
  // or null when the allocation fails (the old content is kept).
  char* Alloc(int len, QZ_Allocator* allocator);
  // Becomes a copy of the span (null data or length below 1: empty); returns
  // the length, or 0 when the allocation fails (the old content is kept).
  int Copy(CQZ_ByteSpan span, QZ_Allocator* allocator);
  void Free(QZ_Allocator* allocator);
  CQZ_ByteSpan AsSpan() const { return CQZ_ByteSpan{data, length}; }
};

bool operator==(CQZ_WideSpan span, const CQZ_WideText& text);
bool operator==(const wchar_t* s, const CQZ_WideText& text);
bool operator!=(CQZ_WideSpan span, const CQZ_WideText& text);
bool operator!=(const wchar_t* s, const CQZ_WideText& text);

// Units before the first zero unit; 0 for null.
int QZ_WideLength(const wchar_t* s);

// An owned wide text whose memory comes from a caller-chosen allocator (null:
// the global manager). It does not remember the allocator: the owner passes
// the same one to every call. Its fields have the order of CQZ_WideSpan.
// data is null for the empty text, else length units and a zero unit.
struct CQZ_AllocWideText {
  wchar_t* data = nullptr;
  int32_t length = 0;

  // Becomes a copy of the span (null data or length below 1: empty); returns
  // the length, or 0 when the allocation fails (the old content is kept).
  int Copy(CQZ_WideSpan span, QZ_Allocator* allocator);
  void Free(QZ_Allocator* allocator);
  // Removes the trailing run of units in set (stopping at a zero unit)
  // without reallocating.
  void TrimRight(const wchar_t* set);
  CQZ_WideSpan AsSpan() const { return CQZ_WideSpan{data, length}; }
  float GetFloat() const;
  int GetInteger() const;
};

#endif  // QZ_TEXTS_H
