/*
 * Converts between UTF-16 and UTF-8 with the Windows code-page calls and uses that to put wide
 * text into JsonCpp values and read it back. Writing runs from wide text to UTF-8 bytes to a value
 * or member key; reading runs from a scalar to UTF-8 to wide text. The functions share no state,
 * and a failed conversion looks the same as empty input.
 */
#include "JsonWide.h"

#include <windows.h>

#include <climits>
#include <cstring>
#include <sstream>

std::string JsonWide_ToUtf8(const std::wstring& text) {
  // The Windows calls take an int length and treat a zero length as an error, so both cases are
  // settled before the cast.
  if (text.empty() || text.size() > size_t(INT_MAX)) return std::string();
  const int length = int(text.size());
  // A null buffer only measures. The length is explicit, so no terminator is counted: one unit
  // U+00E9 gives 2 bytes.
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return std::string();
  std::string out(size_t(bytes), '\0');
  if (WideCharToMultiByte(CP_UTF8, 0, text.data(), length, &out[0], bytes, nullptr, nullptr) != bytes)
    return std::string();
  return out;
}

std::wstring JsonWide_FromUtf8(const std::string& text) {
  if (text.empty() || text.size() > size_t(INT_MAX)) return std::wstring();
  const int length = int(text.size());
  const int units = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
  if (units <= 0) return std::wstring();
  std::wstring out(size_t(units), L'\0');
  if (MultiByteToWideChar(CP_UTF8, 0, text.data(), length, &out[0], units) != units)
    return std::wstring();
  return out;
}

Json::Value JsonWide_MakeString(const std::wstring& text) {
  const std::string utf8 = JsonWide_ToUtf8(text);
  return Json::Value(utf8.data(), utf8.data() + utf8.size());
}

Json::Value JsonWide_MakeString(const wchar_t* text) {
  const std::string utf8 = JsonWide_ToUtf8(text ? std::wstring(text) : std::wstring());
  return Json::Value(utf8.c_str());
}

Json::Value& JsonWide_Member(Json::Value& value, const wchar_t* key) {
  return value[JsonWide_ToUtf8(key ? std::wstring(key) : std::wstring())];
}

std::string JsonWide_AsString(const Json::Value& value) {
  std::ostringstream out;
  switch (value.type()) {
    case Json::nullValue:
      return std::string();
    case Json::intValue:
      out << value.asInt64();
      return out.str();
    case Json::uintValue:
      out << value.asUInt64();
      return out.str();
    case Json::realValue:
      out << value.asDouble();
      return out.str();
    case Json::stringValue: {
      const char* begin = nullptr;
      const char* end = nullptr;
      if (!value.getString(&begin, &end) || begin == nullptr) return std::string();
      // The bound keeps the search for a zero byte inside the stored string.
      return std::string(begin, strnlen(begin, size_t(end - begin)));
    }
    case Json::booleanValue:
      return value.asBool() ? "true" : "false";
    default:
      Json::throwRuntimeError("Type is not convertible to string");
  }
}

std::wstring JsonWide_AsWString(const Json::Value& value) {
  return JsonWide_FromUtf8(JsonWide_AsString(value));
}
