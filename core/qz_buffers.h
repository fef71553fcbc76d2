// The growable byte buffer and the two text builders over it.
//
// Classes in this file:
//   CQZ_ByteBuffer       growable byte vector with its own allocator
//   CQZ_ByteTextBuilder  a byte buffer that appends bytes, spans and numbers as text
//   CQZ_WideTextBuilder  a byte buffer holding UTF-16 units (size counts bytes)
//
// Invariants:
// - 0 <= size <= capacity <= INT32_MAX; data is null exactly when capacity is
//   0 (except after Adopt of a null block).
// - The buffer owns data and gives it back through its allocator's Free, or
//   QZMem_Free when it has none (null = the global memory manager). It cannot
//   be copied; MoveFrom hands the storage over.
// - The fields may be read freely; change them only through the operations.
// - No operation throws. A failing operation reports false (or does nothing)
//   and leaves content, size and capacity as they were; sizes that would pass
//   INT32_MAX fail the same way.
// - Bytes the buffer adds without a source (a null source, an insertion gap)
//   are zero. A source may lie inside the buffer's own storage.
// - The builders have exactly the buffer's fields; their appenders ignore a
//   failure (nothing is appended) and return the builder so calls chain.
#ifndef QZ_BUFFERS_H
#define QZ_BUFFERS_H

#include <cstdint>

#include "qz_memory.h"
#include "qz_texts.h"

class CQZ_ByteBuffer : public CQZ_Object {
 public:
  explicit CQZ_ByteBuffer(QZ_Allocator* allocator = nullptr)
      : allocator(allocator), growStep(0), data(nullptr), size(0), capacity(0) {}
  // n bytes at once (size = capacity = n, contents zero); empty when the
  // allocation fails or n is not above 0.
  CQZ_ByteBuffer(int n, QZ_Allocator* allocator);
  ~CQZ_ByteBuffer();
  CQZ_ByteBuffer(const CQZ_ByteBuffer&) = delete;
  CQZ_ByteBuffer& operator=(const CQZ_ByteBuffer&) = delete;

  // capacity >= size + extra, growing to a multiple of the step (growStep,
  // or a quarter of the capacity and at least 128 when growStep is 0).
  bool Reserve(int extra);
  // growStep = step, then room for total bytes.
  bool PresetCapacity(int total, int step);
  // n bytes from p at the end (zeros for a null p).
  bool AppendBytes(const void* p, int n);
  bool AppendRepeated(uint8_t byte, int n);
  // n bytes from p at pos (0 <= pos <= size), the rest moved up; a null p
  // leaves a zero gap.
  bool InsertBytes(int pos, const void* p, int n);
  // Only when start >= 0, n >= 0 and start + n <= size; otherwise nothing.
  void RemoveRange(int start, int n);
  // n bytes from p replace the content; n 0 empties but keeps the storage.
  bool Assign(const void* p, int n);
  void Clear() { size = 0; }
  // Frees the storage, then takes block (from this buffer's allocator) with
  // size = capacity = n.
  void Adopt(void* block, int n);
  // Forgets the storage without freeing it.
  void Disown();
  // Adopt of other's data and size, then other.Disown().
  void MoveFrom(CQZ_ByteBuffer& other);

  QZ_Allocator* allocator;
  int32_t growStep;  // 0: automatic
  uint8_t* data;
  int32_t size;
  int32_t capacity;

 protected:
  // Room for n more bytes, written directly at data + size; null on failure.
  uint8_t* Grow(int n);
};

class CQZ_ByteTextBuilder : public CQZ_ByteBuffer {
 public:
  using CQZ_ByteBuffer::CQZ_ByteBuffer;

  CQZ_ByteTextBuilder& operator<<(const CQZ_ByteTextBuilder& other);
  CQZ_ByteTextBuilder& operator<<(CQZ_ByteSpan span);
  CQZ_ByteTextBuilder& operator<<(int32_t value);   // signed decimal
  CQZ_ByteTextBuilder& operator<<(uint32_t value);  // unsigned decimal
  CQZ_ByteTextBuilder& operator<<(int64_t value);   // QZ_Int64ToText
  CQZ_ByteTextBuilder& operator<<(double value);    // as a float, QZ_FloatToText
  CQZ_ByteTextBuilder& AppendInt(int32_t value) { return *this << value; }
  CQZ_ByteTextBuilder& operator=(CQZ_ByteSpan span);

  CQZ_ByteSpan GetSpan() const {
    return CQZ_ByteSpan{reinterpret_cast<const char*>(data), size};
  }
  // Copies the bytes into text, using the builder's allocator.
  void CopyTo(CQZ_AllocByteText& text) const;
};

class CQZ_WideTextBuilder : public CQZ_ByteBuffer {
 public:
  using CQZ_ByteBuffer::CQZ_ByteBuffer;

  CQZ_WideTextBuilder& operator<<(const CQZ_WideTextBuilder& other);
  CQZ_WideTextBuilder& operator<<(const CQZ_WideText& text);
  CQZ_WideTextBuilder& operator<<(const wchar_t* s);  // up to the terminator
  CQZ_WideTextBuilder& operator<<(int32_t value);     // signed decimal, widened
  CQZ_WideTextBuilder& operator<<(double value);      // float text, widened
  CQZ_WideTextBuilder& AppendView(CQZ_WideSpan span);
  bool AppendChar(wchar_t unit);
  CQZ_WideTextBuilder& operator=(CQZ_WideSpan span);

  CQZ_WideSpan GetSpan() const {
    return CQZ_WideSpan{reinterpret_cast<const wchar_t*>(data), size / 2};
  }
  void CopyTo(CQZ_AllocWideText& text) const;

 private:
  // The bytes of an ASCII number text, widened in place of a Reserve.
  void AppendWidened(const char* text, int length);
};

#endif  // QZ_BUFFERS_H
