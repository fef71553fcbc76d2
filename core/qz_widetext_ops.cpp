// CQZ_WideText beyond its core: comparison, search, Replace, Reserve,
// trimming, stored UTF-16, and the allocator-backed CQZ_AllocWideText.
// Where a C text is taken the operation works as a C-string operation.
#include <wchar.h>

#include "qz_memory.h"
#include "qz_textcore.h"
#include "qz_texts.h"

using Core = qz_text::Core<wchar_t>;

namespace {

// Compares, searches, edits and converts wide texts. The C-text searches stop at the first zero
// unit, while Compare with another CQZ_WideText goes by stored length. Replace gathers its matches
// first and then rewrites the block in place, after making sure it is private and large enough.
// The single-character and default trims build on the C-set versions, which test units with
// InCSet. CQZ_AllocWideText owns a plain block instead; its allocator comes in with each call, so
// Free must get the one that Copy used.
const wchar_t kWhiteSpace[] = L"\t\n\v\f\r ";

int Sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

// A member of a C-text set; the zero unit never is.
struct InCSet {
  const wchar_t* set;
  // wcschr also finds the set's terminator, so the zero unit has to be ruled out first.
  bool operator()(wchar_t c) const { return c != 0 && wcschr(set, c) != nullptr; }
};

// A C-string substring search; an empty pattern matches at once (the C
// runtimes differ there).
const wchar_t* FindCText(const wchar_t* text, const wchar_t* pattern) {
  const wchar_t first = pattern[0];
  if (first == 0) return text;
  for (; *text; ++text) {
    if (*text != first) continue;
    // No length check is needed: the text's terminator differs from any pattern unit still to be
    // matched, which ends the loop.
    const wchar_t* t = text + 1;
    const wchar_t* p = pattern + 1;
    while (*p && *t == *p) ++t, ++p;
    if (*p == 0) return text;
  }
  return nullptr;
}

bool PointsInto(const wchar_t* p, const QZ_TextData* d) {
  if (!p || !d) return false;
  const wchar_t* begin = reinterpret_cast<const wchar_t*>(d + 1);
  // Capacity does not count the terminator, so begin + capacity is still inside the block and the
  // end is inclusive.
  return p >= begin && p <= begin + d->capacity;
}

}  // namespace

int QZ_WideLength(const wchar_t* s) { return Core::CLength(s); }

bool CQZ_WideText::operator==(const wchar_t* s) const {
  return Equal(CQZ_WideSpan{s, Core::CLength(s)});
}

bool operator==(CQZ_WideSpan span, const CQZ_WideText& text) { return text == span; }
bool operator==(const wchar_t* s, const CQZ_WideText& text) { return text == s; }
bool operator!=(CQZ_WideSpan span, const CQZ_WideText& text) { return text != span; }
bool operator!=(const wchar_t* s, const CQZ_WideText& text) { return text != s; }

// Goes by stored lengths, so embedded zero units count. After a common prefix the shorter text
// comes first: ab against abc gives -1.
int CQZ_WideText::Compare(const CQZ_WideText& other) const {
  const int32_t a = GetLength(), b = other.GetLength();
  const wchar_t* x = GetString();
  const wchar_t* y = other.GetString();
  for (int32_t i = 0; i < a && i < b; ++i) {
    if (x[i] != y[i]) return static_cast<uint16_t>(x[i]) < static_cast<uint16_t>(y[i]) ? -1 : 1;
  }
  return a < b ? -1 : (a > b ? 1 : 0);
}

int CQZ_WideText::Compare(const wchar_t* s) const {
  // wchar_t is unsigned 16-bit here, so wcscmp orders by unsigned units.
  return Sign(wcscmp(GetString(), s ? s : L""));
}

int CQZ_WideText::CompareNoCase(const wchar_t* s) const {
  if (!m_data) return Compare(s);
  return _wcsicmp(GetString(), s ? s : L"");
}

// An empty text never matches, not even for an empty pattern; otherwise an empty pattern is found
// at start itself, which may equal the length.
int CQZ_WideText::Find(const wchar_t* pattern, int start) const {
  const int32_t length = GetLength();
  if (length == 0 || !pattern || start > length) return -1;
  if (start < 0) start = 0;
  const wchar_t* found = FindCText(GetString() + start, pattern);
  return found ? static_cast<int>(found - GetString()) : -1;
}

int CQZ_WideText::Find(wchar_t c, int start) const {
  const int32_t length = GetLength();
  if (start >= length) return -1;
  if (start < 0) start = 0;
  const wchar_t* found = wcschr(GetString() + start, c);
  return found ? static_cast<int>(found - GetString()) : -1;
}

int CQZ_WideText::Replace(const wchar_t* oldText, const wchar_t* newText) {
  const int32_t length = GetLength();
  if (length == 0 || !oldText) return 0;
  const int32_t oldLength = Core::CLength(oldText);
  if (oldLength == 0) return 0;
  const int32_t newLength = Core::CLength(newText);

  const wchar_t* chars = GetString();
  const wchar_t* end = chars + length;
  qz_text::MatchList matches;
  for (const wchar_t* p = FindCText(chars, oldText); p && p < end; p = FindCText(p, oldText)) {
    if (!matches.Add(static_cast<int32_t>(p - chars))) return 0;
    // Matches do not overlap: aa is found once in aaa.
    p += oldLength;
    if (p >= end) break;
  }
  const int32_t count = matches.Count();
  if (count == 0) return 0;
  // For a-b-c with - replaced by --, this is 5 + 1 * 2 = 7.
  const int64_t resultLength = length + static_cast<int64_t>(newLength - oldLength) * count;
  if (resultLength > INT32_MAX) return 0;

  // Patterns inside the text's own block would move under the edits below.
  CQZ_WideText oldCopy, newCopy;
  if (PointsInto(oldText, m_data)) {
    oldCopy = CQZ_WideSpan{oldText, oldLength};
    // The pattern is known to have units, so an empty copy means it could not be allocated; the
    // text is still unchanged then.
    if (oldCopy.IsEmpty()) return 0;
    oldText = oldCopy.GetString();
  }
  if (newLength > 0 && PointsInto(newText, m_data)) {
    newCopy = CQZ_WideSpan{newText, newLength};
    if (newCopy.IsEmpty()) return 0;
    newText = newCopy.GetString();
  }

  // The edits below write into the block itself, so one that other texts share is exchanged first
  // even if it is large enough.
  if (m_data->refs > 1 || m_data->capacity < resultLength) {
    if (!Core::Reallocate(m_data, static_cast<int32_t>(resultLength))) return 0;
  }
  // One pass, in place: a growing text is first moved to the end of the
  // room it will fill, so the write position never overtakes the read one.
  wchar_t* out = Core::Chars(m_data);
  // In the a-b-c example shift is 2: reading starts 2 units ahead of writing and each match uses
  // up 1 of them, so the lead falls to 1, then 0, and never below. A result that is no longer than
  // the text needs no move, as the lead starts at 0 and cannot shrink.
  const int32_t shift = static_cast<int32_t>(resultLength - length);
  const wchar_t* read = out;
  if (shift > 0) {
    wmemmove(out + shift, out, length + 1);
    read = out + shift;
  }
  const wchar_t* readEnd = read + length;
  wchar_t* write = out;
  const wchar_t* const base = read;
  for (int32_t done = 0; done < count; ++done) {
    const wchar_t* match = base + matches[done];
    wmemmove(write, read, match - read);
    write += match - read;
    if (newLength) wmemcpy(write, newText, newLength);
    write += newLength;
    read = match + oldLength;
  }
  wmemmove(write, read, readEnd - read);
  m_data->length = static_cast<int32_t>(resultLength);
  out[resultLength] = 0;
  return count;
}

void CQZ_WideText::Reserve(int capacity) {
  if (!m_data) {
    if (capacity > 0) m_data = Core::NewBlock(capacity);
    return;
  }
  if (m_data->refs > 1 || m_data->capacity < capacity) Core::Reallocate(m_data, capacity);
}

void CQZ_WideText::TrimLeft(const wchar_t* set) {
  if (set && *set) TrimLeftWhere(InCSet{set});
}

void CQZ_WideText::TrimRight(const wchar_t* set) {
  if (set && *set) TrimRightWhere(InCSet{set});
}

// A zero c makes an empty set, which trims nothing.
void CQZ_WideText::TrimLeft(wchar_t c) {
  const wchar_t set[2] = {c, 0};
  TrimLeft(set);
}

void CQZ_WideText::TrimRight(wchar_t c) {
  const wchar_t set[2] = {c, 0};
  TrimRight(set);
}

void CQZ_WideText::TrimLeft() { TrimLeft(kWhiteSpace); }
void CQZ_WideText::TrimRight() { TrimRight(kWhiteSpace); }

// Embedded zero units are kept. An empty text with terminator still gives 2 bytes.
CQZ_ByteText CQZ_WideText::ToUTF16Bytes(bool withTerminator) const {
  const int64_t bytes = 2 * static_cast<int64_t>(GetLength()) + (withTerminator ? 2 : 0);
  if (bytes == 0 || bytes > INT32_MAX) return CQZ_ByteText();
  // GetString() is followed by its zero unit, which supplies the terminator.
  return CQZ_ByteText(reinterpret_cast<const uint8_t*>(GetString()), static_cast<int>(bytes));
}

CQZ_WideText CQZ_WideText::FromUTF16Bytes(const wchar_t* units, int byteCount) {
  CQZ_WideText result;
  if (!units || byteCount <= 0) return result;
  // An odd last byte is dropped: 7 bytes hold 3 units.
  const int limit = byteCount / 2;
  int n = 0;
  while (n < limit && units[n] != 0) ++n;
  result = CQZ_WideSpan{units, n};
  return result;
}

CQZ_WideText CQZ_WideText::FromUTF16BE(const uint16_t* units, int count) {
  CQZ_WideText result;
  if (!units || count == 0) return result;
  if (count < 0) {
    count = 0;
    while (units[count] != 0 && count < INT32_MAX) ++count;
    if (count == 0) return result;
  }
  wchar_t* out = result.GetBuffer(count);
  if (!out) return result;
  // The inner cast drops the bits that the left shift pushes above 16: 0x4142 gives 0x41 |
  // 0x414200, cut to 0x4241.
  for (int i = 0; i < count; ++i)
    out[i] = static_cast<wchar_t>(static_cast<uint16_t>((units[i] >> 8) | (units[i] << 8)));
  result.ReleaseBuffer(count);
  return result;
}

// ---- CQZ_AllocWideText ----

int CQZ_AllocWideText::Copy(CQZ_WideSpan span, QZ_Allocator* allocator) {
  if (!span.data || span.length < 1) {
    Free(allocator);
    return 0;
  }
  const size_t bytes = (static_cast<size_t>(span.length) + 1) * 2;
  wchar_t* copy = static_cast<wchar_t*>(allocator ? QZ_AllocatorAlloc(allocator, bytes)
                                                  : QZMem_Alloc(span.length + 1u, 2, 0));
  // A failed allocation leaves the old text in place, though the result is 0 as for an empty span,
  // which frees it.
  if (!copy) return 0;
  wmemcpy(copy, span.data, span.length);
  copy[span.length] = 0;
  Free(allocator);  // only now: the span may have been this text's own units
  data = copy;
  length = span.length;
  return length;
}

void CQZ_AllocWideText::Free(QZ_Allocator* allocator) {
  if (data) QZ_AllocatorFree(allocator, data);
  data = nullptr;
  length = 0;
}

// Shortens the text within its block, so no allocator is needed.
void CQZ_AllocWideText::TrimRight(const wchar_t* set) {
  if (!data || length == 0 || !set || !*set) return;
  const InCSet inSet{set};
  int32_t end = length;
  while (end > 0 && inSet(data[end - 1])) --end;
  data[end] = 0;
  length = end;
}
