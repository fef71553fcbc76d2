// Wide-text helpers over JsonCpp's values. JSON strings hold UTF-8; these
// make string values from UTF-16 texts, reach members by wide keys and read
// any scalar value as text. A null wide C text counts as the empty text.
#pragma once

#include <string>

#include <json/value.h>

// UTF-16 to UTF-8 and back over the whole length (zero units included);
// empty when the text is empty or cannot be converted.
std::string JsonWide_ToUtf8(const std::wstring& text);
std::wstring JsonWide_FromUtf8(const std::string& text);
// A string value of the text's UTF-8 form (the C-text form up to its first
// zero). Throws Json::RuntimeError when the string cannot be allocated.
Json::Value JsonWide_MakeString(const std::wstring& text);
Json::Value JsonWide_MakeString(const wchar_t* text);
// value[key's UTF-8 form]: a null value becomes an object, a missing member
// is added as null.
Json::Value& JsonWide_Member(Json::Value& value, const wchar_t* key);
// Scalars as text: null "", integers in decimal, reals in general notation
// with six significant digits, strings up to their first zero byte,
// booleans "true"/"false". Arrays and objects throw Json::RuntimeError
// ("Type is not convertible to string").
std::string JsonWide_AsString(const Json::Value& value);
std::wstring JsonWide_AsWString(const Json::Value& value);
