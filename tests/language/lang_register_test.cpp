// The language module's registry helpers and the stored open-link preference,
// against the real registry in both views.
#include <gtest/gtest.h>

#include "LangRegister.h"
#include "reg_sandbox.h"

namespace {

// Puts registry values of chosen type, size and view in place through RegSandbox and reads them
// with the functions under test, or lets those write and checks the stored bytes. The
// CReader_LangRegister reads try the 64-bit view and then the 32-bit one, while the RMS functions
// stay in the process's own view. Each table row has a RegSandbox of its own, so that its values
// are gone before the next row starts. Keys that the tested code writes itself are given to Watch
// beforehand. The machine-wide keys need a process that may write there.
const wchar_t kEditorKey[] = L"SOFTWARE\\Velto Software\\Velto PDF Editor";
const wchar_t kInkguardKey[] = L"SOFTWARE\\Velto Software\\Velto Inkguard for Office";
const wchar_t kValue[] = L"InstallPath";

// Gives an empty text both for an unreadable value and for a stored empty one; the tests use
// Exists to tell the two apart.
std::wstring ReadString(HKEY root, const wchar_t* key, const wchar_t* name) {
  CQZ_WideText text = CReader_LangRegister::RegReadString(root, CQZ_WideText(key), CQZ_WideText(name));
  return std::wstring(text.GetString(), text.GetLength());
}
bool Exists(HKEY root, const wchar_t* key, const wchar_t* name) {
  return CReader_LangRegister::RegValueExists(root, CQZ_WideText(key), CQZ_WideText(name));
}

// Which views hold the value, and what the 64-bit-first reads give.
struct ViewCase {
  const char* label;
  const wchar_t* in64;  // null: no value there
  const wchar_t* in32;
  // Looked at only when in64 is null, since storing in64 creates the key anyway.
  bool keyIn64;         // the key exists in the 64-bit view even without the value
  const wchar_t* expected;  // null: unreadable
};

TEST(LangRegister, ReadsTheSixtyFourBitViewThenTheThirtyTwoBitView) {
  // A key already present in the 64-bit view would stop the fall-back, and the row with a value in
  // the 32-bit view only would fail.
  ASSERT_FALSE(RegSandbox::KeyExists(HKEY_LOCAL_MACHINE, kInkguardKey, kView64))
      << "the prefix must not hold the Inkguard product key";
  const ViewCase cases[] = {
      {"64-bit view only", L"C:\\Sixty\\", nullptr, true, L"C:\\Sixty\\"},
      {"32-bit view only", nullptr, L"C:\\Thirty\\", false, L"C:\\Thirty\\"},
      {"both: the 64-bit view wins", L"C:\\Sixty\\", L"C:\\Thirty\\", true, L"C:\\Sixty\\"},
      // The fall-back is taken only when the key itself is missing.
      {"key in 64, value in 32 only", nullptr, L"C:\\Thirty\\", true, nullptr},
      {"neither", nullptr, nullptr, false, nullptr},
  };
  for (const ViewCase& c : cases) {
    SCOPED_TRACE(c.label);
    // Lives for one row only. The 64-bit key of the first row must be gone before the second,
    // which counts on its absence.
    RegSandbox sandbox;
    if (c.in64)
      sandbox.SetString(HKEY_LOCAL_MACHINE, kInkguardKey, kValue, c.in64, kView64);
    else if (c.keyIn64)
      sandbox.SetString(HKEY_LOCAL_MACHINE, kInkguardKey, L"Other", L"x", kView64);
    if (c.in32) sandbox.SetString(HKEY_LOCAL_MACHINE, kInkguardKey, kValue, c.in32, kView32);
    EXPECT_EQ(Exists(HKEY_LOCAL_MACHINE, kInkguardKey, kValue), c.expected != nullptr);
    EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, kInkguardKey, kValue), c.expected ? c.expected : L"");
  }
  // The last sandbox has ended here, so neither view may still hold the key.
  EXPECT_FALSE(RegSandbox::KeyExists(HKEY_LOCAL_MACHINE, kInkguardKey, kView64));
  EXPECT_FALSE(RegSandbox::KeyExists(HKEY_LOCAL_MACHINE, kInkguardKey, kView32));
}

TEST(LangRegister, StringValuesUpToTwoHundredSixtyBytes) {
  struct SizeCase {
    const char* label;
    DWORD type;
    std::wstring units;  // stored as they are (no terminator added)
    bool readable;
    std::wstring expected;
  };
  // A wide unit has two bytes, so the limit of 260 bytes is 130 units: 129 letters and a
  // terminator just fit, 130 letters and a terminator would need 262.
  const std::wstring a129(129, L'a'), a130(130, L'b'), a150(150, L'c');
  const SizeCase cases[] = {
      {"129 units and terminator: 260 bytes", REG_SZ, a129 + L'\0', true, a129},
      {"130 units of binary data: 260 bytes, terminated by the reader", REG_BINARY, a130, true,
       a130},
      // The system counts the terminator it adds to a string stored without one.
      {"130 units of REG_SZ without terminator: no room for it", REG_SZ, a130, false, L""},
      {"150 units: 300 bytes", REG_SZ, a150, false, L""},
      {"text up to its first zero unit", REG_SZ, std::wstring(L"ab\0cd", 5), true, L"ab"},
      {"binary data read as text", REG_BINARY, L"xy", true, L"xy"},
      {"empty REG_SZ", REG_SZ, std::wstring(1, L'\0'), true, L""},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.label);
    RegSandbox sandbox;
    // Stores exactly the units given. The row with a zero inside is built with its length of 5,
    // because a constructor without a length would stop at that zero.
    sandbox.SetRaw(HKEY_CURRENT_USER, kEditorKey, kValue, c.type, c.units.data(),
                   DWORD(c.units.size() * sizeof(wchar_t)));
    // A value that is stored but too long counts as not existing.
    EXPECT_EQ(Exists(HKEY_CURRENT_USER, kEditorKey, kValue), c.readable);
    EXPECT_EQ(ReadString(HKEY_CURRENT_USER, kEditorKey, kValue), c.expected);
  }
}

TEST(LangRegister, DwordReads) {
  struct DwordCase {
    const char* label;
    DWORD type;
    std::vector<BYTE> bytes;
    REGSAM view;
    uint32_t expected;
  };
  // The registry type does not matter, only the bytes, lowest first: 78 56 34 12 reads as
  // 0x12345678. Two bytes FF FF fill the lower half and give 0x0000FFFF. Six bytes do not fit into
  // four, and the answer is 0, not the first four bytes.
  const DwordCase cases[] = {
      {"REG_DWORD", REG_DWORD, {0x78, 0x56, 0x34, 0x12}, kView64, 0x12345678u},
      {"32-bit view only", REG_DWORD, {7, 0, 0, 0}, kView32, 7u},
      {"string \"A\": its four bytes", REG_SZ, {'A', 0, 0, 0}, kView64, 0x41u},
      {"longer than four bytes: unreadable", REG_SZ, {'A', 0, 'B', 0, 0, 0}, kView64, 0u},
      {"two bytes: the rest stays zero", REG_BINARY, {0xFF, 0xFF}, kView64, 0xFFFFu},
  };
  for (const DwordCase& c : cases) {
    SCOPED_TRACE(c.label);
    RegSandbox sandbox;
    sandbox.SetRaw(HKEY_LOCAL_MACHINE, kInkguardKey, L"Number", c.type, c.bytes.data(),
                   DWORD(c.bytes.size()), c.view);
    EXPECT_EQ(CReader_LangRegister::RegReadDword(HKEY_LOCAL_MACHINE, kInkguardKey, L"Number"),
              c.expected);
  }
  // A missing value also reads as 0, so a caller cannot tell it from a stored 0.
  EXPECT_EQ(CReader_LangRegister::RegReadDword(HKEY_LOCAL_MACHINE, kInkguardKey, L"Number"), 0u);
}

TEST(LangRegister, WriteStringStoresTextAndTerminator) {
  const std::wstring key = std::wstring(kEditorKey) + L"\\QzLangWriteTest\\Deeper";
  RegSandbox sandbox;
  // Has to come before the writes, because they go to the registry directly and not through the
  // sandbox.
  sandbox.Watch(HKEY_CURRENT_USER, key);
  EXPECT_TRUE(CReader_LangRegister::RegWriteString(HKEY_CURRENT_USER, key.c_str(), L"Empty",
                                                   CQZ_WideText()));
  EXPECT_TRUE(CReader_LangRegister::RegWriteString(HKEY_CURRENT_USER, key.c_str(), L"Text",
                                                   CQZ_WideText(L"abc")));
  DWORD type = 0;
  std::vector<BYTE> data;
  ASSERT_TRUE(RegSandbox::Read(HKEY_CURRENT_USER, key, L"Empty", type, data));
  EXPECT_EQ(type, DWORD(REG_SZ));
  // An empty text is stored as its terminator alone, two bytes, and not as a value without data.
  EXPECT_EQ(data, std::vector<BYTE>({0, 0}));
  ASSERT_TRUE(RegSandbox::Read(HKEY_CURRENT_USER, key, L"Text", type, data));
  // Three letters and the terminator make four units, eight bytes, with the low byte of each unit
  // first.
  EXPECT_EQ(data, std::vector<BYTE>({'a', 0, 'b', 0, 'c', 0, 0, 0}));
  // A key that cannot be created.
  EXPECT_FALSE(CReader_LangRegister::RegWriteString(reinterpret_cast<HKEY>(0x1234), L"x", L"y",
                                                    CQZ_WideText(L"z")));
}

TEST(RmsPreference, ReadsAndWritesInTheOwnViewOnly) {
  RegSandbox sandbox;
  sandbox.Watch(HKEY_LOCAL_MACHINE, kInkguardKey, kView32);
  // A reader that fell back to the 32-bit view would find these two values. The defaults expected
  // below hold for a 64-bit process, whose own view is the other one.
  sandbox.SetString(HKEY_LOCAL_MACHINE, kInkguardKey, L"Text", L"thirty-two", kView32);
  sandbox.SetDword(HKEY_LOCAL_MACHINE, kInkguardKey, L"Number", 5, kView32);
  EXPECT_EQ(RMS_ReadRegString(HKEY_LOCAL_MACHINE, kInkguardKey, L"Text", L"default"), L"default");
  EXPECT_EQ(RMS_ReadRegDword(HKEY_LOCAL_MACHINE, kInkguardKey, L"Number"), 0u);

  sandbox.Watch(HKEY_CURRENT_USER, kRmsOpenSettingKey);
  // Values left in the user's registry would hide the default, so both are removed first.
  sandbox.Remove(HKEY_CURRENT_USER, kRmsOpenSettingKey, L"QzText");
  sandbox.Remove(HKEY_CURRENT_USER, kRmsOpenSettingKey, L"QzNumber");
  EXPECT_EQ(RMS_ReadRegString(HKEY_CURRENT_USER, kRmsOpenSettingKey, L"QzText", L"dflt"), L"dflt");
  EXPECT_TRUE(RMS_WriteRegString(HKEY_CURRENT_USER, kRmsOpenSettingKey, L"QzText", L"value"));
  EXPECT_TRUE(RMS_WriteRegDword(HKEY_CURRENT_USER, kRmsOpenSettingKey, L"QzNumber", 0xCAFEu));
  EXPECT_EQ(RMS_ReadRegString(HKEY_CURRENT_USER, kRmsOpenSettingKey, L"QzText", L"dflt"), L"value");
  EXPECT_EQ(RMS_ReadRegDword(HKEY_CURRENT_USER, kRmsOpenSettingKey, L"QzNumber"), 0xCAFEu);
  // Read by the sandbox too, so that a writer and a reader sharing the same mistake cannot pass.
  EXPECT_EQ(RegSandbox::ReadString(HKEY_CURRENT_USER, kRmsOpenSettingKey, L"QzText"), L"value");
  // A value over 260 bytes is unreadable: the default.
  sandbox.SetString(HKEY_CURRENT_USER, kRmsOpenSettingKey, L"QzText", std::wstring(140, L'x'));
  // 140 letters take at least 280 bytes.
  EXPECT_EQ(RMS_ReadRegString(HKEY_CURRENT_USER, kRmsOpenSettingKey, L"QzText", L"dflt"), L"dflt");
  // A DWORD read of a longer value gives 0, not part of the value.
  EXPECT_EQ(RMS_ReadRegDword(HKEY_CURRENT_USER, kRmsOpenSettingKey, L"QzText"), 0u);
}

TEST(RmsPreference, WritesReportFailure) {
  const HKEY invalid = reinterpret_cast<HKEY>(0x1234);
  EXPECT_FALSE(RMS_WriteRegString(invalid, L"x", L"y", L"z"));
  EXPECT_FALSE(RMS_WriteRegDword(invalid, L"x", L"y", 1));
  // The key opens, but the value cannot be set: its name is beyond the
  // registry's limit of 16383 units.
  RegSandbox sandbox;
  sandbox.Watch(HKEY_CURRENT_USER, kRmsOpenSettingKey);
  EXPECT_FALSE(RMS_WriteRegString(HKEY_CURRENT_USER, kRmsOpenSettingKey,
                                  CString(L'n', 20000), L"value"));
}

TEST(RmsPreference, OpenInBrowserChosen) {
  struct Case {
    const wchar_t* stored;  // null: no value
    bool expected;
  };
  // Case does not matter, but the whole text has to match: one space at the end is enough for
  // false.
  const Case cases[] = {{nullptr, false},         {L"OpenInBrowser", true},
                        {L"openinbrowser", true}, {L"OPENINBROWSER", true},
                        {L"oPeNiNbRoWsEr", true}, {L"OpenInLocal", false},
                        {L"OpenInBrowser ", false}, {L"", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.stored ? CStringA(c.stored).GetString() : "<absent>"));
    RegSandbox sandbox;
    // A row without a value removes it explicitly, as the user running the test may have a stored
    // preference.
    if (c.stored)
      sandbox.SetString(HKEY_CURRENT_USER, kRmsOpenSettingKey, kRmsOpenTypeValue, c.stored);
    else
      sandbox.Remove(HKEY_CURRENT_USER, kRmsOpenSettingKey, kRmsOpenTypeValue);
    EXPECT_EQ(IsOpenInBrowserChosen(), c.expected);
  }
}

TEST(RmsPreference, ShouldAskOpenType) {
  struct Case {
    bool present;
    DWORD stored;
    bool expected;
  };
  // A missing value and a stored 0 both mean that the question is asked; 1 and 2 both turn it off.
  const Case cases[] = {{false, 0, true}, {true, 0, true}, {true, 1, false}, {true, 2, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.present << " " << c.stored);
    RegSandbox sandbox;
    if (c.present)
      sandbox.SetDword(HKEY_CURRENT_USER, kRmsOpenSettingKey, kRmsNoShowAgainValue, c.stored);
    else
      sandbox.Remove(HKEY_CURRENT_USER, kRmsOpenSettingKey, kRmsNoShowAgainValue);
    EXPECT_EQ(ShouldAskOpenType(), c.expected);
  }
}

}  // namespace
