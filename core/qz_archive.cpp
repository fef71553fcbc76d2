// The staging archives and the record writer and reader (qz_archive.h).
#include "qz_archive.h"

#include <climits>
#include <cstring>

#include "qz_format.h"
#include "qz_system.h"

// ---- IQZ_BufferArchive

IQZ_BufferArchive::IQZ_BufferArchive(int32_t size, QZ_Allocator* alloc)
    : allocator(alloc), bufferSize(size), buffer(nullptr), used(0), failed(false) {}

// Returns n on success, 0 for nothing to append and -1 on failure. The buffer is allocated at the
// first real append and written out whenever it fills, so after a success there is always room
// left. With a size of 8 and 6 bytes used, appending 5 copies 2, flushes, and then copies 3. After
// a failure, earlier pieces may already have been written.
int32_t IQZ_BufferArchive::AppendBytes(const void* p, size_t n) {
  if (!p || n == 0) return 0;
  if (n > INT32_MAX || bufferSize <= 0) return -1;
  if (!buffer) {
    buffer = static_cast<uint8_t*>(QZ_AllocatorAlloc(allocator, static_cast<size_t>(bufferSize)));
    if (!buffer) return -1;
  }
  const uint8_t* from = static_cast<const uint8_t*>(p);
  size_t remaining = n;
  while (remaining > 0) {
    size_t piece = static_cast<size_t>(bufferSize - used);
    if (piece > remaining) piece = remaining;
    std::memcpy(buffer + used, from, piece);
    used += static_cast<int32_t>(piece);
    from += piece;
    remaining -= piece;
    // The qualified call empties the buffer through WriteOut only; the file archive's own Flush,
    // which also flushes the stream, is not run for every full buffer.
    if (used == bufferSize && !IQZ_BufferArchive::Flush()) return -1;
  }
  return static_cast<int32_t>(n);
}

int32_t IQZ_BufferArchive::AppendByte(uint8_t b) { return AppendBytes(&b, 1); }

int32_t IQZ_BufferArchive::AppendDecimal(int32_t value) {
  // The longest value, -2147483648, takes 11 characters. The converter's return value serves as
  // the length.
  char digits[12];
  return AppendBytes(digits, static_cast<size_t>(QZ_IntToText(digits, value, QZ_INT_SIGNED)));
}

int32_t IQZ_BufferArchive::AppendDecimal64(int64_t value) {
  // The longest value takes 20 characters plus the terminator that strlen relies on.
  char digits[24];
  QZ_Int64ToText(value, digits);
  return AppendBytes(digits, std::strlen(digits));
}

int32_t IQZ_BufferArchive::AppendSpan(CQZ_ByteSpan span) {
  if (span.length <= 0) return 0;
  return AppendBytes(span.data, static_cast<size_t>(span.length));
}

// The buffer counts as empty afterwards even when writing failed: those bytes are given up, not
// retried, and the failed flag records the loss.
bool IQZ_BufferArchive::Flush() {
  const bool written = WriteOut(buffer, static_cast<size_t>(used));
  used = 0;
  if (!written) failed = true;
  return written;
}

// Pending bytes are discarded without being written. The next append allocates a new buffer.
void IQZ_BufferArchive::Reset() {
  used = 0;
  if (buffer) QZ_AllocatorFree(allocator, buffer);
  buffer = nullptr;
}

// ---- CQZ_FileBufferArchive

CQZ_FileBufferArchive::CQZ_FileBufferArchive(int32_t size, QZ_Allocator* alloc)
    : IQZ_BufferArchive(size, alloc), stream(nullptr), takeOver(false) {}

// Whatever is still buffered is dropped here, so the owner must call Flush first to keep it.
CQZ_FileBufferArchive::~CQZ_FileBufferArchive() { CQZ_FileBufferArchive::Reset(); }

// Only a stream that was taken over is released; a borrowed one is merely forgotten.
void CQZ_FileBufferArchive::DropStream() {
  if (stream && takeOver) stream->Release();
  stream = nullptr;
  takeOver = false;
}

bool CQZ_FileBufferArchive::AttachStream(IQZ_StreamWrite* newStream, bool own) {
  if (!newStream) return false;
  // Attaching the current stream again must not drop it, since releasing an owned stream would
  // leave the pointer stored below dangling. Only the ownership changes then. Buffered bytes are
  // kept and go to the new stream, so flush first if they belong to the old one.
  if (newStream != stream) DropStream();
  stream = newStream;
  takeOver = own;
  return true;
}

bool CQZ_FileBufferArchive::OpenFile(const char* path) {
  if (!path) return false;
  // The old stream goes before the new file is opened, so a failed open leaves the archive without
  // a stream.
  DropStream();
  stream = QZ_CreateFileWrite(path, nullptr);
  takeOver = stream != nullptr;
  return stream != nullptr;
}

bool CQZ_FileBufferArchive::OpenFile(const wchar_t* path) {
  if (!path) return false;
  DropStream();
  stream = QZ_CreateFileWrite(path, nullptr);
  takeOver = stream != nullptr;
  return stream != nullptr;
}

bool CQZ_FileBufferArchive::WriteOut(const void* data, size_t size) {
  // The stream is tested before the size, so even an empty flush fails when none is attached.
  if (!stream) return false;
  if (!data || size == 0) return true;
  return stream->Write(data, size);
}

bool CQZ_FileBufferArchive::Flush() {
  bool result = IQZ_BufferArchive::Flush();
  // The stream is flushed only after the buffered bytes have reached it.
  if (result && stream) {
    result = stream->Flush();
    if (!result) failed = true;
  }
  return result;
}

void CQZ_FileBufferArchive::Reset() {
  DropStream();
  IQZ_BufferArchive::Reset();
}

// ---- CQZ_ArchiveWriter

namespace {

// Shifting fixes the byte order whatever the machine's own is: 0x12345678 in 4 bytes becomes 78 56
// 34 12.
void PutLE(uint8_t* out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint64_t GetLE(const uint8_t* in, int bytes) {
  uint64_t value = 0;
  for (int i = 0; i < bytes; ++i) value |= static_cast<uint64_t>(in[i]) << (8 * i);
  return value;
}

}  // namespace

// Writes to the stream when there is one, otherwise to the growing memory buffer, whose count is
// an int. A failure sets the flag but does not stop later records, so a chain of writes can be
// checked once at its end.
bool CQZ_ArchiveWriter::WriteBytes(const void* p, size_t n) {
  if (n == 0) return true;
  bool ok;
  if (stream)
    ok = stream->WriteFace()->Write(p, n);
  else
    ok = n <= INT32_MAX && buffer.AppendBytes(p, static_cast<int>(n));
  if (!ok) failed = true;
  return ok;
}

CQZ_ArchiveWriter& CQZ_ArchiveWriter::Record(const void* p, size_t n) {
  WriteBytes(p, n);
  return *this;
}

CQZ_ArchiveWriter& CQZ_ArchiveWriter::operator<<(uint8_t value) {
  if (stream) return Record(&value, 1);
  // Straight into the buffer, which reserves 100 bytes more when it is full.
  if (buffer.size == buffer.capacity && !buffer.Reserve(100)) {
    failed = true;
    return *this;
  }
  buffer.AppendBytes(&value, 1);  // within the capacity
  return *this;
}

CQZ_ArchiveWriter& CQZ_ArchiveWriter::operator<<(bool value) {
  const uint8_t byte = value ? 1 : 0;
  return Record(&byte, 1);
}

CQZ_ArchiveWriter& CQZ_ArchiveWriter::operator<<(int32_t value) {
  // The conversion keeps the bit pattern, so -1 is stored as FF FF FF FF and reads back as -1.
  return *this << static_cast<uint32_t>(value);
}

CQZ_ArchiveWriter& CQZ_ArchiveWriter::operator<<(uint32_t value) {
  uint8_t bytes[4];
  PutLE(bytes, value, 4);
  return Record(bytes, 4);
}

CQZ_ArchiveWriter& CQZ_ArchiveWriter::operator<<(float value) {
  uint32_t bits;
  // Copies the bits instead of converting the number: 1.0f is stored as 0x3F800000.
  std::memcpy(&bits, &value, 4);
  return *this << bits;
}

CQZ_ArchiveWriter& CQZ_ArchiveWriter::operator<<(int64_t value) {
  return *this << static_cast<uint64_t>(value);
}

CQZ_ArchiveWriter& CQZ_ArchiveWriter::operator<<(uint64_t value) {
  uint8_t bytes[8];
  PutLE(bytes, value, 8);
  return Record(bytes, 8);
}

// A record is a 32-bit byte count and then the bytes, without a terminator: "abc" gives 03 00 00
// 00 61 62 63. The range is checked first, so a refused text leaves no partial record.
CQZ_ArchiveWriter& CQZ_ArchiveWriter::TextRecord(const void* p, int64_t n) {
  if (n < 0 || n > INT32_MAX) {
    failed = true;
    return *this;
  }
  *this << static_cast<int32_t>(n);
  if (n > 0) Record(p, static_cast<size_t>(n));
  return *this;
}

CQZ_ArchiveWriter& CQZ_ArchiveWriter::WideRecord(const wchar_t* units, int64_t n) {
  // The count is in bytes and includes the zero unit: two characters give 2 * (2 + 1) = 6, an
  // empty text gives 2. The largest accepted n is 1073741822.
  const int64_t length = 2 * (n + 1);
  if (n < 0 || length > INT32_MAX) {
    failed = true;
    return *this;
  }
  *this << static_cast<int32_t>(length);
  // The units as UTF-16LE (the platform's own order) and one zero unit.
  if (n > 0) Record(units, static_cast<size_t>(2 * n));
  const uint8_t terminator[2] = {0, 0};
  return Record(terminator, 2);
}

CQZ_ArchiveWriter& CQZ_ArchiveWriter::operator<<(const CQZ_ByteText& text) {
  return TextRecord(text.GetString(), text.GetLength());
}

CQZ_ArchiveWriter& CQZ_ArchiveWriter::operator<<(CQZ_ByteSpan span) {
  // Null data or a negative length is written as an empty record, so the reader still finds a
  // count.
  return TextRecord(span.data, span.data && span.length > 0 ? span.length : 0);
}

CQZ_ArchiveWriter& CQZ_ArchiveWriter::operator<<(const char* s) {
  return TextRecord(s, s ? static_cast<int64_t>(std::strlen(s)) : 0);
}

CQZ_ArchiveWriter& CQZ_ArchiveWriter::operator<<(const CQZ_WideText& text) {
  return WideRecord(text.GetString(), text.GetLength());
}

CQZ_ArchiveWriter& CQZ_ArchiveWriter::operator<<(const wchar_t* s) {
  int64_t n = 0;
  while (s && s[n]) ++n;
  return WideRecord(s, n);
}

// ---- CQZ_ArchiveReader

bool CQZ_ArchiveReader::ReadBytes(void* p, size_t n) {
  // Comparing with the remaining size avoids a sum that could overflow, and the first test keeps
  // the subtraction from wrapping. A failed read consumes nothing; a null target skips the bytes.
  if (position > size || n > size - position) {
    failed = true;
    return false;
  }
  if (p && n > 0) std::memcpy(p, data + position, n);
  position += static_cast<uint32_t>(n);
  return true;
}

// On a short read the value keeps what it had before, so callers must set a default or check the
// failed flag.
template <class T>
CQZ_ArchiveReader& CQZ_ArchiveReader::Fixed(T& value) {
  uint8_t bytes[sizeof(T)];
  if (ReadBytes(bytes, sizeof(T))) {
    const uint64_t raw = GetLE(bytes, sizeof(T));
    std::memcpy(&value, &raw, sizeof(T));  // little-endian machine: the low bytes
  }
  return *this;
}

CQZ_ArchiveReader& CQZ_ArchiveReader::operator>>(uint8_t& value) { return Fixed(value); }

CQZ_ArchiveReader& CQZ_ArchiveReader::operator>>(bool& value) {
  uint8_t byte = 0;
  if (ReadBytes(&byte, 1)) value = byte != 0;
  return *this;
}

CQZ_ArchiveReader& CQZ_ArchiveReader::operator>>(int32_t& value) { return Fixed(value); }
CQZ_ArchiveReader& CQZ_ArchiveReader::operator>>(uint32_t& value) { return Fixed(value); }
CQZ_ArchiveReader& CQZ_ArchiveReader::operator>>(float& value) { return Fixed(value); }
CQZ_ArchiveReader& CQZ_ArchiveReader::operator>>(int64_t& value) { return Fixed(value); }
CQZ_ArchiveReader& CQZ_ArchiveReader::operator>>(uint64_t& value) { return Fixed(value); }

CQZ_ArchiveReader& CQZ_ArchiveReader::operator>>(CQZ_ByteText& text) {
  int32_t length = 0;
  // Tested before the text is emptied, so a missing count leaves the target unchanged.
  if (position > size || size - position < 4) {
    failed = true;
    return *this;
  }
  *this >> length;
  text.Empty();
  if (length < 0 || static_cast<uint32_t>(length) > size - position) {
    failed = true;  // the text stays empty; only the length is consumed
    return *this;
  }
  if (length > 0) {
    text = CQZ_ByteSpan{reinterpret_cast<const char*>(data + position), length};
    if (text.GetLength() != length) failed = true;  // no memory for the text
    // Advances by the stored length even if the text could not be built, so the next record is
    // still read from its proper start.
    position += static_cast<uint32_t>(length);
  }
  return *this;
}

CQZ_ArchiveReader& CQZ_ArchiveReader::operator>>(CQZ_WideText& text) {
  const uint32_t start = position;
  CQZ_ByteText bytes;
  *this >> bytes;
  // An unmoved position tells a missing count apart from an empty or invalid record, both of which
  // consume four bytes and empty the target.
  if (position == start) return *this;  // not even a length: the target stays
  text.Empty();
  if (bytes.IsEmpty()) return *this;
  // The bytes are copied to a block of their own, so the units are aligned.
  text = CQZ_WideText::FromUTF16Bytes(reinterpret_cast<const wchar_t*>(bytes.GetString()),
                                      bytes.GetLength());
  return *this;
}
