// The XML writer: a subtree as UTF-8 XML text, without declaration, byte-order
// mark or indentation; the only layout device is a line break before ">" and
// "/>" inside tags, which compact leaves out. The walk keeps its own stack,
// so trees of any depth are written.
#include <cstring>

#include "qz_charmaps.h"
#include "qz_xml.h"
#include "xml_private.h"

namespace {

struct EscapeIndex {
  uint8_t bytes[256];
  constexpr EscapeIndex() : bytes() {
    for (int u = 0; u <= 0x20; ++u) bytes[u] = uint8_t(0x80 | u);
    bytes['"'] = 0x80 | 33;
    bytes['&'] = 0x80 | 34;
    bytes['\''] = 0x80 | 35;
    bytes['<'] = 0x80 | 36;
    bytes['>'] = 0x80 | 37;
  }
};

constexpr EscapeIndex kEscapeIndex;

// Appends to the encoder's output; a failed append is remembered in failed.
struct Sink {
  CQZ_Utf8Writer& out;
  bool& failed;

  void Bytes(const void* p, int n) {
    if (n <= 0) return;
    // The output doubles when it is full, so a large document is copied
    // only a few times on its way.
    CQZ_ByteTextBuilder& o = out.output;
    if (o.capacity - o.size < n && !o.Reserve(n > o.capacity ? n : o.capacity)) failed = true;
    if (!o.AppendBytes(p, n)) failed = true;
  }
  void Text(const char* s) { Bytes(s, int(std::strlen(s))); }
  void Span(CQZ_ByteSpan s) { Bytes(s.data, s.length); }
  // An entity or literal ends a waiting high surrogate.
  void Entity(const char* s) {
    out.highSurrogate = 0;
    Text(s);
  }
  // Units below 0x80 as bytes.
  void Ascii(const wchar_t* units, int n) {
    out.highSurrogate = 0;
    char bytes[256];
    while (n > 0) {
      const int k = n < 256 ? n : 256;
      for (int j = 0; j < k; ++j) bytes[j] = char(units[j]);
      Bytes(bytes, k);
      units += k;
      n -= k;
    }
  }
  void Unit(wchar_t u) {
    CQZ_ByteTextBuilder& o = out.output;
    if (o.capacity - o.size < 4 && !o.Reserve(o.capacity > 4 ? o.capacity : 4)) failed = true;
    out.Input(u);
  }
  void Done() { out.highSurrogate = 0; }
};

}  // namespace

#define XML_ROW(r)                                                                            \
  kEscapeIndex.bytes[r + 0], kEscapeIndex.bytes[r + 1], kEscapeIndex.bytes[r + 2],             \
      kEscapeIndex.bytes[r + 3], kEscapeIndex.bytes[r + 4], kEscapeIndex.bytes[r + 5],         \
      kEscapeIndex.bytes[r + 6], kEscapeIndex.bytes[r + 7], kEscapeIndex.bytes[r + 8],         \
      kEscapeIndex.bytes[r + 9], kEscapeIndex.bytes[r + 10], kEscapeIndex.bytes[r + 11],       \
      kEscapeIndex.bytes[r + 12], kEscapeIndex.bytes[r + 13], kEscapeIndex.bytes[r + 14],      \
      kEscapeIndex.bytes[r + 15]
const uint8_t XML_EscapeIndexTable[256] = {
    XML_ROW(0x00), XML_ROW(0x10), XML_ROW(0x20), XML_ROW(0x30), XML_ROW(0x40), XML_ROW(0x50),
    XML_ROW(0x60), XML_ROW(0x70), XML_ROW(0x80), XML_ROW(0x90), XML_ROW(0xA0), XML_ROW(0xB0),
    XML_ROW(0xC0), XML_ROW(0xD0), XML_ROW(0xE0), XML_ROW(0xF0)};
#undef XML_ROW

const char* const XML_EntityTextTable[38] = {
    "&#x00;", "&#x01;", "&#x02;", "&#x03;", "&#x04;", "&#x05;", "&#x06;", "&#x07;",
    "&#x08;", "&#x09;", "&#x0A;", "&#x0B;", "&#x0C;", "&#x0D;", "&#x0E;", "&#x0F;",
    "&#x10;", "&#x11;", "&#x12;", "&#x13;", "&#x14;", "&#x15;", "&#x16;", "&#x17;",
    "&#x18;", "&#x19;", "&#x1A;", "&#x1B;", "&#x1C;", "&#x1D;", "&#x1E;", "&#x1F;",
    "&#x20;", "&quot;", "&amp;",  "&apos;", "&lt;",   "&gt;",
};

bool XML_NeedsEscape(wchar_t unit) {
  return unit < 256 && (XML_EscapeIndexTable[unit] & 0x80);
}

const char* XML_EntityText(wchar_t unit) {
  return XML_NeedsEscape(unit) ? XML_EntityTextTable[XML_EscapeIndexTable[unit] & 0x7F] : nullptr;
}

namespace {

void EscapeText(CQZ_WideSpan text, bool raw, Sink& sink) {
  const wchar_t* p = text.data;
  const int n = text.length;
  int i = 0;
  while (i < n) {
    // A run that goes out as it is.
    int j = i;
    if (raw) {
      while (j < n && p[j] < 0x80) ++j;
    } else {
      while (j < n && p[j] < 0x80 && (!XML_NeedsEscape(p[j]) || (p[j] == L' ' && j != 0 && j != n - 1)))
        ++j;
    }
    if (j > i) {
      sink.Ascii(p + i, j - i);
      i = j;
      continue;
    }
    const wchar_t u = p[i++];
    if (!raw && XML_NeedsEscape(u))
      sink.Entity(XML_EntityText(u));
    else
      sink.Unit(u);
  }
  sink.Done();
}

void EscapeAttrValue(CQZ_WideSpan value, Sink& sink) {
  const wchar_t* p = value.data;
  const int n = value.length;
  int i = 0;
  while (i < n) {
    int j = i;
    while (j < n && p[j] < 0x80 && p[j] != L'"' && p[j] != L'<' && p[j] != L'&') ++j;
    if (j > i) {
      sink.Ascii(p + i, j - i);
      i = j;
      continue;
    }
    const wchar_t u = p[i++];
    if (u == L'"')
      sink.Entity("&quot;");
    else if (u == L'<')
      sink.Entity("&lt;");
    else if (u == L'&')
      sink.Entity("&amp;");
    else
      sink.Unit(u);
  }
  sink.Done();
}

// The text inside CDATA sections; a "]]>" in it closes one section and opens
// the next between its "]]" and ">", so the output stays well formed.
void WriteCData(CQZ_WideSpan text, Sink& sink) {
  sink.Text("<![CDATA[");
  const wchar_t* p = text.data;
  const int n = text.length;
  for (int i = 0; i < n; ++i) {
    if (p[i] == L'>' && i >= 2 && p[i - 1] == L']' && p[i - 2] == L']') sink.Entity("]]><![CDATA[");
    if (p[i] < 0x80)
      sink.Ascii(p + i, 1);
    else
      sink.Unit(p[i]);
  }
  sink.Done();
  sink.Text("]]>");
}

}  // namespace

void XML_EscapeText(CQZ_WideSpan text, bool raw, CQZ_Utf8Writer& out) {
  bool failed = false;
  Sink sink{out, failed};
  EscapeText(text, raw, sink);
}

void XML_EscapeAttrValue(CQZ_WideSpan value, CQZ_Utf8Writer& out) {
  bool failed = false;
  Sink sink{out, failed};
  EscapeAttrValue(value, sink);
}

class CXML_Writer {
 public:
  // A stream gets what has gathered whenever this much is waiting before a
  // start tag, and the rest at the end.
  enum : int32_t { kStreamPiece = 64 * 1024 };

  CXML_Writer(QZ_Allocator* allocator, bool rawText, bool compact)
      : m_out(allocator), m_rawText(rawText), m_compact(compact), m_failed(false),
        m_sink{m_out, m_failed} {}

  // The subtree into the output, passed to stream when one is given. False
  // when memory ran out or the stream refused a write.
  bool Write(const CXML_Node* root, IQZ_StreamWrite* stream) {
    struct Frame {
      const CXML_Node* node;
      int32_t next;
    };
    CQZ_TypedArray<Frame> stack(root->GetAllocator());
    if (StartTag(root) && !stack.Add(Frame{root, 0})) m_failed = true;
    while (!m_failed && stack.GetSize() > 0) {
      Frame& frame = stack[stack.GetSize() - 1];
      const CXML_Node* node = frame.node;
      if (frame.next >= node->CountChildren()) {
        EndTag(node);
        stack.SetSize(stack.GetSize() - 1);
        continue;
      }
      const int index = frame.next++;
      switch (node->GetChildType(index)) {
        case XML_CHILD_TEXT: {
          const CXML_TextNode* run = static_cast<const CXML_TextNode*>(node->PointerAt(index));
          if (run->cdata)
            WriteCData(run->text.AsSpan(), m_sink);
          else
            EscapeText(run->text.AsSpan(), m_rawText, m_sink);
          break;
        }
        case XML_CHILD_ELEMENT: {
          const CXML_Node* child = node->ChildElementAt(index);
          if (stream && m_out.output.size >= kStreamPiece && !Pass(stream)) return false;
          if (StartTag(child) && !stack.Add(Frame{child, 0})) m_failed = true;
          break;
        }
        default:
          break;
      }
    }
    if (m_failed) return false;
    return !stream || Pass(stream);
  }

  const CQZ_ByteTextBuilder& Output() const { return m_out.output; }

 private:
  // "<", the name and the attributes; an element without children is closed
  // at once. True when the element has children to write.
  bool StartTag(const CXML_Node* node) {
    m_sink.Text("<");
    Name(node->GetPrefixSpan(), node->GetTagSpan());
    for (int i = 0; i < node->CountAttrs(); ++i) {
      const CXML_AttrItem* item = node->GetAttrItem(i);
      m_sink.Text(" ");
      Name(item->prefix.AsSpan(), item->name.AsSpan());
      m_sink.Text("=\"");
      EscapeAttrValue(item->value.AsSpan(), m_sink);
      m_sink.Text("\"");
    }
    if (node->CountChildren() == 0) {
      m_sink.Text(m_compact ? "/>" : "\r\n/>");
      return false;
    }
    m_sink.Text(m_compact ? ">" : "\r\n>");
    return true;
  }

  void EndTag(const CXML_Node* node) {
    m_sink.Text("</");
    Name(node->GetPrefixSpan(), node->GetTagSpan());
    m_sink.Text(m_compact ? ">" : "\r\n>");
  }

  void Name(CQZ_ByteSpan prefix, CQZ_ByteSpan name) {
    if (prefix.length > 0) {
      m_sink.Span(prefix);
      m_sink.Text(":");
    }
    m_sink.Span(name);
  }

  bool Pass(IQZ_StreamWrite* stream) {
    if (m_out.output.size == 0) return true;
    const bool ok = stream->Write(m_out.output.data, size_t(m_out.output.size));
    m_out.output.Clear();
    return ok;
  }

  CQZ_Utf8Writer m_out;
  bool m_rawText;
  bool m_compact;
  bool m_failed;
  Sink m_sink;
};

CQZ_ByteText CXML_Node::OutputText(bool rawText, bool compact) const {
  CXML_Writer writer(GetAllocator(), rawText, compact);
  if (!writer.Write(this, nullptr)) return CQZ_ByteText();
  const CQZ_ByteTextBuilder& out = writer.Output();
  CQZ_ByteText text(reinterpret_cast<const char*>(out.data), out.size);
  if (text.GetLength() != out.size) return CQZ_ByteText();
  return text;
}

bool CXML_Node::OutputAllocText(CQZ_AllocByteText& out, bool rawText, bool compact) const {
  CXML_Writer writer(GetAllocator(), rawText, compact);
  if (!writer.Write(this, nullptr)) {
    out.Free(GetAllocator());
    return false;
  }
  writer.Output().CopyTo(out);
  if (out.length == writer.Output().size) return true;
  out.Free(GetAllocator());
  return false;
}

bool CXML_Node::OutputStream(IQZ_StreamWrite* stream, bool rawText, bool compact) const {
  if (!stream) return false;
  CXML_Writer writer(GetAllocator(), rawText, compact);
  return writer.Write(this, stream);
}
