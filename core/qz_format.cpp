// printf-style formatting into the text types and into caller buffers.
//
// The texts reserve their buffer from an estimate made by walking the format
// and its arguments, then format with msvcrt (Microsoft's rules) into it, so
// the output never passes the block. The byte formatter passes a "C" numeric
// locale object to msvcrt instead of switching the thread's or the process's
// locale (this toolchain's runtime has no per-thread locale mode).
#include <locale.h>
#include <stdio.h>
#include <string.h>
#include <wchar.h>

#include <cstring>
#include <utility>

#include "qz_format.h"
#include "qz_texts.h"

namespace {

constexpr unsigned kMaxWidth = 0x20000;  // 131072

// What the walk over a format found.
template <class Char>
struct FormatScan {
  int64_t estimate = 0;
  const Char* format = nullptr;  // the format to use; "Bad width" etc. replace it
  bool refused = false;          // the format holds "%n"
  bool touches = false;          // the format or a string argument lies in the avoided range
};

// A range of memory the format and its string arguments are checked against.
struct Range {
  const void* begin = nullptr;
  const void* end = nullptr;
  bool Holds(const void* p) const { return p && p >= begin && p < end; }
};

template <class Char>
struct Literals;
template <>
struct Literals<char> {
  static constexpr const char* kBadWidth = "Bad width";
  static constexpr const char* kBadPrecision = "Bad precision";
  static size_t Length(const char* s) { return strlen(s); }
};
template <>
struct Literals<wchar_t> {
  static constexpr const wchar_t* kBadWidth = L"Bad width";
  static constexpr const wchar_t* kBadPrecision = L"Bad precision";
  static size_t Length(const wchar_t* s) { return wcslen(s); }
};

template <class Char>
int ReadDecimal(const Char*& p) {
  int64_t value = 0;
  for (; *p >= '0' && *p <= '9'; ++p)
    if (value <= INT32_MAX) value = value * 10 + (*p - '0');
  return value > INT32_MAX ? INT32_MAX : static_cast<int>(value);
}

int64_t Larger(int64_t a, int64_t b) { return a > b ? a : b; }

// Length of a %f item, counted by the runtime itself: no scratch buffer
// exists that a huge value could overflow.
int64_t FixedLength(int width, int precision, double value) {
  const int n = _scprintf("%*.*f", width, precision + 6, value);
  return n < 0 ? 128 : n;
}

// Walks the format as the runtime will, one argument per conversion that
// takes one (every size prefix the runtime accepts is skipped as a unit, so
// the walk stays in step with the arguments). wideOutput selects the wide
// formatter's reading of "%s" and "%S". With checkOnly only "%n" is looked for.
template <class Char>
FormatScan<Char> Scan(const Char* fmt, va_list argsIn, bool wideOutput, bool checkOnly,
                      Range avoid = Range()) {
  FormatScan<Char> r;
  r.format = fmt;
  r.touches = avoid.Holds(fmt);
  va_list args;
  va_copy(args, argsIn);
  const int64_t total = static_cast<int64_t>(Literals<Char>::Length(fmt));
  for (const Char* p = fmt; *p; ++p) {
    if (*p != '%') {
      r.estimate += total - (p - fmt);
      continue;
    }
    ++p;
    if (*p == 0) break;
    if (*p == '%') {
      r.estimate += total - (p - fmt);
      continue;
    }
    int width = 0;
    int precision = 0;
    for (;; ++p) {
      if (*p == '#')
        r.estimate += 2;
      else if (*p == '*')
        width = va_arg(args, int);
      else if (*p != ' ' && *p != '+' && *p != '-' && *p != '0')
        break;
    }
    if (width == 0) width = ReadDecimal(p);
    if (static_cast<unsigned>(width) > kMaxWidth) {
      r.estimate = 10;
      r.format = Literals<Char>::kBadWidth;
      break;
    }
    if (*p == '.') {
      ++p;
      if (*p == '*') {
        precision = va_arg(args, int);
        ++p;
      } else {
        precision = ReadDecimal(p);
      }
      if (static_cast<unsigned>(precision) > kMaxWidth) {
        r.estimate = 14;
        r.format = Literals<Char>::kBadPrecision;
        break;
      }
    }
    enum { kDefault, kNarrow, kWide } charSize = kDefault;
    bool is64 = false;
    for (;;) {
      if (p[0] == 'I' && p[1] == '6' && p[2] == '4') {
        is64 = true;
        p += 3;
      } else if (p[0] == 'I' && p[1] == '3' && p[2] == '2') {
        p += 3;
      } else if (p[0] == 'I' || p[0] == 'z' || p[0] == 'j' || p[0] == 't') {
        is64 = true;  // pointer-sized or 64-bit on this platform
        ++p;
      } else if (p[0] == 'l' && p[1] == 'l') {
        is64 = true;
        p += 2;
      } else if (p[0] == 'l' || p[0] == 'w') {
        charSize = kWide;
        ++p;
      } else if (p[0] == 'h') {  // h and hh
        charSize = kNarrow;
        ++p;
      } else if (p[0] == 'L' || p[0] == 'F' || p[0] == 'N') {
        ++p;
      } else {
        break;
      }
    }
    const Char c = *p;
    if (c == 0) break;
    if (c == 'n') {
      r.refused = true;
      break;
    }
    int64_t item = 0;
    switch (c) {
      case 'c':
      case 'C':
      case 's':
      case 'S': {
        if (c == 'c' || c == 'C') {
          (void)va_arg(args, int);
          item = 2;
        } else {
          const bool wideDefault = wideOutput ? c == 's' : c == 'S';
          const bool wideString = charSize == kWide || (charSize == kDefault && wideDefault);
          const void* s = va_arg(args, const void*);
          if (avoid.Holds(s)) r.touches = true;
          if (!s) {
            item = 6;  // "(null)"
          } else if (wideString) {
            item = static_cast<int64_t>(wcslen(static_cast<const wchar_t*>(s)));
            if (!wideOutput) item *= 2;  // a unit may take two bytes in a DBCS
          } else {
            item = static_cast<int64_t>(strlen(static_cast<const char*>(s)));
          }
          if (item < 1) item = 1;
        }
        if (precision > 0 && item > precision) item = precision;
        if (item < width) item = width;
        break;
      }
      case 'a':
      case 'A':
      case 'e':
      case 'E':
      case 'g':
      case 'G':
        (void)va_arg(args, double);
        item = Larger(static_cast<int64_t>(width) + precision, 128);
        break;
      case 'f': {
        const double value = va_arg(args, double);
        item = checkOnly ? 0 : FixedLength(width, precision, value);
        break;
      }
      case 'd':
      case 'i':
      case 'o':
      case 'u':
      case 'x':
      case 'X':
      case 'p':
        if (is64)
          (void)va_arg(args, int64_t);
        else
          (void)va_arg(args, int);
        item = Larger(static_cast<int64_t>(width) + precision, 32);
        break;
      default:
        break;  // not a conversion: nothing added, no argument taken
    }
    r.estimate += item;
  }
  va_end(args);
  return r;
}

// The numeric "C" locale for the byte formatter; null if the runtime cannot
// make one (then the process locale is used).
_locale_t NumericCLocale() {
  static const _locale_t locale = _create_locale(LC_NUMERIC, "C");
  return locale;
}

int FormatBytes(char* buffer, size_t limit, const char* fmt, va_list args) {
  va_list copy;
  va_copy(copy, args);
  const _locale_t c = NumericCLocale();
  const int n = c ? _vsnprintf_l(buffer, limit, fmt, c, copy) : _vsnprintf(buffer, limit, fmt, copy);
  va_end(copy);
  return n;
}

}  // namespace

int QZ_FormatToBuffer(char* buffer, int size, const char* fmt, ...) {
  if (!buffer || size < 0 || !fmt) return -1;
  va_list args;
  va_start(args, fmt);
  int n = -1;
  if (!Scan(fmt, args, false, true).refused) n = _vsnprintf(buffer, size, fmt, args);
  else if (size > 0) buffer[0] = 0;
  va_end(args);
  return n < 0 ? -1 : n;
}

void CQZ_ByteText::Format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  FormatV(fmt, args);
  va_end(args);
}

namespace {

// The text's own block, which the format and its arguments may lie in.
template <class Char>
Range BlockOf(const Char* chars, const QZ_TextData* block) {
  Range r;
  if (block) {
    r.begin = chars;
    r.end = chars + block->capacity + 1;
  }
  return r;
}

// Formats into text's own buffer unless the format or an argument lies in
// it; then into a text of its own, which replaces text afterwards. reserve
// characters are zeroed first and format writes at most limit of them.
template <class Text, class Char, class Formatter>
void FormatInto(Text& text, const FormatScan<Char>& scan, int reserve, int limit,
                Formatter format) {
  Text fresh;
  Text& target = scan.touches ? fresh : text;
  Char* buffer = target.GetBuffer(reserve);
  if (!buffer) return;  // the text keeps what it held
  std::memset(buffer, 0, (reserve + 1) * sizeof(Char));
  format(buffer, limit, scan.format);
  target.ReleaseBuffer(-1);
  if (scan.touches) text = std::move(fresh);
}

}  // namespace

void CQZ_ByteText::FormatV(const char* fmt, va_list args) {
  if (!fmt) {
    Empty();
    return;
  }
  const FormatScan<char> scan = Scan(fmt, args, false, false, BlockOf(GetString(), m_data));
  if (scan.refused) {
    Empty();
    return;
  }
  if (scan.estimate > INT32_MAX - 32) return;
  const int reserve = static_cast<int>(scan.estimate) + 32;
  // The last zeroed byte always terminates the output.
  FormatInto(*this, scan, reserve, reserve - 1, [&](char* buffer, int limit, const char* f) {
    FormatBytes(buffer, limit, f, args);
  });
}

void CQZ_WideText::Format(const wchar_t* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  FormatV(fmt, args);
  va_end(args);
}

void CQZ_WideText::FormatV(const wchar_t* fmt, va_list args) {
  if (!fmt) {
    Empty();
    return;
  }
  const FormatScan<wchar_t> scan = Scan(fmt, args, true, false, BlockOf(GetString(), m_data));
  if (scan.refused || scan.estimate == 0) {
    Empty();
    return;
  }
  if (scan.estimate > INT32_MAX - 1) return;
  const int capacity = static_cast<int>(scan.estimate);
  // At most capacity units: the zero at index capacity stays.
  FormatInto(*this, scan, capacity, capacity, [&](wchar_t* buffer, int limit, const wchar_t* f) {
    va_list copy;
    va_copy(copy, args);
    _vsnwprintf(buffer, limit, f, copy);
    va_end(copy);
  });
}
