// The core library's memory manager, the allocator interface record and the
// allocation base class of library objects.
//
// Classes in this file:
//   QZ_SystemMgr    table of system callbacks a manager dispatches to
//   QZ_MgrExtender  optional observer told about every request
//   QZ_Allocator    allocator interface record taken by buffers, streams, XML
//   QZ_MemoryMgr    the manager: dispatcher, observer, out-of-memory handler
//   CQZ_Object      base class whose operator new/delete use the manager
//
// Invariants:
// - Every library allocation goes through the manager the global pointer
//   designates (QZMem_GetMgr); that pointer is never null. It starts at a
//   static default manager over the C runtime heap, which is never destroyed.
// - Nothing here throws. A failed request returns null; the out-of-memory
//   handler (none by default) is told unless flags bit 0 is set.
// - A null QZ_Allocator* always means the global manager.
// - The manager takes no lock: the system table is responsible for thread
//   safety. The global pointer is replaced only while no other thread allocates.
#ifndef QZ_MEMORY_H
#define QZ_MEMORY_H

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

struct QZ_MemoryMgr;

// Flags bit 0: the request is non-fatal; its failure does not call the
// out-of-memory handler. Other bits go to the system callbacks unchanged.
enum : int { QZMEM_NONFATAL = 1 };

// The system table. Every callback receives the table itself first.
struct QZ_SystemMgr {
  void* (*Alloc)(QZ_SystemMgr* table, size_t size, int flags);
  void* (*AllocDebug)(QZ_SystemMgr* table, size_t size, int flags, const char* file, int line);
  // On failure the old block is left as it was.
  void* (*Realloc)(QZ_SystemMgr* table, void* p, size_t size, int flags);
  void* (*ReallocDebug)(QZ_SystemMgr* table, void* p, size_t size, int flags, const char* file,
                        int line);
  void (*Reserved1)();  // never called; null in every table of the library
  void (*Reserved2)();
  void (*Free)(QZ_SystemMgr* table, void* p, int flags);
  intptr_t (*Hook1)(QZ_SystemMgr* table, intptr_t a, intptr_t b, intptr_t c);  // optional
  // Optional; also called when a manager over this table is destroyed.
  intptr_t (*Hook2)(QZ_SystemMgr* table, intptr_t a, intptr_t b, intptr_t c);
  void* user;
};

// The observer table. Every callback receives the manager first; a null slot
// is skipped.
struct QZ_MgrExtender {
  void (*OnAlloc)(QZ_MemoryMgr* mgr, void* result, size_t size, int flags);
  void (*OnAllocDebug)(QZ_MemoryMgr* mgr, void* result, size_t size, int flags, const char* file,
                       int line);
  void (*OnRealloc)(QZ_MemoryMgr* mgr, void* old, void* result, size_t size, int flags);
  void (*OnReallocDebug)(QZ_MemoryMgr* mgr, void* old, void* result, size_t size, int flags,
                         const char* file, int line);
  void (*OnFree)(QZ_MemoryMgr* mgr, void* p, int flags);  // before a non-null block is freed
  intptr_t (*Hook)(QZ_MemoryMgr* mgr, intptr_t a, intptr_t b, intptr_t c);
};

// The allocator interface record. Every callback receives the record first;
// an implementation keeps its own state after the five callbacks.
struct QZ_Allocator {
  void* (*AllocDebug)(QZ_Allocator* self, size_t size, const char* file, int line);
  void* (*Alloc)(QZ_Allocator* self, size_t size);
  void* (*ReallocDebug)(QZ_Allocator* self, void* p, size_t size, const char* file, int line);
  void* (*Realloc)(QZ_Allocator* self, void* p, size_t size);
  void (*Free)(QZ_Allocator* self, void* p);
};

typedef int (*QZ_OOMHandler)(QZ_MemoryMgr* mgr, void* user);

enum : int32_t {
  QZMGR_KIND_DEFAULT = 0,      // the static default manager
  QZMGR_KIND_SMALL_BLOCK = 1,  // the small-block manager
  QZMGR_KIND_CREATED = 2,      // made by QZ_CreateMemoryMgr
};

struct QZ_MemoryMgr {
  int32_t kind;
  QZ_SystemMgr* system;  // never null
  QZ_MgrExtender* extender;
  QZ_OOMHandler oomHandler;
  void* oomUser;
  // The manager as an allocator record: each callback forwards to owner with
  // flags 0. owner must directly follow allocator (it is the record's state).
  QZ_Allocator allocator;
  QZ_MemoryMgr* owner;
  void* threadRegistry;  // owned by the per-thread context registry
  bool freeOnDestroy;

  void* Alloc(size_t size, int flags) noexcept;
  void* AllocDebug(size_t size, int flags, const char* file, int line) noexcept;
  void* Realloc(void* p, size_t size, int flags) noexcept;
  void* ReallocDebug(void* p, size_t size, int flags, const char* file, int line) noexcept;
  void Free(void* p, int flags) noexcept;
  int OutOfMemory() noexcept;
  intptr_t CallSystemHook1(intptr_t a, intptr_t b, intptr_t c) noexcept;
  intptr_t CallSystemHook2(intptr_t a, intptr_t b, intptr_t c) noexcept;
  intptr_t CallExtenderHook(intptr_t a, intptr_t b, intptr_t c) noexcept;
  void SetOOMHandler(QZ_OOMHandler handler, void* user) noexcept;
  void SetExtender(QZ_MgrExtender* ext) noexcept;
};

// The manager operations as free functions, manager first.
void* QZMgr_Alloc(QZ_MemoryMgr* mgr, size_t size, int flags) noexcept;
void* QZMgr_AllocDebug(QZ_MemoryMgr* mgr, size_t size, int flags, const char* file,
                       int line) noexcept;
void* QZMgr_Realloc(QZ_MemoryMgr* mgr, void* p, size_t size, int flags) noexcept;
void* QZMgr_ReallocDebug(QZ_MemoryMgr* mgr, void* p, size_t size, int flags, const char* file,
                         int line) noexcept;
void QZMgr_Free(QZ_MemoryMgr* mgr, void* p, int flags) noexcept;
int QZMgr_OutOfMemory(QZ_MemoryMgr* mgr) noexcept;
intptr_t QZMgr_CallSystemHook1(QZ_MemoryMgr* mgr, intptr_t a, intptr_t b, intptr_t c) noexcept;
intptr_t QZMgr_CallSystemHook2(QZ_MemoryMgr* mgr, intptr_t a, intptr_t b, intptr_t c) noexcept;
intptr_t QZMgr_CallExtenderHook(QZ_MemoryMgr* mgr, intptr_t a, intptr_t b, intptr_t c) noexcept;
void QZMgr_SetOOMHandler(QZ_MemoryMgr* mgr, QZ_OOMHandler handler, void* user) noexcept;
void QZMgr_SetExtender(QZ_MemoryMgr* mgr, QZ_MgrExtender* ext) noexcept;

// Global functions: they act on the manager installed at the moment of the
// call. The count/unit forms check that count * unitSize fits in int64.
void* QZMem_Alloc(size_t count, size_t unitSize, int flags) noexcept;
void* QZMem_AllocDebug(size_t count, size_t unitSize, int flags, const char* file,
                       int line) noexcept;
// Null p allocates. On failure p is untouched and still owned by the caller.
void* QZMem_Realloc(void* p, size_t count, size_t unitSize, int flags) noexcept;
void* QZMem_ReallocDebug(void* p, size_t count, size_t unitSize, int flags, const char* file,
                         int line) noexcept;
void* QZMem_AllocBytes(size_t size, int flags) noexcept;
void* QZMem_AllocBytesDebug(size_t size, int flags, const char* file, int line) noexcept;
void* QZMem_ReallocBytes(void* p, size_t size, int flags) noexcept;
void* QZMem_ReallocBytesDebug(void* p, size_t size, int flags, const char* file,
                              int line) noexcept;
void QZMem_Free(void* p, int flags) noexcept;  // null: nothing
// False for a zero count or unit (quietly) and for a product above 2^63 - 1
// (loudly: the out-of-memory handler runs unless flags bit 0 is set).
bool QZMem_CheckSize(size_t count, size_t unitSize, int flags) noexcept;
QZ_MemoryMgr* QZMem_GetMgr() noexcept;
void QZMem_SetMgr(QZ_MemoryMgr* mgr) noexcept;  // mgr must not be null
void QZMem_ResetMgr() noexcept;
QZ_Allocator* QZ_GetDefaultAllocator() noexcept;

// A manager of kind 2 over the table (its record allocated through the table);
// not installed. Null for a null table or a failed allocation.
QZ_MemoryMgr* QZ_CreateMemoryMgr(QZ_SystemMgr* system) noexcept;
// Calls the table's Hook2, then shuts a small-block manager down or frees a
// created manager's record through its own table. The global pointer is not
// touched: reset it first when destroying the installed manager.
void QZ_DestroyMemoryMgr(QZ_MemoryMgr* mgr) noexcept;
// The small-block allocator registers how a kind 1 manager is shut down.
void QZ_SetSmallBlockShutdown(void (*shutdown)(QZ_MemoryMgr* mgr)) noexcept;
// Fills a manager record that lives elsewhere (a static one): the kind, the
// table, no extender, no handler, its allocator record; freeOnDestroy false.
void QZ_InitMemoryMgrRecord(QZ_MemoryMgr* mgr, int32_t kind, QZ_SystemMgr* system) noexcept;

// Allocation through an allocator record, or the global manager when it is null.
void* QZ_AllocatorAlloc(QZ_Allocator* allocator, size_t size) noexcept;
void* QZ_AllocatorAllocDebug(QZ_Allocator* allocator, size_t size, const char* file,
                             int line) noexcept;
void* QZ_AllocatorRealloc(QZ_Allocator* allocator, void* p, size_t size) noexcept;
void QZ_AllocatorFree(QZ_Allocator* allocator, void* p) noexcept;

// Base class of library objects: no data, no virtual operations, only
// allocation functions. Each returns null on failure without throwing, so a
// new-expression yields null and runs no constructor.
//
// The plain forms allocate exactly the object from the global manager, so a
// block from them may also be given back with QZMem_Free.
// The allocator forms put a hidden 16-byte header in front of the object that
// holds the allocator (null = global manager); the object's own first word
// stays free (it is the vtable pointer of a polymorphic class). Such an object
// is released with QZ_DestroyWithStoredAllocator (or its memory with
// FreeWithStoredAllocator), never with a plain delete.
class CQZ_Object {
 public:
  static void* operator new(size_t size) noexcept;
  static void* operator new(size_t size, const char* file, int line) noexcept;
  static void* operator new(size_t size, QZ_Allocator* allocator) noexcept;
  static void* operator new(size_t size, QZ_Allocator* allocator, const char* file,
                            int line) noexcept;
  static void* operator new(size_t, void* where) noexcept { return where; }
  static void* operator new[](size_t size) noexcept;
  static void* operator new[](size_t size, const char* file, int line) noexcept;

  static void operator delete(void* p) noexcept;
  static void operator delete(void* p, const char* file, int line) noexcept;
  static void operator delete(void* p, QZ_Allocator* allocator) noexcept;
  static void operator delete(void* p, QZ_Allocator* allocator, const char* file,
                              int line) noexcept;
  static void operator delete(void*, void*) noexcept {}
  static void operator delete[](void* p) noexcept;
  static void operator delete[](void* p, const char* file, int line) noexcept;

  // For objects made by the allocator forms: the allocator kept in the
  // hidden header, and the release of the block through it.
  static QZ_Allocator* GetStoredAllocator(const void* object) noexcept;
  static void FreeWithStoredAllocator(void* object) noexcept;
};

// Destroys an object made by one of CQZ_Object's allocator forms and gives its
// memory back through the allocator it was made with. Null does nothing.
template <class T>
void QZ_DestroyWithStoredAllocator(T* object) noexcept {
  if (!object) return;
  void* block;
  if constexpr (std::is_polymorphic<T>::value)
    block = dynamic_cast<void*>(object);  // the most derived object's start
  else
    block = object;
  object->~T();
  CQZ_Object::FreeWithStoredAllocator(block);
}

#endif  // QZ_MEMORY_H
