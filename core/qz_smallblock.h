// The small-block allocator behind a kind 1 memory manager, and the arena
// allocator.
//
// Classes in this file:
//   QZ_PageProvider         where the small-block allocator gets its chunks
//   QZ_SmallBlockPage       header at the start of every 4 KB page of a chunk
//   QZ_SmallBlockChunk      descriptor of one 256 KB chunk
//   QZ_SmallBlockAllocator  size classes of 16 to 1024 bytes over the chunks
//   QZ_SmallBlockSystem     the locked system table of the kind 1 manager
//   QZ_ArenaAllocator       a QZ_Allocator that frees only all at once
//
// Invariants:
// - There is one small-block allocator in the process (its size-class lists
//   are process-wide). Nothing creates it but QZ_CreateSmallBlockMemoryMgr,
//   and nothing installs the manager it returns.
// - A small block carries no header: its size comes from its page's header.
//   Blocks are 16-byte aligned; requests of 0 or more than 1024 bytes, and
//   every request once the allocator is closing, go to the fallback heap.
// - A page is in its class list exactly while it is formatted for that class
//   and has a block available; pages name their chunk by index, never by
//   pointer, so the descriptor table may move when it grows.
// - chunkList holds the chunks with free pages in ascending order of free
//   pages; buckets[n] is the last of them with n free pages, or null.
// - Every entry of the system table runs under its critical section.
//   Closing (the manager's destruction) ends in the closed state once no
//   small block is in use any more: then the chunks and the descriptor
//   table are given back and every request goes to the fallback heap.
// - Arena blocks are 16-byte aligned; the arena never resizes a block and
//   gives memory back only through FreeAll or its destruction.
#ifndef QZ_SMALLBLOCK_H
#define QZ_SMALLBLOCK_H

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "qz_memory.h"

enum : uint32_t {
  QZSB_CHUNK_SIZE = 0x40000,
  QZSB_PAGE_SIZE = 4096,
  QZSB_PAGE_HEADER = 48,
  QZSB_CLASS_COUNT = 64,
  QZSB_MAX_BLOCK = 1024,
  QZSB_UNFORMATTED = 0xFFFF,
};

// The process-wide page provider: Reserve gives committed read-write
// memory of size bytes (null on failure), Release gives it back.
struct QZ_PageProvider {
  void* context;
  void* (*Reserve)(void* context, size_t size);
  void (*Release)(void* context, void* address, size_t size);
};
// The record the allocator calls; tests may replace its callbacks while no
// chunk is held.
QZ_PageProvider* QZ_GetPageProvider();

struct QZ_SmallBlockPage {
  int32_t used;  // blocks handed out
  void* freeList;
  QZ_SmallBlockPage* next;  // class list; also the chunk's recycled list
  QZ_SmallBlockPage* prev;
  uint32_t chunkIndex;
  uint32_t sizeClass;
  uint32_t bumpOffset;  // the next never-used block
  uint32_t bumpLimit;   // the largest offset at which a block still fits
};
static_assert(sizeof(QZ_SmallBlockPage) == QZSB_PAGE_HEADER, "the page header is 48 bytes");

struct QZ_SmallBlockChunk {
  char* base;  // null while the descriptor is spare
  char* nextFresh;
  uint32_t freePages;
  uint32_t totalPages;  // 64, or 63 for a region not aligned to 4 KB
  QZ_SmallBlockPage* recycled;
  QZ_SmallBlockChunk* next;
  QZ_SmallBlockChunk* prev;
};

struct QZ_SmallBlockAllocator {
  QZ_SmallBlockChunk* chunks;  // the descriptor table (C runtime realloc)
  uint32_t chunkCapacity;
  QZ_SmallBlockChunk* spareChunks;
  QZ_SmallBlockChunk* chunkList;
  QZ_SmallBlockChunk* buckets[QZSB_CLASS_COUNT + 1];
  void* (*fallbackAlloc)(size_t size);
  void (*fallbackFree)(void* p);
  void* (*fallbackRealloc)(void* p, size_t size);
  int32_t state;  // 0 open, 1 closing, -1 closed
  int64_t blocksInUse;  // small blocks handed out and not yet freed

  void* Alloc(size_t size);
  void* Realloc(void* p, size_t size);
  int Free(void* p);  // 0 for null, else 1
  void Shutdown();

  // True when p lies in a page of one of the chunks.
  bool Owns(const void* p) const;
  // The header of the page a small block lies in.
  static QZ_SmallBlockPage* PageOf(const void* p);

 private:
  void* TakeBlock(size_t size);
  void* TakePage(uint32_t sizeClass);
  QZ_SmallBlockChunk* NewChunk();
  void ReleasePage(QZ_SmallBlockPage* page);
  void CloseWhenEmpty();
};

struct QZ_SmallBlockSystem {
  QZ_SystemMgr table;
  QZ_SmallBlockAllocator allocator;
  CRITICAL_SECTION lock;
};

// Sets up the process's small-block system and its kind 1 manager (not
// installed) and returns the manager. A later call returns the same manager
// while it is open or closing, and sets everything up anew once it closed.
QZ_MemoryMgr* QZ_CreateSmallBlockMemoryMgr();
// The process's small-block system, for inspection; null before creation.
QZ_SmallBlockSystem* QZ_GetSmallBlockSystem();

// A QZ_Allocator over large chunks of an underlying allocator.
struct QZ_ArenaChunk {
  size_t capacity;
  size_t used;
  QZ_ArenaChunk* next;  // the older chunk
  size_t reserved;      // keeps the data that follows 16-byte aligned
};
static_assert(sizeof(QZ_ArenaChunk) % 16 == 0, "arena data starts 16-byte aligned");

struct QZ_ArenaAllocator : QZ_Allocator {
  // A null underlying allocator means the global manager's allocator record.
  QZ_ArenaAllocator(QZ_Allocator* underlying, size_t chunkSize);
  ~QZ_ArenaAllocator();
  QZ_ArenaAllocator(const QZ_ArenaAllocator&) = delete;
  QZ_ArenaAllocator& operator=(const QZ_ArenaAllocator&) = delete;

  void SetAllocator(QZ_Allocator* underlying);
  void FreeAll();
  void* Allocate(size_t size);  // what the Alloc callbacks do

  size_t chunkSize;
  QZ_ArenaChunk* chunks;  // the newest
  QZ_Allocator* underlying;
  CRITICAL_SECTION lock;
};

#endif  // QZ_SMALLBLOCK_H
