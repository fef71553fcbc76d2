// The growable byte buffer and the text builders.
#include "qz_buffers.h"

#include <climits>
#include <cstring>

#include "qz_format.h"
#include "qz_system.h"

namespace {

// Keeps bytes in one growing block taken from the buffer's allocator, or from the global memory
// manager when that is null. Growth goes through Reserve, which alone reallocates; appends pass
// through InsertBytes, or through Grow when the caller fills the new bytes itself. The text
// builders turn numbers and spans into bytes and hand them to these same operations. A pointer
// into data is good only until the next call that may grow or replace the block.
void* AllocateBytes(QZ_Allocator* a, size_t n) {
  return a ? QZ_AllocatorAlloc(a, n) : QZMem_Alloc(n, 1, 0);
}

void* ReallocateBytes(QZ_Allocator* a, void* p, size_t n) {
  return a ? QZ_AllocatorRealloc(a, p, n) : QZMem_Realloc(p, n, 1, 0);
}

}  // namespace

// The delegated constructor has already set up an empty buffer, so both early returns leave a
// valid object.
CQZ_ByteBuffer::CQZ_ByteBuffer(int n, QZ_Allocator* allocator) : CQZ_ByteBuffer(allocator) {
  if (n <= 0) return;
  data = static_cast<uint8_t*>(AllocateBytes(allocator, static_cast<size_t>(n)));
  if (!data) return;
  std::memset(data, 0, n);
  size = capacity = n;
}

CQZ_ByteBuffer::~CQZ_ByteBuffer() { QZ_AllocatorFree(allocator, data); }

bool CQZ_ByteBuffer::Reserve(int extra) {
  const int64_t need = static_cast<int64_t>(size) + extra;
  if (need <= capacity) return true;
  if (need > INT32_MAX) return false;
  // With growStep 0 and a full buffer of 1000 bytes, one more byte gives step 250 and need 1001,
  // rounded up to 1250.
  int64_t step = growStep > 0 ? growStep : capacity / 4;
  if (step < 128 && growStep <= 0) step = 128;
  int64_t newCapacity = (need + step - 1) / step * step;
  // Rounding up may pass the limit although need does not, so the cut capacity still holds need.
  if (newCapacity > INT32_MAX) newCapacity = INT32_MAX;
  void* p = data ? ReallocateBytes(allocator, data, static_cast<size_t>(newCapacity))
                 : AllocateBytes(allocator, static_cast<size_t>(newCapacity));
  if (!p) return false;
  data = static_cast<uint8_t*>(p);
  capacity = static_cast<int32_t>(newCapacity);
  return true;
}

bool CQZ_ByteBuffer::PresetCapacity(int total, int step) {
  growStep = step;
  if (capacity >= total) return true;
  // Reserve counts from size, not from capacity, so the bytes already in use are subtracted.
  return Reserve(static_cast<int>(static_cast<int64_t>(total) - size));
}

// size already covers the n new bytes on return, and their content is undefined until the caller
// writes them. Grow(0) on a buffer without storage gives null.
uint8_t* CQZ_ByteBuffer::Grow(int n) {
  if (n < 0 || !Reserve(n) || !data) return nullptr;
  uint8_t* at = data + size;
  size += n;
  return at;
}

bool CQZ_ByteBuffer::AppendBytes(const void* p, int n) {
  // Answered here because InsertBytes reports false while there is no storage, even for zero
  // bytes.
  if (n == 0) return true;
  return InsertBytes(size, p, n);
}

bool CQZ_ByteBuffer::AppendRepeated(uint8_t byte, int n) {
  if (n == 0) return true;
  uint8_t* at = Grow(n);
  if (!at) return false;
  std::memset(at, byte, n);
  return true;
}

bool CQZ_ByteBuffer::InsertBytes(int pos, const void* p, int n) {
  if (pos < 0 || pos > size || n < 0) return false;
  // A source inside the storage is found again after a reallocation.
  const uint8_t* src = static_cast<const uint8_t*>(p);
  // Tested against the old block, before Reserve can move it; only the offset stays meaningful
  // afterwards.
  const bool inside = src && data && src >= data && src < data + capacity;
  const ptrdiff_t offset = inside ? src - data : 0;
  if (!Reserve(n) || !data) return false;
  if (inside) src = data + offset;
  std::memmove(data + pos + n, data + pos, size - pos);
  // Inserting "bc" of "abcd" at position 1 moves the tail to 3, so the source is now at 3 and the
  // result is "abcbcd". A source that starts below pos needs no shift even when it runs past pos:
  // it ends before pos + n, and the tail move writes only from there up.
  if (inside && src >= data + pos) src += n;  // moved up with the tail
  if (src)
    std::memmove(data + pos, src, n);
  else
    std::memset(data + pos, 0, n);
  size += n;
  return true;
}

void CQZ_ByteBuffer::RemoveRange(int start, int n) {
  // The sum is taken in 64 bits so that a large start and n cannot wrap and pass the test.
  if (!data || start < 0 || n < 0 || static_cast<int64_t>(start) + n > size) return;
  std::memmove(data + start, data + start + n, size - start - n);
  size -= n;
}

bool CQZ_ByteBuffer::Assign(const void* p, int n) {
  // Comes before the null test, so a null p with n = 0 empties the buffer instead of failing.
  if (n == 0) {
    size = 0;
    return true;
  }
  if (n < 0 || !p) return false;
  const uint8_t* src = static_cast<const uint8_t*>(p);
  const bool inside = data && src >= data && src < data + capacity;
  const ptrdiff_t offset = inside ? src - data : 0;
  // Asks for the difference because Reserve adds size: size 10 and n = 500 reserve 490 more. The
  // old bytes survive the growth, which a source inside the storage needs.
  if (capacity < n && !Reserve(static_cast<int>(static_cast<int64_t>(n) - size))) return false;
  if (inside) src = data + offset;
  std::memmove(data, src, n);
  size = n;
  return true;
}

void CQZ_ByteBuffer::Adopt(void* block, int n) {
  // The buffer already owns this block, so freeing it would leave data dangling; only the counts
  // change.
  if (block == data) {
    size = capacity = n;
    return;
  }
  QZ_AllocatorFree(allocator, data);
  data = static_cast<uint8_t*>(block);
  size = capacity = n;
}

void CQZ_ByteBuffer::Disown() {
  data = nullptr;
  size = capacity = 0;
}

void CQZ_ByteBuffer::MoveFrom(CQZ_ByteBuffer& other) {
  // Without this test Adopt would keep the block and Disown would then forget it, leaking the
  // storage.
  if (&other == this) return;
  // Allocators are not exchanged: the block will be freed through this buffer's allocator, so both
  // must use the same one. Spare capacity is forgotten too, since capacity becomes other.size.
  Adopt(other.data, other.size);
  other.Disown();
}

// ---- CQZ_ByteTextBuilder ----

CQZ_ByteTextBuilder& CQZ_ByteTextBuilder::operator<<(const CQZ_ByteTextBuilder& other) {
  // Appending a builder to itself doubles its content, as InsertBytes accepts a source in its own
  // storage.
  if (other.size > 0) AppendBytes(other.data, other.size);
  return *this;
}

CQZ_ByteTextBuilder& CQZ_ByteTextBuilder::operator<<(CQZ_ByteSpan span) {
  if (span.data && span.length > 0) AppendBytes(span.data, span.length);
  return *this;
}

CQZ_ByteTextBuilder& CQZ_ByteTextBuilder::operator<<(int32_t value) {
  // Room for the 11 characters of -2147483648 and a terminator.
  char digits[12];
  AppendBytes(digits, QZ_IntToText(digits, value, QZ_INT_SIGNED));
  return *this;
}

CQZ_ByteTextBuilder& CQZ_ByteTextBuilder::operator<<(uint32_t value) {
  char digits[12];
  AppendBytes(digits, QZ_IntToText(digits, static_cast<int32_t>(value), 0));
  return *this;
}

CQZ_ByteTextBuilder& CQZ_ByteTextBuilder::operator<<(int64_t value) {
  // Room for the 20 characters of -9223372036854775808 and a terminator.
  char digits[21];
  QZ_Int64ToText(value, digits);
  AppendBytes(digits, static_cast<int>(std::strlen(digits)));
  return *this;
}

CQZ_ByteTextBuilder& CQZ_ByteTextBuilder::operator<<(double value) {
  char digits[16];
  // Precision is that of a float: 16777217.0 is written from 16777216.
  AppendBytes(digits, QZ_FloatToText(static_cast<float>(value), digits, 0));
  return *this;
}

CQZ_ByteTextBuilder& CQZ_ByteTextBuilder::operator=(CQZ_ByteSpan span) {
  // A null or empty span is passed as length 0, which clears the builder but keeps its storage.
  Assign(span.data, span.data && span.length > 0 ? span.length : 0);
  return *this;
}

void CQZ_ByteTextBuilder::CopyTo(CQZ_AllocByteText& text) const { text.Copy(GetSpan(), allocator); }

// ---- CQZ_WideTextBuilder ----

CQZ_WideTextBuilder& CQZ_WideTextBuilder::operator<<(const CQZ_WideTextBuilder& other) {
  if (other.size > 0) AppendBytes(other.data, other.size);
  return *this;
}

CQZ_WideTextBuilder& CQZ_WideTextBuilder::operator<<(const CQZ_WideText& text) {
  return AppendView(text.AsSpan());
}

CQZ_WideTextBuilder& CQZ_WideTextBuilder::operator<<(const wchar_t* s) {
  return AppendView(CQZ_WideSpan{s, QZ_WideLength(s)});
}

CQZ_WideTextBuilder& CQZ_WideTextBuilder::AppendView(CQZ_WideSpan span) {
  // The limit keeps length * 2 within int32; a longer span is ignored.
  if (span.data && span.length > 0 && span.length <= INT32_MAX / 2)
    AppendBytes(span.data, span.length * 2);
  return *this;
}

bool CQZ_WideTextBuilder::AppendChar(wchar_t unit) { return AppendBytes(&unit, 2); }

void CQZ_WideTextBuilder::AppendWidened(const char* text, int length) {
  uint8_t* at = Grow(2 * length);
  if (!at) return;
  for (int i = 0; i < length; ++i) {
    // The unsigned char step keeps a byte of 0x80 or above from being sign-extended into the high
    // half of the unit.
    const wchar_t unit = static_cast<unsigned char>(text[i]);
    // Copied bytewise because data + size may be odd, after which a direct wchar_t store would be
    // misaligned.
    std::memcpy(at + 2 * i, &unit, 2);
  }
}

CQZ_WideTextBuilder& CQZ_WideTextBuilder::operator<<(int32_t value) {
  char digits[12];
  AppendWidened(digits, QZ_IntToText(digits, value, QZ_INT_SIGNED));
  return *this;
}

CQZ_WideTextBuilder& CQZ_WideTextBuilder::operator<<(double value) {
  char digits[16];
  AppendWidened(digits, QZ_FloatToText(static_cast<float>(value), digits, 0));
  return *this;
}

CQZ_WideTextBuilder& CQZ_WideTextBuilder::operator=(CQZ_WideSpan span) {
  const bool any = span.data && span.length > 0 && span.length <= INT32_MAX / 2;
  Assign(span.data, any ? span.length * 2 : 0);
  return *this;
}

void CQZ_WideTextBuilder::CopyTo(CQZ_AllocWideText& text) const { text.Copy(GetSpan(), allocator); }

// ---- CQZ_ByteText from a buffer ----

CQZ_ByteText& CQZ_ByteText::operator=(const CQZ_ByteBuffer& buffer) {
  // The length comes from size, as the buffer keeps no terminator.
  Assign(buffer.data, buffer.size);
  return *this;
}
