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

struct ClassTable {
  uint8_t bytes[256];
  constexpr ClassTable() : bytes() {
    for (int b = 0; b < 256; ++b) bytes[b] = ClassOf(b);
  }
};

constexpr ClassTable kClasses;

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
        m_keepEntities(false), m_captured(allocator), m_rawCapture(false), m_depth(0),
        m_failed(false), m_decoder(allocator), m_prefix(allocator), m_name(allocator),
        m_scratch(allocator), m_pending(allocator), m_attrNames(allocator),
        m_values(allocator) {}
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
    const bool gather = capture && m_rawCapture;
    while (Avail()) {
      const uint8_t b = Cur();
      if (!XML_IsSpace(b)) return;
      if (gather && (b == 0x09 || b == 0x0A || b == 0x0D) && !m_captured.AppendChar(wchar_t(b)))
        m_failed = true;
      ++m_index;
    }
  }

  // Past the first occurrence of term (2 or 3 bytes, or ">"), or to the end
  // of input. With capture, every byte passed (term included) is appended.
  // True when term was found.
  bool SkipTo(const char* term, CQZ_ByteTextBuilder* capture) {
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
    wchar_t units[256];
    while (n > 0) {
      const int k = n < 256 ? int(n) : 256;
      for (int j = 0; j < k; ++j) units[j] = p[j];
      if (!d.output.AppendBytes(units, 2 * k)) m_failed = true;
      p += k;
      n -= k;
    }
    d.pending = 0;  // an ASCII byte ends an unfinished sequence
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
  // and unconsumed. The decoded value is appended to m_values' output.
  void ReadAttrValue() {
    CQZ_Utf8Reader& d = m_values;
    d.pending = 0;  // nothing unfinished carries over from an earlier value
    if (!Avail()) return;
    const uint8_t quote = Cur();
    if (quote != '"' && quote != '\'') return;
    ++m_index;
    while (Avail()) {
      const uint8_t* p = m_block + m_index;
      const int64_t left = m_blockSize - m_index;
      int64_t i = 0;
      while (i < left && p[i] < 0x80 && p[i] != quote && p[i] != '&') ++i;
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

  void AppendText(CXML_Node* node, CQZ_WideSpan text, bool cdata) {
    if (text.length <= 0) return;
    CXML_TextNode* run = node->MakeText(text, cdata);
    if (!run || !node->PutPair(node->CountChildren(), XML_CHILD_TEXT, run)) {
      if (run) CXML_Node::DestroyPair(XML_CHILD_TEXT, run, m_allocator);
      m_failed = true;
    }
  }

  static CQZ_WideSpan Trimmed(CQZ_WideSpan s) {
    while (s.length > 0 && IsTrimmed(s.data[s.length - 1])) --s.length;
    return s;
  }

  // The decoded text so far becomes a run (trimmed at its end unless
  // keepWhitespace); the decoder is emptied.
  void FlushText(CXML_Node* node) {
    CQZ_WideSpan text = m_decoder.output.GetSpan();
    if (text.length > 0) AppendText(node, m_keepWhitespace ? text : Trimmed(text), false);
    m_decoder.Clear();
  }

  // The decoded text after the gathered line breaks.
  void Join() {
    if (!m_captured.AppendBytes(m_decoder.output.data, m_decoder.output.size)) m_failed = true;
  }

  // The gathered line breaks and the decoded text as one run, untrimmed.
  void FlushCaptured(CXML_Node* node) {
    Join();
    AppendText(node, m_captured.GetSpan(), false);
    m_captured.Clear();
    m_decoder.Clear();
  }

  // After "<![": the section's bytes up to "]]>" (across blocks); the six
  // bytes after "[" are the rest of the marker. An unterminated section
  // keeps every byte to the end of input.
  void ReadCData(CXML_Node* node) {
    m_scratch.Clear();
    const bool closed = SkipTo("]]>", &m_scratch);
    const int end = m_scratch.size - (closed ? 3 : 0);
    if (end > 6) {
      for (int i = 6; i < end; ++i) Decode(m_decoder, m_scratch.data[i]);
      AppendText(node, m_decoder.output.GetSpan(), true);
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

  CXML_Node* ParseElement(bool opened) {
    if (++m_depth > XML_MAX_DEPTH) return nullptr;
    if (!Avail()) return nullptr;
    bool endTag = false;
    if (!FindElementStart(opened, &endTag) || endTag || m_nameSpan.length == 0)
      return nullptr;
    CXML_Node* node = xml::New<CXML_Node>(m_allocator, m_allocator);
    if (!node || !node->SetTag(m_prefixSpan, m_nameSpan)) {
      XML_DeleteNode(node);
      m_failed = true;
      return nullptr;
    }
    if (!ReadAttributes(node)) {
      XML_DeleteNode(node);
      return nullptr;
    }
    if (!Avail()) return node;
    const uint8_t close = Cur();
    ++m_index;
    if (close == '/') {
      SkipTo(">", nullptr);
      return node;
    }
    if (close != '>') {
      XML_DeleteNode(node);
      return nullptr;
    }
    if (!m_keepWhitespace) SkipWhitespace(true);
    if (!Avail()) return node;
    ReadContent(node);
    return node;
  }

  struct PendingAttr {
    int32_t prefixAt, prefixLength, nameAt, nameLength, valueAt, valueLength;
  };

  // The attribute list of a start tag; stops before the byte that ends it.
  // The attributes are gathered first (with XML_AttrListSet's rule: a name
  // that matches an earlier item replaces that item's value) and stored in
  // one array of the exact size. False when they cannot be stored.
  bool ReadAttributes(CXML_Node* node) {
    m_pendingCount = 0;
    m_attrNames.Clear();
    m_values.Clear();
    for (;;) {
      SkipWhitespace(false);
      if (!Avail() || !XML_IsNameStart(Cur())) break;
      ReadQualifiedName();
      // The name may point into the block: it is kept before reading on.
      PendingAttr item;
      item.prefixAt = m_attrNames.size;
      item.prefixLength = m_prefixSpan.length;
      item.nameAt = item.prefixAt + item.prefixLength;
      item.nameLength = m_nameSpan.length;
      if (!m_attrNames.AppendBytes(m_prefixSpan.data, m_prefixSpan.length) ||
          !m_attrNames.AppendBytes(m_nameSpan.data, m_nameSpan.length))
        m_failed = true;
      SkipWhitespace(false);
      if (!Avail() || Cur() != '=') break;
      ++m_index;
      SkipWhitespace(false);
      if (!Avail()) break;
      item.valueAt = m_values.output.size / 2;
      ReadAttrValue();
      item.valueLength = m_values.output.size / 2 - item.valueAt;
      if (m_failed) break;
      Gather(item);
    }
    SkipWhitespace(false);
    if (m_failed) return false;
    return m_pendingCount == 0 || StoreAttributes(node);
  }

  CQZ_ByteSpan NameSpan(int32_t at, int32_t length) const {
    return CQZ_ByteSpan{reinterpret_cast<const char*>(m_attrNames.data) + at, length};
  }

  // An attribute into the pending list: one whose name matches an earlier
  // item (by XML_AttrListSet's rule) gives that item its value instead.
  void Gather(const PendingAttr& item) {
    const CQZ_ByteSpan prefix = NameSpan(item.prefixAt, item.prefixLength);
    const CQZ_ByteSpan name = NameSpan(item.nameAt, item.nameLength);
    PendingAttr* items = m_pending.GetElements();
    for (int i = 0; i < m_pendingCount; ++i) {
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
    // The list keeps its storage from one start tag to the next.
    if (m_pendingCount == m_pending.GetSize() && !m_pending.SetSize(m_pendingCount + 1, 8)) {
      m_failed = true;
      return;
    }
    m_pending[m_pendingCount++] = item;
  }

  bool StoreAttributes(CXML_Node* node) {
    CQZ_UnitArray* list =
        xml::New<CQZ_UnitArray>(m_allocator, int32_t(sizeof(CXML_AttrItem)), m_allocator);
    if (!list || !list->SetSize(m_pendingCount)) {
      if (list) xml::Delete(list, m_allocator);
      m_failed = true;
      return false;
    }
    node->m_attributes = list;
    CXML_AttrItem* items = static_cast<CXML_AttrItem*>(list->GetData());
    const wchar_t* values = reinterpret_cast<const wchar_t*>(m_values.output.data);
    for (int i = 0; i < m_pendingCount; ++i) {
      const PendingAttr& p = m_pending[i];
      CXML_AttrItem& item = items[i];
      if ((p.prefixLength && !item.prefix.Copy(NameSpan(p.prefixAt, p.prefixLength), m_allocator)) ||
          (p.nameLength && !item.name.Copy(NameSpan(p.nameAt, p.nameLength), m_allocator)) ||
          (p.valueLength &&
           !item.value.Copy(CQZ_WideSpan{values + p.valueAt, p.valueLength}, m_allocator))) {
        m_failed = true;
        return false;
      }
    }
    return true;
  }

  void ReadContent(CXML_Node* node) {
    const uint8_t stopAmp = m_keepEntities ? '<' : '&';
    while (Avail()) {
      // Text state.
      const uint8_t* p = m_block + m_index;
      const int64_t left = m_blockSize - m_index;
      int64_t i = 0;
      while (i < left && p[i] < 0x80 && p[i] != '<' && p[i] != stopAmp) ++i;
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
          FlushText(node);
          ReadCData(node);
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
        FlushCaptured(node);
      else
        FlushText(node);
      CXML_Node* child = ParseElement(true);
      --m_depth;
      if (child) {
        if (node->PutPair(node->CountChildren(), XML_CHILD_ELEMENT, child)) {
          child->m_parent = node;
        } else {
          XML_DeleteNode(child);
          m_failed = true;
        }
        SkipWhitespace(true);
      }
      if (m_failed) return;
    }
    FinalFlush(node);
  }

  void FinalFlush(CXML_Node* node) {
    if (m_rawCapture && m_captured.size > 0) {
      Join();
      CQZ_WideSpan text = m_captured.GetSpan();
      AppendText(node, m_keepWhitespace ? text : Trimmed(text), false);
      m_captured.Clear();
      m_decoder.Clear();
      return;
    }
    FlushText(node);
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
  CQZ_Utf8Reader m_decoder;      // text and attribute values being decoded
  CQZ_ByteSpan m_prefixSpan = {nullptr, 0};  // the last qualified name read
  CQZ_ByteSpan m_nameSpan = {nullptr, 0};
  CQZ_ByteTextBuilder m_prefix;  // a name read across blocks
  CQZ_ByteTextBuilder m_name;
  CQZ_ByteTextBuilder m_scratch;  // a CDATA section or an entity being read
  // The attributes of the start tag being read.
  CQZ_TypedArray<PendingAttr> m_pending;
  int32_t m_pendingCount = 0;
  CQZ_ByteTextBuilder m_attrNames;
  CQZ_Utf8Reader m_values;  // the values, one after the other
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
