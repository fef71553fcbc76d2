// Random driver of the XML reader: mutated and truncated documents go to
// CXML_Node::ParseBuffer, to CXML_Node::ParseFile (over a memory stream,
// with the document placed across the 32768-byte block boundary) and to
// CXML_Node::ParseBufferRead over a source that hands out blocks of random
// sizes. Every input and every block lies against a no-access guard page
// (alternately right after its end and right before its start), and so does
// every large allocation, so a read out of bounds ends the program. All
// three readings must give the same tree and the same parsed size, every
// allocation must come back (counted through the QZ_Allocator given to the
// reader), and a reading with a failing allocation must give either nothing
// or the whole tree.
//
// Usage: xml_random_driver [seed [count [trace]]]; ctest runs a fixed seed
// and count. With trace, each document is written to stderr before it is read.
#include <windows.h>

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "qz_streams.h"
#include "qz_xml.h"
#include "xml_test_support.h"

namespace {

// size bytes inside committed pages between two no-access pages, placed
// against the upper guard (atEnd) or the lower one.
class GuardedBytes {
 public:
  GuardedBytes(size_t size, bool atEnd) {
    const size_t page = 4096;
    const size_t pages = (size + page - 1) / page + (size == 0);
    m_length = (pages + 2) * page;
    m_base = static_cast<uint8_t*>(
        VirtualAlloc(nullptr, m_length, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    if (!m_base) {
      std::fprintf(stderr, "VirtualAlloc failed\n");
      std::exit(2);
    }
    DWORD old;
    VirtualProtect(m_base, page, PAGE_NOACCESS, &old);
    VirtualProtect(m_base + (pages + 1) * page, page, PAGE_NOACCESS, &old);
    m_data = atEnd ? m_base + (pages + 1) * page - size : m_base + page;
    m_size = size;
  }
  ~GuardedBytes() { VirtualFree(m_base, 0, MEM_RELEASE); }
  GuardedBytes(const GuardedBytes&) = delete;
  GuardedBytes& operator=(const GuardedBytes&) = delete;
  uint8_t* data() const { return m_data; }
  size_t size() const { return m_size; }

 private:
  uint8_t* m_base;
  uint8_t* m_data;
  size_t m_size;
  size_t m_length;
};

// Counts live blocks; blocks of 1024 bytes and more end against a guard
// page; request number failAt (1-based, 0 = never) fails.
struct DriverAllocator {
  QZ_Allocator base;
  int live = 0;
  int requests = 0;
  int failAt = 0;
  std::map<void*, std::unique_ptr<GuardedBytes>> guarded;

  DriverAllocator() {
    base.AllocDebug = [](QZ_Allocator* a, size_t n, const char*, int) { return a->Alloc(a, n); };
    base.Alloc = [](QZ_Allocator* a, size_t n) -> void* {
      DriverAllocator* d = From(a);
      return ++d->requests == d->failAt ? nullptr : d->Allocate(n);
    };
    base.ReallocDebug = [](QZ_Allocator* a, void* p, size_t n, const char*, int) {
      return a->Realloc(a, p, n);
    };
    base.Realloc = [](QZ_Allocator* a, void* p, size_t n) -> void* {
      DriverAllocator* d = From(a);
      if (++d->requests == d->failAt) return nullptr;
      if (!p) return d->Allocate(n);
      auto it = d->guarded.find(p);
      if (it == d->guarded.end() && n < 1024) return std::realloc(p, n);
      const size_t old = it != d->guarded.end() ? it->second->size() : _msize(p);
      void* moved = d->Allocate(n);
      std::memcpy(moved, p, old < n ? old : n);
      d->Release(p);
      return moved;
    };
    base.Free = [](QZ_Allocator* a, void* p) {
      if (p) From(a)->Release(p);
    };
  }
  QZ_Allocator* get() { return &base; }

 private:
  static DriverAllocator* From(QZ_Allocator* a) { return reinterpret_cast<DriverAllocator*>(a); }
  void* Allocate(size_t n) {
    ++live;
    if (n < 1024) return std::malloc(n ? n : 1);
    std::unique_ptr<GuardedBytes> g(new GuardedBytes(n, true));
    void* p = g->data();
    guarded[p] = std::move(g);
    return p;
  }
  void Release(void* p) {
    --live;
    if (!guarded.erase(p)) std::free(p);
  }
};

bool IsCSpace(char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

// The leading white space and the four bytes after it.
int64_t SniffedLength(const std::string& doc) {
  size_t i = 0;
  while (i < doc.size() && IsCSpace(doc[i])) ++i;
  return int64_t(i + 4);
}

// The document in blocks of random sizes, each copied into fresh guarded
// memory that the previous block's memory no longer shares.
class RandomBlocks : public IQZ_BufferRead {
 public:
  RandomBlocks(const std::string& doc, std::mt19937& random, bool atEnd)
      : m_doc(doc), m_random(random), m_atEnd(atEnd) {}
  void Release() override {}
  bool AtEnd() override { return m_offset + m_size >= int64_t(m_doc.size()); }
  int64_t Tell() override { return m_offset + m_size; }
  size_t Read(void*, size_t) override { return 0; }
  int64_t Seek(int64_t) override { return -1; }
  bool ReadNextBlock(bool restart) override {
    if (restart) m_offset = m_size = 0;
    m_offset += m_size;
    m_size = 0;
    if (m_offset >= int64_t(m_doc.size())) return false;
    const int64_t left = int64_t(m_doc.size()) - m_offset;
    int64_t pick = m_random() % 4 == 0 ? 1 + m_random() % 3 : 1 + m_random() % 64;
    // The first block holds what the sniff looks at: the leading white
    // space, a byte-order mark and the "<".
    if (m_offset == 0 && pick < SniffedLength(m_doc)) pick = SniffedLength(m_doc);
    m_size = pick < left ? pick : left;
    m_block.reset(new GuardedBytes(size_t(m_size), m_atEnd));
    std::memcpy(m_block->data(), m_doc.data() + m_offset, size_t(m_size));
    return true;
  }
  const uint8_t* GetBlockBuffer() override { return m_block->data(); }
  int64_t GetBlockSize() override { return m_size; }
  int64_t GetBlockOffset() override { return m_offset; }

 private:
  const std::string& m_doc;
  std::mt19937& m_random;
  bool m_atEnd;
  std::unique_ptr<GuardedBytes> m_block;
  int64_t m_offset = 0;
  int64_t m_size = 0;
};

const char* const kCorpus[] = {
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE r [<!ENTITY e \"x\">]>\n"
    "<r xmlns:p=\"urn:p\" a='1' p:b=\"two &amp; three\">\n  <p:item id=\"1\">text &lt; "
    "&#65;&#x1F600;&nbsp;</p:item>\n  <!-- comment --><?pi data?>\n  <item/>\n"
    "  <![CDATA[cdata <x> ]] ]]>\n  tail\xC3\xA9\xE2\x82\xAC</r>",
    "<Languages><Item id=\"IDS_OK\" text=\"OK\"/><Item id=\"IDS_CANCEL\" text=\"Cancel\"/>"
    "<Dialog id=\"152\"><Control id=\"1\" text=\"&amp;Open\" font=\"Segoe UI\" size=\"9\"/>"
    "</Dialog></Languages>",
    "\xEF\xBB\xBF<a><b><c><d>deep</d></c></b></a>",
    "<a x = 'spaced' y=unquoted z=\"q'uote\">&amp &bad; &#; &#x; & ;</a>",
    "<a>\r\n\t<b/>\r\n\t<c>x</c>\r\n</a>",
};

const char* const kTokens[] = {
    "<", ">", "/>", "</", "&", ";", "&amp;", "&#", "&#x", "#", "'", "\"", "=", "<![CDATA[",
    "]]>", "]]", "<!--", "-->", "--", "<?", "?>", "<!", "[", "]", ":", " ", "\n", "\xC3",
    "\xE2\x82", "\xF0\x9F\x98", "\xFF", "\xFE", "", "<a>", "</a>",
    "<b x='1'/>",
};

std::string Mutate(std::string doc, std::mt19937& random) {
  const int edits = 1 + random() % 6;
  for (int e = 0; e < edits; ++e) {
    const size_t at = doc.empty() ? 0 : random() % (doc.size() + 1);
    switch (random() % 6) {
      case 0:  // flip a byte
        if (at < doc.size()) doc[at] = char(random());
        break;
      case 1: {  // insert a token
        const char* token = kTokens[random() % (sizeof(kTokens) / sizeof(kTokens[0]))];
        doc.insert(at, *token ? std::string(token) : std::string(1, '\0'));  // "": a zero byte
        break;
      }
      case 2:  // delete a range
        doc.erase(at, random() % 8);
        break;
      case 3: {  // duplicate a range
        const std::string piece = doc.substr(at, random() % 40);
        doc.insert(random() % (doc.size() + 1), piece);
        break;
      }
      case 4:  // truncate
        doc.resize(at);
        break;
      default: {  // nest deeper than the limit now and then
        if (random() % 8 == 0) {
          std::string deep;
          for (int i = 0; i < 520; ++i) deep += "<n>";
          doc.insert(at, deep);
        }
        break;
      }
    }
  }
  return doc;
}

int g_failures = 0;

void Fail(unsigned iteration, const char* what, const std::string& doc) {
  ++g_failures;
  std::fprintf(stderr, "iteration %u: %s; document (%u bytes):\n", iteration, what,
               unsigned(doc.size()));
  std::fwrite(doc.data(), 1, doc.size() < 400 ? doc.size() : 400, stderr);
  std::fprintf(stderr, "\n");
}

struct Reading {
  std::string tree;
  int64_t parsed = -1;
};

Reading FromBuffer(const std::string& doc, const ParseOptions& o, bool atEnd,
                   DriverAllocator& heap) {
  GuardedBytes bytes(doc.size(), atEnd);
  std::memcpy(bytes.data(), doc.data(), doc.size());
  Reading r;
  CXML_Node* root = CXML_Node::ParseBuffer(bytes.data(), int64_t(doc.size()), o.keepWhitespace,
                                           &r.parsed, heap.get(), o.keepEntities, o.rawCapture);
  r.tree = Dump(root);
  if (root) {
    // The writer on whatever the reader made: no crash, memory returned.
    CQZ_AllocByteText out;
    root->OutputAllocText(out, false, true);
    out.Free(heap.get());
  }
  XML_DeleteNode(root);
  return r;
}

Reading FromBlocks(const std::string& doc, const ParseOptions& o, std::mt19937& random,
                   bool atEnd, DriverAllocator& heap) {
  RandomBlocks source(doc, random, atEnd);
  Reading r;
  CXML_Node* root = CXML_Node::ParseBufferRead(&source, o.keepWhitespace, &r.parsed, heap.get(),
                                               o.keepEntities, o.rawCapture);
  r.tree = Dump(root);
  XML_DeleteNode(root);
  return r;
}

Reading FromFile(const std::string& doc, const ParseOptions& o, DriverAllocator& heap) {
  IQZ_MemoryStream* file = QZ_CreateMemoryStream(true, nullptr);
  if (!doc.empty()) file->WriteAt(doc.data(), 0, doc.size());
  Reading r;
  CXML_Node* root = CXML_Node::ParseFile(file, o.keepWhitespace, &r.parsed, heap.get(),
                                         o.keepEntities, o.rawCapture);
  r.tree = Dump(root);
  XML_DeleteNode(root);
  file->Release();
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  const unsigned seed = argc > 1 ? unsigned(std::strtoul(argv[1], nullptr, 10)) : 20261227u;
  const unsigned count = argc > 2 ? unsigned(std::strtoul(argv[2], nullptr, 10)) : 2000u;
  const bool trace = argc > 3;
  std::mt19937 random(seed);
  const size_t corpus = sizeof(kCorpus) / sizeof(kCorpus[0]);
  unsigned parsedTrees = 0;
  for (unsigned i = 0; i < count; ++i) {
    std::string doc = Mutate(kCorpus[random() % corpus], random);
    // Now and then the file reading gets the document across its first
    // block boundary, behind leading white space.
    // The sniff sees only the first block, so what it looks at stays there.
    const size_t lead = size_t(SniffedLength(doc));
    if (random() % 5 == 0 && doc.size() > lead) {
      const size_t into = lead + random() % (doc.size() - lead);
      doc.insert(0, std::string(32768 - into, ' '));
    }
    ParseOptions o;
    o.keepWhitespace = random() % 2;
    o.keepEntities = random() % 4 == 0;
    o.rawCapture = random() % 3 == 0;
    const bool atEnd = i % 2 == 0;
    if (trace) {
      std::fprintf(stderr, "iteration %u (%u bytes, options %d%d%d):\n", i, unsigned(doc.size()),
                   o.keepWhitespace, o.keepEntities, o.rawCapture);
      std::fwrite(doc.data(), 1, doc.size(), stderr);
      std::fprintf(stderr, "\n");
      std::fflush(stderr);
    }

    DriverAllocator heap;
    if (trace) std::fprintf(stderr, "buffer\n");
    const Reading buffer = FromBuffer(doc, o, atEnd, heap);
    if (trace) std::fprintf(stderr, "blocks\n");
    const Reading blocks = FromBlocks(doc, o, random, atEnd, heap);
    if (trace) std::fprintf(stderr, "file\n");
    const Reading file = FromFile(doc, o, heap);
    if (trace) std::fprintf(stderr, "failing allocation\n");
    if (heap.live != 0) Fail(i, "allocations not returned", doc);
    // A refused document leaves the parsed size alone in ParseBuffer, so
    // sizes are compared for trees only.
    const bool tree = buffer.tree != "null";
    if (blocks.tree != buffer.tree || (tree && blocks.parsed != buffer.parsed))
      Fail(i, ("random blocks differ: " + blocks.tree + " / " + buffer.tree).c_str(), doc);
    if (file.tree != buffer.tree || (tree && file.parsed != buffer.parsed))
      Fail(i, ("file reading differs: " + file.tree + " / " + buffer.tree).c_str(), doc);
    if (buffer.tree != "null") ++parsedTrees;

    // The same with one allocation failing: nothing, or the whole tree.
    if (heap.requests > 0) {
      DriverAllocator flaky;
      flaky.failAt = 1 + int(random() % unsigned(heap.requests));
      const Reading failed = random() % 2 ? FromBlocks(doc, o, random, atEnd, flaky)
                                          : FromFile(doc, o, flaky);
      if (flaky.live != 0) Fail(i, "allocations not returned after a failure", doc);
      if (failed.tree != "null" && failed.tree != buffer.tree)
        Fail(i, "a failed allocation gave a partial tree", doc);
    }
    if (g_failures > 20) break;
  }
  std::printf("seed %u, %u documents, %u parsed to a tree, %d failures\n", seed, count,
              parsedTrees, g_failures);
  return g_failures == 0 ? 0 : 1;
}
