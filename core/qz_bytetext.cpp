// CQZ_ByteText: the byte-only constructors and the conversion from wide texts
// through the system code page.
#include <windows.h>

#include "qz_textcore.h"
#include "qz_texts.h"

using Core = qz_text::Core<char>;

// Supplies the growth step for byte texts and builds them from raw bytes, one char or wide text.
// Growth adds the larger of half the length and n, so length 100 with n 10 gives 150; the sum is
// taken in 64 bits so that it can stop at INT32_MAX instead of overflowing.
int32_t qz_text::GrowByteCapacity(int32_t length, int32_t, int32_t n) {
  const int64_t grown = static_cast<int64_t>(length) + (length / 2 > n ? length / 2 : n);
  return grown > INT32_MAX ? INT32_MAX : static_cast<int32_t>(grown);
}

CQZ_ByteText::CQZ_ByteText(const uint8_t* bytes, int len) {
  m_data = Core::CopyOrNull(reinterpret_cast<const char*>(bytes), len);
}

CQZ_ByteText::CQZ_ByteText(char c) { m_data = Core::NewCopy(&c, 1); }

CQZ_ByteText CQZ_ByteText::FromWide(const CQZ_WideText& wide) {
  return FromWide(wide.GetString(), wide.GetLength());
}

CQZ_ByteText CQZ_ByteText::FromWide(const wchar_t* units, int len) {
  CQZ_ByteText result;
  if (len < 0) len = qz_text::Core<wchar_t>::CLength(units);
  if (!units || len == 0) return result;
  // Without an output buffer the call only returns the byte count; one wide unit can need several
  // bytes, so len cannot size the buffer.
  int count = WideCharToMultiByte(CP_ACP, 0, units, len, nullptr, 0, nullptr, nullptr);
  if (count <= 0) return result;
  char* buffer = result.GetBuffer(count);
  if (!buffer) return result;
  count = WideCharToMultiByte(CP_ACP, 0, units, len, buffer, count, nullptr, nullptr);
  result.ReleaseBuffer(count);
  return result;
}
