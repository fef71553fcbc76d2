// CQZ_WideText: the wide-only constructor, the growth rule and the conversion
// from byte texts through the system code page.
#include <windows.h>

#include "qz_textcore.h"
#include "qz_texts.h"

using Core = qz_text::Core<wchar_t>;

// Computes the capacity for a growing wide text, multiplying by 1.5 until the need fits (capacity
// 10, need 16: 15, then 22) and stopping at INT32_MAX, and builds texts from one unit or from
// code-page bytes.
int32_t qz_text::GrowWideCapacity(int32_t length, int32_t capacity, int32_t n) {
  const int64_t need = static_cast<int64_t>(length) + n;
  int64_t c = capacity > 2 ? capacity : 2;
  while (c < need) {
    c = static_cast<int64_t>(static_cast<double>(c) * 1.5);
    if (c >= INT32_MAX) return INT32_MAX;
  }
  return static_cast<int32_t>(c);
}

CQZ_WideText::CQZ_WideText(wchar_t c) { m_data = Core::NewCopy(&c, 1); }

CQZ_WideText CQZ_WideText::FromLocal(const char* s, int len) {
  CQZ_WideText result;
  if (len < 0) len = qz_text::Core<char>::CLength(s);
  if (!s || len == 0) return result;
  // This first call only counts the units, so that GetBuffer can be asked for exactly the room the
  // second one fills.
  int count = MultiByteToWideChar(CP_ACP, 0, s, len, nullptr, 0);
  if (count <= 0) return result;
  wchar_t* buffer = result.GetBuffer(count);
  if (!buffer) return result;
  count = MultiByteToWideChar(CP_ACP, 0, s, len, buffer, count);
  result.ReleaseBuffer(count);
  return result;
}
