// The XML library: the element tree, the reader and the writer.
//
// Classes in this file:
//   CXML_AttrItem     one attribute: prefix, name (UTF-8 bytes), value (UTF-16)
//   CXML_TextNode     a text run, plain or CDATA
//   CXML_Node         an element: parent, prefix, tag, attributes, children
//   IQZ_BufferRead    a source read block by block
//   CXML_DataBufAcc   a caller's memory buffer as one block
//   CXML_DataStmAcc   an IQZ_FileRead read in blocks of at most 32768 bytes
//
// Rules:
// - Names hold the document's bytes (UTF-8); attribute values and text runs
//   are UTF-16. Comparisons of names are byte-exact and case-sensitive.
// - Matching rule of names: (prefix, name) matches an item when the names'
//   bytes are equal and the asked prefix is empty or equal to the item's.
//   The first match in order wins.
// - A child index counts pairs: child i is the type unit 2i and the pointer
//   unit 2i + 1 of the children array (types in CXML_ChildType).
// - A node owns its texts, its attributes and its whole subtree, and makes
//   and frees every record and buffer of it through one allocator, the one
//   given to its constructor (null: CQZ_Object's new / the global manager).
//   A child given to an append or insert must use its new parent's allocator.
//   A root made with an allocator is released by its destructor and that
//   allocator's Free (XML_DeleteNode does both); one made without it by
//   delete.
// - Nothing throws and nothing locks; one thread uses a tree at a time.
//   Queries answer a miss with null, false, 0, -1 or an empty text.
// - Destruction, Clone and the writer walk the tree without recursion, so
//   trees of any depth are safe; the reader builds at most 512 levels.
#ifndef QZ_XML_H
#define QZ_XML_H

#include <cstdint>
#include <cstring>

#include "qz_buffers.h"
#include "qz_containers.h"
#include "qz_memory.h"
#include "qz_streams.h"
#include "qz_texts.h"

class CXML_Node;

// A span over a NUL-terminated text (null: the empty span).
inline CQZ_ByteSpan XML_ByteSpan(const char* s) {
  return CQZ_ByteSpan{s, s ? static_cast<int32_t>(std::strlen(s)) : 0};
}
inline CQZ_WideSpan XML_WideSpan(const wchar_t* s) {
  return CQZ_WideSpan{s, QZ_WideLength(s)};
}

enum CXML_ChildType : intptr_t {
  XML_CHILD_EMPTY = 0,    // an empty slot (left by an insertion past the end)
  XML_CHILD_ELEMENT = 1,  // CXML_Node*
  XML_CHILD_TEXT = 2,     // CXML_TextNode*
};

// The reader's nesting limit; the root counts as level 1.
enum : int32_t { XML_MAX_DEPTH = 512 };

struct CXML_AttrItem {
  CQZ_AllocByteText prefix;
  CQZ_AllocByteText name;
  CQZ_AllocWideText value;
};

class CXML_TextNode : public CQZ_Object {
 public:
  bool cdata = false;  // from, or to be written as, a CDATA section
  CQZ_AllocWideText text;
};

// Splits a qualified name at its first colon: no colon gives an empty prefix
// and the whole span as name; a second colon stays in the name.
void XML_SplitQualifiedName(CQZ_ByteSpan qname, CQZ_ByteSpan& prefix, CQZ_ByteSpan& name);

// The attribute list (a CQZ_UnitArray of CXML_AttrItem, or null). Find: the
// index of the first item matching (prefix, name), or -1. Set: replaces the
// first match's value (its prefix and name stay), else appends a new item; the
// array is made on first use; false when memory cannot be had (the list is as
// it was). Remove: the first match goes; false when none matched.
int XML_AttrListFind(const CQZ_UnitArray* list, CQZ_ByteSpan prefix, CQZ_ByteSpan name);
bool XML_AttrListSet(CQZ_UnitArray*& list, CQZ_ByteSpan prefix, CQZ_ByteSpan name,
                     CQZ_WideSpan value, QZ_Allocator* allocator);
bool XML_AttrListRemove(CQZ_UnitArray* list, CQZ_ByteSpan prefix, CQZ_ByteSpan name,
                        QZ_Allocator* allocator);

// Destroys a tree made by the reader, Clone or the allocator constructor
// form, and gives its record back through the allocator it was made with
// (null: the global manager). Null does nothing.
void XML_DeleteNode(CXML_Node* node);

// The source of the reader: a stream read block by block.
class IQZ_BufferRead : public IQZ_StreamRead {
 public:
  void Release() override = 0;
  bool AtEnd() override = 0;  // no further block can be fetched
  int64_t Tell() override = 0;
  size_t Read(void* buffer, size_t size) override = 0;
  int64_t Seek(int64_t position) override = 0;
  ~IQZ_BufferRead() override {}
  // The next block, or the first one again when restart is set; false when
  // there is none (or it could not be read).
  virtual bool ReadNextBlock(bool restart) = 0;
  virtual const uint8_t* GetBlockBuffer() = 0;
  virtual int64_t GetBlockSize() = 0;
  virtual int64_t GetBlockOffset() = 0;
};

class CXML_DataBufAcc : public IQZ_BufferRead, public CQZ_Object {
 public:
  // data is not copied and must outlive the object.
  CXML_DataBufAcc(const uint8_t* data, int64_t size, QZ_Allocator* allocator)
      : m_allocator(allocator), m_data(data), m_size(size), m_position(0) {}
  // Made through allocator (null: the global manager); null on failure.
  static CXML_DataBufAcc* Create(const uint8_t* data, int64_t size, QZ_Allocator* allocator);

  void Release() override;  // destroys an object made by Create
  bool AtEnd() override { return m_position >= m_size; }
  int64_t Tell() override { return m_position; }
  size_t Read(void*, size_t) override { return 0; }
  int64_t Seek(int64_t position) override;
  bool ReadNextBlock(bool restart) override;
  const uint8_t* GetBlockBuffer() override { return m_data; }
  int64_t GetBlockSize() override { return m_size; }
  int64_t GetBlockOffset() override { return 0; }

 private:
  QZ_Allocator* m_allocator;
  const uint8_t* m_data;
  int64_t m_size;
  int64_t m_position;
};

class CXML_DataStmAcc : public IQZ_BufferRead, public CQZ_Object {
 public:
  enum : int64_t { kBlockSize = 32768 };

  // file stays the caller's: it is neither AddRef'ed nor released.
  CXML_DataStmAcc(IQZ_FileRead* file, QZ_Allocator* allocator)
      : m_allocator(allocator), m_file(file), m_block(nullptr), m_capacity(0),
        m_blockOffset(0), m_blockSize(0) {}
  ~CXML_DataStmAcc() override;  // frees the block buffer
  CXML_DataStmAcc(const CXML_DataStmAcc&) = delete;
  CXML_DataStmAcc& operator=(const CXML_DataStmAcc&) = delete;
  static CXML_DataStmAcc* Create(IQZ_FileRead* file, QZ_Allocator* allocator);

  void Release() override;  // destroys an object made by Create
  bool AtEnd() override;
  int64_t Tell() override { return m_blockOffset + m_blockSize; }
  size_t Read(void*, size_t) override { return 0; }
  int64_t Seek(int64_t) override { return -1; }
  // The buffer grows whenever a block is larger than what it holds; false
  // when memory cannot be had or the file's ReadAt fails.
  bool ReadNextBlock(bool restart) override;
  const uint8_t* GetBlockBuffer() override { return m_block; }
  int64_t GetBlockSize() override { return m_blockSize; }
  int64_t GetBlockOffset() override { return m_blockOffset; }

 private:
  QZ_Allocator* m_allocator;
  IQZ_FileRead* m_file;
  uint8_t* m_block;
  int64_t m_capacity;
  int64_t m_blockOffset;
  int64_t m_blockSize;
};

// True when the buffer, after leading white space, starts with "<", or with
// a UTF-8 or either UTF-16 byte-order mark followed by "<".
bool XML_SniffData(const uint8_t* data, int64_t size);

class CXML_Node : public CQZ_Object {
 public:
  CXML_Node(CQZ_ByteSpan prefix, CQZ_ByteSpan tag, QZ_Allocator* allocator);
  CXML_Node(CQZ_ByteSpan qname, QZ_Allocator* allocator);
  explicit CXML_Node(QZ_Allocator* allocator);
  ~CXML_Node();
  CXML_Node(const CXML_Node&) = delete;
  CXML_Node& operator=(const CXML_Node&) = delete;

  // A node made in memory from allocator (null: CQZ_Object's new); release it
  // with XML_DeleteNode. Null when the record cannot be had.
  static CXML_Node* Create(CQZ_ByteSpan prefix, CQZ_ByteSpan tag, QZ_Allocator* allocator);

  QZ_Allocator* GetAllocator() const { return m_children.GetAllocator(); }
  CXML_Node* GetParent() const { return m_parent; }

  // Frees the names and the attributes (the attribute array goes back to
  // null), then RemoveChildren.
  void Clear();
  void RemoveChildren();
  // A deep copy made entirely with allocator; text runs become plain text
  // (the CDATA flag is not carried over) and empty slots are left out. Null
  // when any part of the copy cannot be made.
  CXML_Node* Clone(QZ_Allocator* allocator) const;

  // Children.
  int CountChildren() const { return m_children.GetSize() / 2; }
  CXML_ChildType GetChildType(int index) const;
  CXML_Node* ChildElementAt(int index) const;
  CQZ_WideText GetContent(int index) const;
  const CQZ_AllocWideText* GetContentRef(int index) const;
  int CountElements(CQZ_ByteSpan prefix, CQZ_ByteSpan tag) const;
  CXML_Node* GetElement(CQZ_ByteSpan prefix, CQZ_ByteSpan tag, int n) const;
  int FindElement(const CXML_Node* child) const;

  // The element itself.
  CQZ_ByteText GetTagName(bool qualified) const;
  void GetTagName(bool qualified, CQZ_AllocByteText& out) const;
  CQZ_ByteText GetNamespace(bool qualified) const;
  void GetNamespace(bool qualified, CQZ_AllocByteText& out) const;
  CQZ_ByteText GetNamespaceURI(CQZ_ByteSpan prefix) const;
  void GetNamespaceURI(CQZ_ByteSpan prefix, CQZ_AllocByteText& out) const;
  CQZ_ByteSpan GetPrefixSpan() const { return m_prefix.AsSpan(); }
  CQZ_ByteSpan GetTagSpan() const { return m_tag.AsSpan(); }

  // Attributes.
  int CountAttrs() const { return m_attributes ? m_attributes->GetSize() : 0; }
  void GetAttrByIndex(int index, CQZ_ByteText& prefix, CQZ_ByteText& name,
                      CQZ_WideText& value) const;
  void GetAttrByIndex(int index, CQZ_AllocByteText& prefix, CQZ_AllocByteText& name,
                      CQZ_AllocWideText& value) const;
  // The item itself, or null outside 0..CountAttrs() - 1.
  const CXML_AttrItem* GetAttrItem(int index) const;
  bool HasAttr(CQZ_ByteSpan qname) const;
  const CQZ_AllocWideText* GetAttrValue(CQZ_ByteSpan prefix, CQZ_ByteSpan name) const;
  const CQZ_AllocWideText* GetAttrValue(CQZ_ByteSpan qname) const;
  bool GetAttrText(CQZ_ByteSpan prefix, CQZ_ByteSpan name, CQZ_WideText& out) const;
  bool GetAttrText(CQZ_ByteSpan qname, CQZ_WideText& out) const;
  bool GetAttrInteger(CQZ_ByteSpan prefix, CQZ_ByteSpan name, int32_t& out) const;
  bool GetAttrInteger(CQZ_ByteSpan qname, int32_t& out) const;
  bool GetAttrFloat(CQZ_ByteSpan prefix, CQZ_ByteSpan name, float& out) const;
  bool GetAttrFloat(CQZ_ByteSpan qname, float& out) const;

  // Edits. The bool results say whether the edit was made.
  bool SetTag(CQZ_ByteSpan prefix, CQZ_ByteSpan tag);
  bool SetTag(CQZ_ByteSpan qname);
  bool SetAttr(CQZ_ByteSpan qname, CQZ_WideSpan value);
  bool SetAttr(CQZ_ByteSpan qname, int32_t value);
  bool SetAttr(CQZ_ByteSpan qname, uint32_t value);
  bool SetAttr(CQZ_ByteSpan qname, float value);
  void RemoveAttr(CQZ_ByteSpan qname);
  // A new item at the end, whatever items match already (used by Clone, so a
  // copy keeps every item of its source).
  bool AppendAttr(CQZ_ByteSpan prefix, CQZ_ByteSpan name, CQZ_WideSpan value);
  // A child is refused (false, and it stays the caller's) when it is null,
  // already has a parent, is this element or one of its ancestors, or when
  // the children array cannot grow. Accepted, the child's parent becomes this
  // element and the tree owns it.
  bool AddChildElement(CXML_Node* child);
  bool AddChildContent(CQZ_WideSpan text, bool cdata);
  // index at or past the end leaves empty slots up to it; a negative index,
  // or one past what the array can hold, inserts nothing.
  bool InsertChildElement(int index, CXML_Node* child);
  bool InsertChildContent(int index, CQZ_WideSpan text, bool cdata);
  // Destroys child number index with its subtree; out of range: nothing.
  void RemoveChild(int index);

  // Reader. The trailing options: keepWhitespace keeps the white space that
  // would be trimmed, outParsedSize (may be null) receives the offset just
  // past the root's end, keepEntities leaves "&..." in text undecoded and
  // rawCapture keeps line breaks and tabs between elements as text. Each
  // returns the root, owned by the caller (release it with XML_DeleteNode),
  // or null.
  static CXML_Node* ParseBuffer(const void* data, int64_t size, bool keepWhitespace = false,
                                int64_t* outParsedSize = nullptr,
                                QZ_Allocator* allocator = nullptr, bool keepEntities = false,
                                bool rawCapture = false);
  static CXML_Node* ParseFile(IQZ_FileRead* file, bool keepWhitespace = false,
                              int64_t* outParsedSize = nullptr,
                              QZ_Allocator* allocator = nullptr, bool keepEntities = false,
                              bool rawCapture = false);
  static CXML_Node* ParseBufferRead(IQZ_BufferRead* source, bool keepWhitespace = false,
                                    int64_t* outParsedSize = nullptr,
                                    QZ_Allocator* allocator = nullptr,
                                    bool keepEntities = false, bool rawCapture = false);

  // Writer: the element as UTF-8 XML. rawText writes text runs unescaped;
  // compact leaves out the line break before every ">" and "/>". The text
  // forms give the empty text (false) when memory ran out; OutputStream is
  // false when the stream is null or refused a write.
  CQZ_ByteText OutputText(bool rawText, bool compact) const;
  bool OutputAllocText(CQZ_AllocByteText& out, bool rawText, bool compact) const;
  bool OutputStream(IQZ_StreamWrite* stream, bool rawText, bool compact) const;

 private:
  friend class CXML_Reader;
  friend class CXML_Writer;

  // Appends or inserts one pair; false when the array cannot grow.
  bool PutPair(int index, CXML_ChildType type, void* pointer);
  CXML_TextNode* MakeText(CQZ_WideSpan text, bool cdata) const;
  bool Accepts(const CXML_Node* child) const;
  void* PointerAt(int index) const { return m_children[2 * index + 1]; }
  // The pairs are taken off this element and destroyed, the subtree walked
  // without recursion.
  static void DestroyPair(CXML_ChildType type, void* pointer, QZ_Allocator* allocator);

  CXML_Node* m_parent;
  CQZ_AllocByteText m_prefix;
  CQZ_AllocByteText m_tag;
  CQZ_UnitArray* m_attributes;
  CQZ_PtrArray m_children;
};

// The writer's escapes (each appends UTF-8 to out through writer's output).
// Text: every unit below 0x20, the quotation mark, "&", the apostrophe, "<"
// and ">" as entities, and a space as "&#x20;" when it is the first or the
// last unit. Attribute values: only the quotation mark, "<" and "&".
class CQZ_Utf8Writer;
void XML_EscapeText(CQZ_WideSpan text, bool raw, CQZ_Utf8Writer& out);
void XML_EscapeAttrValue(CQZ_WideSpan value, CQZ_Utf8Writer& out);
// 256 entries indexed by a unit below 256: bit 7 set when the unit is
// written as an entity, the low bits its index in XML_EntityTextTable.
extern const uint8_t XML_EscapeIndexTable[256];
extern const char* const XML_EntityTextTable[38];
bool XML_NeedsEscape(wchar_t unit);
// The entity text of a unit for which XML_NeedsEscape is true, else null.
const char* XML_EntityText(wchar_t unit);

// Character classes of the reader, indexed by a byte.
enum : uint8_t {
  XML_CLASS_SPACE = 1,
  XML_CLASS_LETTER = 2,
  XML_CLASS_DIGIT = 4,
  XML_CLASS_NAME_START = 8,
  XML_CLASS_NAME_CHAR = 16,
  XML_CLASS_HEX_SHIFT = 5,  // bits 5-6: 1 digit, 2 a-f, 3 A-F
};
extern const uint8_t XML_CharClassTable[256];
inline bool XML_IsSpace(uint8_t b) { return XML_CharClassTable[b] & XML_CLASS_SPACE; }
inline bool XML_IsLetter(uint8_t b) { return XML_CharClassTable[b] & XML_CLASS_LETTER; }
inline bool XML_IsDigit(uint8_t b) { return XML_CharClassTable[b] & XML_CLASS_DIGIT; }
inline bool XML_IsNameStart(uint8_t b) { return XML_CharClassTable[b] & XML_CLASS_NAME_START; }
inline bool XML_IsNameChar(uint8_t b) { return XML_CharClassTable[b] & XML_CLASS_NAME_CHAR; }
inline bool XML_IsHexDigit(uint8_t b) { return (XML_CharClassTable[b] >> XML_CLASS_HEX_SHIFT) & 3; }

#endif  // QZ_XML_H
