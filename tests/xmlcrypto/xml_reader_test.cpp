// The reader: refused documents, the prolog, white space and its options,
// CDATA, entities and character references, attributes, the depth limit,
// outParsedSize, the block sources and reads across block boundaries, failing
// sources and failing allocations.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "alloc_probe.h"
#include "flaky_allocator.h"
#include "qz_streams.h"
#include "qz_xml.h"
#include "xml_test_support.h"

namespace {

// Drives the XML reader over tables of small documents and compares the one-line picture that Dump
// draws of the resulting tree. Many cases run twice, once from a contiguous buffer and once
// through ParseThroughFile, which copies the text into a memory stream so that the reader pulls it
// in blocks; both ways must agree. TestFile stands in for a file that fails or grows between
// reads, and FlakyAllocator counts live blocks and refuses chosen requests. A heap or source is
// declared ahead of the tree that uses it, so it outlives that tree. StreamDeleter gives a stream
// back through Release instead of delete.
struct StreamDeleter {
  void operator()(IQZ_MemoryStream* s) const { s->Release(); }
};
using StreamPtr = std::unique_ptr<IQZ_MemoryStream, StreamDeleter>;

// An empty text skips WriteAt and yields a stream of size zero, which is how the refused empty
// document reaches the file path.
StreamPtr MemoryFile(const std::string& bytes) {
  StreamPtr s(QZ_CreateMemoryStream(true, nullptr));
  if (!bytes.empty()) {
    EXPECT_TRUE(s->WriteAt(bytes.data(), 0, bytes.size()));
  }
  return s;
}

// The stream is released when this returns while the tree lives on, so a tree that still pointed
// into the stream's bytes would show up in the caller's Dump.
NodePtr ParseThroughFile(const std::string& doc, ParseOptions o = {}, int64_t* parsed = nullptr,
                         QZ_Allocator* allocator = nullptr) {
  StreamPtr file = MemoryFile(doc);
  return NodePtr(CXML_Node::ParseFile(file.get(), o.keepWhitespace, parsed, allocator,
                                      o.keepEntities, o.rawCapture));
}

// Refusal means a null root from both sources. The table covers text before the first tag, a cut
// or odd byte order mark, an end tag first, a prolog with no element after it, and start tags with
// broken attributes.
TEST(XmlReader, RefusedDocuments) {
  const std::string cases[] = {
      "", "   \r\n\t ", "abc", "x<a/>", "\xEF\xBB<a/>", "\xFE<a/>", "</a>", "< a/>", "<>",
      "<!-- only a comment -->", "<?pi?>", "<a b c>", "<a 1b=\"x\">", "<a -b='x'>",
      "<a x='1' ;>", "<a x=1>",
  };
  for (const std::string& doc : cases) {
    EXPECT_EQ(Parse(doc), nullptr) << doc;
    EXPECT_EQ(ParseThroughFile(doc), nullptr) << doc;
  }
  // A null pointer with a length, a valid pointer with length zero, a null file and a null source
  // all give null instead of being read.
  EXPECT_EQ(CXML_Node::ParseBuffer(nullptr, 5), nullptr);
  EXPECT_EQ(CXML_Node::ParseBuffer("<a/>", 0), nullptr);
  EXPECT_EQ(CXML_Node::ParseFile(nullptr), nullptr);
  EXPECT_EQ(CXML_Node::ParseBufferRead(nullptr), nullptr);
}

// Without an allocator the root goes back with a plain delete, as for any
// library object; every block comes back to the global manager.
TEST(XmlReader, RootWithoutAllocatorIsDeleted) {
  // Must exist before the parse so that the root and all its blocks are counted. The string made
  // by Dump is freed again before the final comparison, so it does not upset the balance.
  AllocCounter counter;
  // The length is passed by hand and has to match the literal: 9 for the start tag, 8 for b, 13
  // for the CDATA section and 4 for the end tag make 34.
  CXML_Node* root = CXML_Node::ParseBuffer("<a x='1'><b>t</b><![CDATA[c]]></a>", 34);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(Dump(root), "a{x=1}(b('t'),C'c')");
  delete root;
  EXPECT_EQ(counter.allocs - counter.failedAllocs, counter.frees);
}

// White space or a byte order mark may come first, but a "<" has to follow. A mark alone is
// therefore refused, and so is any other leading character.
TEST(XmlReader, Sniff) {
  struct Case {
    std::string bytes;
    bool accepted;
  } cases[] = {
      {"<", true},
      {" \t\n\v\f\r<a", true},
      {"\xEF\xBB\xBF<", true},
      {"\xEF\xBB\xBF", false},
      {std::string("\xFE\xFF<", 3), true},
      {std::string("\xFF\xFE<", 3), true},
      {std::string("\xFF\xFE", 2), false},
      {"a<", false},
      {"", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(XML_SniffData(reinterpret_cast<const uint8_t*>(c.bytes.data()),
                            int64_t(c.bytes.size())),
              c.accepted)
        << c.bytes;
}

// Some rows pin lenient behaviour. Any end tag closes the open element, so "</b>" ends a. A
// repeated attribute replaces the earlier value, and a plain id also matches an existing x:id and
// keeps its prefix, while x:id after id becomes a second item. An unquoted value reads as empty. A
// broken start tag is refused at the root, but inside an element what is left of it becomes text,
// as in '>y'.
TEST(XmlReader, Documents) {
  struct Case {
    const char* doc;
    const char* tree;
  } cases[] = {
      {"<a/>", "a"},
      {"\xEF\xBB\xBF<a/>", "a"},
      {"\xFF\xFE<a/>", "a"},
      {"<?xml version=\"1.0\"?><!DOCTYPE a><!-- c --><?pi x?>\n<a>t</a>", "a('t')"},
      {"<a>x</b>after<c/>", "a('x')"},
      {"<a>text<b/>more</a>", "a('text',b,'more')"},
      {"<a> <b/> \r\n <c/> </a>", "a(b,c)"},
      {"<a>  a b  </a>", "a('a b')"},
      {"<w:doc xmlns:w=\"urn:a\"><w:p/></w:doc>", "w:doc{xmlns:w=urn:a}(w:p)"},
      {"<a:b:c/>", "b:c"},
      {"<a x='1' x='2' y=\"3\"/>", "a{x=2,y=3}"},
      {"<a x:id='1' id='2'/>", "a{x:id=2}"},
      {"<a id='2' x:id='1'/>", "a{id=2,x:id=1}"},
      {"<a x = 'spaced' />", "a{x=spaced}"},
      {"<a v='say \"hi\"' w=\"it's\"/>", "a{v=say \"hi\",w=it's}"},
      {"<a v='a<b>c'/>", "a{v=a<b>c}"},
      {"<a x=word>", "a{x=}"},
      {"<a flag/>", "a"},
      {"<a>no end", "a('no end')"},
      {"<a><b>deep", "a(b('deep'))"},
      {"<a>one<!-- c -->two</a>", "a('onetwo')"},
      {"<a>one<?pi?>two</a>", "a('onetwo')"},
      {"<a>x<!-- ends in a hyphen ---><b/></a>", "a('x',b)"},
      {"<a>x<!DOCTYPE y>z</a>", "a('xz')"},
      {"<a><![CDATA[]]></a>", "a"},
      {"<a><![CDATA[a<b]]></a>", "a(C'a<b')"},
      {"<a> lead <![CDATA[ in ]]> tail </a>", "a('lead',C' in ','tail')"},
      {"<a><![CDATA[x]]]></a>", "a(C'x]')"},
      {"<a><![CDATA[unterminated", "a(C'unterminated')"},
      {"<a>x<1b>y</a>", "a('x',1b('y'))"},
      {"<a>x<b c d>y</a>", "a('x','>y')"},
      {"<a>\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80</a>", "a('\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80')"},
      {"<\xC3\xA9l\xC3\xA9ment/>", "\xC3\xA9l\xC3\xA9ment"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DumpParse(c.doc), c.tree) << c.doc;
    EXPECT_EQ(Dump(ParseThroughFile(c.doc).get()), c.tree) << c.doc;
  }
}

// By default runs are trimmed and blank ones vanish. With keepWhitespace a run before the first
// child element stays whole, yet after an element a blank run is dropped and leading blanks are
// cut, so "  x" gives 'x'. With rawCapture blank runs between start tags survive, but the blank
// run before the end tag does not, and runs with text are still trimmed at the end.
TEST(XmlReader, WhitespaceOptions) {
  ParseOptions keep;
  keep.keepWhitespace = true;
  ParseOptions raw;
  raw.rawCapture = true;
  struct Case {
    const char* doc;
    ParseOptions options;
    const char* tree;
  } cases[] = {
      {"<a>  a b  </a>", {}, "a('a b')"},
      {"<a>  a b  </a>", keep, "a('  a b  ')"},
      {"<a>  <b/>  x</a>", keep, "a('  ',b,'x')"},
      {"<a>\n\t<b/>\n\t<c/>\n</a>", {}, "a(b,c)"},
      {"<a>\n\t<b/>\n\t<c/>\n</a>", raw, "a('\n\t',b,'\n\t',c)"},
      {"<a>\n\t<b/>x\n</a>", raw, "a('\n\t',b,'x')"},
      {"<a>\n\t<b/>\n\t<c/>\n</a>", keep, "a('\n\t',b,c)"},
  };
  for (const Case& c : cases) EXPECT_EQ(DumpParse(c.doc, c.options), c.tree) << c.doc;
}

// Only a lowercase x marks a hexadecimal reference: "&#X41;" is read as decimal 41, which is ")".
// Zero and surrogates become U+FFFD; 57343 is 0xDFFF, the last surrogate. An unknown name ended by
// a semicolon becomes U+0000, shown as \0, while an ampersand without a semicolon stays literal.
// keepEntities affects text only, so the attribute value is still decoded.
TEST(XmlReader, EntitiesAndReferences) {
  ParseOptions keepEntities;
  keepEntities.keepEntities = true;
  struct Case {
    const char* doc;
    ParseOptions options;
    const char* tree;
  } cases[] = {
      {"<a>&lt;&gt;&amp;&apos;&quot;</a>", {}, "a('<>&'\"')"},
      {"<a>&#65;&#x41;</a>", {}, "a('AA')"},
      {"<a>&#X41;</a>", {}, "a(')')"},
      {"<a>&#x1F600;</a>", {}, "a('\xF0\x9F\x98\x80')"},
      {"<a>&nbsp;</a>", {}, "a('\xC2\xA0')"},
      {"<a>x&#0;y</a>", {}, "a('x\xEF\xBF\xBDy')"},
      {"<a>&#xD800;&#57343;</a>", {}, "a('\xEF\xBF\xBD\xEF\xBF\xBD')"},
      {"<a>x&unknown;y</a>", {}, "a('x\\0y')"},
      {"<a>fish & chips</a>", {}, "a('fish & chips')"},
      {"<a>AT&T rocks</a>", {}, "a('AT&T rocks')"},
      {"<a>&amp</a>", {}, "a('&amp')"},
      {"<a>&#38</a>", {}, "a('&#38')"},
      {"<a>&</a>", {}, "a('&')"},
      {"<a>&amp;</a>", keepEntities, "a('&amp;')"},
      {"<a v='&lt;'/>", keepEntities, "a{v=<}"},
      {"<a v='x & y &amp;'/>", {}, "a{v=x & y &}"},
      {"<a v='&'/>", {}, "a{v=&}"},
      {"<a v='&#x9;&#xA;'/>", {}, "a{v=\t\n}"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DumpParse(c.doc, c.options), c.tree) << c.doc;
    std::string doc = c.doc;
    EXPECT_EQ(Dump(ParseThroughFile(doc, c.options).get()), c.tree) << c.doc;
  }
}

// Both names are declared in the DOCTYPE, yet each reads as an unknown entity and yields one
// U+0000. Since declarations are never applied, nested entities cannot multiply the text.
TEST(XmlReader, InternalDtdEntityIsNotExpanded) {
  const char* doc =
      "<!DOCTYPE r [<!ENTITY boom \"EXPANDED\"><!ENTITY big \"&boom;&boom;\">]>"
      "<r a='&boom;'>&big;</r>";
  NodePtr root = Parse(doc);
  ASSERT_TRUE(root);
  EXPECT_EQ(Dump(root.get()), "r{a=\\0}('\\0')");
}

// The size counts bytes up to the end of the root element, including what precedes it but nothing
// after it. In the second row 2 blanks, a 10-byte comment and a 10-byte element make 22. An
// unclosed root consumes the whole input.
TEST(XmlReader, OutParsedSize) {
  struct Case {
    std::string doc;
    int64_t parsed;
  } cases[] = {
      {"<a/>tail", 4},
      {"  <!-- c --><a x='1'/>\n<b/>", 22},
      {"<a><b/></a>  ", 11},
      {"<a>unclosed", 11},
      {"<a></zz  >rest", 10},
  };
  for (const Case& c : cases) {
    int64_t parsed = -1;
    NodePtr root = Parse(c.doc, {}, &parsed);
    EXPECT_TRUE(root) << c.doc;
    EXPECT_EQ(parsed, c.parsed) << c.doc;
    // Reset so that the value left by the buffer pass cannot satisfy the check of the file pass.
    parsed = -1;
    root = ParseThroughFile(c.doc, {}, &parsed);
    EXPECT_EQ(parsed, c.parsed) << c.doc;
  }
  int64_t parsed = -1;
  EXPECT_EQ(Parse("<a b c>", {}, &parsed), nullptr);
  EXPECT_EQ(parsed, 6);  // after the byte that made the start tag invalid
}

// Numbered tags let a dump show which level it stands on: Nested(2) gives "<e1><e2></e2></e1>".
std::string Nested(int levels) {
  std::string doc;
  for (int i = 1; i <= levels; ++i) doc += "<e" + std::to_string(i) + ">";
  for (int i = levels; i >= 1; --i) doc += "</e" + std::to_string(i) + ">";
  return doc;
}

// The root counts as level 1, so 512 nested elements fit exactly. One more does not fail the
// parse; the tree just stops growing deeper.
TEST(XmlReader, DepthLimit) {
  NodePtr root = Parse(Nested(512));
  ASSERT_TRUE(root);
  const CXML_Node* at = root.get();
  int levels = 1;
  while (at->ChildElementAt(0)) at = at->ChildElementAt(0), ++levels;
  EXPECT_EQ(levels, 512);
  EXPECT_EQ(at->CountChildren(), 0);

  root = Parse(Nested(513));
  ASSERT_TRUE(root);
  at = root.get();
  levels = 1;
  while (at->ChildElementAt(0)) at = at->ChildElementAt(0), ++levels;
  EXPECT_EQ(levels, 512);
  // The 513th start tag after its "<" is text of the 512th element, and the
  // 513th end tag closes the 512th element.
  EXPECT_EQ(Dump(at), "e512('e513>')");
  EXPECT_EQ(Dump(at->GetParent()), "e511(e512('e513>'))");
}

// The document is exactly 70000 bytes, 3 and 4 of them tags. Two full blocks of 32768 cover 65536
// bytes and leave 4464 for the last one.
TEST(XmlReader, FileBlocks) {
  std::string doc = "<a>" + std::string(70000 - 7, 'x') + "</a>";
  StreamPtr file = MemoryFile(doc);
  CXML_DataStmAcc access(file.get(), nullptr);
  std::vector<int64_t> sizes, offsets;
  while (access.ReadNextBlock(false)) {
    sizes.push_back(access.GetBlockSize());
    offsets.push_back(access.GetBlockOffset());
    EXPECT_EQ(0, std::memcmp(access.GetBlockBuffer(), doc.data() + offsets.back(),
                             size_t(sizes.back())));
  }
  EXPECT_EQ(sizes, (std::vector<int64_t>{32768, 32768, 4464}));
  EXPECT_EQ(offsets, (std::vector<int64_t>{0, 32768, 65536}));
  EXPECT_TRUE(access.AtEnd());
  // The stream source refuses to seek even to its start; going back is done by passing true to
  // ReadNextBlock, which begins again at offset 0.
  EXPECT_EQ(access.Seek(0), -1);
  ASSERT_TRUE(access.ReadNextBlock(true));
  EXPECT_EQ(access.GetBlockOffset(), 0);

  NodePtr root = ParseThroughFile(doc);
  ASSERT_TRUE(root);
  EXPECT_EQ(root->GetContentRef(0)->length, 70000 - 7);
}

TEST(XmlReader, BufferSource) {
  const std::string doc = "<a>t</a>";
  CXML_DataBufAcc access(reinterpret_cast<const uint8_t*>(doc.data()), int64_t(doc.size()),
                         nullptr);
  EXPECT_FALSE(access.AtEnd());
  // The document has 8 bytes, so position 9 lies past the end and is refused. The later Tell shows
  // that only the successful seek moved the position.
  EXPECT_EQ(access.Seek(9), -1);
  EXPECT_EQ(access.Seek(3), 3);
  EXPECT_EQ(access.Tell(), 3);
  ASSERT_TRUE(access.ReadNextBlock(false));
  EXPECT_TRUE(access.AtEnd());
  EXPECT_FALSE(access.ReadNextBlock(false));
  ASSERT_TRUE(access.ReadNextBlock(true));
  // The caller's source is used from its current block and not released.
  access.ReadNextBlock(true);
  CXML_DataBufAcc fresh(reinterpret_cast<const uint8_t*>(doc.data()), int64_t(doc.size()),
                        nullptr);
  NodePtr root(CXML_Node::ParseBufferRead(&fresh));
  EXPECT_EQ(Dump(root.get()), "a('t')");
}

// Every construct placed across the first block boundary at every offset
// reads as it does from one contiguous buffer.
TEST(XmlReader, ConstructsAcrossBlockBoundaries) {
  const std::string body =
      "<el x:name='v&amp;al\xC3\xA9ue' other=\"&#x1F600;\">text &lt; more \xE2\x82\xAC"
      "<![CDATA[cdata <x> ]] section]]><!-- comment --><?pi ?>&#65;&nbsp;&bad;&amp</el>";
  // The body ends at byte 32768 + shift. At shift 0 it ends right on the boundary, each further
  // step moves one more byte past it, and at body.size() the body starts on the boundary. The last
  // two steps put padding on both sides of it.
  for (int shift = 0; shift <= int(body.size()) + 2; ++shift) {
    const size_t boundary = 32768;
    std::string doc = "<root>";
    // At this point doc holds only "<root>", so its 6 bytes are taken off the padding. The spaces
    // are a blank run that default options drop, which keeps them out of the dump.
    doc += std::string(boundary - doc.size() - body.size() + shift, ' ');
    doc += body + "</root>";
    const std::string expected = DumpParse(doc);
    ASSERT_NE(expected, "null");
    EXPECT_EQ(Dump(ParseThroughFile(doc).get()), expected) << "shift " << shift;
  }
}

// A file whose reads fail from a chosen block on, or that grows after its
// first block.
class TestFile : public IQZ_FileRead {
 public:
  explicit TestFile(std::string bytes) : m_bytes(std::move(bytes)) {}
  // Does nothing because the test objects live on the stack.
  void Release() override {}
  int64_t GetSize() override { return int64_t(m_bytes.size()); }
  bool ReadAt(void* buffer, int64_t offset, size_t size) override {
    ++reads;
    // Reads are counted from 1, and zero in failFrom means no failure. Once the chosen read is
    // reached, all later ones fail too.
    if (failFrom && reads >= failFrom) return false;
    if (offset < 0 || offset + int64_t(size) > GetSize()) return false;
    std::memcpy(buffer, m_bytes.data() + offset, size);
    // Growth comes after the copy, so the first read and the size asked before it still see the
    // short file.
    if (growTo > m_bytes.size()) m_bytes.resize(growTo, ' ');
    return true;
  }
  int reads = 0;
  int failFrom = 0;
  size_t growTo = 0;

 private:
  std::string m_bytes;
};

TEST(XmlReader, ReadFailureInTheMiddleIsAFailure) {
  const std::string doc = "<a>" + std::string(100000, 'x') + "</a>";
  // The document of 100007 bytes takes three full blocks and a rest of 1703, so these values fail
  // each of the four reads in turn. Even a failure on the last block must give null, not a
  // shortened tree.
  for (int failFrom : {1, 2, 3, 4}) {
    TestFile file(doc);
    file.failFrom = failFrom;
    int64_t parsed = -1;
    FlakyAllocator heap;
    CXML_Node* root = CXML_Node::ParseFile(&file, false, &parsed, heap.get());
    EXPECT_EQ(root, nullptr) << failFrom;
    XML_DeleteNode(root);
    EXPECT_EQ(heap.live, 0);
  }
}

// The first block is only 100 bytes, then the file grows to 80000 and the next block is a full
// 32768. A buffer kept at the size of the first block would be overrun.
TEST(XmlReader, StreamBufferFitsAGrowingFile) {
  TestFile file("<a>" + std::string(97, 'x'));
  file.growTo = 80000;
  CXML_DataStmAcc access(&file, nullptr);
  ASSERT_TRUE(access.ReadNextBlock(false));
  EXPECT_EQ(access.GetBlockSize(), 100);
  ASSERT_TRUE(access.ReadNextBlock(false));
  EXPECT_EQ(access.GetBlockSize(), 32768);
  EXPECT_EQ(access.GetBlockBuffer()[32767], ' ');
}

TEST(XmlReader, AllocatorOwnsEverythingAndFailuresLoseNothing) {
  std::string doc = "<r xmlns:p='urn:x'>";
  for (int i = 0; i < 40; ++i)
    doc += "<p:item id='" + std::to_string(i) + "' v=\"a&amp;b\">text " + std::to_string(i) +
           "<![CDATA[c]]></p:item>\n";
  doc += "</r>";
  const std::string expected = DumpParse(doc);
  int requests = 0;
  {
    FlakyAllocator heap;
    NodePtr root = Parse(doc, {}, nullptr, heap.get());
    ASSERT_TRUE(root);
    EXPECT_EQ(Dump(root.get()), expected);
    // Taken before the tree is released; it sets how many failure points the loop below tries.
    requests = heap.requests;
    root.reset();
    EXPECT_EQ(heap.live, 0);
  }
  for (int failAt = 1; failAt <= requests; ++failAt) {
    FlakyAllocator heap;
    heap.failAt = failAt;
    for (bool throughFile : {false, true}) {
      NodePtr root = throughFile ? ParseThroughFile(doc, {}, nullptr, heap.get())
                                 : Parse(doc, {}, nullptr, heap.get());
      // A parse may survive a refused request, but then the tree has to be complete. A tree with a
      // missing part is not an accepted outcome.
      if (root) {
        EXPECT_EQ(Dump(root.get()), expected) << failAt;
      }
      root.reset();
      EXPECT_EQ(heap.live, 0) << failAt;
      // The request count runs on across both passes, so the failure point for the file pass is
      // set relative to it. If the buffer pass made 9 requests and failAt is 4, the next failure
      // is at request 13.
      heap.failAt = heap.requests + failAt;
    }
  }
}

}  // namespace
