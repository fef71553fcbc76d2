// The text forms of the stand-in server's log and requests: what a test
// writes must be read back as the same VARIANT, and log patterns must match
// as documented.
#include "docserver_text.h"

#include <gtest/gtest.h>
#include <oleauto.h>

namespace {

using docserver::VariantFromText;
using docserver::VariantToText;

// Each form is spelled exactly as VariantToText writes it, since the result is compared with the
// input string. The list includes the ends of the LONG and ULONG ranges, null against empty
// strings, an embedded NUL, a character outside the 16-bit range and a lone surrogate.
TEST(DocServerText, VariantFormsReadBackUnchanged) {
  const char* forms[] = {
      "null",
      "VT_EMPTY",
      "VT_NULL",
      "VT_I4:0",
      "VT_I4:-2147483648",
      "VT_INT:123456",
      "VT_UI4:4294967295",
      "VT_I2:-5",
      "VT_BOOL:-1",
      "VT_BOOL:0",
      "VT_BSTR:\"\"",
      "VT_BSTR:null",
      "VT_BSTR:\"a b \\\"quoted\\\" \\\\ back\"",
      "VT_BSTR:\"line\\u000Abreak and NUL \\u0000 inside\"",
      "VT_BSTR:\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\"",
      "VT_BSTR:\"lone \\uD800 surrogate\"",
      "VT_ARRAY|VT_BSTR:null",
      "VT_ARRAY|VT_BSTR:{lb=0,n=0}",
      "VT_ARRAY|VT_BSTR:{lb=0,n=3,\"http://a/b?c=d e\",\"\",null}",
      "VT_ARRAY|VT_BSTR:{lb=1,n=1,\"one-based\"}",
      "VT_ARRAY|VT_VARIANT:{lb=0,n=3,VT_I4:7,VT_BSTR:\"x\",VT_EMPTY}",
  };
  for (const char* form : forms) {
    SCOPED_TRACE(form);
    VARIANT v;
    VariantInit(&v);
    bool isNull = false;
    ASSERT_TRUE(VariantFromText(form, &v, &isNull));
    EXPECT_EQ(isNull, std::string(form) == "null");
    // For "null" the VARIANT itself is VT_EMPTY, so the null pointer has to be passed on to get
    // "null" back.
    EXPECT_EQ(VariantToText(isNull ? nullptr : &v), form);
    VariantClear(&v);
  }
}

// Inspects the parsed values through the OLE functions, because a round trip alone would also pass
// if reader and writer shared a mistake.
TEST(DocServerText, ValuesAreTheOnesWritten) {
  VARIANT v;
  VariantInit(&v);
  ASSERT_TRUE(VariantFromText("VT_BSTR:\"a\\u0000b\"", &v, nullptr));
  ASSERT_EQ(V_VT(&v), VT_BSTR);
  // The length counts the NUL in the middle; a reader that stopped there would give 1.
  ASSERT_EQ(SysStringLen(V_BSTR(&v)), 3u);
  EXPECT_EQ(V_BSTR(&v)[1], L'\0');
  // v still owns the string from above; VariantFromText clears it before filling it again.
  ASSERT_TRUE(VariantFromText("VT_ARRAY|VT_BSTR:{lb=2,n=2,null,\"z\"}", &v, nullptr));
  ASSERT_EQ(V_VT(&v), VT_ARRAY | VT_BSTR);
  LONG lower = 0, upper = 0;
  SafeArrayGetLBound(V_ARRAY(&v), 1, &lower);
  SafeArrayGetUBound(V_ARRAY(&v), 1, &upper);
  EXPECT_EQ(lower, 2);
  // The upper bound is inclusive: 2 + 2 - 1 = 3.
  EXPECT_EQ(upper, 3);
  BSTR* items = nullptr;
  ASSERT_EQ(SafeArrayAccessData(V_ARRAY(&v), reinterpret_cast<void**>(&items)), S_OK);
  EXPECT_EQ(items[0], nullptr);
  EXPECT_STREQ(items[1], L"z");
  SafeArrayUnaccessData(V_ARRAY(&v));
  VariantClear(&v);
}

// Besides the refusal, v must be left VT_EMPTY, so that a caller has nothing to free.
TEST(DocServerText, MalformedFormsAreRefused) {
  // The forms fail at different points: no digits, an unclosed quote, a missing comma for the
  // second item, a comma where the brace belongs, a negative count, text after the value, an
  // unknown type and an unknown escape.
  const char* forms[] = {"", "VT_I4:", "VT_I4:x", "VT_BSTR:\"open", "VT_BSTR:unquoted",
                         "VT_ARRAY|VT_BSTR:{lb=0,n=2,\"only one\"}", "VT_ARRAY|VT_BSTR:{lb=0,n=1,\"a\",\"b\"}",
                         "VT_ARRAY|VT_BSTR:{lb=0,n=-1}", "VT_I4:1 trailing", "VT_DATE:1",
                         "VT_BSTR:\"bad \\q escape\""};
  for (const char* form : forms) {
    SCOPED_TRACE(form);
    VARIANT v;
    VariantInit(&v);
    EXPECT_FALSE(VariantFromText(form, &v, nullptr));
    EXPECT_EQ(V_VT(&v), VT_EMPTY);
  }
}

// The sample line puts spaces and an '=' inside quotes within braces, and escaped backslashes
// inside a path, so splitting at every space or at the last '=' would give wrong values.
TEST(DocServerText, FieldsAndPatterns) {
  const std::string line =
      "12 7 >IOleCommandTarget::Exec id=72 in=VT_ARRAY|VT_BSTR:{lb=0,n=2,\"a b\",\"c=d\"} "
      "path=\"C:\\\\x y\\\\f.pdf\" pos=(0,0,600,400) result=0x00000000";
  const struct {
    const char* key;
    const char* value;
  } fields[] = {{"id", "72"},
                {"in", "VT_ARRAY|VT_BSTR:{lb=0,n=2,\"a b\",\"c=d\"}"},
                {"path", "\"C:\\\\x y\\\\f.pdf\""},
                {"pos", "(0,0,600,400)"},
                {"result", "0x00000000"}};
  for (const auto& f : fields) {
    std::string value;
    EXPECT_TRUE(docserver::FindField(line, f.key, &value)) << f.key;
    EXPECT_EQ(value, f.value);
  }
  std::string value;
  EXPECT_FALSE(docserver::FindField(line, "missing", &value));
  // "i" begins the field "id=72" but is not its whole key.
  EXPECT_FALSE(docserver::FindField(line, "i", &value));

  // The pattern with seven zeros must fail because one character of the line is left over. The '?'
  // stands for the single character 7.
  const struct {
    const char* pattern;
    bool matches;
  } patterns[] = {{"* >IOleCommandTarget::Exec id=72 *", true},
                  {"*result=0x00000000", true},
                  {"12 ? >IOleCommandTarget::Exec*", true},
                  {"* id=71 *", false},
                  {"*result=0x0000000", false},
                  {"*", true},
                  {"12 7*Exec*pos=(0,0,600,400)*", true}};
  for (const auto& p : patterns) EXPECT_EQ(docserver::GlobMatch(line, p.pattern), p.matches) << p.pattern;
}

}  // namespace
