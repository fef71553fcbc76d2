// The writer: exact bytes in both forms, the escapes of text and attribute
// values, CDATA sections, surrogates, the three outputs, failing streams,
// deep trees, and reader -> writer -> reader round trips.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "alloc_probe.h"
#include "flaky_allocator.h"
#include "qz_streams.h"
#include "qz_xml.h"
#include "xml_test_support.h"

namespace {

// Builds small element trees, or parses short documents, writes them out and compares the result
// byte for byte. Out is the usual path: it turns one tree into a string through OutputText, and it
// takes compact before raw, the reverse of OutputText's own order. Element and Child make the
// trees; a NodePtr owns a root, while an added child belongs to its parent. Later tests send the
// same trees to a PieceStream that can refuse writes, or build them on a FlakyAllocator to make
// requests fail and count what stays allocated.
std::string Out(const CXML_Node* node, bool compact, bool raw = false) {
  return Str(node->OutputText(raw, compact));
}

// A qualified name such as "w:p" is split into prefix and name first, because Create takes the two
// apart. The null allocator here is what a later Free of output text from such a tree must be
// given too.
NodePtr Element(const char* qname) {
  CQZ_ByteSpan prefix, name;
  XML_SplitQualifiedName(B(qname), prefix, name);
  return NodePtr(CXML_Node::Create(prefix, name, nullptr));
}

// Ownership passes to the parent, so the returned pointer is for further building and must not be
// deleted. The check is an EXPECT because an ASSERT returns without a value and does not compile
// in a function that returns one.
CXML_Node* Child(CXML_Node* parent, const char* qname) {
  NodePtr child = Element(qname);
  EXPECT_TRUE(parent->AddChildElement(child.get()));
  return child.release();
}

TEST(XmlWriter, ExactBytesInBothForms) {
  NodePtr a = Element("a");
  // The non-compact form puts its line break inside the tag, before "/>" or ">". No whitespace
  // lands between elements, so reading it back gives no extra text.
  EXPECT_EQ(Out(a.get(), false), "<a\r\n/>");
  EXPECT_EQ(Out(a.get(), true), "<a/>");

  a->SetAttr(B("x"), W(L"1"));
  Child(a.get(), "b");
  EXPECT_EQ(Out(a.get(), false), "<a x=\"1\"\r\n><b\r\n/></a\r\n>");
  EXPECT_EQ(Out(a.get(), true), "<a x=\"1\"><b/></a>");

  NodePtr q = Element("w:p");
  q->SetAttr(B("xmlns:w"), W(L"urn:a"));
  q->AddChildContent(W(L"t"), false);
  EXPECT_EQ(Out(q.get(), true), "<w:p xmlns:w=\"urn:a\">t</w:p>");

  // Only empty slots: a start tag, ">" and an end tag.
  NodePtr slots = Element("s");
  NodePtr late = Element("late");
  // Inserting at index 2 of an empty element leaves slots 0 and 1 empty. Removing the element
  // again keeps those two, hence the count of 2 and "<s></s>" instead of "<s/>".
  ASSERT_TRUE(slots->InsertChildElement(2, late.release()));
  slots->RemoveChild(2);
  ASSERT_EQ(slots->CountChildren(), 2);
  EXPECT_EQ(Out(slots.get(), true), "<s></s>");
}

// A space is escaped at either end of the text but kept inside it: three spaces become "&#x20;
// &#x20;". With raw set, markup characters pass unchanged. A high surrogate waits for its partner
// and is dropped when something else follows, whereas a lone low surrogate is written as three
// bytes.
TEST(XmlWriter, TextEscapes) {
  struct Case {
    std::wstring text;
    bool raw;
    const char* bytes;
  } cases[] = {
      {L" t ", false, "&#x20;t&#x20;"},
      {L"   ", false, "&#x20; &#x20;"},
      {L" ", false, "&#x20;"},
      {L"a b", false, "a b"},
      {L"\t\n\r", false, "&#x09;&#x0A;&#x0D;"},
      {std::wstring(1, L'\0') + L"\x1F", false, "&#x00;&#x1F;"},
      {L"<>&'\"", false, "&lt;&gt;&amp;&apos;&quot;"},
      {L"<a & b>", true, "<a & b>"},
      {L"\u00e9\u20ac", false, "\xC3\xA9\xE2\x82\xAC"},
      {L"\U0001F600", false, "\xF0\x9F\x98\x80"},
      {L"\xD83D<", false, "&lt;"},  // an entity drops the waiting high surrogate
      {L"\xD83Dx", false, "x"},
      {L"\xDE00", false, "\xED\xB8\x80"},
  };
  for (const Case& c : cases) {
    NodePtr a = Element("a");
    a->AddChildContent(W(c.text), false);
    EXPECT_EQ(Out(a.get(), true, c.raw), std::string("<a>") + c.bytes + "</a>")
        << Utf8(W(c.text));
  }
}

TEST(XmlWriter, EscapeTables) {
  int escaped = 0;
  // The total of 38 is the 32 control units 0 to 31 plus space, double quote, ampersand,
  // apostrophe, less-than and greater-than.
  for (int u = 0; u < 256; ++u) escaped += XML_NeedsEscape(wchar_t(u));
  EXPECT_EQ(escaped, 38);
  EXPECT_FALSE(XML_NeedsEscape(L'\u2028'));
  EXPECT_EQ(XML_EntityText(L'a'), nullptr);
  struct Case {
    wchar_t unit;
    const char* text;
  } cases[] = {{0, "&#x00;"}, {9, "&#x09;"}, {0x1F, "&#x1F;"}, {L' ', "&#x20;"},
               {L'"', "&quot;"}, {L'&', "&amp;"}, {L'\'', "&apos;"}, {L'<', "&lt;"},
               {L'>', "&gt;"}};
  for (const Case& c : cases) {
    ASSERT_NE(XML_EntityText(c.unit), nullptr) << int(c.unit);
    EXPECT_STREQ(XML_EntityText(c.unit), c.text);
    // The bit 0x80 in the index table has to agree with XML_EntityText: a unit that has an entity
    // text carries it.
    EXPECT_EQ(XML_EscapeIndexTable[c.unit] & 0x80, 0x80);
  }
}

// Attribute values escape less than text does. The double quote, "<" and "&" are replaced, while
// tabs, line ends, apostrophes, ">" and a leading space stay as they are.
TEST(XmlWriter, AttributeEscapes) {
  struct Case {
    const wchar_t* value;
    const char* bytes;
  } cases[] = {
      {L"\t", "\t"},
      {L"it's", "it's"},
      {L"a\"b<c&d>e", "a&quot;b&lt;c&amp;d>e"},
      {L" lead", " lead"},
      {L"\r\n", "\r\n"},
      {L"\u00e9", "\xC3\xA9"},
  };
  for (const Case& c : cases) {
    NodePtr a = Element("a");
    a->SetAttr(B("v"), W(c.value));
    EXPECT_EQ(Out(a.get(), true), std::string("<a v=\"") + c.bytes + "\"/>") << c.bytes;
  }
}

// A "]]>" in the content would end the section early, so it is split after "]]": "x]]>y" becomes a
// section holding "x]]" and another holding ">y". Brackets without a following ">" need no split,
// even right before the terminator.
TEST(XmlWriter, CDataSections) {
  struct Case {
    const wchar_t* text;
    const char* bytes;
  } cases[] = {
      {L"a<b & c", "<![CDATA[a<b & c]]>"},
      {L"x]]>y", "<![CDATA[x]]]]><![CDATA[>y]]>"},
      {L"]]>]]>", "<![CDATA[]]]]><![CDATA[>]]]]><![CDATA[>]]>"},
      {L"]>]]", "<![CDATA[]>]]]]>"},
      {L"\u20ac", "<![CDATA[\xE2\x82\xAC]]>"},
  };
  for (const Case& c : cases) {
    NodePtr a = Element("a");
    a->AddChildContent(W(c.text), true);
    const std::string bytes = Out(a.get(), true);
    EXPECT_EQ(bytes, std::string("<a>") + c.bytes + "</a>") << c.bytes;
    // What the reader makes of it holds the same characters.
    NodePtr back = Parse(bytes);
    ASSERT_TRUE(back);
    // A split section can come back as several children, so their contents are joined before the
    // comparison.
    std::wstring joined;
    for (int i = 0; i < back->CountChildren(); ++i) joined += WStr(back->GetContent(i));
    EXPECT_EQ(joined, c.text);
  }
}

// A stream that keeps every piece, and can refuse from a chosen write on.
class PieceStream : public IQZ_StreamWrite {
 public:
  void Release() override {}
  bool Write(const void* data, size_t size) override {
    // The refused call is counted as well, which lets a test see whether the writer tried again
    // after a failure.
    ++writes;
    // A failFrom of 0 turns refusal off; 1 refuses the very first write, and all later ones too.
    if (failFrom && writes >= failFrom) return false;
    bytes.append(static_cast<const char*>(data), size);
    return true;
  }
  std::string bytes;
  int writes = 0;
  int failFrom = 0;
};

// The item texts alone come to 5000 times 31, or 155000 bytes, so a stream gets the output in more
// than one piece.
NodePtr BigTree() {
  NodePtr root = Element("root");
  for (int i = 0; i < 5000; ++i) {
    CXML_Node* item = Child(root.get(), "item");
    item->SetAttr(B("id"), int32_t(i));
    item->AddChildContent(W(L"some text that fills the output"), false);
  }
  return root;
}

TEST(XmlWriter, OutputsAgree) {
  NodePtr root = BigTree();
  for (bool compact : {false, true}) {
    const std::string text = Out(root.get(), compact);
    CQZ_AllocByteText alloc;
    ASSERT_TRUE(root->OutputAllocText(alloc, false, compact));
    EXPECT_EQ(Str(alloc.AsSpan()), text);
    // Output text is released with the allocator its tree was created with: null here, the test
    // heap in the out-of-memory test.
    alloc.Free(nullptr);
    PieceStream stream;
    ASSERT_TRUE(root->OutputStream(&stream, false, compact));
    EXPECT_EQ(stream.bytes, text);
    EXPECT_GT(stream.writes, 1);  // in pieces, not one copy of the whole
  }
}

TEST(XmlWriter, FailingStreamIsReported) {
  NodePtr root = BigTree();
  for (int failFrom : {1, 2, 3}) {
    PieceStream stream;
    stream.failFrom = failFrom;
    EXPECT_FALSE(root->OutputStream(&stream, false, true)) << failFrom;
    EXPECT_EQ(stream.writes, failFrom) << "no write after the refused one";
  }
  // A tree this small has little to send, so the refusal must be noticed even when there is no
  // later write to reveal it.
  NodePtr small = Element("a");
  PieceStream once;
  once.failFrom = 1;
  EXPECT_FALSE(small->OutputStream(&once, false, true));
}

TEST(XmlWriter, NullStreamWritesAndAllocatesNothing) {
  FlakyAllocator heap;
  CXML_Node* root = CXML_Node::Create(B(""), B("a"), heap.get());
  ASSERT_TRUE(root);
  // Taken after the root exists, so that the comparison below covers the output call and not the
  // building of the tree.
  const int before = heap.requests;
  {
    AllocCounter global;
    EXPECT_FALSE(root->OutputStream(nullptr, false, false));
    EXPECT_EQ(global.allocs, 0);
  }
  EXPECT_EQ(heap.requests, before);
  XML_DeleteNode(root);
  EXPECT_EQ(heap.live, 0);
}

TEST(XmlWriter, OutOfMemoryGivesNoPartialOutput) {
  FlakyAllocator heap;
  CXML_Node* root = CXML_Node::Create(B(""), B("a"), heap.get());
  for (int i = 0; i < 200; ++i) {
    CXML_Node* child = CXML_Node::Create(B(""), B("child"), heap.get());
    // Even children hold CDATA and odd ones plain text, so failures can strike either way of
    // writing.
    child->AddChildContent(W(L"\u00e9 text \U0001F600"), i % 2 == 0);
    ASSERT_TRUE(root->AddChildElement(child));
  }
  const std::string full = Out(root, true);
  for (int k = 1; k <= 12; ++k) {
    // Counts from the requests made so far, so the k-th request of the coming call fails. If the
    // call needs fewer than k, it succeeds and must give the full text.
    heap.failAt = heap.requests + k;
    CQZ_AllocByteText out;
    const bool ok = root->OutputAllocText(out, false, true);
    EXPECT_EQ(ok ? Str(out.AsSpan()) : std::string(), ok ? full : std::string()) << k;
    out.Free(heap.get());
  }
  heap.failAt = 0;
  XML_DeleteNode(root);
  EXPECT_EQ(heap.live, 0);
}

TEST(XmlWriter, DeepTreesAreWrittenWithoutRecursion) {
  const int depth = 100000;
  NodePtr root = Element("r");
  CXML_Node* at = root.get();
  for (int i = 0; i < depth; ++i) at = Child(at, "n");
  const std::string bytes = Out(root.get(), true);
  std::string expected = "<r>";
  // Starts at 1 because the innermost of the 100000 elements has no children and is written as
  // "<n/>". That leaves 99999 start tags and as many end tags.
  for (int i = 1; i < depth; ++i) expected += "<n>";
  expected += "<n/>";
  for (int i = 1; i < depth; ++i) expected += "</n>";
  expected += "</r>";
  EXPECT_EQ(bytes, expected);
}

TEST(XmlWriter, RoundTrips) {
  const char* docs[] = {
      "<a/>",
      "<a x=\"1\" y='two &amp; three' z=\"&lt;&quot;'\"/>",
      "<w:doc xmlns:w=\"urn:a\"><w:p w:val=\"v\">text</w:p><w:p/></w:doc>",
      "<a>lead<b>in b</b>between<c><d/></c>tail</a>",
      "<a>&lt;tag&gt; &amp; &apos;q&apos; &quot;d&quot;</a>",
      "<a>&#x20;spaced out&#x20;</a>",
      "<a>tab&#9;and&#10;lines</a>",
      "<a><![CDATA[raw <stuff> & more]]></a>",
      "<a>\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80 &#x1F600;</a>",
      "<a v=\"&#9;&#10;\"/>",
      "<r><x:i x:id=\"1\" id2=\"2\"/><i/><i>t</i></r>",
  };
  for (const char* doc : docs) {
    NodePtr first = Parse(doc);
    ASSERT_TRUE(first) << doc;
    for (bool compact : {false, true}) {
      const std::string written = Out(first.get(), compact);
      NodePtr second = Parse(written);
      // Two separate demands: the reread tree must match the first one, and writing it again must
      // give the same bytes, so the output is stable after one pass.
      EXPECT_EQ(Dump(second.get()), Dump(first.get())) << doc << " -> " << written;
      EXPECT_EQ(Out(second.get(), compact), written) << doc;
    }
  }
}

}  // namespace
