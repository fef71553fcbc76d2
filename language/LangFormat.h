// Positional formatting: printf-style formats whose conversion
// specifications may carry argument numbers, so that a translation can
// reorder its arguments.
//
// A marker "%[n]" written directly after a specification numbers it:
// "%s%[2] has %d%[1] pages" takes argument 2 as the string and argument 1
// as the number. Arguments are always passed in the order of their numbers.
// A format with markers must number every specification, 1 to m, each once;
// otherwise the result is the empty text. Formats holding "%n" give the
// empty text (formats may come from language files).
#pragma once

#include <cstdarg>

#include "qz_texts.h"

// The most markers a format may carry, and the highest marker number.
enum : int { LANG_MAX_FORMAT_MARKERS = 254 };

CQZ_WideText Lang_FormatPositional(const wchar_t* fmt, va_list args);
CQZ_WideText Lang_Format(const wchar_t* fmt, ...);

// True when a translated format takes the same arguments as the built-in one:
// the same number of arguments, each of the same kind (32-bit integer or
// character, 64-bit integer, floating point, wide string, byte string,
// pointer), in the order of their numbers; both formats must be valid (no
// "%n", consistent markers).
bool Lang_FormatArgsMatch(const wchar_t* translated, const wchar_t* builtin);
