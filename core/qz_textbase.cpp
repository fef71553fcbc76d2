// What the byte and the wide text share: construction, copy, assignment,
// appending and direct buffer access, over the block rules of qz_textcore.h.
#include <string.h>
#include <wchar.h>

#include "qz_textcore.h"
#include "qz_texts.h"

namespace qz_text {

namespace {
void CrtLower(char* s) { _strlwr(s); }
void CrtLower(wchar_t* s) { _wcslwr(s); }
void CrtUpper(char* s) { _strupr(s); }
void CrtUpper(wchar_t* s) { _wcsupr(s); }
}  // namespace

#define QZ_TEXT_TEMPLATE template <class Derived, class Char, class Span>
#define QZ_TEXT_BASE TextBase<Derived, Char, Span>

QZ_TEXT_TEMPLATE
QZ_TEXT_BASE::TextBase(const Char* s, int len)
    : m_data(Core<Char>::CopyOrNull(s, len < 0 ? Core<Char>::CLength(s) : len)) {}

QZ_TEXT_TEMPLATE
QZ_TEXT_BASE::TextBase(Span span) : m_data(Core<Char>::CopyOrNull(span.data, span.length)) {}

QZ_TEXT_TEMPLATE
QZ_TEXT_BASE::TextBase(Span first, Span second) : m_data(nullptr) {
  using C = Core<Char>;
  const int32_t a = first.data && first.length > 0 ? first.length : 0;
  const int32_t b = second.data && second.length > 0 ? second.length : 0;
  if (a + b == 0 || b > INT32_MAX - a) return;
  m_data = C::NewBlock(a + b);
  if (!m_data) return;
  if (a) std::memcpy(C::Chars(m_data), first.data, a * sizeof(Char));
  if (b) std::memcpy(C::Chars(m_data) + a, second.data, b * sizeof(Char));
  C::SetLength(m_data, a + b);
}

// The inline copy constructor has already put the source's pointer in m_data without counting it,
// so the slot is overwritten, not released.
QZ_TEXT_TEMPLATE
void QZ_TEXT_BASE::CopyLocked(QZ_TextData* locked) {
  m_data = nullptr;
  Core<Char>::Share(m_data, locked);
}

QZ_TEXT_TEMPLATE
QZ_TEXT_BASE::TextBase(TextBase&& other) noexcept : m_data(nullptr) {
  // The source keeps a locked block, as a raw pointer into it may still be in use; this text gets
  // a copy, or ends empty if that allocation fails.
  if (other.m_data && other.m_data->refs < 0) {
    Core<Char>::Share(m_data, other.m_data);
  } else {
    m_data = other.m_data;
    other.m_data = nullptr;
  }
}


QZ_TEXT_TEMPLATE
Derived& QZ_TEXT_BASE::operator=(const TextBase& other) {
  Core<Char>::Assign(m_data, other.m_data);
  return static_cast<Derived&>(*this);
}

QZ_TEXT_TEMPLATE
Derived& QZ_TEXT_BASE::operator=(TextBase&& other) noexcept {
  // Without this check, Release would null the very slot that is read next and the text would be
  // lost.
  if (this == &other) return static_cast<Derived&>(*this);
  // A locked block on either side keeps the copy rules of assignment.
  if ((m_data && m_data->refs < 0) || (other.m_data && other.m_data->refs < 0))
    return *this = static_cast<const TextBase&>(other);
  // When both texts hold the same block this just lowers its count, so the pointer taken next
  // stays valid.
  Core<Char>::Release(m_data);
  m_data = other.m_data;
  other.m_data = nullptr;
  return static_cast<Derived&>(*this);
}

QZ_TEXT_TEMPLATE
Derived& QZ_TEXT_BASE::operator=(Span span) {
  if (!span.data || span.length <= 0)
    Empty();
  else
    Core<Char>::AssignCopy(m_data, span.length, span.data);
  return static_cast<Derived&>(*this);
}

QZ_TEXT_TEMPLATE
Derived& QZ_TEXT_BASE::operator=(const Char* s) {
  return *this = Span{s, Core<Char>::CLength(s)};
}

QZ_TEXT_TEMPLATE
void QZ_TEXT_BASE::Empty() { Core<Char>::Release(m_data); }

// Handles a missing, shared or full block. The result of ConcatInPlace is dropped, so a failed
// allocation shows only as an unchanged length.
QZ_TEXT_TEMPLATE
Derived& QZ_TEXT_BASE::AppendSlow(Span span) {
  if (span.data && span.length > 0) Core<Char>::ConcatInPlace(m_data, span.length, span.data);
  return static_cast<Derived&>(*this);
}

QZ_TEXT_TEMPLATE
Derived& QZ_TEXT_BASE::operator+=(const Char* s) {
  return *this += Span{s, Core<Char>::CLength(s)};
}

QZ_TEXT_TEMPLATE
Char* QZ_TEXT_BASE::GetBuffer(int minCapacity) {
  return Core<Char>::GetBuffer(m_data, minCapacity);
}

QZ_TEXT_TEMPLATE
void QZ_TEXT_BASE::ReleaseBuffer(int newLength) { Core<Char>::ReleaseBuffer(m_data, newLength); }

QZ_TEXT_TEMPLATE
Char* QZ_TEXT_BASE::LockBuffer() { return Core<Char>::LockBuffer(m_data); }

// Also true for a null slot, so callers must rule out the empty text before they touch
// Chars(m_data).
QZ_TEXT_TEMPLATE
bool QZ_TEXT_BASE::CopyBeforeWrite() { return Core<Char>::CopyBeforeWrite(m_data); }

QZ_TEXT_TEMPLATE
bool QZ_TEXT_BASE::Equal(Span span) const {
  const int32_t n = span.data ? span.length : 0;
  if (GetLength() != n) return false;
  return n == 0 || std::memcmp(GetString(), span.data, n * sizeof(Char)) == 0;
}

QZ_TEXT_TEMPLATE
Derived QZ_TEXT_BASE::Left(int count) const { return Mid(0, count); }

QZ_TEXT_TEMPLATE
Derived QZ_TEXT_BASE::Right(int count) const {
  const int length = GetLength();
  if (count < 0) count = 0;
  // With "abcde", Right(2) becomes Mid(3, 2), "de"; Right(9) becomes Mid(0, 5), which shares the
  // block.
  return count < length ? Mid(length - count, count) : Mid(0, length);
}

QZ_TEXT_TEMPLATE
Derived QZ_TEXT_BASE::Mid(int first, int count) const {
  Derived result;
  const int length = GetLength();
  if (first < 0) first = 0;
  if (count < 0) count = 0;
  if (first >= length) return result;
  if (count > length - first) count = length - first;  // no overflow: first < length
  if (first == 0 && count == length)
    Core<Char>::Share(static_cast<TextBase&>(result).m_data, m_data);
  else if (count > 0)
    result = Span{GetString() + first, count};
  return result;
}

QZ_TEXT_TEMPLATE
Derived QZ_TEXT_BASE::Mid(int first) const {
  // Clamping first keeps the subtraction from overflowing; a start past the end gives a negative
  // count, which the other Mid turns into 0.
  if (first < 0) first = 0;
  return Mid(first, GetLength() - first);
}

QZ_TEXT_TEMPLATE
int QZ_TEXT_BASE::Insert(int index, Char c) {
  using C = Core<Char>;
  const int32_t length = GetLength();
  if (length == INT32_MAX) return 0;
  if (index < 0) index = 0;
  if (index > length) index = length;
  // A locked block with room is edited in place; a full one is replaced by an unlocked block, and
  // raw pointers into the old one dangle.
  if (!m_data || m_data->refs > 1 || m_data->capacity == length) {
    QZ_TextData* nd = C::NewBlock(length + 1);
    if (!nd) return 0;
    if (m_data) std::memcpy(C::Chars(nd), C::Chars(m_data), length * sizeof(Char));
    C::SetLength(nd, length);
    C::Release(m_data);
    m_data = nd;
  }
  Char* chars = C::Chars(m_data);
  // The extra character moves the terminator too: inserting 'c' at 2 in "abd" shifts 'd' and the
  // zero, giving "abcd".
  std::memmove(chars + index + 1, chars + index, (length - index + 1) * sizeof(Char));
  chars[index] = c;
  m_data->length = length + 1;
  return length + 1;
}

QZ_TEXT_TEMPLATE
int QZ_TEXT_BASE::Delete(int index, int count) {
  const int32_t length = GetLength();
  if (index < 0) index = 0;
  // CopyBeforeWrite comes last so that a call with nothing to delete leaves a shared block shared.
  if (count <= 0 || index >= length || !CopyBeforeWrite()) return length;
  Char* chars = Core<Char>::Chars(m_data);
  // Comparing with length - index avoids overflow in index + count. For "abcdef", index 1, count
  // 2, four characters ("def" and the zero) move from 3 to 1.
  if (count < length - index) {
    std::memmove(chars + index, chars + index + count, (length - index - count + 1) * sizeof(Char));
    m_data->length = length - count;
  } else {
    Core<Char>::SetLength(m_data, index);
  }
  return m_data->length;
}

QZ_TEXT_TEMPLATE
int QZ_TEXT_BASE::Remove(Char c) {
  const int32_t length = GetLength();
  const Char* chars = GetString();
  int removed = 0;
  for (int32_t i = 0; i < length; ++i) removed += chars[i] == c;
  // The count comes first so that a text without c is not copied. After this call chars may point
  // into the old shared block, hence the fresh pointer below.
  if (removed == 0 || !CopyBeforeWrite()) return 0;
  Char* out = Core<Char>::Chars(m_data);
  int32_t kept = 0;
  // kept never passes i, so compacting in place overwrites only characters already read: "a-b-c"
  // without '-' keeps 3.
  for (int32_t i = 0; i < length; ++i)
    if (out[i] != c) out[kept++] = out[i];
  Core<Char>::SetLength(m_data, kept);
  return removed;
}

QZ_TEXT_TEMPLATE
void QZ_TEXT_BASE::SetAt(int index, Char c) {
  if (index < 0 || index >= GetLength() || !CopyBeforeWrite()) return;
  Core<Char>::Chars(m_data)[index] = c;
}

QZ_TEXT_TEMPLATE
void QZ_TEXT_BASE::MakeLower() {
  // The length test also keeps a null block away from Chars, since CopyBeforeWrite accepts one.
  if (GetLength() > 0 && CopyBeforeWrite()) CrtLower(Core<Char>::Chars(m_data));
}

QZ_TEXT_TEMPLATE
void QZ_TEXT_BASE::MakeUpper() {
  if (GetLength() > 0 && CopyBeforeWrite()) CrtUpper(Core<Char>::Chars(m_data));
}

#undef QZ_TEXT_TEMPLATE
#undef QZ_TEXT_BASE

// The member definitions above are visible only in this source, so another text type needs its own
// instantiation here. The TrimLeftWhere and TrimRightWhere templates are not covered; they are
// instantiated where used, from qz_textcore.h.
template class TextBase<CQZ_ByteText, char, CQZ_ByteSpan>;
template class TextBase<CQZ_WideText, wchar_t, CQZ_WideSpan>;

}  // namespace qz_text
