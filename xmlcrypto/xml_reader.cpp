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

const wchar_t kTrimmed[] = L" \t\r\n";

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
        m_scratch(allocator) {}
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
  void Decode(uint8_t b) {
    Room(m_decoder.output);
    m_decoder.Input(b);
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

  // Name bytes into m_name; a ":" moves what was gathered into m_prefix and
  // starts over. *sawColon tells whether m_prefix was written.
  void ReadQualifiedName(bool* sawColon) {
    m_name.Clear();
    m_prefix.Clear();
    *sawColon = false;
    while (Avail()) {
      const uint8_t* p = m_block + m_index;
      const int64_t left = m_blockSize - m_index;
      int64_t i = 0;
      while (i < left && XML_IsNameChar(p[i])) ++i;
      if (i && !m_name.AppendBytes(p, int(i))) m_failed = true;
      m_index += i;
      if (i < left) {
        if (p[i] != ':') return;
        ++m_index;
        if (!m_prefix.Assign(m_name.data, m_name.size) && m_name.size) m_failed = true;
        m_name.Clear();
        *sawColon = true;
      }
    }
  }

  // Appends a run of ASCII bytes as UTF-16 units to the decoder's output.
  void AppendAscii(const uint8_t* p, int64_t n) {
    wchar_t units[256];
    while (n > 0) {
      const int k = n < 256 ? int(n) : 256;
      for (int j = 0; j < k; ++j) units[j] = p[j];
      if (!m_decoder.output.AppendBytes(units, 2 * k)) m_failed = true;
      p += k;
      n -= k;
    }
    m_decoder.pending = 0;  // an ASCII byte ends an unfinished sequence
  }

  // After "&": a reference made of an optional "#", name characters and ";"
  // is decoded into the decoder's output; anything else is kept as text.
  void DecodeEntity() {
    m_scratch.Clear();
    while (Avail()) {
      const uint8_t b = Cur();
      if (!(XML_IsNameChar(b) || (b == '#' && m_scratch.size == 0))) break;
      if (!m_scratch.AppendBytes(&b, 1)) m_failed = true;
      ++m_index;
    }
    if (!Avail() || Cur() != ';') {
      Decode('&');
      for (int i = 0; i < m_scratch.size; ++i) Decode(m_scratch.data[i]);
      return;
    }
    ++m_index;
    m_decoder.pending = 0;
    Room(m_decoder.output);
    m_decoder.AppendCodePoint(EntityValue(m_scratch.GetSpan()));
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
  // and unconsumed. The decoded value is left in the decoder's output.
  void ReadAttrValue() {
    m_decoder.Clear();
    if (!Avail()) return;
    const uint8_t quote = Cur();
    if (quote != '"' && quote != '\'') return;
    ++m_index;
    while (Avail()) {
      const uint8_t* p = m_block + m_index;
      const int64_t left = m_blockSize - m_index;
      int64_t i = 0;
      while (i < left && p[i] < 0x80 && p[i] != quote && p[i] != '&') ++i;
      if (i) AppendAscii(p, i);
      m_index += i;
      if (i == left) continue;
      const uint8_t b = p[i];
      ++m_index;
      if (b == quote) return;
      if (b == '&')
        DecodeEntity();
      else
        Decode(b);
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
      for (int i = 6; i < end; ++i) Decode(m_scratch.data[i]);
      AppendText(node, m_decoder.output.GetSpan(), true);
    }
    m_decoder.Clear();
  }

  // Finds the next start or end tag; its name is left in m_prefix/m_name.
  // False at end of input.
  bool FindElementStart(bool opened, bool* endTag, bool* sawColon) {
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
      ReadQualifiedName(sawColon);
      return true;
    }
  }

  CXML_Node* ParseElement(bool opened) {
    if (++m_depth > XML_MAX_DEPTH) return nullptr;
    if (!Avail()) return nullptr;
    bool endTag = false, sawColon = false;
    if (!FindElementStart(opened, &endTag, &sawColon) || endTag || m_name.size == 0)
      return nullptr;
    CXML_Node* node = xml::New<CXML_Node>(m_allocator, m_allocator);
    if (!node || !node->SetTag(m_prefix.GetSpan(), m_name.GetSpan())) {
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

  // The attribute list of a start tag; stops before the byte that ends it.
  // False when an attribute cannot be stored.
  bool ReadAttributes(CXML_Node* node) {
    for (;;) {
      SkipWhitespace(false);
      if (!Avail() || !XML_IsNameStart(Cur())) break;
      bool sawColon = false;
      ReadQualifiedName(&sawColon);
      SkipWhitespace(false);
      if (!Avail() || Cur() != '=') break;
      ++m_index;
      SkipWhitespace(false);
      if (!Avail()) break;
      ReadAttrValue();
      if (!XML_AttrListSet(node->m_attributes, m_prefix.GetSpan(), m_name.GetSpan(),
                           m_decoder.output.GetSpan(), m_allocator)) {
        m_failed = true;
        return false;
      }
      m_decoder.Clear();
    }
    SkipWhitespace(false);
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
      if (i) AppendAscii(p, i);
      m_index += i;
      if (i == left) continue;
      const uint8_t b = p[i];
      ++m_index;
      if (b == '&') {
        DecodeEntity();
        continue;
      }
      if (b != '<') {
        Decode(b);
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
        bool sawColon = false;
        ReadQualifiedName(&sawColon);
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
  CQZ_ByteTextBuilder m_prefix;  // the last qualified name read
  CQZ_ByteTextBuilder m_name;
  CQZ_ByteTextBuilder m_scratch;  // a CDATA section or an entity being read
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
