// Code pages: the built-in conversion tables of fourteen Windows code pages,
// the conversion engines between them (and UTF-8, UTF-16LE/BE) and UTF-16,
// the code-page manager and code-page objects, and the tables relating code
// pages to GDI character sets and charset names. The character maps and the
// UTF-8 coders built on them are in qz_charmaps.h (included at the end).
//
// Classes in this file:
//   QZ_CodePageHeader        header values of one built-in table
//   QZ_CodePageDecodeRange   trail-byte range of a lead byte (code -> unit)
//   QZ_CodePageDecodeTable   first-level entries, trail ranges, data
//   QZ_CodePageEncodeRange   unit range (unit -> code)
//   QZ_CodePageEncodeTable   unit ranges covering 0x0000-0xFFFF, data
//   QZ_CodePageTable         one entry of the built-in index
//   QZ_CharsetCodePagePair   GDI character set and its code page
//   QZ_CharsetNameEntry      charset name, its hash and its code page
//   IQZ_CodePageMgr          code-page manager interface
//   IQZ_CodePage             one code page's questions about single codes
//   CQZ_CodePageMgr, CQZ_CodePage   their implementations
//
// Invariants:
// - Every table is constant data of the library, built by
//   core/cptables/generate.py; nothing is built at run time, so every lookup
//   may run on any number of threads at once.
// - 0xFEFF is the tables' unmappable marker, as a unit and as a code.
// - A double-byte code is lead byte * 256 + trail byte; a lead byte's trail
//   ranges start at trail byte 0 and run to 0xFF; a table's unit ranges
//   cover 0x0000-0xFFFF without gaps, so every lookup finds a range.
// - Data offsets count bytes; data holds little-endian uint16 values.
// - Manager and code-page objects belong to their caller, who ends them with
//   Release; a code-page object only points at its constant table entry.
#ifndef QZ_CODEPAGES_H
#define QZ_CODEPAGES_H

#include <cstdint>

#include "qz_memory.h"

enum : uint16_t { QZ_CP_UNMAPPABLE = 0xFEFF, QZ_CP_NONE = 0xFFFF };

// Code pages the engines handle without a table.
enum : int { QZ_CP_UTF16LE = 1200, QZ_CP_UTF16BE = 1201, QZ_CP_UTF8 = 65001 };

// Range kinds, for a value at distance d from the range's first value.
enum : uint8_t {
  QZ_CPRANGE_TABLE = 1,  // the uint16 at offset + 2 * d
  QZ_CPRANGE_RUN = 2,    // the uint16 at offset, plus d
  QZ_CPRANGE_NONE = 3,   // no mapping
  QZ_CPRANGE_BYTES = 4,  // the uint16 at offset, plus the byte at offset + 2 + d
};

struct QZ_CodePageHeader {
  uint16_t codePage;
  uint8_t minCharBytes;
  uint8_t maxCharBytes;
  uint32_t tableType;  // 1 single-byte, 2 double-byte
  uint8_t leadByteFlag;
  uint16_t minCode;
  uint16_t maxCode;
  uint16_t defaultCode;  // written for a unit without a mapping
  uint16_t minUnicode;
  uint16_t maxUnicode;
  uint16_t defaultUnicode;  // produced for a code without a mapping
};

struct QZ_CodePageDecodeRange {
  uint8_t firstTrail;
  uint8_t kind;
  uint16_t dataOffset;
};

struct QZ_CodePageDecodeTable {
  // Per first byte: low 16 bits the count of its trail ranges (0: the byte is
  // a whole character), high 16 bits the byte's unit (count 0) or the index of
  // its first trail range.
  const uint32_t* firstLevel;
  const QZ_CodePageDecodeRange* ranges;  // null for a single-byte page
  const uint8_t* data;                   // null for a single-byte page
};

struct QZ_CodePageEncodeRange {
  uint16_t first;
  uint16_t last;
  uint16_t kind;
  uint16_t dataOffset;
};

struct QZ_CodePageEncodeTable {
  uint32_t count;
  const QZ_CodePageEncodeRange* ranges;  // sorted; together 0x0000-0xFFFF
  const uint8_t* data;
};

struct QZ_CodePageTable {
  const QZ_CodePageHeader* header;
  const QZ_CodePageDecodeTable* decode;
  const QZ_CodePageEncodeTable* encode;
};

struct QZ_CharsetCodePagePair {
  uint8_t charset;
  uint16_t codePage;
};

struct QZ_CharsetNameEntry {
  uint32_t hash;  // case-insensitive text hash of the name (QZ_HashByteText)
  uint16_t codePage;
  const char* name;  // lower case ASCII; lookups compare it, not only the hash
};

// The built-in index entry of a code page (its low 16 bits), or null.
const QZ_CodePageTable* QZ_FindCodePageTable(int codePage);
// The flat decode rows of a double-byte page (unit = rows[lead * 256 +
// trail], equal to what its trail ranges give; the row of a byte that is no
// lead holds that byte's own unit at every trail), made on first use; null
// for another page or when they cannot be made.
const uint16_t* QZ_CodePageFlatRows(int codePage);

// The conversion engines. On entry *srcCount is the number of source
// characters (bytes, or units) and *dstCount the capacity of dst; on return
// *srcCount counts the source characters behind what was produced and
// *dstCount what was produced. A null dst or a capacity of 0 only counts.
// Results: 1 done (also when the output filled up); 0 stopped before a
// character without a mapping (stopOnUnmappable; the counts cover what came
// before); -1 for a null count pointer (nothing changed) or a code page
// without a table (counts set to 0). A source count below 1 (or a null
// source) sets both counts to 0 and gives 1. Without stopOnUnmappable an
// unmappable character becomes the table's default (0x3F).
int QZ_CodePageToWide(int codePage, const uint8_t* src, int* srcCount, wchar_t* dst, int* dstCount,
                      bool stopOnUnmappable);
int QZ_WideToCodePage(int codePage, const wchar_t* src, int* srcCount, uint8_t* dst, int* dstCount,
                      bool stopOnUnmappable);

// Code page 65001 of the engines (same counts and results). The decoder is
// lenient (overlong forms and encoded surrogates pass) and ends at a stray
// continuation byte or 0xFE/0xFF; the encoder writes every unit on its own, so
// a surrogate pair becomes two three-byte sequences.
int QZ_UTF8ToWide(const uint8_t* src, int* srcCount, wchar_t* dst, int* dstCount);
int QZ_WideToUTF8(const wchar_t* src, int* srcCount, uint8_t* dst, int* dstCount);

// True when data is well-formed as far as it goes (a sequence cut at the end
// is accepted); *length becomes the count of bytes up to the end of the last
// complete multi-byte sequence. *length below 1 gives true at once.
bool QZ_CheckUTF8(const uint8_t* data, int* length);

// count below 0: the units before the first zero unit.
void QZ_SwapUnits(wchar_t* units, int count);
void QZ_SwapUnitsCopy(const wchar_t* src, wchar_t* dst, int count);
void QZ_CopyUnits(const wchar_t* src, wchar_t* dst, int count);

class IQZ_CodePage {
 public:
  virtual void Release() = 0;
  virtual uint16_t GetCodePage() = 0;
  virtual uint32_t GetTableType() = 0;
  virtual uint8_t GetLeadByteFlag() = 0;
  virtual bool IsLeadByte(uint8_t byte) = 0;
  virtual uint8_t GetMinCharBytes() = 0;
  virtual uint8_t GetMaxCharBytes() = 0;
  virtual uint16_t GetMinCode() = 0;
  virtual uint16_t GetMaxCode() = 0;
  virtual uint16_t GetDefaultCode() = 0;
  virtual uint16_t GetMinUnicode() = 0;
  virtual uint16_t GetMaxUnicode() = 0;
  virtual uint16_t GetDefaultUnicode() = 0;
  virtual bool IsValidCode(uint16_t code) = 0;
  virtual uint16_t CodeToUnicode(uint16_t code) = 0;  // 0xFEFF: no mapping
  virtual bool IsValidUnicode(uint16_t unit) = 0;
  virtual uint16_t UnicodeToCode(uint16_t unit) = 0;  // 0xFEFF: no mapping
  virtual ~IQZ_CodePage() {}
};

class IQZ_CodePageMgr {
 public:
  virtual void Release() = 0;
  virtual int GetDefaultCodePage() = 0;  // the active ANSI code page
  virtual bool IsCodePageSupported(int codePage) = 0;
  // A new code-page object the caller releases; null without a table or memory.
  virtual IQZ_CodePage* GetCodePage(int codePage) = 0;
  virtual ~IQZ_CodePageMgr() {}
};

class CQZ_CodePage : public IQZ_CodePage, public CQZ_Object {
 public:
  explicit CQZ_CodePage(const QZ_CodePageTable* table) : m_table(table) {}  // table not null
  void Release() override;
  uint16_t GetCodePage() override;
  uint32_t GetTableType() override;
  uint8_t GetLeadByteFlag() override;
  bool IsLeadByte(uint8_t byte) override;
  uint8_t GetMinCharBytes() override;
  uint8_t GetMaxCharBytes() override;
  uint16_t GetMinCode() override;
  uint16_t GetMaxCode() override;
  uint16_t GetDefaultCode() override;
  uint16_t GetMinUnicode() override;
  uint16_t GetMaxUnicode() override;
  uint16_t GetDefaultUnicode() override;
  bool IsValidCode(uint16_t code) override;
  uint16_t CodeToUnicode(uint16_t code) override;
  bool IsValidUnicode(uint16_t unit) override;
  uint16_t UnicodeToCode(uint16_t unit) override;

 private:
  const QZ_CodePageTable* m_table;
};

class CQZ_CodePageMgr : public IQZ_CodePageMgr, public CQZ_Object {
 public:
  void Release() override;
  int GetDefaultCodePage() override;
  bool IsCodePageSupported(int codePage) override;
  IQZ_CodePage* GetCodePage(int codePage) override;
};

IQZ_CodePageMgr* QZ_CreateCodePageMgr();  // null when memory runs out
IQZ_CodePage* QZ_CreateCodePage(int codePage);

// GDI character set <-> code page (31 pairs); 0xFFFF when absent.
uint16_t QZ_CharsetToCodePage(int charset);  // its low 8 bits
uint16_t QZ_CodePageToCharset(int codePage);
// Code page of a charset name or alias (ASCII, any case); 0xFFFF for an
// unknown or empty name. len below 0: up to the terminator. A wide name with
// a unit outside ASCII names no charset.
uint16_t QZ_CodePageFromCharsetNameA(const char* name, int len);
uint16_t QZ_CodePageFromCharsetName(const wchar_t* name, int len);

#include "qz_charmaps.h"

#endif  // QZ_CODEPAGES_H
