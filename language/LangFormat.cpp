#include "LangFormat.h"

#include <string>
#include <vector>

namespace {

enum class ArgKind { Int, Int64, Double, WideString, ByteString, Pointer };

struct Spec {
  size_t start;  // position of its "%" in the cleaned format
  ArgKind kind;
  bool star;     // width or precision taken from an argument
};

struct FormatScan {
  std::wstring cleaned;
  std::vector<Spec> specs;
  std::vector<int> markers;  // marker numbers in order of appearance
  bool refused = false;      // "%n", too many markers or a number out of range
};

bool IsConversionLetter(wchar_t c) {
  switch (c) {
    case L'A': case L'C': case L'E': case L'G': case L'S': case L'X':
    case L'a': case L'c': case L'd': case L'e': case L'f': case L'g':
    case L'i': case L'o': case L'p': case L's': case L'u': case L'x':
      return true;
    default:
      return false;
  }
}

// The argument a specification takes, from its conversion letter and size
// prefix (wide formatting: "%s" is a wide string, "%S" a byte string).
ArgKind KindOf(const wchar_t* spec, size_t length) {
  const wchar_t letter = spec[length - 1];
  bool h = false, l = false, w = false, wide64 = false;
  for (size_t i = 1; i + 1 < length; ++i) {
    if (spec[i] == L'h') h = true;
    if (spec[i] == L'l') {
      if (l) wide64 = true;  // "ll"
      l = true;
    }
    if (spec[i] == L'w') w = true;
    if (spec[i] == L'I') {
      // "I64" and a bare "I" (pointer size) are 64-bit here; "I32" is not.
      wide64 = !(i + 2 < length && spec[i + 1] == L'3' && spec[i + 2] == L'2');
    }
  }
  switch (letter) {
    case L'a': case L'A': case L'e': case L'E': case L'f': case L'g': case L'G':
      return ArgKind::Double;
    case L'p':
      return ArgKind::Pointer;
    case L's':
      return h ? ArgKind::ByteString : ArgKind::WideString;
    case L'S':
      return (l || w) ? ArgKind::WideString : ArgKind::ByteString;
    case L'c': case L'C':
      return ArgKind::Int;
    default:
      return wide64 ? ArgKind::Int64 : ArgKind::Int;
  }
}

FormatScan Scan(const wchar_t* fmt) {
  FormatScan scan;
  size_t i = 0;
  while (fmt[i] != 0) {
    const wchar_t c = fmt[i];
    if (c != L'%') {
      scan.cleaned += c;
      ++i;
      continue;
    }
    if (fmt[i + 1] == L'%') {
      scan.cleaned += L"%%";
      i += 2;
      continue;
    }
    // A "%[" that is no marker, and a "%" that ends the format, stay as text.
    if (fmt[i + 1] == L'[' || fmt[i + 1] == 0) {
      scan.cleaned += L"%%";
      ++i;
      continue;
    }
    size_t j = i + 1;
    bool star = false;
    while (fmt[j] != 0 && !IsConversionLetter(fmt[j])) {
      if (fmt[j] == L'n') scan.refused = true;
      if (fmt[j] == L'*') star = true;
      ++j;
    }
    if (fmt[j] == 0) {
      // The format ends inside a conversion: what is left is text.
      scan.cleaned += L"%%";
      ++i;
      continue;
    }
    scan.specs.push_back(Spec{scan.cleaned.size(), KindOf(fmt + i, j - i + 1), star});
    scan.cleaned.append(fmt + i, j - i + 1);
    i = j + 1;
    // A marker directly after the conversion letter.
    if (fmt[i] == L'%' && fmt[i + 1] == L'[' && fmt[i + 2] >= L'0' && fmt[i + 2] <= L'9') {
      size_t k = i + 2;
      long number = 0;
      while (fmt[k] >= L'0' && fmt[k] <= L'9') {
        if (number <= LANG_MAX_FORMAT_MARKERS) number = number * 10 + (fmt[k] - L'0');
        ++k;
      }
      if (fmt[k] == L']') {
        if (number > LANG_MAX_FORMAT_MARKERS ||
            scan.markers.size() >= static_cast<size_t>(LANG_MAX_FORMAT_MARKERS))
          scan.refused = true;
        scan.markers.push_back(static_cast<int>(number));
        i = k + 1;
      }
    }
  }
  return scan;
}

// With markers: every specification numbered and the numbers exactly 1..m.
bool MarkersConsistent(const FormatScan& scan) {
  const size_t m = scan.markers.size();
  if (scan.specs.size() != m) return false;
  std::vector<bool> seen(m + 1, false);
  for (int number : scan.markers) {
    if (number < 1 || static_cast<size_t>(number) > m || seen[number]) return false;
    seen[number] = true;
  }
  return true;
}

bool InOrder(const FormatScan& scan) {
  for (size_t k = 0; k < scan.markers.size(); ++k)
    if (scan.markers[k] != static_cast<int>(k + 1)) return false;
  return true;
}

// One argument, read from the list as the type its specification takes.
struct ArgValue {
  ArgKind kind;
  int i32;
  long long i64;
  double d;
  const void* p;
};

ArgValue ReadArg(ArgKind kind, va_list& args) {
  ArgValue v{kind, 0, 0, 0.0, nullptr};
  switch (kind) {
    case ArgKind::Int: v.i32 = va_arg(args, int); break;
    case ArgKind::Int64: v.i64 = va_arg(args, long long); break;
    case ArgKind::Double: v.d = va_arg(args, double); break;
    default: v.p = va_arg(args, const void*); break;
  }
  return v;
}

// A piece of the cleaned format holding exactly one specification.
CQZ_WideText FormatPiece(const std::wstring& piece, const ArgValue& v) {
  CQZ_WideText out;
  switch (v.kind) {
    case ArgKind::Int: out.Format(piece.c_str(), v.i32); break;
    case ArgKind::Int64: out.Format(piece.c_str(), v.i64); break;
    case ArgKind::Double: out.Format(piece.c_str(), v.d); break;
    default: out.Format(piece.c_str(), v.p); break;
  }
  return out;
}

// The kinds of the arguments in the order they are passed; false for a
// format that cannot be formatted.
bool ArgumentKinds(const wchar_t* fmt, std::vector<ArgKind>& kinds) {
  if (fmt == nullptr) return false;
  const FormatScan scan = Scan(fmt);
  if (scan.refused) return false;
  kinds.clear();
  if (scan.markers.empty()) {
    for (const Spec& spec : scan.specs) {
      if (spec.star) kinds.push_back(ArgKind::Int);
      kinds.push_back(spec.kind);
    }
    return true;
  }
  if (!MarkersConsistent(scan)) return false;
  if (InOrder(scan)) {
    for (const Spec& spec : scan.specs) {
      if (spec.star) kinds.push_back(ArgKind::Int);
      kinds.push_back(spec.kind);
    }
    return true;
  }
  kinds.assign(scan.specs.size(), ArgKind::Int);
  for (size_t k = 0; k < scan.specs.size(); ++k) {
    if (scan.specs[k].star) return false;
    kinds[scan.markers[k] - 1] = scan.specs[k].kind;
  }
  return true;
}

}  // namespace

CQZ_WideText Lang_FormatPositional(const wchar_t* fmt, va_list args) {
  CQZ_WideText result;
  if (fmt == nullptr || fmt[0] == 0) return result;
  const FormatScan scan = Scan(fmt);
  if (scan.refused) return result;
  if (!scan.markers.empty() && !MarkersConsistent(scan)) return result;
  if (scan.markers.empty() || InOrder(scan)) {
    va_list copy;
    va_copy(copy, args);
    result.FormatV(scan.cleaned.c_str(), copy);
    va_end(copy);
    return result;
  }
  // Reordered: read the arguments in the order of their numbers, each as the
  // type of the conversion that names it, then format the pieces.
  const size_t m = scan.specs.size();
  for (const Spec& spec : scan.specs)
    if (spec.star) return result;  // a width argument has no number of its own
  std::vector<size_t> specOfArg(m);
  for (size_t k = 0; k < m; ++k) specOfArg[scan.markers[k] - 1] = k;
  std::vector<ArgValue> values(m);
  va_list copy;
  va_copy(copy, args);
  for (size_t n = 0; n < m; ++n) values[specOfArg[n]] = ReadArg(scan.specs[specOfArg[n]].kind, copy);
  va_end(copy);
  for (size_t k = 0; k < m; ++k) {
    const size_t begin = k == 0 ? 0 : scan.specs[k].start;
    const size_t end = k + 1 < m ? scan.specs[k + 1].start : scan.cleaned.size();
    result += FormatPiece(scan.cleaned.substr(begin, end - begin), values[k]);
  }
  return result;
}

CQZ_WideText Lang_Format(const wchar_t* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  CQZ_WideText result = Lang_FormatPositional(fmt, args);
  va_end(args);
  return result;
}

bool Lang_FormatArgsMatch(const wchar_t* translated, const wchar_t* builtin) {
  std::vector<ArgKind> ours, theirs;
  return ArgumentKinds(translated, ours) && ArgumentKinds(builtin, theirs) && ours == theirs;
}
