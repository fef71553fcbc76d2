// What the tree, the reader and the writer share inside the library.
#ifndef QZ_XML_PRIVATE_H
#define QZ_XML_PRIVATE_H

#include <new>
#include <utility>

#include "qz_memory.h"
#include "qz_xml.h"

namespace xml {

// A T in memory from allocator (null: the global manager, as CQZ_Object's new
// does); null when the memory cannot be had.
template <class T, class... Args>
T* New(QZ_Allocator* allocator, Args&&... args) {
  void* block = QZ_AllocatorAlloc(allocator, sizeof(T));
  return block ? new (block) T(std::forward<Args>(args)...) : nullptr;
}

// Ends an object made by New with the same allocator.
template <class T>
void Delete(T* object, QZ_Allocator* allocator) {
  object->~T();
  QZ_AllocatorFree(allocator, object);
}

// The storage record of a node the reader builds in one block: it sits in
// the block after the node and hands out the room after itself, in 8-byte
// steps, until it is used up. What lies in that room is never freed on its
// own (it goes with the block); every other request, and a resize of a
// block in the room (moved out to a new block), goes to the tree's
// allocator.
struct BlockStore : QZ_Allocator {
  explicit BlockStore(QZ_Allocator* treeAllocator, char* roomEnd);
  static constexpr size_t Round(size_t n) { return (n + 7) & ~size_t(7); }
  // size bytes of the room, exactly as its Alloc takes them; null when the
  // room is used up.
  void* Take(size_t size) {
    const size_t n = Round(size);
    if (size == 0 || n > size_t(end - next)) return nullptr;
    void* block = next;
    next += n;
    return block;
  }
  bool InRoom(const void* p) const {
    return static_cast<const char*>(p) > reinterpret_cast<const char*>(this) &&
           static_cast<const char*>(p) < end;
  }

  QZ_Allocator* tree;
  char* next;  // the first free byte of the room
  char* end;   // the end of the block
};

bool AppendItem(CQZ_UnitArray*& list, CQZ_ByteSpan prefix, CQZ_ByteSpan name, CQZ_WideSpan value,
                QZ_Allocator* allocator);

}  // namespace xml

#endif  // QZ_XML_PRIVATE_H
