// Helpers of the XML tests: spans from C texts, UTF-8 views of wide texts
// and a one-line picture of a tree that tables of cases can compare.
//
// Free functions: B, W, Utf8, Dump, Parse.
#ifndef QZ_TESTS_XML_TEST_SUPPORT_H
#define QZ_TESTS_XML_TEST_SUPPORT_H

#include <memory>
#include <string>

#include "qz_charmaps.h"
#include "qz_xml.h"

inline CQZ_ByteSpan B(const char* s) { return XML_ByteSpan(s); }
inline CQZ_ByteSpan B(const std::string& s) {
  return CQZ_ByteSpan{s.data(), static_cast<int32_t>(s.size())};
}
inline CQZ_WideSpan W(const wchar_t* s) { return XML_WideSpan(s); }
inline CQZ_WideSpan W(const std::wstring& s) {
  return CQZ_WideSpan{s.data(), static_cast<int32_t>(s.size())};
}

inline std::string Str(CQZ_ByteSpan s) { return s.length > 0 ? std::string(s.data, s.length) : ""; }
inline std::string Str(const CQZ_ByteText& t) { return Str(t.AsSpan()); }
inline std::wstring WStr(CQZ_WideSpan s) {
  return s.length > 0 ? std::wstring(s.data, s.length) : L"";
}
inline std::wstring WStr(const CQZ_WideText& t) { return WStr(t.AsSpan()); }

// UTF-8 of the units, with U+0000 shown as "\0".
inline std::string Utf8(CQZ_WideSpan s) {
  std::string out;
  int start = 0;
  for (int i = 0; i <= s.length; ++i) {
    if (i == s.length || s.data[i] == 0) {
      out += Str(QZ_EncodeWideToUTF8(s.data + start, i - start).AsSpan());
      if (i < s.length) out += "\\0";
      start = i + 1;
    }
  }
  return out;
}

// prefix:tag{name=value,...}(child,child): a text run as 'text', a CDATA run
// as C'text', an empty slot as _.
inline std::string Dump(const CXML_Node* node) {
  if (!node) return "null";
  std::string out;
  if (node->GetPrefixSpan().length) out += Str(node->GetPrefixSpan()) + ":";
  out += Str(node->GetTagSpan());
  if (node->CountAttrs()) {
    out += "{";
    for (int i = 0; i < node->CountAttrs(); ++i) {
      const CXML_AttrItem* a = node->GetAttrItem(i);
      if (i) out += ",";
      if (a->prefix.length) out += Str(a->prefix.AsSpan()) + ":";
      out += Str(a->name.AsSpan()) + "=" + Utf8(a->value.AsSpan());
    }
    out += "}";
  }
  if (node->CountChildren()) {
    out += "(";
    for (int i = 0; i < node->CountChildren(); ++i) {
      if (i) out += ",";
      switch (node->GetChildType(i)) {
        case XML_CHILD_ELEMENT: out += Dump(node->ChildElementAt(i)); break;
        case XML_CHILD_TEXT: {
          // The CDATA flag is only reachable through the pair's record.
          const CQZ_AllocWideText* t = node->GetContentRef(i);
          const CXML_TextNode* run = reinterpret_cast<const CXML_TextNode*>(
              reinterpret_cast<const char*>(t) - offsetof(CXML_TextNode, text));
          out += std::string(run->cdata ? "C'" : "'") + Utf8(t->AsSpan()) + "'";
          break;
        }
        default: out += "_"; break;
      }
    }
    out += ")";
  }
  return out;
}

struct NodeDeleter {
  void operator()(CXML_Node* n) const { XML_DeleteNode(n); }
};
using NodePtr = std::unique_ptr<CXML_Node, NodeDeleter>;

struct ParseOptions {
  bool keepWhitespace = false;
  bool keepEntities = false;
  bool rawCapture = false;
};

inline NodePtr Parse(const std::string& doc, ParseOptions o = {}, int64_t* parsed = nullptr,
                     QZ_Allocator* allocator = nullptr) {
  return NodePtr(CXML_Node::ParseBuffer(doc.data(), int64_t(doc.size()), o.keepWhitespace, parsed,
                                        allocator, o.keepEntities, o.rawCapture));
}

inline std::string DumpParse(const std::string& doc, ParseOptions o = {}) {
  return Dump(Parse(doc, o).get());
}

#endif  // QZ_TESTS_XML_TEST_SUPPORT_H
