// Character maps, which convert whole texts between CQZ_ByteText and
// CQZ_WideText for one code page, and the incremental UTF-8 coders, which
// take one byte or one UTF-16 unit at a time into a growing builder.
//
// Classes in this file:
//   QZ_CharMap      record of three functions: to wide, to bytes, code page
//   CQZ_Utf8Reader  incremental UTF-8 decoder into a CQZ_WideTextBuilder
//   CQZ_Utf8Writer  incremental UTF-8 encoder into a CQZ_ByteTextBuilder
//
// Invariants:
// - The fifteen maps are constant and shared freely: the system map (the
//   platform's conversion of the active ANSI code page; its GetCodePage is
//   null) and one built-in map for each table code page of qz_codepages.h.
//   QZ_GetCodecForCodePage never hands out any other map.
// - A conversion that cannot be performed gives the empty text.
// - The coders never fail: malformed input is dropped or replaced as stated
//   below, and bytes or units that find no memory are dropped. A coder object
//   belongs to one thread at a time; its output builder owns the storage.
#ifndef QZ_CHARMAPS_H
#define QZ_CHARMAPS_H

#include <cstdint>

#include "qz_buffers.h"
#include "qz_memory.h"
#include "qz_texts.h"

struct QZ_CharMap {
  CQZ_WideText (*ToWide)(const QZ_CharMap* map, const CQZ_ByteText& bytes);
  CQZ_ByteText (*ToBytes)(const QZ_CharMap* map, const CQZ_WideText& wide);
  int (*GetCodePage)(const QZ_CharMap* map);  // null: code page 0 (CP_ACP)
};

// 0: the system map; 874, 932, 936, 949, 950 and 1250-1258: the built-in map;
// anything else: null.
const QZ_CharMap* QZ_GetCodecForCodePage(int codePage);

// The system map's functions: MultiByteToWideChar / WideCharToMultiByte with
// the map's code page (0 when it has no GetCodePage), flags 0.
CQZ_WideText QZ_SystemMapToWide(const QZ_CharMap* map, const CQZ_ByteText& bytes);
CQZ_ByteText QZ_SystemMapToBytes(const QZ_CharMap* map, const CQZ_WideText& wide);
// The built-in maps' functions: the conversion engines with the map's code
// page; unmappable characters become the table's default (0x3F).
CQZ_WideText QZ_TableMapToWide(const QZ_CharMap* map, const CQZ_ByteText& bytes);
CQZ_ByteText QZ_TableMapToBytes(const QZ_CharMap* map, const CQZ_WideText& wide);

// Incremental UTF-8 decoder. Lenient: overlong forms are not rejected (a
// value of 0 becomes U+FFFD), encoded surrogates pass through as single
// units, a lead byte drops an unfinished sequence, and stray continuation
// bytes and 0xFE/0xFF are ignored.
class CQZ_Utf8Reader {
 public:
  explicit CQZ_Utf8Reader(QZ_Allocator* allocator = nullptr)
      : pending(0), codePoint(0), output(allocator) {}
  ~CQZ_Utf8Reader();
  CQZ_Utf8Reader(const CQZ_Utf8Reader&) = delete;
  CQZ_Utf8Reader& operator=(const CQZ_Utf8Reader&) = delete;

  void Input(uint8_t byte);
  // One unit below U+10000, a surrogate pair up to U+10FFFF, nothing above.
  void AppendCodePoint(uint32_t codePoint);
  // Drops a pending sequence and empties the output (its storage stays).
  void Clear();

  int32_t pending;    // continuation bytes still expected (0: none)
  int32_t codePoint;  // bits gathered so far
  CQZ_WideTextBuilder output;
};

// Incremental UTF-8 encoder. A surrogate pair becomes one four-byte sequence;
// a low surrogate on its own is written as three bytes like any other unit;
// a high surrogate waits for its low one, and is dropped when another unit
// comes instead (that unit is then encoded as usual) or when the input ends.
class CQZ_Utf8Writer {
 public:
  explicit CQZ_Utf8Writer(QZ_Allocator* allocator = nullptr) : output(allocator), highSurrogate(0) {}
  ~CQZ_Utf8Writer();
  CQZ_Utf8Writer(const CQZ_Utf8Writer&) = delete;
  CQZ_Utf8Writer& operator=(const CQZ_Utf8Writer&) = delete;

  void Input(wchar_t unit);
  // Appends one byte, growing the output by at least 100 bytes when it is
  // full; the byte is dropped when no memory can be had.
  void PutByte(uint8_t byte);

  CQZ_ByteTextBuilder output;
  int32_t highSurrogate;  // waiting high surrogate (0: none)
};

// Every byte through a fresh reader (global memory manager); a sequence still
// pending at the end is dropped.
CQZ_WideText QZ_UTF8DecodeToWide(const CQZ_ByteText& bytes);
// Every unit through a fresh writer; len below 0: up to the first zero unit.
// A high surrogate still waiting at the end is dropped.
CQZ_ByteText QZ_EncodeWideToUTF8(const wchar_t* units, int len);
// The same with the writer's output on allocator (null: the global manager);
// the bytes are copied into out through that allocator.
void QZ_EncodeWideToUTF8(const wchar_t* units, int len, CQZ_AllocByteText& out,
                         QZ_Allocator* allocator);

#endif  // QZ_CHARMAPS_H
