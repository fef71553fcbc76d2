// Folder enumeration, folder creation and tree deletion on real folders
// under %TEMP% (and, for folder links, in the tree the fs_link_tree fixture
// makes beside this program), the URL percent codec in UTF-8 and code page
// 1252, and the three number parsers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "qz_fsutils.h"
#include "temp_folder.h"

namespace {

std::string Bytes(const CQZ_ByteText& t) { return std::string(t.GetString(), t.GetLength()); }
std::wstring Units(const CQZ_WideText& t) { return std::wstring(t.GetString(), t.GetLength()); }
CQZ_ByteSpan Span(const std::string& s) { return {s.data(), static_cast<int32_t>(s.size())}; }
std::string Narrow(const std::wstring& s) { return std::string(s.begin(), s.end()); }

bool Exists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void MakeFile(const std::wstring& path, const std::string& content = "x") {
  ASSERT_TRUE(WriteWholeFile(path, std::vector<uint8_t>(content.begin(), content.end())))
      << Narrow(path);
}

// ---- percent codec

TEST(PercentCodec, EscapeTableHoldsExactlyTheListedCharacters) {
  const std::string kept =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789!$&'()*+,-./:;=?@_";
  for (int code = 0; code < 128; ++code) {
    const bool isKept = code != 0 && kept.find(static_cast<char>(code)) != std::string::npos;
    EXPECT_EQ(QZ_UrlEscapeTable[code], isKept ? 0 : 1) << "code " << code;
  }
}

TEST(PercentCodec, EncodesInUtf8AndInTheSystemCodePage) {
  ASSERT_EQ(GetACP(), 1252u);
  struct Case {
    const wchar_t* text;
    const char* utf8;
    const char* local;
  } cases[] = {
      {L"", "", ""},
      {L"a b/\u00FC", "a%20b/%C3%BC", "a%20b/%FC"},
      {L"\"#%<>[\\]^`{|}~", "%22%23%25%3C%3E%5B%5C%5D%5E%60%7B%7C%7D%7E",
       "%22%23%25%3C%3E%5B%5C%5D%5E%60%7B%7C%7D%7E"},
      {L"\x01\x1F\x7F", "%01%1F%7F", "%01%1F%7F"},
      {L"!$&'()*+,-./:;=?@_", "!$&'()*+,-./:;=?@_", "!$&'()*+,-./:;=?@_"},
      {L"\u20AC", "%E2%82%AC", "%80"},          // the euro sign is 0x80 in 1252
      {L"\u4E2D", "%E4%B8%AD", "%3F"},          // not in 1252: the default character
      {L"\xD83D", "", "%3F"},                   // a high surrogate alone
      {L"\xDE00z", "%ED%B8%80z", "%3Fz"},       // a low surrogate alone
  };
  for (const Case& c : cases) {
    const CQZ_WideText text(c.text);
    EXPECT_EQ(Bytes(QZ_PercentEncodeUtf8(text)), c.utf8) << Narrow(c.text);
    EXPECT_EQ(Bytes(QZ_PercentEncodeLocal(text)), c.local) << Narrow(c.text);
  }
  // A surrogate pair goes to the code page as one character: its bytes are
  // those of the pair's own conversion, all escaped.
  const CQZ_ByteText pair = CQZ_ByteText::FromWide(L"\U0001F600", 2);
  std::string escaped;
  for (int i = 0; i < pair.GetLength(); ++i) {
    char hex[4];
    snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned char>(pair.GetString()[i]));
    escaped += hex;
  }
  ASSERT_FALSE(escaped.empty());
  EXPECT_EQ(Bytes(QZ_PercentEncodeLocal(CQZ_WideText(L"x\U0001F600y"))), "x" + escaped + "y");
  EXPECT_EQ(Bytes(QZ_PercentEncodeUtf8(CQZ_WideText(L"x\U0001F600y"))), "x%F0%9F%98%80y");
  // A zero unit inside the text is escaped too.
  const wchar_t zero[] = {L'a', 0, L'b'};
  EXPECT_EQ(Bytes(QZ_PercentEncodeUtf8(CQZ_WideText(zero, 3))), "a%00b");
  EXPECT_EQ(Bytes(QZ_PercentEncodeLocal(CQZ_WideText(zero, 3))), "a%00b");
}

TEST(PercentCodec, DecodesInUtf8AndInTheSystemCodePage) {
  ASSERT_EQ(GetACP(), 1252u);
  struct Case {
    std::string text;
    std::wstring utf8;
    std::wstring local;
  } cases[] = {
      {"", L"", L""},
      {"%41%4a%4A", L"AJJ", L"AJJ"},
      {"100%", L"100%", L"100%"},
      {"%4", L"%4", L"%4"},
      {"%zz", L"%zz", L"%zz"},
      {"%4%41", L"%4A", L"%4A"},
      {"%%41", L"%A", L"%A"},
      {"ab%4", L"ab%4", L"ab%4"},  // '%' among the last two bytes
      {"a+b", L"a+b", L"a+b"},
      {"%C3%BC", L"\u00FC", L"\u00C3\u00BC"},
      {"%FC", L"", L"\u00FC"},  // a lone lead byte: the UTF-8 reader drops it
      {"%E2%82%AC", L"\u20AC", L"\u00E2\u201A\u00AC"},
      {"%F0%9F%98%80", L"\U0001F600", L"\u00F0\u0178\u02DC\u20AC"},
      {std::string("a%00b"), std::wstring(L"a\0b", 3), L"a"},
      {std::string("a\0b", 3), std::wstring(L"a\0b", 3), L"a"},
  };
  for (const Case& c : cases) {
    const CQZ_ByteText text(c.text.data(), static_cast<int>(c.text.size()));
    EXPECT_EQ(Units(QZ_PercentDecodeUtf8(text)), c.utf8) << c.text;
    EXPECT_EQ(Units(QZ_PercentDecodeLocal(text)), c.local) << c.text;
  }
}

TEST(PercentCodec, RandomTextsSurviveTheUtf8RoundTrip) {
  std::mt19937 random(16);
  for (int round = 0; round < 300; ++round) {
    std::wstring text;
    const int n = random() % 12;
    for (int i = 0; i < n; ++i) {
      switch (random() % 4) {
        case 0: text += static_cast<wchar_t>(random() % 128); break;
        case 1: text += static_cast<wchar_t>(0x80 + random() % 0x780); break;
        case 2: text += static_cast<wchar_t>(0xE000 + random() % 0x1F00); break;
        default:  // a pair
          text += static_cast<wchar_t>(0xD800 + random() % 0x400);
          text += static_cast<wchar_t>(0xDC00 + random() % 0x400);
      }
    }
    const CQZ_WideText wide(text.data(), static_cast<int>(text.size()));
    const CQZ_ByteText encoded = QZ_PercentEncodeUtf8(wide);
    for (int i = 0; i < encoded.GetLength(); ++i) {
      const unsigned char byte = encoded.GetString()[i];
      ASSERT_TRUE(byte < 0x80 && (byte == '%' || QZ_UrlEscapeTable[byte] == 0)) << Bytes(encoded);
    }
    EXPECT_EQ(Units(QZ_PercentDecodeUtf8(encoded)), text) << Bytes(encoded);
  }
}

TEST(PercentCodec, CharacterHelpers) {
  EXPECT_TRUE(QZ_IsDecimalDigit('0') && QZ_IsDecimalDigit('9'));
  EXPECT_FALSE(QZ_IsDecimalDigit('/') || QZ_IsDecimalDigit(':') || QZ_IsDecimalDigit('a'));
  EXPECT_TRUE(QZ_IsHexDigit('f') && QZ_IsHexDigit('F') && QZ_IsHexDigit('0'));
  EXPECT_FALSE(QZ_IsHexDigit('g') || QZ_IsHexDigit('G') || QZ_IsHexDigit('@'));
  EXPECT_EQ(QZ_ToUpperAscii('a'), 'A');
  EXPECT_EQ(QZ_ToUpperAscii('z'), 'Z');
  EXPECT_EQ(QZ_ToUpperAscii('{'), '{');
  EXPECT_EQ(QZ_ToUpperAscii(0xE4), 0xE4);
  const char* digits = "0123456789ABCDEFabcdef";
  const int values[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 10, 11, 12, 13, 14, 15};
  for (int i = 0; digits[i]; ++i) EXPECT_EQ(QZ_HexDigitValue(digits[i]), values[i]) << digits[i];
}

// ---- number parsers

TEST(NumberParsers, FloatParserResultsAndConsumedCounts) {
  struct Case {
    std::string text;
    float value;
    int consumed;
  } cases[] = {
      {"", 0, 0},
      {"-", 0, 1},
      {"+-+", 0, 3},
      {"-+-12.5", -12.5f, 7},
      {"+12.5", 12.5f, 5},
      {"--3", -3, 3},
      {"12a", 169, 3},  // the letter counts as its code minus '0': 49
      {"0.5", 0.5f, 3},
      {".25", 0.25f, 3},
      {"7.", 7, 2},
      {"1.1234567890", 1.123456789f, 12},  // 10 fraction digits: still the own loop
      {"1.12345678901", 1.12345678901f, 13},  // 11: the C library conversion
      {"2.50000000000xyz", 2.5f, 13},  // the conversion stops at the first letter
      {"1-2", (1 * 10 + ('-' - '0')) * 10 + 2, 3},  // signs after the start are characters
  };
  for (const Case& c : cases) {
    int consumed = -1;
    const float value = QZ_ParseFloat(Span(c.text), &consumed);
    EXPECT_FLOAT_EQ(value, c.value) << c.text;
    EXPECT_EQ(consumed, c.consumed) << c.text;
  }
  // The fraction characters are not validated either: '/' counts as -1.
  EXPECT_FLOAT_EQ(QZ_ParseFloat(Span("1./")), 0.9f);
  // The conversion reads no further than the span, whatever follows it.
  const std::string longer = "3.14159265358979999";
  EXPECT_FLOAT_EQ(QZ_ParseFloat(CQZ_ByteSpan{longer.data(), 13}), 3.14159265358f);
  EXPECT_EQ(QZ_ParseFloat(CQZ_ByteSpan{nullptr, 5}), 0);
}

TEST(NumberParsers, FloatFallbackUsesTheCLocale) {
  const std::string saved = setlocale(LC_NUMERIC, nullptr);
  const bool switched = setlocale(LC_NUMERIC, "German_Germany.1252") != nullptr &&
                        strtod("1,5", nullptr) == 1.5;  // the locale's own separator is ','
  const float value = QZ_ParseFloat(Span("1.250000000000"));
  setlocale(LC_NUMERIC, saved.c_str());
  if (!switched) GTEST_SKIP() << "no locale with a decimal comma";
  EXPECT_FLOAT_EQ(value, 1.25f);
}

TEST(NumberParsers, FixedPointResultsAndConsumedCounts) {
  struct Case {
    std::string text;
    int32_t integer;
    uint32_t fraction;
    int consumed;
  } cases[] = {
      {"", 0, 0, 0},
      {"+", 0, 0, 1},
      {"3.25", 3, 1073741825u, 4},
      {"-1.5", -2, 2147483646u, 4},
      {"-3", -3, 0, 2},
      {"-0.0", 0, 0, 4},
      {"2147483647", 2147483647, 0, 10},
      {"2147483648", 16777215, 0, 9},
      {"99999999999", 16777215, 0, 9},
      {"-99999999999", -16777215, 0, 10},
      {"1.999999999", 1, 4294967292u, 11},
      {"1.9999999999", 1, 4294967292u, 11},  // at most 9 fraction digits
      {"0.1x", 0, 429496730u, 3},
      {"12ab", 12, 0, 2},
      {"+-1", 0, 0, 1},  // one sign only
      {".5", 0, 2147483650u, 2},
  };
  for (const Case& c : cases) {
    int32_t integer = -7;
    uint32_t fraction = 7;
    int consumed = -1;
    QZ_ParseFixed32(Span(c.text), &integer, &fraction, &consumed);
    EXPECT_EQ(integer, c.integer) << c.text;
    EXPECT_EQ(fraction, c.fraction) << c.text;
    EXPECT_EQ(consumed, c.consumed) << c.text;
  }
}

TEST(NumberParsers, NumberParserResultsAndConsumedCounts) {
  struct Case {
    std::string text;
    bool isInteger;
    int64_t integer;
    float real;
    int consumed;
  } cases[] = {
      {"", true, 0, 0, 0},
      {"42", true, 42, 0, 2},
      {"-42", true, -42, 0, 3},
      {"+7x", true, 7, 0, 2},
      {"9223372036854775807", true, INT64_MAX, 0, 19},
      {"9223372036854775808", true, 0, 0, 18},
      {"-9223372036854775807", true, -INT64_MAX, 0, 20},
      {"4294967296", true, 4294967296LL, 0, 10},
      {"4.5", false, 0, 4.5f, 3},
      {"-0.25", false, 0, -0.25f, 5},
      {"x.", false, 0, ('x' - '0'), 2},
  };
  for (const Case& c : cases) {
    for (int size : {8, 4}) {
      bool isInteger = !c.isInteger;
      unsigned char value[8];
      std::memset(value, 0xAB, sizeof value);
      int consumed = -1;
      QZ_ParseNumber(Span(c.text), &isInteger, value, size, &consumed);
      EXPECT_EQ(isInteger, c.isInteger) << c.text;
      EXPECT_EQ(consumed, c.consumed) << c.text;
      if (!c.isInteger) {
        float f;
        std::memcpy(&f, value, 4);
        EXPECT_FLOAT_EQ(f, c.real) << c.text;
        EXPECT_EQ(value[4], 0xAB) << "only four bytes for a float: " << c.text;
      } else if (size == 8) {
        int64_t v;
        std::memcpy(&v, value, 8);
        EXPECT_EQ(v, c.integer) << c.text;
      } else {
        int32_t v;
        std::memcpy(&v, value, 4);
        EXPECT_EQ(v, static_cast<int32_t>(static_cast<uint64_t>(c.integer))) << c.text;
        EXPECT_EQ(value[4], 0xAB) << "size 4 writes four bytes: " << c.text;
      }
    }
  }
}

// ---- folders

class FolderTest : public ::testing::Test {
 protected:
  // Entries of path (dots included) with their folder flags, in both forms.
  std::set<std::pair<std::wstring, bool>> ListW(const std::wstring& path) {
    std::set<std::pair<std::wstring, bool>> entries;
    CFindFileDataW* find = QZ_OpenFindW(path.c_str());
    EXPECT_NE(find, nullptr) << Narrow(path);
    CQZ_WideText name;
    bool isFolder = false;
    while (QZ_NextFindW(find, name, isFolder)) entries.insert({Units(name), isFolder});
    // After the last entry: false and the outputs untouched.
    name = L"kept";
    isFolder = true;
    EXPECT_FALSE(QZ_NextFindW(find, name, isFolder));
    EXPECT_EQ(Units(name), L"kept");
    EXPECT_TRUE(isFolder);
    QZ_CloseFind(find);
    return entries;
  }
  std::set<std::pair<std::wstring, bool>> ListA(const std::string& path) {
    std::set<std::pair<std::wstring, bool>> entries;
    CFindFileDataA* find = QZ_OpenFindA(path.c_str());
    EXPECT_NE(find, nullptr) << path;
    CQZ_ByteText name;
    bool isFolder = false;
    while (QZ_NextFindA(find, name, isFolder)) {
      const std::string n = Bytes(name);
      entries.insert({std::wstring(n.begin(), n.end()), isFolder});
    }
    name = "kept";
    EXPECT_FALSE(QZ_NextFindA(find, name, isFolder));
    EXPECT_EQ(Bytes(name), "kept");
    QZ_CloseFind(find);
    return entries;
  }

  TempFolder temp;
};

TEST_F(FolderTest, EnumerationListsEveryEntryWithItsKind) {
  const std::wstring root = temp.Path(L"list");
  ASSERT_TRUE(QZ_CreateFolderW(root.c_str()));
  ASSERT_TRUE(QZ_CreateFolderW((root + L"\\sub").c_str()));
  MakeFile(root + L"\\a.txt");
  MakeFile(root + L"\\b");
  const std::set<std::pair<std::wstring, bool>> expected = {
      {L".", true}, {L"..", true}, {L"sub", true}, {L"a.txt", false}, {L"b", false}};
  EXPECT_EQ(ListW(root), expected);
  EXPECT_EQ(ListA(Narrow(root)), expected);
  EXPECT_EQ(QZ_OpenFindW((root + L"\\missing").c_str()), nullptr);
  EXPECT_EQ(QZ_OpenFindA(Narrow(root + L"\\missing").c_str()), nullptr);
  EXPECT_EQ(QZ_OpenFindW(nullptr), nullptr);
  CQZ_WideText name;
  bool isFolder = false;
  EXPECT_FALSE(QZ_NextFindW(nullptr, name, isFolder));
  QZ_CloseFind(nullptr);
}

TEST_F(FolderTest, CreateFolderMakesOneLevelOnly) {
  const std::wstring one = temp.Path(L"one");
  EXPECT_TRUE(QZ_CreateFolderW(one.c_str()));
  EXPECT_FALSE(QZ_CreateFolderW(one.c_str())) << "exists already";
  EXPECT_FALSE(QZ_CreateFolderW(temp.Path(L"no\\parents").c_str()));
  EXPECT_FALSE(Exists(temp.Path(L"no")));
  EXPECT_TRUE(QZ_CreateFolderA(Narrow(temp.Path(L"two")).c_str()));
  EXPECT_TRUE(QZ_PathExistsW(temp.Path(L"two").c_str()));
  EXPECT_FALSE(QZ_CreateFolderA(nullptr));
  EXPECT_FALSE(QZ_CreateFolderW(nullptr));
}

TEST_F(FolderTest, PathExistsForFilesAndFolders) {
  MakeFile(temp.Path(L"file"));
  EXPECT_TRUE(QZ_PathExistsW(temp.Path(L"file").c_str()));
  EXPECT_TRUE(QZ_PathExistsW(temp.Path().c_str()));
  EXPECT_FALSE(QZ_PathExistsW(temp.Path(L"nothing").c_str()));
  EXPECT_FALSE(QZ_PathExistsW(nullptr));
  EXPECT_EQ(QZ_PathSeparator(), '\\');
}

// Makes a tree under root: files and folders at several levels, an empty
// folder and a deep chain of depth levels.
void MakeTree(const std::wstring& root, int depth) {
  ASSERT_TRUE(CreateDirectoryW(root.c_str(), nullptr));
  MakeFile(root + L"\\top.txt", "top");
  for (const wchar_t* sub : {L"\\a", L"\\a\\b", L"\\a\\b\\c", L"\\empty", L"\\z"})
    ASSERT_TRUE(CreateDirectoryW((root + sub).c_str(), nullptr));
  MakeFile(root + L"\\a\\one.bin", "1");
  MakeFile(root + L"\\a\\b\\two.bin", "22");
  MakeFile(root + L"\\a\\b\\c\\three.bin", "333");
  MakeFile(root + L"\\z\\.hidden", "h");
  std::wstring chain = root;
  for (int i = 0; i < depth; ++i) {
    chain += L"\\d";
    ASSERT_TRUE(CreateDirectoryW(chain.c_str(), nullptr)) << i;
  }
  MakeFile(chain + L"\\deep.txt");
}

TEST_F(FolderTest, TreeDeletionTable) {
  struct Case {
    const char* what;
    bool wide;
    int depth;  // -1: no folder at all, -2: an empty folder
    bool result;
  } cases[] = {
      {"wide tree", true, 3, true},
      {"byte tree", false, 3, true},
      {"deep wide tree", true, 100, true},
      {"deep byte tree", false, 100, true},
      {"empty wide folder", true, -2, true},
      {"empty byte folder", false, -2, true},
      {"missing wide folder", true, -1, false},
      {"missing byte folder", false, -1, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::wstring root = temp.Path(L"tree" + std::to_wstring(++n));
    if (c.depth >= 0) MakeTree(root, c.depth);
    if (c.depth == -2) {
      ASSERT_TRUE(CreateDirectoryW(root.c_str(), nullptr));
    }
    MakeFile(temp.Path(L"beside" + std::to_wstring(n)));
    const bool result = c.wide ? QZ_DeleteFolderTreeW(root.c_str())
                               : QZ_DeleteFolderTreeA(Narrow(root).c_str());
    EXPECT_EQ(result, c.result) << c.what;
    EXPECT_FALSE(Exists(root)) << c.what;
    EXPECT_TRUE(Exists(temp.Path(L"beside" + std::to_wstring(n)))) << c.what;
  }
  EXPECT_FALSE(QZ_DeleteFolderTreeW(nullptr));
  EXPECT_FALSE(QZ_DeleteFolderTreeA(nullptr));
}

TEST_F(FolderTest, TreeDeletionOfAPlainFileFails) {
  MakeFile(temp.Path(L"plain"));
  EXPECT_FALSE(QZ_DeleteFolderTreeW(temp.Path(L"plain").c_str()));
  EXPECT_TRUE(Exists(temp.Path(L"plain")));
}

TEST_F(FolderTest, TreeDeletionReportsAFileItCannotDelete) {
  const std::wstring root = temp.Path(L"held");
  MakeTree(root, 2);
  // A handle that shares nothing keeps the file, so the top folder stays.
  HANDLE held = CreateFileW((root + L"\\a\\one.bin").c_str(), GENERIC_READ, 0, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(QZ_DeleteFolderTreeW(root.c_str()));
  EXPECT_TRUE(Exists(root + L"\\a\\one.bin"));
  EXPECT_FALSE(Exists(root + L"\\a\\b")) << "the rest goes";
  EXPECT_FALSE(Exists(root + L"\\top.txt"));
  CloseHandle(held);
  EXPECT_TRUE(QZ_DeleteFolderTreeW(root.c_str()));
  EXPECT_FALSE(Exists(root));
}

// The fs_link_tree fixture (fsutils_links.sh) makes, in fs_links beside this
// program: outside/keep.txt, outside_empty/, and tree/ holding plain.txt,
// plain/inner.txt, link -> ../outside, sub/emptylink -> ../../outside_empty,
// sub/dangling -> ../../gone (a link that outlived its target), sub/file.txt,
// and rootlink -> outside next to tree. Links are the platform's own (Wine
// shows a folder symbolic link as a folder with the reparse-point bit).
TEST(FolderLinks, TreeDeletionNeverEntersNorDeletesThroughALink) {
  wchar_t full[MAX_PATH];
  ASSERT_GT(GetFullPathNameW(L"fs_links\\", MAX_PATH, full, nullptr), 0u);
  const std::wstring base = full;
  ASSERT_TRUE(Exists(base + L"outside\\keep.txt")) << "the fixture has not run";
  const DWORD linkAttributes = GetFileAttributesW((base + L"tree\\link").c_str());
  ASSERT_NE(linkAttributes, INVALID_FILE_ATTRIBUTES);
  ASSERT_TRUE(linkAttributes & FILE_ATTRIBUTE_REPARSE_POINT) << std::hex << linkAttributes;

  const bool result = QZ_DeleteFolderTreeW((base + L"tree").c_str());

  // Nothing outside the tree is touched.
  EXPECT_EQ(ReadWholeFile(base + L"outside\\keep.txt"), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
  EXPECT_TRUE(Exists(base + L"outside_empty"));
  // Everything that is not a link is gone.
  EXPECT_FALSE(Exists(base + L"tree\\plain.txt"));
  EXPECT_FALSE(Exists(base + L"tree\\plain"));
  EXPECT_FALSE(Exists(base + L"tree\\sub\\file.txt"));
  // The links are removed as links where the platform opens a link itself;
  // otherwise they stay, and so does the top folder.
  EXPECT_EQ(result, !Exists(base + L"tree"));
  if (!result) {
    EXPECT_TRUE(Exists(base + L"tree\\link"));
    EXPECT_TRUE(Exists(base + L"tree\\sub\\emptylink"));
  }

  // A top folder that is itself a link is not entered either.
  QZ_DeleteFolderTreeW((base + L"rootlink").c_str());
  EXPECT_EQ(ReadWholeFile(base + L"outside\\keep.txt"), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
  QZ_DeleteFolderTreeA("fs_links\\rootlink");
  EXPECT_TRUE(Exists(base + L"outside\\keep.txt"));
  EXPECT_TRUE(Exists(base + L"outside_empty"));
}

}  // namespace
