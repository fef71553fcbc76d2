/*
 * Finds translated texts in the parsed language file and falls back on string resources. A lookup
 * goes from the root, through an optional owner element, to a section, then to the entry with the
 * wanted id and, if a sub-id is given, to an element below that entry. The answer is the unescaped
 * "text" attribute or, on request, text and geometry joined into one string, which
 * Lang_SplitAllAttrib takes apart again. The lookups work on the tree they are given, while the
 * string getters use the tree and resource module in g_langState. An empty answer stands for "not
 * found" throughout.
 */
#include "LangLookup.h"

#include <cstdlib>

#include "LangChoice.h"
#include "LangFormat.h"
#include "cl_app.h"
#include "qz_xml.h"

const char kLangAllAttrib[] = "All Attrib";

namespace {

const wchar_t kSeparator[] = L"|||";

// Folds ASCII letters only, so the comparison of ids does not depend on the locale; accented
// letters must match exactly.
wchar_t FoldAscii(wchar_t c) { return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

bool EqualNoCaseAscii(const CQZ_WideText& a, const CQZ_WideText& b) {
  if (a.GetLength() != b.GetLength()) return false;
  const wchar_t* x = a.GetString();
  const wchar_t* y = b.GetString();
  for (int i = 0; i < a.GetLength(); ++i)
    if (FoldAscii(x[i]) != FoldAscii(y[i])) return false;
  return true;
}

// This is the only attribute name the lookups tell apart; with any other name they answer with
// "text".
bool IsAllAttrib(const CQZ_ByteText& attribute) { return attribute.EqualNoCase(XML_ByteSpan(kLangAllAttrib)); }

bool HasAttr(const CXML_Node* element, const char* name) { return element->HasAttr(XML_ByteSpan(name)); }

CQZ_WideText UnescapedAttr(const CXML_Node* element, const char* name) {
  return Lang_UnescapeText(Lang_GetAttrText(element, CQZ_ByteText(name)));
}

// A separator follows every piece, the last included, because the splitter takes only pieces that
// end in one: "OK|||10|||20|||50|||14|||". The order of the names must stay the one
// Lang_SplitAllAttrib expects.
CQZ_WideText AllAttribAnswer(const CXML_Node* element) {
  CQZ_WideText answer;
  for (const char* name : {"text", "left", "top", "width", "height"}) {
    answer += UnescapedAttr(element, name);
    answer += kSeparator;
  }
  return answer;
}

// Tests only that the attributes are present; their values are judged when the answer is split.
bool HasGeometry(const CXML_Node* element) {
  return HasAttr(element, "left") && HasAttr(element, "top") && HasAttr(element, "width") &&
         HasAttr(element, "height");
}

// Steps 3 to 5 of a lookup, from the section (or the element holding the entries).
CQZ_WideText LookupInSection(const CXML_Node* section, const CQZ_WideText& id, const CQZ_WideText& subId,
                             const CQZ_ByteText& attribute) {
  const CXML_Node* entry = Lang_FindChildById(section, id);
  if (entry == nullptr) return CQZ_WideText();
  // An empty or "0" sub-id means the entry itself, for example a dialog's caption and size. Its
  // geometry is given even without a "text" attribute, unlike that of the elements below it.
  if (subId.IsEmpty() || subId == L"0") {
    if (IsAllAttrib(attribute) && HasGeometry(entry)) return AllAttribAnswer(entry);
    return UnescapedAttr(entry, "text");
  }
  return Lang_FindAttrById(entry, subId, attribute);
}

// The first child element for which match holds, or null.
template <class Match>
const CXML_Node* FirstChildElement(const CXML_Node* element, Match match) {
  if (element == nullptr) return nullptr;
  const int count = element->CountChildren();
  for (int i = 0; i < count; ++i) {
    const CXML_Node* child = element->ChildElementAt(i);
    if (child != nullptr && match(child)) return child;
  }
  return nullptr;
}

// A string resource of any length; empty when absent.
CQZ_WideText ResourceString(HINSTANCE module, uint32_t id) {
  const wchar_t* chars = nullptr;
  // With a buffer size of 0, LoadStringW stores a pointer to the resource's own characters and
  // returns their number. They need not end in a null, so the length must go along into the copy.
  const int length = ::LoadStringW(module, id, reinterpret_cast<LPWSTR>(&chars), 0);
  if (length <= 0 || chars == nullptr) return CQZ_WideText();
  return CQZ_WideText(chars, length);
}

CQZ_WideText TranslatedString(const CQZ_ByteText& owner, uint32_t id) {
  if (g_langState.languageTree == nullptr) return CQZ_WideText();
  CQZ_WideText idText;
  idText.Format(L"%u", id);
  return Lang_LookupText(g_langState.languageTree, owner, CQZ_ByteText("Strings"), idText, CQZ_WideText(),
                         CQZ_ByteText("text"));
}

CQZ_WideText BuiltInString(uint32_t id) {
  // A module that has been set is the only one asked: a string missing there gives the empty text,
  // with no second try elsewhere.
  if (g_langState.resourceModule != nullptr) return ResourceString(g_langState.resourceModule, id);
  HINSTANCE module = AfxGetResourceHandle();
  return ResourceString(module ? module : ::GetModuleHandleW(nullptr), id);
}

}  // namespace

CQZ_WideText Lang_UnescapeText(CQZ_WideText text) {
  // Each round removes one backslash, so the loop ends. It stops at the first unknown escape or at
  // a trailing backslash and leaves the rest as it is: in "a\tb\x\n" only the "\t" is decoded.
  for (;;) {
    const int slash = text.Find(L'\\');
    if (slash < 0 || slash + 1 >= text.GetLength()) return text;
    wchar_t decoded;
    switch (text.GetString()[slash + 1]) {
      case L't': decoded = L'\t'; break;
      case L'n': decoded = L'\n'; break;
      case L'r': decoded = L'\r'; break;
      default: return text;
    }
    // After the deletion the escape letter stands at this index and is overwritten by the decoded
    // character.
    text.Delete(slash, 1);
    text.SetAt(slash, decoded);
  }
}

CQZ_WideText Lang_GetAttrText(const CXML_Node* element, CQZ_ByteText name) {
  CQZ_WideText value;
  if (element != nullptr) element->GetAttrText(name.AsSpan(), value);
  return value;
}

// Looks at direct children only; of several with the same id the first wins, and a child without
// an id is passed over.
const CXML_Node* Lang_FindChildById(const CXML_Node* element, CQZ_WideText id) {
  return FirstChildElement(element, [&](const CXML_Node* child) {
    CQZ_WideText childId;
    return child->GetAttrText(XML_ByteSpan("id"), childId) && EqualNoCaseAscii(childId, id);
  });
}

const CXML_Node* Lang_FindChildByTag(const CXML_Node* element, CQZ_ByteText tag) {
  return FirstChildElement(element, [&](const CXML_Node* child) { return child->GetTagName(false) == tag; });
}

CQZ_WideText Lang_FindAttrById(const CXML_Node* element, CQZ_WideText id, CQZ_ByteText attribute) {
  if (element == nullptr) return CQZ_WideText();
  // Direct children take precedence over deeper elements. A match here ends the search of this
  // element even when its text is empty, though a calling level then goes on to its next child.
  if (const CXML_Node* found = Lang_FindChildById(element, id)) {
    if (IsAllAttrib(attribute) && HasAttr(found, "text") && HasGeometry(found)) return AllAttribAnswer(found);
    return UnescapedAttr(found, "text");
  }
  const int count = element->CountChildren();
  for (int i = 0; i < count; ++i) {
    CQZ_WideText result = Lang_FindAttrById(element->ChildElementAt(i), id, attribute);
    if (!result.IsEmpty()) return result;
  }
  return CQZ_WideText();
}

// A null root needs no test of its own: the tag searches pass null on, and the result is empty.
CQZ_WideText Lang_LookupText(const CXML_Node* root, CQZ_ByteText owner, CQZ_ByteText section,
                             CQZ_WideText id, CQZ_WideText subId, CQZ_ByteText attribute) {
  if (section.IsEmpty() || id.IsEmpty()) return CQZ_WideText();
  const CXML_Node* holder = owner.IsEmpty() ? root : Lang_FindChildByTag(root, owner);
  const CXML_Node* sectionNode = Lang_FindChildByTag(holder, section);
  if (sectionNode == nullptr) return CQZ_WideText();
  return LookupInSection(sectionNode, id, subId, attribute);
}

CQZ_WideText Lang_LookupTextNoSection(const CXML_Node* root, CQZ_ByteText owner, CQZ_WideText id,
                                      CQZ_WideText subId, CQZ_ByteText attribute) {
  if (id.IsEmpty() || root == nullptr) return CQZ_WideText();
  const CXML_Node* holder = owner.IsEmpty() ? root : Lang_FindChildByTag(root, owner);
  if (holder == nullptr) return CQZ_WideText();
  return LookupInSection(holder, id, subId, attribute);
}

void Lang_SplitAllAttrib(CQZ_WideText answer, CQZ_WideText& text, int32_t& left, int32_t& top,
                         int32_t& width, int32_t& height) {
  // Outputs for which the answer holds no usable value are left untouched, so the caller must
  // preset them.
  if (answer.IsEmpty()) return;
  if (answer.Find(kSeparator) < 0) {
    text = answer;
    return;
  }
  CQZ_WideText pieces[5];
  int count = 0;
  for (int start = 0; count < 5;) {
    const int end = answer.Find(kSeparator, start);
    if (end < 0) break;
    pieces[count++] = answer.Mid(start, end - start);
    // 3 is the length of the separator and must change with it.
    start = end + 3;
  }
  text = pieces[0];
  // Positions may be 0, sizes must be above 0. _wtoi gives 0 for text that is no number, so such a
  // left becomes 0 while such a width is refused.
  auto number = [&](int index, int32_t& out, bool positive) {
    if (index >= count || pieces[index].IsEmpty()) return;
    const int value = _wtoi(pieces[index].GetString());
    if (positive ? value > 0 : value >= 0) out = value;
  };
  number(1, left, false);
  number(2, top, false);
  number(3, width, true);
  number(4, height, true);
}

CQZ_WideText Lang_GetString(CQZ_ByteText owner, uint32_t id) {
  CQZ_WideText text = TranslatedString(owner, id);
  if (!text.IsEmpty()) return text;
  return BuiltInString(id);
}

// Null brings back the default: the class library's resource module, or else the host executable.
void Lang_SetResourceModule(HINSTANCE module) { g_langState.resourceModule = module; }

CQZ_WideText Lang_GetFormatString(CQZ_ByteText owner, uint32_t id) {
  CQZ_WideText builtIn = BuiltInString(id);
  CQZ_WideText translated = TranslatedString(owner, id);
  // Callers pass the arguments the built-in format expects, so a translation that takes others is
  // dropped. For "%s has %d pages", "%d%[2] pages: %s%[1]" is accepted, but "%d pages: %s" is not.
  if (!translated.IsEmpty() && Lang_FormatArgsMatch(translated.GetString(), builtIn.GetString())) return translated;
  return builtIn;
}
