// File-system helpers (folder enumeration, folder creation, tree deletion,
// existence test), the URL percent codec in UTF-8 and in the system code
// page, and three parsers of decimal numbers from byte spans.
//
// Classes in this file:
//   CFindFileData   folder enumeration record: search handle, finished flag
//   CFindFileDataA  the record for byte paths (WIN32_FIND_DATAA)
//   CFindFileDataW  the record for wide paths (WIN32_FIND_DATAW)
//
// Rules:
// - A record always holds the entry the next QZ_NextFindA/W hands out; the
//   enumeration lists "." and ".." like any other entry.
// - The tree deletion never enters a folder link (reparse point): a link is
//   removed as a link, through a handle that refers to the link itself, or
//   left in place when the platform gives no such handle. It keeps its own
//   stack of open searches, so a deep tree costs heap, not call stack.
// - The percent codec and the parsers never fail: malformed escapes pass
//   through, unexpected characters are consumed as each parser says.
// - Integer accumulation in the parsers stops before a step that would
//   leave the target range (checked in unsigned arithmetic).
#ifndef QZ_FSUTILS_H
#define QZ_FSUTILS_H

#include <windows.h>

#include <cstdint>

#include "qz_memory.h"
#include "qz_texts.h"

class CFindFileData : public CQZ_Object {
 public:
  CFindFileData() : searchHandle(INVALID_HANDLE_VALUE), finished(false) {}
  virtual ~CFindFileData();  // closes the search
  CFindFileData(const CFindFileData&) = delete;
  CFindFileData& operator=(const CFindFileData&) = delete;

  HANDLE searchHandle;  // INVALID_HANDLE_VALUE when no search is open
  bool finished;        // the last entry has been handed out
};

class CFindFileDataA : public CFindFileData {
 public:
  WIN32_FIND_DATAA found;
};

class CFindFileDataW : public CFindFileData {
 public:
  WIN32_FIND_DATAW found;
};

// A search for path + "/*.*"; null when it cannot start.
CFindFileDataA* QZ_OpenFindA(const char* path);
CFindFileDataW* QZ_OpenFindW(const wchar_t* path);
// False for a null or finished record (the outputs are then untouched);
// otherwise hands out the held entry and fetches the next one.
bool QZ_NextFindA(CFindFileDataA* record, CQZ_ByteText& name, bool& isFolder);
bool QZ_NextFindW(CFindFileDataW* record, CQZ_WideText& name, bool& isFolder);
void QZ_CloseFind(CFindFileData* record);  // null: nothing

// One folder, not its parents.
bool QZ_CreateFolderA(const char* path);
bool QZ_CreateFolderW(const wchar_t* path);
// Deletes the folder with everything in it; true when the folder is gone at
// the end. The results of the deletions inside are not examined.
bool QZ_DeleteFolderTreeA(const char* path);
bool QZ_DeleteFolderTreeW(const wchar_t* path);
// The file or folder exists (access test in existence mode).
bool QZ_PathExistsW(const wchar_t* path);
char QZ_PathSeparator();  // '\'

// 1: the 7-bit code is escaped by the encoders, 0: it passes unchanged.
// Codes from 0x80 up are always escaped.
extern const uint8_t QZ_UrlEscapeTable[128];

// Encoders: escapes are '%' and two upper-case hex digits.
CQZ_ByteText QZ_PercentEncodeUtf8(const CQZ_WideText& text);
// Unit by unit through the system code page; a surrogate pair is converted
// as one character.
CQZ_ByteText QZ_PercentEncodeLocal(const CQZ_WideText& text);
// '%' with two hex digits (either case) becomes the byte; anything else,
// also a '%' among the last two bytes, passes unchanged. '+' stays '+'.
CQZ_WideText QZ_PercentDecodeUtf8(const CQZ_ByteText& text);   // zero bytes included
CQZ_WideText QZ_PercentDecodeLocal(const CQZ_ByteText& text);  // ends at a zero byte

bool QZ_IsDecimalDigit(int c);
bool QZ_IsHexDigit(int c);
int QZ_ToUpperAscii(int c);
// The upper-cased character minus '0', minus 7 more when it is not a decimal
// digit ('A'-'F' and 'a'-'f' give 10-15).
int QZ_HexDigitValue(int c);

// The parsers read a span (no terminator needed). consumed, where given,
// gets the index after the last character taken.
//
// A sign (the first character; '-' negates), any further run of signs, the
// integer characters up to '.' (each counts as its code minus '0', digits or
// not), then up to 10 fraction characters; more than 10 go to the C library
// conversion in the C locale instead. Empty or signs only: 0.
float QZ_ParseFloat(CQZ_ByteSpan span, int* consumed = nullptr);
// 32.32 fixed point: one optional sign, decimal digits (an integer part
// beyond INT32_MAX becomes 16777215 and ends the digits), then '.' and up to
// 9 fraction digits in units of 2^-32. A negative number with a fraction is
// given in floor form: -1.5 is -2 and 2^31 - 2.
void QZ_ParseFixed32(CQZ_ByteSpan span, int32_t* integer, uint32_t* fraction,
                     int* consumed = nullptr);
// A span holding '.' gives *isInteger false and the float of QZ_ParseFloat
// (4 bytes); otherwise *isInteger true and the signed decimal integer (0 when
// it passes INT64_MAX), written as 8 bytes for size 8 and as its low 4 bytes
// for any other size.
void QZ_ParseNumber(CQZ_ByteSpan span, bool* isInteger, void* value, int size,
                    int* consumed = nullptr);

#endif  // QZ_FSUTILS_H
