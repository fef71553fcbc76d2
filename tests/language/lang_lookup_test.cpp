// Lookups in a language tree: escapes, sections and owners, ids and sub-ids,
// the "All Attrib" answer and its split, strings with the resource fallback.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "LangChoice.h"
#include "LangLookup.h"
#include "classlib.h"
#include "qz_xml.h"

namespace {

// Parses small XML trees held in string literals, puts tables of questions to the lookup functions
// and compares the answers as std::wstring. The lookups by owner, section, id and sub-id get their
// tree as an argument, which is the root the fixture parses before each test and deletes after it.
// Lang_GetString and Lang_GetFormatString take no tree: they read g_langState.languageTree and the
// resource module, so their test sets both first and the fixture resets them. Unescaping and
// splitting work on plain text and need no tree.
std::wstring W(const CQZ_WideText& t) { return std::wstring(t.GetString(), t.GetLength()); }

// The length leaves out the terminating zero. The caller owns the returned tree and has to free it
// with XML_DeleteNode.
CXML_Node* Parse(const char* xml) { return CXML_Node::ParseBuffer(xml, static_cast<int64_t>(std::strlen(xml))); }

// In a raw literal the \t of control 11 is a backslash and a letter, as in a real file; it becomes
// a tab only when the lookup unescapes the text. Id 14 and the Viewer element appear twice on
// purpose, to show that the first one is taken.
const char kTree[] = R"(<?xml version="1.0"?>
<Language>
  <Dialogs>
    <Dialog id="200" text="Title" left="1" top="2" width="3" height="4">
      <Control id="10" text="Ten" left="5" top="6" width="7" height="8"/>
      <Control id="11" text="Eleven\tTab"/>
      <Box id="box">
        <Control id="12" text="Twelve" left="0" top="0" width="9" height="9"/>
        <Control id="13" left="1" top="1" width="2" height="2"/>
      </Box>
      <Control id="14" text=""/>
      <Deep id="d"><Control id="14" text="never reached"/></Deep>
      <Deep id="e"><Inner id="f"><Control id="15" text="Fifteen"/></Inner></Deep>
    </Dialog>
    <Dialog id="201" left="10" top="20" width="30" height="40"/>
    <Dialog id="ABC" text="Capitals"/>
    <Dialog id="202" text="Partial" left="1" top="2"/>
  </Dialogs>
  <Strings>
    <String id="7" text="Seven"/>
  </Strings>
  <Viewer>
    <Strings><String id="7" text="Viewer seven"/></Strings>
    <Entry id="n1" text="No section"/>
  </Viewer>
  <Viewer>
    <Strings><String id="8" text="second owner element"/></Strings>
  </Viewer>
  <Entry id="n2" text="Root entry"/>
</Language>)";

class LookupTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { AfxWinInit(); }
  void SetUp() override {
    root = Parse(kTree);
    ASSERT_NE(root, nullptr);
  }
  void TearDown() override {
    XML_DeleteNode(root);
    // The global only borrows a tree that a test owns, so it must not keep the pointer into the
    // next test.
    g_langState.languageTree = nullptr;
    Lang_SetResourceModule(nullptr);
  }
  std::wstring Lookup(const char* owner, const char* section, const wchar_t* id, const wchar_t* subId,
                      const char* attribute) {
    return W(Lang_LookupText(root, CQZ_ByteText(owner), CQZ_ByteText(section), CQZ_WideText(id),
                             CQZ_WideText(subId), CQZ_ByteText(attribute)));
  }
  CXML_Node* root = nullptr;
};

TEST(LangUnescape, DecodesTabsLineFeedsAndReturnsUntilAnotherEscape) {
  struct Case {
    const wchar_t* in;
    const wchar_t* out;
  };
  // Each doubled backslash here is a single one in the text. Decoding runs from the left and ends
  // at the first escape other than \n, \t or \r: in a\n\qb\t the line feed is decoded, and from \q
  // on the rest stays as written, its \t included.
  const Case cases[] = {
      {L"plain", L"plain"},
      {L"", L""},
      {L"a\\nb", L"a\nb"},
      {L"x\\ny and later\\tz", L"x\ny and later\tz"},
      {L"\\r\\n", L"\r\n"},
      {L"a\\\\nb", L"a\\\\nb"},      // a backslash pair first: nothing decoded
      {L"a\\qb\\n", L"a\\qb\\n"},    // another escape first stops the decoding
      {L"a\\n\\qb\\t", L"a\n\\qb\\t"},
      {L"ends\\", L"ends\\"},
      {L"ends\\n\\", L"ends\n\\"},
  };
  for (const Case& c : cases) EXPECT_EQ(W(Lang_UnescapeText(CQZ_WideText(c.in))), c.out) << c.in;
}

TEST_F(LookupTest, EntriesAndControlsWithAndWithoutTheCombinedAnswer) {
  struct Case {
    const char* owner;
    const char* section;
    const wchar_t* id;
    const wchar_t* subId;
    const char* attribute;
    const wchar_t* want;
  };
  // An empty sub-id and "0" both mean the entry itself. The combined answer is text, left, top,
  // width and height, each closed by |||, so entry 200 gives Title, 1, 2, 3, 4. If part of the
  // geometry is missing, the bare text is the answer: 202 has no width or height and gives just
  // Partial.
  const Case cases[] = {
      {"", "Dialogs", L"200", L"", "text", L"Title"},
      {"", "Dialogs", L"200", L"0", "All Attrib", L"Title|||1|||2|||3|||4|||"},
      {"", "Dialogs", L"200", L"", "all attrib", L"Title|||1|||2|||3|||4|||"},
      {"", "Dialogs", L"200", L"10", "All Attrib", L"Ten|||5|||6|||7|||8|||"},
      {"", "Dialogs", L"200", L"10", "left", L"Ten"},  // any other attribute answers the text
      {"", "Dialogs", L"200", L"11", "All Attrib", L"Eleven\tTab"},
      {"", "Dialogs", L"200", L"12", "All Attrib", L"Twelve|||0|||0|||9|||9|||"},  // depth first
      // Reached through a sub-id, the combined answer needs "text" too.
      {"", "Dialogs", L"200", L"13", "All Attrib", L""},
      // The first element with the id answers, even with an empty text.
      {"", "Dialogs", L"200", L"14", "text", L""},
      {"", "Dialogs", L"200", L"15", "text", L"Fifteen"},
      {"", "Dialogs", L"200", L"99", "text", L""},
      // The entry itself needs only the geometry: a missing text leaves the first part empty.
      {"", "Dialogs", L"201", L"0", "All Attrib", L"|||10|||20|||30|||40|||"},
      {"", "Dialogs", L"202", L"0", "All Attrib", L"Partial"},
      {"", "Dialogs", L"abc", L"", "text", L"Capitals"},  // ids ignore ASCII case
      {"", "Strings", L"7", L"", "text", L"Seven"},
      {"Viewer", "Strings", L"7", L"", "text", L"Viewer seven"},
      {"Viewer", "Strings", L"8", L"", "text", L""},  // the second owner element is never searched
      {"Nobody", "Strings", L"7", L"", "text", L""},
      {"", "Menus", L"7", L"", "text", L""},
      {"", "", L"7", L"", "text", L""},
      {"", "Strings", L"", L"", "text", L""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Lookup(c.owner, c.section, c.id, c.subId, c.attribute), c.want)
        << c.owner << "/" << c.section << "/" << std::wstring(c.id) << "/" << std::wstring(c.subId);
  // No tree at all, as when no language file is loaded, gives an empty text and no failure.
  EXPECT_EQ(W(Lang_LookupText(nullptr, CQZ_ByteText(), CQZ_ByteText("Strings"), CQZ_WideText(L"7"),
                              CQZ_WideText(), CQZ_ByteText("text"))),
            L"");
}

TEST_F(LookupTest, LookupWithoutASectionAndTheSmallQueries) {
  // Looks for the id right under the owner, or under the root when the owner is empty. It does not
  // go down into other elements, so n1 is found for Viewer but not from the root.
  auto noSection = [&](const char* owner, const wchar_t* id) {
    return W(Lang_LookupTextNoSection(root, CQZ_ByteText(owner), CQZ_WideText(id), CQZ_WideText(),
                                      CQZ_ByteText("text")));
  };
  EXPECT_EQ(noSection("Viewer", L"n1"), L"No section");
  EXPECT_EQ(noSection("", L"n2"), L"Root entry");
  EXPECT_EQ(noSection("", L"n1"), L"");
  EXPECT_EQ(noSection("Nobody", L"n1"), L"");
  EXPECT_EQ(noSection("", L""), L"");
  EXPECT_EQ(W(Lang_LookupTextNoSection(nullptr, CQZ_ByteText(), CQZ_WideText(L"n2"), CQZ_WideText(),
                                       CQZ_ByteText("text"))),
            L"");

  const CXML_Node* dialogs = Lang_FindChildByTag(root, CQZ_ByteText("Dialogs"));
  ASSERT_NE(dialogs, nullptr);
  EXPECT_EQ(Lang_FindChildByTag(root, CQZ_ByteText("dialogs")), nullptr);  // tags compare exactly
  EXPECT_EQ(Lang_FindChildByTag(nullptr, CQZ_ByteText("Dialogs")), nullptr);
  const CXML_Node* entry = Lang_FindChildById(dialogs, CQZ_WideText(L"aBc"));
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(W(Lang_GetAttrText(entry, CQZ_ByteText("text"))), L"Capitals");
  EXPECT_EQ(W(Lang_GetAttrText(entry, CQZ_ByteText("missing"))), L"");
  EXPECT_EQ(W(Lang_GetAttrText(nullptr, CQZ_ByteText("text"))), L"");
  // Null in gives null or an empty text out, so the result of one search can go into the next
  // without a check between them.
  EXPECT_EQ(Lang_FindChildById(nullptr, CQZ_WideText(L"1")), nullptr);
  EXPECT_EQ(W(Lang_FindAttrById(nullptr, CQZ_WideText(L"1"), CQZ_ByteText("text"))), L"");
}

TEST(LangSplit, PiecesTakeTheirPlacesAndBadNumbersKeepTheDefaults) {
  struct Case {
    const wchar_t* answer;
    std::wstring text;
    int left, top, width, height;
  };
  // Left and top take numbers from 0 up, width and height only those above 0, so in the first row
  // -5 and 0 leave -1 in place. A word counts as 0, which is good for a position but not for a
  // size. In a||||||2||||||4 the pieces are a, empty, 2, empty; the 4 has no ||| after it and is
  // dropped. An empty answer keeps the old text, while a leading ||| clears it.
  const Case cases[] = {
      {L"Word|||10|||-5|||0|||20|||", L"Word", 10, -1, -1, 20},
      {L"plain text", L"plain text", -1, -1, -1, -1},
      {L"", L"keep", -1, -1, -1, -1},
      {L"|||1|||2|||3|||4|||", L"", 1, 2, 3, 4},
      {L"a|||1|||", L"a", 1, -1, -1, -1},
      {L"a|||1|||2|||3|||4|||5|||6", L"a", 1, 2, 3, 4},
      {L"a||||||2||||||4", L"a", -1, 2, -1, -1},  // empty pieces keep their places; the tail is ignored
      {L"a|||x|||y|||z|||w|||", L"a", 0, 0, -1, -1},
      {L"a|||0|||0|||1|||1|||", L"a", 0, 0, 1, 1},
  };
  for (const Case& c : cases) {
    // The outputs start with values of their own, so that a piece which was not written can be
    // told from one that was.
    CQZ_WideText text(L"keep");
    int32_t left = -1, top = -1, width = -1, height = -1;
    Lang_SplitAllAttrib(CQZ_WideText(c.answer), text, left, top, width, height);
    EXPECT_EQ(W(text), c.text) << c.answer;
    EXPECT_EQ(left, c.left) << c.answer;
    EXPECT_EQ(top, c.top) << c.answer;
    EXPECT_EQ(width, c.width) << c.answer;
    EXPECT_EQ(height, c.height) << c.answer;
  }
}

const char kStrings[] = R"(<Language>
  <Strings>
    <String id="100" text="Hallo Welt"/>
    <String id="102" text="%s%[2] hat %d%[1] Seiten"/>
    <String id="103" text="%s falsch %d"/>
    <String id="104" text="Nur übersetzt %d"/>
    <String id="4294967295" text="Largest id"/>
  </Strings>
  <Viewer><Strings><String id="100" text="Betrachter"/></Strings></Viewer>
</Language>)";

TEST_F(LookupTest, StringsComeFromTheFileElseFromTheResources) {
  CXML_Node* strings = Parse(kStrings);
  ASSERT_NE(strings, nullptr);
  const HINSTANCE exe = GetModuleHandleW(nullptr);
  // Read before a tree or module is set below, so this is the resource's text.
  const std::wstring longText = W(Lang_GetString(CQZ_ByteText(), 106));
  struct Case {
    bool tree;
    HINSTANCE module;
    const char* owner;
    uint32_t id;
    std::wstring want;
  };
  // An owner's strings do not fall back to the ownerless section: Viewer has no 102, and the
  // answer is the resource's text although the file's top Strings section holds a 102. An id found
  // in neither place gives an empty text.
  const Case cases[] = {
      {true, nullptr, "", 100, L"Hallo Welt"},
      {true, nullptr, "Viewer", 100, L"Betrachter"},
      {true, nullptr, "", 4294967295u, L"Largest id"},
      {true, nullptr, "", 105, L"Resource only"},
      {true, exe, "", 105, L"Resource only"},
      {true, exe, "Viewer", 102, L"%d pages in %s"},
      {false, nullptr, "", 100, L"Hello world"},
      {false, exe, "", 100, L"Hello world"},
      {false, nullptr, "", 999, L""},
      {false, exe, "", 999, L""},
  };
  for (const Case& c : cases) {
    g_langState.languageTree = c.tree ? strings : nullptr;
    Lang_SetResourceModule(c.module);
    EXPECT_EQ(W(Lang_GetString(CQZ_ByteText(c.owner), c.id)), c.want) << c.id;
  }
  // Resource strings of any length come whole.
  EXPECT_EQ(longText.size(), 600u);

  // Formats: the translation only when it takes the built-in arguments.
  g_langState.languageTree = strings;
  Lang_SetResourceModule(nullptr);
  // The number in brackets tells which built-in argument a placeholder takes. The resource has "%d
  // pages in %s", so %s%[2] takes the second argument and %d%[1] the first, and the types match.
  // Text 103 swaps the two without brackets, which would read a number as a string pointer, so the
  // built-in text is used.
  EXPECT_EQ(W(Lang_GetFormatString(CQZ_ByteText(), 102)), L"%s%[2] hat %d%[1] Seiten");
  EXPECT_EQ(W(Lang_GetFormatString(CQZ_ByteText(), 103)), L"%d wrong %s");
  EXPECT_EQ(W(Lang_GetFormatString(CQZ_ByteText(), 104)), L"");  // no built-in text takes a number
  EXPECT_EQ(W(Lang_GetFormatString(CQZ_ByteText(), 100)), L"Hallo Welt");
  // The global has to let go of the tree before its nodes are deleted.
  g_langState.languageTree = nullptr;
  XML_DeleteNode(strings);
}

}  // namespace
