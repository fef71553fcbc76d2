// The XML reader: a forgiving single-pass parser from a block source into a
// CXML_Node tree, and the two block sources over memory and over a file.
//
// The parser never steps back: a construct that crosses a block boundary is
// read on into the next block, and every byte it needs again (a CDATA
// section, an unfinished entity) is kept in a builder of its own. A source
// that fails to deliver a block it promised, or memory that cannot be had
// for the tree, makes the whole parse fail rather than return part of it.
#include <cstring>

#include "qz_charmaps.h"
#include "qz_xml.h"
#include "xml_private.h"

// ---- character classes ----

namespace {

constexpr uint8_t ClassOf(int b) {
  uint8_t c = 0;
  if (b <= 0x20 || b == 0xFE || b == 0xFF) c |= XML_CLASS_SPACE;
  const bool upper = b >= 'A' && b <= 'Z';
  const bool lower = b >= 'a' && b <= 'z';
  const bool high = b >= 0x80 && b <= 0xFD;
  const bool digit = b >= '0' && b <= '9';
  if (upper || lower || high) c |= XML_CLASS_LETTER | XML_CLASS_NAME_START | XML_CLASS_NAME_CHAR;
  if (digit) c |= XML_CLASS_DIGIT | XML_CLASS_NAME_CHAR;
  if (b == ':') c |= XML_CLASS_NAME_START;
  if (b == '_') c |= XML_CLASS_NAME_START | XML_CLASS_NAME_CHAR;
  if (b == '-' || b == '.') c |= XML_CLASS_NAME_CHAR;
  if (digit) c |= 1 << XML_CLASS_HEX_SHIFT;
  if (b >= 'a' && b <= 'f') c |= 2 << XML_CLASS_HEX_SHIFT;
  if (b >= 'A' && b <= 'F') c |= 3 << XML_CLASS_HEX_SHIFT;
  return c;
}

// A 256-entry table of Of(byte), made at compile time.
template <uint8_t (*Of)(int)>
struct ByteTable {
  uint8_t bytes[256];
  constexpr ByteTable() : bytes() {
    for (int b = 0; b < 256; ++b) bytes[b] = Of(b);
  }
};

constexpr ByteTable<ClassOf> kClasses;

// The value of a byte of hexadecimal kind.
int HexValue(uint8_t b) {
  switch ((XML_CharClassTable[b] >> XML_CLASS_HEX_SHIFT) & 3) {
    case 1: return b - 0x30;
    case 2: return b - 0x57;
    case 3: return b - 0x37;
    default: return -1;
  }
}

bool IsCSpace(uint8_t b) { return b == ' ' || (b >= 0x09 && b <= 0x0D); }

bool IsTrimmed(wchar_t u) { return u == L' ' || u == L'\t' || u == L'\r' || u == L'\n'; }

// The bytes that end a run the scanner copies as it is: every byte from 0x80
// on (UTF-8 goes through the decoder), and per kind of run its own stops.
enum : uint8_t {
  kStopText = 1,      // element text: "<" and "&"
  kStopTextKeep = 2,  // element text with keepEntities: "<"
  kStopQuote = 4,     // a value in quotation marks: the mark and "&"
  kStopApos = 8,      // a value in apostrophes: the apostrophe and "&"
};

constexpr uint8_t StopsOf(int b) {
  if (b >= 0x80) return kStopText | kStopTextKeep | kStopQuote | kStopApos;
  uint8_t c = 0;
  if (b == '<') c |= kStopText | kStopTextKeep;
  if (b == '&') c |= kStopText | kStopQuote | kStopApos;
  if (b == '"') c |= kStopQuote;
  if (b == '\'') c |= kStopApos;
  return c;
}

constexpr ByteTable<StopsOf> kStopTable;
const uint8_t* const kStops = kStopTable.bytes;

}  // namespace

const uint8_t XML_CharClassTable[256] = {
#define XML_ROW(r)                                                                            \
  kClasses.bytes[r + 0], kClasses.bytes[r + 1], kClasses.bytes[r + 2], kClasses.bytes[r + 3],   \
      kClasses.bytes[r + 4], kClasses.bytes[r + 5], kClasses.bytes[r + 6],                      \
      kClasses.bytes[r + 7], kClasses.bytes[r + 8], kClasses.bytes[r + 9],                      \
      kClasses.bytes[r + 10], kClasses.bytes[r + 11], kClasses.bytes[r + 12],                   \
      kClasses.bytes[r + 13], kClasses.bytes[r + 14], kClasses.bytes[r + 15]
    XML_ROW(0x00), XML_ROW(0x10), XML_ROW(0x20), XML_ROW(0x30), XML_ROW(0x40), XML_ROW(0x50),
    XML_ROW(0x60), XML_ROW(0x70), XML_ROW(0x80), XML_ROW(0x90), XML_ROW(0xA0), XML_ROW(0xB0),
    XML_ROW(0xC0), XML_ROW(0xD0), XML_ROW(0xE0), XML_ROW(0xF0)
#undef XML_ROW
};

bool XML_SniffData(const uint8_t* data, int64_t size) {
  if (!data || size <= 0) return false;
  int64_t i = 0;
  while (i < size && IsCSpace(data[i])) ++i;
  const int64_t left = size - i;
  if (left < 1) return false;
  const uint8_t* p = data + i;
  if (p[0] == '<') return true;
  if (left >= 4 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF && p[3] == '<') return true;
  if (left >= 3 && ((p[0] == 0xFE && p[1] == 0xFF) || (p[0] == 0xFF && p[1] == 0xFE)) &&
      p[2] == '<')
    return true;
  return false;
}

// ---- block sources ----

CXML_DataBufAcc* CXML_DataBufAcc::Create(const uint8_t* data, int64_t size,
                                         QZ_Allocator* allocator) {
  return xml::New<CXML_DataBufAcc>(allocator, data, size, allocator);
}

void CXML_DataBufAcc::Release() { xml::Delete(this, m_allocator); }

int64_t CXML_DataBufAcc::Seek(int64_t position) {
  if (position < 0 || position > m_size) return -1;
  m_position = position;
  return position;
}

bool CXML_DataBufAcc::ReadNextBlock(bool restart) {
  if (restart) m_position = 0;
  if (m_position >= m_size) return false;
  m_position = m_size;
  return true;
}

CXML_DataStmAcc* CXML_DataStmAcc::Create(IQZ_FileRead* file, QZ_Allocator* allocator) {
  return xml::New<CXML_DataStmAcc>(allocator, file, allocator);
}

CXML_DataStmAcc::~CXML_DataStmAcc() {
  if (m_block) QZ_AllocatorFree(m_allocator, m_block);
}

void CXML_DataStmAcc::Release() { xml::Delete(this, m_allocator); }

bool CXML_DataStmAcc::AtEnd() { return m_blockOffset + m_blockSize >= m_file->GetSize(); }

bool CXML_DataStmAcc::ReadNextBlock(bool restart) {
  if (restart) m_blockOffset = m_blockSize = 0;
  m_blockOffset += m_blockSize;
  m_blockSize = 0;
  const int64_t total = m_file->GetSize();
  if (m_blockOffset >= total) return false;
  const int64_t size = total - m_blockOffset < kBlockSize ? total - m_blockOffset : kBlockSize;
  if (size > m_capacity) {
    // A file that grew since the first block gets a buffer that fits.
    uint8_t* block = static_cast<uint8_t*>(QZ_AllocatorAlloc(m_allocator, size_t(size)));
    if (!block) return false;
    if (m_block) QZ_AllocatorFree(m_allocator, m_block);
    m_block = block;
    m_capacity = size;
  }
  m_blockSize = size;
  return m_file->ReadAt(m_block, m_blockOffset, size_t(size));
}

// ---- the parser ----

class CXML_Reader {
 public:
  explicit CXML_Reader(QZ_Allocator* allocator)
      : m_allocator(allocator), m_access(nullptr), m_ownsAccess(false), m_position(0),
        m_keepWhitespace(false), m_block(nullptr), m_blockSize(0), m_blockOffset(0), m_index(0),
        m_keepEntities(false), m_rawCapture(false), m_depth(0), m_failed(false) {}
  ~CXML_Reader() {
    if (m_ownsAccess && m_access) m_access->Release();
  }
  CXML_Reader(const CXML_Reader&) = delete;
  CXML_Reader& operator=(const CXML_Reader&) = delete;

  bool AttachBuffer(const uint8_t* data, int64_t size) {
    CXML_DataBufAcc* access = CXML_DataBufAcc::Create(data, size, m_allocator);
    return access && Start(access, true);
  }
  bool AttachFile(IQZ_FileRead* file) {
    CXML_DataStmAcc* access = CXML_DataStmAcc::Create(file, m_allocator);
    return access && Start(access, true);
  }
  bool AttachBufferRead(IQZ_BufferRead* source) { return Start(source, false); }

  CXML_Node* Parse(bool keepWhitespace, int64_t* outParsedSize, bool keepEntities,
                   bool rawCapture) {
    m_keepWhitespace = keepWhitespace;
    m_keepEntities = keepEntities;
    m_rawCapture = rawCapture;
    CXML_Node* root = ParseElement(false);
    if (m_failed && root) {
      XML_DeleteNode(root);
      root = nullptr;
    }
    UpdatePosition();
    if (outParsedSize) *outParsedSize = m_position;
    return root;
  }

 private:
  bool Start(IQZ_BufferRead* access, bool owns) {
    m_access = access;
    m_ownsAccess = owns;
    m_position = 0;
    if (!m_access->ReadNextBlock(false)) return false;
    TakeBlock();
    return XML_SniffData(m_block, m_blockSize);
  }

  void TakeBlock() {
    m_block = m_access->GetBlockBuffer();
    m_blockSize = m_block ? m_access->GetBlockSize() : 0;
    if (m_blockSize < 0) m_blockSize = 0;
    m_blockOffset = m_access->GetBlockOffset();
    m_index = 0;
  }

  void UpdatePosition() { m_position = m_blockOffset + m_index; }

  // ---- byte access ----

  // True when m_block[m_index] is a byte of the input; fetches blocks as
  // needed. A source that is not at its end but yields no block fails the parse.
  bool Avail() { return m_index < m_blockSize || Refill(); }

  bool Refill() {
    UpdatePosition();
    while (m_index >= m_blockSize) {
      if (m_failed || m_access->AtEnd()) return false;
      if (!m_access->ReadNextBlock(false)) {
        m_failed = true;
        return false;
      }
      TakeBlock();
    }
    return true;
  }

  uint8_t Cur() const { return m_block[m_index]; }

  // Room for one more code point in a builder, so that the decoder's and the
  // capture's appends (which drop what finds no memory) cannot lose a unit.
  void Room(CQZ_ByteBuffer& builder) {
    if (builder.capacity - builder.size < 4 && !builder.Reserve(4)) m_failed = true;
  }
  void Decode(CQZ_Utf8Reader& d, uint8_t b) {
    Room(d.output);
    d.Input(b);
  }

  void SkipWhitespace(bool capture) {
    // Most calls find no white space at all.
    if (m_index < m_blockSize && !XML_IsSpace(m_block[m_index])) return;
    SkipWhitespaceRun(capture && m_rawCapture);
  }

  void SkipWhitespaceRun(bool gather) {
    while (Avail()) {
      const uint8_t* p = m_block + m_index;
      const int64_t left = m_blockSize - m_index;
      int64_t i = 0;
      if (!gather) {
        while (i < left && XML_IsSpace(p[i])) ++i;
      } else {
        for (; i < left && XML_IsSpace(p[i]); ++i) {
          const uint8_t b = p[i];
          if ((b == 0x09 || b == 0x0A || b == 0x0D) && !m_captured.AppendChar(wchar_t(b)))
            m_failed = true;
        }
      }
      m_index += i;
      if (i < left) return;
    }
  }

  // n bytes from p at the end of a builder; false, and the parse failed, when
  // memory ran out.
  bool Put(CQZ_ByteBuffer& builder, const void* p, int64_t n) {
    if (n <= 0) return true;
    if (builder.capacity - builder.size < n &&
        (n > INT32_MAX - builder.size || !builder.Reserve(int(n)))) {
      m_failed = true;
      return false;
    }
    std::memcpy(builder.data + builder.size, p, size_t(n));
    builder.size += int(n);
    return true;
  }

  // Past the first occurrence of term (2 or 3 bytes, or ">"), or to the end
  // of input. With capture, every byte passed (term included) is appended.
  // True when term was found.
  bool SkipTo(const char* term, CQZ_ByteTextBuilder* capture) {
    if (term[1] == 0 && !capture) return SkipPast(uint8_t(term[0]));
    const int length = static_cast<int>(std::strlen(term));
    int matched = 0;
    while (Avail()) {
      const uint8_t* p = m_block + m_index;
      const int64_t left = m_blockSize - m_index;
      int64_t i = 0;
      if (matched == 0) {
        const void* hit = std::memchr(p, term[0], size_t(left));
        i = hit ? static_cast<const uint8_t*>(hit) - p : left;
      }
      bool done = false;
      for (; i < left; ++i) {
        matched = Step(term, length, matched, p[i]);
        if (matched == length) {
          ++i;
          done = true;
          break;
        }
      }
      if (capture && !capture->AppendBytes(p, int(i))) m_failed = true;
      m_index += i;
      if (done) return true;
    }
    return false;
  }

  // Past the next byte b, or to the end of input; true when b was found.
  bool SkipPast(uint8_t b) {
    while (Avail()) {
      const uint8_t* p = m_block + m_index;
      const void* hit = std::memchr(p, b, size_t(m_blockSize - m_index));
      if (hit) {
        m_index += static_cast<const uint8_t*>(hit) - p + 1;
        return true;
      }
      m_index = m_blockSize;
    }
    return false;
  }

  // The longest prefix of term that ends the bytes matched so far plus b.
  static int Step(const char* term, int length, int matched, uint8_t b) {
    if (uint8_t(term[matched]) == b) return matched + 1;
    char seen[4];
    std::memcpy(seen, term, matched);
    seen[matched] = char(b);
    for (int k = matched; k > 0; --k)
      if (k < length && std::memcmp(seen + matched + 1 - k, term, k) == 0) return k;
    return 0;
  }

  // A qualified name: name characters, where a ":" moves what was gathered
  // into the prefix and starts over. The result is in m_prefixSpan and
  // m_nameSpan, which point into the current block when the name ends inside
  // it (valid until the next block is fetched), else into m_prefix / m_name.
  // The prefix stays empty when no colon was seen.
  void ReadQualifiedName() {
    if (m_index < m_blockSize) {
      const uint8_t* p = m_block + m_index;
      const int64_t left = m_blockSize - m_index;
      int64_t i = 0, segment = 0;
      CQZ_ByteSpan prefix{nullptr, 0};
      for (; i < left; ++i) {
        if (XML_IsNameChar(p[i])) continue;
        if (p[i] != ':') break;
        prefix = CQZ_ByteSpan{reinterpret_cast<const char*>(p + segment), int32_t(i - segment)};
        segment = i + 1;
      }
      if (i < left) {
        m_prefixSpan = prefix;
        m_nameSpan = CQZ_ByteSpan{reinterpret_cast<const char*>(p + segment), int32_t(i - segment)};
        m_index += i;
        return;
      }
    }
    // The name runs on into the next block.
    m_name.Clear();
    m_prefix.Clear();
    while (Avail()) {
      const uint8_t* p = m_block + m_index;
      const int64_t left = m_blockSize - m_index;
      int64_t i = 0;
      while (i < left && XML_IsNameChar(p[i])) ++i;
      if (i && !m_name.AppendBytes(p, int(i))) m_failed = true;
      m_index += i;
      if (i < left) {
        if (p[i] != ':') break;
        ++m_index;
        if (!m_prefix.Assign(m_name.data, m_name.size) && m_name.size) m_failed = true;
        m_name.Clear();
      }
    }
    m_prefixSpan = m_prefix.GetSpan();
    m_nameSpan = m_name.GetSpan();
  }

  // Appends a run of ASCII bytes as UTF-16 units to a decoder's output.
  void AppendAscii(CQZ_Utf8Reader& d, const uint8_t* p, int64_t n) {
    d.pending = 0;  // an ASCII byte ends an unfinished sequence
    CQZ_WideTextBuilder& out = d.output;
    if (n > (INT32_MAX - out.size) / 2 || !out.Reserve(int(2 * n))) {
      m_failed = true;
      return;
    }
    wchar_t* units = reinterpret_cast<wchar_t*>(out.data + out.size);
    for (int64_t j = 0; j < n; ++j) units[j] = wchar_t(p[j]);
    out.size += int(2 * n);
  }

  // After "&": a reference made of an optional "#", name characters and ";"
  // is decoded into the decoder's output; anything else is kept as text.
  void DecodeEntity(CQZ_Utf8Reader& d) {
    m_scratch.Clear();
    while (Avail()) {
      const uint8_t b = Cur();
      if (!(XML_IsNameChar(b) || (b == '#' && m_scratch.size == 0))) break;
      if (!m_scratch.AppendBytes(&b, 1)) m_failed = true;
      ++m_index;
    }
    if (!Avail() || Cur() != ';') {
      Decode(d, '&');
      for (int i = 0; i < m_scratch.size; ++i) Decode(d, m_scratch.data[i]);
      return;
    }
    ++m_index;
    d.pending = 0;
    Room(d.output);
    d.AppendCodePoint(EntityValue(m_scratch.GetSpan()));
  }

  static uint32_t EntityValue(CQZ_ByteSpan s) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(s.data);
    if (s.length > 0 && p[0] == '#') {
      uint32_t value = 0;
      if (s.length > 1 && p[1] == 'x') {
        for (int i = 2; i < s.length; ++i)
          if (HexValue(p[i]) >= 0) value = value * 16 + uint32_t(HexValue(p[i]));
      } else {
        for (int i = 1; i < s.length; ++i)
          if (XML_IsDigit(p[i])) value = value * 10 + uint32_t(p[i] - '0');
      }
      // No character U+0000 and no lone surrogate comes from a reference.
      if (value == 0 || (value >= 0xD800 && value <= 0xDFFF)) return 0xFFFD;
      return value;
    }
    struct Named {
      const char* name;
      uint32_t value;
    };
    static const Named kNames[] = {{"gt", 62},  {"lt", 60},   {"amp", 38},
                                   {"apos", 39}, {"quot", 34}, {"nbsp", 0xA0}};
    for (const Named& n : kNames)
      if (int(std::strlen(n.name)) == s.length && std::memcmp(n.name, s.data, s.length) == 0)
        return n.value;
    return 0;
  }

  // The value after "=": quoted with " or '; anything else leaves it empty
  // and unconsumed. The decoded value is appended to m_values' units.
  void ReadAttrValue() {
    CQZ_Utf8Reader& d = m_values;
    d.pending = 0;  // nothing unfinished carries over from an earlier value
    if (!Avail()) return;
    const uint8_t quote = Cur();
    if (quote != '"' && quote != '\'') return;
    const uint8_t stop = quote == '"' ? kStopQuote : kStopApos;
    ++m_index;
    while (Avail()) {
      const uint8_t* p = m_block + m_index;
      const int64_t left = m_blockSize - m_index;
      int64_t i = 0;
      while (i < left && !(kStops[p[i]] & stop)) ++i;
      if (i) AppendAscii(d, p, i);
      m_index += i;
      if (i == left) continue;
      const uint8_t b = p[i];
      ++m_index;
      if (b == quote) return;
      if (b == '&')
        DecodeEntity(d);
      else
        Decode(d, b);
    }
  }

  // ---- tree building ----
  //
  // An element is built in one block at its end, once everything in it is
  // known: until then its names, attributes and children wait on the
  // reader's stacks (m_names, m_values' units, m_attrs, m_kids), which each
  // open element uses from the marks in its Frame upwards.

  struct Frame {
    int32_t namesAt;  // the tag's prefix, then its name, in m_names
    int32_t prefixLength;
    int32_t tagLength;
    int32_t unitsAt;  // m_values' units
    int32_t attrsAt;
    int32_t kidsAt;
  };

  struct PendingAttr {
    int32_t prefixAt, prefixLength, nameAt, nameLength, valueAt, valueLength;
  };

  // A child waiting for its parent's block: an element (owned by the reader
  // until then), or a text run of m_values' units with its CDATA flag in bit 0
  // of lengthAndFlag.
  struct PendingKid {
    CXML_Node* element;
    int32_t unitsAt;
    uint32_t lengthAndFlag;
  };

  Frame Open() {
    return Frame{m_names.size, 0, 0, m_values.output.size / 2, m_attrCount, m_kidCount};
  }

  // The stacks back to the frame's marks.
  void Close(const Frame& f) {
    m_names.size = f.namesAt;
    m_values.output.size = 2 * f.unitsAt;
    m_attrCount = f.attrsAt;
    m_kidCount = f.kidsAt;
  }

  // Destroys the frame's waiting elements and closes it.
  void Discard(const Frame& f) {
    for (int32_t i = f.kidsAt; i < m_kidCount; ++i)
      if (m_kids[i].element) XML_DeleteNode(m_kids[i].element);
    Close(f);
  }

  bool PushKid(const PendingKid& kid) {
    if (m_kidCount == m_kids.GetSize() && !m_kids.SetSize(m_kidCount + 1)) {
      m_failed = true;
      return false;
    }
    m_kids[m_kidCount++] = kid;
    return true;
  }

  bool PushUnits(CQZ_WideSpan text) {
    return Put(m_values.output, text.data, 2 * int64_t(text.length)) && !m_failed;
  }

  void AppendText(CQZ_WideSpan text, bool cdata) {
    if (text.length <= 0) return;
    const int32_t at = m_values.output.size / 2;
    if (PushUnits(text))
      PushKid(PendingKid{nullptr, at, (uint32_t(text.length) << 1) | (cdata ? 1u : 0u)});
  }

  void AppendElement(CXML_Node* child) {
    if (!PushKid(PendingKid{child, 0, 0})) XML_DeleteNode(child);
  }

  CQZ_ByteSpan NameSpan(int32_t at, int32_t length) const {
    return CQZ_ByteSpan{reinterpret_cast<const char*>(m_names.data) + at, length};
  }
  CQZ_WideSpan UnitSpan(int32_t at, int32_t length) const {
    return CQZ_WideSpan{reinterpret_cast<const wchar_t*>(m_values.output.data) + at, length};
  }

  // Texts are packed after the records and arrays: units, then bytes.
  static size_t ByteTextSize(int32_t length) { return length > 0 ? size_t(length) + 1 : 0; }
  static size_t WideTextSize(int32_t length) {
    return length > 0 ? (size_t(length) + 1) * 2 : 0;
  }

  // The frame's element in one block of the exact size of everything it
  // holds; the frame is closed. Null (and the frame's elements destroyed)
  // when the parse failed or the block cannot be had.
  CXML_Node* Build(const Frame& f) {
    if (m_failed) {
      Discard(f);
      return nullptr;
    }
    using xml::BlockStore;
    const int32_t attrs = m_attrCount - f.attrsAt;
    const int32_t kids = m_kidCount - f.kidsAt;
    const size_t nodeSize = BlockStore::Round(sizeof(CXML_Node));
    size_t records = nodeSize + BlockStore::Round(sizeof(BlockStore));
    size_t units = 0;
    size_t bytes = ByteTextSize(f.prefixLength) + ByteTextSize(f.tagLength);
    if (attrs > 0) {
      records += BlockStore::Round(sizeof(CQZ_UnitArray)) +
                 BlockStore::Round(size_t(attrs) * sizeof(CXML_AttrItem));
      for (int32_t i = f.attrsAt; i < m_attrCount; ++i) {
        const PendingAttr& a = m_attrs[i];
        bytes += ByteTextSize(a.prefixLength) + ByteTextSize(a.nameLength);
        units += WideTextSize(a.valueLength);
      }
    }
    if (kids > 0) {
      records += BlockStore::Round(size_t(kids) * 2 * sizeof(void*));
      for (int32_t i = f.kidsAt; i < m_kidCount; ++i)
        if (!m_kids[i].element) {
          records += BlockStore::Round(sizeof(CXML_TextNode));
          units += WideTextSize(int32_t(m_kids[i].lengthAndFlag >> 1));
        }
    }
    const size_t total = records + units + bytes;
    char* block = static_cast<char*>(QZ_AllocatorAlloc(m_allocator, total));
    if (!block) {
      m_failed = true;
      Discard(f);
      return nullptr;
    }
    // The records and arrays take their room through the store; the texts
    // are written straight after them.
    BlockStore* store = new (block + nodeSize) BlockStore(m_allocator, block + records);
    CXML_Node* node = new (block) CXML_Node(m_allocator, store);
    TextRoom room{block + records, block + records + units};
    PutBytes(room, node->m_prefix, NameSpan(f.namesAt, f.prefixLength));
    PutBytes(room, node->m_tag, NameSpan(f.namesAt + f.prefixLength, f.tagLength));
    bool ok = attrs == 0 || StoreAttributes(node, store, room, f, attrs);
    if (ok && kids > 0 && !node->m_children.SetSize(2 * kids)) ok = false;
    if (!ok) {
      xml::Delete(node, m_allocator);
      Discard(f);
      m_failed = true;
      return nullptr;
    }
    // From here on the node owns every waiting element.
    void** pair = node->m_children.GetElements();
    for (int32_t i = f.kidsAt; i < m_kidCount; ++i, pair += 2) {
      const PendingKid& kid = m_kids[i];
      if (kid.element) {
        pair[0] = reinterpret_cast<void*>(intptr_t(XML_CHILD_ELEMENT));
        pair[1] = kid.element;
        kid.element->m_parent = node;
        continue;
      }
      void* record = store->Take(sizeof(CXML_TextNode));
      CXML_TextNode* run = record ? new (record) CXML_TextNode() : nullptr;
      if (!run) {
        m_failed = true;  // the slot stays empty; the whole tree goes below
        continue;
      }
      PutUnits(room, run->text, UnitSpan(kid.unitsAt, int32_t(kid.lengthAndFlag >> 1)));
      run->cdata = (kid.lengthAndFlag & 1) != 0;
      pair[0] = reinterpret_cast<void*>(intptr_t(XML_CHILD_TEXT));
      pair[1] = run;
    }
    // The whole block is in use: from now on the store passes every request on.
    store->end = block + total;
    store->next = store->end;
    Close(f);
    if (m_failed) {
      xml::Delete(node, m_allocator);
      return nullptr;
    }
    return node;
  }

  // Where Build writes the texts, each part in the room it was sized for.
  struct TextRoom {
    char* units;
    char* bytes;
  };

  static void PutBytes(TextRoom& room, CQZ_AllocByteText& text, CQZ_ByteSpan span) {
    if (span.length <= 0) return;
    char* at = room.bytes;
    room.bytes += span.length + 1;
    std::memcpy(at, span.data, size_t(span.length));
    at[span.length] = 0;
    text.data = at;
    text.length = span.length;
  }
  static void PutUnits(TextRoom& room, CQZ_AllocWideText& text, CQZ_WideSpan span) {
    if (span.length <= 0) return;
    wchar_t* at = reinterpret_cast<wchar_t*>(room.units);
    room.units += (size_t(span.length) + 1) * 2;
    std::memcpy(at, span.data, size_t(span.length) * 2);
    at[span.length] = 0;
    text.data = at;
    text.length = span.length;
  }

  bool StoreAttributes(CXML_Node* node, xml::BlockStore* store, TextRoom& room, const Frame& f,
                       int32_t attrs) {
    void* record = store->Take(sizeof(CQZ_UnitArray));
    if (!record) return false;
    CQZ_UnitArray* list = new (record) CQZ_UnitArray(int32_t(sizeof(CXML_AttrItem)), store);
    node->m_attributes = list;
    if (!list->SetSize(attrs)) return false;
    CXML_AttrItem* items = static_cast<CXML_AttrItem*>(list->GetData());
    for (int32_t i = 0; i < attrs; ++i) {
      const PendingAttr& p = m_attrs[f.attrsAt + i];
      PutBytes(room, items[i].prefix, NameSpan(p.prefixAt, p.prefixLength));
      PutBytes(room, items[i].name, NameSpan(p.nameAt, p.nameLength));
      PutUnits(room, items[i].value, UnitSpan(p.valueAt, p.valueLength));
    }
    return true;
  }

  static CQZ_WideSpan Trimmed(CQZ_WideSpan s) {
    while (s.length > 0 && IsTrimmed(s.data[s.length - 1])) --s.length;
    return s;
  }

  // The decoded text so far becomes a run (trimmed at its end unless
  // keepWhitespace); the decoder is emptied.
  void FlushText() {
    CQZ_WideSpan text = m_decoder.output.GetSpan();
    if (text.length > 0) AppendText(m_keepWhitespace ? text : Trimmed(text), false);
    m_decoder.Clear();
  }

  // The decoded text after the gathered line breaks.
  void Join() {
    Put(m_captured, m_decoder.output.data, m_decoder.output.size);
  }

  // The gathered line breaks and the decoded text as one run, untrimmed.
  void FlushCaptured() {
    Join();
    AppendText(m_captured.GetSpan(), false);
    m_captured.Clear();
    m_decoder.Clear();
  }

  // After "<![": the section's bytes up to "]]>" (across blocks); the six
  // bytes after "[" are the rest of the marker. An unterminated section
  // keeps every byte to the end of input.
  void ReadCData() {
    m_scratch.Clear();
    const bool closed = SkipTo("]]>", &m_scratch);
    const int end = m_scratch.size - (closed ? 3 : 0);
    if (end > 6) {
      for (int i = 6; i < end; ++i) Decode(m_decoder, m_scratch.data[i]);
      AppendText(m_decoder.output.GetSpan(), true);
    }
    m_decoder.Clear();
  }

  // Finds the next start or end tag; its name is left in m_prefixSpan and
  // m_nameSpan.
  // False at end of input.
  bool FindElementStart(bool opened, bool* endTag) {
    for (;;) {
      if (!opened) {
        for (;;) {
          if (!Avail()) return false;
          const uint8_t* p = m_block + m_index;
          const void* hit = std::memchr(p, '<', size_t(m_blockSize - m_index));
          if (hit) {
            m_index = static_cast<const uint8_t*>(hit) - m_block + 1;
            break;
          }
          m_index = m_blockSize;
        }
      }
      opened = false;
      if (!Avail()) return false;
      const uint8_t b = Cur();
      if (b == '?') {
        ++m_index;
        SkipTo("?>", nullptr);
        continue;
      }
      if (b == '!') {
        ++m_index;
        if (!Avail()) return false;
        SkipTo(Cur() == '-' ? "-->" : ">", nullptr);
        continue;
      }
      *endTag = b == '/';
      if (*endTag) ++m_index;
      ReadQualifiedName();
      return true;
    }
  }

  // Keeps the last qualified name read at the top of m_names (it may point
  // into the block, which the next fetch replaces); false when memory ran out.
  bool KeepName(int32_t& prefixAt, int32_t& prefixLength, int32_t& nameAt,
                int32_t& nameLength) {
    prefixAt = m_names.size;
    prefixLength = m_prefixSpan.length;
    nameAt = prefixAt + prefixLength;
    nameLength = m_nameSpan.length;
    Put(m_names, m_prefixSpan.data, m_prefixSpan.length);
    Put(m_names, m_nameSpan.data, m_nameSpan.length);
    return !m_failed;
  }

  CXML_Node* ParseElement(bool opened) {
    if (++m_depth > XML_MAX_DEPTH) return nullptr;
    if (!Avail()) return nullptr;
    bool endTag = false;
    if (!FindElementStart(opened, &endTag) || endTag || m_nameSpan.length == 0)
      return nullptr;
    Frame f = Open();
    int32_t prefixAt = 0, nameAt = 0;
    if (!KeepName(prefixAt, f.prefixLength, nameAt, f.tagLength)) {
      Discard(f);
      return nullptr;
    }
    if (!ReadAttributes(f)) {
      Discard(f);
      return nullptr;
    }
    if (!Avail()) return Build(f);
    const uint8_t close = Cur();
    ++m_index;
    if (close == '/') {
      SkipTo(">", nullptr);
      return Build(f);
    }
    if (close != '>') {
      Discard(f);
      return nullptr;
    }
    if (!m_keepWhitespace) SkipWhitespace(true);
    if (!Avail()) return Build(f);
    ReadContent();
    return Build(f);
  }

  // The attribute list of a start tag; stops before the byte that ends it.
  // The attributes are gathered on the frame's part of m_attrs with
  // XML_AttrListSet's rule: a name that matches an earlier item replaces that
  // item's value. False when memory ran out.
  bool ReadAttributes(const Frame& f) {
    for (;;) {
      SkipWhitespace(false);
      if (!Avail() || !XML_IsNameStart(Cur())) break;
      ReadQualifiedName();
      PendingAttr item;
      if (!KeepName(item.prefixAt, item.prefixLength, item.nameAt, item.nameLength)) break;
      SkipWhitespace(false);
      if (!Avail() || Cur() != '=') break;
      ++m_index;
      SkipWhitespace(false);
      if (!Avail()) break;
      item.valueAt = m_values.output.size / 2;
      ReadAttrValue();
      item.valueLength = m_values.output.size / 2 - item.valueAt;
      if (m_failed) break;
      Gather(f, item);
    }
    SkipWhitespace(false);
    return !m_failed;
  }

  // An attribute into the frame's pending list: one whose name matches an
  // earlier item (by XML_AttrListSet's rule) gives that item its value instead.
  void Gather(const Frame& f, const PendingAttr& item) {
    const CQZ_ByteSpan prefix = NameSpan(item.prefixAt, item.prefixLength);
    const CQZ_ByteSpan name = NameSpan(item.nameAt, item.nameLength);
    PendingAttr* items = m_attrs.GetElements();
    for (int i = f.attrsAt; i < m_attrCount; ++i) {
      PendingAttr& earlier = items[i];
      const CQZ_ByteSpan earlierName = NameSpan(earlier.nameAt, earlier.nameLength);
      const CQZ_ByteSpan earlierPrefix = NameSpan(earlier.prefixAt, earlier.prefixLength);
      if (earlierName.length == name.length &&
          !std::memcmp(earlierName.data, name.data, name.length) &&
          (prefix.length == 0 || (earlierPrefix.length == prefix.length &&
                                  !std::memcmp(earlierPrefix.data, prefix.data, prefix.length)))) {
        earlier.valueAt = item.valueAt;
        earlier.valueLength = item.valueLength;
        return;
      }
    }
    if (m_attrCount == m_attrs.GetSize() && !m_attrs.SetSize(m_attrCount + 1, 8)) {
      m_failed = true;
      return;
    }
    m_attrs[m_attrCount++] = item;
  }

  void ReadContent() {
    const uint8_t stop = m_keepEntities ? kStopTextKeep : kStopText;
    while (Avail()) {
      // Text state.
      const uint8_t* p = m_block + m_index;
      const int64_t left = m_blockSize - m_index;
      int64_t i = 0;
      while (i < left && !(kStops[p[i]] & stop)) ++i;
      if (i) AppendAscii(m_decoder, p, i);
      m_index += i;
      if (i == left) continue;
      const uint8_t b = p[i];
      ++m_index;
      if (b == '&') {
        DecodeEntity(m_decoder);
        continue;
      }
      if (b != '<') {
        Decode(m_decoder, b);
        continue;
      }
      // Opened state.
      if (!Avail()) break;
      const uint8_t o = Cur();
      if (o == '!') {
        ++m_index;
        if (!Avail()) break;
        const uint8_t d = Cur();
        ++m_index;
        if (d == '[') {
          FlushText();
          ReadCData();
        } else if (d == '-') {
          if (Avail()) ++m_index;
          SkipTo("-->", nullptr);
        } else {
          SkipTo(">", nullptr);
        }
        SkipWhitespace(false);
        continue;
      }
      if (o == '?') {
        ++m_index;
        SkipTo("?>", nullptr);
        SkipWhitespace(false);
        continue;
      }
      if (o == '/') {
        ++m_index;
        ReadQualifiedName();
        SkipWhitespace(false);
        SkipTo(">", nullptr);
        break;
      }
      // Child start.
      if (m_rawCapture && m_captured.size > 0)
        FlushCaptured();
      else
        FlushText();
      CXML_Node* child = ParseElement(true);
      --m_depth;
      if (child) {
        AppendElement(child);
        SkipWhitespace(true);
      }
      if (m_failed) return;
    }
    FinalFlush();
  }

  void FinalFlush() {
    if (m_rawCapture && m_captured.size > 0) {
      Join();
      CQZ_WideSpan text = m_captured.GetSpan();
      AppendText(m_keepWhitespace ? text : Trimmed(text), false);
      m_captured.Clear();
      m_decoder.Clear();
      return;
    }
    FlushText();
  }

  QZ_Allocator* m_allocator;
  IQZ_BufferRead* m_access;
  bool m_ownsAccess;
  int64_t m_position;
  bool m_keepWhitespace;
  const uint8_t* m_block;
  int64_t m_blockSize;
  int64_t m_blockOffset;
  int64_t m_index;
  bool m_keepEntities;
  CQZ_WideTextBuilder m_captured;
  bool m_rawCapture;
  int32_t m_depth;
  bool m_failed;
  // The reader's own buffers below come from the global manager: the tree's
  // allocator makes only the tree (so an allocator that cannot resize, such
  // as an arena, serves it).
  CQZ_Utf8Reader m_decoder;      // text being decoded
  CQZ_ByteSpan m_prefixSpan = {nullptr, 0};  // the last qualified name read
  CQZ_ByteSpan m_nameSpan = {nullptr, 0};
  CQZ_ByteTextBuilder m_prefix;  // a name read across blocks
  CQZ_ByteTextBuilder m_name;
  CQZ_ByteTextBuilder m_scratch;  // a CDATA section or an entity being read
  // The stacks of the open elements.
  CQZ_ByteTextBuilder m_names;
  CQZ_Utf8Reader m_values;  // attribute values decoded straight onto it, and text runs
  CQZ_TypedArray<PendingAttr> m_attrs;
  int32_t m_attrCount = 0;
  CQZ_TypedArray<PendingKid> m_kids;
  int32_t m_kidCount = 0;
};

// ---- entry points ----

CXML_Node* CXML_Node::ParseBuffer(const void* data, int64_t size, bool keepWhitespace,
                                  int64_t* outParsedSize, QZ_Allocator* allocator,
                                  bool keepEntities, bool rawCapture) {
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  if (!bytes || size <= 0 || !XML_SniffData(bytes, size)) return nullptr;
  CXML_Reader reader(allocator);
  if (!reader.AttachBuffer(bytes, size)) {
    if (outParsedSize) *outParsedSize = 0;
    return nullptr;
  }
  return reader.Parse(keepWhitespace, outParsedSize, keepEntities, rawCapture);
}

CXML_Node* CXML_Node::ParseFile(IQZ_FileRead* file, bool keepWhitespace, int64_t* outParsedSize,
                                QZ_Allocator* allocator, bool keepEntities, bool rawCapture) {
  if (!file) return nullptr;
  CXML_Reader reader(allocator);
  if (!reader.AttachFile(file)) {
    if (outParsedSize) *outParsedSize = 0;
    return nullptr;
  }
  return reader.Parse(keepWhitespace, outParsedSize, keepEntities, rawCapture);
}

CXML_Node* CXML_Node::ParseBufferRead(IQZ_BufferRead* source, bool keepWhitespace,
                                      int64_t* outParsedSize, QZ_Allocator* allocator,
                                      bool keepEntities, bool rawCapture) {
  if (!source) return nullptr;
  CXML_Reader reader(allocator);
  if (!reader.AttachBufferRead(source)) {
    if (outParsedSize) *outParsedSize = 0;
    return nullptr;
  }
  return reader.Parse(keepWhitespace, outParsedSize, keepEntities, rawCapture);
}
