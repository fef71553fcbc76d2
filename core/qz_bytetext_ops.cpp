// CQZ_ByteText beyond its core: comparison, search, Replace, trimming,
// capacity, file loading, big-endian words, and CQZ_AllocByteText.
#include <cstdio>
#include <cstring>

#include "qz_memory.h"
#include "qz_textcore.h"
#include "qz_texts.h"

using Core = qz_text::Core<char>;

namespace {

// Searches, compares, edits and loads byte texts. Comparison, search, replacement and trimming
// measure their spans with SpanLength, which turns a null or negative span into length 0. Replace
// and Assign finish a new block before they release the old one, so a failed allocation leaves the
// text as it was, and source spans may point into the text itself.
const char kWhiteSpace[] = "\t\n\v\f\r ";

int32_t SpanLength(CQZ_ByteSpan s) { return s.data && s.length > 0 ? s.length : 0; }

// The predicate handed to TrimLeftWhere and TrimRightWhere. It does not check set itself, so the
// callers build it only for a span with SpanLength above 0.
struct InByteSet {
  CQZ_ByteSpan set;
  bool operator()(char c) const { return std::memchr(set.data, c, set.length) != nullptr; }
};

char FoldAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

}  // namespace

const char* QZ_MemFind(const char* data, int dataLength, const char* pattern, int patternLength) {
  if (!data || !pattern || patternLength <= 0 || patternLength > dataLength) return nullptr;
  const char* last = data + (dataLength - patternLength);
  const char first = pattern[0];
  for (const char* p = data; p <= last; ++p) {
    // Jumps to the next place where the first pattern byte occurs. The search covers start
    // positions only: 10 bytes of data and a pattern of 3 leave 8 of them, so the memcmp below
    // cannot run past the end.
    p = static_cast<const char*>(std::memchr(p, first, last - p + 1));
    if (!p) return nullptr;
    if (std::memcmp(p + 1, pattern + 1, patternLength - 1) == 0) return p;
  }
  return nullptr;
}

// Fewer than four bytes before the end still fill the value from the top: the last two bytes 12 34
// give 0x12340000.
uint32_t CQZ_ByteSpan::GetUInt32BE(int index) const {
  if (!data || index < 0 || index >= length) return 0;
  const int available = length - index < 4 ? length - index : 4;
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) {
    value <<= 8;
    // The cast keeps a byte of 0x80 or more from being sign-extended, which would set all the
    // higher bits.
    if (i < available) value |= static_cast<uint8_t>(data[index + i]);
  }
  return value;
}

int CQZ_ByteText::Compare(CQZ_ByteSpan span) const {
  const int32_t a = GetLength(), b = SpanLength(span);
  const int32_t common = a < b ? a : b;
  // With no common bytes span.data may be null, so memcmp is skipped and the lengths alone decide:
  // a text that is a prefix of the other sorts first.
  const int c = common ? std::memcmp(GetString(), span.data, common) : 0;  // unsigned bytes
  if (c != 0) return c < 0 ? -1 : 1;
  return a < b ? -1 : (a > b ? 1 : 0);
}

bool CQZ_ByteText::EqualNoCase(CQZ_ByteSpan span) const {
  const int32_t n = SpanLength(span);
  if (GetLength() != n) return false;
  const char* s = GetString();
  for (int32_t i = 0; i < n; ++i) {
    // Only A to Z are folded; bytes outside ASCII have to match exactly.
    if (s[i] != span.data[i] && FoldAscii(s[i]) != FoldAscii(span.data[i])) return false;
  }
  return true;
}

int CQZ_ByteText::Find(CQZ_ByteSpan pattern, int start) const {
  const int32_t length = GetLength();
  if (length == 0 || start > length) return -1;
  if (start < 0) start = 0;
  const char* found =
      QZ_MemFind(GetString() + start, length - start, pattern.data, SpanLength(pattern));
  return found ? static_cast<int>(found - GetString()) : -1;
}

int CQZ_ByteText::Find(char c, int start) const {
  if (start >= GetLength()) return -1;
  if (start < 0) start = 0;
  const char* found = std::strchr(GetString() + start, c);
  return found ? static_cast<int>(found - GetString()) : -1;
}

int CQZ_ByteText::ReverseFind(char c) const {
  const char* s = GetString();
  for (int32_t i = GetLength() - 1; i >= 0; --i)
    if (s[i] == c) return i;
  return -1;
}

int CQZ_ByteText::Replace(CQZ_ByteSpan oldSpan, CQZ_ByteSpan newSpan) {
  const int32_t length = GetLength();
  const int32_t oldLength = SpanLength(oldSpan);
  const int32_t newLength = SpanLength(newSpan);
  if (length == 0 || oldLength == 0) return 0;
  const char* chars = GetString();
  const char* end = chars + length;
  qz_text::MatchList matches;
  for (const char* p = QZ_MemFind(chars, length, oldSpan.data, oldLength); p;
       p = QZ_MemFind(p, static_cast<int>(end - p), oldSpan.data, oldLength)) {
    // Nothing has been changed yet, so giving up here leaves the text whole and reports no
    // replacements.
    if (!matches.Add(static_cast<int32_t>(p - chars))) return 0;
    // Continuing behind the match keeps matches from overlapping: "aa" is found once in "aaa".
    p += oldLength;
  }
  const int32_t count = matches.Count();
  if (count == 0) return 0;
  // Computed in 64 bits because many matches with a longer replacement can exceed INT32_MAX. Two
  // matches of 1 byte replaced by 3 bytes turn length 10 into 14.
  const int64_t resultLength = length + static_cast<int64_t>(newLength - oldLength) * count;
  if (resultLength > INT32_MAX) return 0;
  if (resultLength == 0) {
    Empty();
    return count;
  }
  QZ_TextData* nd = Core::NewBlock(resultLength);
  if (!nd) return 0;
  char* out = Core::Chars(nd);
  const char* from = chars;
  // Each round copies the untouched bytes before a match and then the replacement; from ends up
  // behind the last match, so the tail is copied after the loop.
  for (int32_t i = 0; i < count; ++i) {
    const char* match = chars + matches[i];
    QZ_CopyBytes(out, from, match - from);
    out += match - from;
    QZ_CopyBytes(out, newSpan.data, newLength);
    out += newLength;
    from = match + oldLength;
  }
  QZ_CopyBytes(out, from, end - from);
  Core::SetLength(nd, static_cast<int32_t>(resultLength));
  Core::Release(m_data);  // its other sharers go on using it; the spans may lie in it
  m_data = nd;
  return count;
}

void CQZ_ByteText::TrimLeft(CQZ_ByteSpan set) {
  if (SpanLength(set) > 0) TrimLeftWhere(InByteSet{set});
}

void CQZ_ByteText::TrimRight(CQZ_ByteSpan set) {
  if (SpanLength(set) > 0) TrimRightWhere(InByteSet{set});
}

void CQZ_ByteText::TrimLeft(char c) { TrimLeft(CQZ_ByteSpan{&c, 1}); }
void CQZ_ByteText::TrimRight(char c) { TrimRight(CQZ_ByteSpan{&c, 1}); }
void CQZ_ByteText::TrimLeft() { TrimLeft(CQZ_ByteSpan{kWhiteSpace, 6}); }
void CQZ_ByteText::TrimRight() { TrimRight(CQZ_ByteSpan{kWhiteSpace, 6}); }

void CQZ_ByteText::Preallocate(int capacity) {
  const int length = GetLength();
  // The length read before GetBuffer is handed back, so reserving room does not change the length
  // of the text.
  if (GetBuffer(capacity)) ReleaseBuffer(length);
}

void CQZ_ByteText::Assign(const void* bytes, int len) {
  if (!bytes || len <= 0) {
    Empty();
    return;
  }
  // Copied before the release because bytes may lie in this text's own block.
  QZ_TextData* nd = Core::NewCopy(static_cast<const char*>(bytes), len);
  if (!nd) return;
  Core::Release(m_data);
  m_data = nd;
}

CQZ_ByteText CQZ_ByteText::LoadFromFile(CQZ_ByteSpan path) {
  CQZ_ByteText result;
  // A span need not end in a zero byte, but fopen needs a C string, hence the copy.
  const CQZ_ByteText name(path);
  if (name.IsEmpty()) return result;
  FILE* f = std::fopen(name.GetString(), "rb");
  if (!f) return result;
  int64_t size = -1;
  if (_fseeki64(f, 0, SEEK_END) == 0) size = _ftelli64(f);
  // A failed seek or tell leaves size negative; that, an empty file and one above INT32_MAX bytes
  // all give an empty text.
  if (size > 0 && size <= INT32_MAX && _fseeki64(f, 0, SEEK_SET) == 0) {
    char* buffer = result.GetBuffer(static_cast<int>(size));
    if (buffer) {
      // A short read is accepted: the text then holds just the bytes that arrived.
      const size_t read = std::fread(buffer, 1, static_cast<size_t>(size), f);
      if (read > 0)
        result.ReleaseBuffer(static_cast<int>(read));
      else
        result.Empty();
    }
  }
  std::fclose(f);
  return result;
}

// ---- CQZ_AllocByteText ----

char* CQZ_AllocByteText::Alloc(int len, QZ_Allocator* allocator) {
  if (len < 0) return nullptr;
  // The extra byte is room for the terminator, which Copy writes after the data.
  const size_t bytes = static_cast<size_t>(len) + 1;
  char* block = static_cast<char*>(allocator ? QZ_AllocatorAlloc(allocator, bytes)
                                             : QZMem_Alloc(bytes, 1, 0));
  if (!block) return nullptr;
  // The old block goes only after the new one exists, so a failed Alloc keeps the former contents.
  Free(allocator);
  data = block;
  length = len;
  return data;
}

int CQZ_AllocByteText::Copy(CQZ_ByteSpan span, QZ_Allocator* allocator) {
  if (SpanLength(span) == 0) {
    Free(allocator);
    return 0;
  }
  CQZ_AllocByteText copy;
  // A return of 0 here leaves the old text in place, whereas 0 for an empty span means it was
  // freed.
  if (!copy.Alloc(span.length, allocator)) return 0;
  std::memcpy(copy.data, span.data, span.length);
  copy.data[span.length] = 0;
  Free(allocator);  // only now: the span may have been this text's own bytes
  *this = copy;
  return length;
}

void CQZ_AllocByteText::Free(QZ_Allocator* allocator) {
  // The allocator is passed in on each call, so it has to be the one data was allocated from.
  if (data) QZ_AllocatorFree(allocator, data);
  data = nullptr;
  length = 0;
}
