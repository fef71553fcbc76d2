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

bool AppendItem(CQZ_UnitArray*& list, CQZ_ByteSpan prefix, CQZ_ByteSpan name, CQZ_WideSpan value,
                QZ_Allocator* allocator);

}  // namespace xml

#endif  // QZ_XML_PRIVATE_H
