// Internal to the text sources: the block management that the byte and the
// wide text share (allocation, copy on write, appending, direct buffer
// access). Not part of the library's interface.
//
// Classes in this file:
//   qz_text::Core<Char>  block operations on a QZ_TextData* slot
//
// Rules kept here for both text types:
// - A block holds capacity + 1 characters; chars[length] is always 0.
// - Lengths and capacities stay within 0..INT32_MAX; a request beyond fails
//   like an allocation failure.
// - A failed allocation leaves the slot as it was (old content kept).
// - Copies between two blocks go through QZ_CopyBytes (the vector copy);
//   moves within one block, whose ranges may overlap, stay memmove.
#ifndef QZ_TEXTCORE_H
#define QZ_TEXTCORE_H

#include <climits>
#include <cstdint>
#include <cstring>

#include "qz_cpu.h"
#include "qz_memory.h"
#include "qz_texts.h"

namespace qz_text {

// Growth of a block that must be replaced to take n more characters; the two
// text types grow differently. old length L, old capacity, L + n <= INT32_MAX.
int32_t GrowByteCapacity(int32_t length, int32_t capacity, int32_t n);
int32_t GrowWideCapacity(int32_t length, int32_t capacity, int32_t n);

template <class Char>
struct Core {
  static Char* Chars(QZ_TextData* d) { return reinterpret_cast<Char*>(d + 1); }

  // Copy of n characters between two different blocks (never overlapping).
  static void CopyChars(Char* to, const Char* from, int32_t n) {
    QZ_CopyBytes(to, from, static_cast<size_t>(n) * sizeof(Char));
  }

  // Bytes of a block of that capacity: byte: capacity + 13, wide:
  // 2 * capacity + 14.
  static size_t BlockBytes(int32_t capacity) {
    return sizeof(QZ_TextData) + (static_cast<size_t>(capacity) + 1) * sizeof(Char);
  }

  static int32_t Grow(int32_t length, int32_t capacity, int32_t n) {
    if (sizeof(Char) == 1) return GrowByteCapacity(length, capacity, n);
    return GrowWideCapacity(length, capacity, n);
  }

  // A new exclusive block of length 0; null on failure or a capacity outside
  // 0..INT32_MAX.
  static QZ_TextData* NewBlock(int64_t capacity) {
    if (capacity < 0 || capacity > INT32_MAX) return nullptr;
    void* p = QZMem_AllocBytes(BlockBytes(static_cast<int32_t>(capacity)), 0);
    if (!p) return nullptr;
    QZ_TextData* d = static_cast<QZ_TextData*>(p);
    d->refs = 1;
    d->length = 0;
    d->capacity = static_cast<int32_t>(capacity);
    Chars(d)[0] = 0;
    return d;
  }

  // The length of a C text; a null text, or one longer than INT32_MAX, counts
  // as empty.
  static int32_t CLength(const Char* s) {
    if (!s) return 0;
    const Char* e = s;
    while (*e) ++e;
    return e - s > INT32_MAX ? 0 : static_cast<int32_t>(e - s);
  }

  static void SetLength(QZ_TextData* d, int32_t length) {
    d->length = length;
    Chars(d)[length] = 0;
  }

  // A block of capacity n holding a copy of n characters (n > 0).
  static QZ_TextData* NewCopy(const Char* s, int32_t n) {
    QZ_TextData* d = NewBlock(n);
    if (!d) return nullptr;
    CopyChars(Chars(d), s, n);
    SetLength(d, n);
    return d;
  }

  // A copy of n characters, or null when there are none (or s is null).
  static QZ_TextData* CopyOrNull(const Char* s, int32_t n) {
    return s && n > 0 ? NewCopy(s, n) : nullptr;
  }

  // refs - 1; the block is freed when that leaves less than 1 (a locked block
  // has refs -1 and a single holder).
  static void Release(QZ_TextData*& d) {
    if (!d) return;
    if (d->refs <= 1)
      QZMem_Free(d, 0);
    else
      --d->refs;
    d = nullptr;
  }

  static void Share(QZ_TextData*& d, QZ_TextData* src) {
    if (!src) {
      d = nullptr;
    } else if (src->refs < 0) {  // locked: never shared
      d = src->length > 0 ? NewCopy(Chars(src), src->length) : nullptr;
    } else {
      ++src->refs;
      d = src;
    }
  }

  static void Assign(QZ_TextData*& d, QZ_TextData* src) {
    if (d == src) return;
    if (!src || src->length == 0) {
      Release(d);
      return;
    }
    if (src->refs < 0 || (d && d->refs < 0)) {
      AssignCopy(d, src->length, Chars(src));
      return;
    }
    Release(d);
    ++src->refs;
    d = src;
  }

  // The slot becomes n characters (n > 0) copied from s, which may point into
  // the slot's own block. The block is kept when it is not shared and large
  // enough (a locked block then stays locked).
  static bool AssignCopy(QZ_TextData*& d, int32_t n, const Char* s) {
    if (d && d->refs <= 1 && d->capacity >= n) {
      std::memmove(Chars(d), s, n * sizeof(Char));
      SetLength(d, n);
      return true;
    }
    QZ_TextData* nd = NewCopy(s, n);
    if (!nd) return false;
    Release(d);
    d = nd;
    return true;
  }

  // Whether s points into d's block (header and characters).
  static bool InBlock(const QZ_TextData* d, const Char* s) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(s), first = reinterpret_cast<uintptr_t>(d);
    return at >= first && at - first < BlockBytes(d->capacity);
  }

  // The exclusive block d resized by the manager's Realloc to the capacity
  // (at least its own), characters kept; null on failure with d unchanged.
  static QZ_TextData* Resize(QZ_TextData* d, int32_t capacity) {
    QZ_TextData* nd = static_cast<QZ_TextData*>(QZMem_ReallocBytes(d, BlockBytes(capacity), 0));
    if (nd) nd->capacity = capacity;
    return nd;
  }

  // Appends n characters (n > 0); s may point into the slot's own block.
  static bool ConcatInPlace(QZ_TextData*& d, int32_t n, const Char* s) {
    if (!d) {
      d = NewCopy(s, n);
      return d != nullptr;
    }
    const int32_t length = d->length;
    if (n > INT32_MAX - length) return false;
    if (d->refs <= 1 && d->capacity - length >= n) {
      std::memmove(Chars(d) + length, s, n * sizeof(Char));
      SetLength(d, length + n);
      return true;
    }
    const int32_t capacity = Grow(length, d->capacity, n);
    if (d->refs == 1 && !InBlock(d, s) && QZMem_GetMgr()->system->Realloc) {
      // A block of its own grows through the heap's Realloc, which can
      // extend it in place. A locked block moves to a new block, a span from
      // the block itself must stay readable until it is copied, and a
      // manager table without Realloc gets the copy below.
      QZ_TextData* nd = Resize(d, capacity);
      if (!nd) return false;
      CopyChars(Chars(nd) + length, s, n);
      SetLength(nd, length + n);
      d = nd;
      return true;
    }
    QZ_TextData* nd = NewBlock(capacity);
    if (!nd) return false;
    CopyChars(Chars(nd), Chars(d), length);
    CopyChars(Chars(nd) + length, s, n);
    SetLength(nd, length + n);
    Release(d);  // only now: s may have pointed into it
    d = nd;
    return true;
  }

  // Gives a shared block's holder a copy of its own (capacity = length).
  static bool CopyBeforeWrite(QZ_TextData*& d) {
    if (!d || d->refs < 2) return true;
    QZ_TextData* nd = NewBlock(d->length);
    if (!nd) return false;
    CopyChars(Chars(nd), Chars(d), d->length);
    SetLength(nd, d->length);
    --d->refs;
    d = nd;
    return true;
  }

  // A new exclusive block of capacity max(minCapacity, length) with the same
  // characters replaces the slot's block.
  static bool Reallocate(QZ_TextData*& d, int32_t minCapacity) {
    const int32_t length = d->length;
    QZ_TextData* nd = NewBlock(minCapacity > length ? minCapacity : length);
    if (!nd) return false;
    CopyChars(Chars(nd), Chars(d), length + 1);
    nd->length = length;
    Release(d);
    d = nd;
    return true;
  }

  static Char* GetBuffer(QZ_TextData*& d, int32_t minCapacity) {
    if (minCapacity < 0) minCapacity = 0;
    if (!d) {
      if (minCapacity == 0) return nullptr;
      d = NewBlock(minCapacity);
      return d ? Chars(d) : nullptr;
    }
    if (d->refs > 1 || d->capacity < minCapacity) {
      if (!Reallocate(d, minCapacity)) return nullptr;
    }
    return Chars(d);
  }

  static void ReleaseBuffer(QZ_TextData*& d, int32_t newLength) {
    if (!d || !CopyBeforeWrite(d)) return;
    if (newLength == -1) {
      const Char* c = Chars(d);
      int32_t n = 0;
      while (n < d->capacity && c[n] != 0) ++n;
      newLength = n;
    } else if (newLength <= 0) {  // 0, and below -1 clamped to 0
      Release(d);
      return;
    } else if (newLength > d->capacity) {
      newLength = d->capacity;
    }
    SetLength(d, newLength);
  }

  static Char* LockBuffer(QZ_TextData*& d) {
    if (!d) return nullptr;
    Char* p = GetBuffer(d, 0);
    if (!p) return nullptr;
    d->refs = -1;
    return p;
  }
};

// The positions of a Replace's matches, found in one search pass and read
// back by the copy pass: the first ones on the stack, more on the heap.
class MatchList {
 public:
  MatchList() : m_at(m_local), m_count(0), m_capacity(kLocal) {}
  ~MatchList() {
    if (m_at != m_local) QZMem_Free(m_at, 0);
  }
  MatchList(const MatchList&) = delete;
  MatchList& operator=(const MatchList&) = delete;

  // False when the list cannot grow.
  bool Add(int32_t position) {
    if (m_count == m_capacity && !Grow()) return false;
    m_at[m_count++] = position;
    return true;
  }
  int32_t Count() const { return m_count; }
  int32_t operator[](int32_t i) const { return m_at[i]; }

 private:
  static constexpr int32_t kLocal = 512;
  bool Grow() {
    if (m_capacity > INT32_MAX / 2) return false;
    const int32_t capacity = m_capacity * 2;
    void* p = QZMem_Alloc(static_cast<size_t>(capacity), sizeof(int32_t), 0);
    if (!p) return false;
    std::memcpy(p, m_at, static_cast<size_t>(m_count) * sizeof(int32_t));
    if (m_at != m_local) QZMem_Free(m_at, 0);
    m_at = static_cast<int32_t*>(p);
    m_capacity = capacity;
    return true;
  }

  int32_t* m_at;
  int32_t m_count;
  int32_t m_capacity;
  int32_t m_local[kLocal];
};

template <class Derived, class Char, class Span>
template <class InSet>
void TextBase<Derived, Char, Span>::TrimLeftWhere(InSet inSet) {
  const int32_t length = GetLength();
  const Char* chars = GetString();
  int32_t run = 0;
  while (run < length && inSet(chars[run])) ++run;
  if (run == 0 || !CopyBeforeWrite()) return;
  Char* out = Core<Char>::Chars(m_data);
  std::memmove(out, out + run, (length - run + 1) * sizeof(Char));
  m_data->length = length - run;
}

template <class Derived, class Char, class Span>
template <class InSet>
void TextBase<Derived, Char, Span>::TrimRightWhere(InSet inSet) {
  const int32_t length = GetLength();
  const Char* chars = GetString();
  int32_t end = length;
  while (end > 0 && inSet(chars[end - 1])) --end;
  if (end == length || !CopyBeforeWrite()) return;
  Core<Char>::SetLength(m_data, end);
}

}  // namespace qz_text

#endif  // QZ_TEXTCORE_H
