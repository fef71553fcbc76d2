// The small-block allocator and its kind 1 manager; the arena allocator.
#include "qz_smallblock.h"

#include <cstdlib>
#include <cstring>

#include "qz_platform.h"

namespace {

// Serves requests of 1 to 1024 bytes from 4 KB pages cut out of 256 KB chunks, and passes the rest
// to the C runtime heap. Alloc pops a block from the first page listed for its size class, taking
// a page from the chunk with the fewest free pages when that list is empty; Free finds the page by
// masking the address and hands an emptied page back to its chunk. The manager's callbacks reach
// one shared allocator under its lock. A separate arena at the end carves blocks from large chunks
// and frees them together.
void* DefaultReserve(void* context, size_t size) { return QZ_VirtualAlloc(context, size); }
void DefaultRelease(void* context, void* address, size_t) { QZ_VirtualFree(context, address); }

QZ_PageProvider g_pageProvider = {nullptr, DefaultReserve, DefaultRelease};

// The process-wide size-class lists: circular, each with a sentinel page
// header that is never a real page.
QZ_SmallBlockPage g_classLists[QZSB_CLASS_COUNT];

QZ_SmallBlockSystem g_system;
QZ_MemoryMgr g_manager;
bool g_created = false;

void* CrtAlloc(size_t size) { return std::malloc(size); }
void CrtFree(void* p) { std::free(p); }
void* CrtRealloc(void* p, size_t size) { return std::realloc(p, size); }

// Inverse of the class computation in TakeBlock: class 0 holds 16-byte blocks and class 63 holds
// 1024-byte blocks.
uint32_t BlockSize(uint32_t sizeClass) { return (sizeClass + 1) * 16; }

// An empty list is a sentinel linked to itself, so this must run before ListEmpty or PushFront;
// zeroed sentinels would look non-empty and yield a null page.
void ResetClassLists() {
  for (QZ_SmallBlockPage& sentinel : g_classLists) sentinel.next = sentinel.prev = &sentinel;
}

bool ListEmpty(uint32_t sizeClass) {
  return g_classLists[sizeClass].next == &g_classLists[sizeClass];
}

// Needs no class argument because the sentinel makes every neighbour a real node. Clearing both
// links leaves next free for the chunk's recycled list.
void Unlink(QZ_SmallBlockPage* page) {
  page->prev->next = page->next;
  page->next->prev = page->prev;
  page->next = page->prev = nullptr;
}

void PushFront(uint32_t sizeClass, QZ_SmallBlockPage* page) {
  QZ_SmallBlockPage* sentinel = &g_classLists[sizeClass];
  page->next = sentinel->next;
  page->prev = sentinel;
  sentinel->next->prev = page;
  sentinel->next = page;
}

// Takes the head of a listed page's free list; when the list runs dry the
// next never-used block takes its place, or the full page leaves its list.
void* PopBlock(QZ_SmallBlockPage* page) {
  void* block = page->freeList;
  page->freeList = *static_cast<void**>(block);
  ++page->used;
  if (!page->freeList) {
    // A page is carved lazily, one block per pop. With 1024-byte blocks the offsets are 48, 1072
    // and 2096; the next, 3120, exceeds the limit of 3072, so the page holds three blocks.
    if (page->bumpOffset <= page->bumpLimit) {
      void* fresh = reinterpret_cast<char*>(page) + page->bumpOffset;
      *static_cast<void**>(fresh) = nullptr;
      page->freeList = fresh;
      page->bumpOffset += BlockSize(page->sizeClass);
    } else {
      Unlink(page);
    }
  }
  return block;
}

// chunkList helpers: the list is doubly linked through next/prev, null-ended.
void ListRemove(QZ_SmallBlockChunk** head, QZ_SmallBlockChunk* c) {
  if (c->prev) c->prev->next = c->next; else *head = c->next;
  if (c->next) c->next->prev = c->prev;
  c->next = c->prev = nullptr;
}

void ListInsertAfter(QZ_SmallBlockChunk* where, QZ_SmallBlockChunk* c) {
  c->prev = where;
  c->next = where->next;
  if (where->next) where->next->prev = c;
  where->next = c;
}

// --- The locked system table of the kind 1 manager.
QZ_SmallBlockSystem* SystemOf(QZ_SystemMgr* table) {
  return static_cast<QZ_SmallBlockSystem*>(table->user);
}

// The allocator's methods take no lock themselves, so every table entry that touches it must hold
// this one for the whole call.
void* LockedAlloc(QZ_SystemMgr* table, size_t size, int) {
  QZ_SmallBlockSystem* s = SystemOf(table);
  CQZ_CSLock guard(&s->lock);
  return s->allocator.Alloc(size);
}
void* LockedAllocDebug(QZ_SystemMgr* table, size_t size, int flags, const char*, int) {
  return LockedAlloc(table, size, flags);
}
void* LockedRealloc(QZ_SystemMgr* table, void* p, size_t size, int) {
  QZ_SmallBlockSystem* s = SystemOf(table);
  CQZ_CSLock guard(&s->lock);
  return s->allocator.Realloc(p, size);
}
void* LockedReallocDebug(QZ_SystemMgr* table, void* p, size_t size, int flags, const char*, int) {
  return LockedRealloc(table, p, size, flags);
}
void LockedFree(QZ_SystemMgr* table, void* p, int) {
  QZ_SmallBlockSystem* s = SystemOf(table);
  CQZ_CSLock guard(&s->lock);
  s->allocator.Free(p);
}

// Blocks may still be in use here; the allocator then stays in the closing state until a later
// free returns the last of them.
void ShutdownManager(QZ_MemoryMgr* mgr) {
  QZ_SmallBlockSystem* s = SystemOf(mgr->system);
  CQZ_CSLock guard(&s->lock);
  s->allocator.Shutdown();
}

}  // namespace

QZ_PageProvider* QZ_GetPageProvider() { return &g_pageProvider; }

// Works only for addresses inside a 4 KB aligned page that starts with a header, which is why
// NewChunk skips the unaligned start of a region.
QZ_SmallBlockPage* QZ_SmallBlockAllocator::PageOf(const void* p) {
  return reinterpret_cast<QZ_SmallBlockPage*>(reinterpret_cast<uintptr_t>(p) &
                                              ~uintptr_t(QZSB_PAGE_SIZE - 1));
}

bool QZ_SmallBlockAllocator::Owns(const void* p) const {
  // The page of any valid pointer is mapped, so its first bytes can be read
  // whoever owns it; only a pointer inside one of our regions passes.
  const uint32_t index = PageOf(p)->chunkIndex;
  // The index may be arbitrary bytes when the page belongs to another heap, so it is bounded
  // before use and the address is then checked against the region.
  if (index >= chunkCapacity || !chunks) return false;
  const char* base = chunks[index].base;
  return base && static_cast<uintptr_t>(static_cast<const char*>(p) - base) < QZSB_CHUNK_SIZE &&
         static_cast<const char*>(p) >= base;
}

// Returns a descriptor that is in no list yet. TakePage calls it only while chunkList is empty, so
// the buckets are empty too.
QZ_SmallBlockChunk* QZ_SmallBlockAllocator::NewChunk() {
  if (!spareChunks) {
    const uint32_t grown = chunkCapacity ? chunkCapacity * 2 : 16;
    if (grown <= chunkCapacity) return nullptr;
    // The table may move here. No spare, listed or bucketed descriptor pointer exists at this
    // point, and the pages of full chunks refer to their chunk by index, so nothing is left
    // pointing at the old table.
    void* table = std::realloc(chunks, size_t(grown) * sizeof(QZ_SmallBlockChunk));
    if (!table) return nullptr;
    chunks = static_cast<QZ_SmallBlockChunk*>(table);
    for (uint32_t i = chunkCapacity; i < grown; ++i) {
      chunks[i] = QZ_SmallBlockChunk{};
      chunks[i].next = i + 1 < grown ? &chunks[i + 1] : nullptr;
    }
    spareChunks = &chunks[chunkCapacity];
    chunkCapacity = grown;
  }
  QZ_SmallBlockChunk* c = spareChunks;
  char* region = static_cast<char*>(
      g_pageProvider.Reserve(g_pageProvider.context, QZSB_CHUNK_SIZE));
  if (!region) return nullptr;
  // The spare is taken off its list only after the region was obtained, so a failed reservation
  // leaves it available for the next attempt.
  spareChunks = c->next;
  c->base = c->nextFresh = region;
  c->recycled = nullptr;
  c->freePages = c->totalPages = QZSB_CHUNK_SIZE / QZSB_PAGE_SIZE;
  const uintptr_t misalignment = reinterpret_cast<uintptr_t>(region) & (QZSB_PAGE_SIZE - 1);
  // A region starting 0x100 bytes into a page loses 0xF00 bytes at the front and the last 0x100 at
  // the end, which leaves 63 whole pages.
  if (misalignment) {
    c->nextFresh = region + (QZSB_PAGE_SIZE - misalignment);
    c->freePages = c->totalPages = QZSB_CHUNK_SIZE / QZSB_PAGE_SIZE - 1;
  }
  c->next = c->prev = nullptr;
  return c;
}

void* QZ_SmallBlockAllocator::TakePage(uint32_t k) {
  if (!chunkList) {
    QZ_SmallBlockChunk* fresh = NewChunk();
    if (!fresh) return nullptr;
    chunkList = fresh;
    buckets[fresh->freePages] = fresh;
  }
  QZ_SmallBlockChunk* c = chunkList;
  // The head has the fewest free pages. If it is also the last with that count, it is the only
  // one, and once it has one page less it is alone in the lower bucket as well. A chunk that drops
  // to zero gets no bucket and leaves the list.
  if (buckets[c->freePages] == c) buckets[c->freePages] = nullptr;
  if (c->freePages > 1) buckets[c->freePages - 1] = c;

  QZ_SmallBlockPage* page;
  if (c->recycled) {
    page = c->recycled;
    // The recycled link shares the page's next field, so it must be read before PushFront
    // overwrites it.
    c->recycled = page->next;
  } else {
    page = reinterpret_cast<QZ_SmallBlockPage*>(c->nextFresh);
    page->chunkIndex = static_cast<uint32_t>(c - chunks);
    // This value matches no class from 0 to 63, so a fresh page always goes through the formatting
    // below.
    page->sizeClass = QZSB_UNFORMATTED;
    c->nextFresh += QZSB_PAGE_SIZE;
  }
  if (--c->freePages == 0) ListRemove(&chunkList, c);

  PushFront(k, page);
  if (page->sizeClass == k) {
    // Recycled in this class: its free list is still intact.
    page->used = 0;
    return PopBlock(page);
  }
  const uint32_t size = BlockSize(k);
  char* bytes = reinterpret_cast<char*>(page);
  page->sizeClass = k;
  page->used = 1;
  void* second = bytes + QZSB_PAGE_HEADER + size;
  *static_cast<void**>(second) = nullptr;
  // The first block goes to the caller and the second becomes the free list, so the newly listed
  // page has a block to offer. Even the largest class has room for both.
  page->freeList = second;
  page->bumpOffset = QZSB_PAGE_HEADER + 2 * size;
  page->bumpLimit = QZSB_PAGE_SIZE - size;
  return bytes + QZSB_PAGE_HEADER;
}

// The size must be 1 to 1024: 16 gives class 0, 17 gives class 1 and 1024 gives class 63. A size
// of 0 would wrap around and index past the lists.
void* QZ_SmallBlockAllocator::TakeBlock(size_t size) {
  const uint32_t k = static_cast<uint32_t>((size - 1) / 16);
  void* block = ListEmpty(k) ? TakePage(k) : PopBlock(g_classLists[k].next);
  if (block) ++blocksInUse;
  return block;
}

void* QZ_SmallBlockAllocator::Alloc(size_t size) {
  if (state == 0 && size >= 1 && size <= QZSB_MAX_BLOCK) {
    if (void* block = TakeBlock(size)) return block;
  }
  return fallbackAlloc(size);
}

// Called when the last block of a page is freed. The page keeps its class and free list, so
// TakePage can reuse it for the same class without formatting it.
void QZ_SmallBlockAllocator::ReleasePage(QZ_SmallBlockPage* page) {
  QZ_SmallBlockChunk* c = &chunks[page->chunkIndex];
  const uint32_t n = c->freePages;
  QZ_SmallBlockChunk* lastWithN = buckets[n];

  Unlink(page);
  page->next = c->recycled;
  c->recycled = page;

  // The list is ordered by free pages, so only the chunk just before c can take over as the last
  // one with n.
  if (buckets[n] == c) buckets[n] = (c->prev && c->prev->freePages == n) ? c->prev : nullptr;
  c->freePages = n + 1;

  // A wholly free chunk is given back only if another follows it in the list. The last one is
  // kept, so freeing and allocating around a chunk boundary does not reserve a region each time.
  if (c->freePages == c->totalPages && c->next) {
    ListRemove(&chunkList, c);
    g_pageProvider.Release(g_pageProvider.context, c->base, QZSB_CHUNK_SIZE);
    c->base = c->nextFresh = nullptr;
    c->recycled = nullptr;
    c->next = spareChunks;
    spareChunks = c;
    return;
  }
  // A chunk with no free pages was in no list. With one free page it has the lowest possible
  // count, so it belongs at the head.
  if (n == 0) {
    c->prev = nullptr;
    c->next = chunkList;
    if (chunkList) chunkList->prev = c;
    chunkList = c;
    if (!buckets[1]) buckets[1] = c;
    return;
  }
  if (!buckets[n + 1]) buckets[n + 1] = c;
  // Moving c behind the last chunk with n pages keeps the order ascending. With counts 3, 3, 5,
  // raising the first to 4 gives 3, 4, 5. If c was already the last with n, its place is still
  // right.
  if (lastWithN != c) {
    ListRemove(&chunkList, c);
    ListInsertAfter(lastWithN, c);
  }
}

int QZ_SmallBlockAllocator::Free(void* p) {
  if (!p) return 0;
  if (state != -1 && Owns(p)) {
    QZ_SmallBlockPage* page = PageOf(p);
    const bool wasFull = page->freeList == nullptr;
    *static_cast<void**>(p) = page->freeList;
    page->freeList = p;
    --page->used;
    --blocksInUse;
    // A full page had left its class list and must return to it. Since a page holds at least three
    // blocks, one free cannot take it from full to empty, so the two cases exclude each other.
    if (wasFull)
      PushFront(page->sizeClass, page);
    else if (page->used == 0)
      ReleasePage(page);
    if (state == 1) CloseWhenEmpty();
    return 1;
  }
  fallbackFree(p);
  return 1;
}

void* QZ_SmallBlockAllocator::Realloc(void* p, size_t size) {
  if (!p) return Alloc(size);
  if (state == -1 || !Owns(p)) return fallbackRealloc(p, size);
  const size_t old = BlockSize(PageOf(p)->sizeClass);
  if (state == 0 && size >= 1) {
    // The block stays in place while more than three quarters of it is used: for a 64-byte block
    // that means sizes 49 to 64, while 48 moves. Testing size against old first keeps the
    // multiplication from overflowing.
    if (size <= old && 4 * size > 3 * old) return p;
    if (size <= QZSB_MAX_BLOCK) {
      if (void* moved = TakeBlock(size)) {
        std::memcpy(moved, p, size < old ? size : old);
        Free(p);
        return moved;
      }
    }
  }
  // Reached for size 0, sizes above 1024, a closing allocator or a failed TakeBlock. If this fails
  // too, the old block is untouched and still belongs to the caller.
  void* moved = fallbackAlloc(size);
  if (!moved) return nullptr;
  std::memcpy(moved, p, size < old ? size : old);
  Free(p);
  return moved;
}

void QZ_SmallBlockAllocator::Shutdown() {
  if (state != 0) return;
  state = 1;
  CloseWhenEmpty();
}

// Once no small block is in use, every chunk and the descriptor table go
// back and the allocator is closed.
void QZ_SmallBlockAllocator::CloseWhenEmpty() {
  if (blocksInUse != 0) return;
  // Regions are released before the table is freed because their addresses are stored only there.
  // Spare descriptors have a null base and are skipped.
  for (uint32_t i = 0; i < chunkCapacity; ++i) {
    if (chunks[i].base) g_pageProvider.Release(g_pageProvider.context, chunks[i].base,
                                               QZSB_CHUNK_SIZE);
  }
  std::free(chunks);
  chunks = nullptr;
  chunkCapacity = 0;
  spareChunks = chunkList = nullptr;
  for (QZ_SmallBlockChunk*& b : buckets) b = nullptr;
  ResetClassLists();
  state = -1;
}

QZ_MemoryMgr* QZ_CreateSmallBlockMemoryMgr() {
  if (g_created && g_system.allocator.state != -1) return &g_manager;
  // The critical section is initialised once and outlives a close, so setting up again after
  // closing reuses it.
  if (!g_created && !QZ_InitCriticalSection(&g_system.lock)) return nullptr;
  g_created = true;
  ResetClassLists();
  g_system.table = QZ_SystemMgr{LockedAlloc, LockedAllocDebug, LockedRealloc, LockedReallocDebug,
                                nullptr,     nullptr,          LockedFree,    nullptr,
                                nullptr,     &g_system};
  QZ_SmallBlockAllocator& a = g_system.allocator;
  a = QZ_SmallBlockAllocator{};
  a.fallbackAlloc = CrtAlloc;
  a.fallbackFree = CrtFree;
  a.fallbackRealloc = CrtRealloc;
  a.state = 0;
  QZ_InitMemoryMgrRecord(&g_manager, QZMGR_KIND_SMALL_BLOCK, &g_system.table);
  QZ_SetSmallBlockShutdown(ShutdownManager);
  return &g_manager;
}

QZ_SmallBlockSystem* QZ_GetSmallBlockSystem() { return g_created ? &g_system : nullptr; }

// --- The arena.
namespace {

QZ_ArenaAllocator* ArenaOf(QZ_Allocator* a) { return static_cast<QZ_ArenaAllocator*>(a); }

void* ArenaAllocDebug(QZ_Allocator* a, size_t size, const char*, int) {
  return ArenaOf(a)->Allocate(size);
}
void* ArenaAlloc(QZ_Allocator* a, size_t size) { return ArenaOf(a)->Allocate(size); }
// Returns null for every request and leaves the old block valid, so a caller that needs more room
// must allocate and copy.
void* ArenaReallocDebug(QZ_Allocator*, void*, size_t, const char*, int) { return nullptr; }
void* ArenaRealloc(QZ_Allocator*, void*, size_t) { return nullptr; }
void ArenaFree(QZ_Allocator*, void*) {}

}  // namespace

QZ_ArenaAllocator::QZ_ArenaAllocator(QZ_Allocator* under, size_t size)
    : QZ_Allocator{ArenaAllocDebug, ArenaAlloc, ArenaReallocDebug, ArenaRealloc, ArenaFree},
      chunkSize(size),
      chunks(nullptr),
      underlying(under ? under : QZ_GetDefaultAllocator()) {
  QZ_InitCriticalSection(&lock);
}

QZ_ArenaAllocator::~QZ_ArenaAllocator() {
  // Must come before the lock is deleted, because FreeAll enters it.
  FreeAll();
  QZ_DeleteCriticalSection(&lock);
}

// FreeAll returns chunks through the allocator set at that moment, not the one that supplied them,
// so switch only while no chunk is held or when both accept each other's memory.
void QZ_ArenaAllocator::SetAllocator(QZ_Allocator* under) {
  CQZ_CSLock guard(&lock);
  underlying = under ? under : QZ_GetDefaultAllocator();
}

void QZ_ArenaAllocator::FreeAll() {
  CQZ_CSLock guard(&lock);
  while (chunks) {
    QZ_ArenaChunk* older = chunks->next;
    underlying->Free(underlying, chunks);
    chunks = older;
  }
}

void* QZ_ArenaAllocator::Allocate(size_t size) {
  // Every block keeps 16-byte alignment; a request of 0 still gets a block
  // of its own.
  if (size > SIZE_MAX - 15 - sizeof(QZ_ArenaChunk)) return nullptr;
  const size_t n = size ? (size + 15) & ~size_t(15) : 16;
  CQZ_CSLock guard(&lock);
  // Searches from the newest chunk to the oldest and takes the first with room, so space left in
  // older chunks still gets used.
  for (QZ_ArenaChunk* c = chunks; c; c = c->next) {
    if (c->capacity - c->used >= n) {
      void* block = reinterpret_cast<char*>(c + 1) + c->used;
      c->used += n;
      return block;
    }
  }
  // An oversized request gets a chunk of exactly its rounded size. With a chunkSize of 100, a
  // request for 20 bytes uses 32 of a 112-byte chunk, while one for 200 gets a chunk of 208.
  const size_t capacity = (n > chunkSize ? n : (chunkSize + 15) & ~size_t(15));
  if (capacity > SIZE_MAX - sizeof(QZ_ArenaChunk)) return nullptr;
  QZ_ArenaChunk* c =
      static_cast<QZ_ArenaChunk*>(underlying->Alloc(underlying, sizeof(QZ_ArenaChunk) + capacity));
  if (!c) return nullptr;
  c->capacity = capacity;
  c->used = n;
  c->next = chunks;
  c->reserved = 0;
  chunks = c;
  return c + 1;
}
