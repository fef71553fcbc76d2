// Arrays and associative containers of the core library.
//
// Classes in this file:
//   CQZ_UnitArray        contiguous growable array of fixed-size units
//   CQZ_TypedArray<T>    a unit array whose unit is one T, index-checked
//   CQZ_PtrArray         a unit array of pointers
//   CQZ_SegmentedArray   array built from fixed segments; units never move
//   CQZ_PointerMap       pointer-sized keys -> pointer values, chained hashing
//   CQZ_TextMap          byte-text keys -> pointer values, chained hashing
//   CQZ_CompactTextMap   byte-text keys -> pointer values in 24-byte entries
//   CQZ_SortedUInt32Map  uint32 keys -> uint32 values as sorted pairs in a
//                        CQZ_ByteBuffer
//
// Common rules:
// - Every container takes a QZ_Allocator; null means the global memory
//   manager. None locks, none throws: one thread uses a container at a time.
// - Failures are reported by false, null or -1 and leave the content as it
//   was. The one exception: CQZ_UnitArray::SetSize with an invalid size
//   frees the storage and empties the array.
// - Units are raw bytes: arrays move them with memmove and never run
//   constructors or destructors. An array whose units own resources is
//   emptied by its owner first.
// - An index outside a typed array is a programming error: the typed access
//   reports it through QZ_ArrayCheckFailed, which ends the process.
#ifndef QZ_CONTAINERS_H
#define QZ_CONTAINERS_H

#include <cstddef>
#include <cstdint>

#include "qz_buffers.h"
#include "qz_memory.h"
#include "qz_texts.h"

// Codes of QZ_ArrayCheckFailed; only QZ_ARRAY_INVALID_INDEX is raised.
enum : int {
  QZ_ARRAY_INVALID_SIZE = 0,   // "Invalid array size"
  QZ_ARRAY_MEMORY_ERROR = 1,   // "Memory allocation error"
  QZ_ARRAY_INVALID_INDEX = 2,  // "Invalid index:" and the index on a line of its own
};
// The exit code of a process ended by QZ_ArrayCheckFailed.
enum : unsigned { QZ_ARRAY_CHECK_EXIT_CODE = 3 };

// Writes the code's message (and for QZ_ARRAY_INVALID_INDEX the value) to the
// standard error stream, each followed by a line end, and ends the process
// with QZ_ARRAY_CHECK_EXIT_CODE. No debugger is started and no handler runs.
[[noreturn]] void QZ_ArrayCheckFailed(int code, int value);

// A contiguous array of units of one size (1 to 2^28 bytes).
// Invariants: size <= capacity; data is null exactly when capacity is 0;
// size * unitSize never exceeds 2^28 bytes (MaxSize); every unit the array
// gains is zero-filled.
class CQZ_UnitArray : public CQZ_Object {
 public:
  static constexpr int32_t kMaxBytes = int32_t(1) << 28;

  // A unitSize outside 1..2^28 is replaced by 4.
  explicit CQZ_UnitArray(int32_t unitSize, QZ_Allocator* allocator = nullptr);
  // Empty with other's unit size, then Copy(other). The copy uses allocator,
  // not other's (so a plain copy uses the global manager).
  CQZ_UnitArray(const CQZ_UnitArray& other, QZ_Allocator* allocator = nullptr);
  ~CQZ_UnitArray();
  CQZ_UnitArray& operator=(const CQZ_UnitArray& other);  // Copy(other)

  // newSize < 0 or above MaxSize: frees the storage, empties the array, false.
  // growStep >= 0 replaces the stored step, -1 keeps it. Growth past the
  // capacity reserves max(newSize, capacity + step) units, the step being the
  // stored one or, when that is 0, max(size / 2, 1). Shrinking keeps storage;
  // 0 frees it. An allocation failure leaves the array as it was.
  bool SetSize(int32_t newSize, int32_t growStep = -1);
  // Makes this array a copy of other's units. Units of a different size are
  // cut or zero-padded to this array's unit size.
  bool Copy(const CQZ_UnitArray& other);
  // Appends other's units; other may be this array.
  bool Append(const CQZ_UnitArray& other);
  // Address of unit index; null outside 0..size - 1.
  void* GetAt(int32_t index) const;
  // count zeroed units at index (past the end: the gap is zero as well);
  // address of the first, or null for index < 0, count < 1, a result beyond
  // MaxSize or an allocation failure (the array is then unchanged).
  void* InsertSpaceAt(int32_t index, int32_t count);
  // Inserts other's units at index. False for a null other; true with
  // nothing done for an empty one. other may be this array.
  bool InsertArray(int32_t index, const CQZ_UnitArray* other);
  // False when index < 0, count < 1 or index + count > size. Capacity stays.
  bool RemoveAt(int32_t index, int32_t count = 1);

  int32_t GetSize() const { return m_size; }
  int32_t GetCapacity() const { return m_capacity; }
  int32_t GetUnitSize() const { return m_unitSize; }
  int32_t GetGrowStep() const { return m_growStep; }
  int32_t MaxSize() const { return kMaxBytes / m_unitSize; }
  void* GetData() const { return m_data; }
  QZ_Allocator* GetAllocator() const { return m_allocator; }

 protected:
  // The address of unit index, which must lie in 0..size - 1: anything else
  // ends the process through QZ_ArrayCheckFailed.
  void* CheckedAt(int32_t index) const {
    if (index < 0 || index >= m_size) QZ_ArrayCheckFailed(QZ_ARRAY_INVALID_INDEX, index);
    return m_data + static_cast<size_t>(index) * m_unitSize;
  }

 private:
  uint8_t* UnitPtr(int32_t index) const { return m_data + static_cast<size_t>(index) * m_unitSize; }
  void FreeStorage();
  // Copies n of other's units from srcIndex to this array's unit dstIndex.
  void CopyUnits(int32_t dstIndex, const CQZ_UnitArray& other, int32_t srcIndex, int32_t n);

  QZ_Allocator* m_allocator;
  uint8_t* m_data;
  int32_t m_size;
  int32_t m_capacity;
  int32_t m_growStep;
  int32_t m_unitSize;
};

// A unit array whose unit i is element i of type T. T is moved as raw bytes
// and starts zero-filled.
template <class T>
class CQZ_TypedArray : public CQZ_UnitArray {
  static_assert(sizeof(T) <= size_t(CQZ_UnitArray::kMaxBytes), "unit too large");

 public:
  explicit CQZ_TypedArray(QZ_Allocator* allocator = nullptr)
      : CQZ_UnitArray(static_cast<int32_t>(sizeof(T)), allocator) {}

  // Index-checked access: an index outside 0..size - 1 ends the process.
  T& operator[](int32_t index) { return *static_cast<T*>(CheckedAt(index)); }
  const T& operator[](int32_t index) const { return *static_cast<const T*>(CheckedAt(index)); }
  T& ElementAt(int32_t index) { return (*this)[index]; }
  // Appends value; false when the array cannot grow.
  bool Add(const T& value) {
    if (!SetSize(GetSize() + 1, -1)) return false;
    static_cast<T*>(GetData())[GetSize() - 1] = value;
    return true;
  }
  T* GetElements() const { return static_cast<T*>(GetData()); }
};

// Pointer units (8 bytes each).
class CQZ_PtrArray : public CQZ_TypedArray<void*> {
 public:
  explicit CQZ_PtrArray(QZ_Allocator* allocator = nullptr) : CQZ_TypedArray<void*>(allocator) {}
};

// An array of units that never move: units live in segments of S units,
// reached through a tree of index nodes of K pointers. A unit's address stays
// valid until the unit is removed.
// Parameters: unitSize >= 1, S >= 1, K >= 2; with others Add always fails.
class CQZ_SegmentedArray : public CQZ_Object {
 public:
  // Visit callback: false stops the walk at this unit.
  typedef bool (*VisitProc)(void* user, void* unit);

  CQZ_SegmentedArray(int32_t unitSize, int16_t segmentUnits, uint8_t indexSize,
                     QZ_Allocator* allocator = nullptr);
  ~CQZ_SegmentedArray();  // RemoveAll
  CQZ_SegmentedArray(const CQZ_SegmentedArray&) = delete;
  CQZ_SegmentedArray& operator=(const CQZ_SegmentedArray&) = delete;

  // Only for an array without units (false otherwise); frees what it holds.
  bool SetParams(int32_t unitSize, int16_t segmentUnits, uint8_t indexSize);
  // Address of a new last unit (its bytes are not cleared), or null. A
  // failed allocation leaves every unit in place.
  void* Add();
  void* GetAt(int32_t index) const;  // null outside 0..count - 1
  // Removes n units at index, moving the later ones down unit by unit;
  // false with nothing done when index < 0, n < 1 or index + n > count.
  bool RemoveAt(int32_t index, int32_t n = 1);
  // Calls callback(user, unit) in index order; the first unit for which it
  // returns false, or null.
  void* Iterate(VisitProc callback, void* user) const;
  // The same from unit start on; the index of that unit, or -1.
  int32_t Scan(int32_t start, VisitProc callback, void* user) const;
  // Frees every segment and index node.
  void RemoveAll();

  int32_t GetCount() const { return m_count; }
  int32_t GetUnitSize() const { return m_unitSize; }
  int GetLevels() const { return m_levels; }
  QZ_Allocator* GetAllocator() const { return m_allocator; }

 private:
  bool ParamsValid() const;
  uint8_t* SegmentAt(int32_t segment) const;
  void** LeafSlot(int32_t segment) const;  // levels >= 1 and the path exists
  void FreeTree(void* node, int height);
  void* NewIndexNode();

  QZ_Allocator* m_allocator;
  int32_t m_unitSize;
  int16_t m_segmentUnits;
  uint8_t m_indexSize;
  uint8_t m_levels;  // 0: the root is the only segment
  int32_t m_count;
  void* m_root;      // null when nothing was ever added
};

// Iteration position of the chained maps: null is the end, QZ_MAP_BEFORE_START
// the start marker that First returns for a map with entries.
typedef void* QZ_MapPosition;
inline QZ_MapPosition const QZ_MAP_BEFORE_START = reinterpret_cast<QZ_MapPosition>(intptr_t(-1));

namespace qz_map {

struct ChainNode {
  ChainNode* next;
};

// The table, node pool and iteration that CQZ_PointerMap and CQZ_TextMap
// share. The table starts with 16 buckets, doubles when count reaches the
// bucket count while it is at most 10000, and is freed with every node block
// when the map becomes empty.
class ChainedTable : public CQZ_Object {
 public:
  ChainedTable(const ChainedTable&) = delete;
  ChainedTable& operator=(const ChainedTable&) = delete;

  int32_t GetCount() const { return m_count; }
  uint32_t GetTableSize() const { return m_tableSize; }
  bool IsEmpty() const { return m_count == 0; }
  QZ_MapPosition First() const { return m_count > 0 ? QZ_MAP_BEFORE_START : nullptr; }
  // For an empty map: frees the table and makes the next one size buckets,
  // allocated now when allocateNow. False (nothing changed) for a map with
  // entries, for size 0, or when the table cannot be had now.
  bool ResetTable(uint32_t size, bool allocateNow);

 protected:
  typedef uint32_t (*NodeHash)(const ChainNode* node);
  typedef void (*NodePlaced)(ChainNode* node, uint32_t bucket);
  typedef uint32_t (*NodeBucket)(const ChainNode* node, uint32_t tableSize);

  ChainedTable(int32_t blockSize, QZ_Allocator* allocator);
  ~ChainedTable();

  bool EnsureTable();
  // A node of nodeSize bytes from the pool (a new block when it is empty).
  ChainNode* TakeNode(size_t nodeSize);
  void PushFree(ChainNode* node);
  // Puts a taken node at the head of bucket, counts it, then grows the table.
  void LinkNew(ChainNode* node, uint32_t bucket, NodeHash hash, NodePlaced placed);
  // hash % m_tableSize; a mask for the sizes the table grows through (powers
  // of two), which spares a division on the way to the bucket.
  uint32_t BucketOf(uint32_t hash) const {
    const uint32_t mask = m_tableSize - 1;
    return (m_tableSize & mask) == 0 ? hash & mask : hash % m_tableSize;
  }
  // A node unlinked from its chain goes back to the pool; the last one frees
  // everything.
  void GiveBack(ChainNode* node);
  void FreeAll();  // table and node blocks; count 0
  // The node at position (null at the end); position moves to the next one.
  ChainNode* Step(QZ_MapPosition& position, NodeBucket bucketOf) const;

  QZ_Allocator* m_allocator;
  ChainNode** m_table;  // null until the first insertion
  uint32_t m_tableSize;
  int32_t m_count;
  ChainNode* m_freeNodes;
  void* m_blocks;  // each block starts with the pointer to the next one
  int32_t m_blockSize;

 private:
  void Grow(NodeHash hash, NodePlaced placed);
  ChainNode* FirstNode() const;
};

}  // namespace qz_map

// Pointer-sized keys, compared as values, to pointer-sized values.
class CQZ_PointerMap : public qz_map::ChainedTable {
 public:
  // blockSize: nodes per allocation (below 1 counts as 1).
  explicit CQZ_PointerMap(int32_t blockSize = 10, QZ_Allocator* allocator = nullptr);
  ~CQZ_PointerMap();

  // The value slot of key; a missing key is inserted with value null first.
  // Null when the table or a node cannot be allocated.
  void** Slot(void* key);
  bool Find(void* key, void*& value) const;
  void* ValueOf(void* key) const;  // null when absent
  bool Remove(void* key);
  void Clear();  // frees table and nodes; the bucket count stays
  // The entry at position; position moves to the next entry or to null.
  // False for a position at the end.
  bool Next(QZ_MapPosition& position, void*& key, void*& value) const;

  // ((w0 * 1313 + w1) * 1313 + w2) * 1313 + w3 over the key's 16-bit words,
  // lowest first.
  static uint32_t HashKey(const void* key);

 private:
  struct Node;
  Node* FindNode(const void* key) const;
  static uint32_t NodeHash(const qz_map::ChainNode* node);
  static uint32_t NodeBucket(const qz_map::ChainNode* node, uint32_t tableSize);
};

// Byte-text keys (compared by bytes; an empty key is a key too) to
// pointer-sized values. The map holds its own copy of every key, a
// CQZ_ByteText (whose block comes from the global manager); the table and the
// nodes come from the map's allocator.
class CQZ_TextMap : public qz_map::ChainedTable {
 public:
  explicit CQZ_TextMap(int32_t blockSize = 10, QZ_Allocator* allocator = nullptr);
  ~CQZ_TextMap();

  void** Slot(CQZ_ByteSpan key);
  bool Find(CQZ_ByteSpan key, void*& value) const;
  bool Remove(CQZ_ByteSpan key);
  void Clear();
  bool Next(QZ_MapPosition& position, CQZ_ByteText& key, void*& value) const;
  void* NextValue(QZ_MapPosition& position) const;  // null at the end

  // h = h * 31 + b over the bytes taken as unsigned.
  static uint32_t HashKey(CQZ_ByteSpan key);

 private:
  struct Node;
  Node* FindNode(CQZ_ByteSpan key, uint32_t hash) const;
  static uint32_t NodeHash(const qz_map::ChainNode* node);
  static void NodePlaced(qz_map::ChainNode* node, uint32_t bucket);
  static uint32_t NodeBucket(const qz_map::ChainNode* node, uint32_t tableSize);
};

// Byte-text keys of up to 65535 bytes to pointer-sized values, in 24-byte
// entries of a segmented array (16 per segment, index nodes of 4): keys of up
// to 11 bytes inline, longer ones in a block of their own. Every operation
// scans the entries in index order; an entry matches when its hash and its
// key bytes are equal. Removed entries become free and are reused; entry
// addresses never move. Positions are 1 + entry index, 0 at the end.
class CQZ_CompactTextMap : public CQZ_Object {
 public:
  explicit CQZ_CompactTextMap(QZ_Allocator* allocator = nullptr);
  ~CQZ_CompactTextMap();
  CQZ_CompactTextMap(const CQZ_CompactTextMap&) = delete;
  CQZ_CompactTextMap& operator=(const CQZ_CompactTextMap&) = delete;

  // Replaces the value of an equal key, else stores the pair in the first
  // free entry or a new last one. False (map unchanged) for a key above
  // 65535 bytes or when memory cannot be had.
  bool Set(CQZ_ByteSpan key, void* value);
  // A new last entry, without looking for the key.
  bool Append(CQZ_ByteSpan key, void* value);
  bool Find(CQZ_ByteSpan key, void*& value) const;
  bool Remove(CQZ_ByteSpan key);
  int32_t Count() const;  // entries that are not free
  int32_t First() const;
  // The entry at position (a free one is skipped); position moves on.
  bool Next(int32_t& position, CQZ_ByteText& key, void*& value) const;
  void* NextValue(int32_t& position) const;  // null at the end
  void Clear();

  // 0 for the empty key; otherwise bits 16-30 of a multiplicative hash of the
  // bytes taken as signed, ORed with the low 16 bits of QZ_HashByteText.
  // Bit 31 is always 0.
  static int32_t HashKey(CQZ_ByteSpan key);

 private:
  struct Entry;
  struct Search;
  int32_t FindIndex(CQZ_ByteSpan key, int32_t hash, int32_t* firstFree) const;
  // Fills a free or new entry; the long-key copy is made beforehand.
  static void Store(Entry* entry, CQZ_ByteSpan key, int32_t hash, uint8_t* longKey, void* value);
  uint8_t* CopyLongKey(CQZ_ByteSpan key) const;
  void ReleaseKey(Entry* entry) const;

  CQZ_SegmentedArray m_entries;
};

// uint32 keys to uint32 values: 8-byte pairs {key, value} in a byte buffer,
// in ascending unsigned order of key, no key twice; found by bisection.
// Positions are 1 + pair index, 0 at the end.
class CQZ_SortedUInt32Map : public CQZ_Object {
 public:
  explicit CQZ_SortedUInt32Map(QZ_Allocator* allocator = nullptr) : m_pairs(allocator) {}

  // Replaces the value of an equal key, else inserts the pair in order
  // (false, map unchanged, when the buffer cannot grow).
  bool Set(uint32_t key, uint32_t value);
  bool Find(uint32_t key, uint32_t& value) const;
  // Room for pairs pairs, then growth by growPairs (0: automatic).
  bool Reserve(int32_t pairs, int32_t growPairs);
  int32_t First() const { return GetCount() > 0 ? 1 : 0; }
  bool Next(int32_t& position, uint32_t& key, uint32_t& value) const;
  int32_t GetCount() const { return m_pairs.size / 8; }

 private:
  struct Pair {
    uint32_t key;
    uint32_t value;
  };
  const Pair* Pairs() const { return reinterpret_cast<const Pair*>(m_pairs.data); }

  CQZ_ByteBuffer m_pairs;
};

#endif  // QZ_CONTAINERS_H
