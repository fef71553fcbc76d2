// Times the XML reader (CXML_Node::ParseBuffer, options off) and the writer
// (CXML_Node::OutputText, compact) on a generated 10 MB and 100 MB document
// (many small elements with attributes, a few long text runs) against
// pugixml 1.13 (xml_document::load_buffer with its default options, save
// with format_raw into memory) and against a memchr scan for "<" over the
// same buffer as the floor, alternately in one run. Prints MB/s (10^6 bytes
// of the document per second) and the ratios ours / pugixml; the best of the
// rounds counts. Parse times exclude freeing the tree. This is a benchmark,
// not a test: numbers under Wine are indicative only.
//
// Usage: bench_xml [rounds]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_timer.h"
#include "pugixml.hpp"
#include "qz_xml.h"

namespace {

// Items of about 90 bytes, and every 20000 items one text run of 64 KiB.
std::string Generate(size_t target) {
  std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<catalog version=\"3\">\n";
  doc.reserve(target + 100000);
  std::string longText;
  for (int i = 0; longText.size() < 65536; ++i)
    longText += "Lorem ipsum dolor sit amet, consectetur adipiscing elit &amp; more \xC3\xA9. ";
  char item[256];
  for (unsigned i = 0; doc.size() < target; ++i) {
    std::snprintf(item, sizeof item,
                  "  <item id=\"%u\" name=\"n%u\" kind=\"k%u\" price=\"%u.%02u\">value %u</item>\n",
                  i, i * 7, i % 13, i % 1000, i % 100, i);
    doc += item;
    if (i % 20000 == 19999) doc += "  <note>" + longText + "</note>\n";
  }
  doc += "</catalog>\n";
  return doc;
}

size_t FloorScan(const std::string& doc) {
  size_t count = 0;
  const char* p = doc.data();
  const char* end = p + doc.size();
  while ((p = static_cast<const char*>(std::memchr(p, '<', size_t(end - p)))) != nullptr) {
    ++count;
    ++p;
  }
  return count;
}

// A bump allocator over big chunks whose Free does nothing: the reader's
// own cost without the heap's. Reset between rounds.
struct Arena {
  QZ_Allocator base;
  std::vector<char*> chunks;
  size_t current = 0;
  size_t used = 0;
  static constexpr size_t kChunk = size_t(64) << 20;
  Arena() {
    base.AllocDebug = [](QZ_Allocator* a, size_t n, const char*, int) { return a->Alloc(a, n); };
    base.Alloc = [](QZ_Allocator* a, size_t n) -> void* { return From(a)->Take(n); };
    base.ReallocDebug = [](QZ_Allocator* a, void* p, size_t n, const char*, int) {
      return a->Realloc(a, p, n);
    };
    base.Realloc = [](QZ_Allocator* a, void* p, size_t n) -> void* {
      void* q = From(a)->Take(n);
      if (p && q) {
        const size_t old = static_cast<size_t*>(p)[-2];
        std::memcpy(q, p, old < n ? old : n);
      }
      return q;
    };
    base.Free = [](QZ_Allocator*, void*) {};
  }
  ~Arena() {
    for (char* c : chunks) std::free(c);
  }
  static Arena* From(QZ_Allocator* a) { return reinterpret_cast<Arena*>(a); }
  // Each block has a 16-byte header holding its size.
  void* Take(size_t n) {
    const size_t need = ((n + 15) & ~size_t(15)) + 16;
    if (need > kChunk) return nullptr;
    if (!chunks.empty() && used + need > kChunk) {
      ++current;
      used = 0;
    }
    if (current == chunks.size()) {
      char* chunk = static_cast<char*>(std::malloc(kChunk));
      if (!chunk) return nullptr;
      chunks.push_back(chunk);
      used = 0;
    }
    size_t* header = reinterpret_cast<size_t*>(chunks[current] + used);
    header[0] = n;
    used += need;
    return header + 2;
  }
  // Rewinds without giving the chunks back, so a later round touches
  // memory that is already mapped.
  void Reset() {
    current = 0;
    used = 0;
  }
};

struct PugiWriter : pugi::xml_writer {
  std::string out;
  void write(const void* data, size_t size) override {
    out.append(static_cast<const char*>(data), size);
  }
};

struct Best {
  double seconds = 1e30;
  void Keep(double s) {
    if (s < seconds) seconds = s;
  }
  double MBps(size_t bytes) const { return double(bytes) / 1e6 / seconds; }
};

bool g_failed = false;

void Run(const char* label, size_t target, int rounds) {
  const std::string doc = Generate(target);
  Arena arena;
  Best oursParse, arenaParse, pugiParse, floor, oursWrite, pugiWrite;
  size_t oursOut = 0, pugiOut = 0, floorCount = 0;
  for (int round = 0; round < rounds; ++round) {
    double start = bench::Seconds();
    CXML_Node* root = CXML_Node::ParseBuffer(doc.data(), int64_t(doc.size()));
    oursParse.Keep(bench::Seconds() - start);
    if (!root || root->CountElements(CQZ_ByteSpan{}, XML_ByteSpan("item")) == 0) {
      std::printf("FAILED: our parse of the %s document\n", label);
      g_failed = true;
      XML_DeleteNode(root);
      return;
    }
    start = bench::Seconds();
    CQZ_ByteText written = root->OutputText(false, true);
    oursWrite.Keep(bench::Seconds() - start);
    oursOut = size_t(written.GetLength());
    written = CQZ_ByteText();
    XML_DeleteNode(root);

    {
      arena.Reset();
      start = bench::Seconds();
      CXML_Node* tree = CXML_Node::ParseBuffer(doc.data(), int64_t(doc.size()), false, nullptr,
                                               &arena.base);
      arenaParse.Keep(bench::Seconds() - start);
      if (!tree) {
        std::printf("FAILED: our parse of the %s document into an arena\n", label);
        g_failed = true;
        return;
      }
      // The arena takes the memory back at once; the records need no freeing.
    }

    {
      pugi::xml_document pdoc;
      start = bench::Seconds();
      const pugi::xml_parse_result result = pdoc.load_buffer(doc.data(), doc.size());
      pugiParse.Keep(bench::Seconds() - start);
      if (!result) {
        std::printf("FAILED: pugixml's parse of the %s document: %s\n", label,
                    result.description());
        g_failed = true;
        return;
      }
      PugiWriter writer;
      start = bench::Seconds();
      pdoc.save(writer, "", pugi::format_raw, pugi::encoding_utf8);
      pugiWrite.Keep(bench::Seconds() - start);
      pugiOut = writer.out.size();
    }

    start = bench::Seconds();
    floorCount = FloorScan(doc);
    floor.Keep(bench::Seconds() - start);
  }
  std::printf("%s document (%.1f MB, %zu tags), best of %d rounds:\n", label,
              double(doc.size()) / 1e6, floorCount, rounds);
  std::printf("  parse:  ours %8.1f MB/s   pugixml %8.1f MB/s   memchr floor %8.1f MB/s"
              "   ours/pugixml %.2f\n",
              oursParse.MBps(doc.size()), pugiParse.MBps(doc.size()), floor.MBps(doc.size()),
              oursParse.MBps(doc.size()) / pugiParse.MBps(doc.size()));
  std::printf("  parse with a bump allocator (no heap): ours %8.1f MB/s   ours/pugixml %.2f\n",
              arenaParse.MBps(doc.size()), arenaParse.MBps(doc.size()) / pugiParse.MBps(doc.size()));
  std::printf("  write:  ours %8.1f MB/s   pugixml %8.1f MB/s   ours/pugixml %.2f"
              "   (output %.1f MB / %.1f MB)\n",
              oursWrite.MBps(oursOut), pugiWrite.MBps(pugiOut),
              oursWrite.MBps(oursOut) / pugiWrite.MBps(pugiOut), double(oursOut) / 1e6,
              double(pugiOut) / 1e6);
  std::printf("  ours: write / parse speed %.2f\n",
              oursWrite.MBps(oursOut) / oursParse.MBps(doc.size()));
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
  Run("10 MB", 10 * 1000 * 1000, rounds > 0 ? rounds : 3);
  Run("100 MB", 100 * 1000 * 1000, rounds > 0 ? (rounds + 1) / 2 : 2);
  return g_failed ? 1 : 0;
}
