// Binary archives and bit streams: a staging archive that hands full
// buffers to a write-out, its file-stream form, the little-endian record
// writer and reader, and the most-significant-bit-first bit reader and
// bit packer.
//
// Classes in this file:
//   IQZ_BufferArchive      stages bytes in a fixed-size buffer; WriteOut is abstract
//   CQZ_FileBufferArchive  IQZ_BufferArchive writing to an IQZ_StreamWrite
//   CQZ_ArchiveWriter      records into a byte buffer or straight into a stream
//   CQZ_ArchiveReader      records from a block of memory (not owned)
//   CQZ_BitReader          bit fields of up to 32 bits from memory (not owned)
//   CQZ_BitPacker          bit fields of up to 64 bits into a CQZ_ByteBuffer (not owned)
//
// Record format (every number little-endian, lengths signed 32-bit):
//   8-bit integer and bool: 1 byte; 32-bit integers and float: 4 bytes;
//   64-bit integers: 8 bytes; byte text: length L, then L bytes (no
//   terminator); wide text: L = 2 * (units + 1), then the UTF-16LE units and
//   one zero unit (the empty text is L = 2 and two zero bytes).
//
// Failures: nothing throws. The staging archive drops staged bytes whose
// write-out fails, and remembers the failure (HasFailed) until ClearFailure.
// The writer and the reader remember the same way every record that could
// not be written or read. A read that does not fit leaves its target and the
// position unchanged; a text record whose length is negative or larger than
// what remains reads as the empty text and consumes only the length.
#ifndef QZ_ARCHIVE_H
#define QZ_ARCHIVE_H

#include <cstddef>
#include <cstdint>

#include "qz_buffers.h"
#include "qz_memory.h"
#include "qz_streams.h"
#include "qz_texts.h"

class IQZ_BufferArchive : public CQZ_Object {
 public:
  // bufferSize must be positive; no buffer is allocated before the first append.
  IQZ_BufferArchive(int32_t bufferSize, QZ_Allocator* allocator);
  // Frees nothing: derived classes reset.
  virtual ~IQZ_BufferArchive() {}
  IQZ_BufferArchive(const IQZ_BufferArchive&) = delete;
  IQZ_BufferArchive& operator=(const IQZ_BufferArchive&) = delete;

  // n bytes (n at most INT32_MAX); every full buffer goes to WriteOut.
  // 0 for a null p or n = 0; -1 when the buffer cannot be had, n is too
  // large or a write-out fails; otherwise n.
  int32_t AppendBytes(const void* p, size_t n);
  int32_t AppendByte(uint8_t b);
  int32_t AppendDecimal(int32_t value);    // signed decimal text
  int32_t AppendDecimal64(int64_t value);  // QZ_Int64ToText
  int32_t AppendSpan(CQZ_ByteSpan span);
  // WriteOut of the staged bytes; they are dropped whatever the result.
  bool Flush();
  // used = 0, and the staging buffer is freed.
  virtual void Reset();
  virtual bool WriteOut(const void* data, size_t size) = 0;

  // A write-out has failed since the archive was made or last cleared.
  bool HasFailed() const { return failed; }
  void ClearFailure() { failed = false; }

  QZ_Allocator* allocator;
  int32_t bufferSize;
  uint8_t* buffer;
  int32_t used;
  bool failed;
};

class CQZ_FileBufferArchive : public IQZ_BufferArchive {
 public:
  CQZ_FileBufferArchive(int32_t bufferSize, QZ_Allocator* allocator);
  ~CQZ_FileBufferArchive() override;  // Reset: staged bytes are dropped, not written

  // False for a null stream; otherwise lets the current one go (released
  // when owned) and keeps the new one, owned when takeOver is set.
  bool AttachStream(IQZ_StreamWrite* stream, bool takeOver);
  // A file created or truncated for writing, owned; false for a null path or
  // when the file cannot be opened (the archive then has no stream).
  bool OpenFile(const char* path);
  bool OpenFile(const wchar_t* path);
  // False without a stream; true for nothing to write; else the stream's Write.
  bool WriteOut(const void* data, size_t size) override;
  // WriteOut of the staged bytes, then, when that worked, the stream's Flush.
  bool Flush();
  // Lets the stream go (released when owned), then the base Reset.
  void Reset() override;

  IQZ_StreamWrite* stream;
  bool takeOver;

 private:
  void DropStream();
};

class CQZ_ArchiveWriter {
 public:
  // Records go to stream's write face when a stream is given (not owned),
  // else into the buffer, which uses allocator.
  explicit CQZ_ArchiveWriter(QZ_Allocator* allocator = nullptr, IQZ_FileStream* stream = nullptr)
      : buffer(allocator), stream(stream), failed(false) {}
  CQZ_ArchiveWriter(const CQZ_ArchiveWriter&) = delete;
  CQZ_ArchiveWriter& operator=(const CQZ_ArchiveWriter&) = delete;

  CQZ_ArchiveWriter& operator<<(uint8_t value);
  CQZ_ArchiveWriter& operator<<(bool value);
  CQZ_ArchiveWriter& operator<<(int32_t value);
  CQZ_ArchiveWriter& operator<<(uint32_t value);
  CQZ_ArchiveWriter& operator<<(float value);
  CQZ_ArchiveWriter& operator<<(int64_t value);
  CQZ_ArchiveWriter& operator<<(uint64_t value);
  CQZ_ArchiveWriter& operator<<(const CQZ_ByteText& text);
  CQZ_ArchiveWriter& operator<<(CQZ_ByteSpan span);
  CQZ_ArchiveWriter& operator<<(const char* s);  // null: the empty text
  CQZ_ArchiveWriter& operator<<(const CQZ_WideText& text);
  CQZ_ArchiveWriter& operator<<(const wchar_t* s);  // null: the empty text
  // Raw bytes: the stream's Write result, or the buffer's append result.
  bool WriteBytes(const void* p, size_t n);

  // Some record could not be written (whole or in part) since the writer
  // was made or last cleared.
  bool HasFailed() const { return failed; }
  void ClearFailure() { failed = false; }

  CQZ_ByteBuffer buffer;
  IQZ_FileStream* stream;

 private:
  CQZ_ArchiveWriter& Record(const void* p, size_t n);
  CQZ_ArchiveWriter& TextRecord(const void* p, int64_t n);
  CQZ_ArchiveWriter& WideRecord(const wchar_t* units, int64_t n);

  bool failed;
};

class CQZ_ArchiveReader {
 public:
  CQZ_ArchiveReader(const void* bytes, uint32_t count)
      : position(0),
        data(static_cast<const uint8_t*>(bytes)),
        size(bytes ? count : 0),
        failed(false) {}

  // False when n bytes do not remain; otherwise copies them (a null p skips
  // them) and advances.
  bool ReadBytes(void* p, size_t n);
  bool AtEnd() const { return position >= size; }

  CQZ_ArchiveReader& operator>>(uint8_t& value);
  CQZ_ArchiveReader& operator>>(bool& value);
  CQZ_ArchiveReader& operator>>(int32_t& value);
  CQZ_ArchiveReader& operator>>(uint32_t& value);
  CQZ_ArchiveReader& operator>>(float& value);
  CQZ_ArchiveReader& operator>>(int64_t& value);
  CQZ_ArchiveReader& operator>>(uint64_t& value);
  CQZ_ArchiveReader& operator>>(CQZ_ByteText& text);
  // The units up to the first zero unit, at most L / 2 of them.
  CQZ_ArchiveReader& operator>>(CQZ_WideText& text);

  // Some read did not fit, or a length was negative or too large, since the
  // reader was made or last cleared.
  bool HasFailed() const { return failed; }
  void ClearFailure() { failed = false; }

  uint32_t position;
  const uint8_t* data;
  uint32_t size;

 private:
  template <class T>
  CQZ_ArchiveReader& Fixed(T& value);

  bool failed;
};

class CQZ_BitReader {
 public:
  CQZ_BitReader() : bitPosition(0), bitSize(0), data(nullptr) {}

  // bitSize = 8 * byteCount (at most the bits a uint32 counts), position 0;
  // returns bitSize.
  uint32_t Attach(const void* data, uint32_t byteCount);
  // The next n bits (0 <= n <= 32), the first one the most significant of
  // the result. 0, position unchanged, when n is out of range or fewer than
  // n bits remain.
  uint32_t ReadBits(int n);
  // Rounds the position up to a whole byte.
  void AlignToByte();

  uint32_t bitPosition;
  uint32_t bitSize;
  const uint8_t* data;
};

class CQZ_BitPacker {
 public:
  explicit CQZ_BitPacker(CQZ_ByteBuffer* buffer) : buffer(buffer), bitOffset(0), bytePosition(0) {}

  // The low n bits of value (0 <= n <= 64), most significant first; the
  // bits above n are ignored. False, nothing written, for n out of range or
  // when the buffer cannot grow.
  bool AppendBits(uint64_t value, int n);
  // Starts the next byte when the current one is partly used.
  void AlignToByte();
  // The bytes the packed bits occupy.
  int32_t PackedSize() const { return bytePosition + (bitOffset ? 1 : 0); }

  CQZ_ByteBuffer* buffer;
  int32_t bitOffset;     // bits used in the current byte, 0 to 7
  int32_t bytePosition;  // the current byte
};

#endif  // QZ_ARCHIVE_H
