// What the rest of the test suite takes for granted about the platform.
#include <gtest/gtest.h>
#include <windows.h>
#include <cwchar>

TEST(Platform, WideCharIsUtf16Unit) {
  static_assert(sizeof(wchar_t) == 2, "wchar_t must hold one UTF-16 unit");
  static_assert(sizeof(void*) == 8, "the module is 64-bit");
}

TEST(Platform, AnsiCodePageIs1252) {
  EXPECT_EQ(GetACP(), 1252u);
}
