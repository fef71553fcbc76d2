// The core library's text values: reference-counted byte and wide texts and
// their non-owning views.
//
// Classes in this file:
//   QZ_TextData    the shared block behind both text types
//   CQZ_ByteSpan   view of bytes (pointer and int32 length)
//   CQZ_WideSpan   view of UTF-16 units (pointer and int32 length)
//   CQZ_ByteText   byte text (system code page, UTF-8 or plain bytes)
//   CQZ_WideText   UTF-16 text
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

#include <cstdint>

struct QZ_TextData {
  int32_t refs;      // texts sharing the block; -1 = locked
  int32_t length;    // characters in use
  int32_t capacity;  // characters that fit, terminator not counted
  // capacity + 1 characters follow directly.
};

struct CQZ_ByteSpan {
  const char* data;
  int32_t length;
};

struct CQZ_WideSpan {
  const wchar_t* data;
  int32_t length;
};

class CQZ_ByteText;
class CQZ_WideText;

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
  TextBase(const TextBase& other);
  // Takes the block over; a locked one is copied, as by the copy forms.
  TextBase(TextBase&& other) noexcept;
  ~TextBase();

  // Nothing for the same block; a source without characters empties the
  // target; a locked source or target gets a copy; otherwise shares.
  Derived& operator=(const TextBase& other);
  Derived& operator=(TextBase&& other) noexcept;
  Derived& operator=(Span span);    // length 0 empties
  Derived& operator=(const Char* s);  // null or "" empties
  void Empty();

  // Appending nothing changes nothing. The appended characters may come from
  // the text itself (t += t doubles t).
  Derived& operator+=(const TextBase& other);
  Derived& operator+=(Span span);
  Derived& operator+=(Char c);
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

 protected:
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

  // Conversion through the system code page (CP_ACP); len below 0: the text
  // ends at its first zero unit.
  static CQZ_ByteText FromWide(const CQZ_WideText& wide);
  static CQZ_ByteText FromWide(const wchar_t* units, int len = -1);
};

class CQZ_WideText : public qz_text::TextBase<CQZ_WideText, wchar_t, CQZ_WideSpan> {
  using Base = qz_text::TextBase<CQZ_WideText, wchar_t, CQZ_WideSpan>;

 public:
  using Base::Base;
  using Base::operator=;
  explicit CQZ_WideText(wchar_t c);  // one unit

  // Conversion through the system code page (CP_ACP); len below 0: the text
  // ends at its first zero byte.
  static CQZ_WideText FromLocal(const char* s, int len = -1);
};

#endif  // QZ_TEXTS_H
