// The XML element tree: construction, queries, edits, deep copy, and the
// walk that destroys a subtree without recursion.
#include <new>

#include "qz_charmaps.h"
#include "qz_format.h"
#include "qz_xml.h"
#include "xml_private.h"

namespace {

// Lengths are compared first, and two empty spans are equal without reaching memcmp, so an empty
// span may carry a null data pointer.
bool SpanEqual(CQZ_ByteSpan a, CQZ_ByteSpan b) {
  return a.length == b.length && (a.length == 0 || std::memcmp(a.data, b.data, a.length) == 0);
}

// The matching rule: equal names, and an empty asked prefix or equal prefixes.
bool Matches(CQZ_ByteSpan askedPrefix, CQZ_ByteSpan askedName, CQZ_ByteSpan prefix,
             CQZ_ByteSpan name) {
  // An empty asked prefix is a wildcard and does not mean "no prefix": asking for "id" matches
  // both "id" and "x:id", while asking for "y:id" matches neither. The attribute lookups and the
  // element searches all go through this test.
  return SpanEqual(askedName, name) && (askedPrefix.length <= 0 || SpanEqual(askedPrefix, prefix));
}

// Copies span into text; false when a non-empty span could not be copied.
bool CopyText(CQZ_AllocByteText& text, CQZ_ByteSpan span, QZ_Allocator* allocator) {
  // Copy's result alone cannot tell an empty source from a failed allocation, so a span with
  // nothing to copy counts as success here.
  return text.Copy(span, allocator) > 0 || span.length <= 0 || !span.data;
}

bool CopyText(CQZ_AllocWideText& text, CQZ_WideSpan span, QZ_Allocator* allocator) {
  return text.Copy(span, allocator) > 0 || span.length <= 0 || !span.data;
}

// The list must not be null. The pointer is good only until the list is resized, so callers fetch
// it again after each SetSize.
CXML_AttrItem* Items(const CQZ_UnitArray* list) {
  return static_cast<CXML_AttrItem*>(list->GetData());
}

// Frees the three texts but not the record, which lies inside the list's own storage. The
// allocator must be the one the texts were copied with.
void FreeItem(CXML_AttrItem& item, QZ_Allocator* allocator) {
  item.prefix.Free(allocator);
  item.name.Free(allocator);
  item.value.Free(allocator);
}

}  // namespace

namespace xml {

// A new item at the end of the list (made on first use); false, and the
// list as it was, when memory cannot be had.
bool AppendItem(CQZ_UnitArray*& list, CQZ_ByteSpan prefix, CQZ_ByteSpan name, CQZ_WideSpan value,
                QZ_Allocator* allocator) {
  if (!list) {
    list = New<CQZ_UnitArray>(allocator, int32_t(sizeof(CXML_AttrItem)), allocator);
    if (!list) return false;
  }
  CXML_AttrItem item;
  // Growing the list comes last in the chain, so a failed text copy leaves its size unchanged and
  // no half-filled item becomes visible. Texts not reached yet are still in their initial state
  // when FreeItem runs.
  if (!CopyText(item.prefix, prefix, allocator) || !CopyText(item.name, name, allocator) ||
      !CopyText(item.value, value, allocator) || !list->SetSize(list->GetSize() + 1)) {
    FreeItem(item, allocator);
    return false;
  }
  // The local item is not freed after this assignment. The list's item now answers for the
  // buffers, and Clear or XML_AttrListRemove frees them later.
  Items(list)[list->GetSize() - 1] = item;
  return true;
}

}  // namespace xml

namespace {

// Room for 2 * index units is what the children array can ever hold.
bool IndexFits(const CQZ_UnitArray& children, int index) {
  // The bound keeps both units of the pair inside the array and 2 * (index + 1) free of overflow.
  // With a MaxSize of 101 the largest index is 49, which uses units 98 and 99.
  return index >= 0 && index < children.MaxSize() / 2;
}

}  // namespace

// ---- names and the attribute list ----

void XML_SplitQualifiedName(CQZ_ByteSpan qname, CQZ_ByteSpan& prefix, CQZ_ByteSpan& name) {
  // Both results are views into the caller's bytes, so they last only as long as qname's buffer.
  // They are emptied first, so a null or empty qname gives two empty spans.
  prefix = CQZ_ByteSpan{nullptr, 0};
  name = CQZ_ByteSpan{nullptr, 0};
  if (!qname.data || qname.length <= 0) return;
  const void* colon = std::memchr(qname.data, ':', qname.length);
  if (!colon) {
    name = qname;
    return;
  }
  // For "a:b:c" the colon is at 1, so the prefix is "a" and the name has 5 - 1 - 1 = 3 bytes,
  // "b:c". For ":b" it is at 0, which gives an empty prefix, and lookups then treat that as a
  // wildcard.
  const int32_t at = static_cast<int32_t>(static_cast<const char*>(colon) - qname.data);
  prefix = CQZ_ByteSpan{qname.data, at};
  name = CQZ_ByteSpan{qname.data + at + 1, qname.length - at - 1};
}

int XML_AttrListFind(const CQZ_UnitArray* list, CQZ_ByteSpan prefix, CQZ_ByteSpan name) {
  if (!list) return -1;
  const CXML_AttrItem* items = Items(list);
  for (int i = 0; i < list->GetSize(); ++i)
    if (Matches(prefix, name, items[i].prefix.AsSpan(), items[i].name.AsSpan())) return i;
  return -1;
}

bool XML_AttrListSet(CQZ_UnitArray*& list, CQZ_ByteSpan prefix, CQZ_ByteSpan name,
                     CQZ_WideSpan value, QZ_Allocator* allocator) {
  const int found = XML_AttrListFind(list, prefix, name);
  // Only the value is replaced. Because an empty prefix matches any, setting "id" on a list that
  // holds just "x:id" changes the value of "x:id" and adds no item.
  if (found >= 0) return CopyText(Items(list)[found].value, value, allocator);
  return xml::AppendItem(list, prefix, name, value, allocator);
}

bool XML_AttrListRemove(CQZ_UnitArray* list, CQZ_ByteSpan prefix, CQZ_ByteSpan name,
                        QZ_Allocator* allocator) {
  const int found = XML_AttrListFind(list, prefix, name);
  // A null list also ends here, because the search answers -1 for it.
  if (found < 0) return false;
  // The texts are freed while the item can still be reached; after RemoveAt this index belongs to
  // the next item.
  FreeItem(Items(list)[found], allocator);
  return list->RemoveAt(found);
}

void XML_DeleteNode(CXML_Node* node) {
  // The allocator is read from the node before the node is destroyed. The node is not taken off a
  // parent's children, so this is for roots and for nodes no tree has accepted; use RemoveChild
  // for a child in a tree.
  if (node) xml::Delete(node, node->GetAllocator());
}

// ---- construction and destruction ----

CXML_Node::CXML_Node(CQZ_ByteSpan prefix, CQZ_ByteSpan tag, QZ_Allocator* allocator)
    : m_parent(nullptr), m_attributes(nullptr), m_children(allocator) {
  // A constructor cannot report that a name could not be copied. Create makes the node empty and
  // calls SetTag itself so that it can check the result.
  SetTag(prefix, tag);
}

CXML_Node::CXML_Node(CQZ_ByteSpan qname, QZ_Allocator* allocator)
    : m_parent(nullptr), m_attributes(nullptr), m_children(allocator) {
  SetTag(qname);
}

CXML_Node::CXML_Node(QZ_Allocator* allocator)
    : m_parent(nullptr), m_attributes(nullptr), m_children(allocator) {}

// Clear runs while m_children still exists, which it needs because the children array is where the
// node keeps its allocator.
CXML_Node::~CXML_Node() { Clear(); }

CXML_Node* CXML_Node::Create(CQZ_ByteSpan prefix, CQZ_ByteSpan tag, QZ_Allocator* allocator) {
  CXML_Node* node = xml::New<CXML_Node>(allocator, allocator);
  if (node && !node->SetTag(prefix, tag)) {
    XML_DeleteNode(node);
    return nullptr;
  }
  return node;
}

void CXML_Node::Clear() {
  QZ_Allocator* allocator = GetAllocator();
  m_prefix.Free(allocator);
  m_tag.Free(allocator);
  if (m_attributes) {
    for (int i = 0; i < m_attributes->GetSize(); ++i) FreeItem(Items(m_attributes)[i], allocator);
    xml::Delete(m_attributes, allocator);
    // The null pointer makes a later Clear, such as the destructor's, skip the attributes, and
    // lets AppendItem make a new array if the node is used again.
    m_attributes = nullptr;
  }
  RemoveChildren();
}

// Frees a pair that has already been taken off its parent, or was never put in. An empty slot
// matches neither branch and needs nothing freed.
void CXML_Node::DestroyPair(CXML_ChildType type, void* pointer, QZ_Allocator* allocator) {
  if (type == XML_CHILD_TEXT) {
    CXML_TextNode* text = static_cast<CXML_TextNode*>(pointer);
    text->text.Free(allocator);
    xml::Delete(text, allocator);
  } else if (type == XML_CHILD_ELEMENT) {
    CXML_Node* child = static_cast<CXML_Node*>(pointer);
    // Emptying the child first starts the iterative walk on its subtree, so the destructor that
    // follows finds no children and the call depth stays fixed.
    child->RemoveChildren();
    xml::Delete(child, allocator);
  }
}

// Takes the last pair off the current element until it is empty; an element
// with children becomes the current one, and an emptied element is destroyed
// on the way back up through its parent link. No recursion, no allocation.
void CXML_Node::RemoveChildren() {
  // This one allocator frees the whole subtree, which is why an added child must have been made
  // with its new parent's allocator.
  QZ_Allocator* allocator = GetAllocator();
  CXML_Node* current = this;
  for (;;) {
    const int32_t units = current->m_children.GetSize();
    if (units >= 2) {
      const CXML_ChildType type =
          static_cast<CXML_ChildType>(reinterpret_cast<intptr_t>(current->m_children[units - 2]));
      void* pointer = current->m_children[units - 1];
      // The pair comes off before its target is destroyed or entered, so no array keeps a pointer
      // to a freed record and the walk does not meet the same child again on its way back.
      current->m_children.SetSize(units - 2);
      if (type == XML_CHILD_ELEMENT && static_cast<CXML_Node*>(pointer)->CountChildren() > 0) {
        CXML_Node* child = static_cast<CXML_Node*>(pointer);
        // The way back up depends on this link. For a root with children a (holding b) and c: c is
        // destroyed, a is taken off and entered, b is destroyed, then a is empty and destroyed,
        // and its parent link leads back to the root.
        child->m_parent = current;
        current = child;
      } else {
        DestroyPair(type, pointer, allocator);
      }
      continue;
    }
    current->m_children.SetSize(0);
    if (current == this) return;
    // The parent must be read now, because the next statement destroys the record that holds it.
    CXML_Node* up = current->m_parent;
    xml::Delete(current, allocator);  // its children are gone: no deeper walk
    current = up;
  }
}

namespace {

// The element's names and attributes, exactly, into a new node; null on failure.
CXML_Node* ShallowCopy(const CXML_Node& source, QZ_Allocator* allocator) {
  CXML_Node* copy = CXML_Node::Create(source.GetPrefixSpan(), source.GetTagSpan(), allocator);
  if (!copy) return nullptr;
  for (int i = 0; i < source.CountAttrs(); ++i) {
    const CXML_AttrItem* item = source.GetAttrItem(i);
    // Setting by name would merge items under the wildcard rule: with "x:id" copied first, setting
    // "id" would overwrite its value instead of adding a second item.
    if (!copy->AppendAttr(item->prefix.AsSpan(), item->name.AsSpan(), item->value.AsSpan())) {
      XML_DeleteNode(copy);
      return nullptr;
    }
  }
  return copy;
}

// One level of the copy walk: a source element, its copy, and the index of the next source child
// to handle. The stack holds one frame for each open level, so tree depth uses allocator memory
// and not the call stack.
struct CloneFrame {
  const CXML_Node* source;
  CXML_Node* copy;
  int32_t next;
};

}  // namespace

CXML_Node* CXML_Node::Clone(QZ_Allocator* allocator) const {
  CXML_Node* root = ShallowCopy(*this, allocator);
  if (!root) return nullptr;
  CQZ_TypedArray<CloneFrame> stack(allocator);
  bool ok = stack.Add(CloneFrame{this, root, 0});
  while (ok && stack.GetSize() > 0) {
    CloneFrame& frame = stack[stack.GetSize() - 1];
    if (frame.next >= frame.source->CountChildren()) {
      stack.SetSize(stack.GetSize() - 1);
      continue;
    }
    // The index is advanced and the pointers are copied out before the switch, because stack.Add
    // below may move the array and leave the frame reference dangling.
    const int index = frame.next++;
    CXML_Node* copy = frame.copy;
    const CXML_Node* source = frame.source;
    switch (source->GetChildType(index)) {
      case XML_CHILD_TEXT:
        ok = copy->AddChildContent(source->GetContentRef(index)->AsSpan(), false);
        break;
      case XML_CHILD_ELEMENT: {
        const CXML_Node* child = source->ChildElementAt(index);
        CXML_Node* childCopy = ShallowCopy(*child, allocator);
        if (!childCopy || !copy->AddChildElement(childCopy)) {
          // A copy that was refused has no parent and must be freed here; a null one is ignored.
          // Once accepted, it belongs to root's tree, so a failing stack.Add needs no cleanup of
          // its own.
          XML_DeleteNode(childCopy);
          ok = false;
        } else {
          ok = stack.Add(CloneFrame{child, childCopy, 0});
        }
        break;
      }
      // Skipping empty slots renumbers what follows: element, empty, text at 0, 1, 2 become
      // element, text at 0, 1 in the copy.
      default:
        break;
    }
  }
  if (!ok) {
    // Each accepted copy hangs below root, so this one call frees everything made so far.
    XML_DeleteNode(root);
    return nullptr;
  }
  return root;
}

// ---- queries on children ----

CXML_ChildType CXML_Node::GetChildType(int index) const {
  // This range check serves the other child queries too: a bad index reads as an empty slot, so
  // ChildElementAt and GetContentRef answer null without touching the array.
  if (index < 0 || index >= CountChildren()) return XML_CHILD_EMPTY;
  return static_cast<CXML_ChildType>(reinterpret_cast<intptr_t>(m_children[2 * index]));
}

CXML_Node* CXML_Node::ChildElementAt(int index) const {
  return GetChildType(index) == XML_CHILD_ELEMENT ? static_cast<CXML_Node*>(PointerAt(index))
                                                  : nullptr;
}

const CQZ_AllocWideText* CXML_Node::GetContentRef(int index) const {
  return GetChildType(index) == XML_CHILD_TEXT
             ? &static_cast<CXML_TextNode*>(PointerAt(index))->text
             : nullptr;
}

CQZ_WideText CXML_Node::GetContent(int index) const {
  const CQZ_AllocWideText* text = GetContentRef(index);
  return text ? CQZ_WideText(text->data, text->length) : CQZ_WideText();
}

// Looks at direct children only. An empty tag is no wildcard, unlike an empty prefix; it matches
// only elements whose tag is empty.
int CXML_Node::CountElements(CQZ_ByteSpan prefix, CQZ_ByteSpan tag) const {
  int count = 0;
  for (int i = 0; i < CountChildren(); ++i) {
    const CXML_Node* child = ChildElementAt(i);
    if (child && Matches(prefix, tag, child->m_prefix.AsSpan(), child->m_tag.AsSpan())) ++count;
  }
  return count;
}

CXML_Node* CXML_Node::GetElement(CQZ_ByteSpan prefix, CQZ_ByteSpan tag, int n) const {
  if (n < 0) return nullptr;
  for (int i = 0; i < CountChildren(); ++i) {
    CXML_Node* child = ChildElementAt(i);
    // n drops only on a match, since the decrement is evaluated last. With n = 1 and children a,
    // b, a, the first a lowers n to 0, b is passed over, and the second a is returned.
    if (child && Matches(prefix, tag, child->m_prefix.AsSpan(), child->m_tag.AsSpan()) &&
        n-- == 0)
      return child;
  }
  return nullptr;
}

// The result is a position among all children, text runs and empty slots included, so it fits
// RemoveChild and ChildElementAt but not the n of GetElement.
int CXML_Node::FindElement(const CXML_Node* child) const {
  if (!child) return -1;
  for (int i = 0; i < CountChildren(); ++i)
    if (GetChildType(i) == XML_CHILD_ELEMENT && PointerAt(i) == child) return i;
  return -1;
}

// ---- queries on the element ----

CQZ_ByteText CXML_Node::GetTagName(bool qualified) const {
  if (qualified && m_prefix.length > 0) {
    CQZ_ByteText name(m_prefix.AsSpan(), CQZ_ByteSpan{":", 1});
    return CQZ_ByteText(name.AsSpan(), m_tag.AsSpan());
  }
  return CQZ_ByteText(m_tag.AsSpan());
}

void CXML_Node::GetTagName(bool qualified, CQZ_AllocByteText& out) const {
  QZ_Allocator* allocator = GetAllocator();
  // The old text is released with this element's allocator, so out must be empty or come from that
  // same allocator. It stays empty when the name is empty or memory runs out.
  out.Free(allocator);
  const bool withPrefix = qualified && m_prefix.length > 0;
  // A prefix of 2 bytes and a tag of 3 give 3 + 2 + 1 = 6, the extra one being the colon. The
  // terminating zero goes to data[6], beyond the counted length.
  const int length = m_tag.length + (withPrefix ? m_prefix.length + 1 : 0);
  if (length == 0 || !out.Alloc(length, allocator)) return;
  char* at = out.data;
  if (withPrefix) {
    std::memcpy(at, m_prefix.data, m_prefix.length);
    at += m_prefix.length;
    *at++ = ':';
  }
  if (m_tag.length) std::memcpy(at, m_tag.data, m_tag.length);
  out.data[length] = 0;
}

CQZ_ByteText CXML_Node::GetNamespace(bool qualified) const {
  // With qualified set the answer is the element's prefix, not a URI; only the unqualified form
  // looks up the declaration.
  return qualified ? CQZ_ByteText(m_prefix.AsSpan()) : GetNamespaceURI(m_prefix.AsSpan());
}

void CXML_Node::GetNamespace(bool qualified, CQZ_AllocByteText& out) const {
  if (qualified)
    out.Copy(m_prefix.AsSpan(), GetAllocator());
  else
    GetNamespaceURI(m_prefix.AsSpan(), out);
}

namespace {

// The declaration binding prefix at node or above it, or null.
const CQZ_AllocWideText* FindNamespace(const CXML_Node* node, CQZ_ByteSpan prefix) {
  static const CQZ_ByteSpan kXmlns{"xmlns", 5};
  for (; node; node = node->GetParent()) {
    // A declaration xmlns:a="..." is stored as prefix "xmlns" and name "a", so a prefix is looked
    // up as the attribute's name. The default declaration is an attribute named "xmlns". The walk
    // goes upward, so the nearest declaration wins.
    const CQZ_AllocWideText* value = prefix.length > 0 ? node->GetAttrValue(kXmlns, prefix)
                                                       : node->GetAttrValue(CQZ_ByteSpan{}, kXmlns);
    if (value) return value;
  }
  return nullptr;
}

}  // namespace

CQZ_ByteText CXML_Node::GetNamespaceURI(CQZ_ByteSpan prefix) const {
  const CQZ_AllocWideText* value = FindNamespace(this, prefix);
  return value ? QZ_EncodeWideToUTF8(value->data, value->length) : CQZ_ByteText();
}

void CXML_Node::GetNamespaceURI(CQZ_ByteSpan prefix, CQZ_AllocByteText& out) const {
  const CQZ_AllocWideText* value = FindNamespace(this, prefix);
  // Without a declaration out is left as it was, whereas the returning form gives an empty text.
  if (value) QZ_EncodeWideToUTF8(value->data, value->length, out, GetAllocator());
}

// ---- attributes ----

const CXML_AttrItem* CXML_Node::GetAttrItem(int index) const {
  // CountAttrs is 0 for a null array, so the range test also keeps Items from being called on
  // null.
  return index >= 0 && index < CountAttrs() ? &Items(m_attributes)[index] : nullptr;
}

void CXML_Node::GetAttrByIndex(int index, CQZ_ByteText& prefix, CQZ_ByteText& name,
                               CQZ_WideText& value) const {
  const CXML_AttrItem* item = GetAttrItem(index);
  // An index out of range leaves all three outputs untouched.
  if (!item) return;
  prefix = CQZ_ByteText(item->prefix.AsSpan());
  name = CQZ_ByteText(item->name.AsSpan());
  value = CQZ_WideText(item->value.AsSpan());
}

void CXML_Node::GetAttrByIndex(int index, CQZ_AllocByteText& prefix, CQZ_AllocByteText& name,
                               CQZ_AllocWideText& value) const {
  const CXML_AttrItem* item = GetAttrItem(index);
  if (!item) return;
  QZ_Allocator* allocator = GetAllocator();
  prefix.Copy(item->prefix.AsSpan(), allocator);
  name.Copy(item->name.AsSpan(), allocator);
  value.Copy(item->value.AsSpan(), allocator);
}

bool CXML_Node::HasAttr(CQZ_ByteSpan qname) const { return GetAttrValue(qname) != nullptr; }

// The pointer leads into the attribute array, so it must not be kept across an edit of this
// element's attributes.
const CQZ_AllocWideText* CXML_Node::GetAttrValue(CQZ_ByteSpan prefix, CQZ_ByteSpan name) const {
  const int found = XML_AttrListFind(m_attributes, prefix, name);
  return found >= 0 ? &Items(m_attributes)[found].value : nullptr;
}

const CQZ_AllocWideText* CXML_Node::GetAttrValue(CQZ_ByteSpan qname) const {
  CQZ_ByteSpan prefix, name;
  XML_SplitQualifiedName(qname, prefix, name);
  return GetAttrValue(prefix, name);
}

namespace {

// A missing attribute leaves out untouched, so a caller can preset a default. The integer and
// float helpers below do the same.
bool TextOf(const CQZ_AllocWideText* value, CQZ_WideText& out) {
  if (!value) return false;
  out = CQZ_WideText(value->AsSpan());
  return true;
}

bool IntegerOf(const CQZ_AllocWideText* value, int32_t& out) {
  if (!value) return false;
  // The true result says only that the attribute exists, not that its text is a number.
  out = value->GetInteger();
  return true;
}

bool FloatOf(const CQZ_AllocWideText* value, float& out) {
  if (!value) return false;
  out = value->GetFloat();
  return true;
}

}  // namespace

bool CXML_Node::GetAttrText(CQZ_ByteSpan prefix, CQZ_ByteSpan name, CQZ_WideText& out) const {
  return TextOf(GetAttrValue(prefix, name), out);
}
bool CXML_Node::GetAttrText(CQZ_ByteSpan qname, CQZ_WideText& out) const {
  return TextOf(GetAttrValue(qname), out);
}
bool CXML_Node::GetAttrInteger(CQZ_ByteSpan prefix, CQZ_ByteSpan name, int32_t& out) const {
  return IntegerOf(GetAttrValue(prefix, name), out);
}
bool CXML_Node::GetAttrInteger(CQZ_ByteSpan qname, int32_t& out) const {
  return IntegerOf(GetAttrValue(qname), out);
}
bool CXML_Node::GetAttrFloat(CQZ_ByteSpan prefix, CQZ_ByteSpan name, float& out) const {
  return FloatOf(GetAttrValue(prefix, name), out);
}
bool CXML_Node::GetAttrFloat(CQZ_ByteSpan qname, float& out) const {
  return FloatOf(GetAttrValue(qname), out);
}

// ---- edits ----

bool CXML_Node::SetTag(CQZ_ByteSpan prefix, CQZ_ByteSpan tag) {
  QZ_Allocator* allocator = GetAllocator();
  // The single & is deliberate in effect: both copies are attempted even if one fails, where &&
  // would skip the tag after a failed prefix.
  return CopyText(m_prefix, prefix, allocator) & CopyText(m_tag, tag, allocator);
}

bool CXML_Node::SetTag(CQZ_ByteSpan qname) {
  CQZ_ByteSpan prefix, name;
  XML_SplitQualifiedName(qname, prefix, name);
  return SetTag(prefix, name);
}

bool CXML_Node::SetAttr(CQZ_ByteSpan qname, CQZ_WideSpan value) {
  CQZ_ByteSpan prefix, name;
  XML_SplitQualifiedName(qname, prefix, name);
  return XML_AttrListSet(m_attributes, prefix, name, value, GetAllocator());
}

namespace {

// The ASCII digits widened one byte to one unit.
struct WideDigits {
  wchar_t units[32];
  int32_t length;
  // n must not exceed 32, the size of the callers' digit buffers. The unsigned char cast keeps a
  // byte from being sign-extended; no terminator is stored, as the span carries the length.
  WideDigits(const char* digits, int n) : length(n) {
    for (int i = 0; i < n; ++i) units[i] = static_cast<unsigned char>(digits[i]);
  }
  CQZ_WideSpan Span() const { return CQZ_WideSpan{units, length}; }
};

}  // namespace

bool CXML_Node::SetAttr(CQZ_ByteSpan qname, int32_t value) {
  char digits[32];
  // The span points into the temporary WideDigits, which lives until the end of this full
  // expression and so through the whole SetAttr call.
  return SetAttr(qname, WideDigits(digits, QZ_IntToText(digits, value, QZ_INT_SIGNED)).Span());
}

bool CXML_Node::SetAttr(CQZ_ByteSpan qname, uint32_t value) {
  char digits[32];
  // The cast only reinterprets the 32 bits, so 4000000000 is passed as -294967296; leaving out
  // QZ_INT_SIGNED is what sets this call apart from the signed overload.
  return SetAttr(qname, WideDigits(digits, QZ_IntToText(digits, int32_t(value), 0)).Span());
}

bool CXML_Node::SetAttr(CQZ_ByteSpan qname, float value) {
  char digits[32];
  return SetAttr(qname, WideDigits(digits, QZ_FloatToText(value, digits, 0)).Span());
}

void CXML_Node::RemoveAttr(CQZ_ByteSpan qname) {
  CQZ_ByteSpan prefix, name;
  XML_SplitQualifiedName(qname, prefix, name);
  // The result is dropped, so removing an attribute that is not there is not an error.
  XML_AttrListRemove(m_attributes, prefix, name, GetAllocator());
}

bool CXML_Node::PutPair(int index, CXML_ChildType type, void* pointer) {
  if (!IndexFits(m_children, index)) return false;
  void** units;
  if (index >= CountChildren()) {
    // Past the end: the gap becomes empty slots (zero units).
    if (!m_children.SetSize(2 * (index + 1))) return false;
    // With 2 children and index 4 the array grows to 10 units: units 4 to 7 are the empty slots 2
    // and 3, and the new pair takes 8 and 9. The pointer is fetched after growing because the
    // storage may have moved.
    units = m_children.GetElements() + 2 * index;
  } else {
    // Opens two units in front of the pair at index, so the children from there on move up by one
    // position.
    units = static_cast<void**>(m_children.InsertSpaceAt(2 * index, 2));
    if (!units) return false;
  }
  units[0] = reinterpret_cast<void*>(static_cast<intptr_t>(type));
  units[1] = pointer;
  return true;
}

// The record and its text come from this element's allocator, because DestroyPair later frees both
// with it. Until PutPair succeeds the caller has to free the result.
CXML_TextNode* CXML_Node::MakeText(CQZ_WideSpan text, bool cdata) const {
  QZ_Allocator* allocator = GetAllocator();
  CXML_TextNode* node = xml::New<CXML_TextNode>(allocator);
  if (!node) return nullptr;
  node->cdata = cdata;
  if (!CopyText(node->text, text, allocator)) {
    xml::Delete(node, allocator);
    return nullptr;
  }
  return node;
}

bool CXML_Node::Accepts(const CXML_Node* child) const {
  // Refusing a child that has a parent keeps one owner for each node; with two, the subtree would
  // be freed twice.
  if (!child || child->m_parent || child == this) return false;
  // Only an element with children can hold this one in its subtree.
  if (child->CountChildren() == 0) return true;
  // Example: a root offered to its own grandchild is met on the second step up and refused.
  // Accepting it would close a ring that no longer has a root to free it from.
  for (const CXML_Node* up = m_parent; up; up = up->m_parent)
    if (up == child) return false;
  return true;
}

bool CXML_Node::AddChildElement(CXML_Node* child) {
  return InsertChildElement(CountChildren(), child);
}

bool CXML_Node::InsertChildElement(int index, CXML_Node* child) {
  if (!Accepts(child) || !PutPair(index, XML_CHILD_ELEMENT, child)) return false;
  // The link is set only after the pair is stored, so a refused child keeps its null parent and
  // can still be added elsewhere or deleted by the caller.
  child->m_parent = this;
  return true;
}

bool CXML_Node::AddChildContent(CQZ_WideSpan text, bool cdata) {
  return InsertChildContent(CountChildren(), text, cdata);
}

bool CXML_Node::InsertChildContent(int index, CQZ_WideSpan text, bool cdata) {
  // PutPair makes the same test, but checking here avoids building a text run for an index that
  // cannot be used. PutPair can still fail when the array does not grow, and the new run is then
  // destroyed below.
  if (!IndexFits(m_children, index)) return false;
  CXML_TextNode* node = MakeText(text, cdata);
  if (!node) return false;
  if (PutPair(index, XML_CHILD_TEXT, node)) return true;
  DestroyPair(XML_CHILD_TEXT, node, GetAllocator());
  return false;
}

void CXML_Node::RemoveChild(int index) {
  if (index < 0 || index >= CountChildren()) return;
  const CXML_ChildType type = GetChildType(index);
  void* pointer = PointerAt(index);
  // Type and pointer are read before this call because the later pairs move down over them.
  // Children after index are renumbered by one, so a loop that removes several should run from the
  // end.
  m_children.RemoveAt(2 * index, 2);
  DestroyPair(type, pointer, GetAllocator());
}

bool CXML_Node::AppendAttr(CQZ_ByteSpan prefix, CQZ_ByteSpan name, CQZ_WideSpan value) {
  // No search is made, so items with equal names can stand side by side. Lookups by name find the
  // first, and the later one is reached by index.
  return xml::AppendItem(m_attributes, prefix, name, value, GetAllocator());
}
