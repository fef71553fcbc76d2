/*
 * Turns VARIANTs and UTF-16 text into single log tokens, parses such tokens back, and takes log
 * lines apart by field and pattern. Writing goes from VariantToText down through the array and
 * quoting helpers, which come back to the variant writer for items nested in arrays. Reading
 * mirrors this with a cursor, pos, that the helpers move past what they accepted, so the order of
 * their calls is the grammar. VariantFromText starts the cursor at 0 and accepts a value only if
 * the cursor ends at the end of the text. No state is kept between calls.
 */
#include "docserver_text.h"

#include <oleauto.h>
#include <cstdlib>

namespace docserver {

namespace {

const char kHexDigits[] = "0123456789ABCDEF";

// Appends one code point as one to four bytes, six payload bits in each continuation byte. 0x20AC
// takes the three-byte branch: 0xE0 | 2, 0x80 | 0x02, 0x80 | 0x2C, giving E2 82 AC. A lone
// surrogate passed in is encoded as three bytes like any other value, which is why QuoteText
// escapes those units before they get here.
void AppendUtf8(std::string& out, unsigned long cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

void AppendUnitEscape(std::string& out, unsigned unit) {
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHexDigits[(unit >> shift) & 0xF];
}

bool IsHigh(wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLow(wchar_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Reads a signed decimal number at text[*pos].
bool ReadNumber(const std::string& text, size_t* pos, long long* value) {
  size_t start = *pos;
  size_t i = start;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  size_t digits = i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  if (i == digits) return false;
  *value = std::strtoll(text.substr(start, i - start).c_str(), nullptr, 10);
  *pos = i;
  return true;
}

// Moves *pos only on a match, so a caller can try one literal after another at the same place. At
// the end of the text the comparison simply fails; *pos must not be beyond the end, where compare
// throws.
bool Expect(const std::string& text, size_t* pos, const char* literal) {
  size_t n = std::char_traits<char>::length(literal);
  if (text.compare(*pos, n, literal) != 0) return false;
  *pos += n;
  return true;
}

// Declared ahead because arrays of VARIANT make the two writers call each other.
std::string ArrayToText(SAFEARRAY* array, VARTYPE itemType);
std::string VariantToTextInner(const VARIANT* value);

std::string ScalarName(VARTYPE vt) {
  switch (vt) {
    case VT_BSTR: return "VT_BSTR";
    case VT_VARIANT: return "VT_VARIANT";
    case VT_I4: return "VT_I4";
    case VT_INT: return "VT_INT";
    case VT_UI4: return "VT_UI4";
    case VT_I2: return "VT_I2";
    case VT_BOOL: return "VT_BOOL";
    case VT_UNKNOWN: return "VT_UNKNOWN";
    case VT_DISPATCH: return "VT_DISPATCH";
    default: {
      // The type is kept as four hex digits, so VT_DATE (7) reads VT_0x0007 in the log.
      std::string name = "VT_0x";
      for (int shift = 12; shift >= 0; shift -= 4) name += kHexDigits[(vt >> shift) & 0xF];
      return name;
    }
  }
}

std::string ArrayToText(SAFEARRAY* array, VARTYPE itemType) {
  if (!array) return "null";
  UINT dims = SafeArrayGetDim(array);
  // Only one bound pair is read below, so an array of more dimensions ends here.
  if (dims != 1) return "{dims=" + std::to_string(dims) + "}";
  LONG lower = 0, upper = -1;
  SafeArrayGetLBound(array, 1, &lower);
  SafeArrayGetUBound(array, 1, &upper);
  // Widened before the subtraction so that extreme bounds do not overflow a LONG. An empty array
  // has upper = lower - 1 and gives 0.
  long long count = static_cast<long long>(upper) - lower + 1;
  std::string out = "{lb=" + std::to_string(lower) + ",n=" + std::to_string(count);
  // Only these two item types have their items written; an array of another type shows its bound
  // and count alone.
  if (itemType == VT_BSTR || itemType == VT_VARIANT) {
    void* data = nullptr;
    // If the data cannot be locked, the token still carries the bound and count, without items.
    if (SUCCEEDED(SafeArrayAccessData(array, &data))) {
      for (long long i = 0; i < count; ++i) {
        out += ',';
        if (itemType == VT_BSTR) {
          BSTR item = static_cast<BSTR*>(data)[i];
          // A null BSTR and an empty one stay distinct: null without quotes against a pair of
          // quotes.
          out += item ? QuoteText(item, SysStringLen(item)) : std::string("null");
        } else {
          out += VariantToTextInner(&static_cast<VARIANT*>(data)[i]);
        }
      }
      SafeArrayUnaccessData(array);
    }
  }
  return out + "}";
}

std::string VariantToTextInner(const VARIANT* value) {
  VARTYPE vt = V_VT(value);
  if (vt & VT_ARRAY) {
    VARTYPE item = vt & VT_TYPEMASK;
    std::string name = "VT_ARRAY|" + ScalarName(item) + ":";
    // With VT_BYREF the union holds a pointer to the SAFEARRAY pointer, so V_ARRAY must not be
    // read; a question mark stands for the contents.
    if (vt & VT_BYREF) return "VT_BYREF|" + name + "?";
    return name + ArrayToText(V_ARRAY(value), item);
  }
  switch (vt) {
    case VT_EMPTY: return "VT_EMPTY";
    case VT_NULL: return "VT_NULL";
    case VT_I4: return "VT_I4:" + std::to_string(V_I4(value));
    case VT_INT: return "VT_INT:" + std::to_string(V_INT(value));
    case VT_UI4: return "VT_UI4:" + std::to_string(V_UI4(value));
    case VT_I2: return "VT_I2:" + std::to_string(V_I2(value));
    case VT_BOOL: return "VT_BOOL:" + std::to_string(V_BOOL(value));
    case VT_BSTR:
      return V_BSTR(value) ? "VT_BSTR:" + QuoteText(V_BSTR(value), SysStringLen(V_BSTR(value)))
                           : std::string("VT_BSTR:null");
    case VT_UNKNOWN:
    case VT_DISPATCH:
      // V_UNKNOWN reads the same pointer slot for both interface types. Only its being null or not
      // is written, and ReadVariant has no form for it.
      return ScalarName(vt) + (V_UNKNOWN(value) ? ":nonnull" : ":null");
    default:
      // By-reference scalars end up here too, since VT_BYREF is still part of vt: VT_BYREF|VT_I4
      // is written VT_0x4003:?.
      return ScalarName(vt) + ":?";
  }
}

bool ReadVariant(const std::string& text, size_t* pos, VARIANT* value, bool* isNull);

// Parses what follows the type prefix of an array. *value is set only once the whole array has
// been read, so on failure it is as the caller left it.
bool ReadArray(const std::string& text, size_t* pos, VARTYPE itemType, VARIANT* value) {
  if (Expect(text, pos, "null")) {
    V_VT(value) = VT_ARRAY | itemType;
    V_ARRAY(value) = nullptr;
    return true;
  }
  long long lower = 0, count = 0;
  // The reads run left to right and stop at the first failure, each starting where the last one
  // ended. The limits on count keep the cast to ULONG exact and bound the allocation a request can
  // ask for.
  if (!Expect(text, pos, "{lb=") || !ReadNumber(text, pos, &lower) || !Expect(text, pos, ",n=") ||
      !ReadNumber(text, pos, &count) || count < 0 || count > 4096)
    return false;
  SAFEARRAYBOUND bound = {static_cast<ULONG>(count), static_cast<LONG>(lower)};
  SAFEARRAY* array = SafeArrayCreate(itemType, 1, &bound);
  if (!array) return false;
  bool ok = true;
  void* data = nullptr;
  if (FAILED(SafeArrayAccessData(array, &data))) {
    SafeArrayDestroy(array);
    return false;
  }
  for (long long i = 0; ok && i < count; ++i) {
    ok = Expect(text, pos, ",");
    if (!ok) break;
    if (itemType == VT_BSTR) {
      // SafeArrayCreate zeroes the items, so a null BSTR needs no store. A quoted text "null"
      // starts with a quote and cannot match here.
      if (Expect(text, pos, "null")) continue;
      std::wstring item;
      ok = UnquoteText(text, pos, &item);
      if (ok) {
        BSTR b = SysAllocStringLen(item.data(), static_cast<UINT>(item.size()));
        ok = b != nullptr;
        static_cast<BSTR*>(data)[i] = b;
      }
    } else {
      bool itemNull = false;
      // A bare null means no VARIANT at all, which an array slot cannot express, so it makes the
      // array malformed.
      ok = ReadVariant(text, pos, &static_cast<VARIANT*>(data)[i], &itemNull) && !itemNull;
    }
  }
  // The lock must be given up before SafeArrayDestroy, which refuses a locked array. Destroying it
  // also frees the strings and variants stored so far.
  SafeArrayUnaccessData(array);
  // The closing brace is what catches surplus items: with n=1 and two items, a comma stands here
  // instead.
  if (!ok || !Expect(text, pos, "}")) {
    SafeArrayDestroy(array);
    return false;
  }
  V_VT(value) = VT_ARRAY | itemType;
  V_ARRAY(value) = array;
  return true;
}

// Tries each form in turn at *pos. *value must arrive as VT_EMPTY, because the VT_EMPTY and null
// forms return without writing to it; VariantFromText clears it, and array slots start zeroed.
bool ReadVariant(const std::string& text, size_t* pos, VARIANT* value, bool* isNull) {
  *isNull = false;
  long long n = 0;
  if (Expect(text, pos, "null")) {
    *isNull = true;
    return true;
  }
  if (Expect(text, pos, "VT_EMPTY")) return true;
  if (Expect(text, pos, "VT_NULL")) {
    V_VT(value) = VT_NULL;
    return true;
  }
  if (Expect(text, pos, "VT_ARRAY|VT_BSTR:")) return ReadArray(text, pos, VT_BSTR, value);
  if (Expect(text, pos, "VT_ARRAY|VT_VARIANT:")) return ReadArray(text, pos, VT_VARIANT, value);
  if (Expect(text, pos, "VT_BSTR:")) {
    if (Expect(text, pos, "null")) {
      V_VT(value) = VT_BSTR;
      V_BSTR(value) = nullptr;
      return true;
    }
    std::wstring s;
    if (!UnquoteText(text, pos, &s)) return false;
    // The type is set only after the allocation has succeeded, so a failure leaves the VARIANT
    // empty for the caller's VariantClear.
    V_BSTR(value) = SysAllocStringLen(s.data(), static_cast<UINT>(s.size()));
    if (!V_BSTR(value)) return false;
    V_VT(value) = VT_BSTR;
    return true;
  }
  struct Scalar { const char* prefix; VARTYPE vt; };
  static const Scalar kScalars[] = {{"VT_I4:", VT_I4}, {"VT_INT:", VT_INT}, {"VT_UI4:", VT_UI4},
                                    {"VT_I2:", VT_I2}, {"VT_BOOL:", VT_BOOL}};
  // Each prefix includes its colon, so at most one row can match, and a bad number after it ends
  // the parse.
  for (const Scalar& s : kScalars) {
    if (!Expect(text, pos, s.prefix)) continue;
    if (!ReadNumber(text, pos, &n)) return false;
    V_VT(value) = s.vt;
    switch (s.vt) {
      case VT_I4: V_I4(value) = static_cast<LONG>(n); break;
      case VT_INT: V_INT(value) = static_cast<INT>(n); break;
      case VT_UI4: V_UI4(value) = static_cast<ULONG>(n); break;
      case VT_I2: V_I2(value) = static_cast<SHORT>(n); break;
      // Only VT_BOOL gets here. The number is stored as written, so true is -1, the value of
      // VARIANT_TRUE.
      default: V_BOOL(value) = static_cast<VARIANT_BOOL>(n); break;
    }
    return true;
  }
  return false;
}

}  // namespace

std::string Utf8FromWide(const std::wstring& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    wchar_t c = text[i];
    if (IsHigh(c) && i + 1 < text.size() && IsLow(text[i + 1])) {
      // Joins a surrogate pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The
      // second unit is consumed by the extra step of i.
      AppendUtf8(out, 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else {
      AppendUtf8(out, c);
    }
  }
  return out;
}

std::wstring WideFromUtf8(const std::string& text) {
  std::wstring out;
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    unsigned long cp = c;
    int extra = c < 0x80 ? 0 : c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    // Keeps the payload bits of the lead byte: mask 0x1F, 0x0F or 0x07 for one, two or three
    // following bytes. E2 82 AC starts as 2, becomes 0x82, then 0x20AC.
    if (extra) cp = c & (0x3F >> extra);
    ++i;
    for (int k = 0; k < extra && i < text.size(); ++k, ++i)
      cp = (cp << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
    // Values above the 16-bit range need two UTF-16 units: 0x1F600 less 0x10000 is 0xF600, split
    // into D83D and DE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<wchar_t>(0xD800 + (cp >> 10));
      out += static_cast<wchar_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<wchar_t>(cp);
    }
  }
  return out;
}

std::string QuoteText(const wchar_t* text, size_t length) {
  std::string out = "\"";
  for (size_t i = 0; i < length; ++i) {
    wchar_t c = text[i];
    if (c == L'"') {
      out += "\\\"";
    } else if (c == L'\\') {
      out += "\\\\";
    } else if (c < 0x20 || c == 0x7F) {
      AppendUnitEscape(out, c);
    } else if (IsHigh(c) && i + 1 < length && IsLow(text[i + 1])) {
      // Tested before the lone-surrogate branch, so a proper pair becomes one UTF-8 character and
      // only an unpaired unit is escaped.
      AppendUtf8(out, 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else if (IsHigh(c) || IsLow(c)) {
      AppendUnitEscape(out, c);
    } else {
      AppendUtf8(out, c);
    }
  }
  return out + "\"";
}

// *pos moves only on success, while *value may hold part of the text after a failure.
bool UnquoteText(const std::string& text, size_t* pos, std::wstring* value) {
  size_t i = *pos;
  if (i >= text.size() || text[i] != '"') return false;
  std::string run;  // UTF-8 between escapes
  value->clear();
  for (++i; i < text.size(); ++i) {
    char c = text[i];
    if (c == '"') {
      *value += WideFromUtf8(run);
      *pos = i + 1;
      return true;
    }
    if (c != '\\') {
      run += c;
      continue;
    }
    if (++i >= text.size()) return false;
    char e = text[i];
    if (e == '"' || e == '\\') {
      run += e;
    } else if (e == 'u' && i + 4 < text.size()) {
      unsigned unit = 0;
      for (int k = 1; k <= 4; ++k) {
        char h = text[i + k];
        int d = h >= '0' && h <= '9' ? h - '0' : h >= 'A' && h <= 'F' ? h - 'A' + 10
              : h >= 'a' && h <= 'f' ? h - 'a' + 10 : -1;
        if (d < 0) return false;
        unit = unit * 16 + d;
      }
      *value += WideFromUtf8(run);
      run.clear();
      *value += static_cast<wchar_t>(unit);
      i += 4;
    } else {
      return false;
    }
  }
  return false;
}

std::string VariantToText(const VARIANT* value) {
  return value ? VariantToTextInner(value) : std::string("null");
}

bool VariantFromText(const std::string& text, VARIANT* value, bool* isNull) {
  VariantClear(value);
  size_t pos = 0;
  bool nullPointer = false;
  // Leftover text counts as malformed, so "VT_I4:1 trailing" is refused even though a number was
  // read.
  if (!ReadVariant(text, &pos, value, &nullPointer) || pos != text.size()) {
    VariantClear(value);
    return false;
  }
  // A caller that passes no isNull cannot tell null from VT_EMPTY.
  if (isNull) *isNull = nullPointer;
  return true;
}

std::vector<std::string> SplitFields(const std::string& line) {
  std::vector<std::string> fields;
  std::string current;
  bool quoted = false;
  int depth = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (quoted) {
      current += c;
      // Takes the character after a backslash along with it, so an escaped quote does not end the
      // quoted part.
      if (c == '\\' && i + 1 < line.size()) current += line[++i];
      else if (c == '"') quoted = false;
      continue;
    }
    if (c == '"') quoted = true;
    else if (c == '{' || c == '(') ++depth;
    else if ((c == '}' || c == ')') && depth > 0) --depth;
    if (c == ' ' && depth == 0) {
      // Runs of spaces give no empty fields.
      if (!current.empty()) fields.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) fields.push_back(current);
  return fields;
}

bool FindField(const std::string& line, const std::string& key, std::string* value) {
  for (const std::string& field : SplitFields(line)) {
    // The size check comes before the index, and the '=' must follow the key directly, so "i" does
    // not find "id=72". Later '=' signs stay in the value.
    if (field.size() > key.size() && field.compare(0, key.size(), key) == 0 && field[key.size()] == '=') {
      *value = field.substr(key.size() + 1);
      return true;
    }
  }
  return false;
}

// Remembers only the latest star. On a mismatch that star takes one more character and matching
// restarts behind it: "*ab" on "aab" fails at the second a, lets the star take the first, then
// matches.
bool GlobMatch(const std::string& text, const std::string& pattern) {
  size_t t = 0, p = 0, starP = std::string::npos, starT = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starT = t;
    } else if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++t;
      ++p;
    } else if (starP != std::string::npos) {
      p = starP + 1;
      t = ++starT;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::string HexText(unsigned long value) {
  std::string out = "0x";
  for (int shift = 28; shift >= 0; shift -= 4) out += kHexDigits[(value >> shift) & 0xF];
  return out;
}

std::string RectText(const RECT* rect) {
  if (!rect) return "null";
  return "(" + std::to_string(rect->left) + "," + std::to_string(rect->top) + "," +
         std::to_string(rect->right) + "," + std::to_string(rect->bottom) + ")";
}

}  // namespace docserver
