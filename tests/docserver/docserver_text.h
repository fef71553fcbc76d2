// The text forms of the stand-in document server's log and requests.
//
// Functions in this file:
//   QuoteText / UnquoteText     a UTF-16 text as a quoted UTF-8 token and back
//   VariantToText / VariantFromText   a VARIANT as one token and back
//   SplitFields / FindField     the space-separated tokens of a log line
//   GlobMatch                   '*' and '?' patterns over a whole line
//
// Token forms (no token holds a space outside double quotes):
//   quoted text   "..." with \" \\ and \uXXXX (one UTF-16 unit, used for units
//                 below 0x20, 0x7F and lone surrogates); other characters as UTF-8
//   VARIANT       null                          (no VARIANT at all: a null pointer)
//                 VT_EMPTY  VT_NULL
//                 VT_I4:<n>  VT_INT:<n>  VT_UI4:<n>  VT_I2:<n>  VT_BOOL:<n>  (decimal)
//                 VT_BSTR:"text"  VT_BSTR:null  (null BSTR)
//                 VT_ARRAY|VT_BSTR:{lb=<n>,n=<count>,"a",null,...}  or  VT_ARRAY|VT_BSTR:null
//                 VT_ARRAY|VT_VARIANT:{lb=<n>,n=<count>,<VARIANT>,...}
//                 other types are written as VT_0x<hex>:? and cannot be read back
//   A SAFEARRAY of more than one dimension is written {dims=<n>} without its items.
#pragma once

#include <windows.h>
#include <oaidl.h>
#include <string>
#include <vector>

namespace docserver {

std::string QuoteText(const wchar_t* text, size_t length);
inline std::string QuoteText(const std::wstring& text) { return QuoteText(text.data(), text.size()); }
// Reads a quoted token starting at text[*pos]; advances *pos past it.
bool UnquoteText(const std::string& text, size_t* pos, std::wstring* value);

std::string Utf8FromWide(const std::wstring& text);
std::wstring WideFromUtf8(const std::string& text);

// A null pointer gives "null".
std::string VariantToText(const VARIANT* value);
// Fills *value (VariantInit'ed by the caller; cleared first). "null" sets
// *isNull and leaves *value VT_EMPTY. False for a malformed or unknown form.
bool VariantFromText(const std::string& text, VARIANT* value, bool* isNull);

// Splits at spaces outside quotes, braces and parentheses.
std::vector<std::string> SplitFields(const std::string& line);
// The value of the first field "key=value" of the line.
bool FindField(const std::string& line, const std::string& key, std::string* value);

// Whole-text match: '*' any run of characters (also none), '?' one character.
bool GlobMatch(const std::string& text, const std::string& pattern);

// "0x%08X".
std::string HexText(unsigned long value);
std::string RectText(const RECT* rect);

}  // namespace docserver
