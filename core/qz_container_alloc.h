// Internal to the container sources: storage through a container's
// allocator record, or through the global manager when it has none.
#ifndef QZ_CONTAINER_ALLOC_H
#define QZ_CONTAINER_ALLOC_H

#include <cstddef>

#include "qz_memory.h"

namespace qz_containers {

inline void* Alloc(QZ_Allocator* a, size_t bytes) {
  return a ? a->Alloc(a, bytes) : QZMem_Alloc(bytes, 1, 0);
}

// p must not be null. On failure p stays valid and unchanged.
inline void* Realloc(QZ_Allocator* a, void* p, size_t bytes) {
  return a ? a->Realloc(a, p, bytes) : QZMem_Realloc(p, bytes, 1, 0);
}

inline void Free(QZ_Allocator* a, void* p) {
  if (!p) return;
  if (a)
    a->Free(a, p);
  else
    QZMem_Free(p, 0);
}

}  // namespace qz_containers

#endif  // QZ_CONTAINER_ALLOC_H
