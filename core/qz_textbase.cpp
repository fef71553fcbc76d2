// What the byte and the wide text share: construction, copy, assignment,
// appending and direct buffer access, over the block rules of qz_textcore.h.
#include "qz_textcore.h"
#include "qz_texts.h"

namespace qz_text {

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

QZ_TEXT_TEMPLATE
QZ_TEXT_BASE::TextBase(const TextBase& other) : m_data(nullptr) {
  Core<Char>::Share(m_data, other.m_data);
}

QZ_TEXT_TEMPLATE
QZ_TEXT_BASE::TextBase(TextBase&& other) noexcept : m_data(nullptr) {
  if (other.m_data && other.m_data->refs < 0) {
    Core<Char>::Share(m_data, other.m_data);
  } else {
    m_data = other.m_data;
    other.m_data = nullptr;
  }
}

QZ_TEXT_TEMPLATE
QZ_TEXT_BASE::~TextBase() { Core<Char>::Release(m_data); }

QZ_TEXT_TEMPLATE
Derived& QZ_TEXT_BASE::operator=(const TextBase& other) {
  Core<Char>::Assign(m_data, other.m_data);
  return static_cast<Derived&>(*this);
}

QZ_TEXT_TEMPLATE
Derived& QZ_TEXT_BASE::operator=(TextBase&& other) noexcept {
  if (this == &other) return static_cast<Derived&>(*this);
  // A locked block on either side keeps the copy rules of assignment.
  if ((m_data && m_data->refs < 0) || (other.m_data && other.m_data->refs < 0))
    return *this = static_cast<const TextBase&>(other);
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

QZ_TEXT_TEMPLATE
Derived& QZ_TEXT_BASE::operator+=(const TextBase& other) {
  return *this += other.AsSpan();
}

QZ_TEXT_TEMPLATE
Derived& QZ_TEXT_BASE::operator+=(Span span) {
  if (span.data && span.length > 0) Core<Char>::ConcatInPlace(m_data, span.length, span.data);
  return static_cast<Derived&>(*this);
}

QZ_TEXT_TEMPLATE
Derived& QZ_TEXT_BASE::operator+=(Char c) { return *this += Span{&c, 1}; }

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

#undef QZ_TEXT_TEMPLATE
#undef QZ_TEXT_BASE

template class TextBase<CQZ_ByteText, char, CQZ_ByteSpan>;
template class TextBase<CQZ_WideText, wchar_t, CQZ_WideSpan>;

}  // namespace qz_text
