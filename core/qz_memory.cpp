// The global memory manager: a thin dispatcher over a system table.
#include "qz_memory.h"

#include <cstdlib>

namespace {

// The runtime-backed table entries ignore the table pointer and flags, and the debug forms also
// drop file and line. A failed malloc comes back as null, and the manager above decides what to do
// about it.
void* CrtAlloc(QZ_SystemMgr*, size_t size, int) { return std::malloc(size); }
void* CrtAllocDebug(QZ_SystemMgr*, size_t size, int, const char*, int) {
  return std::malloc(size);
}
// When realloc fails to grow a block it leaves the old one valid, so after a null result p still
// belongs to the caller.
void* CrtRealloc(QZ_SystemMgr*, void* p, size_t size, int) { return std::realloc(p, size); }
void* CrtReallocDebug(QZ_SystemMgr*, void* p, size_t size, int, const char*, int) {
  return std::realloc(p, size);
}
void CrtFree(QZ_SystemMgr*, void* p, int) { std::free(p); }

// Filled by position, so the entries must keep the order of the struct's fields. The manager's
// hook calls test their entry for null before using it.
QZ_SystemMgr g_defaultSystem = {CrtAlloc, CrtAllocDebug, CrtRealloc, CrtReallocDebug, nullptr,
                                nullptr,  CrtFree,       nullptr,    nullptr,         nullptr};

// The embedded allocator record finds its manager in the word after it.
QZ_MemoryMgr* OwnerOf(QZ_Allocator* a) {
  // Works only on a record in place inside its manager. A record copied elsewhere would yield
  // whatever word happens to follow the copy.
  return *reinterpret_cast<QZ_MemoryMgr**>(reinterpret_cast<char*>(a) + sizeof(QZ_Allocator));
}
// The allocator interface carries no flags, so these adapters pass 0, and a failed request
// therefore reaches the manager's out-of-memory handler.
void* MgrAllocatorAllocDebug(QZ_Allocator* a, size_t size, const char* file, int line) {
  return OwnerOf(a)->AllocDebug(size, 0, file, line);
}
void* MgrAllocatorAlloc(QZ_Allocator* a, size_t size) { return OwnerOf(a)->Alloc(size, 0); }
void* MgrAllocatorReallocDebug(QZ_Allocator* a, void* p, size_t size, const char* file, int line) {
  return OwnerOf(a)->ReallocDebug(p, size, 0, file, line);
}
void* MgrAllocatorRealloc(QZ_Allocator* a, void* p, size_t size) {
  return OwnerOf(a)->Realloc(p, size, 0);
}
void MgrAllocatorFree(QZ_Allocator* a, void* p) { OwnerOf(a)->Free(p, 0); }

constexpr QZ_Allocator kMgrAllocator = {MgrAllocatorAllocDebug, MgrAllocatorAlloc,
                                        MgrAllocatorReallocDebug, MgrAllocatorRealloc,
                                        MgrAllocatorFree};

// Sets the fields by assignment because m may be raw memory on which no constructor has run. The
// owner must be m's own address: a bytewise copy of a manager would keep sending its allocator
// calls to the original.
void InitManager(QZ_MemoryMgr* m, int32_t kind, QZ_SystemMgr* system, bool freeOnDestroy) {
  m->kind = kind;
  m->system = system;
  m->extender = nullptr;
  m->oomHandler = nullptr;
  m->oomUser = nullptr;
  m->allocator = kMgrAllocator;
  m->owner = m;
  m->threadRegistry = nullptr;
  m->freeOnDestroy = freeOnDestroy;
}

// Constant-initialised (no constructor runs), so it is ready before any
// static initializer of another module allocates.
QZ_MemoryMgr g_defaultMgr = {QZMGR_KIND_DEFAULT, &g_defaultSystem, nullptr, nullptr, nullptr,
                             kMgrAllocator,      &g_defaultMgr,    nullptr, false};
QZ_MemoryMgr* g_mgr = &g_defaultMgr;
// While this is null, destroying a small-block manager does nothing beyond the system hook.
void (*g_smallBlockShutdown)(QZ_MemoryMgr*) = nullptr;

// OwnerOf computes the owner's address from the record's size, so a field or padding slipped in
// between must stop the build.
static_assert(offsetof(QZ_MemoryMgr, owner) == offsetof(QZ_MemoryMgr, allocator) +
                                                    sizeof(QZ_Allocator),
              "the allocator record's state must follow it");

}  // namespace

// The extender sees the result even when it is null, and before the out-of-memory handler runs.
// The handler's return value is not used and the request is not retried, so the caller still gets
// null. QZMEM_NONFATAL skips the handler.
void* QZ_MemoryMgr::Alloc(size_t size, int flags) noexcept {
  void* r = system->Alloc(system, size, flags);
  if (extender && extender->OnAlloc) extender->OnAlloc(this, r, size, flags);
  if (!r && !(flags & QZMEM_NONFATAL)) OutOfMemory();
  return r;
}

void* QZ_MemoryMgr::AllocDebug(size_t size, int flags, const char* file, int line) noexcept {
  void* r = system->AllocDebug(system, size, flags, file, line);
  // Debug calls have their own extender entry: an extender that sets only OnAlloc is not told of
  // them.
  if (extender && extender->OnAllocDebug) extender->OnAllocDebug(this, r, size, flags, file, line);
  if (!r && !(flags & QZMEM_NONFATAL)) OutOfMemory();
  return r;
}

void* QZ_MemoryMgr::Realloc(void* p, size_t size, int flags) noexcept {
  void* r = system->Realloc(system, p, size, flags);
  // The extender gets both addresses because the block may have moved. By then p may already be
  // released, so it serves only as a key, not as memory to read.
  if (extender && extender->OnRealloc) extender->OnRealloc(this, p, r, size, flags);
  if (!r && !(flags & QZMEM_NONFATAL)) OutOfMemory();
  return r;
}

void* QZ_MemoryMgr::ReallocDebug(void* p, size_t size, int flags, const char* file,
                                 int line) noexcept {
  void* r = system->ReallocDebug(system, p, size, flags, file, line);
  if (extender && extender->OnReallocDebug)
    extender->OnReallocDebug(this, p, r, size, flags, file, line);
  if (!r && !(flags & QZMEM_NONFATAL)) OutOfMemory();
  return r;
}

void QZ_MemoryMgr::Free(void* p, int flags) noexcept {
  if (!p) return;
  // Reported before the release, while the block's contents can still be read.
  if (extender && extender->OnFree) extender->OnFree(this, p, flags);
  system->Free(system, p, flags);
}

int QZ_MemoryMgr::OutOfMemory() noexcept { return oomHandler ? oomHandler(this, oomUser) : 0; }

// A missing hook gives 0, which a caller cannot tell from a hook that returned 0.
intptr_t QZ_MemoryMgr::CallSystemHook1(intptr_t a, intptr_t b, intptr_t c) noexcept {
  return system->Hook1 ? system->Hook1(system, a, b, c) : 0;
}

intptr_t QZ_MemoryMgr::CallSystemHook2(intptr_t a, intptr_t b, intptr_t c) noexcept {
  return system->Hook2 ? system->Hook2(system, a, b, c) : 0;
}

intptr_t QZ_MemoryMgr::CallExtenderHook(intptr_t a, intptr_t b, intptr_t c) noexcept {
  return extender && extender->Hook ? extender->Hook(this, a, b, c) : 0;
}

void QZ_MemoryMgr::SetOOMHandler(QZ_OOMHandler handler, void* user) noexcept {
  oomHandler = handler;
  oomUser = user;
}

// Only the pointer is kept, and destroying the manager does not free it, so ext must outlive its
// use here. Null detaches the current extender.
void QZ_MemoryMgr::SetExtender(QZ_MgrExtender* ext) noexcept { extender = ext; }

// Function forms of the methods; m must not be null.
void* QZMgr_Alloc(QZ_MemoryMgr* m, size_t size, int flags) noexcept {
  return m->Alloc(size, flags);
}
void* QZMgr_AllocDebug(QZ_MemoryMgr* m, size_t size, int flags, const char* file,
                       int line) noexcept {
  return m->AllocDebug(size, flags, file, line);
}
void* QZMgr_Realloc(QZ_MemoryMgr* m, void* p, size_t size, int flags) noexcept {
  return m->Realloc(p, size, flags);
}
void* QZMgr_ReallocDebug(QZ_MemoryMgr* m, void* p, size_t size, int flags, const char* file,
                         int line) noexcept {
  return m->ReallocDebug(p, size, flags, file, line);
}
void QZMgr_Free(QZ_MemoryMgr* m, void* p, int flags) noexcept { m->Free(p, flags); }
int QZMgr_OutOfMemory(QZ_MemoryMgr* m) noexcept { return m->OutOfMemory(); }
intptr_t QZMgr_CallSystemHook1(QZ_MemoryMgr* m, intptr_t a, intptr_t b, intptr_t c) noexcept {
  return m->CallSystemHook1(a, b, c);
}
intptr_t QZMgr_CallSystemHook2(QZ_MemoryMgr* m, intptr_t a, intptr_t b, intptr_t c) noexcept {
  return m->CallSystemHook2(a, b, c);
}
intptr_t QZMgr_CallExtenderHook(QZ_MemoryMgr* m, intptr_t a, intptr_t b, intptr_t c) noexcept {
  return m->CallExtenderHook(a, b, c);
}
void QZMgr_SetOOMHandler(QZ_MemoryMgr* m, QZ_OOMHandler handler, void* user) noexcept {
  m->SetOOMHandler(handler, user);
}
void QZMgr_SetExtender(QZ_MemoryMgr* m, QZ_MgrExtender* ext) noexcept { m->SetExtender(ext); }

QZ_MemoryMgr* QZMem_GetMgr() noexcept { return g_mgr; }
// The QZMem_ functions look up the current manager on each call, so a block allocated before a
// switch would be freed through the new manager. Switch only when no such blocks remain or both
// managers can free them. The argument must not be null; QZMem_ResetMgr restores the default.
void QZMem_SetMgr(QZ_MemoryMgr* mgr) noexcept { g_mgr = mgr; }
void QZMem_ResetMgr() noexcept { g_mgr = &g_defaultMgr; }
// The record stays bound to the manager that is current now, even after a later QZMem_SetMgr.
QZ_Allocator* QZ_GetDefaultAllocator() noexcept { return &QZMem_GetMgr()->allocator; }

bool QZMem_CheckSize(size_t count, size_t unitSize, int flags) noexcept {
  // An empty request is refused without calling the out-of-memory handler.
  if (count == 0 || unitSize == 0) return false;
  // Divides rather than multiplies, so the test itself cannot overflow. With unitSize 16 the
  // largest count accepted is 576460752303423487; one more would make 2^63 bytes, above INT64_MAX.
  if (count > static_cast<size_t>(INT64_MAX) / unitSize) {
    if (!(flags & QZMEM_NONFATAL)) QZMem_GetMgr()->OutOfMemory();
    return false;
  }
  return true;
}

void* QZMem_Alloc(size_t count, size_t unitSize, int flags) noexcept {
  if (!QZMem_CheckSize(count, unitSize, flags)) return nullptr;
  return QZMem_GetMgr()->Alloc(count * unitSize, flags);
}

void* QZMem_AllocDebug(size_t count, size_t unitSize, int flags, const char* file,
                       int line) noexcept {
  if (!QZMem_CheckSize(count, unitSize, flags)) return nullptr;
  return QZMem_GetMgr()->AllocDebug(count * unitSize, flags, file, line);
}

void* QZMem_Realloc(void* p, size_t count, size_t unitSize, int flags) noexcept {
  if (!p) return QZMem_Alloc(count, unitSize, flags);
  // A refused size, a zero count included, returns null and leaves p allocated, so this call
  // cannot be used to free.
  if (!QZMem_CheckSize(count, unitSize, flags)) return nullptr;
  return QZMem_GetMgr()->Realloc(p, count * unitSize, flags);
}

void* QZMem_ReallocDebug(void* p, size_t count, size_t unitSize, int flags, const char* file,
                         int line) noexcept {
  if (!p) return QZMem_AllocDebug(count, unitSize, flags, file, line);
  if (!QZMem_CheckSize(count, unitSize, flags)) return nullptr;
  return QZMem_GetMgr()->ReallocDebug(p, count * unitSize, flags, file, line);
}

// The byte forms skip QZMem_CheckSize, so a size of 0 goes on to the manager.
void* QZMem_AllocBytes(size_t size, int flags) noexcept {
  return QZMem_GetMgr()->Alloc(size, flags);
}

void* QZMem_AllocBytesDebug(size_t size, int flags, const char* file, int line) noexcept {
  return QZMem_GetMgr()->AllocDebug(size, flags, file, line);
}

void* QZMem_ReallocBytes(void* p, size_t size, int flags) noexcept {
  // A null p becomes a plain allocation, so the extender hears of it through OnAlloc and not
  // OnRealloc.
  if (!p) return QZMem_AllocBytes(size, flags);
  return QZMem_GetMgr()->Realloc(p, size, flags);
}

void* QZMem_ReallocBytesDebug(void* p, size_t size, int flags, const char* file,
                              int line) noexcept {
  if (!p) return QZMem_AllocBytesDebug(size, flags, file, line);
  return QZMem_GetMgr()->ReallocDebug(p, size, flags, file, line);
}

void QZMem_Free(void* p, int flags) noexcept { QZMem_GetMgr()->Free(p, flags); }

// The record is allocated from the very system it will manage, and freeOnDestroy is set so that
// QZ_DestroyMemoryMgr returns it there. Failure gives null with no handler called, as no manager
// exists yet.
QZ_MemoryMgr* QZ_CreateMemoryMgr(QZ_SystemMgr* system) noexcept {
  if (!system) return nullptr;
  void* block = system->Alloc(system, sizeof(QZ_MemoryMgr), 0);
  if (!block) return nullptr;
  QZ_MemoryMgr* m = static_cast<QZ_MemoryMgr*>(block);
  InitManager(m, QZMGR_KIND_CREATED, system, true);
  return m;
}

// The system's Hook2 runs first, while the record is still intact. A small-block manager is then
// left entirely to the registered callback, whatever freeOnDestroy says. The current-manager
// pointer is not touched, so install another manager before destroying the one in use.
void QZ_DestroyMemoryMgr(QZ_MemoryMgr* m) noexcept {
  if (!m) return;
  QZ_SystemMgr* system = m->system;
  if (system->Hook2) system->Hook2(system, 0, 0, 0);
  if (m->kind == QZMGR_KIND_SMALL_BLOCK) {
    if (g_smallBlockShutdown) g_smallBlockShutdown(m);
  } else if (m->freeOnDestroy) {
    system->Free(system, m, 0);
  }
}

void QZ_SetSmallBlockShutdown(void (*shutdown)(QZ_MemoryMgr*)) noexcept {
  g_smallBlockShutdown = shutdown;
}

// For a record in storage the caller owns: freeOnDestroy is false, so destruction does not hand
// that storage to the system.
void QZ_InitMemoryMgrRecord(QZ_MemoryMgr* m, int32_t kind, QZ_SystemMgr* system) noexcept {
  if (m) InitManager(m, kind, system, false);
}

void* QZ_AllocatorAlloc(QZ_Allocator* a, size_t size) noexcept {
  return a ? a->Alloc(a, size) : QZMem_GetMgr()->Alloc(size, 0);
}

void* QZ_AllocatorAllocDebug(QZ_Allocator* a, size_t size, const char* file, int line) noexcept {
  return a ? a->AllocDebug(a, size, file, line) : QZMem_GetMgr()->AllocDebug(size, 0, file, line);
}

void* QZ_AllocatorRealloc(QZ_Allocator* a, void* p, size_t size) noexcept {
  // A given allocator receives a null p unchanged; only the default path turns it into an
  // allocation.
  if (a) return a->Realloc(a, p, size);
  return QZMem_ReallocBytes(p, size, 0);
}

void QZ_AllocatorFree(QZ_Allocator* a, void* p) noexcept {
  if (!p) return;
  if (a)
    a->Free(a, p);
  else
    QZMem_GetMgr()->Free(p, 0);
}

// ---- CQZ_Object ----

namespace {

// Keeps the object 16-byte aligned, as the heap's own blocks are.
constexpr size_t kHeaderSize = 16;

// The block's first word keeps the allocator and the object starts 16 bytes in: a block at 0x1000
// gives an object at 0x1010. A null block stays null, so the new expression yields null.
void* WithHeader(void* block, QZ_Allocator* allocator) {
  if (!block) return nullptr;
  *static_cast<QZ_Allocator**>(block) = allocator;
  return static_cast<char*>(block) + kHeaderSize;
}

void* HeaderOf(void* object) { return static_cast<char*>(object) - kHeaderSize; }

}  // namespace

// Being noexcept, a null result makes the new expression give null without running the
// constructor. No header is written, so such objects must not go to FreeWithStoredAllocator.
void* CQZ_Object::operator new(size_t size) noexcept { return QZMem_GetMgr()->Alloc(size, 0); }

void* CQZ_Object::operator new(size_t size, const char* file, int line) noexcept {
  return QZMem_GetMgr()->AllocDebug(size, 0, file, line);
}

void* CQZ_Object::operator new(size_t size, QZ_Allocator* allocator) noexcept {
  // Without this test the sum could wrap: a size of SIZE_MAX - 7 plus 16 would request just 8
  // bytes.
  if (size > SIZE_MAX - kHeaderSize) return nullptr;
  return WithHeader(QZ_AllocatorAlloc(allocator, size + kHeaderSize), allocator);
}

void* CQZ_Object::operator new(size_t size, QZ_Allocator* allocator, const char* file,
                               int line) noexcept {
  if (size > SIZE_MAX - kHeaderSize) return nullptr;
  return WithHeader(QZ_AllocatorAllocDebug(allocator, size + kHeaderSize, file, line), allocator);
}

void* CQZ_Object::operator new[](size_t size) noexcept { return QZMem_GetMgr()->Alloc(size, 0); }

void* CQZ_Object::operator new[](size_t size, const char* file, int line) noexcept {
  return QZMem_GetMgr()->AllocDebug(size, 0, file, line);
}

// Frees p itself, with no step back over a header, so objects made with an allocator must be
// released through FreeWithStoredAllocator instead.
void CQZ_Object::operator delete(void* p) noexcept { QZMem_GetMgr()->Free(p, 0); }

void CQZ_Object::operator delete(void* p, const char*, int) noexcept {
  QZMem_GetMgr()->Free(p, 0);
}

// The language calls this form when a constructor throws after the matching new; the allocator is
// the one given to that new.
void CQZ_Object::operator delete(void* p, QZ_Allocator* allocator) noexcept {
  if (p) QZ_AllocatorFree(allocator, HeaderOf(p));
}

void CQZ_Object::operator delete(void* p, QZ_Allocator* allocator, const char*, int) noexcept {
  if (p) QZ_AllocatorFree(allocator, HeaderOf(p));
}

void CQZ_Object::operator delete[](void* p) noexcept { QZMem_GetMgr()->Free(p, 0); }

void CQZ_Object::operator delete[](void* p, const char*, int) noexcept {
  QZMem_GetMgr()->Free(p, 0);
}

// Valid only for objects made by the allocator forms of new, since it reads the word 16 bytes
// before the object. A stored null stands for the manager current at the time of freeing.
QZ_Allocator* CQZ_Object::GetStoredAllocator(const void* object) noexcept {
  if (!object) return nullptr;
  return *reinterpret_cast<QZ_Allocator* const*>(static_cast<const char*>(object) - kHeaderSize);
}

// Releases memory only; the caller must have run the destructor already.
void CQZ_Object::FreeWithStoredAllocator(void* object) noexcept {
  if (!object) return;
  QZ_AllocatorFree(GetStoredAllocator(object), HeaderOf(object));
}
