// The JSON wide-text helpers over JsonCpp's values.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "JsonWide.h"

namespace {

TEST(JsonWide, Utf8BothWays) {
  struct Case {
    std::wstring wide;
    std::string utf8;
  };
  // The rows cover one to four UTF-8 bytes per character; the last of these is a surrogate pair,
  // two wide units that become four bytes. The final row gives its length explicitly, because a
  // plain literal would end at the embedded null.
  const Case cases[] = {
      {L"", ""},
      {L"abc", "abc"},
      {L"\x00e9", "\xc3\xa9"},
      {L"\x20ac", "\xe2\x82\xac"},
      {L"\xd83d\xde00", "\xf0\x9f\x98\x80"},
      {std::wstring(L"a\0b", 3), std::string("a\0b", 3)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JsonWide_ToUtf8(c.wide), c.utf8);
    EXPECT_EQ(JsonWide_FromUtf8(c.utf8), c.wide);
  }
}

TEST(JsonWide, MakeString) {
  Json::Value whole = JsonWide_MakeString(std::wstring(L"x\0\x00e9", 3));
  ASSERT_TRUE(whole.isString());
  // Three wide characters become four bytes: the null is kept and the accented letter takes two.
  EXPECT_EQ(whole.asString(), std::string("x\0\xc3\xa9", 4));
  Json::Value c = JsonWide_MakeString(L"caf\x00e9");
  EXPECT_EQ(c.asString(), "caf\xc3\xa9");
  // The cast selects the pointer overload. Null has to give an empty string value, not a JSON
  // null.
  Json::Value empty = JsonWide_MakeString(static_cast<const wchar_t*>(nullptr));
  EXPECT_TRUE(empty.isString());
  EXPECT_EQ(empty.asString(), "");
  // The value owns its copy.
  std::wstring source = L"kept";
  Json::Value copy = JsonWide_MakeString(source);
  source[0] = L'X';
  EXPECT_EQ(copy.asString(), "kept");
}

TEST(JsonWide, MemberMakesObjectAndNullMember) {
  Json::Value value;
  ASSERT_TRUE(value.isNull());
  // Asking for a member turns a null value into an object and adds the member as null. The
  // returned reference can be assigned to.
  Json::Value& us = JsonWide_Member(value, L"US");
  EXPECT_TRUE(value.isObject());
  EXPECT_EQ(value.size(), 1u);
  EXPECT_TRUE(value.isMember("US"));
  EXPECT_TRUE(us.isNull());
  us = JsonWide_MakeString(L"https://x.test");
  EXPECT_EQ(JsonWide_Member(value, L"US").asString(), "https://x.test");
  EXPECT_EQ(value.size(), 1u);
  JsonWide_Member(value, L"\x00e9t\x00e9") = 1;
  EXPECT_TRUE(value.isMember("\xc3\xa9t\xc3\xa9"));
  // A null name stands for the empty key, the third member beside the two above.
  JsonWide_Member(value, nullptr) = true;
  EXPECT_TRUE(value.isMember(""));
  EXPECT_EQ(value.size(), 3u);
}

TEST(JsonWide, ScalarsAsText) {
  struct Case {
    Json::Value value;
    std::string text;
  };
  // Integers keep all digits over the full 64-bit range, while doubles are cut to six significant
  // digits, so 3.14159265 gives 3.14159. A string ends at its first embedded null: five characters
  // "ab\0cd" give "ab".
  const Case cases[] = {
      {Json::Value(), ""},
      {Json::Value(-5), "-5"},
      {Json::Value(Json::Int64(std::numeric_limits<int64_t>::min())), "-9223372036854775808"},
      {Json::Value(Json::UInt64(std::numeric_limits<uint64_t>::max())), "18446744073709551615"},
      {Json::Value(Json::UInt(7)), "7"},
      {Json::Value(0.5), "0.5"},
      {Json::Value(3.14159265), "3.14159"},
      {Json::Value(1e20), "1e+20"},
      {Json::Value(100.0), "100"},
      {Json::Value(-0.000012345678), "-1.23457e-05"},
      {Json::Value(true), "true"},
      {Json::Value(false), "false"},
      {Json::Value("text"), "text"},
      {Json::Value(std::string("ab\0cd", 5)), "ab"},
      {Json::Value(""), ""},
      {Json::Value(Json::stringValue), ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JsonWide_AsString(c.value), c.text) << c.value.toStyledString();
  }
  EXPECT_EQ(JsonWide_AsWString(Json::Value("caf\xc3\xa9")), L"caf\x00e9");
  EXPECT_EQ(JsonWide_AsWString(Json::Value(-5)), L"-5");
}

TEST(JsonWide, ContainersAreNotText) {
  for (Json::ValueType type : {Json::arrayValue, Json::objectValue}) {
    Json::Value value(type);
    try {
      JsonWide_AsWString(value);
      // Reached only when nothing was thrown. An exception of another type would pass the handler
      // below and fail the test as well.
      ADD_FAILURE() << "no exception for type " << type;
    } catch (const Json::RuntimeError& e) {
      EXPECT_STREQ(e.what(), "Type is not convertible to string");
    }
  }
}

}  // namespace
